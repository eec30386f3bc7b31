// Pieces the fuzz harnesses share: a scratch directory of the process, a reference host that
// stays silent, and a model configured with the node kinds the seed inputs use.
//
// Every harness builds its objects afresh for each input, so that one input cannot change what
// the next one sees (and so that libFuzzer's leak check sees what one input left behind).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "zep/guids.h"
#include "zep/model.h"
#include "zep/module.h"
#include "zep/ptr.h"
#include "zephost/host.h"

#ifndef ZEP_FUZZ_SOURCE_DIR
#error "ZEP_FUZZ_SOURCE_DIR names the source tree (for the configuration the harnesses load)"
#endif

namespace zepfuzz {

// One directory per process, removed when the process ends normally.
class ScratchDirectory {
 public:
  static const std::string& Path() {
    static ScratchDirectory directory;
    return directory.path_;
  }

 private:
  ScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zep-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) std::abort();
    path_ = buffer.data();
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string path_;
};

inline std::string ScratchPath(const std::string& name) { return ScratchDirectory::Path() + "/" + name; }

// Writes `bytes` to `path`; an empty optional piece removes the file so that a reader finds none.
inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void RemoveFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The pieces of an input separated by `separator`, at most `count` of them (the last one keeps
// any further separators).
inline std::vector<std::string_view> Split(std::string_view input, std::string_view separator, std::size_t count) {
  std::vector<std::string_view> pieces;
  while (pieces.size() + 1 < count) {
    const std::size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    pieces.push_back(input.substr(0, at));
    input.remove_prefix(at + separator.size());
  }
  pieces.push_back(input);
  return pieces;
}

// A host without message output: fuzzing prints nothing per input.
inline zephost::ReferenceContext SilentHost() {
  zephost::ReferenceContextOptions options;
  options.messages = zephost::MessageSinkKind::Recording;
  options.progress = zephost::ProgressSinkKind::None;
  return zephost::CreateReferenceContext(options);
}

// A model that knows the base "zep" kinds (subgraph nodes) and the "test" and "lab" kinds of the
// test data; null when the host cannot make one.
inline ZEPPtr<IZEPGraphModel> ConfiguredModel(const zephost::ReferenceContext& host) {
  ZEPPtr<IZEPGraphModel> model;
  if (ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, model.GetAddressOf()) != S_OK) return nullptr;
  const std::string source = ZEP_FUZZ_SOURCE_DIR;
  for (const char* directory : {"/host/config", "/tests/data/graphml/config", "/tests/data/config/model/lab"}) {
    model->LoadConfiguration((source + directory).c_str());
  }
  return model;
}

// The input as a NUL-terminated text; inputs with a NUL byte are cut there, as a C caller would.
inline std::string AsText(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace zepfuzz
