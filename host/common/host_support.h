// Helpers that zep_common and zep_host share: paths, whole-file reads, directory listings and
// the one XML parse step. Compiled into each library as a hidden copy.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zep/base.h"

namespace zephost::detail {

// The module builds paths with backslashes; on this platform they are slashes.
std::string NativePath(const char* path);

// The text of a document, in memory of its own that a parse may write into. Memory comes from the
// system whole and already mapped: a document is written to once from end to end right away, and
// a fault per page would cost more than the copy itself. Not copyable; empty after a move.
class TextBuffer {
 public:
  TextBuffer() noexcept = default;
  TextBuffer(TextBuffer&& other) noexcept;
  TextBuffer& operator=(TextBuffer&& other) noexcept;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() { Reset(); }

  // Room for `capacity` bytes in all, the first size() of them kept (false: out of memory, and
  // nothing changed).
  bool Reserve(std::size_t capacity) noexcept;
  // The size, at most the capacity.
  void SetSize(std::size_t size) noexcept { size_ = size < capacity_ ? size : capacity_; }
  // Gives the memory back.
  void Reset() noexcept;

  char* data() noexcept { return data_; }
  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  std::string_view View() const noexcept { return {data_ != nullptr ? data_ : "", size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The whole of a regular file, read by its size. ZEP_E_NOT_FOUND when it does not exist; E_FAIL
// when it is no regular file (a FIFO, a device, a directory: refused before it is opened, so that
// nothing waits for a writer or reads without end) or cannot be read; ZEP_E_INVALID_DATA when it
// is larger than `maxBytes` (refused before anything is read); E_OUTOFMEMORY. `problem`, when
// given, gets the reason of a refusal or read failure. The buffer has room for one byte beyond
// the contents.
ZEPResult ReadWholeFile(const std::string& path, TextBuffer& contents, std::size_t maxBytes = std::string::npos,
                        std::string* problem = nullptr);

// Regular files of `directory` (symbolic links to regular files included) whose names match the
// shell pattern, hidden names excluded, sorted byte-wise. ZEP_E_NO_DIRECTORY when the directory
// does not exist or nothing matches, E_FAIL when it cannot be read.
ZEPResult ListMatchingFiles(const std::string& directory, const char* pattern, std::vector<std::string>& names);

// The bounds of every XML text that the host parses: documents, plugin files, clipboard texts.
// The depth bound matters most: pugixml frees and edits trees recursively, so a very deep tree
// would exhaust the stack long after it was parsed.
struct XmlLimits {
  std::size_t maxDocumentBytes = (std::size_t{1} << 31) - 1;
  std::size_t maxAttributeBytes = std::size_t{1} << 20;
  // The character data of one element, its pieces (between comments, CDATA sections, children)
  // added up as they are joined when read. Texts carry property values, which attributes never
  // do, so the bound is wider than theirs.
  std::size_t maxTextBytes = std::size_t{16} << 20;
  std::size_t maxDepth = 1024;
};
inline constexpr XmlLimits kXmlLimits{};

// What the strict check found: ok, or the byte offset of the first fault and what it is.
struct XmlCheck {
  bool ok = true;
  std::size_t offset = 0;
  std::string reason;
};

// One pass over `text` before any tree exists. It fails where pugixml would be lenient: a
// second root element, a duplicate attribute, unbalanced tags, malformed UTF-8, a NUL byte or
// another character XML does not allow, a reference to an entity other than the five predefined
// ones and character references; and beyond the limits.
XmlCheck CheckXml(std::string_view text, const XmlLimits& limits = kXmlLimits);

// The one place where XML text becomes a tree: checks `text`, then parses it in place (the tree
// points into it, so it must outlive `tree` unchanged). No DTD is processed and no entity is
// expanded beyond the predefined ones. S_OK; ZEP_E_INVALID_DATA with `problem` saying
// "byte offset N: what" for malformed or oversized text; E_OUTOFMEMORY. `options`: pugixml parse
// options beyond parse_default.
ZEPResult ParseXml(pugi::xml_document& tree, char* text, std::size_t size, std::string& problem, unsigned options = 0,
                   const XmlLimits& limits = kXmlLimits);

}  // namespace zephost::detail
