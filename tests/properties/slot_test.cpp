// The vtable slot of every operation of the property interfaces: hosts call through these
// numbers, so an operation declared out of order breaks the contract while still compiling.
#include <gtest/gtest.h>

#include "slot_check.h"
#include "zep/property.h"

namespace {

using zep::test::ExpectSlots;

// The rows run from 0 to 36 without a gap, so two swapped declarations fail as two rows, and an
// operation inserted in the middle fails its successors as well. One appended after IsGlobal
// shifts nothing and needs a row of its own here.
TEST(PropertySlots, Property) {
  // ZEP_SLOT takes the address of the member and SlotOf decodes it: with 8-byte pointers GetId
  // holds 1 + 4 * 8 = 33, and (33 - 1) / 8 gives slot 4. An operation that is no longer virtual
  // reads as -1. The name must not be overloaded, or the template argument cannot be deduced. A
  // mismatch does not stop the loop, so one run reports all the wrong rows by name.
  ExpectSlots({
      ZEP_SLOT(IZEPProperty, AddRef, 0),
      ZEP_SLOT(IZEPProperty, Release, 1),
      ZEP_SLOT(IZEPProperty, GetRefCount, 2),
      ZEP_SLOT(IZEPProperty, Clone, 3),
      ZEP_SLOT(IZEPProperty, GetId, 4),
      ZEP_SLOT(IZEPProperty, GetName, 5),
      ZEP_SLOT(IZEPProperty, GetNamespace, 6),
      ZEP_SLOT(IZEPProperty, GetStorage, 7),
      ZEP_SLOT(IZEPProperty, GetDataType, 8),
      ZEP_SLOT(IZEPProperty, GetDataTypeDefinition, 9),
      ZEP_SLOT(IZEPProperty, GetDefaultValue, 10),
      ZEP_SLOT(IZEPProperty, GetFlag1, 11),
      ZEP_SLOT(IZEPProperty, HasRange, 12),
      ZEP_SLOT(IZEPProperty, GetMinimum, 13),
      ZEP_SLOT(IZEPProperty, GetMaximum, 14),
      ZEP_SLOT(IZEPProperty, GetFullName, 15),
      ZEP_SLOT(IZEPProperty, GetFlag2, 16),
      ZEP_SLOT(IZEPProperty, SetId, 17),
      ZEP_SLOT(IZEPProperty, SetRange, 18),
      ZEP_SLOT(IZEPProperty, SetDataTypeDefinition, 19),
      ZEP_SLOT(IZEPProperty, SetDefaultValue, 20),
      ZEP_SLOT(IZEPProperty, SetFlag1, 21),
      ZEP_SLOT(IZEPProperty, SetStorage, 22),
      ZEP_SLOT(IZEPProperty, SetDataType, 23),
      ZEP_SLOT(IZEPProperty, SetGlobal, 24),
      ZEP_SLOT(IZEPProperty, SetFlag2, 25),
      ZEP_SLOT(IZEPProperty, GetViewHints, 26),
      ZEP_SLOT(IZEPProperty, GetMappedStringCount, 27),
      ZEP_SLOT(IZEPProperty, ClearMappedStrings, 28),
      ZEP_SLOT(IZEPProperty, AddMappedString, 29),
      ZEP_SLOT(IZEPProperty, GetFirstMappedStringKey, 30),
      ZEP_SLOT(IZEPProperty, GetNextMappedStringKey, 31),
      ZEP_SLOT(IZEPProperty, GetMappedStringValue, 32),
      ZEP_SLOT(IZEPProperty, GetMappedStringKey, 33),
      ZEP_SLOT(IZEPProperty, AppliesTo, 34),
      ZEP_SLOT(IZEPProperty, AddAppliesTo, 35),
      ZEP_SLOT(IZEPProperty, IsGlobal, 36),
  });
}

// Numbering restarts at 3 for each interface here, because three entries come first; in
// IZEPProperty those are AddRef, Release and GetRefCount.
TEST(PropertySlots, CountedInterfaces) {
  // An entry added ahead of slot 3 makes all rows of that interface read one too high, which tells
  // a changed base from two swapped operations. Clone has no common slot: it is 5 in the
  // enumerator but 3 in IZEPProperty.
  ExpectSlots({
      ZEP_SLOT(IZEPPropertyEnum, GetFirst, 3),
      ZEP_SLOT(IZEPPropertyEnum, GetNext, 4),
      ZEP_SLOT(IZEPPropertyEnum, Clone, 5),
      ZEP_SLOT(IZEPPropertyEnum, GetCount, 6),
      ZEP_SLOT(IZEPPropertyManager, CreateProperty, 3),
      ZEP_SLOT(IZEPPropertyManager, RemoveProperty, 4),
      ZEP_SLOT(IZEPPropertyManager, RemovePropertyByName, 5),
      ZEP_SLOT(IZEPPropertyManager, EnumNamespaceProperties, 6),
      ZEP_SLOT(IZEPPropertyManager, EnumAllProperties, 7),
      ZEP_SLOT(IZEPPropertyManager, FindProperty, 8),
      ZEP_SLOT(IZEPPropertyManager, FindPropertyById, 9),
      ZEP_SLOT(IZEPIdManager, IsReserved, 3),
      ZEP_SLOT(IZEPIdManager, Reserve, 4),
      ZEP_SLOT(IZEPIdManager, Unreserve, 5),
      ZEP_SLOT(IZEPPropertyDataTypeTranslator, GetTypeName, 3),
      ZEP_SLOT(IZEPPropertyDataTypeTranslator, GetPrimaryTypeName, 4),
      ZEP_SLOT(IZEPPropertyDataTypeTranslator, GetTypeCode, 5),
      ZEP_SLOT(IZEPPropertyDataTypeTranslator, AddType, 6),
  });
}

// The uncounted interfaces start at slot 0. Their virtual destructor sits at its listed position;
// this ABI gives a destructor two entries (complete and deleting), so an operation after it,
// IZEPId::Set, comes one entry later than the listed number.
TEST(PropertySlots, UncountedInterfaces) {
  // The first rows at 0 also pin that no destructor is declared ahead of them: GetAlias would then
  // read 2. For IZEPId::Set the first 2 counts Next and Reset, the second the two destructor
  // entries in slots 2 and 3, so Set is at 4.
  ExpectSlots({
      ZEP_SLOT(IZEPPropertyViewHints, GetAlias, 0),
      ZEP_SLOT(IZEPPropertyViewHints, SetAlias, 1),
      ZEP_SLOT(IZEPPropertyViewHints, GetToolTip, 2),
      ZEP_SLOT(IZEPPropertyViewHints, SetToolTip, 3),
      ZEP_SLOT(IZEPPropertyViewHints, GetEditorKind, 4),
      ZEP_SLOT(IZEPPropertyViewHints, SetEditorKind, 5),
      ZEP_SLOT(IZEPPropertyViewHints, IsDisplayed, 6),
      ZEP_SLOT(IZEPPropertyViewHints, SetDisplayed, 7),
      ZEP_SLOT(IZEPPropertyViewHints, GetGroup, 8),
      ZEP_SLOT(IZEPPropertyViewHints, SetGroup, 9),
      ZEP_SLOT(IZEPPropertyModel, SetPropertyValue, 0),
      ZEP_SLOT(IZEPPropertyModel, SetPropertyValueText, 1),
      ZEP_SLOT(IZEPPropertyModel, GetPropertyValue, 2),
      ZEP_SLOT(IZEPPropertyModel, GetPropertyValueText, 3),
      ZEP_SLOT(IZEPPropertyModel, RemovePropertyValue, 4),
      ZEP_SLOT(IZEPPropertyModel, RemovePropertyValueByName, 5),
      ZEP_SLOT(IZEPPropertyModel, EnumProperties, 6),
      ZEP_SLOT(IZEPId, Next, 0),
      ZEP_SLOT(IZEPId, Reset, 1),
      ZEP_SLOT(IZEPId, Set, 2 + 2),
  });
}

}  // namespace
