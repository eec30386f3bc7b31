/*
 * Checks a single property definition, its view hints and the ranges derived from type names,
 * without a manager or stored values. Properties are created directly and used through the
 * IZEPProperty interface, and most tests start from a fresh one. Order matters in several places:
 * setting the data type resets the range, SetRange then works within the current range for the
 * numeric types, and the walk over mapped strings keeps its position between calls. The last two
 * tests cover copying and lifetime, where a clone must carry the same settings yet share no
 * changeable state with its source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "properties/property.h"
#include "properties/property_view_hints.h"
#include "zep/ptr.h"

namespace {

// Adopt takes over the reference that the new object starts with instead of adding one. The
// lifetime test depends on this: its AddRef has to return 2, which means that the smart pointer
// holds exactly one reference.
ZEPPtr<IZEPProperty> MakeProperty(const char* nameSpace = "all::node", const char* name = "weight") {
  return ZEPPtr<IZEPProperty>::Adopt(new zep::ZEPProperty(nameSpace, name));
}

// Walks the keys with the first/next pair. The calls pass no position, so it is kept in the
// property itself, and a second walk on the same property would disturb one in progress. Each key
// is copied into a string before the next step.
std::vector<std::string> MappedKeys(IZEPProperty* property) {
  std::vector<std::string> keys;
  const char* key = nullptr;
  for (ZEPResult r = property->GetFirstMappedStringKey(&key); r == S_OK; r = property->GetNextMappedStringKey(&key)) {
    keys.emplace_back(key);
  }
  // The call that ends the walk must null the output. This holds for an empty list too, where the
  // first call already returns S_FALSE.
  EXPECT_EQ(key, nullptr);
  return keys;
}

TEST(ViewHints, StartEmptyAndCopyTexts) {
  zep::ZEPPropertyViewHints hints;
  EXPECT_EQ(hints.GetAlias(), nullptr);
  EXPECT_EQ(hints.GetToolTip(), nullptr);
  EXPECT_EQ(hints.GetGroup(), nullptr);
  EXPECT_FALSE(hints.IsDisplayed());
  EXPECT_EQ(hints.GetEditorKind(), 0u);

  using Getter = const char* (zep::ZEPPropertyViewHints::*)();
  using Setter = ZEPResult (zep::ZEPPropertyViewHints::*)(const char*);
  // Pairs each getter with its setter as member pointers, so the three texts go through the same
  // steps. They share one hints object, and each text is empty again when its turn ends.
  struct Text {
    const char* what;
    Getter get;
    Setter set;
  };
  const Text texts[] = {{"alias", &zep::ZEPPropertyViewHints::GetAlias, &zep::ZEPPropertyViewHints::SetAlias},
                        {"tooltip", &zep::ZEPPropertyViewHints::GetToolTip, &zep::ZEPPropertyViewHints::SetToolTip},
                        {"group", &zep::ZEPPropertyViewHints::GetGroup, &zep::ZEPPropertyViewHints::SetGroup}};
  for (const Text& text : texts) {
    SCOPED_TRACE(text.what);
    std::string source = "Node Weight";
    EXPECT_EQ((hints.*text.set)(source.c_str()), S_OK);
    source = "changed";  // the hints hold a copy
    EXPECT_STREQ((hints.*text.get)(), "Node Weight");
    // Null and empty text mean different things: null is an error and keeps the old text, while ""
    // succeeds and clears it. After clearing, the getter returns null and not an empty string.
    EXPECT_EQ((hints.*text.set)(nullptr), E_INVALIDARG);
    EXPECT_STREQ((hints.*text.get)(), "Node Weight");
    EXPECT_EQ((hints.*text.set)(""), S_OK);
    EXPECT_EQ((hints.*text.get)(), nullptr);
  }
  hints.SetEditorKind(77);  // any value is kept
  EXPECT_EQ(hints.GetEditorKind(), 77u);
  hints.SetDisplayed(true);
  EXPECT_TRUE(hints.IsDisplayed());
}

TEST(Property, NewPropertyDefaults) {
  auto property = MakeProperty("all::node", "weight");
  // An id of -1 stands for a property that has not been given one. The data type below uses the
  // same value for unset.
  EXPECT_EQ(property->GetId(), -1);
  EXPECT_STREQ(property->GetName(), "weight");
  EXPECT_STREQ(property->GetNamespace(), "all::node");
  EXPECT_STREQ(property->GetFullName(), "all::node::weight");
  EXPECT_EQ(property->GetDataType(), -1);
  // The bounds read 0 and 1 before any range was set. Callers must ask HasRange to learn whether
  // someone chose them.
  EXPECT_EQ(property->GetMinimum(), 0.0);
  EXPECT_EQ(property->GetMaximum(), 1.0);
  EXPECT_FALSE(property->HasRange());
  EXPECT_EQ(property->GetDefaultValue(), nullptr);
  EXPECT_EQ(property->GetDataTypeDefinition(), nullptr);
  EXPECT_EQ(property->GetMappedStringCount(), 0u);
  EXPECT_EQ(property->GetStorage(), 0u);
  EXPECT_FALSE(property->IsGlobal());
  EXPECT_FALSE(property->GetFlag1());
  EXPECT_FALSE(property->GetFlag2());
  ASSERT_NE(property->GetViewHints(), nullptr);
  EXPECT_EQ(property->GetViewHints()->GetEditorKind(), 0u);
}

TEST(Property, SettersAndDefaultValue) {
  auto property = MakeProperty();
  property->SetId(12);
  // A negative id is dropped without an error, since SetId has no result to report it. The id
  // therefore can't be put back to its unset value this way.
  property->SetId(-3);  // ignored
  EXPECT_EQ(property->GetId(), 12);
  property->SetStorage(1);
  EXPECT_EQ(property->GetStorage(), 1u);
  property->SetFlag1(true);
  property->SetFlag2(true);
  EXPECT_TRUE(property->GetFlag1());
  EXPECT_TRUE(property->GetFlag2());
  // Null is refused and leaves the default value unset, so it can't serve to clear one.
  EXPECT_EQ(property->SetDefaultValue(nullptr), E_INVALIDARG);
  EXPECT_EQ(property->GetDefaultValue(), nullptr);
  EXPECT_EQ(property->SetDefaultValue("0.0"), S_OK);
  EXPECT_STREQ(property->GetDefaultValue(), "0.0");
}

TEST(Property, SetDataTypeSetsTheNaturalRange) {
  struct Row {
    std::int32_t dataType;
    double minimum;
    double maximum;
  };
  // Widening float to double is exact, so the table can be compared with ==. The check after the
  // table ties the value to the decimal literal that the definition test uses for float.
  const double floatMax = static_cast<double>(std::numeric_limits<float>::max());
  const Row rows[] = {
      {-1, 0, 1},
      {0, 0, 1},
      {1, 0, 1},
      {2, -128, 127},
      {3, 0, 255},
      {4, -2147483648.0, 2147483647.0},
      {5, 0, 4294967295.0},
      {6, -32768, 32767},
      {7, 0, 65535},
      {8, -9223372036854775808.0, 9223372036854775807.0},
      {9, 0, 18446744073709551615.0},
      {10, -floatMax, floatMax},
      {11, -1.7976931348623157e308, 1.7976931348623157e308},
      {12, 0, 1},
      {13, 0, 1},
      {14, 0, 1},
      {15, 0, 1},
      {16, 0, 1},
      {99, 0, 1},
  };
  EXPECT_EQ(floatMax, 3.4028234663852886e38);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dataType);
    auto property = MakeProperty();
    // Type 3 first gives the range 0 to 255. A row that expects 0 to 1, such as type 1, thereby
    // proves that the old range was reset and not merely left at its initial value.
    property->SetDataType(3);  // a previous range is replaced
    property->SetDataType(row.dataType);
    EXPECT_EQ(property->GetDataType(), row.dataType);
    EXPECT_EQ(property->GetMinimum(), row.minimum);
    // Exact comparison works for the 64-bit types because both sides round alike: as doubles,
    // 9223372036854775807 becomes 2^63 and 18446744073709551615 becomes 2^64.
    EXPECT_EQ(property->GetMaximum(), row.maximum);
    // The range that comes with a type does not count as one that was set.
    EXPECT_FALSE(property->HasRange());
    // Choosing type 0 also changes the view hints, to editor kind 4. The other types in the table
    // leave it at 0.
    EXPECT_EQ(property->GetViewHints()->GetEditorKind(), row.dataType == 0 ? 4u : 0u);
  }
}

TEST(Property, SetRange) {
  // One SetRange call with the result it should give. The steps of a row run on the same property,
  // so each one starts from the range the last successful step left.
  struct Step {
    double minimum;
    double maximum;
    ZEPResult result;
  };
  struct Row {
    const char* what;
    std::int32_t dataType;
    std::vector<Step> steps;
    double minimum;  // the range after the steps
    double maximum;
  };
  // Comparisons with NaN are false, so a check that only rejects bounds lying below or above a
  // limit would let NaN through. Both positions are tried.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // For a numeric type a new range must lie inside the current one. With type 3, -1 to 10 fails
  // because it starts below 0, 10 to 20 is taken, 5 to 30 fails because it would widen that, and
  // 12 to 18 is taken. Strings and booleans skip this test, so -5 to 500 may grow to -1000 to
  // 1000, but inverted bounds still fail.
  const Row rows[] = {
      {"unset type", -1, {{0, 1, E_UNEXPECTED}}, 0, 1},
      {"unknown type", 40, {{0, 1, E_UNEXPECTED}}, 0, 1},
      {"unsigned char narrows only", 3, {{-1, 10, E_FAIL}, {10, 20, S_OK}, {5, 30, E_FAIL}, {12, 18, S_OK}}, 12, 18},
      {"unsigned char outside its type", 3, {{0, 256, E_FAIL}}, 0, 255},
      {"unsigned int, negative max", 5, {{0, -1, E_FAIL}}, 0, 4294967295.0},
      {"inverted", 4, {{10, 5, E_FAIL}}, -2147483648.0, 2147483647.0},
      {"char", 2, {{-128, 127, S_OK}, {-129, 0, E_FAIL}}, -128, 127},
      {"double", 11, {{-1e300, 1e300, S_OK}, {-1e301, 0, E_FAIL}}, -1e300, 1e300},
      {"NaN bound", 11, {{nan, 1, E_FAIL}, {0, nan, E_FAIL}}, -1.7976931348623157e308, 1.7976931348623157e308},
      // Boolean, string and the text types take any ordered range.
      {"string", 1, {{-5, 500, S_OK}, {-1000, 1000, S_OK}}, -1000, 1000},
      {"boolean", 0, {{2, 3, S_OK}}, 2, 3},
      {"user-defined", 16, {{-7, 7, S_OK}}, -7, 7},
      {"string, inverted", 1, {{5, 1, E_FAIL}}, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto property = MakeProperty();
    // A row with -1 leaves the property as it was constructed, so it tests a type that was never
    // set.
    if (row.dataType != -1) property->SetDataType(row.dataType);
    bool anySucceeded = false;
    for (const Step& step : row.steps) {
      EXPECT_EQ(property->SetRange(step.minimum, step.maximum), step.result) << step.minimum << ", " << step.maximum;
      anySucceeded = anySucceeded || step.result == S_OK;
    }
    // One success is enough to mark the range as set, and a later failure does not undo it.
    // Setting the full natural range counts too, as the "char" row shows with -128 to 127.
    EXPECT_EQ(property->HasRange(), anySucceeded);
    EXPECT_EQ(property->GetMinimum(), row.minimum);
    EXPECT_EQ(property->GetMaximum(), row.maximum);
  }
}

TEST(Property, SetDataTypeDefinitionNeedsTheUserDefinedType) {
  auto property = MakeProperty();
  // The null argument is reported ahead of the missing type: this property has no data type
  // either, yet the result is E_INVALIDARG.
  EXPECT_EQ(property->SetDataTypeDefinition(nullptr), E_INVALIDARG);
  EXPECT_EQ(property->SetDataTypeDefinition("vendor$unsigned short"), E_UNEXPECTED);
  property->SetDataType(4);
  EXPECT_EQ(property->SetDataTypeDefinition("vendor$unsigned short"), E_UNEXPECTED);
  EXPECT_EQ(property->GetDataTypeDefinition(), nullptr);
  // The refused definition must not touch the range. Had "unsigned short" been applied, the
  // minimum would be 0.
  EXPECT_EQ(property->GetMinimum(), -2147483648.0);
}

TEST(Property, DefinitionRangeByBaseTypeName) {
  struct Row {
    const char* typeName;
    double minimum;
    double maximum;
  };
  // The base type is the part after the first "$", matched exactly. "v$unsigned char" gives
  // "unsigned char" and so 0 to 255, while "a$b$short" gives "b$short", which is no known name and
  // falls back to 0 to 1. "v$Short" falls back as well because case counts.
  const Row rows[] = {
      {"v$unsigned char", 0, 255},
      {"v$char", -128, 127},
      {"v$unsigned short", 0, 65535},
      {"v$short", -32768, 32767},
      {"v$unsigned int", 0, 4294967295.0},
      {"v$unsigned long", 0, 4294967295.0},  // 32-bit in definitions
      {"v$int", -2147483648.0, 2147483647.0},
      {"v$long", -2147483648.0, 2147483647.0},
      {"v$unsigned long long", 0, 18446744073709551615.0},
      {"v$long long", -9223372036854775808.0, 9223372036854775807.0},
      {"v$double", -1.7976931348623157e308, 1.7976931348623157e308},
      {"v$float", -3.4028234663852886e38, 3.4028234663852886e38},
      {"unsigned short", 0, 65535},  // no "$": the whole name
      {"a$b$short", 0, 1},           // after the first "$" only
      {"v$colour", 0, 1},
      {"v$Short", 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typeName);
    // Calls the range function directly. A bare property would refuse these definitions, since it
    // has no data type yet.
    const zep::ZEPValueRange range = zep::DefinitionRange(row.typeName);
    EXPECT_EQ(range.minimum, row.minimum);
    EXPECT_EQ(range.maximum, row.maximum);
  }
}

TEST(Property, MappedStrings) {
  auto property = MakeProperty();
  const char* text = "untouched";
  EXPECT_EQ(property->GetFirstMappedStringKey(&text), S_FALSE);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(property->GetMappedStringKey("true", &text), ZEP_E_NOT_FOUND);
  EXPECT_EQ(property->GetFirstMappedStringKey(nullptr), E_INVALIDARG);

  EXPECT_EQ(property->AddMappedString("Enabled", "true"), S_OK);
  // Keys are unique, and a repeated one keeps its first value: the search for "true" below still
  // finds "Enabled". Values may repeat, so "Active" can be added with "true" as well.
  EXPECT_EQ(property->AddMappedString("Enabled", "other"), ZEP_E_ALREADY_EXISTS);
  EXPECT_EQ(property->AddMappedString("Disabled", "false"), S_OK);
  EXPECT_EQ(property->AddMappedString("Active", "true"), S_OK);
  EXPECT_EQ(property->AddMappedString(nullptr, "x"), E_INVALIDARG);
  EXPECT_EQ(property->AddMappedString("x", nullptr), E_INVALIDARG);
  EXPECT_EQ(property->GetMappedStringCount(), 3u);

  // Keys in order of addition, not in key order.
  EXPECT_EQ(MappedKeys(property.Get()), (std::vector<std::string>{"Enabled", "Disabled", "Active"}));
  // After the end the walk stays at the end.
  EXPECT_EQ(property->GetNextMappedStringKey(&text), S_FALSE);
  EXPECT_EQ(text, nullptr);

  EXPECT_EQ(property->GetMappedStringValue("Disabled", &text), S_OK);
  EXPECT_STREQ(text, "false");
  // Keys are matched with case, and a failed lookup nulls the output that still held "false" from
  // the call before.
  EXPECT_EQ(property->GetMappedStringValue("disabled", &text), ZEP_E_NOT_FOUND);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(property->GetMappedStringValue(nullptr, &text), E_INVALIDARG);
  EXPECT_EQ(property->GetMappedStringValue("Disabled", nullptr), E_INVALIDARG);
  // The first key in order of addition whose value matches.
  EXPECT_EQ(property->GetMappedStringKey("true", &text), S_OK);
  // "Enabled" and "Active" both map to "true", so the reverse lookup is ambiguous and settles on
  // the one added first.
  EXPECT_STREQ(text, "Enabled");
  EXPECT_EQ(property->GetMappedStringKey("maybe", &text), ZEP_E_NOT_FOUND);
  EXPECT_EQ(property->GetMappedStringKey(nullptr, &text), E_INVALIDARG);

  property->ClearMappedStrings();
  EXPECT_EQ(property->GetMappedStringCount(), 0u);
  EXPECT_EQ(property->GetFirstMappedStringKey(&text), S_FALSE);
  EXPECT_EQ(property->GetMappedStringValue("Enabled", &text), ZEP_E_NOT_FOUND);
  // Clearing also frees the keys: "Enabled" was refused as a duplicate before and is accepted now.
  EXPECT_EQ(property->AddMappedString("Enabled", "yes"), S_OK);
  EXPECT_EQ(MappedKeys(property.Get()), (std::vector<std::string>{"Enabled"}));
}

TEST(Property, AppliesTo) {
  auto property = MakeProperty();
  EXPECT_FALSE(property->AppliesTo("zep", "filter"));
  EXPECT_EQ(property->AddAppliesTo("zep", "filter"), S_OK);
  // A second entry for the same plugin adds to the first. The rows below expect both "filter" and
  // "source" to apply.
  EXPECT_EQ(property->AddAppliesTo("zep", "source"), S_OK);
  EXPECT_EQ(property->AddAppliesTo(nullptr, "x"), E_INVALIDARG);
  EXPECT_EQ(property->AddAppliesTo("x", nullptr), E_INVALIDARG);
  struct Row {
    const char* plugin;
    const char* nodeType;
    bool local;  // the answer of the non-global property
  };
  // Both parts have to match an entry exactly, including case, so "Zep" fails. Null and empty
  // names give false and not an error, because the method returns a plain bool.
  const Row rows[] = {{"zep", "filter", true}, {"zep", "source", true}, {"zep", "sink", false},
                      {"other", "filter", false}, {"Zep", "filter", false}, {"", "filter", false},
                      {"zep", "", false}, {nullptr, "filter", false}, {"zep", nullptr, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << (row.plugin ? row.plugin : "(null)") << "/"
                                      << (row.nodeType ? row.nodeType : "(null)"));
    EXPECT_EQ(property->AppliesTo(row.plugin, row.nodeType), row.local);
  }
  // A global property ignores its entries and applies to any pair of non-empty names.
  // "other/filter" and "zep/sink" therefore turn from false to true, while the null and empty rows
  // stay false.
  property->SetGlobal(true);
  EXPECT_TRUE(property->IsGlobal());
  for (const Row& row : rows) {
    // The null tests come first so that the dereferences after them are reached with valid
    // pointers.
    const bool valid = row.plugin != nullptr && row.nodeType != nullptr && *row.plugin && *row.nodeType;
    EXPECT_EQ(property->AppliesTo(row.plugin, row.nodeType), valid);
  }
}

TEST(Property, CloneCopiesEveryFieldAndOwnsItsHints) {
  // The settings differ from the defaults of a new property, so a field the clone forgets would
  // show up. Flag 2 is left false while flag 1 is true, which also exposes the two being mixed up.
  auto property = MakeProperty("all::node::zep::filter", "gain");
  property->SetId(41);
  property->SetDataType(7);
  // Has to come after SetDataType, which would replace the range. The bounds 10 and 20 lie within
  // the 0 to 65535 of type 7.
  ASSERT_EQ(property->SetRange(10, 20), S_OK);
  property->SetStorage(1);
  property->SetGlobal(true);
  property->SetFlag1(true);
  ASSERT_EQ(property->SetDefaultValue("15"), S_OK);
  ASSERT_EQ(property->AddMappedString("Low", "10"), S_OK);
  ASSERT_EQ(property->AddMappedString("High", "20"), S_OK);
  ASSERT_EQ(property->AddAppliesTo("zep", "filter"), S_OK);
  IZEPPropertyViewHints* hints = property->GetViewHints();
  ASSERT_EQ(hints->SetAlias("Gain"), S_OK);
  ASSERT_EQ(hints->SetToolTip("Amplification"), S_OK);
  ASSERT_EQ(hints->SetGroup("Filter"), S_OK);
  hints->SetDisplayed(true);
  hints->SetEditorKind(3);

  EXPECT_EQ(property->Clone(nullptr), E_INVALIDARG);
  ZEPPtr<IZEPProperty> clone;
  ASSERT_EQ(property->Clone(clone.GetAddressOf()), S_OK);
  ASSERT_NE(clone.Get(), property.Get());
  // The clone arrives with a single reference, which the smart pointer owns. References held on
  // the source are not carried over.
  EXPECT_EQ(clone->GetRefCount(), 1u);
  EXPECT_EQ(clone->GetId(), 41);
  EXPECT_STREQ(clone->GetFullName(), "all::node::zep::filter::gain");
  EXPECT_STREQ(clone->GetNamespace(), "all::node::zep::filter");
  EXPECT_STREQ(clone->GetName(), "gain");
  EXPECT_EQ(clone->GetDataType(), 7);
  EXPECT_TRUE(clone->HasRange());
  EXPECT_EQ(clone->GetMinimum(), 10);
  EXPECT_EQ(clone->GetMaximum(), 20);
  EXPECT_EQ(clone->GetStorage(), 1u);
  EXPECT_TRUE(clone->IsGlobal());
  EXPECT_TRUE(clone->GetFlag1());
  EXPECT_FALSE(clone->GetFlag2());
  EXPECT_STREQ(clone->GetDefaultValue(), "15");
  EXPECT_EQ(MappedKeys(clone.Get()), (std::vector<std::string>{"Low", "High"}));
  // As long as the clone is global, AppliesTo would be true for any pair. Switching that off shows
  // that the copied entry itself gives the match.
  clone->SetGlobal(false);
  EXPECT_TRUE(clone->AppliesTo("zep", "filter"));

  IZEPPropertyViewHints* cloneHints = clone->GetViewHints();
  // A shared hints object would satisfy all the comparisons below, so the pointers have to differ
  // first. The alias change further down then confirms that a write to one side does not reach the
  // other.
  ASSERT_NE(cloneHints, hints);
  EXPECT_STREQ(cloneHints->GetAlias(), "Gain");
  EXPECT_STREQ(cloneHints->GetToolTip(), "Amplification");
  EXPECT_STREQ(cloneHints->GetGroup(), "Filter");
  EXPECT_TRUE(cloneHints->IsDisplayed());
  EXPECT_EQ(cloneHints->GetEditorKind(), 3u);
  // The two are independent.
  ASSERT_EQ(cloneHints->SetAlias("Other"), S_OK);
  EXPECT_STREQ(hints->GetAlias(), "Gain");
  clone->ClearMappedStrings();
  // The source keeps both of its strings after the clone's list was cleared.
  EXPECT_EQ(property->GetMappedStringCount(), 2u);
}

TEST(Property, DestroyedByTheLastRelease) {
  // The counter covers all live properties of the class, so the test compares with the number at
  // its start instead of assuming zero.
  const auto before = zep::ZEPProperty::LiveInstances();
  {
    auto property = MakeProperty();
    ZEPPtr<IZEPProperty> clone;
    ASSERT_EQ(property->Clone(clone.GetAddressOf()), S_OK);
    EXPECT_EQ(zep::ZEPProperty::LiveInstances(), before + 2);
    // AddRef and Release return the new count. They have to stay balanced here, because the smart
    // pointer gives up its own reference at the end of the scope and that must be the last one.
    EXPECT_EQ(property->AddRef(), 2u);
    EXPECT_EQ(property->Release(), 1u);
  }
  EXPECT_EQ(zep::ZEPProperty::LiveInstances(), before);
}

}  // namespace
