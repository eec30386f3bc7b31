// ZEPProperty: the definition of one named, typed property; values live in property containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/instance_counter.h"
#include "foundation/reference.h"
#include "properties/property_view_hints.h"
#include "zep/property.h"

namespace zep {

class ZEPProperty final : public ZEPObject<IZEPProperty>, public ZEPInstanceCounter<ZEPProperty> {
 public:
  // Count 1, id -1, data type -1, range [0, 1]. Throws std::bad_alloc.
  ZEPProperty(const char* nameSpace, const char* name);

  ZEPResult Clone(IZEPProperty** clone) override;
  std::int32_t GetId() override;
  const char* GetName() override;
  const char* GetNamespace() override;
  std::uint32_t GetStorage() override;
  std::int32_t GetDataType() override;
  const char* GetDataTypeDefinition() override;
  const char* GetDefaultValue() override;
  bool GetFlag1() override;
  bool HasRange() override;
  double GetMinimum() override;
  double GetMaximum() override;
  const char* GetFullName() override;
  bool GetFlag2() override;
  void SetId(std::int32_t id) override;
  ZEPResult SetRange(double minimum, double maximum) override;
  ZEPResult SetDataTypeDefinition(const char* typeName) override;
  ZEPResult SetDefaultValue(const char* value) override;
  void SetFlag1(bool flag) override;
  void SetStorage(std::uint32_t storage) override;
  void SetDataType(std::int32_t dataType) override;
  void SetGlobal(bool global) override;
  void SetFlag2(bool flag) override;
  IZEPPropertyViewHints* GetViewHints() override;
  std::uint32_t GetMappedStringCount() override;
  void ClearMappedStrings() override;
  ZEPResult AddMappedString(const char* key, const char* value) override;
  ZEPResult GetFirstMappedStringKey(const char** key) override;
  ZEPResult GetNextMappedStringKey(const char** key) override;
  ZEPResult GetMappedStringValue(const char* key, const char** value) override;
  ZEPResult GetMappedStringKey(const char* value, const char** key) override;
  bool AppliesTo(const char* plugin, const char* nodeType) override;
  ZEPResult AddAppliesTo(const char* plugin, const char* nodeType) override;
  bool IsGlobal() override;

  // GetName and GetNamespace as views, for the manager's look-ups; they never change.
  std::string_view NameView() const noexcept { return fields_.name; }
  std::string_view NamespaceView() const noexcept { return fields_.nameSpace; }

 private:
  explicit ZEPProperty(const ZEPProperty& source);
  ~ZEPProperty() override = default;

  // Everything but the view hints, so that Clone copies it in one step.
  struct Fields {
    std::int32_t id = -1;
    std::string name;
    std::string nameSpace;
    std::string fullName;
    std::string dataTypeDefinition;
    std::string defaultValue;
    bool hasDefault = false;
    bool global = false;
    bool hasRange = false;
    bool flag1 = false;
    bool flag2 = false;
    double minimum = 0.0;
    double maximum = 1.0;
    std::uint32_t storage = ZEP_STORAGE_MAIN;
    std::int32_t dataType = ZEP_DATA_TYPE_UNSET;
    std::vector<std::string> keyOrder;
    std::map<std::string, std::string, std::less<>> mappedStrings;
    std::size_t keyCursor = 0;
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> appliesTo;
  };

  Fields fields_;
  std::unique_ptr<ZEPPropertyViewHints> viewHints_;
};

// The natural [minimum, maximum] of a data type code; [0, 1] for the non-numeric ones.
struct ZEPValueRange {
  double minimum;
  double maximum;
};
ZEPValueRange NaturalRange(std::int32_t dataType) noexcept;

// The range that a user-defined type definition gives, by the base type name after the first
// "$" ("long" is 32-bit here).
ZEPValueRange DefinitionRange(const char* typeName) noexcept;

}  // namespace zep
