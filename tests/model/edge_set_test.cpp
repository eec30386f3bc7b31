// The edge set of a node at the sizes where its storage changes: in place, in a heap array, in a
// tree; and emptied while its edges are handed out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/edge_set.h"

namespace modeltest {
namespace {

// Stand-ins the set only compares.
IZEPEdge* FakeEdge(std::uintptr_t n) { return reinterpret_cast<IZEPEdge*>((n + 1) * 64); }

TEST(EdgeSetTest, KeepsItsOrderAtEverySize) {
  for (const std::uintptr_t count : {0u, 1u, 2u, 3u, 5u, 32u, 33u, 70u}) {
    SCOPED_TRACE(count);
    zep::EdgeSet set;
    std::vector<IZEPEdge*> expected;
    // Falling, then rising again: every insertion place is met.
    for (std::uintptr_t i = 0; i < count; ++i) {
      IZEPEdge* edge = FakeEdge(i % 2 == 0 ? count - i : i);
      if (std::find(expected.begin(), expected.end(), edge) == expected.end()) {
        EXPECT_TRUE(set.Insert(edge));
        expected.push_back(edge);
      }
      EXPECT_FALSE(set.Insert(edge));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(set.Size(), expected.size());
    EXPECT_EQ(set.Snapshot(), expected);
    EXPECT_FALSE(set.Contains(FakeEdge(1000)));
    EXPECT_FALSE(set.Erase(FakeEdge(1000)));

    std::vector<IZEPEdge*> kept;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(set.Contains(expected[i]));
      if (i % 3 == 1) {
        EXPECT_TRUE(set.Erase(expected[i]));
        EXPECT_FALSE(set.Contains(expected[i]));
      } else {
        kept.push_back(expected[i]);
      }
    }
    std::vector<IZEPEdge*> visited;
    set.ForEach([&](IZEPEdge* edge) { visited.push_back(edge); });
    EXPECT_EQ(visited, kept);

    // The set is empty while its edges are visited, and usable again afterwards.
    visited.clear();
    set.TakeAll([&](IZEPEdge* edge) {
      EXPECT_EQ(set.Size(), 0u);
      visited.push_back(edge);
    });
    EXPECT_EQ(visited, kept);
    EXPECT_EQ(set.Size(), 0u);
    EXPECT_TRUE(set.Insert(FakeEdge(7)));
    EXPECT_EQ(set.Snapshot(), std::vector<IZEPEdge*>{FakeEdge(7)});
  }
}

}  // namespace
}  // namespace modeltest
