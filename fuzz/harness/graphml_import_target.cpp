// Importing a standard GraphML text (networkx, igraph, yEd, zepgraph export) into a model that
// knows the base, test and lab kinds; what imports is saved in the native dialect and must load
// again.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "harness_support.h"
#include "zephost/graphml_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zephost::ReferenceContext host = zepfuzz::SilentHost();
  ZEPPtr<IZEPGraphModel> model = zepfuzz::ConfiguredModel(host);
  if (!model) return 0;
  zephost::GraphmlImportOptions options;
  // The first byte chooses how undirected edges go, so that both ways are reached.
  if (size > 0 && (data[0] & 1) != 0) options.undirected = zephost::UndirectedEdges::AsWritten;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zephost::GraphmlImportResult result = zephost::ImportGraphml(model.Get(), text, options, nullptr);
  if (ZEPFailed(result.code)) return 0;
  static const std::string out = [] {
    std::error_code ignored;
    std::filesystem::create_directories(zepfuzz::ScratchPath("import"), ignored);
    return zepfuzz::ScratchPath("import/imported.graphml");
  }();
  if (ZEPFailed(model->Save(out.c_str()))) return 0;
  // A saved import is a model of the native dialect like any other.
  ZEPPtr<IZEPGraphModel> again = zepfuzz::ConfiguredModel(host);
  if (again && ZEPFailed(again->Load(out.c_str(), 0))) std::abort();
  return 0;
}
