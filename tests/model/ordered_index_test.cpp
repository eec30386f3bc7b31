// The B+ tree index and the inline text, against std::map over long random runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/ordered_index.h"
#include "foundation/small_text.h"

namespace {

// Walks the index and the map side by side, so the index must yield its keys in ascending order
// with equal values. A difference only clears a flag, which gives one failure per comparison
// instead of one for each entry.
template <class Index, class Reference>
void ExpectSame(const Index& index, const Reference& reference) {
  ASSERT_EQ(index.Size(), reference.size());
  auto expected = reference.begin();
  bool ordered = true;
  index.ForEach([&](auto key, auto value) {
    if (expected == reference.end() || !(key == expected->first) || value != expected->second) ordered = false;
    // The guard keeps the iterator from running past the end should the index yield more entries
    // than it claims to hold.
    if (expected != reference.end()) ++expected;
  });
  EXPECT_TRUE(ordered);
}

TEST(OrderedIndexTest, AgreesWithAnOrderedMapOnIds) {
  zep::OrderedIndex<std::uint32_t, std::uint64_t> index;
  std::map<std::uint32_t, std::uint64_t> reference;
  // A fixed seed makes each run use the same sequence, so a failure can be repeated.
  std::mt19937 random(7);
  // Runs of growth and shrinkage, with mostly ascending keys as the graphs give them.
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    for (int step = 0; step < 20000; ++step) {
      // Even rounds ascend in steps of three, shifted by the round: 0, 3, 6 in round 0 and 2, 5, 8
      // in round 2. Odd rounds draw from 50000 values and so hit many keys already held.
      const std::uint32_t key = round % 2 == 0 ? static_cast<std::uint32_t>(step * 3 + round)
                                               : static_cast<std::uint32_t>(random() % 50000);
      const std::uint64_t value = random();
      const bool inserted = index.Insert(key, value);
      // Like emplace, Insert refuses a key already held and keeps its old value; the comparison
      // after the loop would show an overwritten one.
      EXPECT_EQ(inserted, reference.emplace(key, value).second);
    }
    ExpectSame(index, reference);
    for (int step = 0; step < 25000; ++step) {
      const std::uint32_t key = static_cast<std::uint32_t>(random() % 60000);
      const bool erased = index.Erase(key);
      EXPECT_EQ(erased, reference.erase(key) == 1);
      const auto* found = index.Find(static_cast<std::uint32_t>(random() % 60000));
      (void)found;
    }
    ExpectSame(index, reference);
    for (const auto& [key, value] : reference) {
      const auto* found = index.Find(key);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(*found, value);
    }
  }
  // Empties the index from the smallest key upwards, then checks that an emptied index can be
  // filled again.
  while (!reference.empty()) {
    EXPECT_TRUE(index.Erase(reference.begin()->first));
    reference.erase(reference.begin());
  }
  EXPECT_TRUE(index.Empty());
  EXPECT_EQ(index.Find(3), nullptr);
  EXPECT_TRUE(index.Insert(3, 9));
  EXPECT_EQ(*index.Find(3), 9u);
}

// Keys beyond the largest take a short way into the last leaf: it must stay the leaf of the
// largest keys when leaves fill, split and go, and a key beyond it must be found absent.
TEST(OrderedIndexTest, AscendingKeysAfterTheLargestWentAway) {
  zep::OrderedIndex<std::uint32_t, std::uint64_t> index;
  std::map<std::uint32_t, std::uint64_t> reference;
  std::uint32_t next = 0;
  // Adds keys two apart, each beyond the largest: first absent, then inserted, then refused a
  // second time. The position in next carries over between calls.
  const auto append = [&](int count) {
    for (int i = 0; i < count; ++i, next += 2) {
      EXPECT_EQ(index.Find(next), nullptr);
      EXPECT_TRUE(index.Insert(next, next * 7));
      EXPECT_FALSE(index.Insert(next, 1));
      reference.emplace(next, next * 7);
    }
  };
  const auto eraseLargest = [&](int count) {
    for (int i = 0; i < count && !reference.empty(); ++i) {
      const std::uint32_t largest = std::prev(reference.end())->first;
      EXPECT_TRUE(index.Erase(largest));
      reference.erase(largest);
    }
  };
  append(3000);
  eraseLargest(100);  // several whole leaves, the last among them
  // The keys 0 to 5998 lose their top hundred, which leaves 5798 as the largest. Appending goes on
  // at 5799, right beside it and inside the range just erased.
  next = std::prev(reference.end())->first + 1;
  append(500);
  // A key between held ones, then appends again.
  EXPECT_TRUE(index.Insert(1, 1));
  reference.emplace(1, 1);
  append(100);
  eraseLargest(static_cast<int>(reference.size()));
  EXPECT_TRUE(index.Empty());
  EXPECT_EQ(index.Find(0), nullptr);
  // Starts over at 5 in an index that has been emptied, so no trace of the former last leaf may be
  // used.
  next = 5;
  append(40);
  ExpectSame(index, reference);
  for (const auto& [key, value] : reference) {
    const auto* found = index.Find(key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, value);
  }
  EXPECT_EQ(index.Find(next + 1), nullptr);
}

TEST(OrderedIndexTest, AgreesWithAnOrderedMapOnTexts) {
  zep::OrderedIndex<zep::SmallText, int> index;
  std::map<std::string, int> reference;
  std::mt19937 random(11);
  // About one name in four is long. The numbers come from only 30000 values, so over 60000 steps
  // names recur and erasing and finding also meet keys that exist.
  const auto text = [&] {
    // Short names and some longer than the inline room, with shared prefixes.
    std::string name = random() % 4 == 0 ? "a_rather_long_node_name_" : "n";
    name += std::to_string(random() % 30000);
    return name;
  };
  // First a run of keys in ascending order, as identifiers come, some beyond the inline room.
  for (int step = 0; step < 5000; ++step) {
    char key[48];
    // Padding to five digits makes text order follow the step within each form: m00010 sorts after
    // m00008, whereas m10 would sort before m8. The longest key has 34 characters and fits the
    // buffer.
    std::snprintf(key, sizeof key, step % 3 == 0 ? "m_rather_long_ascending_name_%05d" : "m%05d", step);
    EXPECT_TRUE(index.InsertOrAssign(key, step));
    reference[key] = step;
  }
  ExpectSame(index, reference);
  for (int step = 0; step < 60000; ++step) {
    const std::string key = text();
    switch (random() % 4) {
      case 0:
      case 1: {
        const int value = static_cast<int>(random() % 1000);
        // The result is true only for a new key. Assigning to a held key returns false but must
        // still replace the value.
        EXPECT_EQ(index.InsertOrAssign(key, value), reference.find(key) == reference.end());
        reference[key] = value;
        break;
      }
      case 2: {
        const auto found = reference.find(key);
        const int expected = found != reference.end() ? found->second : -1;
        // Removes the key only if its value is 5. The map drops it in the same case, so the plain
        // Erase that follows must then find nothing on either side.
        EXPECT_EQ(index.EraseIf(key, 5), found != reference.end() && expected == 5);
        if (found != reference.end() && expected == 5) reference.erase(found);
        EXPECT_EQ(index.Erase(key), reference.erase(key) == 1);
        break;
      }
      default: {
        const auto* found = index.Find(key);
        const auto expected = reference.find(key);
        ASSERT_EQ(found != nullptr, expected != reference.end());
        if (found != nullptr) {
          EXPECT_EQ(*found, expected->second);
        }
      }
    }
  }
  ExpectSame(index, reference);
  index.Clear();
  EXPECT_EQ(index.Size(), 0u);
}

TEST(SmallTextTest, InlineAndHeldTexts) {
  // Lengths 0, 1, 15, 16 and 100: the middle two differ by a single character, to catch a text
  // that loses its last one or its terminator.
  const std::string cases[] = {"", "a", "fifteen chars..", "sixteen chars...", std::string(100, 'x')};
  for (const std::string& value : cases) {
    SCOPED_TRACE(value);
    zep::SmallText text(value);
    EXPECT_EQ(text.View(), value);
    EXPECT_EQ(std::string(text.c_str()), value);
    zep::SmallText copy(text);
    zep::SmallText moved(std::move(copy));
    EXPECT_EQ(moved.View(), value);
    // Reading copy after the move is intended: SmallText promises an empty source, which
    // std::string does not.
    EXPECT_TRUE(copy.empty());
    // Takes the text from its first length to a short one and back, so the storage has to change
    // its form in both directions for long values.
    moved.Assign("short");
    EXPECT_EQ(moved.View(), "short");
    moved = text;
    EXPECT_EQ(moved.size(), value.size());
  }
}

}  // namespace
