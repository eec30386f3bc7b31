// The vtable slot of every operation of the property interfaces: hosts call through these
// numbers, so an operation declared out of order breaks the contract while still compiling.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zep/property.h"

namespace {

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the byte offset of its
// entry in the virtual table.
template <class Pmf>
std::ptrdiff_t SlotOf(Pmf pmf) {
  static_assert(sizeof(Pmf) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t raw[2];
  std::memcpy(raw, &pmf, sizeof raw);
  if ((raw[0] & 1u) == 0) return -1;
  return static_cast<std::ptrdiff_t>((raw[0] - 1) / sizeof(void*));
}

struct Slot {
  std::string operation;
  std::ptrdiff_t actual;
  std::ptrdiff_t expected;
};

#define ZEP_PROPERTY_SLOT(Interface, Operation, number) \
  Slot { #Interface "::" #Operation, SlotOf(&Interface::Operation), number }

void ExpectSlots(const std::vector<Slot>& slots) {
  for (const Slot& slot : slots) {
    SCOPED_TRACE(slot.operation);
    EXPECT_EQ(slot.actual, slot.expected);
  }
}

TEST(PropertySlots, Property) {
  ExpectSlots({
      ZEP_PROPERTY_SLOT(IZEPProperty, AddRef, 0),
      ZEP_PROPERTY_SLOT(IZEPProperty, Release, 1),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetRefCount, 2),
      ZEP_PROPERTY_SLOT(IZEPProperty, Clone, 3),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetId, 4),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetName, 5),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetNamespace, 6),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetStorage, 7),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetDataType, 8),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetDataTypeDefinition, 9),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetDefaultValue, 10),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetFlag1, 11),
      ZEP_PROPERTY_SLOT(IZEPProperty, HasRange, 12),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetMinimum, 13),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetMaximum, 14),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetFullName, 15),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetFlag2, 16),
      ZEP_PROPERTY_SLOT(IZEPProperty, SetId, 17),
      ZEP_PROPERTY_SLOT(IZEPProperty, SetRange, 18),
      ZEP_PROPERTY_SLOT(IZEPProperty, SetDataTypeDefinition, 19),
      ZEP_PROPERTY_SLOT(IZEPProperty, SetDefaultValue, 20),
      ZEP_PROPERTY_SLOT(IZEPProperty, SetFlag1, 21),
      ZEP_PROPERTY_SLOT(IZEPProperty, SetStorage, 22),
      ZEP_PROPERTY_SLOT(IZEPProperty, SetDataType, 23),
      ZEP_PROPERTY_SLOT(IZEPProperty, SetGlobal, 24),
      ZEP_PROPERTY_SLOT(IZEPProperty, SetFlag2, 25),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetViewHints, 26),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetMappedStringCount, 27),
      ZEP_PROPERTY_SLOT(IZEPProperty, ClearMappedStrings, 28),
      ZEP_PROPERTY_SLOT(IZEPProperty, AddMappedString, 29),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetFirstMappedStringKey, 30),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetNextMappedStringKey, 31),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetMappedStringValue, 32),
      ZEP_PROPERTY_SLOT(IZEPProperty, GetMappedStringKey, 33),
      ZEP_PROPERTY_SLOT(IZEPProperty, AppliesTo, 34),
      ZEP_PROPERTY_SLOT(IZEPProperty, AddAppliesTo, 35),
      ZEP_PROPERTY_SLOT(IZEPProperty, IsGlobal, 36),
  });
}

TEST(PropertySlots, CountedInterfaces) {
  ExpectSlots({
      ZEP_PROPERTY_SLOT(IZEPPropertyEnum, GetFirst, 3),
      ZEP_PROPERTY_SLOT(IZEPPropertyEnum, GetNext, 4),
      ZEP_PROPERTY_SLOT(IZEPPropertyEnum, Clone, 5),
      ZEP_PROPERTY_SLOT(IZEPPropertyEnum, GetCount, 6),
      ZEP_PROPERTY_SLOT(IZEPPropertyManager, CreateProperty, 3),
      ZEP_PROPERTY_SLOT(IZEPPropertyManager, RemoveProperty, 4),
      ZEP_PROPERTY_SLOT(IZEPPropertyManager, RemovePropertyByName, 5),
      ZEP_PROPERTY_SLOT(IZEPPropertyManager, EnumNamespaceProperties, 6),
      ZEP_PROPERTY_SLOT(IZEPPropertyManager, EnumAllProperties, 7),
      ZEP_PROPERTY_SLOT(IZEPPropertyManager, FindProperty, 8),
      ZEP_PROPERTY_SLOT(IZEPPropertyManager, FindPropertyById, 9),
      ZEP_PROPERTY_SLOT(IZEPIdManager, IsReserved, 3),
      ZEP_PROPERTY_SLOT(IZEPIdManager, Reserve, 4),
      ZEP_PROPERTY_SLOT(IZEPIdManager, Unreserve, 5),
      ZEP_PROPERTY_SLOT(IZEPPropertyDataTypeTranslator, GetTypeName, 3),
      ZEP_PROPERTY_SLOT(IZEPPropertyDataTypeTranslator, GetPrimaryTypeName, 4),
      ZEP_PROPERTY_SLOT(IZEPPropertyDataTypeTranslator, GetTypeCode, 5),
      ZEP_PROPERTY_SLOT(IZEPPropertyDataTypeTranslator, AddType, 6),
  });
}

// The uncounted interfaces start at slot 0. Their virtual destructor sits at its listed position;
// this ABI gives a destructor two entries (complete and deleting), so an operation after it,
// IZEPId::Set, comes one entry later than the listed number.
TEST(PropertySlots, UncountedInterfaces) {
  ExpectSlots({
      ZEP_PROPERTY_SLOT(IZEPPropertyViewHints, GetAlias, 0),
      ZEP_PROPERTY_SLOT(IZEPPropertyViewHints, SetAlias, 1),
      ZEP_PROPERTY_SLOT(IZEPPropertyViewHints, GetToolTip, 2),
      ZEP_PROPERTY_SLOT(IZEPPropertyViewHints, SetToolTip, 3),
      ZEP_PROPERTY_SLOT(IZEPPropertyViewHints, GetEditorKind, 4),
      ZEP_PROPERTY_SLOT(IZEPPropertyViewHints, SetEditorKind, 5),
      ZEP_PROPERTY_SLOT(IZEPPropertyViewHints, IsDisplayed, 6),
      ZEP_PROPERTY_SLOT(IZEPPropertyViewHints, SetDisplayed, 7),
      ZEP_PROPERTY_SLOT(IZEPPropertyViewHints, GetGroup, 8),
      ZEP_PROPERTY_SLOT(IZEPPropertyViewHints, SetGroup, 9),
      ZEP_PROPERTY_SLOT(IZEPPropertyModel, SetPropertyValue, 0),
      ZEP_PROPERTY_SLOT(IZEPPropertyModel, SetPropertyValueText, 1),
      ZEP_PROPERTY_SLOT(IZEPPropertyModel, GetPropertyValue, 2),
      ZEP_PROPERTY_SLOT(IZEPPropertyModel, GetPropertyValueText, 3),
      ZEP_PROPERTY_SLOT(IZEPPropertyModel, RemovePropertyValue, 4),
      ZEP_PROPERTY_SLOT(IZEPPropertyModel, RemovePropertyValueByName, 5),
      ZEP_PROPERTY_SLOT(IZEPPropertyModel, EnumProperties, 6),
      ZEP_PROPERTY_SLOT(IZEPId, Next, 0),
      ZEP_PROPERTY_SLOT(IZEPId, Reset, 1),
      ZEP_PROPERTY_SLOT(IZEPId, Set, 2 + 2),
  });
}

}  // namespace
