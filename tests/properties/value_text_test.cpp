#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "properties/value_text.h"

namespace {

using zep::FormatValueText;
using zep::ParseValueText;

struct TextCase {
  std::int32_t dataType;
  const char* text;
  ZEPResult result;
  std::uint32_t kind;      // on success
  const char* rendered;    // on success: the text the value reads back as
};

// Every data type: accepted syntax, round trips, the 8/16-bit truncation, sign widening and the
// texts that the numeric conversions reject.
const TextCase kTextCases[] = {
    // boolean: exact, case-sensitive texts only
    {0, "true", S_OK, 1024, "true"},
    {0, "1", S_OK, 1024, "true"},
    {0, "false", S_OK, 1024, "false"},
    {0, "0", S_OK, 1024, "false"},
    {0, "TRUE", E_INVALIDARG, 0, nullptr},
    {0, "True", E_INVALIDARG, 0, nullptr},
    {0, "yes", E_INVALIDARG, 0, nullptr},
    {0, " true", E_INVALIDARG, 0, nullptr},
    {0, "2", E_INVALIDARG, 0, nullptr},
    {0, "", E_INVALIDARG, 0, nullptr},
    // char: the low 8 bits of the 32-bit number, widened with sign
    {2, "-5", S_OK, 1, "-5"},
    {2, "127", S_OK, 1, "127"},
    {2, "128", S_OK, 1, "-128"},
    {2, "300", S_OK, 1, "44"},
    {2, "-129", S_OK, 1, "127"},
    {2, "  +12abc", S_OK, 1, "12"},
    {2, "abc", E_INVALIDARG, 0, nullptr},
    {2, "2147483648", E_INVALIDARG, 0, nullptr},
    // unsigned char: low 8 bits, widened without sign
    {3, "255", S_OK, 2, "255"},
    {3, "256", S_OK, 2, "0"},
    {3, "300", S_OK, 2, "44"},
    {3, "-1", S_OK, 2, "255"},
    // short / unsigned short: low 16 bits
    {6, "-32768", S_OK, 4, "-32768"},
    {6, "32768", S_OK, 4, "-32768"},
    {6, "70000", S_OK, 4, "4464"},
    {6, "-1", S_OK, 4, "-1"},
    {7, "65535", S_OK, 8, "65535"},
    {7, "65536", S_OK, 8, "0"},
    {7, "-1", S_OK, 8, "65535"},
    {7, "x", E_INVALIDARG, 0, nullptr},
    // int: 32-bit signed, out of range rejected
    {4, "2147483647", S_OK, 16, "2147483647"},
    {4, "-2147483648", S_OK, 16, "-2147483648"},
    {4, " \t\n\v\f\r42xyz", S_OK, 16, "42"},
    {4, "+7", S_OK, 16, "7"},
    {4, "-0", S_OK, 16, "0"},
    {4, "007", S_OK, 16, "7"},
    {4, "0x1A", S_OK, 16, "0"},
    {4, "12.9", S_OK, 16, "12"},
    {4, "2147483648", E_INVALIDARG, 0, nullptr},
    {4, "-2147483649", E_INVALIDARG, 0, nullptr},
    {4, "99999999999999999999999", E_INVALIDARG, 0, nullptr},
    {4, "+-5", E_INVALIDARG, 0, nullptr},
    {4, "--5", E_INVALIDARG, 0, nullptr},
    {4, "- 5", E_INVALIDARG, 0, nullptr},
    {4, "+", E_INVALIDARG, 0, nullptr},
    {4, "   ", E_INVALIDARG, 0, nullptr},
    {4, "", E_INVALIDARG, 0, nullptr},
    // unsigned int: a minus sign wraps as strtoul does; the magnitude must fit 32 bits
    {5, "4294967295", S_OK, 64, "4294967295"},
    {5, "-1", S_OK, 64, "4294967295"},
    {5, "-4294967295", S_OK, 64, "1"},
    {5, "4294967296", E_INVALIDARG, 0, nullptr},
    {5, "-4294967296", E_INVALIDARG, 0, nullptr},
    // long long / unsigned long long
    {8, "9223372036854775807", S_OK, 32, "9223372036854775807"},
    {8, "-9223372036854775808", S_OK, 32, "-9223372036854775808"},
    {8, "9223372036854775808", E_INVALIDARG, 0, nullptr},
    {8, "-9223372036854775809", E_INVALIDARG, 0, nullptr},
    {9, "18446744073709551615", S_OK, 128, "18446744073709551615"},
    {9, "-1", S_OK, 128, "18446744073709551615"},
    {9, "18446744073709551616", E_INVALIDARG, 0, nullptr},
    // float: general notation with 8 significant digits
    {10, "2.5", S_OK, 256, "2.5"},
    {10, "3.14159265358979", S_OK, 256, "3.1415927"},
    {10, "12345678", S_OK, 256, "12345678"},
    {10, "100000000", S_OK, 256, "1e+08"},
    {10, "0.0001", S_OK, 256, "9.9999997e-05"},  // as printf renders the float 0.0001f
    {10, "6.103515625e-05", S_OK, 256, "6.1035156e-05"},
    {10, "  -0.125x", S_OK, 256, "-0.125"},
    {10, "+1.5", S_OK, 256, "1.5"},
    {10, "1e39", E_INVALIDARG, 0, nullptr},
    {10, "+-1", E_INVALIDARG, 0, nullptr},
    {10, "abc", E_INVALIDARG, 0, nullptr},
    {10, ".", E_INVALIDARG, 0, nullptr},
    // double: 16 significant digits
    {11, "2.5", S_OK, 512, "2.5"},
    {11, "0.1", S_OK, 512, "0.1"},
    {11, "0.0", S_OK, 512, "0"},
    {11, "-1e-300", S_OK, 512, "-1e-300"},
    // 17 digits where 16 would read back as another double
    {11, "123456789012345678", S_OK, 512, "1.2345678901234568e+17"},
    {11, "3.141592653589793238", S_OK, 512, "3.141592653589793"},
    {11, "1,5", S_OK, 512, "1"},
    {11, "1e400", E_INVALIDARG, 0, nullptr},
    {11, "e5", E_INVALIDARG, 0, nullptr},
    // text types, file included: the text itself
    {1, "hello world", S_OK, 4096, "hello world"},
    {12, "true", S_OK, 4096, "true"},
    {13, "int main() {}", S_OK, 4096, "int main() {}"},
    {14, "0xFF", S_OK, 4096, "0xFF"},
    {15, "/tmp/a b.txt", S_OK, 4096, "/tmp/a b.txt"},
    {16, "  padded  ", S_OK, 4096, "  padded  "},
    // no text form
    {-1, "1", E_UNEXPECTED, 0, nullptr},
    {17, "1", E_UNEXPECTED, 0, nullptr},
};

TEST(ValueText, ParseAndRenderEveryDataType) {
  for (const TextCase& row : kTextCases) {
    SCOPED_TRACE(::testing::Message() << "data type " << row.dataType << ", text \"" << row.text << "\"");
    ZEPPropertyValue record{0xDEADBEEF, "untouched", 77};
    const ZEPResult result = ParseValueText(row.dataType, row.text, record);
    EXPECT_EQ(result, row.result);
    if (ZEPFailed(result)) {
      // A rejected text changes nothing.
      EXPECT_EQ(record.rawValue, 0xDEADBEEFu);
      EXPECT_STREQ(record.text, "untouched");
      EXPECT_EQ(record.valueKind, 77u);
      continue;
    }
    EXPECT_EQ(record.valueKind, row.kind);
    std::string rendered;
    ASSERT_EQ(FormatValueText(row.dataType, record, rendered), S_OK);
    EXPECT_EQ(rendered, row.rendered);
    // The rendered text reads back as the same value.
    ZEPPropertyValue again{0, nullptr, 0};
    ASSERT_EQ(ParseValueText(row.dataType, rendered.c_str(), again), S_OK);
    if (row.kind != ZEP_VALUE_TEXT) {
      EXPECT_EQ(again.rawValue, record.rawValue);
    }
    std::string twice;
    ASSERT_EQ(FormatValueText(row.dataType, again, twice), S_OK);
    EXPECT_EQ(twice, rendered);
  }
}

TEST(ValueText, NumbersOccupyTheLowBytesOfTheRawValue) {
  ZEPPropertyValue record{};
  ASSERT_EQ(ParseValueText(2, "-5", record), S_OK);
  EXPECT_EQ(record.rawValue, 0xFBu);
  EXPECT_EQ(record.text, nullptr);
  ASSERT_EQ(ParseValueText(6, "-2", record), S_OK);
  EXPECT_EQ(record.rawValue, 0xFFFEu);
  ASSERT_EQ(ParseValueText(4, "-1", record), S_OK);
  EXPECT_EQ(record.rawValue, 0xFFFFFFFFu);
  ASSERT_EQ(ParseValueText(0, "true", record), S_OK);
  EXPECT_EQ(record.rawValue, 1u);
  ASSERT_EQ(ParseValueText(10, "1.5", record), S_OK);
  EXPECT_EQ(record.rawValue, 0x3FC00000u);
  EXPECT_EQ(ZEPPropertyValueAs<float>(record), 1.5f);
  ASSERT_EQ(ParseValueText(11, "1.5", record), S_OK);
  EXPECT_EQ(record.rawValue, 0x3FF8000000000000u);
}

TEST(ValueText, RenderingChecksTheValueKind) {
  std::string out = "before";
  EXPECT_EQ(FormatValueText(4, ZEPMakePropertyValue(2.5), out), E_UNEXPECTED);
  EXPECT_EQ(FormatValueText(1, ZEPMakePropertyValue(std::int32_t{1}), out), E_UNEXPECTED);
  EXPECT_EQ(FormatValueText(11, ZEPPropertyValue{0, nullptr, 0}, out), E_UNEXPECTED);
  EXPECT_EQ(FormatValueText(17, ZEPMakeTextPropertyValue("x"), out), E_UNEXPECTED);
  EXPECT_EQ(out, "before");
  // Records made by hand render by their width: a char of raw 0xFB is -5.
  EXPECT_EQ(FormatValueText(2, ZEPPropertyValue{0xFB, nullptr, 1}, out), S_OK);
  EXPECT_EQ(out, "-5");
  EXPECT_EQ(FormatValueText(3, ZEPPropertyValue{0xFB, nullptr, 2}, out), S_OK);
  EXPECT_EQ(out, "251");
  EXPECT_EQ(FormatValueText(11, ZEPMakePropertyValue(-0.5), out), S_OK);
  EXPECT_EQ(out, "-0.5");
}

TEST(ValueText, VisibleText) {
  EXPECT_FALSE(zep::IsVisibleText(nullptr));
  EXPECT_FALSE(zep::IsVisibleText(""));
  EXPECT_FALSE(zep::IsVisibleText(" \t\r\n "));
  EXPECT_TRUE(zep::IsVisibleText(" x "));
  // Only blank, tab, line feed and carriage return count as empty.
  EXPECT_TRUE(zep::IsVisibleText("\v"));
  EXPECT_TRUE(zep::IsVisibleText("\f"));
}

// Restores the process locale however the test ends.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  bool active() const { return active_; }

 private:
  std::string saved_;
  bool active_ = false;
};

TEST(ValueText, TextFormsIgnoreADecimalCommaLocale) {
  ScopedLocale locale("de_DE.UTF-8");
  if (!locale.active()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/deps.sh generates it)";
  ASSERT_EQ(std::localeconv()->decimal_point[0], ',');
  for (std::int32_t dataType : {10, 11}) {
    SCOPED_TRACE(dataType);
    ZEPPropertyValue record{};
    ASSERT_EQ(ParseValueText(dataType, "2.5", record), S_OK);
    std::string text;
    ASSERT_EQ(FormatValueText(dataType, record, text), S_OK);
    EXPECT_EQ(text, "2.5");
    // A comma is not a decimal separator: it ends the number.
    ASSERT_EQ(ParseValueText(dataType, "2,5", record), S_OK);
    ASSERT_EQ(FormatValueText(dataType, record, text), S_OK);
    EXPECT_EQ(text, "2");
  }
  ZEPPropertyValue record{};
  ASSERT_EQ(ParseValueText(8, "-1234567", record), S_OK);
  std::string text;
  ASSERT_EQ(FormatValueText(8, record, text), S_OK);
  EXPECT_EQ(text, "-1234567");
}

}  // namespace
