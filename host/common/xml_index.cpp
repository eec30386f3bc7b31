// The index is built by the strict checker's own pass: a sink that hears each checked piece of
// markup and decodes it in place right behind the checker, while its bytes are still in cache.
#include "xml_index.h"

#include <sys/mman.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "xml_checker.h"

namespace zephost::detail {
namespace {

using Element = XmlIndex::Element;
using Piece = XmlIndex::Piece;

// The kind rides in a bit of `before`: a piece stays two offsets.
static_assert(sizeof(Piece) == 2 * sizeof(std::uint32_t));

// What a decoded stretch is: the three take the same references and line ends differently.
enum class Stretch { kText, kValue, kCdata };

// Bytes that a stretch changes: references and carriage returns; in a value, every white space
// but the plain space as well.
template <Stretch kind>
constexpr bool Changes(unsigned char c) {
  if (c == '\r') return true;
  if constexpr (kind == Stretch::kValue) return c == '&' || c == '\t' || c == '\n';
  if constexpr (kind == Stretch::kText) return c == '&';
  return false;
}

// Writes the UTF-8 of `code` at `out`; past it.
char* PutUtf8(std::uint32_t code, char* out) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// `in` at the "&" of a reference that the check accepted, before `end`: its character goes to
// `out`; `in` ends past the ";".
char* PutReference(const char*& in, const char* end, char* out) {
  const char* p = in + 1;
  if (*p == '#') {
    const bool hex = p[1] == 'x';
    std::uint32_t code = 0;
    const auto [last, error] = std::from_chars(p + (hex ? 2 : 1), end, code, hex ? 16 : 10);
    (void)error;
    in = last + 1;
    return PutUtf8(code, out);
  }
  char c = '\'';
  switch (*p) {
    case 'l': c = '<'; break;
    case 'g': c = '>'; break;
    case 'q': c = '"'; break;
    case 'a': c = p[1] == 'm' ? '&' : '\''; break;
    default: break;
  }
  while (*p != ';') ++p;
  in = p + 1;
  *out++ = c;
  return out;
}

bool WhiteSpaceOnly(const char* begin, const char* end) {
  for (; begin != end; ++begin) {
    if (*begin != ' ' && *begin != '\n' && *begin != '\t' && *begin != '\r') return false;
  }
  return true;
}

// Decodes the checked stretch [begin, end) in place, as pugixml's parse_escapes, parse_eol and
// parse_wconv_attribute do; the end of what it became.
template <Stretch kind>
char* Decode(char* begin, char* end) {
  char* out = begin;
  while (out != end && !Changes<kind>(static_cast<unsigned char>(*out))) ++out;
  const char* in = out;
  while (in != end) {
    const char c = *in;
    if (kind != Stretch::kCdata && c == '&') {
      out = PutReference(in, end, out);
    } else if (c == '\r') {
      *out++ = kind == Stretch::kValue ? ' ' : '\n';
      in += in + 1 != end && in[1] == '\n' ? 2 : 1;
    } else {
      *out++ = kind == Stretch::kValue && (c == '\t' || c == '\n') ? ' ' : c;
      ++in;
    }
  }
  return out;
}


// Elements and pieces are found in document order, but the index keeps those of one element
// side by side: each level of open elements collects its own until its parent closes.
class IndexSink {
 public:
  using Byte = unsigned char;

  IndexSink(char* text, std::vector<Element>& elements, std::vector<XmlIndex::Attribute>& attributes,
            std::vector<Piece>& pieces)
      : text_(text), elements_(elements), attributes_(attributes), pieces_(pieces) {}

  void Attribute(const Byte* name, std::size_t length, const Byte* value, const Byte* valueEnd, bool plain) {
    Mutable(name)[length] = '\0';
    *(plain ? Mutable(valueEnd) : Decode<Stretch::kValue>(Mutable(value), Mutable(valueEnd))) = '\0';
    attributes_.push_back({Offset(name), Offset(value)});
  }

  void StartTag(const Byte* name, std::size_t length, bool empty) {
    Flush();
    Mutable(name)[length] = '\0';
    const auto attributes = static_cast<std::uint32_t>(attributes_.size());
    Element element{Offset(name), firstAttribute_, attributes - firstAttribute_, 0, 0, 0, 0};
    firstAttribute_ = attributes;
    if (empty) {
      element.firstChild = static_cast<std::uint32_t>(elements_.size());
      element.firstPiece = static_cast<std::uint32_t>(pieces_.size());
    }
    if (children_.size() <= level_ + 1) {
      children_.resize(level_ + 2);
      pieceLevels_.resize(level_ + 2);
    }
    children_[level_].push_back(element);
    if (!empty) ++level_;
  }

  void EndTag() {
    Flush();
    --level_;
    Element& element = children_[level_].back();
    std::vector<Element>& children = children_[level_ + 1];
    element.firstChild = static_cast<std::uint32_t>(elements_.size());
    element.childCount = static_cast<std::uint32_t>(children.size());
    elements_.insert(elements_.end(), children.begin(), children.end());
    children.clear();
    std::vector<Piece>& pieces = pieceLevels_[level_];
    element.firstPiece = static_cast<std::uint32_t>(pieces_.size());
    element.pieceCount = static_cast<std::uint32_t>(pieces.size());
    pieces_.insert(pieces_.end(), pieces.begin(), pieces.end());
    pieces.clear();
  }

  // Its NUL goes over the "<" after it, so it waits for the next event.
  void Text(const Byte* begin, const Byte* end) {
    Flush();
    pendingBegin_ = Mutable(begin);
    pendingEnd_ = Mutable(end);
  }

  void Cdata(const Byte* begin, const Byte* end) {
    Flush();
    if (begin != end) AddPiece(Mutable(begin), Decode<Stretch::kCdata>(Mutable(begin), Mutable(end)), true);
  }

  const Element& Root() const { return children_[0].front(); }

 private:
  char* Mutable(const Byte* p) const { return text_ + (p - reinterpret_cast<const Byte*>(text_)); }
  std::uint32_t Offset(const Byte* p) const {
    return static_cast<std::uint32_t>(p - reinterpret_cast<const Byte*>(text_));
  }

  void Flush() {
    if (pendingBegin_ == nullptr) return;
    char* const begin = pendingBegin_;
    pendingBegin_ = nullptr;
    if (!WhiteSpaceOnly(begin, pendingEnd_)) AddPiece(begin, Decode<Stretch::kText>(begin, pendingEnd_), false);
  }

  void AddPiece(char* begin, char* end, bool cdata) {
    *end = '\0';
    pieceLevels_[level_ - 1].push_back(
        {static_cast<std::uint32_t>(begin - text_), {static_cast<std::uint32_t>(children_[level_].size()), cdata}});
  }

  char* const text_;
  std::vector<Element>& elements_;
  std::vector<XmlIndex::Attribute>& attributes_;
  std::vector<Piece>& pieces_;
  std::vector<std::vector<Element>> children_;  // of the open element one level up, by level
  std::vector<std::vector<Piece>> pieceLevels_;  // of the open element at each level
  std::size_t level_ = 0;                         // open elements
  std::uint32_t firstAttribute_ = 0;              // of the start tag being read
  char* pendingBegin_ = nullptr;
  char* pendingEnd_ = nullptr;
};

// Asks for 2 MiB pages behind the whole ones of [memory, memory + bytes): an array of 60 MB
// filled once from end to end costs thirty faults instead of fifteen thousand.
void AdviseLargePages(const void* memory, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kPage = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(memory) + kPage - 1) & ~(kPage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) & ~(kPage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)memory, (void)bytes;
#endif
}

}  // namespace

void XmlIndex::Reserve(const char* text, std::size_t size) {
  // Growth by doubling would copy each array about once more and leave up to half of it unused.
  constexpr std::size_t kWindows = 64;
  constexpr std::size_t kWindow = 4096;
  if (size < 16 * kWindows * kWindow) return;
  std::size_t tags = 0;
  std::size_t endTags = 0;
  std::size_t endsOfText = 0;
  std::size_t equals = 0;
  for (std::size_t w = 0; w < kWindows; ++w) {
    const char* p = text + 1 + (size - 1 - kWindow) / (kWindows - 1) * w;
    for (const char* end = p + kWindow - 1; p != end; ++p) {
      tags += *p == '<';
      equals += *p == '=';
      if (p[0] == '<' && p[1] == '/') {
        ++endTags;
        endsOfText += p[-1] != '>' && static_cast<unsigned char>(p[-1]) > ' ';
      }
    }
  }
  // A tenth more than the sample shows, for a document whose parts differ; but never more than
  // the text's own size in all, whatever the sample is made of (beyond it the arrays just grow).
  double scale = 1.1 * static_cast<double>(size) / static_cast<double>(kWindows * (kWindow - 1));
  const double bytes = scale * static_cast<double>((tags - endTags) * sizeof(Element) +
                                                   (equals + endsOfText) * sizeof(Attribute));
  if (bytes > static_cast<double>(size)) scale *= static_cast<double>(size) / bytes;
  const auto estimate = [scale](std::size_t count) {
    return static_cast<std::size_t>(scale * static_cast<double>(count)) + 64;
  };
  elements_.reserve(estimate(tags - endTags));
  attributes_.reserve(estimate(equals));
  pieces_.reserve(estimate(endsOfText));
  AdviseLargePages(elements_.data(), elements_.capacity() * sizeof(Element));
  AdviseLargePages(attributes_.data(), attributes_.capacity() * sizeof(Attribute));
  AdviseLargePages(pieces_.data(), pieces_.capacity() * sizeof(Piece));
}

XmlCheck XmlIndex::Build(char* text, std::size_t size, const XmlLimits& limits) {
  text_ = nullptr;
  elements_.clear();
  attributes_.clear();
  pieces_.clear();
  constexpr std::size_t kLargest = std::numeric_limits<std::uint32_t>::max();
  if (size > kLargest && size <= limits.maxDocumentBytes) {
    return {false, 0, "the document is larger than " + std::to_string(kLargest) + " bytes"};
  }
  const auto drop = [this] {
    std::vector<Element>().swap(elements_);
    std::vector<Attribute>().swap(attributes_);
    std::vector<Piece>().swap(pieces_);
  };
  XmlCheck check;
  try {
    if (size <= limits.maxDocumentBytes) Reserve(text, size);
    elements_.emplace_back();  // the document element's place
    IndexSink sink(text, elements_, attributes_, pieces_);
    check = xmlcheck::XmlChecker<IndexSink>(std::string_view(text, size), limits, sink).Run();
    if (check.ok) elements_[0] = sink.Root();
  } catch (...) {
    drop();
    throw;
  }
  if (!check.ok) {
    drop();
    return check;
  }
  text[size] = '\0';
  text_ = text;
  return check;
}

std::size_t XmlIndex::Bytes() const {
  return elements_.capacity() * sizeof(Element) + attributes_.capacity() * sizeof(Attribute) +
         pieces_.capacity() * sizeof(Piece);
}

}  // namespace zephost::detail
