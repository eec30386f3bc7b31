// The graph algorithm of the hierarchical sort over plain integer vertices: a depth-first search
// (Boost Graph Library) that records predecessors, back-arc targets and the finishing order, and
// the level pass over that record. The sort feeds it the vertices of a model graph; the
// benchmark feeds it generated integers, so both measure the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "zep/base.h"

namespace zep {

// An arc from vertex `first` to vertex `second`; a vertex's arcs are followed in the order of
// the arc list.
using LevelArc = std::pair<std::uint32_t, std::uint32_t>;

// What the depth-first search records.
struct SearchRecord {
  // The source of every arc into vertex v, in the order the search examined them:
  // predecessors[predecessorStart[v] .. predecessorStart[v + 1]). A parallel arc records its
  // source twice, which changes no level: only the largest predecessor level counts.
  std::vector<std::uint32_t> predecessorStart;
  std::vector<std::uint32_t> predecessors;
  // The vertices in the order they finished; the finish list is this read back to front.
  std::vector<std::uint32_t> finished;
  // The target of every back arc (self-loops included) in the order found; the cycle-candidate
  // list is this read back to front.
  std::vector<std::uint32_t> backTargets;
};

// Runs depth_first_search over the vertices 0 .. vertexCount - 1 and `arcs`, starting from every
// unvisited vertex in vertex order. Every arc end must be below vertexCount. Throws
// std::bad_alloc.
void SearchDepthFirst(std::uint32_t vertexCount, const std::vector<LevelArc>& arcs, SearchRecord& record);

// What the level pass yields.
struct LevelPass {
  // Per vertex: its level, or -1 for a sink (which takes the highest level afterwards).
  std::vector<std::int32_t> level;
  // The sinks in the order met; the sink list is this read back to front.
  std::vector<std::uint32_t> sinks;
  std::int32_t highest = 0;
};

// What the caller answers for a vertex of the level pass.
inline constexpr ZEPResult kLevelPlaced = S_OK;
inline constexpr ZEPResult kLevelSink = S_FALSE;

// How many vertices ahead of the walk the level pass announces (see PassLevels).
inline constexpr std::size_t kLevelLookahead = 16;

// Walks the finish list front to back. For every vertex v it computes the level that its
// placed predecessors give (0 without predecessors) and calls visit(v, level): the caller
// answers kLevelSink for a sink, kLevelPlaced once it has placed v at `level`, or a failure,
// which ends the pass. Back arcs do not push their targets down: a predecessor reached only
// over a back arc has no level yet when v comes. ahead(w) is called kLevelLookahead vertices
// before visit(w), so that a caller whose vertices stand for objects scattered in memory can
// fetch them early (the walk order has nothing to do with where they lie).
template <class Visit, class Ahead>
ZEPResult PassLevels(const SearchRecord& record, LevelPass& pass, Visit&& visit, Ahead&& ahead) {
  const std::size_t vertexCount = record.finished.size();
  pass.level.assign(vertexCount, -1);
  pass.sinks.clear();
  pass.highest = 0;
  std::int32_t highest = 0;
  for (std::size_t i = 0; i < kLevelLookahead && i < vertexCount; ++i) ahead(record.finished[vertexCount - 1 - i]);
  for (std::size_t step = 0; step < vertexCount; ++step) {
    const std::uint32_t v = record.finished[vertexCount - 1 - step];
    if (step + kLevelLookahead < vertexCount) ahead(record.finished[vertexCount - 1 - step - kLevelLookahead]);
    const std::uint32_t* first = record.predecessors.data() + record.predecessorStart[v];
    const std::uint32_t* last = record.predecessors.data() + record.predecessorStart[v + 1];
    std::int32_t level = -1;
    if (first == last) {
      level = 0;
      if (highest < 1) highest = 1;
    } else {
      for (const std::uint32_t* p = first; p != last; ++p) {
        const std::int32_t before = pass.level[*p];
        if (before >= 0 && before + 1 > level) level = before + 1;
      }
      if (level > highest) highest = level;
    }
    if (level < 0) level = 0;
    const ZEPResult answer = visit(v, level);
    if (ZEPFailed(answer)) {
      pass.highest = highest;
      return answer;
    }
    if (answer == kLevelSink) {
      pass.sinks.push_back(v);
    } else {
      pass.level[v] = level;
    }
  }
  pass.highest = highest;
  return S_OK;
}

// The vertices by level: those of level L are order[start[L] .. start[L + 1]), each level in
// placement order, the sinks last on the highest level.
struct LevelLists {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> order;
};

// Lists the vertices that `placed` holds in placement order, and, after a pass that ran to the
// end, the sinks (in the order of the sink list). Throws std::bad_alloc.
void ListLevels(const LevelPass& pass, const std::vector<std::uint32_t>& placed, bool withSinks, LevelLists& lists);

template <class Visit>
ZEPResult PassLevels(const SearchRecord& record, LevelPass& pass, Visit&& visit) {
  return PassLevels(record, pass, std::forward<Visit>(visit), [](std::uint32_t) {});
}

}  // namespace zep
