// SetDataTypeDefinition against the user-defined data types of zep_common, loaded from the
// fixture directory. The table of definitions is shared by the whole process.
#include <gtest/gtest.h>

#include <string>

#include "properties/property.h"
#include "zep/common.h"
#include "zep/guids.h"
#include "zep/host.h"
#include "zep/ptr.h"

namespace {

// ZEP_PROPERTIES_DATA_DIR must be defined by the build as a string.
const std::string kDataTypes = std::string(ZEP_PROPERTIES_DATA_DIR) + "/data_types";

class DataTypeDefinitionTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The local manager is released on return, yet
  // the tests still find the definitions, because they live in the process-wide table and not in
  // this object.
  static void SetUpTestSuite() {
    ZEPPtr<IZEPUserDefinedDataTypeManager> types;
    ASSERT_EQ(ZEPCreateUserDefinedDataTypeManager(nullptr, &GUID_E4DD7720, types.PutVoid()), S_OK);
    ASSERT_EQ(types->LoadDirectory(kDataTypes.c_str()), S_OK);
  }

  // Delivers a new property of data type 16, the type with which these tests expect a definition
  // to be accepted. Each test gets its own, so no range or definition carries over.
  static ZEPPtr<IZEPProperty> UserDefined() {
    auto property = ZEPPtr<IZEPProperty>::Adopt(new zep::ZEPProperty("all::node::vision", "mask"));
    property->SetDataType(16);
    return property;
  }
};

TEST_F(DataTypeDefinitionTest, ADefinedTypeSetsTheRangeOfItsBaseType) {
  struct Row {
    const char* typeName;
    double minimum;
    double maximum;
  };
  // Limits are compared as doubles, which hold 53 significant bits. 9223372036854775807.0 is
  // therefore stored as 2^63 and 18446744073709551615.0 as 2^64, and the property must deliver
  // these same rounded values.
  const Row rows[] = {
      {"vision$unsigned short", 0, 65535},
      {"vision$short", -32768, 32767},
      {"vision$unsigned char", 0, 255},
      {"vision$char", -128, 127},
      {"vision$unsigned long", 0, 4294967295.0},  // 32-bit in definitions
      {"vision$long", -2147483648.0, 2147483647.0},
      {"vision$long long", -9223372036854775808.0, 9223372036854775807.0},
      {"vision$unsigned long long", 0, 18446744073709551615.0},
      {"vision$float", -3.4028234663852886e38, 3.4028234663852886e38},
      {"vision$double", -1.7976931348623157e308, 1.7976931348623157e308},
      {"vision$string", 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typeName);
    auto property = UserDefined();
    ASSERT_EQ(property->SetDataTypeDefinition(row.typeName), S_OK);
    EXPECT_STREQ(property->GetDataTypeDefinition(), row.typeName);
    EXPECT_EQ(property->GetMinimum(), row.minimum);
    EXPECT_EQ(property->GetMaximum(), row.maximum);
    // Limits taken from the type do not count as a range that was set, so HasRange stays false
    // although minimum and maximum have changed.
    EXPECT_FALSE(property->HasRange());
  }
}

TEST_F(DataTypeDefinitionTest, ARangeSetBeforeIsKept) {
  auto property = UserDefined();
  // An explicit range wins: the type would give 0 to 65535, but 3 to 9 stays and HasRange stays
  // true.
  ASSERT_EQ(property->SetRange(3, 9), S_OK);
  ASSERT_EQ(property->SetDataTypeDefinition("vision$unsigned short"), S_OK);
  EXPECT_STREQ(property->GetDataTypeDefinition(), "vision$unsigned short");
  EXPECT_EQ(property->GetMinimum(), 3);
  EXPECT_EQ(property->GetMaximum(), 9);
  EXPECT_TRUE(property->HasRange());
}

TEST_F(DataTypeDefinitionTest, AnUndefinedTypeIsRefused) {
  auto property = UserDefined();
  ASSERT_EQ(property->SetDataTypeDefinition("vision$short"), S_OK);
  // In turn: an unknown name under a known prefix, a known name under an unknown prefix, no
  // prefix, a prefix in the wrong case, and an empty name.
  for (const char* name : {"vision$int", "other$short", "unsigned short", "VISION$short", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(property->SetDataTypeDefinition(name), E_INVALIDARG);
    // The earlier definition and its range stay.
    EXPECT_STREQ(property->GetDataTypeDefinition(), "vision$short");
    EXPECT_EQ(property->GetMinimum(), -32768);
  }
  EXPECT_EQ(property->SetDataTypeDefinition(nullptr), E_INVALIDARG);
}

TEST_F(DataTypeDefinitionTest, OnlyAUserDefinedPropertyTakesADefinition) {
  auto property = ZEPPtr<IZEPProperty>::Adopt(new zep::ZEPProperty("all::node", "x"));
  // -1 is what a new property reports before any type is set, so that round leaves it untouched.
  // The later rounds change the type of the same property.
  for (int dataType : {-1, 1, 7, 15}) {
    SCOPED_TRACE(dataType);
    if (dataType != -1) property->SetDataType(dataType);
    // The name itself is a defined one, so the refusal comes from the property's data type. That
    // is why the result is E_UNEXPECTED and not the E_INVALIDARG of an unknown name.
    EXPECT_EQ(property->SetDataTypeDefinition("vision$unsigned short"), E_UNEXPECTED);
    EXPECT_EQ(property->GetDataTypeDefinition(), nullptr);
  }
}

}  // namespace
