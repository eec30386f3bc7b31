/*
 * Holds the definition of one property: its names, data type, bounds, default text, mapped strings
 * and the node types it applies to. The setters build on one another: the data type sets the
 * bounds, a type definition is accepted only for the user-defined type, and a range is checked
 * against the bounds in force. Calls therefore belong in the order data type, definition, range.
 * Texts handed out point into the property's own storage and last no longer than the property or
 * the next change of that text. Nothing here is locked.
 */
#include "properties/property.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "foundation/guard.h"
#include "foundation/text.h"
#include "properties/user_defined_types.h"

namespace zep {

namespace {

constexpr double kFloatMax = static_cast<double>(std::numeric_limits<float>::max());
constexpr double kDoubleMax = std::numeric_limits<double>::max();
constexpr double kInt64Min = static_cast<double>(std::numeric_limits<std::int64_t>::min());
// A double cannot hold the 64-bit maxima exactly: 9223372036854775807 becomes 9223372036854775808,
// and the unsigned maximum likewise rounds up by one. A bound converted back to its integer type
// may therefore not fit.
constexpr double kInt64Max = static_cast<double>(std::numeric_limits<std::int64_t>::max());
constexpr double kUInt64Max = static_cast<double>(std::numeric_limits<std::uint64_t>::max());

bool IsUnsignedType(std::int32_t dataType) {
  return dataType == ZEP_DATA_TYPE_UNSIGNED_CHAR || dataType == ZEP_DATA_TYPE_UNSIGNED_INT ||
         dataType == ZEP_DATA_TYPE_UNSIGNED_SHORT || dataType == ZEP_DATA_TYPE_UNSIGNED_LONG_LONG;
}

// Relies on the numeric type codes being contiguous; a numeric type coded outside this span would
// escape the narrowing check in SetRange.
bool IsNumericType(std::int32_t dataType) {
  return dataType >= ZEP_DATA_TYPE_CHAR && dataType <= ZEP_DATA_TYPE_DOUBLE;
}


}  // namespace

ZEPValueRange NaturalRange(std::int32_t dataType) noexcept {
  switch (dataType) {
    case ZEP_DATA_TYPE_CHAR: return {-128.0, 127.0};
    case ZEP_DATA_TYPE_UNSIGNED_CHAR: return {0.0, 255.0};
    case ZEP_DATA_TYPE_INT: return {-2147483648.0, 2147483647.0};
    case ZEP_DATA_TYPE_UNSIGNED_INT: return {0.0, 4294967295.0};
    case ZEP_DATA_TYPE_SHORT: return {-32768.0, 32767.0};
    case ZEP_DATA_TYPE_UNSIGNED_SHORT: return {0.0, 65535.0};
    case ZEP_DATA_TYPE_LONG_LONG: return {kInt64Min, kInt64Max};
    case ZEP_DATA_TYPE_UNSIGNED_LONG_LONG: return {0.0, kUInt64Max};
    // For floating types numeric_limits::min() is the smallest positive value, so the lower bound
    // is the negated maximum.
    case ZEP_DATA_TYPE_FLOAT: return {-kFloatMax, kFloatMax};
    case ZEP_DATA_TYPE_DOUBLE: return {-kDoubleMax, kDoubleMax};
    // Boolean, user-defined, unset and unknown codes end here.
    default: return {0.0, 1.0};
  }
}

// Only an exact match counts, case and spacing included. "x$unsigned long" leaves "unsigned long"
// and gives [0, 4294967295]; "x$y$int" leaves "y$int", which matches no row and gives [0, 1]. A
// text without "$" is matched whole.
ZEPValueRange DefinitionRange(const char* typeName) noexcept {
  std::string_view base = ViewOf(typeName);
  if (const auto dollar = base.find('$'); dollar != std::string_view::npos) base.remove_prefix(dollar + 1);
  struct Row {
    std::string_view name;
    std::int32_t dataType;
  };
  // "long" counts as 32-bit in type definitions.
  static constexpr Row kRows[] = {
      {"unsigned char", ZEP_DATA_TYPE_UNSIGNED_CHAR},
      {"char", ZEP_DATA_TYPE_CHAR},
      {"unsigned short", ZEP_DATA_TYPE_UNSIGNED_SHORT},
      {"short", ZEP_DATA_TYPE_SHORT},
      {"unsigned int", ZEP_DATA_TYPE_UNSIGNED_INT},
      {"unsigned long", ZEP_DATA_TYPE_UNSIGNED_INT},
      {"int", ZEP_DATA_TYPE_INT},
      {"long", ZEP_DATA_TYPE_INT},
      {"unsigned long long", ZEP_DATA_TYPE_UNSIGNED_LONG_LONG},
      {"long long", ZEP_DATA_TYPE_LONG_LONG},
      {"double", ZEP_DATA_TYPE_DOUBLE},
      {"float", ZEP_DATA_TYPE_FLOAT},
  };
  for (const Row& row : kRows) {
    if (row.name == base) return NaturalRange(row.dataType);
  }
  return {0.0, 1.0};
}

ZEPProperty::ZEPProperty(const char* nameSpace, const char* name)
    : viewHints_(std::make_unique<ZEPPropertyViewHints>()) {
  fields_.name = OrEmpty(name);
  fields_.nameSpace = OrEmpty(nameSpace);
  // The 2 is for the "::": "all::node" and "label" make "all::node::label", 9 + 2 + 5 = 16
  // characters. The names are set only here, so the full name never needs rebuilding.
  fields_.fullName.reserve(fields_.nameSpace.size() + 2 + fields_.name.size());
  fields_.fullName.append(fields_.nameSpace).append("::").append(fields_.name);
}

// The bases start afresh, so the copy does not inherit the source's reference count. The view
// hints are duplicated, not shared, while the id and the key cursor are carried over as they
// stand.
ZEPProperty::ZEPProperty(const ZEPProperty& source)
    : ZEPObject(),
      ZEPInstanceCounter(),
      fields_(source.fields_),
      viewHints_(std::make_unique<ZEPPropertyViewHints>(*source.viewHints_)) {}

ZEPResult ZEPProperty::Clone(IZEPProperty** clone) {
  if (!ResetOut(clone)) return E_INVALIDARG;
  return Guard([&] {
    *clone = new ZEPProperty(*this);
    return S_OK;
  });
}

std::int32_t ZEPProperty::GetId() { return fields_.id; }
const char* ZEPProperty::GetName() { return fields_.name.c_str(); }
const char* ZEPProperty::GetNamespace() { return fields_.nameSpace.c_str(); }
std::uint32_t ZEPProperty::GetStorage() { return fields_.storage; }
std::int32_t ZEPProperty::GetDataType() { return fields_.dataType; }
const char* ZEPProperty::GetDataTypeDefinition() { return TextOrNull(fields_.dataTypeDefinition); }

const char* ZEPProperty::GetDefaultValue() {
  return fields_.hasDefault ? TextOrNull(fields_.defaultValue) : nullptr;
}

bool ZEPProperty::GetFlag1() { return fields_.flag1; }
bool ZEPProperty::HasRange() { return fields_.hasRange; }
double ZEPProperty::GetMinimum() { return fields_.minimum; }
double ZEPProperty::GetMaximum() { return fields_.maximum; }
const char* ZEPProperty::GetFullName() { return fields_.fullName.c_str(); }
bool ZEPProperty::GetFlag2() { return fields_.flag2; }

// A negative id is ignored, so a property once numbered cannot go back to -1. Only the field
// changes; the manager's index by id is not told.
void ZEPProperty::SetId(std::int32_t id) {
  if (id >= 0) fields_.id = id;
}

// All checks come before the first assignment, so a refused range leaves the old bounds in place.
// For a char, [0, 100] is accepted within [-128, 127]; a later [-5, 50] then fails because -5 lies
// below the current 0.
ZEPResult ZEPProperty::SetRange(double minimum, double maximum) {
  const std::int32_t dataType = fields_.dataType;
  if (dataType < ZEP_DATA_TYPE_BOOLEAN || dataType > ZEP_DATA_TYPE_USER_DEFINED) return E_UNEXPECTED;
  // A NaN bound or an inverted range would break minimum <= maximum for every data type.
  if (std::isnan(minimum) || std::isnan(maximum) || minimum > maximum) return E_FAIL;
  if (IsUnsignedType(dataType) && (minimum < 0.0 || maximum < 0.0)) return E_FAIL;
  // Checked against the current bounds, so that a second range can only narrow the first.
  if (IsNumericType(dataType) && (minimum < fields_.minimum || maximum > fields_.maximum)) return E_FAIL;
  fields_.minimum = minimum;
  fields_.maximum = maximum;
  fields_.hasRange = true;
  return S_OK;
}

// The data type must be set to user-defined first, and the named type must already be defined,
// otherwise nothing is stored.
ZEPResult ZEPProperty::SetDataTypeDefinition(const char* typeName) {
  if (typeName == nullptr) return E_INVALIDARG;
  if (fields_.dataType != ZEP_DATA_TYPE_USER_DEFINED) return E_UNEXPECTED;
  return CopyGuard([&] {
    bool defined = false;
    if (const ZEPResult result = IsUserDefinedTypeDefined(typeName, &defined); ZEPFailed(result)) return result;
    if (!defined) return E_INVALIDARG;
    fields_.dataTypeDefinition.assign(typeName);
    // Bounds that the caller set explicitly win over those derived from the definition.
    if (!fields_.hasRange) {
      const ZEPValueRange range = DefinitionRange(typeName);
      fields_.minimum = range.minimum;
      fields_.maximum = range.maximum;
    }
    return S_OK;
  });
}

ZEPResult ZEPProperty::SetDefaultValue(const char* value) {
  if (value == nullptr) return E_INVALIDARG;
  return CopyGuard([&] {
    // The copy comes before the flag: if it throws, the earlier default, or its absence, stands.
    // The text is not checked against the data type or the range.
    fields_.defaultValue.assign(value);
    fields_.hasDefault = true;
    return S_OK;
  });
}

void ZEPProperty::SetFlag1(bool flag) { fields_.flag1 = flag; }
void ZEPProperty::SetStorage(std::uint32_t storage) { fields_.storage = storage; }

// Overwrites the bounds whatever they were, so a range set earlier is lost. A user-defined type
// starts at [0, 1] until its definition supplies better bounds.
void ZEPProperty::SetDataType(std::int32_t dataType) {
  fields_.dataType = dataType;
  const ZEPValueRange range = NaturalRange(dataType);
  fields_.minimum = range.minimum;
  fields_.maximum = range.maximum;
  if (dataType == ZEP_DATA_TYPE_BOOLEAN) viewHints_->SetEditorKind(ZEP_EDITOR_BOOLEAN);
}

void ZEPProperty::SetGlobal(bool global) { fields_.global = global; }
void ZEPProperty::SetFlag2(bool flag) { fields_.flag2 = flag; }
IZEPPropertyViewHints* ZEPProperty::GetViewHints() { return viewHints_.get(); }

std::uint32_t ZEPProperty::GetMappedStringCount() {
  return static_cast<std::uint32_t>(fields_.keyOrder.size());
}

// Ends the life of every key and value pointer handed out by the mapped string getters.
void ZEPProperty::ClearMappedStrings() {
  fields_.keyOrder.clear();
  fields_.mappedStrings.clear();
  fields_.keyCursor = 0;
}

// Each key stands in both containers: the map finds values, the vector keeps the order of
// insertion. A duplicate key is refused and its first value stays.
ZEPResult ZEPProperty::AddMappedString(const char* key, const char* value) {
  if (key == nullptr || value == nullptr) return E_INVALIDARG;
  return CopyGuard([&] {
    auto [slot, added] = fields_.mappedStrings.try_emplace(key, value);
    if (!added) return ZEP_E_ALREADY_EXISTS;
    try {
      fields_.keyOrder.emplace_back(key);
    } catch (...) {
      fields_.mappedStrings.erase(slot);  // keep the key order and the map in step
      throw;
    }
    return S_OK;
  });
}

ZEPResult ZEPProperty::GetFirstMappedStringKey(const char** key) {
  if (!ResetOut(key)) return E_INVALIDARG;
  // The cursor belongs to the property, not to the caller, so two interleaved walks over the keys
  // disturb each other.
  fields_.keyCursor = 0;
  if (fields_.keyOrder.empty()) return S_FALSE;
  *key = fields_.keyOrder.front().c_str();
  return S_OK;
}

ZEPResult ZEPProperty::GetNextMappedStringKey(const char** key) {
  if (!ResetOut(key)) return E_INVALIDARG;
  const std::size_t count = fields_.keyOrder.size();
  // The cursor moves before it is read, so a walk must begin with GetFirstMappedStringKey or it
  // misses the first key. With keys a and b, the first call yields a at 0, the next one b at 1,
  // and then the cursor stops at 2 with S_FALSE.
  if (fields_.keyCursor < count) ++fields_.keyCursor;
  if (fields_.keyCursor >= count) return S_FALSE;
  *key = fields_.keyOrder[fields_.keyCursor].c_str();
  return S_OK;
}

ZEPResult ZEPProperty::GetMappedStringValue(const char* key, const char** value) {
  if (!ResetOut(value) || key == nullptr) return E_INVALIDARG;
  const auto found = fields_.mappedStrings.find(std::string_view(key));
  if (found == fields_.mappedStrings.end()) return ZEP_E_NOT_FOUND;
  *value = found->second.c_str();
  return S_OK;
}

// The reverse look-up scans in order of insertion, so the earliest key wins when values repeat:
// after adding ("1", "red") and ("2", "red"), "red" gives "1".
ZEPResult ZEPProperty::GetMappedStringKey(const char* value, const char** key) {
  if (!ResetOut(key) || value == nullptr) return E_INVALIDARG;
  const std::string_view wanted(value);
  for (const std::string& candidate : fields_.keyOrder) {
    const auto found = fields_.mappedStrings.find(candidate);
    if (found != fields_.mappedStrings.end() && found->second == wanted) {
      *key = candidate.c_str();
      return S_OK;
    }
  }
  return ZEP_E_NOT_FOUND;
}

// Empty names are refused before the global flag is consulted, so even a global property does not
// apply to them.
bool ZEPProperty::AppliesTo(const char* plugin, const char* nodeType) {
  if (plugin == nullptr || nodeType == nullptr || *plugin == '\0' || *nodeType == '\0') return false;
  if (fields_.global) return true;
  // A plain look-up: an unknown plugin leaves nothing behind.
  const auto types = fields_.appliesTo.find(std::string_view(plugin));
  return types != fields_.appliesTo.end() && types->second.count(std::string_view(nodeType)) != 0;
}

ZEPResult ZEPProperty::AddAppliesTo(const char* plugin, const char* nodeType) {
  if (plugin == nullptr || nodeType == nullptr) return E_INVALIDARG;
  return CopyGuard([&] {
    auto types = fields_.appliesTo.find(std::string_view(plugin));
    // Searching first spares building a string for a plugin already listed. If the next line
    // throws, a new plugin stays with an empty set, for which AppliesTo still answers false.
    if (types == fields_.appliesTo.end()) types = fields_.appliesTo.try_emplace(plugin).first;
    types->second.emplace(nodeType);
    return S_OK;
  });
}

bool ZEPProperty::IsGlobal() { return fields_.global; }

}  // namespace zep
