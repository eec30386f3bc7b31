// A read-only index over a loaded XML text: the elements, attributes and pieces of character data
// in flat arrays of offsets into the text, built in the same pass as the strict check. The text
// is decoded in place, as a parse in place does (references replaced, line ends normalised,
// white space in attribute values turned into spaces), and every tag, attribute name, attribute
// value and piece of text ends with a NUL, so that each is handed out where it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host_support.h"

namespace zephost::detail {

class XmlIndex {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  struct Element {
    std::uint32_t name;            // offset of the tag
    std::uint32_t firstAttribute;  // into attributes(), in document order
    std::uint32_t attributeCount;
    std::uint32_t firstChild;  // into elements(): the element children of one element lie side by side
    std::uint32_t childCount;
    std::uint32_t firstPiece;  // into pieces(), in document order
    std::uint32_t pieceCount;
    // Where a count is 0, its first index is still within its array's bounds or just past them.
  };
  struct Attribute {
    std::uint32_t name;
    std::uint32_t value;
  };
  // Character data of an element: a stretch of text between markup or a CDATA section, after
  // `before` of the element's element children. Stretches of white space alone are not kept (a
  // parse with pugixml's default options drops them too), nor empty CDATA sections (pugixml keeps
  // them as empty nodes, which every text read skips).
  // Element children before a piece, with the piece's kind in the top bit; it reads as the
  // count. A child takes at least four bytes ("<a/>") of a text below 4 GiB: fewer than 2^30.
  class Before {
   public:
    constexpr Before() = default;
    constexpr Before(std::uint32_t children, bool cdata) : bits_(children | (cdata ? kCdata : 0)) {}
    constexpr operator std::uint32_t() const { return bits_ & ~kCdata; }
    constexpr bool Cdata() const { return (bits_ & kCdata) != 0; }

   private:
    static constexpr std::uint32_t kCdata = std::uint32_t{1} << 31;
    std::uint32_t bits_ = 0;
  };
  struct Piece {
    std::uint32_t text;
    Before before;
    bool Cdata() const { return before.Cdata(); }
  };

  // Checks `text` with every rule, bound, offset and message of CheckXml and, when it is
  // well-formed, indexes it and decodes it in place; `text[size]` must be writable (it gets a
  // NUL). After a fault the index is empty and the text is of no further use. Texts above
  // UINT32_MAX bytes are refused as too large. std::bad_alloc when memory runs out (the index is
  // then empty too).
  XmlCheck Build(char* text, std::size_t size, const XmlLimits& limits = kXmlLimits);

  // The document element is elements()[0]; there is none before a successful Build.
  bool Empty() const { return elements_.empty(); }
  const std::vector<Element>& Elements() const { return elements_; }
  const std::vector<Attribute>& Attributes() const { return attributes_; }
  const std::vector<Piece>& Pieces() const { return pieces_; }
  const char* At(std::uint32_t offset) const { return text_ + offset; }

  // Memory beyond the text, for the benchmarks.
  std::size_t Bytes() const;

 private:
  // Room for the arrays from a sample of a large text.
  void Reserve(const char* text, std::size_t size);

  const char* text_ = nullptr;
  std::vector<Element> elements_;
  std::vector<Attribute> attributes_;
  std::vector<Piece> pieces_;
};

}  // namespace zephost::detail
