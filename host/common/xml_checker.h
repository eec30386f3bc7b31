// The strict check of XML text: one pass before anything is built from it, so that what pugixml
// would accept leniently, or could not free safely, never becomes a tree.
//
// The pass is table-driven, like pugixml's own parser, so that it costs a fraction of the parse:
// character data and attribute values are scanned byte by byte against a class table that stops
// only at markup, references, quotes and the bytes that need a closer look (non-ASCII, control
// characters). Regions skipped whole (comments, processing instructions, CDATA sections, the
// document type) have their characters checked separately.
//
// The checker tells a sink what it has read, so that an index can be built in the same pass. A
// sink may write into the text behind the checker: each event comes once the checker has read
// every byte up to the one after what it reports (a start tag after its ">", a stretch of text
// when its "<" has been read), and the checker reads names kept from earlier only for their own
// length. CheckXml's sink does nothing.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host_support.h"

namespace zephost::detail::xmlcheck {

// Byte classes.
constexpr std::uint8_t kTextPlain = 1;   // character data that needs no closer look
constexpr std::uint8_t kValuePlain = 2;  // the same inside an attribute value (quotes stop)
constexpr std::uint8_t kNameStart = 4;
constexpr std::uint8_t kNamePart = 8;
constexpr std::uint8_t kSpace = 16;
constexpr std::uint8_t kNameAscii = 32;  // the ASCII bytes of kNamePart

inline constexpr std::array<std::uint8_t, 256> kClasses = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    const bool printable = (c >= 0x20 && c < 0x7F) || space;
    if (printable && c != '<' && c != '&') bits |= kTextPlain;
    if (printable && c != '<' && c != '&' && c != '"' && c != '\'') bits |= kValuePlain;
    // Every byte from 0x80 may be part of a name; its UTF-8 is checked where it is met.
    const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    if (start) bits |= kNameStart;
    if (start || (c >= '0' && c <= '9') || c == '-' || c == '.') bits |= kNamePart;
    if (space) bits |= kSpace;
    if (c < 0x80 && (bits & kNamePart) != 0) bits |= kNameAscii;
    table[static_cast<std::size_t>(c)] = bits;
  }
  return table;
}();

constexpr bool Is(unsigned char c, std::uint8_t bits) { return (kClasses[c] & bits) != 0; }

constexpr bool IsXmlChar(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// What a sink hears, in document order (positions into the text):
//   Attribute(name, nameLength, value, valueEnd, plain)  one of the current start tag's, past its
//       closing quote (nothing of it is read again but its name); `plain`: no reference or white
//       space other than " " in its value;
//   StartTag(name, nameLength, empty)             the start tag is checked, past its ">";
//   EndTag()                                      the innermost open element is closed;
//   Text(begin, end)                              character data up to a "<", read only after it;
//   Cdata(begin, end)                             the content of a CDATA section, past its "]]>".
struct NoSink {
  using Byte = unsigned char;
  void Attribute(const Byte*, std::size_t, const Byte*, const Byte*, bool) noexcept {}
  void StartTag(const Byte*, std::size_t, bool) noexcept {}
  void EndTag() noexcept {}
  void Text(const Byte*, const Byte*) noexcept {}
  void Cdata(const Byte*, const Byte*) noexcept {}
};

// Every scanning step takes the position it starts at and returns the position after what it
// read, or null after a fault (recorded by Fail).
template <class Sink>
class XmlChecker {
 public:
  using Byte = unsigned char;

  XmlChecker(std::string_view text, const XmlLimits& limits, Sink& sink)
      : begin_(reinterpret_cast<const Byte*>(text.data())), end_(begin_ + text.size()), limits_(limits), sink_(sink) {}

  XmlCheck Run() {
    const std::size_t size = static_cast<std::size_t>(end_ - begin_);
    if (size > limits_.maxDocumentBytes) {
      Fail(begin_ + limits_.maxDocumentBytes,
           "the document is larger than " + std::to_string(limits_.maxDocumentBytes) + " bytes");
      return result_;
    }
    const Byte* p = begin_;
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
    while (p != nullptr && p < end_) {
      if (*p == '<') {
        p = Markup(p);
      } else if (open_.empty()) {
        p = SkipSpace(p);
        if (p < end_ && *p != '<') p = Fail(p, "text outside the root element");
      } else {
        p = CharacterData(p);
      }
    }
    if (p == nullptr) return result_;
    if (!open_.empty()) {
      Fail(end_, "the document ends inside element <" + std::string(open_.back()) + ">");
    } else if (!rootSeen_) {
      Fail(end_, "the document has no root element");
    }
    return result_;
  }

 private:
  // Records the first fault only.
  const Byte* Fail(const Byte* at, std::string reason) {
    if (result_.ok) {
      result_.ok = false;
      result_.offset = static_cast<std::size_t>(at - begin_);
      result_.reason = std::move(reason);
    }
    return nullptr;
  }

  static std::string Text(std::string_view name) { return std::string(name); }

  // At a byte that is neither plain nor markup: passes over a UTF-8 sequence of a character XML
  // allows; anything else fails.
  const Byte* Character(const Byte* p) {
    const Byte lead = *p;
    if (lead < 0x80) return Fail(p, lead == 0 ? "NUL byte" : "control character that XML does not allow");
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
      return Fail(p, "invalid UTF-8");
    }
    if (static_cast<std::size_t>(end_ - p) < length) return Fail(p, "invalid UTF-8 (truncated sequence)");
    for (std::size_t k = 1; k < length; ++k) {
      if ((p[k] & 0xC0u) != 0x80u) return Fail(p, "invalid UTF-8");
      code = (code << 6) | (p[k] & 0x3Fu);
    }
    if (code < least || !IsXmlChar(code)) return Fail(p, "invalid UTF-8 (overlong, surrogate or non-character)");
    return p + length;
  }

  // The first byte from p on that is not of class `plain` (or the end).
  const Byte* SkipPlain(const Byte* p, std::uint8_t plain) const {
#if defined(__SSE2__)
    // Sixteen bytes at a time: a scan that stops at an unpredictable byte costs a mispredicted
    // branch per stop, and markup stops it every few bytes.
    while (end_ - p >= 16) {
      const unsigned stops = NotPlainMask(Load16(p), plain == kValuePlain);
      if (stops != 0) return p + __builtin_ctz(stops);
      p += 16;
    }
#endif
    while (p < end_ && Is(*p, plain)) ++p;
    return p;
  }

  // The first byte from p on that is not an ASCII name character (or the end).
  const Byte* SkipNameAscii(const Byte* p) const {
#if defined(__SSE2__)
    while (end_ - p >= 16) {
      const unsigned stops = NotNameMask(Load16(p));
      if (stops != 0) return p + __builtin_ctz(stops);
      p += 16;
    }
#endif
    while (p < end_ && Is(*p, kNameAscii)) ++p;
    return p;
  }

#if defined(__SSE2__)
  static __m128i Load16(const Byte* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static __m128i Bytes(char c) noexcept { return _mm_set1_epi8(c); }
  // The bytes from `low` to `high`, as a mask of 0xFF bytes.
  static __m128i InRange(__m128i v, char low, char high) noexcept {
    const __m128i shifted = _mm_sub_epi8(v, Bytes(low));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, Bytes(static_cast<char>(high - low))), shifted);
  }
  // One bit per byte of the sixteen that is not of class kTextPlain (kValuePlain when `value`):
  // the same classes as the table.
  static unsigned NotPlainMask(__m128i v, bool value) noexcept {
    // Signed, the bytes from 0x80 compare below 0x20 too: they need the closer look as well.
    const __m128i space = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, Bytes('\t')), _mm_cmpeq_epi8(v, Bytes('\n'))),
                                       _mm_cmpeq_epi8(v, Bytes('\r')));
    __m128i stop = _mm_andnot_si128(space, _mm_cmplt_epi8(v, Bytes(0x20)));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, Bytes(0x7F)));
    stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(v, Bytes('<')), _mm_cmpeq_epi8(v, Bytes('&'))));
    if (value) stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(v, Bytes('"')), _mm_cmpeq_epi8(v, Bytes('\''))));
    return static_cast<unsigned>(_mm_movemask_epi8(stop));
  }
  // A cheaper, stricter NotPlainMask(v, true) for short values: besides every byte that is not
  // plain, tab, line feed, carriage return and the bytes from '"' to '\'' ("#$%&) stop too, and
  // send the value to the full reading.
  static unsigned ShortValueStops(__m128i v) noexcept {
    __m128i stop = _mm_or_si128(_mm_cmplt_epi8(v, Bytes(0x20)), _mm_cmpeq_epi8(v, Bytes(0x7F)));
    stop = _mm_or_si128(stop, _mm_or_si128(InRange(v, '"', '\''), _mm_cmpeq_epi8(v, Bytes('<'))));
    return static_cast<unsigned>(_mm_movemask_epi8(stop));
  }
  // One bit per byte of the sixteen that is not of class kNameAscii.
  static unsigned NotNameMask(__m128i v) noexcept {
    const __m128i letter = InRange(_mm_or_si128(v, Bytes(0x20)), 'a', 'z');
    __m128i name = _mm_or_si128(letter, InRange(v, '0', '9'));
    name = _mm_or_si128(name, _mm_or_si128(_mm_cmpeq_epi8(v, Bytes('_')), _mm_cmpeq_epi8(v, Bytes(':'))));
    name = _mm_or_si128(name, _mm_or_si128(_mm_cmpeq_epi8(v, Bytes('-')), _mm_cmpeq_epi8(v, Bytes('.'))));
    return ~static_cast<unsigned>(_mm_movemask_epi8(name)) & 0xFFFFu;
  }
#endif

  const Byte* SkipSpace(const Byte* p) const {
    while (p < end_ && Is(*p, kSpace)) ++p;
    return p;
  }

  bool StartsWith(const Byte* p, std::string_view prefix) const {
    return static_cast<std::size_t>(end_ - p) >= prefix.size() && std::equal(prefix.begin(), prefix.end(), p);
  }

  // Past `terminator`, the characters on the way checked; `what` names the region for the
  // fault of a missing terminator, reported at `start`.
  const Byte* SkipPast(const Byte* start, const Byte* p, std::string_view terminator, const char* what) {
    const std::string_view rest(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end_ - p));
    const std::size_t found = rest.find(terminator);
    if (found == std::string_view::npos) return Fail(start, std::string("unterminated ") + what);
    const Byte* stop = p + found;
    while (p < stop) {
      if ((p = NextCharacter(p)) == nullptr) return nullptr;
    }
    return stop + terminator.size();
  }

  // Past the character at p, whatever its role in markup: an ASCII character XML allows, or a
  // checked UTF-8 sequence.
  const Byte* NextCharacter(const Byte* p) {
    return Is(*p, kTextPlain) || *p == '<' || *p == '&' ? p + 1 : Character(p);
  }

  // A name at p; empty when p does not start one (or after a fault in it: check result_).
  std::string_view Name(const Byte*& p) {
    const Byte* start = p;
    if (p >= end_ || !Is(*p, kNameStart)) return {};
    const Byte* q = p + 1;
    for (;;) {
      q = SkipNameAscii(q);
      if (q >= end_ || *q < 0x80) break;
      if ((q = Character(q)) == nullptr) return {};
    }
    p = q;
    return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(q - start)};
  }

  // "&...;" at p: a predefined entity or a character reference of a character XML allows.
  const Byte* Reference(const Byte* p) {
    constexpr std::size_t kLongest = 18;  // with "&" and ";": "&#x0000000010FFFF;" and the like
    const std::string_view window(reinterpret_cast<const char*>(p),
                                  std::min(static_cast<std::size_t>(end_ - p), kLongest));
    const std::size_t stop = window.find(';');
    if (stop == std::string_view::npos) return Fail(p, "\"&\" that does not start a reference");
    const std::string_view body = window.substr(1, stop - 1);
    if (body == "amp" || body == "lt" || body == "gt" || body == "quot" || body == "apos") return p + stop + 1;
    if (body.size() >= 2 && body[0] == '#') {
      const bool hex = body[1] == 'x';
      const std::string_view digits = body.substr(hex ? 2 : 1);
      std::uint32_t code = 0;
      const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      if (!digits.empty() && error == std::errc() && last == digits.data() + digits.size() && IsXmlChar(code)) {
        return p + stop + 1;
      }
      return Fail(p, "character reference &" + Text(body) + "; is not an XML character");
    }
    if (body.empty() || !Is(static_cast<Byte>(body[0]), kNameStart)) return Fail(p, "\"&\" that does not start a reference");
    return Fail(p, "entity reference &" + Text(body) + "; is not one of the predefined entities");
  }

  // Character data inside an element, up to the next markup.
  const Byte* CharacterData(const Byte* p) {
    const Byte* const start = p;
    for (;;) {
      p = SkipPlain(p, kTextPlain);
      if (p >= end_ || *p == '<') {
        if (AddText(start, p) == nullptr) return nullptr;
        sink_.Text(start, p);
        return p;
      }
      if ((p = *p == '&' ? Reference(p) : Character(p)) == nullptr) return nullptr;
    }
  }

  // Counts the piece from `start` to `end` towards the text of the open element; `end`, or null
  // when the text grows beyond its bound.
  const Byte* AddText(const Byte* start, const Byte* end) {
    std::size_t& total = texts_.back();
    const auto size = static_cast<std::size_t>(end - start);
    if (size > limits_.maxTextBytes - total) {
      return Fail(start + (limits_.maxTextBytes - total), "text of element <" + Text(open_.back()) +
                                                              "> is longer than " +
                                                              std::to_string(limits_.maxTextBytes) + " bytes");
    }
    total += size;
    return end;
  }

  const Byte* Markup(const Byte* p) {
    const Byte next = p + 1 < end_ ? p[1] : 0;
    if (next == '/') return EndTag(p);
    if (next == '?') {
      const Byte* end = SkipPast(p, p + 2, "?>", "processing instruction");
      // pugixml refuses a target that is not a name.
      if (end != nullptr && !Is(p[2], kNameStart)) return Fail(p, "processing instruction without a target");
      return end;
    }
    if (next != '!') return StartTag(p);
    if (StartsWith(p, "<!--")) return SkipPast(p, p + 4, "-->", "comment");
    if (StartsWith(p, "<![CDATA[")) {
      if (open_.empty()) return Fail(p, "CDATA section outside the root element");
      const Byte* end = SkipPast(p, p + 9, "]]>", "CDATA section");
      if (end == nullptr || AddText(p + 9, end - 3) == nullptr) return nullptr;
      sink_.Cdata(p + 9, end - 3);
      return end;
    }
    if (StartsWith(p, "<!DOCTYPE")) return DocumentType(p);
    return Fail(p, "unexpected markup declaration");
  }

  // Skipped whole: no declaration in it is ever used, so no entity it declares is expanded and
  // no external file it names is read. Where it ends must be where pugixml ends it too (at the ">"
  // that closes the last open "<!"), or pugixml would read the rest as the document.
  const Byte* DocumentType(const Byte* start) {
    if (rootSeen_ || doctypeSeen_) return Fail(start, "document type declaration after the prolog");
    doctypeSeen_ = true;
    int brackets = 0;
    std::size_t declarations = 1;  // "<!" not closed yet, this one's own included
    Byte quote = 0;
    const Byte* p = start + 9;
    while (p < end_) {
      const Byte c = *p;
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '<') {
        if (StartsWith(p, "<!--")) {
          if ((p = SkipPast(start, p + 4, "-->", "comment in the document type declaration")) == nullptr) return nullptr;
          continue;
        }
        if (StartsWith(p, "<?")) {
          if ((p = SkipPast(start, p + 2, "?>", "processing instruction in the document type declaration")) == nullptr) {
            return nullptr;
          }
          continue;
        }
        if (!StartsWith(p, "<!") || StartsWith(p, "<!-") || StartsWith(p, "<![")) {
          return Fail(p, "malformed markup in the document type declaration");
        }
        ++declarations;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>') {
        --declarations;
        if ((declarations == 0) != (brackets <= 0)) return Fail(p, "malformed document type declaration");
        if (declarations == 0) return p + 1;
      }
      if ((p = NextCharacter(p)) == nullptr) return nullptr;
    }
    return Fail(start, "unterminated document type declaration");
  }

  const Byte* EndTag(const Byte* start) {
    const Byte* p = start + 2;
    if (open_.empty()) {
      const std::string_view name = Name(p);
      if (!result_.ok) return nullptr;
      return Fail(start, name.empty() ? "malformed end tag" : "end tag </" + Text(name) + "> without a start tag");
    }
    // The usual case first: the name of the open element, then the end of the name.
    const std::string_view open = open_.back();
#if defined(__SSE2__)
    // A short name and ">" right after it, compared in one go. The open element's name lies before
    // p in the same text, so sixteen bytes from either are inside it.
    if (open.size() < 16 && end_ - p >= 16) {
      const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_cmpeq_epi8(Load16(p), Load16(reinterpret_cast<const Byte*>(open.data())))));
      const unsigned name = (1u << open.size()) - 1;
      if ((same & name) == name && p[open.size()] == '>') {
        open_.pop_back();
        texts_.pop_back();
        sink_.EndTag();
        return p + open.size() + 1;
      }
    }
#endif
    if (StartsWith(p, open) && (p + open.size() >= end_ || !Is(p[open.size()], kNamePart))) {
      p = SkipSpace(p + open.size());
      if (p >= end_ || *p != '>') return Fail(start, "malformed end tag");
      open_.pop_back();
      texts_.pop_back();
      sink_.EndTag();
      return p + 1;
    }
    const std::string_view name = Name(p);
    if (!result_.ok) return nullptr;
    if (name.empty()) return Fail(start, "malformed end tag");
    return Fail(start, "end tag </" + Text(name) + "> does not close <" + Text(open) + ">");
  }

#if defined(__SSE2__)
  // The usual attribute, a short ASCII name, "=" and a short plain value, read from one window
  // of 32 bytes: separate scans would each have to wait for the one before. Null for anything
  // else, which the full reading then handles and, if need be, reports.
  const Byte* ShortAttribute(const Byte* start) {
    if (end_ - start < 32) return nullptr;
    const __m128i low = Load16(start);
    // No name byte and not "=" stops a value, so in such an attribute the first two stops are
    // its quotes; the end is found without waiting for the name's length.
    const unsigned stops = ShortValueStops(low) | ShortValueStops(Load16(start + 16)) << 16;
    const unsigned rest = stops & (stops - 1);
    if (rest == 0) return nullptr;
    const unsigned open = static_cast<unsigned>(__builtin_ctz(stops));
    const unsigned close = static_cast<unsigned>(__builtin_ctz(rest));
    const unsigned nameStops = NotNameMask(low);
    const unsigned length = nameStops == 0 ? 0 : static_cast<unsigned>(__builtin_ctz(nameStops));
    if (length == 0 || open != length + 1 || !Is(start[0], kNameStart) || start[length] != '=') return nullptr;
    const Byte quote = start[open];
    if ((quote != '"' && quote != '\'') || start[close] != quote) return nullptr;
    if (close - open - 1 > limits_.maxAttributeBytes) return nullptr;
    AddAttribute(std::string_view(reinterpret_cast<const char*>(start), length), start);
    sink_.Attribute(start, length, start + open + 1, start + close, true);
    return start + close + 1;
  }
#endif

  // One name="value" or name='value' at p.
  const Byte* Attribute(const Byte* start, std::string_view element) {
#if defined(__SSE2__)
    if (const Byte* end = ShortAttribute(start)) return end;
#endif
    const Byte* p = start;
    const std::string_view name = Name(p);
    if (!result_.ok) return nullptr;
    if (name.empty()) return Fail(start, "malformed attribute in <" + Text(element) + ">");
    p = SkipSpace(p);
    if (p >= end_ || *p != '=') return Fail(start, "attribute " + Text(name) + " without value");
    p = SkipSpace(p + 1);
    if (p >= end_ || (*p != '"' && *p != '\'')) return Fail(start, "attribute " + Text(name) + " without quoted value");
    const Byte quote = *p++;
    const Byte* value = p;
    for (;;) {
      p = SkipPlain(p, kValuePlain);
      if (static_cast<std::size_t>(p - value) > limits_.maxAttributeBytes) {
        return Fail(value, "value of attribute " + Text(name) + " is longer than " +
                               std::to_string(limits_.maxAttributeBytes) + " bytes");
      }
      if (p >= end_) return Fail(start, "unterminated value of attribute " + Text(name));
      const Byte c = *p;
      if (c == quote) break;
      if (c == '"' || c == '\'') {
        ++p;
      } else if (c == '<') {
        return Fail(p, "\"<\" in the value of attribute " + Text(name));
      } else if ((p = c == '&' ? Reference(p) : Character(p)) == nullptr) {
        return nullptr;
      }
    }
    AddAttribute(name, start);
    sink_.Attribute(start, name.size(), value, p, false);
    return p + 1;
  }

  // Names of one element mostly differ in length or first letter: a bit for each pair of those
  // shows, as the attributes are read, whether a repeat is possible at all.
  void AddAttribute(std::string_view name, const Byte* start) {
    const std::uint64_t bit = std::uint64_t{1} << ((name.size() + 5u * static_cast<Byte>(name[0])) & 63u);
    mayRepeat_ |= (sketch_ & bit) != 0;
    sketch_ |= bit;
    attributes_.emplace_back(name, static_cast<std::size_t>(start - begin_));
  }

  bool UniqueAttributes(std::string_view element) {
    if (!mayRepeat_) return true;
    const std::size_t count = attributes_.size();
    const std::pair<std::string_view, std::size_t>* repeat = nullptr;
    if (count <= 8) {
      // The usual handful: pairs in document order, so the first repeat is found first.
      for (std::size_t i = 1; i < count && repeat == nullptr; ++i) {
        const std::string_view name = attributes_[i].first;
        for (std::size_t k = 0; k < i; ++k) {
          if (attributes_[k].first == name) {
            repeat = &attributes_[i];
            break;
          }
        }
      }
    } else {
      // By name, then by place; of all repeats, the earliest is reported.
      std::sort(attributes_.begin(), attributes_.end());
      for (std::size_t i = 1; i < count; ++i) {
        if (attributes_[i].first == attributes_[i - 1].first &&
            (repeat == nullptr || attributes_[i].second < repeat->second)) {
          repeat = &attributes_[i];
        }
      }
    }
    if (repeat == nullptr) return true;
    Fail(begin_ + repeat->second, "duplicate attribute " + Text(repeat->first) + " in <" + Text(element) + ">");
    return false;
  }

  const Byte* StartTag(const Byte* start) {
    const Byte* p = start + 1;
    const std::string_view name = Name(p);
    if (!result_.ok) return nullptr;
    if (name.empty()) return Fail(start, "\"<\" that does not start a tag");
    if (open_.empty() && rootSeen_) return Fail(start, "a second root element <" + Text(name) + ">");
    attributes_.clear();
    sketch_ = 0;
    mayRepeat_ = false;
#if defined(__SSE2__)
    // The usual attributes, each after one space.
    while (p < end_ && *p == ' ') {
      const Byte* end = ShortAttribute(p + 1);
      if (end == nullptr) break;
      p = end;
    }
#endif
    for (;;) {
      const Byte* before = p;
      p = SkipSpace(p);
      if (p >= end_) return Fail(start, "unterminated start tag <" + Text(name) + ">");
      if (*p == '>' || (*p == '/' && p + 1 < end_ && p[1] == '>')) break;
      if (*p == '<') return Fail(p, "start tag <" + Text(name) + "> is not closed");
      if (p == before) return Fail(p, "malformed attribute in <" + Text(name) + ">");
      if ((p = Attribute(p, name)) == nullptr) return nullptr;
    }
    if (!UniqueAttributes(name)) return nullptr;
    const bool empty = *p == '/';
    if (open_.empty()) rootSeen_ = true;
    if (empty) {
      sink_.StartTag(start + 1, name.size(), true);
      return p + 2;
    }
    if (open_.size() >= limits_.maxDepth) {
      return Fail(start, "elements nest deeper than " + std::to_string(limits_.maxDepth) + " levels");
    }
    open_.push_back(name);
    texts_.push_back(0);
    sink_.StartTag(start + 1, name.size(), false);
    return p + 1;
  }

  const Byte* const begin_;
  const Byte* const end_;
  const XmlLimits& limits_;
  Sink& sink_;
  XmlCheck result_;
  std::vector<std::string_view> open_;
  std::vector<std::size_t> texts_;  // the text bytes of each open element so far
  std::vector<std::pair<std::string_view, std::size_t>> attributes_;  // of the current start tag
  std::uint64_t sketch_ = 0;                                          // of their names, see AddAttribute
  bool mayRepeat_ = false;
  bool rootSeen_ = false;
  bool doctypeSeen_ = false;
};

}  // namespace zephost::detail::xmlcheck
