// The search and level pass over generated digraphs: every arc of an acyclic graph leads to a
// deeper level, every vertex is listed once with the sinks on the last level, and removing the
// arcs into the cycle roots leaves no cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "analysis/depth_first_levels.h"

namespace {

struct Sorted {
  zep::SearchRecord record;
  zep::LevelPass pass;
  zep::LevelLists lists;
  std::vector<std::int32_t> levelOf;  // from the lists
};

// Runs the search, the level pass and the listing in that order, each fed by the one before, then
// inverts the lists into levelOf so that tests can look up a level by vertex.
Sorted Sort(std::uint32_t vertices, const std::vector<zep::LevelArc>& arcs, const std::vector<std::uint32_t>& outDegree) {
  Sorted sorted;
  zep::SearchDepthFirst(vertices, arcs, sorted.record);
  std::vector<std::uint32_t> placed;
  EXPECT_EQ(zep::PassLevels(sorted.record, sorted.pass,
                            [&](std::uint32_t v, std::int32_t) {
                              // Sinks, isolated vertices included, are reported as such and kept
                              // out of `placed`, which holds the other vertices in the order the
                              // pass visits them.
                              if (outDegree[v] == 0) return zep::kLevelSink;
                              placed.push_back(v);
                              return zep::kLevelPlaced;
                            }),
            S_OK);
  zep::ListLevels(sorted.pass, placed, true, sorted.lists);
  // -1 stands for "not listed yet": it exposes a vertex listed twice in the loop below, and one
  // never listed in the caller's check.
  sorted.levelOf.assign(vertices, -1);
  // Level i covers order[start[i]] up to, but not including, order[start[i + 1]]. Adding 1 on the
  // left, not subtracting on the right, keeps an empty `start` from wrapping around.
  for (std::size_t level = 0; level + 1 < sorted.lists.start.size(); ++level) {
    for (std::uint32_t i = sorted.lists.start[level]; i < sorted.lists.start[level + 1]; ++i) {
      EXPECT_EQ(sorted.levelOf[sorted.lists.order[i]], -1) << "listed twice: " << sorted.lists.order[i];
      sorted.levelOf[sorted.lists.order[i]] = static_cast<std::int32_t>(level);
    }
  }
  return sorted;
}

// Repeatedly removes vertices that have no incoming arcs left. Vertices on a cycle, or reachable
// from one, never get to zero, so `done` falls short of `vertices`. Parallel arcs are counted in
// both `next` and `inDegree` and so cancel out.
bool Acyclic(std::uint32_t vertices, const std::vector<zep::LevelArc>& arcs) {
  std::vector<std::uint32_t> inDegree(vertices, 0);
  std::vector<std::vector<std::uint32_t>> next(vertices);
  for (const auto& [from, to] : arcs) {
    next[from].push_back(to);
    ++inDegree[to];
  }
  std::vector<std::uint32_t> ready;
  for (std::uint32_t v = 0; v < vertices; ++v) {
    if (inDegree[v] == 0) ready.push_back(v);
  }
  std::uint32_t done = 0;
  while (!ready.empty()) {
    const std::uint32_t v = ready.back();
    ready.pop_back();
    ++done;
    for (const std::uint32_t w : next[v]) {
      if (--inDegree[w] == 0) ready.push_back(w);
    }
  }
  return done == vertices;
}

TEST(DepthFirstLevels, GeneratedGraphs) {
  // The fixed seed repeats the same graphs on every run, so a failing round can be reproduced from
  // its trace.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const bool acyclic = round % 2 == 0;
    const auto vertices = static_cast<std::uint32_t>(1 + random() % 40);
    const auto arcCount = static_cast<std::size_t>(random() % 80);
    std::vector<zep::LevelArc> arcs;
    std::vector<std::uint32_t> outDegree(vertices, 0);
    for (std::size_t i = 0; i < arcCount; ++i) {
      std::uint32_t from = random() % vertices;
      std::uint32_t to = random() % vertices;
      if (acyclic) {
        if (from == to) continue;
        // Pointing every arc from the lower to the higher number rules out cycles: a drawn 7->3
        // becomes 3->7.
        if (from > to) std::swap(from, to);
      }
      arcs.emplace_back(from, to);  // self-loops and parallel arcs included when cyclic
      ++outDegree[from];
    }
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << vertices << " vertices, " << arcs.size()
                                      << " arcs");
    const Sorted sorted = Sort(vertices, arcs, outDegree);

    // One start per level from 0 to `highest`, plus an end mark: the chain 0->1->2 has highest 2
    // and starts {0, 1, 2, 3}.
    ASSERT_EQ(sorted.lists.start.size(), static_cast<std::size_t>(sorted.pass.highest) + 2);
    ASSERT_EQ(sorted.lists.order.size(), vertices);
    for (std::uint32_t v = 0; v < vertices; ++v) {
      ASSERT_GE(sorted.levelOf[v], 0) << "not listed: " << v;
      if (outDegree[v] == 0) {
        EXPECT_EQ(sorted.levelOf[v], sorted.pass.highest) << "sink " << v;
      }
    }
    if (acyclic) {
      EXPECT_TRUE(sorted.record.backTargets.empty());
      for (const auto& [from, to] : arcs) EXPECT_LT(sorted.levelOf[from], sorted.levelOf[to]) << from << "->" << to;
    } else {
      std::vector<bool> root(vertices, false);
      for (const std::uint32_t v : sorted.record.backTargets) root[v] = true;
      std::vector<zep::LevelArc> cut;
      for (const zep::LevelArc& arc : arcs) {
        // Drops every arc into a root, not just the one that closed a cycle.
        if (!root[arc.second]) cut.push_back(arc);
      }
      EXPECT_TRUE(Acyclic(vertices, cut));
      // Back targets must be absent exactly when the uncut graph has no cycle.
      EXPECT_EQ(Acyclic(vertices, arcs), sorted.record.backTargets.empty());
    }
  }
}

TEST(DepthFirstLevels, AFailureEndsThePassWhereItHappens) {
  // 0 -> 1 -> 2: the walk comes to 0, 1, 2 in that order and stops at 1.
  const std::vector<zep::LevelArc> arcs = {{0, 1}, {1, 2}};
  zep::SearchRecord record;
  zep::SearchDepthFirst(3, arcs, record);
  zep::LevelPass pass;
  std::vector<std::uint32_t> visited;
  EXPECT_EQ(zep::PassLevels(record, pass,
                            [&](std::uint32_t v, std::int32_t) {
                              visited.push_back(v);
                              return v == 1 ? E_UNEXPECTED : zep::kLevelPlaced;
                            }),
            E_UNEXPECTED);
  EXPECT_EQ(visited, (std::vector<std::uint32_t>{0, 1}));
  // Vertex 1 keeps -1 because its visit failed, and vertex 2 because the pass never came to it.
  EXPECT_EQ(pass.level, (std::vector<std::int32_t>{0, -1, -1}));
}

}  // namespace
