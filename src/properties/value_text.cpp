#include "properties/value_text.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

#include "foundation/text.h"

namespace zep {

namespace {

// The white space that the C library's number conversions skip in the "C" locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A base-10 integer as the C library reads it: white space, an optional sign, then digits.
struct DecimalInteger {
  bool negative;
  std::uint64_t magnitude;
};

bool ReadDecimalInteger(const char* text, DecimalInteger& number) {
  const char* end = text + std::strlen(text);
  const char* p = text;
  while (p != end && IsSpace(*p)) ++p;
  number.negative = false;
  if (p != end && (*p == '+' || *p == '-')) number.negative = *p++ == '-';
  // from_chars into an unsigned type takes no sign, so "+-5" is rejected as it should be.
  const auto [stop, error] = std::from_chars(p, end, number.magnitude, 10);
  (void)stop;
  return error == std::errc();
}

// strtol / strtoll: the value must fit the signed type; out of range is rejected, not clamped.
template <class Signed>
bool ReadSigned(const char* text, Signed& value) {
  DecimalInteger number;
  if (!ReadDecimalInteger(text, number)) return false;
  using Unsigned = std::make_unsigned_t<Signed>;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<Signed>::max());
  if (number.magnitude > kMax + (number.negative ? 1u : 0u)) return false;
  const auto bits = static_cast<Unsigned>(number.magnitude);
  value = static_cast<Signed>(number.negative ? static_cast<Unsigned>(0u - bits) : bits);
  return true;
}

// strtoul / strtoull: the magnitude must fit the unsigned type; a minus sign negates in the
// unsigned type, so "-1" reads as the largest value.
template <class Unsigned>
bool ReadUnsigned(const char* text, Unsigned& value) {
  DecimalInteger number;
  if (!ReadDecimalInteger(text, number)) return false;
  if (number.magnitude > std::numeric_limits<Unsigned>::max()) return false;
  const auto bits = static_cast<Unsigned>(number.magnitude);
  value = number.negative ? static_cast<Unsigned>(0u - bits) : bits;
  return true;
}

// strtof / strtod on decimal text; overflow and underflow are rejected.
template <class Floating>
bool ReadFloating(const char* text, Floating& value) {
  const char* end = text + std::strlen(text);
  const char* p = text;
  while (p != end && IsSpace(*p)) ++p;
  // from_chars takes a minus sign but no plus sign.
  if (p != end && *p == '+') {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) return false;
  }
  const auto [stop, error] = std::from_chars(p, end, value, std::chars_format::general);
  (void)stop;
  return error == std::errc();
}

template <class T>
using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

template <class T>
void StoreNumber(ZEPPropertyValue& record, T value) {
  record = ZEPMakePropertyValue(value);
}

// "true" or "1", "false" or "0", nothing else.
ZEPResult ParseBoolean(const char* text, ZEPPropertyValue& record) {
  const bool isTrue = std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0;
  const bool isFalse = std::strcmp(text, "false") == 0 || std::strcmp(text, "0") == 0;
  if (!isTrue && !isFalse) return E_INVALIDARG;
  StoreNumber(record, isTrue);
  return S_OK;
}

// Reads `text` with the C library's conversion for Read and stores the value as Stored.
template <class Read, class Stored = Read>
ZEPResult ParseNumber(const char* text, ZEPPropertyValue& record) {
  Read value{};
  bool read = false;
  if constexpr (std::is_floating_point_v<Read>) {
    read = ReadFloating(text, value);
  } else if constexpr (std::is_signed_v<Read>) {
    read = ReadSigned(text, value);
  } else {
    read = ReadUnsigned(text, value);
  }
  if (!read) return E_INVALIDARG;
  StoreNumber(record, static_cast<Stored>(value));
  return S_OK;
}

template <class T>
void AppendNumber(std::string& out, T value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.assign(buffer, result.ptr);
}

// The text of `precision` digits where it reads back as the same bits, as stored documents hold
// it; otherwise the longer one that always does. A text that reads back as a neighbour made the
// value drift at every save and load, and one that rounds past the largest value would not load.
template <class T>
void AppendGeneral(std::string& out, T value, int precision) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::general, precision);
  *result.ptr = '\0';
  T back{};
  if (!ReadFloating(buffer, back) || std::bit_cast<Bits<T>>(back) != std::bit_cast<Bits<T>>(value)) {
    const auto exact =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, std::numeric_limits<T>::max_digits10);
    out.assign(buffer, exact.ptr);
    return;
  }
  out.assign(buffer, result.ptr);
}

}  // namespace

std::uint32_t ValueKindOf(std::int32_t dataType) noexcept {
  switch (dataType) {
    case ZEP_DATA_TYPE_BOOLEAN: return ZEP_VALUE_BOOLEAN;
    case ZEP_DATA_TYPE_CHAR: return ZEP_VALUE_INT8;
    case ZEP_DATA_TYPE_UNSIGNED_CHAR: return ZEP_VALUE_UINT8;
    case ZEP_DATA_TYPE_INT: return ZEP_VALUE_INT32;
    case ZEP_DATA_TYPE_UNSIGNED_INT: return ZEP_VALUE_UINT32;
    case ZEP_DATA_TYPE_SHORT: return ZEP_VALUE_INT16;
    case ZEP_DATA_TYPE_UNSIGNED_SHORT: return ZEP_VALUE_UINT16;
    case ZEP_DATA_TYPE_LONG_LONG: return ZEP_VALUE_INT64;
    case ZEP_DATA_TYPE_UNSIGNED_LONG_LONG: return ZEP_VALUE_UINT64;
    case ZEP_DATA_TYPE_FLOAT: return ZEP_VALUE_FLOAT;
    case ZEP_DATA_TYPE_DOUBLE: return ZEP_VALUE_DOUBLE;
    case ZEP_DATA_TYPE_STRING:
    case ZEP_DATA_TYPE_ENUM:
    case ZEP_DATA_TYPE_CODE:
    case ZEP_DATA_TYPE_HEXADECIMAL:
    case ZEP_DATA_TYPE_FILE:
    case ZEP_DATA_TYPE_USER_DEFINED: return ZEP_VALUE_TEXT;
    default: return ZEP_VALUE_NONE;
  }
}

bool IsVisibleText(const char* text) noexcept {
  if (text == nullptr) return false;
  for (; *text != '\0'; ++text) {
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return true;
  }
  return false;
}

ZEPResult ParseValueText(std::int32_t dataType, const char* text, ZEPPropertyValue& record) noexcept {
  if (text == nullptr) return E_INVALIDARG;
  switch (dataType) {
    case ZEP_DATA_TYPE_BOOLEAN: return ParseBoolean(text, record);
    // The 8- and 16-bit types keep the low bits of the 32-bit conversion, unchecked.
    case ZEP_DATA_TYPE_CHAR: return ParseNumber<std::int32_t, std::int8_t>(text, record);
    case ZEP_DATA_TYPE_UNSIGNED_CHAR: return ParseNumber<std::uint32_t, std::uint8_t>(text, record);
    case ZEP_DATA_TYPE_SHORT: return ParseNumber<std::int32_t, std::int16_t>(text, record);
    case ZEP_DATA_TYPE_UNSIGNED_SHORT: return ParseNumber<std::uint32_t, std::uint16_t>(text, record);
    case ZEP_DATA_TYPE_INT: return ParseNumber<std::int32_t>(text, record);
    case ZEP_DATA_TYPE_UNSIGNED_INT: return ParseNumber<std::uint32_t>(text, record);
    case ZEP_DATA_TYPE_LONG_LONG: return ParseNumber<std::int64_t>(text, record);
    case ZEP_DATA_TYPE_UNSIGNED_LONG_LONG: return ParseNumber<std::uint64_t>(text, record);
    case ZEP_DATA_TYPE_FLOAT: return ParseNumber<float>(text, record);
    case ZEP_DATA_TYPE_DOUBLE: return ParseNumber<double>(text, record);
    case ZEP_DATA_TYPE_STRING:
    case ZEP_DATA_TYPE_ENUM:
    case ZEP_DATA_TYPE_CODE:
    case ZEP_DATA_TYPE_HEXADECIMAL:
    case ZEP_DATA_TYPE_FILE:
    case ZEP_DATA_TYPE_USER_DEFINED:
      record = ZEPMakeTextPropertyValue(text);
      return S_OK;
    default:
      return E_UNEXPECTED;
  }
}

ZEPResult FormatValueText(std::int32_t dataType, const ZEPPropertyValue& record, std::string& out) {
  const std::uint32_t kind = ValueKindOf(dataType);
  if (kind == ZEP_VALUE_NONE || record.valueKind != kind) return E_UNEXPECTED;
  switch (dataType) {
    case ZEP_DATA_TYPE_BOOLEAN: out.assign(ZEPPropertyValueAs<bool>(record) ? "true" : "false"); break;
    // Widened with their sign for char and short, without for the unsigned types.
    case ZEP_DATA_TYPE_CHAR: AppendNumber(out, std::int32_t{ZEPPropertyValueAs<std::int8_t>(record)}); break;
    case ZEP_DATA_TYPE_UNSIGNED_CHAR: AppendNumber(out, std::int32_t{ZEPPropertyValueAs<std::uint8_t>(record)}); break;
    case ZEP_DATA_TYPE_SHORT: AppendNumber(out, std::int32_t{ZEPPropertyValueAs<std::int16_t>(record)}); break;
    case ZEP_DATA_TYPE_UNSIGNED_SHORT: AppendNumber(out, std::int32_t{ZEPPropertyValueAs<std::uint16_t>(record)}); break;
    case ZEP_DATA_TYPE_INT: AppendNumber(out, ZEPPropertyValueAs<std::int32_t>(record)); break;
    case ZEP_DATA_TYPE_UNSIGNED_INT: AppendNumber(out, ZEPPropertyValueAs<std::uint32_t>(record)); break;
    case ZEP_DATA_TYPE_LONG_LONG: AppendNumber(out, ZEPPropertyValueAs<std::int64_t>(record)); break;
    case ZEP_DATA_TYPE_UNSIGNED_LONG_LONG: AppendNumber(out, ZEPPropertyValueAs<std::uint64_t>(record)); break;
    case ZEP_DATA_TYPE_FLOAT: AppendGeneral(out, ZEPPropertyValueAs<float>(record), 8); break;
    case ZEP_DATA_TYPE_DOUBLE: AppendGeneral(out, ZEPPropertyValueAs<double>(record), 16); break;
    default: out.assign(OrEmpty(record.text)); break;
  }
  return S_OK;
}

}  // namespace zep
