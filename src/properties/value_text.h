// The text forms of property values by data type, independent of the process locale.
#pragma once

#include <cstdint>
#include <string>

#include "zep/property.h"

namespace zep {

// The value kind that a data type stores (ZEP_VALUE_TEXT for every text type, file included);
// 0 for -1 and unknown codes.
std::uint32_t ValueKindOf(std::int32_t dataType) noexcept;

// True when `text` holds a character other than blank, tab, line feed and carriage return.
bool IsVisibleText(const char* text) noexcept;

// Text to value. Numbers are base-10 with optional leading white space and sign; trailing
// characters are ignored. For the text types `record.text` points at `text` (the caller copies
// it). E_INVALIDARG for a rejected text (a bad boolean, no digits, out of range),
// E_UNEXPECTED for an unknown data type. `record` is changed only on success.
ZEPResult ParseValueText(std::int32_t dataType, const char* text, ZEPPropertyValue& record) noexcept;

// Value to text into `out`. E_UNEXPECTED for an unknown data type or a record whose kind is not
// the one the data type stores. May throw std::bad_alloc.
ZEPResult FormatValueText(std::int32_t dataType, const ZEPPropertyValue& record, std::string& out);

}  // namespace zep
