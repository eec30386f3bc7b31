// Property definitions, their view hints, the per-object value stores, the property manager,
// identifier counters and the translation between data type names and codes.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "zep/base.h"

// ---------------------------------------------------------------------------------------------
// Data type codes of a property (GetDataType / SetDataType).

inline constexpr std::int32_t ZEP_DATA_TYPE_UNSET = -1;
inline constexpr std::int32_t ZEP_DATA_TYPE_BOOLEAN = 0;
inline constexpr std::int32_t ZEP_DATA_TYPE_STRING = 1;
inline constexpr std::int32_t ZEP_DATA_TYPE_CHAR = 2;
inline constexpr std::int32_t ZEP_DATA_TYPE_UNSIGNED_CHAR = 3;
inline constexpr std::int32_t ZEP_DATA_TYPE_INT = 4;
inline constexpr std::int32_t ZEP_DATA_TYPE_UNSIGNED_INT = 5;
inline constexpr std::int32_t ZEP_DATA_TYPE_SHORT = 6;
inline constexpr std::int32_t ZEP_DATA_TYPE_UNSIGNED_SHORT = 7;
inline constexpr std::int32_t ZEP_DATA_TYPE_LONG_LONG = 8;
inline constexpr std::int32_t ZEP_DATA_TYPE_UNSIGNED_LONG_LONG = 9;
inline constexpr std::int32_t ZEP_DATA_TYPE_FLOAT = 10;
inline constexpr std::int32_t ZEP_DATA_TYPE_DOUBLE = 11;
inline constexpr std::int32_t ZEP_DATA_TYPE_ENUM = 12;
inline constexpr std::int32_t ZEP_DATA_TYPE_CODE = 13;
inline constexpr std::int32_t ZEP_DATA_TYPE_HEXADECIMAL = 14;
inline constexpr std::int32_t ZEP_DATA_TYPE_FILE = 15;
inline constexpr std::int32_t ZEP_DATA_TYPE_USER_DEFINED = 16;

// Value kinds: the bit code carried with every stored value; 0 means no value.
inline constexpr std::uint32_t ZEP_VALUE_NONE = 0;
inline constexpr std::uint32_t ZEP_VALUE_INT8 = 1;
inline constexpr std::uint32_t ZEP_VALUE_UINT8 = 2;
inline constexpr std::uint32_t ZEP_VALUE_INT16 = 4;
inline constexpr std::uint32_t ZEP_VALUE_UINT16 = 8;
inline constexpr std::uint32_t ZEP_VALUE_INT32 = 16;
inline constexpr std::uint32_t ZEP_VALUE_INT64 = 32;
inline constexpr std::uint32_t ZEP_VALUE_UINT32 = 64;
inline constexpr std::uint32_t ZEP_VALUE_UINT64 = 128;
inline constexpr std::uint32_t ZEP_VALUE_FLOAT = 256;
inline constexpr std::uint32_t ZEP_VALUE_DOUBLE = 512;
inline constexpr std::uint32_t ZEP_VALUE_BOOLEAN = 1024;
inline constexpr std::uint32_t ZEP_VALUE_TEXT = 4096;

// Editor kinds of the view hints.
inline constexpr std::uint32_t ZEP_EDITOR_NONE = 0;
inline constexpr std::uint32_t ZEP_EDITOR_SINGLE_LINE = 1;
inline constexpr std::uint32_t ZEP_EDITOR_MULTI_LINE = 2;
inline constexpr std::uint32_t ZEP_EDITOR_SPIN_BOX = 3;
inline constexpr std::uint32_t ZEP_EDITOR_BOOLEAN = 4;
inline constexpr std::uint32_t ZEP_EDITOR_MULTI_VALUE = 5;
inline constexpr std::uint32_t ZEP_EDITOR_FILE_SELECTOR = 6;
inline constexpr std::uint32_t ZEP_EDITOR_CODE = 7;
inline constexpr std::uint32_t ZEP_EDITOR_HEXADECIMAL = 8;
inline constexpr std::uint32_t ZEP_EDITOR_USER_DEFINED = 9;

// Storage classes: the document a property's values are written to.
inline constexpr std::uint32_t ZEP_STORAGE_MAIN = 0;
inline constexpr std::uint32_t ZEP_STORAGE_META = 1;

// ---------------------------------------------------------------------------------------------
// The value record of the property containers.
//
// Numbers sit in the low bytes of rawValue in the width of their kind (a float as its 32 bits,
// a boolean as 0 or 1); text kinds use `text` instead. A record handed to SetPropertyValue is
// copied, text included; a record filled by GetPropertyValue points into the container, valid
// until that value changes.

struct ZEPPropertyValue {
  std::uint64_t rawValue;
  const char* text;
  std::uint32_t valueKind;
};

// The value kind that a number of type T is stored with.
template <class T>
constexpr std::uint32_t ZEPValueKindOf() noexcept {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    return ZEP_VALUE_BOOLEAN;
  } else if constexpr (std::is_same_v<U, float>) {
    return ZEP_VALUE_FLOAT;
  } else if constexpr (std::is_same_v<U, double>) {
    return ZEP_VALUE_DOUBLE;
  } else {
    static_assert(std::is_integral_v<U> && !std::is_same_v<U, char>,
                  "a number type of 8 to 64 bits (signed char / unsigned char for 8 bits)");
    constexpr bool kSigned = std::is_signed_v<U>;
    if constexpr (sizeof(U) == 1) return kSigned ? ZEP_VALUE_INT8 : ZEP_VALUE_UINT8;
    else if constexpr (sizeof(U) == 2) return kSigned ? ZEP_VALUE_INT16 : ZEP_VALUE_UINT16;
    else if constexpr (sizeof(U) == 4) return kSigned ? ZEP_VALUE_INT32 : ZEP_VALUE_UINT32;
    else return kSigned ? ZEP_VALUE_INT64 : ZEP_VALUE_UINT64;
  }
}

// A numeric record: ZEPMakePropertyValue(2.5), ZEPMakePropertyValue(std::int32_t{7}).
template <class T>
constexpr ZEPPropertyValue ZEPMakePropertyValue(T value) noexcept {
  ZEPPropertyValue record{0, nullptr, ZEPValueKindOf<T>()};
  if constexpr (std::is_same_v<T, bool>) {
    record.rawValue = value ? 1u : 0u;
  } else if constexpr (std::is_same_v<T, float>) {
    record.rawValue = std::bit_cast<std::uint32_t>(value);
  } else if constexpr (std::is_same_v<T, double>) {
    record.rawValue = std::bit_cast<std::uint64_t>(value);
  } else {
    record.rawValue = static_cast<std::make_unsigned_t<T>>(value);
  }
  return record;
}

// A text record; the text is copied when the record is stored.
constexpr ZEPPropertyValue ZEPMakeTextPropertyValue(const char* text) noexcept {
  return ZEPPropertyValue{0, text, ZEP_VALUE_TEXT};
}

// The number in a record, read in the width of T (the caller checks valueKind).
template <class T>
constexpr T ZEPPropertyValueAs(const ZEPPropertyValue& record) noexcept {
  if constexpr (std::is_same_v<T, bool>) {
    return (record.rawValue & 0xFFu) != 0;
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(record.rawValue));
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<double>(record.rawValue);
  } else {
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(record.rawValue));
  }
}

class IZEPProperty;
class IZEPPropertyEnum;

// ---------------------------------------------------------------------------------------------
// Editor hints of one property. Not counted: owned by its property and destroyed with it.

class IZEPPropertyViewHints {
 public:
  // 0-3: display name and tooltip; null when empty. Setters copy: E_INVALIDARG for null.
  virtual const char* GetAlias() = 0;
  virtual ZEPResult SetAlias(const char* alias) = 0;
  virtual const char* GetToolTip() = 0;
  virtual ZEPResult SetToolTip(const char* toolTip) = 0;
  // 4-7: editor kind (ZEP_EDITOR_...) and whether the editor shows the property.
  virtual std::uint32_t GetEditorKind() = 0;
  virtual void SetEditorKind(std::uint32_t kind) = 0;
  virtual bool IsDisplayed() = 0;
  virtual void SetDisplayed(bool displayed) = 0;
  // 8-9: group in the property editor; null when empty.
  virtual const char* GetGroup() = 0;
  virtual ZEPResult SetGroup(const char* group) = 0;

 protected:
  // 10: only the owning property destroys its hints.
  virtual ~IZEPPropertyViewHints() = default;
};

// ---------------------------------------------------------------------------------------------
// The definition of one named, typed property. Created and owned by the property manager;
// everybody else borrows it. Texts returned belong to the property.

class IZEPProperty : public IZEPReference {
 public:
  // 3: a copy of every field with count 1, view hints included.
  virtual ZEPResult Clone(IZEPProperty** clone) = 0;
  // 4-16: getters. Optional texts are null when empty.
  virtual std::int32_t GetId() = 0;
  virtual const char* GetName() = 0;
  virtual const char* GetNamespace() = 0;
  virtual std::uint32_t GetStorage() = 0;
  virtual std::int32_t GetDataType() = 0;
  virtual const char* GetDataTypeDefinition() = 0;
  virtual const char* GetDefaultValue() = 0;
  virtual bool GetFlag1() = 0;
  virtual bool HasRange() = 0;
  virtual double GetMinimum() = 0;
  virtual double GetMaximum() = 0;
  virtual const char* GetFullName() = 0;
  virtual bool GetFlag2() = 0;
  // 17-25: setters.
  virtual void SetId(std::int32_t id) = 0;  // a negative id is ignored
  virtual ZEPResult SetRange(double minimum, double maximum) = 0;
  virtual ZEPResult SetDataTypeDefinition(const char* typeName) = 0;
  virtual ZEPResult SetDefaultValue(const char* value) = 0;
  virtual void SetFlag1(bool flag) = 0;
  virtual void SetStorage(std::uint32_t storage) = 0;
  virtual void SetDataType(std::int32_t dataType) = 0;
  virtual void SetGlobal(bool global) = 0;
  virtual void SetFlag2(bool flag) = 0;
  // 26: borrowed, owned by the property.
  virtual IZEPPropertyViewHints* GetViewHints() = 0;
  // 27-33: mapped strings (display texts of enumerated values), keys in order of addition.
  virtual std::uint32_t GetMappedStringCount() = 0;
  virtual void ClearMappedStrings() = 0;
  virtual ZEPResult AddMappedString(const char* key, const char* value) = 0;
  virtual ZEPResult GetFirstMappedStringKey(const char** key) = 0;
  virtual ZEPResult GetNextMappedStringKey(const char** key) = 0;
  virtual ZEPResult GetMappedStringValue(const char* key, const char** value) = 0;
  virtual ZEPResult GetMappedStringKey(const char* value, const char** key) = 0;
  // 34-36: the (plugin, node type) pairs the property applies to.
  virtual bool AppliesTo(const char* plugin, const char* nodeType) = 0;
  virtual ZEPResult AddAppliesTo(const char* plugin, const char* nodeType) = 0;
  virtual bool IsGlobal() = 0;

 protected:
  ~IZEPProperty() = default;
};

// ---------------------------------------------------------------------------------------------
// Enumerator of properties; the items are borrowed. The end is S_FALSE.

class IZEPPropertyEnum : public IZEPReference {
 public:
  // 3-6
  virtual ZEPResult GetFirst(IZEPProperty** property) = 0;
  virtual ZEPResult GetNext(IZEPProperty** property) = 0;
  virtual ZEPResult Clone(IZEPPropertyEnum** clone) = 0;
  virtual std::uint64_t GetCount() = 0;

 protected:
  ~IZEPPropertyEnum() = default;
};

// ---------------------------------------------------------------------------------------------
// The store of property values embedded in every graph, node and edge. Not counted.

class IZEPPropertyModel {
 public:
  // 0-1: set a value from a record (copied) or from its text form.
  virtual ZEPResult SetPropertyValue(IZEPProperty* property, const ZEPPropertyValue* value) = 0;
  virtual ZEPResult SetPropertyValueText(const char* nameSpace, const char* name,
                                         const char* text) = 0;
  // 2-3: read a value as a record or as text; the text stays valid until the next conversion
  // on the same container.
  virtual ZEPResult GetPropertyValue(IZEPProperty* property, ZEPPropertyValue* value) = 0;
  virtual ZEPResult GetPropertyValueText(const char* nameSpace, const char* name,
                                         const char** text) = 0;
  // 4-5: remove a value.
  virtual ZEPResult RemovePropertyValue(IZEPProperty* property) = 0;
  virtual ZEPResult RemovePropertyValueByName(const char* nameSpace, const char* name) = 0;
  // 6: a snapshot of the properties that have a value, in ascending id order; count 1.
  virtual ZEPResult EnumProperties(IZEPPropertyEnum** properties) = 0;

 protected:
  // 7: destroyed only by the object that embeds it.
  virtual ~IZEPPropertyModel() = default;
};

// ---------------------------------------------------------------------------------------------
// The registry of the property definitions of a graph model, in a tree of "::" namespaces.
// Properties it delivers are borrowed.

class IZEPPropertyManager : public IZEPReference {
 public:
  // 3: S_OK for a new property, ZEP_S_EXISTS for the existing one of that full name.
  virtual ZEPResult CreateProperty(const char* nameSpace, const char* name,
                                   IZEPProperty** property) = 0;
  // 4-5: S_OK when removed and destroyed, S_FALSE when other references keep it alive.
  virtual ZEPResult RemoveProperty(IZEPProperty* property) = 0;
  virtual ZEPResult RemovePropertyByName(const char* nameSpace, const char* name) = 0;
  // 6-7: snapshot enumerators, count 1.
  virtual ZEPResult EnumNamespaceProperties(const char* nameSpace, bool withDescendants,
                                            IZEPPropertyEnum** properties) = 0;
  virtual ZEPResult EnumAllProperties(IZEPPropertyEnum** properties) = 0;
  // 8: ZEP_S_EXISTS (never S_OK) when found. 9: S_OK when found.
  virtual ZEPResult FindProperty(const char* nameSpace, const char* name,
                                 IZEPProperty** property) = 0;
  virtual ZEPResult FindPropertyById(std::int32_t id, IZEPProperty** property) = 0;

 protected:
  ~IZEPPropertyManager() = default;
};

// ---------------------------------------------------------------------------------------------
// An atomic counter of consecutive ids. Not counted: embedded in its owner.

class IZEPId {
 public:
  // 0: the current value, then increments it. 1: sets 0 and returns the value it had.
  virtual std::int32_t Next() = 0;
  virtual std::int32_t Reset() = 0;

 protected:
  // 2: destroyed only by its owner.
  virtual ~IZEPId() = default;

 public:
  // 3: the next Next returns `value`.
  virtual void Set(std::int32_t value) = 0;
};

// ---------------------------------------------------------------------------------------------
// The register of the ids that graphs, nodes and edges have taken.

class IZEPIdManager : public IZEPReference {
 public:
  // 3-5
  virtual bool IsReserved(std::int32_t id) = 0;
  virtual ZEPResult Reserve(std::int32_t id) = 0;
  virtual ZEPResult Unreserve(std::int32_t id) = 0;

 protected:
  ~IZEPIdManager() = default;
};

// ---------------------------------------------------------------------------------------------
// Data type codes and their names in node specification files and GraphML declarations.

class IZEPPropertyDataTypeTranslator : public IZEPReference {
 public:
  // 3-4: null for a code without a name.
  virtual const char* GetTypeName(std::int32_t code) = 0;
  virtual const char* GetPrimaryTypeName(std::int32_t code) = 0;
  // 5: the code of a known name; 16 for an unknown name holding "$" or "::"; else -1.
  virtual std::int32_t GetTypeCode(const char* name) = 0;
  // 6: a canonical name, when given, also becomes the code's name.
  virtual ZEPResult AddType(std::int32_t code, const char* name, const char* canonicalName) = 0;

 protected:
  ~IZEPPropertyDataTypeTranslator() = default;
};
