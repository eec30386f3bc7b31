#include "analysis/depth_first_levels.h"

#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/depth_first_search.hpp>
#include <boost/property_map/shared_array_property_map.hpp>

namespace zep {

namespace {

// A compressed adjacency list: building it from an unsorted arc list keeps each vertex's arcs
// in the order of the list, and costs two passes instead of one allocation per vertex.
using ArcGraph = boost::compressed_sparse_row_graph<boost::directedS, boost::no_property, boost::no_property,
                                                    boost::no_property, std::uint32_t, std::uint32_t>;

// Records the three events the level pass needs. BGL copies visitors, so this one only points
// at the record and at the fill positions of the predecessor lists.
class RecordingVisitor : public boost::default_dfs_visitor {
 public:
  RecordingVisitor(SearchRecord* record, std::uint32_t* fill) : record_(record), fill_(fill) {}

  template <class Edge, class Graph>
  void examine_edge(Edge arc, const Graph& graph) const {
    const std::uint32_t to = boost::target(arc, graph);
    record_->predecessors[fill_[to]++] = static_cast<std::uint32_t>(boost::source(arc, graph));
  }

  template <class Edge, class Graph>
  void back_edge(Edge arc, const Graph& graph) const {
    record_->backTargets.push_back(static_cast<std::uint32_t>(boost::target(arc, graph)));
  }

  template <class Vertex, class Graph>
  void finish_vertex(Vertex vertex, const Graph&) const {
    record_->finished.push_back(static_cast<std::uint32_t>(vertex));
  }

 private:
  SearchRecord* record_;
  std::uint32_t* fill_;
};

}  // namespace

void SearchDepthFirst(std::uint32_t vertexCount, const std::vector<LevelArc>& arcs, SearchRecord& record) {
  record.predecessorStart.assign(static_cast<std::size_t>(vertexCount) + 1, 0);
  record.predecessors.assign(arcs.size(), 0);
  record.finished.clear();
  record.finished.reserve(vertexCount);
  record.backTargets.clear();
  if (vertexCount == 0) return;

  // Every arc is examined exactly once, so each predecessor list has the size of the vertex's
  // in-degree: the lists are laid out before the search and filled in place.
  for (const LevelArc& arc : arcs) ++record.predecessorStart[arc.second + 1];
  for (std::uint32_t v = 0; v < vertexCount; ++v) record.predecessorStart[v + 1] += record.predecessorStart[v];
  std::vector<std::uint32_t> fill(record.predecessorStart.begin(), record.predecessorStart.end() - 1);

  const ArcGraph graph(boost::edges_are_unsorted_multi_pass, arcs.begin(), arcs.end(), vertexCount);
  auto colors =
      boost::make_shared_array_property_map(vertexCount, boost::white_color, boost::get(boost::vertex_index, graph));
  boost::depth_first_search(graph, RecordingVisitor(&record, fill.data()), colors);
}

void ListLevels(const LevelPass& pass, const std::vector<std::uint32_t>& placed, bool withSinks, LevelLists& lists) {
  const auto levels = static_cast<std::size_t>(pass.highest) + 1;
  lists.start.assign(levels + 1, 0);
  for (const std::uint32_t v : placed) ++lists.start[static_cast<std::size_t>(pass.level[v]) + 1];
  if (withSinks) lists.start[levels] += static_cast<std::uint32_t>(pass.sinks.size());
  for (std::size_t level = 0; level < levels; ++level) lists.start[level + 1] += lists.start[level];
  lists.order.resize(lists.start[levels]);
  std::vector<std::uint32_t> fill(lists.start.begin(), lists.start.end() - 1);
  for (const std::uint32_t v : placed) lists.order[fill[static_cast<std::size_t>(pass.level[v])]++] = v;
  if (withSinks) {
    for (auto sink = pass.sinks.rbegin(); sink != pass.sinks.rend(); ++sink) lists.order[fill[levels - 1]++] = *sink;
  }
}

}  // namespace zep
