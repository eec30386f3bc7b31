#include "host_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

namespace {

// Why a file of this kind is not read; empty for a regular file.
std::string NotRegular(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return {};
  return S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file";
}

}  // namespace

ZEPResult ReadWholeFile(const std::string& path, TextBuffer& contents, std::size_t maxBytes, std::string* problem) {
  contents.SetSize(0);
  const auto refuse = [&](ZEPResult result, std::string why) {
    if (problem != nullptr) *problem = std::move(why);
    return result;
  };
  const auto tooLarge = [&](const struct stat& info) {
    return static_cast<std::uintmax_t>(info.st_size) > maxBytes;
  };
  const auto larger = [&] { return "it is larger than " + std::to_string(maxBytes) + " bytes"; };
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return refuse(ZEP_E_NOT_FOUND, "no such file");
    return refuse(E_FAIL, std::strerror(errno));
  }
  if (std::string why = NotRegular(info); !why.empty()) return refuse(E_FAIL, std::move(why));
  if (tooLarge(info)) return refuse(ZEP_E_INVALID_DATA, larger());
  // Should the path have become a FIFO since, opening it must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return refuse(ZEP_E_NOT_FOUND, "no such file");
    return refuse(E_FAIL, std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &info) != 0) return refuse(E_FAIL, std::strerror(errno));
  if (std::string why = NotRegular(info); !why.empty()) return refuse(E_FAIL, std::move(why));
  if (tooLarge(info)) return refuse(ZEP_E_INVALID_DATA, larger());
  // By its size: a file that grows meanwhile is read as it was when it was opened.
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size == 0) return S_OK;
  // One byte more, for the NUL that a parse in place ends the text with.
  if (!contents.Reserve(size + 1)) return E_OUTOFMEMORY;
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, contents.data() + filled, size - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      contents.Reset();
      return refuse(E_FAIL, std::strerror(error));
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

ZEPResult ParseXml(pugi::xml_document& tree, char* text, std::size_t size, std::string& problem, unsigned options,
                   const XmlLimits& limits) {
  problem.clear();
  const XmlCheck check = CheckXml(std::string_view(text, size), limits);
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
