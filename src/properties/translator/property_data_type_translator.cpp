#include "properties/property_data_type_translator.h"

#include <string_view>
#include <utility>

#include "foundation/guard.h"

namespace zep {

namespace {

struct BuiltInType {
  std::int32_t code;
  const char* name;
  const char* canonicalName;  // null: an alias that only maps the name
};

// Entry order matters: a later row with a canonical name replaces the names of its code.
constexpr BuiltInType kBuiltInTypes[] = {
    {ZEP_DATA_TYPE_BOOLEAN, "bool", "boolean"},
    {ZEP_DATA_TYPE_BOOLEAN, "boolean", nullptr},
    {ZEP_DATA_TYPE_STRING, "string", "string"},
    {ZEP_DATA_TYPE_CHAR, "char", "char"},
    {ZEP_DATA_TYPE_UNSIGNED_CHAR, "unsigned char", "unsigned char"},
    {ZEP_DATA_TYPE_SHORT, "short", "short"},
    {ZEP_DATA_TYPE_UNSIGNED_SHORT, "unsigned short", "unsigned short"},
    {ZEP_DATA_TYPE_INT, "int", "int"},
    {ZEP_DATA_TYPE_UNSIGNED_INT, "unsigned int", "unsigned int"},
    {ZEP_DATA_TYPE_LONG_LONG, "long long", "long long"},
    {ZEP_DATA_TYPE_UNSIGNED_LONG_LONG, "unsigned long long", "unsigned long long"},
    // "long" is 64-bit in type names of files, unlike in user-defined type definitions.
    {ZEP_DATA_TYPE_LONG_LONG, "long", nullptr},
    {ZEP_DATA_TYPE_UNSIGNED_LONG_LONG, "unsigned long", nullptr},
    {ZEP_DATA_TYPE_FLOAT, "float", "float"},
    {ZEP_DATA_TYPE_DOUBLE, "double", "double"},
    {ZEP_DATA_TYPE_HEXADECIMAL, "hexadecimal", "string"},
    {ZEP_DATA_TYPE_FILE, "file", "string"},
    {ZEP_DATA_TYPE_ENUM, "enum", "string"},
    {ZEP_DATA_TYPE_ENUM, "mapped-string", nullptr},
    {ZEP_DATA_TYPE_CODE, "code", "string"},
    {ZEP_DATA_TYPE_USER_DEFINED, "user-defined", "string"},
};

const char* NameOf(const std::map<std::int32_t, std::string>& names, std::int32_t code) {
  const auto found = names.find(code);
  return found == names.end() ? nullptr : found->second.c_str();
}

}  // namespace

ZEPPropertyDataTypeTranslator::ZEPPropertyDataTypeTranslator() {
  for (const BuiltInType& type : kBuiltInTypes) AddType(type.code, type.name, type.canonicalName);
}

const char* ZEPPropertyDataTypeTranslator::GetTypeName(std::int32_t code) {
  return NameOf(canonicalNames_, code);
}

const char* ZEPPropertyDataTypeTranslator::GetPrimaryTypeName(std::int32_t code) {
  return NameOf(primaryNames_, code);
}

std::int32_t ZEPPropertyDataTypeTranslator::GetTypeCode(const char* name) {
  if (name == nullptr) return ZEP_DATA_TYPE_UNSET;
  const std::string_view text(name);
  const auto found = codesByName_.find(text);
  if (found != codesByName_.end()) return found->second;
  // An unknown name that refers to a user-defined type ("prefix$base" or a scoped name).
  if (text.find('$') != std::string_view::npos || text.find("::") != std::string_view::npos) {
    return ZEP_DATA_TYPE_USER_DEFINED;
  }
  return ZEP_DATA_TYPE_UNSET;
}

ZEPResult ZEPPropertyDataTypeTranslator::AddType(std::int32_t code, const char* name,
                                                 const char* canonicalName) {
  if (name == nullptr || code < 0) return E_INVALIDARG;
  // A text that cannot be copied is reported as unexpected, like any exception here.
  try {
    const std::string_view text(name);
    if (codesByName_.find(text) != codesByName_.end()) return ZEP_E_ALREADY_EXISTS;
    // The texts are copied before any table changes.
    std::string key(text);
    if (canonicalName != nullptr) {
      std::string canonical(canonicalName);
      std::string primary(text);
      auto canonicalSlot = canonicalNames_.try_emplace(code).first;
      auto primarySlot = primaryNames_.try_emplace(code).first;
      canonicalSlot->second.swap(canonical);
      primarySlot->second.swap(primary);
    }
    codesByName_.emplace(std::move(key), code);
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

ZEPResult CreatePropertyDataTypeTranslator(IZEPPropertyDataTypeTranslator** out) noexcept {
  if (!ResetOut(out)) return E_INVALIDARG;
  return Guard([&] {
    *out = new ZEPPropertyDataTypeTranslator();
    return S_OK;
  });
}

}  // namespace zep
