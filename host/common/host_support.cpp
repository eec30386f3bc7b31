#include "host_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zephost::detail {

std::string NativePath(const char* path) {
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  if (this != &other) {
    Reset();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool TextBuffer::Reserve(std::size_t capacity) noexcept {
  if (capacity <= capacity_) return true;
  void* memory = MAP_FAILED;
  if (data_ == nullptr) {
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
    // Large pages where the system allows them: a document of 100 MB costs fifty faults instead
    // of twenty-five thousand. Populated only after the advice, which MAP_POPULATE would precede;
    // where either call is refused, the pages come as the file is read.
    memory = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
      ::madvise(memory, capacity, MADV_HUGEPAGE);
      ::madvise(memory, capacity, MADV_POPULATE_WRITE);
    }
#else
    memory = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
#endif
  } else {
    memory = ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE);
  }
  if (memory == MAP_FAILED) return false;
  data_ = static_cast<char*>(memory);
  capacity_ = capacity;
  return true;
}

void TextBuffer::Reset() noexcept {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

ZEPResult ReadWholeFile(const std::string& path, TextBuffer& contents, std::size_t maxBytes) {
  contents.SetSize(0);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ZEP_E_NOT_FOUND : E_FAIL;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return E_FAIL;
  const std::size_t cap = maxBytes == std::string::npos ? maxBytes : maxBytes + 1;
  // Straight into the buffer. One byte more than a regular file's size lets the read that
  // meets the end return at once; anything else, or a file that grows meanwhile, grows the room.
  const std::size_t expected = S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  if (!contents.Reserve(std::min(expected > 0 ? expected + 1 : 64 * 1024, cap))) return E_OUTOFMEMORY;
  std::size_t filled = 0;
  while (filled < cap) {
    if (filled == contents.capacity() && !contents.Reserve(std::min(2 * contents.capacity(), cap))) {
      contents.Reset();
      return E_OUTOFMEMORY;
    }
    const ssize_t got = ::read(fd, contents.data() + filled, contents.capacity() - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      contents.Reset();
      return E_FAIL;
    }
    filled += static_cast<std::size_t>(got);
  }
  contents.SetSize(filled);
  return S_OK;
}

ZEPResult ListMatchingFiles(const std::string& directory, const char* pattern, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return errno == ENOENT || errno == ENOTDIR ? ZEP_E_NO_DIRECTORY : E_FAIL;
  const int dirFd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    // FNM_PERIOD: "*" does not match a leading dot, so hidden and temporary files stay out.
    if (::fnmatch(pattern, entry->d_name, FNM_PERIOD) != 0) continue;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      regular = ::fstatat(dirFd, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
    }
    if (regular) names.emplace_back(entry->d_name);
  }
  const bool failed = errno != 0;
  ::closedir(dir);
  if (failed) {
    names.clear();
    return E_FAIL;
  }
  std::sort(names.begin(), names.end());
  return names.empty() ? ZEP_E_NO_DIRECTORY : S_OK;
}

ZEPResult ParseXml(pugi::xml_document& tree, char* text, std::size_t size, std::string& problem, unsigned options) {
  problem.clear();
  const XmlCheck check = CheckXml(std::string_view(text, size));
  if (!check.ok) {
    problem = "byte offset " + std::to_string(check.offset) + ": " + check.reason;
    return ZEP_E_INVALID_DATA;
  }
  // parse_default leaves DOCTYPE out of the tree without reading its declarations, and expands
  // only the predefined entities and character references (the check refused every other).
  const pugi::xml_parse_result parsed = tree.load_buffer_inplace(text, size, pugi::parse_default | options, pugi::encoding_utf8);
  if (parsed) return S_OK;
  if (parsed.status == pugi::status_out_of_memory) return E_OUTOFMEMORY;
  problem = "byte offset " + std::to_string(parsed.offset) + ": " + parsed.description();
  return ZEP_E_INVALID_DATA;
}

}  // namespace zephost::detail
