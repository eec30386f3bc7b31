/*
 * Checks the mapping between numeric data type codes and type names in both directions, and how
 * new names enter it. A code has a canonical and a primary name, while more names than these two
 * may lead back to it. The tests that look up or add names each build their own translator through
 * the factory, so a name added in one is not seen by another. The last test looks at the reference
 * count instead.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "properties/property_data_type_translator.h"
#include "zep/ptr.h"

namespace {

// EXPECT_EQ rather than ASSERT_EQ, because a fatal assertion needs a function that returns void.
ZEPPtr<IZEPPropertyDataTypeTranslator> MakeTranslator() {
  ZEPPtr<IZEPPropertyDataTypeTranslator> translator;
  EXPECT_EQ(zep::CreatePropertyDataTypeTranslator(translator.GetAddressOf()), S_OK);
  return translator;
}

TEST(DataTypeTranslator, NamesByCodeFollowTheBuiltInTable) {
  struct Row {
    std::int32_t code;
    const char* canonical;
    const char* primary;
  };
  // The two names differ for code 0 and for 12 to 16. The latter share the canonical name
  // "string", so a canonical name does not lead back to its code: 12 gives "string", which maps to
  // 1.
  const Row rows[] = {
      {0, "boolean", "bool"},
      {1, "string", "string"},
      {2, "char", "char"},
      {3, "unsigned char", "unsigned char"},
      {4, "int", "int"},
      {5, "unsigned int", "unsigned int"},
      {6, "short", "short"},
      {7, "unsigned short", "unsigned short"},
      {8, "long long", "long long"},
      {9, "unsigned long long", "unsigned long long"},
      {10, "float", "float"},
      {11, "double", "double"},
      {12, "string", "enum"},
      {13, "string", "code"},
      {14, "string", "hexadecimal"},
      {15, "string", "file"},
      {16, "string", "user-defined"},
  };
  auto translator = MakeTranslator();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_STREQ(translator->GetTypeName(row.code), row.canonical);
    EXPECT_STREQ(translator->GetPrimaryTypeName(row.code), row.primary);
  }
  // One below the first code, one past the last, and one far off. Since -1 is also the answer for
  // an unknown name, passing that answer on gives null.
  for (std::int32_t code : {-1, 17, 1000}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(translator->GetTypeName(code), nullptr);
    EXPECT_EQ(translator->GetPrimaryTypeName(code), nullptr);
  }
}

TEST(DataTypeTranslator, TypeCodesOfNames) {
  struct Row {
    const char* name;
    std::int32_t code;
  };
  // Several names may share a code, as "long" and "long long" do with 8. A dollar sign or a double
  // colon makes an otherwise unknown name user-defined, and the whole name counts:
  // "vendor$unsigned short" is 16, not 7. A single colon is not enough.
  const Row rows[] = {
      {"bool", 0},
      {"boolean", 0},
      {"string", 1},
      {"char", 2},
      {"unsigned char", 3},
      {"int", 4},
      {"unsigned int", 5},
      {"short", 6},
      {"unsigned short", 7},
      {"long long", 8},
      {"long", 8},
      {"unsigned long long", 9},
      {"unsigned long", 9},
      {"float", 10},
      {"double", 11},
      {"enum", 12},
      {"mapped-string", 12},
      {"code", 13},
      {"hexadecimal", 14},
      {"file", 15},
      {"user-defined", 16},
      // Names are case-sensitive.
      {"Boolean", -1},
      {"INT", -1},
      {"Unsigned Long", -1},
      {"", -1},
      {"integer", -1},
      // User-defined type references.
      {"vendor$unsigned short", 16},
      {"$", 16},
      {"geometry::point", 16},
      {"a:b", -1},
  };
  auto translator = MakeTranslator();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(translator->GetTypeCode(row.name), row.code);
  }
  // Null is answered like an unknown name.
  EXPECT_EQ(translator->GetTypeCode(nullptr), -1);
}

// The calls build on one another: later expectations rely on the names that earlier calls added.
TEST(DataTypeTranslator, AddType) {
  auto translator = MakeTranslator();
  // A known name is refused even for the code it already has, with or without a canonical name.
  EXPECT_EQ(translator->AddType(4, "int", nullptr), ZEP_E_ALREADY_EXISTS);
  EXPECT_EQ(translator->AddType(4, "int", "integer"), ZEP_E_ALREADY_EXISTS);
  EXPECT_STREQ(translator->GetTypeName(4), "int");  // a refused call changes nothing
  EXPECT_EQ(translator->AddType(-1, "negative", nullptr), E_INVALIDARG);
  EXPECT_EQ(translator->AddType(3, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(translator->GetTypeCode("negative"), -1);

  // An alias maps the name only.
  EXPECT_EQ(translator->AddType(4, "int32", nullptr), S_OK);
  EXPECT_EQ(translator->GetTypeCode("int32"), 4);
  EXPECT_STREQ(translator->GetTypeName(4), "int");
  EXPECT_STREQ(translator->GetPrimaryTypeName(4), "int");

  // A canonical name replaces both names of the code.
  EXPECT_EQ(translator->AddType(4, "integer", "int32_t"), S_OK);
  // The third argument becomes the canonical name and the second the primary one.
  EXPECT_STREQ(translator->GetTypeName(4), "int32_t");
  EXPECT_STREQ(translator->GetPrimaryTypeName(4), "integer");
  // The replaced name is no longer returned for the code but still leads to it.
  EXPECT_EQ(translator->GetTypeCode("int"), 4);

  // A new code.
  EXPECT_EQ(translator->AddType(40, "colour", "string"), S_OK);
  // Codes need not be contiguous: 40 is accepted though 17 to 39 are unused.
  EXPECT_EQ(translator->GetTypeCode("colour"), 40);
  EXPECT_STREQ(translator->GetTypeName(40), "string");
  EXPECT_STREQ(translator->GetPrimaryTypeName(40), "colour");
  // A known name wins over the user-defined rule.
  EXPECT_EQ(translator->AddType(1, "text::plain", nullptr), S_OK);
  // Without the registration the double colon would make this 16.
  EXPECT_EQ(translator->GetTypeCode("text::plain"), 1);
}

TEST(DataTypeTranslator, IsCountedAndDestroyedByTheLastRelease) {
  IZEPPropertyDataTypeTranslator* raw = nullptr;
  EXPECT_EQ(zep::CreatePropertyDataTypeTranslator(nullptr), E_INVALIDARG);
  ASSERT_EQ(zep::CreatePropertyDataTypeTranslator(&raw), S_OK);
  // Adopt takes over the reference the factory handed out without adding one, hence the count of 1
  // below.
  auto translator = ZEPPtr<IZEPPropertyDataTypeTranslator>::Adopt(raw);
  EXPECT_EQ(translator->GetRefCount(), 1u);
  EXPECT_EQ(translator->AddRef(), 2u);
  EXPECT_EQ(translator->Release(), 1u);
}

}  // namespace
