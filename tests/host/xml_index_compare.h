// The index set against what it replaces: the strict check's verdict and pugixml's tree of the same
// text (parse_default | parse_embed_pcdata). Shared by the host tests and the xml fuzz target.
#pragma once

#include <pugixml.hpp>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host_support.h"
#include "xml_index.h"

namespace xmlindextest {

using zephost::detail::XmlCheck;
using zephost::detail::XmlIndex;
using zephost::detail::XmlLimits;

// The character data of one element as (text, element children before it), in document order.
using Pieces = std::vector<std::pair<std::string, std::size_t>>;

// Collects one element's character data from pugixml's tree. Each piece is kept with the number of
// element children met before it, so its place among the children is compared along with its text.
// For `<a>one<b>two</b>three<c/>four</a>` the element a gives (one, 0), (three, 1), (four, 2).
// Pieces without text, such as an empty CDATA section, are skipped, so the index must hold no
// piece for them either.
inline Pieces PiecesOf(pugi::xml_node node) {
  Pieces pieces;
  // An element's first character data, met before any child, is its value.
  if (*node.value() != '\0') pieces.emplace_back(node.value(), 0);
  std::size_t elements = 0;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) {
      ++elements;
    } else if ((child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) && *child.value() != '\0') {
      pieces.emplace_back(child.value(), elements);
    }
  }
  return pieces;
}

// Builds the same list from the index, so that the two can be compared with ==. The element's
// pieces are the pieceCount entries from firstPiece on. Nothing is checked here: the caller must
// have made sure that this range lies within Pieces(), as CompareWithIndex does before it calls.
inline Pieces PiecesOf(const XmlIndex& index, const XmlIndex::Element& element) {
  Pieces pieces;
  for (std::uint32_t k = 0; k < element.pieceCount; ++k) {
    const XmlIndex::Piece& piece = index.Pieces()[element.firstPiece + k];
    pieces.emplace_back(index.At(piece.text), piece.before);
  }
  return pieces;
}

// Empty when the index of `text` agrees with CheckXml and with pugixml's tree; else the first
// difference. `index` is built afresh (so that reuse is covered as well).
inline std::string CompareWithIndex(std::string_view text, XmlIndex& index,
                                    const XmlLimits& limits = zephost::detail::kXmlLimits) {
  const XmlCheck expected = zephost::detail::CheckXml(text, limits);
  // Build takes a writable buffer, so it gets its own copy of the caller's text. The view need not
  // be NUL-terminated (it may be a cut of a longer text), so a NUL is appended and left out of the
  // size passed on.
  std::vector<char> indexed(text.begin(), text.end());
  indexed.push_back('\0');
  const XmlCheck got = index.Build(indexed.data(), text.size(), limits);
  if (got.ok != expected.ok || got.offset != expected.offset || got.reason != expected.reason) {
    return "check: " + std::to_string(expected.offset) + " " + expected.reason + ", index: " +
           std::to_string(got.offset) + " " + got.reason;
  }
  // After a fault there is no tree to compare, but the index must have dropped whatever it held,
  // including elements from an earlier Build of the same object.
  if (!got.ok) return index.Empty() ? "" : "the index is not empty after a fault";
  if (index.Empty()) return "the index of a well-formed text is empty";

  // A second copy, because load_buffer_inplace also writes into its buffer. It is declared before
  // the tree, and so outlives it: the tree's names and values point into these bytes.
  std::vector<char> parsed(text.begin(), text.end());
  parsed.push_back('\0');
  pugi::xml_document tree;
  // parse_embed_pcdata stores an element's first text as the value of the element itself, which is
  // where PiecesOf looks for it.
  const pugi::xml_parse_result result = tree.load_buffer_inplace(
      parsed.data(), text.size(), pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_utf8);
  if (!result) return std::string("pugixml refuses what the check accepts: ") + result.description();

  const auto& elements = index.Elements();
  const auto& attributes = index.Attributes();
  std::size_t visited = 0;
  // Without recursion: the tree may be as deep as the limit allows.
  std::vector<std::pair<pugi::xml_node, std::uint32_t>> pending{{tree.document_element(), 0}};
  while (!pending.empty()) {
    // Each entry pairs a pugixml element with its position in Elements(); the document element is
    // at 0.
    const auto [node, at] = pending.back();
    pending.pop_back();
    ++visited;
    const XmlIndex::Element& element = elements[at];
    const std::string where = "element " + std::to_string(at) + " <" + node.name() + ">: ";
    if (std::strcmp(node.name(), index.At(element.name)) != 0) return where + "tag " + index.At(element.name);
    // The ranges are checked before anything is read through them. The sums are formed in
    // std::size_t, so that a 32-bit addition cannot wrap round and pass as a small number.
    if (element.firstAttribute + std::size_t{element.attributeCount} > attributes.size() ||
        element.firstChild + std::size_t{element.childCount} > elements.size() ||
        element.firstPiece + std::size_t{element.pieceCount} > index.Pieces().size()) {
      return where + "a range beyond its array";
    }
    // k is declared outside the loop because it is needed after it: reaching attributeCount inside
    // means the index has too few attributes, stopping short of it means too many.
    std::uint32_t k = 0;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute(), ++k) {
      if (k == element.attributeCount) return where + "attribute " + attribute.name() + " missing";
      const XmlIndex::Attribute& mine = attributes[element.firstAttribute + k];
      if (std::strcmp(attribute.name(), index.At(mine.name)) != 0 ||
          std::strcmp(attribute.value(), index.At(mine.value)) != 0) {
        return where + "attribute " + attribute.name() + "=\"" + attribute.value() + "\", index " +
               index.At(mine.name) + "=\"" + index.At(mine.value) + "\"";
      }
    }
    if (k != element.attributeCount) return where + "more attributes than pugixml's";
    const Pieces expectedPieces = PiecesOf(node);
    if (expectedPieces != PiecesOf(index, element)) {
      std::string message = where + "character data differs; pugixml:";
      for (const auto& [piece, before] : expectedPieces) message += " [" + std::to_string(before) + "]\"" + piece + "\"";
      message += "; index:";
      for (const auto& [piece, before] : PiecesOf(index, element)) {
        message += " [" + std::to_string(before) + "]\"" + piece + "\"";
      }
      return message;
    }
    // An element's children take consecutive positions from firstChild on, in document order. With
    // firstChild 1 and childCount 3, the three element children are paired with positions 1, 2 and
    // 3, even if the first of them has children of its own.
    std::uint32_t child = element.firstChild;
    for (pugi::xml_node sub = node.first_child(); sub; sub = sub.next_sibling()) {
      if (sub.type() != pugi::node_element) continue;
      if (child == element.firstChild + element.childCount) return where + "child <" + sub.name() + "> missing";
      pending.emplace_back(sub, child++);
    }
    if (child != element.firstChild + element.childCount) return where + "more children than pugixml's";
  }
  // The walk follows child ranges from the root, so an element that lies in none of them shows up
  // only in this count.
  if (visited != elements.size()) return "elements that no element holds: " + std::to_string(elements.size() - visited);
  return "";
}

}  // namespace xmlindextest
