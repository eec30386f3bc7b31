/*
 * Writes bytes to a uniquely named neighbour of the target and swaps it in with a single rename.
 * Open creates that neighbour, Write appends to it, and Commit syncs, closes and renames it. Write
 * returns nothing, so its first error stays in failed_ until Commit turns it into E_FAIL. Discard
 * closes and unlinks whatever is left; the destructor, a failed Commit and each new Open run it.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace zephost::detail {

namespace {

std::atomic<unsigned> temporaryCounter{0};

// "a.xml" gives ".", "/a.xml" gives "/" and "/x/a.xml" gives "/x".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

AtomicFile::~AtomicFile() { Discard(); }

ZEPResult AtomicFile::Open(const std::string& target) {
  Discard();
  const std::size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return E_INVALIDARG;
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return E_INVALIDARG;

  const std::string directory = DirectoryOf(target);
  // A hidden name, so that directory listings with "*.xml" never pick it up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The process id keeps processes apart, the counter keeps files within one process apart:
    // "/x/a.xml" in process 42 may become "/x/.a.xml.tmp-42-0".
    std::string candidate = directory + "/." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                            std::to_string(temporaryCounter.fetch_add(1));
    // O_EXCL refuses a name that exists, so a leftover is not overwritten; the loop then tries the
    // next number.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temporary_ = std::move(candidate);
      target_ = target;
      failed_ = false;
      // A replaced file keeps its permissions.
      if (exists && S_ISREG(existing.st_mode)) (void)::fchmod(fd_, existing.st_mode & 07777);
      return S_OK;
    }
    if (errno != EEXIST) return E_FAIL;
  }
  return E_FAIL;
}

void AtomicFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || failed_) return;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // A write may take fewer bytes than asked, so the loop carries on with the rest.
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

ZEPResult AtomicFile::Commit() {
  if (fd_ < 0) return E_UNEXPECTED;
  bool ok = !failed_ && ::fsync(fd_) == 0;
  // close comes first in the expression, so that the descriptor is closed even after an earlier
  // failure.
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (!ok || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    Discard();
    return E_FAIL;
  }
  // The temporary name is gone after the rename; with it cleared, Discard has nothing to unlink.
  temporary_.clear();
  // Make the rename itself durable; a failure here no longer endangers either file.
  const int dir = ::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return S_OK;
}

void AtomicFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace zephost::detail
