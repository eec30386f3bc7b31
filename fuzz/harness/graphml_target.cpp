// Reading a GraphML main document together with its meta document and one subgraph document
// (and that one's meta document), all taken from one input: the pieces are separated by a line
// "----" and written beside each other as main.graphml, main.metaxml, sub.graphml and
// sub.metaxml, so that a subgraph node whose reference is "sub.graphml" finds its document.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "harness_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kNames[] = {"main.graphml", "main.metaxml", "sub.graphml", "sub.metaxml"};
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto pieces = zepfuzz::Split(input, "\n----\n", 4);
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string path = zepfuzz::ScratchPath(kNames[i]);
    if (i < pieces.size()) {
      zepfuzz::WriteFile(path, pieces[i]);
    } else {
      zepfuzz::RemoveFile(path);
    }
  }

  const zephost::ReferenceContext host = zepfuzz::SilentHost();
  ZEPPtr<IZEPGraphModel> model = zepfuzz::ConfiguredModel(host);
  if (!model) return 0;
  if (ZEPSucceeded(model->Load(zepfuzz::ScratchPath("main.graphml").c_str(), 0))) {
    // What was read is written again (into a directory of its own, beside nothing it read).
    static const std::string out = [] {
      std::error_code ignored;
      std::filesystem::create_directories(zepfuzz::ScratchPath("out"), ignored);
      return zepfuzz::ScratchPath("out/saved.graphml");
    }();
    (void)model->Save(out.c_str());
  }
  return 0;
}
