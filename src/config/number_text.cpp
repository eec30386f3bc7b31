/*
 * Reads signed 32-bit decimal numbers out of text, in a lenient form that takes the number at the
 * front and a strict form that wants nothing else but white space. Both go through ParseFront,
 * which also hands back the text after the digits so that the strict form can judge it. Whenever
 * no number is reported, the value is 0.
 */
#include "config/number_text.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace zep {

namespace {

// The white space of the C locale, which is what strtol skips there.
bool IsSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads white space, a sign and digits from the front of `text`; `rest` is what follows.
NumberText ParseFront(std::string_view text, std::int32_t* value, std::string_view* rest) noexcept {
  *value = 0;
  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const char* first = text.data() + at;
  const char* last = text.data() + text.size();
  std::uint64_t magnitude = 0;
  // An unsigned from_chars accepts no sign itself, so "+-5" has no digits after its first sign.
  const auto [end, error] = std::from_chars(first, last, magnitude);
  *rest = std::string_view(end, static_cast<std::size_t>(last - end));
  if (end == first) {
    *rest = text;
    return NumberText::kNoDigits;
  }
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
  // "-2147483648" has the magnitude 2147483648, one above the positive limit, hence the negation
  // in 64 bits below.
  const std::uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
  if (error == std::errc::result_out_of_range || magnitude > limit) return NumberText::kOutOfRange;
  const std::int64_t signedValue =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  *value = static_cast<std::int32_t>(signedValue);
  return NumberText::kNumber;
}

}  // namespace

NumberText ParseLeadingInt32(std::string_view text, std::int32_t* value) noexcept {
  std::string_view rest;
  return ParseFront(text, value, &rest);
}

bool ParseWholeInt32(std::string_view text, std::int32_t* value) noexcept {
  std::string_view rest;
  if (ParseFront(text, value, &rest) != NumberText::kNumber) {
    *value = 0;
    return false;
  }
  // "12 " passes; "12x" is refused.
  for (char c : rest) {
    if (!IsSpace(c)) {
      *value = 0;
      return false;
    }
  }
  return true;
}

}  // namespace zep
