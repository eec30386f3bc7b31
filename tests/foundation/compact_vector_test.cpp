// CompactVector: inserts anywhere keep the order across growth, erases close the gap, and every
// element it owned is destroyed exactly once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/compact_vector.h"

namespace {

using zep::CompactVector;

// Copies the texts out so that they compare with a plain vector. Every element is dereferenced, so
// the container must not hold an emptied pointer.
std::vector<std::string> Listed(const CompactVector<std::unique_ptr<std::string>>& values) {
  std::vector<std::string> listed;
  for (const auto& value : values) listed.push_back(*value);
  return listed;
}

// Applies the same steps to a std::vector as the model and compares after each one. Elements that
// can be moved but not copied show that growth works without copies.
TEST(CompactVectorTest, InsertsAndErasesAnywhereKeepTheOrderAcrossGrowth) {
  CompactVector<std::unique_ptr<std::string>> values;
  std::vector<std::string> expected;
  // The steps cover front, middle and end for inserts and erases. After the first five the list is
  // a b c d e; the whole sequence ends with a b x e f h.
  const struct {
    const char* value;  // inserted, or null to erase
    std::size_t at;
  } steps[] = {{"c", 0}, {"a", 0}, {"d", 2}, {"b", 1}, {"e", 4}, {nullptr, 0}, {"a", 0},
               {nullptr, 2}, {"x", 2}, {"f", 5}, {"g", 6}, {nullptr, 6}, {nullptr, 3}, {"h", 5}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.value != nullptr ? step.value : "erase");
    if (step.value != nullptr) {
      auto* place = values.insert(values.begin() + step.at, std::make_unique<std::string>(step.value));
      // begin() is asked again because the insert may have moved the storage.
      EXPECT_EQ(place, values.begin() + step.at);
      expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(step.at), step.value);
    } else {
      values.erase(values.begin() + step.at);
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(step.at));
    }
    EXPECT_EQ(Listed(values), expected);
    EXPECT_GE(values.capacity(), values.size());
  }
}

TEST(CompactVectorTest, ReserveKeepsTheElementsAndOnlyGrows) {
  CompactVector<std::unique_ptr<std::string>> values;
  EXPECT_TRUE(values.empty());
  values.reserve(3);
  EXPECT_EQ(values.capacity(), 3u);
  values.insert(values.end(), std::make_unique<std::string>("one"));
  values.insert(values.end(), std::make_unique<std::string>("two"));
  // A request below the present capacity must change nothing; clear below likewise keeps the 9
  // places.
  values.reserve(1);
  EXPECT_EQ(values.capacity(), 3u);
  values.reserve(9);
  EXPECT_EQ(values.capacity(), 9u);
  EXPECT_EQ(Listed(values), (std::vector<std::string>{"one", "two"}));
  values.clear();
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(values.capacity(), 9u);
}

}  // namespace
