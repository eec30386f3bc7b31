/*
 * Stores, reads, removes and enumerates property values through zep::ZEPPropertyModel, with a
 * property manager supplying the property definitions. A value goes in either as a typed record or
 * as text that is converted for the property's data type, and the tests cross the two paths by
 * writing through one and reading through the other. The fixture shares one manager and one model
 * within a test, so values set early in a test are still there in its later steps. Return codes
 * matter as much as values: they tell apart bad arguments, unknown properties, missing values and
 * kinds that don't fit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "properties/property_model.h"
#include "property_test_support.h"
#include "zep/ptr.h"

namespace {

using zep_test::FullNames;
using Names = std::vector<std::string>;

class PropertyModelTest : public ::testing::Test {
 protected:
  // The model is built from manager_.Get(), so manager_ has to be initialized first. That follows
  // from the declaration order of the two members, not from the order in this list.
  PropertyModelTest() : manager_(zep_test::MakeStandardManager()), store_(manager_.Get()) {}

  // Success from FindProperty is ZEP_S_EXISTS, not S_OK. A non-fatal EXPECT is used because
  // gtest's ASSERT macros can't appear in a function that returns a value; after a failed lookup
  // the caller may therefore get null.
  IZEPProperty* Property(const char* nameSpace, const char* name) {
    IZEPProperty* property = nullptr;
    EXPECT_EQ(manager_->FindProperty(nameSpace, name, &property), ZEP_S_EXISTS);
    return property;
  }

  // A property of the given data type in a namespace of its own.
  IZEPProperty* Typed(std::int32_t dataType) {
    // The name is derived from the type, so 4 gives "type_4" and -1 gives "type_-1". Calling the
    // helper twice with one type names the same property twice.
    std::string name = "type_";
    name.append(std::to_string(dataType));
    IZEPProperty* property = nullptr;
    // Accepts any non-negative code rather than S_OK alone, because several rows of the value
    // table share a data type and ask for a name that was created before. The next line relies on
    // the pointer being filled in that case too.
    EXPECT_GE(manager_->CreateProperty("all::node::test", name.c_str(), &property), 0);
    property->SetDataType(dataType);
    return property;
  }

  Names Enumerated() {
    ZEPPtr<IZEPPropertyEnum> properties;
    EXPECT_EQ(store_.EnumProperties(properties.GetAddressOf()), S_OK);
    return FullNames(properties.Get());
  }

  // Returns an owned std::string, so a result can be compared after later calls without depending
  // on how long the model keeps its text. A failure becomes "error <code>", which makes a failed
  // comparison print the code instead of reading a null pointer.
  std::string Text(const char* nameSpace, const char* name) {
    const char* text = nullptr;
    const ZEPResult result = store_.GetPropertyValueText(nameSpace, name, &text);
    if (result != S_OK) return std::string("error ").append(std::to_string(result));
    return text;
  }

  // Declared before store_ so that it is constructed earlier and destroyed later than the model
  // that uses it.
  ZEPPtr<IZEPPropertyManager> manager_;
  zep::ZEPPropertyModel store_;
};

TEST_F(PropertyModelTest, HoldsAReferenceOnItsManager) {
  // One reference belongs to the fixture's manager_ and one to store_. The second model below
  // raises the count to 3, and leaving its scope must bring it back to 2.
  EXPECT_EQ(manager_->GetRefCount(), 2u);
  {
    zep::ZEPPropertyModel second(manager_.Get());
    EXPECT_EQ(manager_->GetRefCount(), 3u);
  }
  EXPECT_EQ(manager_->GetRefCount(), 2u);
  EXPECT_EQ(store_.GetPropertyManager(), manager_.Get());
}

// Each row sets one record on a property of the given type and then reads it back. A rejected
// record must leave no entry behind, which differs from a failed set by text.
TEST_F(PropertyModelTest, SetPropertyValueChecksTheKindByDataType) {
  struct Row {
    std::int32_t dataType;
    ZEPPropertyValue value;
    ZEPResult result;
  };
  // The C++ type of the argument picks the record's kind, so the braces and suffixes matter: 1.5f
  // fits type 10 while 1.5 does not, and type 4 takes an int32 but not an int64. A wrong kind
  // gives ZEP_E_TYPE_MISMATCH, blank or null text gives E_INVALIDARG, and a type that accepts no
  // record at all gives E_UNEXPECTED.
  const Row rows[] = {
      {0, ZEPMakePropertyValue(true), S_OK},
      {0, ZEPMakePropertyValue(std::int32_t{1}), ZEP_E_TYPE_MISMATCH},
      {2, ZEPMakePropertyValue(std::int8_t{-5}), S_OK},
      {2, ZEPMakePropertyValue(std::uint8_t{5}), ZEP_E_TYPE_MISMATCH},
      {3, ZEPMakePropertyValue(std::uint8_t{5}), S_OK},
      {4, ZEPMakePropertyValue(std::int32_t{5}), S_OK},
      {4, ZEPMakeTextPropertyValue("5"), ZEP_E_TYPE_MISMATCH},
      {4, ZEPMakePropertyValue(std::int64_t{5}), ZEP_E_TYPE_MISMATCH},
      {5, ZEPMakePropertyValue(std::uint32_t{5}), S_OK},
      {6, ZEPMakePropertyValue(std::int16_t{5}), S_OK},
      {7, ZEPMakePropertyValue(std::uint16_t{5}), S_OK},
      {8, ZEPMakePropertyValue(std::int64_t{5}), S_OK},
      {9, ZEPMakePropertyValue(std::uint64_t{5}), S_OK},
      {10, ZEPMakePropertyValue(1.5f), S_OK},
      {10, ZEPMakePropertyValue(1.5), ZEP_E_TYPE_MISMATCH},
      {11, ZEPMakePropertyValue(1.5), S_OK},
      {1, ZEPMakeTextPropertyValue("text"), S_OK},
      {1, ZEPMakeTextPropertyValue(" \t\r\n"), E_INVALIDARG},
      {1, ZEPMakeTextPropertyValue(""), E_INVALIDARG},
      {1, ZEPMakeTextPropertyValue(nullptr), E_INVALIDARG},
      {1, ZEPMakePropertyValue(1.5), ZEP_E_TYPE_MISMATCH},
      {12, ZEPMakeTextPropertyValue("true"), S_OK},
      {13, ZEPMakeTextPropertyValue("x = 1;"), S_OK},
      {14, ZEPMakeTextPropertyValue("FF"), S_OK},
      {16, ZEPMakeTextPropertyValue("v"), S_OK},
      // A file is set only by its text; an unset or unknown type takes nothing.
      {15, ZEPMakeTextPropertyValue("/tmp/x"), E_UNEXPECTED},
      {-1, ZEPMakePropertyValue(std::int32_t{1}), E_UNEXPECTED},
      {17, ZEPMakeTextPropertyValue("x"), E_UNEXPECTED},
      {4, ZEPPropertyValue{5, nullptr, 0}, E_INVALIDARG},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "data type " << row.dataType << ", kind " << row.value.valueKind);
    IZEPProperty* property = Typed(row.dataType);
    // Rows of one type share a property, so the value of an earlier row has to go first. Without
    // this, the int32 stored by the first row for type 4 would still be found after the text row
    // is rejected. The result is ignored because the first row of a type has nothing to remove.
    store_.RemovePropertyValue(property);
    EXPECT_EQ(store_.SetPropertyValue(property, &row.value), row.result);
    ZEPPropertyValue read{0, nullptr, 0};
    const ZEPResult got = store_.GetPropertyValue(property, &read);
    if (row.result != S_OK) {
      EXPECT_EQ(got, ZEP_E_NOT_FOUND);
      continue;
    }
    ASSERT_EQ(got, S_OK);
    EXPECT_EQ(read.valueKind, row.value.valueKind);
    if (read.valueKind == ZEP_VALUE_TEXT) {
      ASSERT_NE(read.text, nullptr);
      EXPECT_NE(read.text, row.value.text);  // a copy
      EXPECT_STREQ(read.text, row.value.text);
    } else {
      // Compares the raw storage instead of a converted number, so a single check covers booleans,
      // integers of each width and both floating-point types.
      EXPECT_EQ(read.rawValue, row.value.rawValue);
      EXPECT_EQ(read.text, nullptr);
    }
  }
  EXPECT_EQ(store_.SetPropertyValue(nullptr, &rows[0].value), E_INVALIDARG);
  EXPECT_EQ(store_.SetPropertyValue(Typed(4), nullptr), E_INVALIDARG);
}

TEST_F(PropertyModelTest, ValuesAreCopiedAndReplaced) {
  IZEPProperty* name = Property("all::node", "object_name");
  std::string text = "first";
  const ZEPPropertyValue first = ZEPMakeTextPropertyValue(text.c_str());
  ASSERT_EQ(store_.SetPropertyValue(name, &first), S_OK);
  // "XXXXX" is as long as "first", so the assignment can overwrite the very bytes the record
  // pointed at. A model that had kept the pointer would now return the new characters.
  text = "XXXXX";
  EXPECT_EQ(Text("all::node", "object_name"), "first");
  const ZEPPropertyValue second = ZEPMakeTextPropertyValue("second, longer text");
  ASSERT_EQ(store_.SetPropertyValue(name, &second), S_OK);
  EXPECT_EQ(Text("all::node", "object_name"), "second, longer text");
  // Setting a property again replaces its entry, so the count stays at 1.
  EXPECT_EQ(store_.GetValueCount(), 1u);
  // Shorter and longer texts in turn, and a record that points at the stored text itself.
  ASSERT_EQ(store_.SetPropertyValueText("all::node", "object_name", "ab"), S_OK);
  EXPECT_EQ(Text("all::node", "object_name"), "ab");
  ASSERT_EQ(store_.SetPropertyValueText("all::node", "object_name", "a much longer text than before"), S_OK);
  EXPECT_EQ(Text("all::node", "object_name"), "a much longer text than before");
  ZEPPropertyValue stored{};
  ASSERT_EQ(store_.GetPropertyValue(name, &stored), S_OK);
  stored.text += 2;  // "much longer ..." from inside the stored block
  // Source and destination overlap here. The model must not free or overwrite the old block before
  // it has taken the new text from it, or the result would be damaged.
  ASSERT_EQ(store_.SetPropertyValue(name, &stored), S_OK);
  EXPECT_EQ(Text("all::node", "object_name"), "much longer text than before");
  // Puts back a known value, so the rejected sets that follow have something to preserve.
  ASSERT_EQ(store_.SetPropertyValue(name, &second), S_OK);
  // A failed set keeps the old value.
  const ZEPPropertyValue blank = ZEPMakeTextPropertyValue("  ");
  EXPECT_EQ(store_.SetPropertyValue(name, &blank), E_INVALIDARG);
  EXPECT_EQ(store_.SetPropertyValueText("all::node", "object_name", "\t"), E_INVALIDARG);
  EXPECT_EQ(Text("all::node", "object_name"), "second, longer text");
}

TEST_F(PropertyModelTest, SetAndGetByText) {
  ASSERT_EQ(store_.SetPropertyValueText("all::node", "weight", "2.5"), S_OK);
  ZEPPropertyValue value{};
  ASSERT_EQ(store_.GetPropertyValue(Property("all::node", "weight"), &value), S_OK);
  // The text "2.5" was converted on the way in: the record holds a number that reads back as a
  // double, not the original characters.
  EXPECT_EQ(value.valueKind, 512u);
  EXPECT_EQ(ZEPPropertyValueAs<double>(value), 2.5);
  EXPECT_EQ(Text("all::node", "weight"), "2.5");

  IZEPProperty* flag = Typed(0);
  ASSERT_EQ(store_.SetPropertyValueText("all::node::test", flag->GetName(), "1"), S_OK);
  // Reading produces text from the stored boolean, so the "1" that went in comes out as "true".
  // The spelling "yes" is not accepted on the next line.
  EXPECT_EQ(Text("all::node::test", flag->GetName()), "true");
  EXPECT_EQ(store_.SetPropertyValueText("all::node::test", flag->GetName(), "yes"), E_INVALIDARG);
  EXPECT_EQ(Text("all::node::test", flag->GetName()), "true");  // an existing value stays

  // A file property takes its value as text.
  IZEPProperty* file = Typed(15);
  // The same type 15 refuses a text record passed to SetPropertyValue with E_UNEXPECTED, so this
  // is the path that works for it. The stored record is still of the text kind.
  ASSERT_EQ(store_.SetPropertyValueText("all::node::test", file->GetName(), "/data/in.csv"), S_OK);
  EXPECT_EQ(Text("all::node::test", file->GetName()), "/data/in.csv");
  ASSERT_EQ(store_.GetPropertyValue(file, &value), S_OK);
  EXPECT_EQ(value.valueKind, ZEP_VALUE_TEXT);

  // Arguments and unknown properties.
  EXPECT_EQ(store_.SetPropertyValueText("all::node", "nothing", "1"), E_UNEXPECTED);
  EXPECT_EQ(store_.SetPropertyValueText("all::node", "weight", nullptr), E_INVALIDARG);
  EXPECT_EQ(store_.SetPropertyValueText(nullptr, "weight", "1"), E_INVALIDARG);
  EXPECT_EQ(store_.SetPropertyValueText("all::node", nullptr, "1"), E_INVALIDARG);
  // A non-null start value shows that a failing call clears the output pointer. It is set again
  // before the next call because the first failure has already nulled it.
  const char* text = "untouched";
  EXPECT_EQ(store_.GetPropertyValueText("all::node", "nothing", &text), E_UNEXPECTED);
  EXPECT_EQ(text, nullptr);
  text = "untouched";
  // "status" is known to the manager but has no value here, which gives ZEP_E_NOT_FOUND. The
  // unknown name "nothing" above gives E_UNEXPECTED, so callers can tell the two cases apart.
  EXPECT_EQ(store_.GetPropertyValueText("all::node", "status", &text), ZEP_E_NOT_FOUND);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(store_.GetPropertyValueText("all::node", "weight", nullptr), E_INVALIDARG);
  EXPECT_EQ(store_.GetPropertyValueText(nullptr, "weight", &text), E_INVALIDARG);
  EXPECT_EQ(store_.GetPropertyValue(nullptr, &value), E_INVALIDARG);
  EXPECT_EQ(store_.GetPropertyValue(Property("all::node", "weight"), nullptr), E_INVALIDARG);
}

TEST_F(PropertyModelTest, ReturnedTextStaysValidUntilTheNextConversion) {
  ASSERT_EQ(store_.SetPropertyValueText("all::node", "object_name", "source"), S_OK);
  const char* text = nullptr;
  ASSERT_EQ(store_.GetPropertyValueText("all::node", "object_name", &text), S_OK);
  // Changing the value itself does not touch the text already handed out.
  const ZEPPropertyValue other = ZEPMakeTextPropertyValue("sink");
  // The value is first replaced and then removed, yet the pointer obtained earlier must still read
  // "source". No other GetPropertyValueText call may be added before the final check, since the
  // next conversion ends the lifetime of that text.
  ASSERT_EQ(store_.SetPropertyValue(Property("all::node", "object_name"), &other), S_OK);
  ASSERT_EQ(store_.RemovePropertyValueByName("all::node", "object_name"), S_OK);
  EXPECT_STREQ(text, "source");
}

TEST_F(PropertyModelTest, AFailedConversionLeavesAnEntryWithoutValue) {
  IZEPProperty* count = Property("all::node", "id");
  // With no earlier value, a failed conversion still creates the entry, and its record has kind
  // ZEP_VALUE_NONE. If the property already has a value, that value is kept instead, as the "--1"
  // case below shows.
  EXPECT_EQ(store_.SetPropertyValueText("all::node", "id", "not a number"), E_INVALIDARG);
  // All three fields start out non-zero, so the checks prove that the read overwrites each of them
  // even though the entry carries no value.
  ZEPPropertyValue value{9, "x", 9};
  ASSERT_EQ(store_.GetPropertyValue(count, &value), S_OK);
  EXPECT_EQ(value.valueKind, ZEP_VALUE_NONE);
  EXPECT_EQ(value.rawValue, 0u);
  EXPECT_EQ(value.text, nullptr);
  const char* text = "untouched";
  // The entry exists, so the answer is E_UNEXPECTED and not the ZEP_E_NOT_FOUND of a property
  // without an entry. The enumeration below lists it as well.
  EXPECT_EQ(store_.GetPropertyValueText("all::node", "id", &text), E_UNEXPECTED);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(Enumerated(), Names{"all::node::id"});
  // Out of range is rejected the same way, and a later good text fills the entry.
  EXPECT_EQ(store_.SetPropertyValueText("all::node", "id", "4294967296"), E_INVALIDARG);
  // Surrounding blanks are accepted and not kept: " -17 " reads back as "-17". The text before it,
  // 4294967296, is 2^32 and so one more than 32 bits can hold.
  ASSERT_EQ(store_.SetPropertyValueText("all::node", "id", " -17 "), S_OK);
  EXPECT_EQ(Text("all::node", "id"), "-17");
  // An existing value survives a failed conversion.
  EXPECT_EQ(store_.SetPropertyValueText("all::node", "id", "--1"), E_INVALIDARG);
  EXPECT_EQ(Text("all::node", "id"), "-17");
  // A property without data type gets an entry too.
  IZEPProperty* untyped = nullptr;
  ASSERT_EQ(manager_->CreateProperty("all::node::test", "untyped", &untyped), S_OK);
  EXPECT_EQ(store_.SetPropertyValueText("all::node::test", "untyped", "1"), E_UNEXPECTED);
  // Counts the entry for "id" and the one left by the failed set on "untyped".
  EXPECT_EQ(store_.GetValueCount(), 2u);
}

TEST_F(PropertyModelTest, GetPropertyValueTextChecksTheStoredKind) {
  // A record of the right kind for one type, read after the type changed.
  IZEPProperty* property = Typed(4);
  const ZEPPropertyValue value = ZEPMakePropertyValue(std::int32_t{-3});
  ASSERT_EQ(store_.SetPropertyValue(property, &value), S_OK);
  EXPECT_EQ(Text("all::node::test", property->GetName()), "-3");
  // Changing the type leaves the stored int32 record as it was. Reading as text compares the
  // record with the current type, so the value that gave "-3" a moment ago is now refused instead
  // of being reinterpreted as a double.
  property->SetDataType(11);
  const char* text = "untouched";
  EXPECT_EQ(store_.GetPropertyValueText("all::node::test", property->GetName(), &text), E_UNEXPECTED);
  EXPECT_EQ(text, nullptr);
  property->SetDataType(40);
  EXPECT_EQ(store_.GetPropertyValueText("all::node::test", property->GetName(), &text), E_UNEXPECTED);
}

TEST_F(PropertyModelTest, RemoveValues) {
  IZEPProperty* weight = Property("all::node", "weight");
  // Removing from a known property without a value gives ZEP_E_NOT_FOUND, by pointer and by name
  // alike. A name the manager doesn't know gives E_UNEXPECTED.
  EXPECT_EQ(store_.RemovePropertyValue(weight), ZEP_E_NOT_FOUND);
  ASSERT_EQ(store_.SetPropertyValueText("all::node", "weight", "1"), S_OK);
  ASSERT_EQ(store_.SetPropertyValueText("all::node", "plugin", "zep"), S_OK);
  EXPECT_EQ(store_.RemovePropertyValue(weight), S_OK);
  EXPECT_EQ(store_.RemovePropertyValue(weight), ZEP_E_NOT_FOUND);
  EXPECT_EQ(store_.RemovePropertyValueByName("all::node", "plugin"), S_OK);
  EXPECT_EQ(store_.RemovePropertyValueByName("all::node", "plugin"), ZEP_E_NOT_FOUND);
  EXPECT_EQ(store_.RemovePropertyValueByName("all::node", "nothing"), E_UNEXPECTED);
  EXPECT_EQ(store_.RemovePropertyValueByName(nullptr, "plugin"), E_INVALIDARG);
  EXPECT_EQ(store_.RemovePropertyValueByName("all::node", nullptr), E_INVALIDARG);
  EXPECT_EQ(store_.RemovePropertyValue(nullptr), E_INVALIDARG);
  EXPECT_EQ(store_.GetValueCount(), 0u);
}

TEST_F(PropertyModelTest, EnumeratesInAscendingIdOrder) {
  ZEPPtr<IZEPPropertyEnum> properties;
  ASSERT_EQ(store_.EnumProperties(properties.GetAddressOf()), S_OK);
  IZEPProperty* first = nullptr;
  // An empty model still hands out an enumerator. Its first step returns S_FALSE and a null
  // property.
  EXPECT_EQ(properties->GetFirst(&first), S_FALSE);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(store_.EnumProperties(nullptr), E_INVALIDARG);

  // Set in an order unlike the ids.
  for (const char* name : {"y_position", "graphml_id", "weight", "description", "plugin"}) {
    // The text "7" converts for each property in the list, whatever its data type, so one loop can
    // fill them all.
    ASSERT_EQ(store_.SetPropertyValueText("all::node", name, "7"), S_OK) << name;
  }
  ASSERT_EQ(store_.SetPropertyValueText("all::graph", "graphml_id", "g0"), S_OK);
  // This follows the ids the manager gave out, neither the order of setting nor the alphabet:
  // "description" was set before "plugin" but comes last.
  const Names expected = {"all::graph::graphml_id", "all::node::graphml_id", "all::node::plugin",
                          "all::node::weight",      "all::node::y_position", "all::node::description"};
  EXPECT_EQ(Enumerated(), expected);

  // A snapshot: later changes do not reach it.
  ASSERT_EQ(store_.EnumProperties(properties.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(store_.RemovePropertyValueByName("all::node", "plugin"), S_OK);
  // Still six names, including "plugin", whose value was removed after the enumerator was made.
  EXPECT_EQ(FullNames(properties.Get()), expected);

  // A property that the manager no longer knows is skipped.
  ASSERT_EQ(manager_->RemovePropertyByName("all::node", "weight"), S_OK);
  // Two names are gone from the earlier list: "plugin" because its value was removed, and "weight"
  // because its definition was removed from the manager while its value was not.
  EXPECT_EQ(Enumerated(), (Names{"all::graph::graphml_id", "all::node::graphml_id", "all::node::y_position",
                                 "all::node::description"}));
}

// A model may be built on a null manager. Calls that look a property up by name then fail with
// E_UNEXPECTED, while enumeration succeeds and yields nothing.
TEST(PropertyModel, WithoutManager) {
  zep::ZEPPropertyModel store(nullptr);
  EXPECT_EQ(store.SetPropertyValueText("all::node", "weight", "1"), E_UNEXPECTED);
  const char* text = nullptr;
  EXPECT_EQ(store.GetPropertyValueText("all::node", "weight", &text), E_UNEXPECTED);
  EXPECT_EQ(store.RemovePropertyValueByName("all::node", "weight"), E_UNEXPECTED);
  ZEPPtr<IZEPPropertyEnum> properties;
  ASSERT_EQ(store.EnumProperties(properties.GetAddressOf()), S_OK);
  EXPECT_EQ(properties->GetCount(), 0u);
}

// The limit is an upper bound, so a smaller object passes. A new member in the model has to fit
// within the 48 bytes or be stored elsewhere.
TEST(PropertyModel, StaysCompact) {
  // Millions of nodes and edges embed one each.
  EXPECT_LE(sizeof(zep::ZEPPropertyModel), 48u);
}

}  // namespace
