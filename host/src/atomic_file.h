// A file that replaces its target only once it is complete: written to a temporary file in the
// target's directory, flushed to disk and renamed over the target. Until Commit succeeds the
// target is untouched, and a file that is not committed leaves no temporary behind.
#pragma once

#include <cstddef>
#include <string>

#include "zep/base.h"

namespace zephost::detail {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // E_INVALIDARG for a path that names a directory; E_FAIL when the temporary cannot be made.
  ZEPResult Open(const std::string& target);
  // A failure is remembered and reported by Commit.
  void Write(const void* data, std::size_t size);
  ZEPResult Commit();

 private:
  void Discard();

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool failed_ = false;
};

}  // namespace zephost::detail
