// ZEPPropertyDataTypeTranslator: data type codes and their names in node specification files and
// GraphML key declarations.
//
// This file and its .cpp depend only on the public headers, the foundation and the standard
// library: the reference host links the same library (zep_type_translator) to offer the
// translator service.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "foundation/reference.h"
#include "zep/property.h"

namespace zep {

class ZEPPropertyDataTypeTranslator final : public ZEPObject<IZEPPropertyDataTypeTranslator> {
 public:
  // Count 1, with the built-in table entered.
  ZEPPropertyDataTypeTranslator();

  const char* GetTypeName(std::int32_t code) override;
  const char* GetPrimaryTypeName(std::int32_t code) override;
  std::int32_t GetTypeCode(const char* name) override;
  ZEPResult AddType(std::int32_t code, const char* name, const char* canonicalName) override;

  // The qualifier that GraphML splits off a type name.
  static constexpr const char* kQualifier = "unsigned";

 private:
  ~ZEPPropertyDataTypeTranslator() override = default;

  std::map<std::string, std::int32_t, std::less<>> codesByName_;
  std::map<std::int32_t, std::string> canonicalNames_;
  std::map<std::int32_t, std::string> primaryNames_;
};

// A new translator with count 1; E_INVALIDARG for a null out, E_OUTOFMEMORY.
ZEPResult CreatePropertyDataTypeTranslator(IZEPPropertyDataTypeTranslator** out) noexcept;

}  // namespace zep
