// Decimal numbers in node specification files, read without locale and without clamping.
#pragma once

#include <cstdint>
#include <string_view>

namespace zep {

enum class NumberText { kNumber, kNoDigits, kOutOfRange };

// In the manner of strtol with base 10: leading white space, an optional sign and the leading
// digits count, the rest is ignored; no digits reads as 0. kOutOfRange when the digits do not
// fit 32 bits (`value` is then 0).
NumberText ParseLeadingInt32(std::string_view text, std::int32_t* value) noexcept;

// The whole text, white space around it aside, must be an optionally signed decimal number that
// fits 32 bits.
bool ParseWholeInt32(std::string_view text, std::int32_t* value) noexcept;

}  // namespace zep
