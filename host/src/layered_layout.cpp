#include "zephost/layered_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

#include "foundation/guard.h"
#include "foundation/reference.h"
#include "foundation/text.h"
#include "zep/analysis.h"
#include "zep/guids.h"
#include "zep/property.h"

namespace zephost {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Node pointer to its place in the graph's list: open addressing over one table, so that the
// millions of look-ups of a large graph allocate nothing.
class NodeIndex {
 public:
  explicit NodeIndex(std::size_t count) {
    std::size_t capacity = 16;
    shift_ = 60;
    while (capacity < 2 * count) {
      capacity <<= 1;
      --shift_;
    }
    slots_.assign(capacity, Slot{nullptr, kNone});
    mask_ = capacity - 1;
  }

  void Insert(IZEPNode* node, std::uint32_t place) {
    for (std::size_t slot = Hash(node);; slot = (slot + 1) & mask_) {
      if (slots_[slot].node == nullptr || slots_[slot].node == node) {
        slots_[slot] = Slot{node, place};
        return;
      }
    }
  }

  std::uint32_t Find(IZEPNode* node) const {
    if (node == nullptr) return kNone;
    for (std::size_t slot = Hash(node);; slot = (slot + 1) & mask_) {
      if (slots_[slot].node == node) return slots_[slot].place;
      if (slots_[slot].node == nullptr) return kNone;
    }
  }

 private:
  struct Slot {
    IZEPNode* node;
    std::uint32_t place;
  };

  std::size_t Hash(IZEPNode* node) const {
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(node) * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 60;
};

// Neighbours of every node in compressed rows.
struct Adjacency {
  std::vector<std::uint32_t> start;  // node count + 1
  std::vector<std::uint32_t> items;
};

// Crossings among the segments between neighbouring columns, by the order of their ends: each
// column's segments sorted by their first end, then the inversions of their second ends counted
// with a Fenwick tree.
class AdjacentCrossings {
 public:
  // `segments` join a vertex to one in the next column.
  AdjacentCrossings(std::vector<std::pair<std::uint32_t, std::uint32_t>> segments, const std::vector<std::uint32_t>& level,
                    const std::vector<std::uint32_t>& columnStart)
      : columnStart_(columnStart) {
    const std::size_t columns = columnStart.size() - 1;
    start_.assign(columns + 1, 0);
    for (const auto& segment : segments) ++start_[level[segment.first] + 1];
    for (std::size_t c = 0; c < columns; ++c) start_[c + 1] += start_[c];
    ends_.resize(segments.size());
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (const auto& segment : segments) ends_[fill[level[segment.first]]++] = segment;
  }

  std::uint64_t Count(const std::vector<std::uint32_t>& orderOf) {
    std::uint64_t crossings = 0;
    for (std::size_t c = 0; c + 1 < start_.size(); ++c) {
      pairs_.clear();
      for (std::uint32_t i = start_[c]; i < start_[c + 1]; ++i) pairs_.emplace_back(orderOf[ends_[i].first], orderOf[ends_[i].second]);
      if (pairs_.size() < 2) continue;
      std::sort(pairs_.begin(), pairs_.end());
      const std::size_t size = c + 2 < columnStart_.size() ? columnStart_[c + 2] - columnStart_[c + 1] : 0;
      tree_.assign(size + 1, 0);
      std::uint64_t seen = 0;
      for (const auto& [from, to] : pairs_) {
        // Earlier edges that end below this one cross it.
        std::uint64_t atOrAbove = 0;
        for (std::size_t k = to + 1; k > 0; k -= k & (~k + 1)) atOrAbove += tree_[k];
        crossings += seen - atOrAbove;
        for (std::size_t k = to + 1; k <= size; k += k & (~k + 1)) ++tree_[k];
        ++seen;
      }
    }
    return crossings;
  }

 private:
  const std::vector<std::uint32_t>& columnStart_;
  std::vector<std::uint32_t> start_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ends_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
  std::vector<std::uint64_t> tree_;
};

// The "all::node" position properties of a graph's model.
struct PositionProperties {
  IZEPProperty* x = nullptr;  // borrowed from the property manager
  IZEPProperty* y = nullptr;
  ZEPPtr<IZEPPropertyManager> manager;
};

std::size_t TextLength(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

// A piece of an edge between two vertices, low in the smaller column: between neighbouring
// columns, or across many where the edge got no bends.
struct Segment {
  std::uint32_t low, high;
};

// One graph's vertices: its nodes first, then the bends of its long edges. Each stands in the
// column of its level and knows its neighbours in the columns before and after its own.
struct Layers {
  std::uint32_t nodes = 0;
  std::uint32_t columns = 1;
  std::vector<std::uint32_t> level;        // of every vertex
  std::vector<std::uint32_t> firstBend;    // of every edge: its bend nearest the lower column, or kNone
  std::vector<std::uint32_t> columnStart;  // columns + 1
  std::vector<std::uint32_t> column;       // the vertices column by column, each from the top
  Adjacency before, after;

  std::uint32_t Vertices() const { return static_cast<std::uint32_t>(level.size()); }
};

// Each edge over more than one column runs through a chain of bends, one in each column it
// passes, that the ordering treats like nodes; within a budget, so that a graph of many long
// edges stays near-linear (the rest take part without bends).
std::vector<Segment> AddBends(const std::vector<LayeredEdge>& edges, Layers& layers) {
  std::vector<std::uint32_t>& level = layers.level;
  const std::uint64_t budget = static_cast<std::uint64_t>(layers.nodes) + edges.size() + 1024;
  layers.firstBend.assign(edges.size(), kNone);
  std::vector<Segment> segments;
  segments.reserve(edges.size());
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const LayeredEdge& edge = edges[e];
    const std::uint32_t a = level[edge.source], b = level[edge.target];
    if (a == b) continue;
    std::uint32_t low = a < b ? edge.source : edge.target;
    const std::uint32_t high = a < b ? edge.target : edge.source;
    const std::uint32_t from = std::min(a, b), to = std::max(a, b);
    if (to - from > 1 && level.size() - layers.nodes + (to - from - 1) <= budget) {
      layers.firstBend[e] = static_cast<std::uint32_t>(level.size());
      for (std::uint32_t l = from + 1; l < to; ++l) {
        const auto bend = static_cast<std::uint32_t>(level.size());
        level.push_back(l);
        segments.push_back(Segment{low, bend});
        low = bend;
      }
    }
    segments.push_back(Segment{low, high});
  }
  return segments;
}

// Columns in the sort's order within each (`sequence`), what the sort left out after it, the
// bends last.
void FillColumns(const std::vector<std::uint32_t>& sequence, Layers& layers) {
  const std::uint32_t vertices = layers.Vertices();
  std::vector<std::uint32_t>& columnStart = layers.columnStart;
  columnStart.assign(layers.columns + 1, 0);
  for (std::uint32_t v = 0; v < vertices; ++v) ++columnStart[layers.level[v] + 1];
  for (std::uint32_t c = 0; c < layers.columns; ++c) columnStart[c + 1] += columnStart[c];
  layers.column.resize(vertices);
  std::vector<std::uint32_t> fill(columnStart.begin(), columnStart.end() - 1);
  for (const std::uint32_t v : sequence) layers.column[fill[layers.level[v]]++] = v;
  for (std::uint32_t v = layers.nodes; v < vertices; ++v) layers.column[fill[layers.level[v]]++] = v;
}

// For each vertex its neighbours in the columns before and after its own.
void Connect(const std::vector<Segment>& segments, Layers& layers) {
  const std::uint32_t vertices = layers.Vertices();
  Adjacency& before = layers.before;
  Adjacency& after = layers.after;
  before.start.assign(vertices + 1, 0);
  after.start.assign(vertices + 1, 0);
  for (const Segment& segment : segments) {
    ++after.start[segment.low + 1];
    ++before.start[segment.high + 1];
  }
  for (std::uint32_t v = 0; v < vertices; ++v) {
    after.start[v + 1] += after.start[v];
    before.start[v + 1] += before.start[v];
  }
  after.items.resize(after.start[vertices]);
  before.items.resize(before.start[vertices]);
  std::vector<std::uint32_t> fillAfter(after.start.begin(), after.start.end() - 1);
  std::vector<std::uint32_t> fillBefore(before.start.begin(), before.start.end() - 1);
  for (const Segment& segment : segments) {
    after.items[fillAfter[segment.low]++] = segment.high;
    before.items[fillBefore[segment.high]++] = segment.low;
  }
}

// The segments between neighbouring columns, whose crossings the ordering counts.
std::vector<std::pair<std::uint32_t, std::uint32_t>> NeighbouringSegments(const std::vector<Segment>& segments,
                                                                          const std::vector<std::uint32_t>& level) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> adjacent;
  for (const Segment& segment : segments) {
    if (level[segment.low] + 1 == level[segment.high]) adjacent.emplace_back(segment.low, segment.high);
  }
  return adjacent;
}

// Order within the columns: barycentres of the neighbours' places (centred, so that columns of
// different sizes line up in the middle), nearer columns weighing more, a sweep down the columns
// against the ones before, then up against the ones after. Then neighbours in a column trade
// places while that removes crossings with the columns on either side (pairs of many edges are
// left alone: their count would cost their product). The order with the fewest crossings
// between neighbouring columns is kept.
class ColumnOrder {
 public:
  ColumnOrder(Layers& layers, std::vector<std::pair<std::uint32_t, std::uint32_t>> adjacent)
      : layers_(layers),
        rank_(layers.Vertices()),
        orderOf_(layers.Vertices()),
        crossings_(std::move(adjacent), layers.level, layers.columnStart),
        // Small graphs get passes until nothing moves; large ones two, which keeps them in seconds.
        passes_(layers.Vertices() <= 200'000 ? 8 : 2) {
    for (std::uint32_t c = 0; c < layers.columns; ++c) SetRanks(c);
  }

  // Leaves the columns in the best order found and returns its crossings.
  std::uint64_t Sweep(std::uint32_t sweeps) {
    if (sweeps > 0) Transpose();
    std::uint64_t fewest = crossings_.Count(orderOf_);
    std::vector<std::uint32_t> best = layers_.column;
    for (std::uint32_t sweep = 0; sweep < sweeps && fewest > 0; ++sweep) {
      for (std::uint32_t c = 1; c < layers_.columns; ++c) Reorder(c, layers_.before);
      for (std::uint32_t c = layers_.columns; c-- > 1;) Reorder(c - 1, layers_.after);
      Transpose();
      const std::uint64_t now = crossings_.Count(orderOf_);
      if (now >= fewest) break;  // a sweep that gains nothing is seldom followed by one that does
      fewest = now;
      best = layers_.column;
    }
    layers_.column = std::move(best);
    return fewest;
  }

 private:
  struct Keyed {
    double key;
    std::uint32_t order;  // the present one, so that equal keys keep it
    std::uint32_t vertex;
  };

  void SetRanks(std::uint32_t c) {
    const std::vector<std::uint32_t>& column = layers_.column;
    const std::uint32_t first = layers_.columnStart[c];
    const std::uint32_t size = layers_.columnStart[c + 1] - first;
    for (std::uint32_t i = 0; i < size; ++i) {
      rank_[column[first + i]] = i - (size - 1) / 2.0;
      orderOf_[column[first + i]] = i;
    }
  }

  // The weighted barycentre of a vertex's neighbours, or its own rank without any.
  double Barycentre(std::uint32_t v, const Adjacency& neighbours) const {
    const std::vector<std::uint32_t>& level = layers_.level;
    const std::uint32_t first = neighbours.start[v], last = neighbours.start[v + 1];
    if (last == first) return rank_[v];
    double sum = 0, weight = 0;
    for (std::uint32_t k = first; k < last; ++k) {
      const std::uint32_t u = neighbours.items[k];
      const std::uint32_t span = level[u] > level[v] ? level[u] - level[v] : level[v] - level[u];
      const double w = 1.0 / span;
      sum += w * rank_[u];
      weight += w;
    }
    return sum / weight;
  }

  void Reorder(std::uint32_t c, const Adjacency& neighbours) {
    std::vector<std::uint32_t>& column = layers_.column;
    const std::uint32_t first = layers_.columnStart[c], last = layers_.columnStart[c + 1];
    keyed_.clear();
    for (std::uint32_t i = first; i < last; ++i) keyed_.push_back(Keyed{Barycentre(column[i], neighbours), i, column[i]});
    std::sort(keyed_.begin(), keyed_.end(),
              [](const Keyed& a, const Keyed& b) { return a.key != b.key ? a.key < b.key : a.order < b.order; });
    for (std::size_t i = 0; i < keyed_.size(); ++i) column[first + i] = keyed_[i].vertex;
    SetRanks(c);
  }

  // The crossings between the edges of u and v, neighbours in a column, as they stand and with
  // the two swapped.
  void PairCrossings(std::uint32_t u, std::uint32_t v, std::uint64_t& kept, std::uint64_t& swapped) const {
    const std::vector<std::uint32_t>& level = layers_.level;
    for (const Adjacency* neighbours : {&layers_.before, &layers_.after}) {
      for (std::uint32_t i = neighbours->start[u]; i < neighbours->start[u + 1]; ++i) {
        const std::uint32_t a = neighbours->items[i];
        if (level[a] + 1 != level[u] && level[u] + 1 != level[a]) continue;
        for (std::uint32_t k = neighbours->start[v]; k < neighbours->start[v + 1]; ++k) {
          const std::uint32_t b = neighbours->items[k];
          if (level[b] != level[a]) continue;
          kept += orderOf_[a] > orderOf_[b] ? 1 : 0;
          swapped += orderOf_[a] < orderOf_[b] ? 1 : 0;
        }
      }
    }
  }

  std::uint64_t Degree(std::uint32_t v) const {
    const Adjacency& before = layers_.before;
    const Adjacency& after = layers_.after;
    return std::uint64_t{before.start[v + 1] - before.start[v]} + (after.start[v + 1] - after.start[v]);
  }

  void Transpose() {
    std::vector<std::uint32_t>& column = layers_.column;
    const std::vector<std::uint32_t>& columnStart = layers_.columnStart;
    for (std::uint32_t pass = 0; pass < passes_; ++pass) {
      std::uint64_t swaps = 0;
      for (std::uint32_t c = 0; c < layers_.columns; ++c) {
        for (std::uint32_t i = columnStart[c]; i + 1 < columnStart[c + 1]; ++i) {
          const std::uint32_t u = column[i], v = column[i + 1];
          if (Degree(u) * Degree(v) > 4096) continue;
          std::uint64_t kept = 0, swapped = 0;
          PairCrossings(u, v, kept, swapped);
          if (swapped >= kept) continue;
          std::swap(column[i], column[i + 1]);
          std::swap(rank_[u], rank_[v]);
          std::swap(orderOf_[u], orderOf_[v]);
          ++swaps;
        }
      }
      // Another pass is worth its time only while it still moves a fair share.
      if (swaps == 0 || swaps * 1000 < layers_.Vertices()) break;
    }
  }

  Layers& layers_;
  std::vector<double> rank_;
  std::vector<std::uint32_t> orderOf_;
  AdjacentCrossings crossings_;
  const std::uint32_t passes_;
  std::vector<Keyed> keyed_;
};

// The room every vertex takes in its column, and the columns' places from the left.
struct Room {
  std::vector<double> height;  // of every vertex
  std::vector<double> space;   // its height and the gap below it
  std::vector<double> columnX;
  std::vector<double> columnWidth;
};

// Each column stacked in its order, then pulled towards the centres of its neighbours as far as
// the order and the gaps allow: the least-squares placement of one column under those
// constraints, found by pooling adjacent violators in linear time.
class VerticalPlacement {
 public:
  VerticalPlacement(const Layers& layers, const Room& room) : layers_(layers), room_(room), y_(layers.column.size(), 0) {}

  // The top of every vertex, the topmost at 0.
  std::vector<double> Place() {
    Stack();
    for (std::uint32_t pass = 0; pass < 2; ++pass) {
      for (std::uint32_t c = 1; c < layers_.columns; ++c) Pull(c, layers_.before);
      for (std::uint32_t c = layers_.columns; c-- > 1;) Pull(c - 1, layers_.after);
    }
    double top = 0;
    for (std::size_t v = 0; v < y_.size(); ++v) top = v == 0 ? y_[v] : std::min(top, y_[v]);
    for (double& each : y_) each = std::round(each - top);
    return std::move(y_);
  }

 private:
  struct Block {
    double sum;
    double count;
    std::uint32_t first;
  };

  // Each column centred on 0.
  void Stack() {
    const std::vector<std::uint32_t>& column = layers_.column;
    const std::vector<std::uint32_t>& columnStart = layers_.columnStart;
    for (std::uint32_t c = 0; c < layers_.columns; ++c) {
      double extent = 0;
      for (std::uint32_t i = columnStart[c]; i < columnStart[c + 1]; ++i) extent += room_.space[column[i]];
      double top = -extent / 2;
      for (std::uint32_t i = columnStart[c]; i < columnStart[c + 1]; ++i) {
        y_[column[i]] = top;
        top += room_.space[column[i]];
      }
    }
  }

  void Pull(std::uint32_t c, const Adjacency& neighbours) {
    Targets(c, neighbours);
    Pool();
    const std::vector<std::uint32_t>& column = layers_.column;
    const std::uint32_t first = layers_.columnStart[c], last = layers_.columnStart[c + 1];
    double offset = 0;
    std::size_t b = 0;
    for (std::uint32_t i = first; i < last; ++i) {
      while (b + 1 < blocks_.size() && blocks_[b + 1].first <= i - first) ++b;
      y_[column[i]] = blocks_[b].sum / blocks_[b].count + offset;
      offset += room_.space[column[i]];
    }
  }

  // Where each vertex of the column wants its top, less the room of those above it.
  void Targets(std::uint32_t c, const Adjacency& neighbours) {
    const std::vector<std::uint32_t>& column = layers_.column;
    const std::vector<double>& height = room_.height;
    const std::uint32_t first = layers_.columnStart[c], last = layers_.columnStart[c + 1];
    target_.assign(last - first, 0);
    double offset = 0;
    for (std::uint32_t i = first; i < last; ++i) {
      const std::uint32_t v = column[i];
      double want = y_[v];
      const std::uint32_t from = neighbours.start[v], to = neighbours.start[v + 1];
      if (to > from) {
        double sum = 0;
        for (std::uint32_t k = from; k < to; ++k) sum += y_[neighbours.items[k]] + height[neighbours.items[k]] / 2;
        want = sum / (to - from) - height[v] / 2;
      }
      target_[i - first] = want - offset;
      offset += room_.space[v];
    }
  }

  // The targets in non-decreasing blocks, each at the mean of its members.
  void Pool() {
    blocks_.clear();
    for (std::uint32_t i = 0; i < target_.size(); ++i) {
      blocks_.push_back(Block{target_[i], 1, i});
      while (blocks_.size() > 1 &&
             blocks_[blocks_.size() - 2].sum / blocks_[blocks_.size() - 2].count >= blocks_.back().sum / blocks_.back().count) {
        const Block top = blocks_.back();
        blocks_.pop_back();
        blocks_.back().sum += top.sum;
        blocks_.back().count += top.count;
      }
    }
  }

  const Layers& layers_;
  const Room& room_;
  std::vector<double> y_;
  std::vector<Block> blocks_;
  std::vector<double> target_;
};

// Edges by the boxes' places, each long one through its bends: across each column it passes at
// the height of its slot there.
void RouteEdges(const Layers& layers, const std::vector<std::uint32_t>& placeOf, const Room& room, const std::vector<double>& y,
                LayeredGraph& out) {
  out.bends.clear();
  for (std::size_t e = 0; e < out.edges.size(); ++e) {
    LayeredEdge& edge = out.edges[e];
    const std::uint32_t a = layers.level[edge.source], b = layers.level[edge.target];
    edge.source = placeOf[edge.source];
    edge.target = placeOf[edge.target];
    if (layers.firstBend[e] == kNone) continue;
    const std::uint32_t bends = (a < b ? b - a : a - b) - 1;
    edge.firstBend = static_cast<std::uint32_t>(out.bends.size());
    edge.bendCount = 2 * bends;
    for (std::uint32_t k = 0; k < bends; ++k) {
      // Bends run from the lower column up; a backward edge walks them the other way.
      const std::uint32_t v = layers.firstBend[e] + (a < b ? k : bends - 1 - k);
      const std::uint32_t c = layers.level[v];
      const double left = room.columnX[c], right = room.columnX[c] + room.columnWidth[c];
      out.bends.push_back(LayeredPoint{a < b ? left : right, y[v]});
      out.bends.push_back(LayeredPoint{a < b ? right : left, y[v]});
    }
  }
}

// The extent of the boxes and bends from (0, 0).
void Measure(LayeredGraph& out) {
  out.width = out.height = 0;
  for (const LayeredNode& box : out.nodes) {
    out.width = std::max(out.width, box.x + box.width);
    out.height = std::max(out.height, box.y + box.height);
  }
  for (const LayeredPoint& bend : out.bends) out.height = std::max(out.height, bend.y);
}

class Layering {
 public:
  Layering(IZEPHierarchicalSort* sort, IZEPDebugMessage* sink, const LayeredLayoutOptions& options)
      : sort_(sort), sink_(sink), options_(options) {}

  ZEPResult Graph(IZEPGraph* graph, IZEPNode* holder, LayeredLayout& out) {
    if (!visited_.insert(graph).second) return S_OK;  // a graph held twice is laid out once
    const std::size_t slot = out.graphs.size();
    out.graphs.emplace_back();
    out.graphs[slot].graph = graph;
    out.graphs[slot].holder = holder;
    ZEPResult result = One(graph, out.graphs[slot]);
    if (ZEPFailed(result) || !options_.subgraphs) return result;
    // Nodes are moved into column order; the held graphs follow in the order of their holders.
    std::vector<std::pair<IZEPNode*, IZEPGraph*>> held;
    for (const LayeredNode& node : out.graphs[slot].nodes) {
      if (IZEPGraph* subgraph = node.node->GetSubgraph()) held.emplace_back(node.node, subgraph);
    }
    for (const auto& [node, subgraph] : held) {
      result = Graph(subgraph, node, out);
      if (ZEPFailed(result)) return result;
    }
    return S_OK;
  }

 private:
  ZEPResult Fail(ZEPResult result, const char* what, IZEPGraph* graph) {
    if (sink_ != nullptr) {
      sink_->ReportError("Layered layout: %s on graph(%s) (0x%08X).", what, zep::NameOf(graph),
                         static_cast<unsigned>(result));
    }
    return result;
  }

  ZEPResult Properties(IZEPGraph* graph) {
    if (properties_.manager) return S_OK;
    IZEPGraphModel* model = graph->GetGraphModel();
    if (model == nullptr) return Fail(E_UNEXPECTED, "the graph belongs to no model", graph);
    ZEPResult result = model->QueryObject(&GUID_A37D412B, properties_.manager.PutVoid());
    if (ZEPFailed(result) || !properties_.manager) return Fail(E_NOINTERFACE, "the model has no property manager", graph);
    result = properties_.manager->FindProperty("all::node", "x_position", &properties_.x);
    if (ZEPSucceeded(result)) result = properties_.manager->FindProperty("all::node", "y_position", &properties_.y);
    if (ZEPFailed(result) || properties_.x == nullptr || properties_.y == nullptr) {
      properties_.manager = nullptr;
      return Fail(ZEPFailed(result) ? result : ZEP_E_NOT_FOUND, "no 'x_position' or 'y_position' property", graph);
    }
    return S_OK;
  }

  ZEPResult One(IZEPGraph* graph, LayeredGraph& out) {
    std::vector<IZEPNode*> nodes;
    ZEPResult result = ListNodes(graph, nodes);
    if (ZEPFailed(result)) return result;
    Layers layers;
    layers.nodes = static_cast<std::uint32_t>(nodes.size());
    NodeIndex index(layers.nodes);
    for (std::uint32_t i = 0; i < layers.nodes; ++i) index.Insert(nodes[i], i);

    {
      std::vector<std::uint32_t> sequence;  // node places in the sort's order
      result = Levels(graph, index, layers, sequence);
      if (ZEPSucceeded(result)) result = ListEdges(graph, index, out.edges);
      if (ZEPFailed(result)) return result;
      std::vector<Segment> segments = AddBends(out.edges, layers);
      if (layers.level.size() >= kNone) return Fail(E_OUTOFMEMORY, "too many bends", graph);
      FillColumns(sequence, layers);
      sequence = std::vector<std::uint32_t>();
      Connect(segments, layers);
      std::vector<std::pair<std::uint32_t, std::uint32_t>> adjacent = NeighbouringSegments(segments, layers.level);
      segments = std::vector<Segment>();
      out.crossings = ColumnOrder(layers, std::move(adjacent)).Sweep(options_.sweeps);
    }

    Room room;
    std::vector<std::uint32_t> placeOf(layers.nodes);  // a node's place in `out.nodes`
    SizeBoxes(nodes, layers, placeOf, room, out);
    PlaceColumns(layers, room);
    const std::vector<double> y = VerticalPlacement(layers, room).Place();
    for (std::uint32_t v = 0; v < layers.nodes; ++v) {
      LayeredNode& box = out.nodes[placeOf[v]];
      box.x = room.columnX[static_cast<std::size_t>(box.level)];
      box.y = y[v];
    }
    RouteEdges(layers, placeOf, room, y, out);
    out.levelCount = static_cast<std::int32_t>(layers.columns);
    Measure(out);
    return options_.store ? Store(graph, out) : S_OK;
  }

  // The nodes, as the graph lists them.
  ZEPResult ListNodes(IZEPGraph* graph, std::vector<IZEPNode*>& nodes) {
    ZEPPtr<IZEPNodeEnum> all;
    const ZEPResult result = graph->CreateInstance(&GUID_A5BC1201, all.PutVoid());
    if (ZEPFailed(result) || !all) return Fail(ZEPFailed(result) ? result : E_UNEXPECTED, "cannot list the nodes", graph);
    nodes.reserve(static_cast<std::size_t>(all->GetCount()));
    IZEPNode* node = nullptr;
    for (ZEPResult r = all->GetFirst(&node); r == S_OK && node != nullptr; r = all->GetNext(&node)) nodes.push_back(node);
    if (nodes.size() >= kNone) return Fail(E_OUTOFMEMORY, "too many nodes", graph);
    return S_OK;
  }

  // Columns from the sort's levels, each in placement order; what the sort leaves out (nodes
  // without edges) joins the first column.
  ZEPResult Levels(IZEPGraph* graph, const NodeIndex& index, Layers& layers, std::vector<std::uint32_t>& sequence) {
    const std::uint32_t count = layers.nodes;
    IZEPHierarchy* hierarchy = nullptr;
    const ZEPResult result = sort_->GetHierarchy(graph, &hierarchy);
    if (ZEPFailed(result) || hierarchy == nullptr) {
      return Fail(ZEPFailed(result) ? result : E_UNEXPECTED, "the hierarchical sort failed", graph);
    }
    std::vector<std::uint32_t>& level = layers.level;
    level.assign(count, kNone);
    sequence.reserve(count);
    // The sort places every node once, so it cannot have more levels than nodes.
    const std::int32_t levels = std::clamp(hierarchy->GetLevelCount(), 1, static_cast<std::int32_t>(std::min<std::uint32_t>(count + 1, INT32_MAX)));
    for (std::int32_t l = 0; l < levels; ++l) {
      ZEPPtr<IZEPNodeEnum> atLevel;
      if (ZEPFailed(hierarchy->GetNodesAtLevel(l, atLevel.GetAddressOf())) || !atLevel) continue;
      IZEPNode* node = nullptr;
      for (ZEPResult r = atLevel->GetFirst(&node); r == S_OK && node != nullptr; r = atLevel->GetNext(&node)) {
        const std::uint32_t place = index.Find(node);
        if (place == kNone || level[place] != kNone) continue;
        level[place] = static_cast<std::uint32_t>(l);
        sequence.push_back(place);
      }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      if (level[i] == kNone) {
        level[i] = 0;
        sequence.push_back(i);
      }
    }
    // Trailing levels without nodes take no room.
    layers.columns = 1;
    for (std::uint32_t i = 0; i < count; ++i) layers.columns = std::max(layers.columns, level[i] + 1);
    return S_OK;
  }

  // The edges between two of the nodes, in the graph's order.
  ZEPResult ListEdges(IZEPGraph* graph, const NodeIndex& index, std::vector<LayeredEdge>& edges) {
    ZEPPtr<IZEPEdgeEnum> all;
    const ZEPResult result = graph->CreateInstance(&GUID_F380EC33, all.PutVoid());
    if (ZEPFailed(result) || !all) return Fail(ZEPFailed(result) ? result : E_UNEXPECTED, "cannot list the edges", graph);
    edges.reserve(static_cast<std::size_t>(all->GetCount()));
    IZEPEdge* edge = nullptr;
    for (ZEPResult r = all->GetFirst(&edge); r == S_OK && edge != nullptr; r = all->GetNext(&edge)) {
      const std::uint32_t source = index.Find(edge->GetSourceNode());
      const std::uint32_t target = index.Find(edge->GetTargetNode());
      if (source == kNone || target == kNone) continue;
      edges.push_back(LayeredEdge{edge, source, target, edge->GetSourcePortIndex(), edge->GetTargetPortIndex(), 0, 0});
    }
    return S_OK;
  }

  // The boxes column by column, each from the top; bends take a thin slot.
  void SizeBoxes(const std::vector<IZEPNode*>& nodes, const Layers& layers, std::vector<std::uint32_t>& placeOf, Room& room,
                 LayeredGraph& out) const {
    room.height.assign(layers.Vertices(), 0);
    room.space.assign(layers.Vertices(), options_.bendGap);
    room.columnWidth.assign(layers.columns, 0);
    out.nodes.resize(layers.nodes);
    std::uint32_t placed = 0;
    for (std::uint32_t c = 0; c < layers.columns; ++c) {
      std::uint32_t order = 0;
      for (std::uint32_t i = layers.columnStart[c]; i < layers.columnStart[c + 1]; ++i) {
        const std::uint32_t v = layers.column[i];
        if (v >= layers.nodes) continue;
        LayeredNode& box = out.nodes[placed];
        placeOf[v] = placed++;
        box.node = nodes[v];
        box.level = static_cast<std::int32_t>(c);
        box.order = order++;
        SizeBox(box);
        room.height[v] = box.height;
        room.space[v] = box.height + options_.rowGap;
        room.columnWidth[c] = std::max(room.columnWidth[c], box.width);
      }
    }
  }

  // Wide enough for the title, high enough for every port.
  void SizeBox(LayeredNode& box) const {
    IZEPNode* node = box.node;
    box.inputs = node->GetInputPortCount();
    box.outputs = node->GetOutputPortCount();
    const std::size_t title = std::max(TextLength(node->GetName()), TextLength(node->GetPlugin()) + 2 + TextLength(node->GetType()));
    // Each port row holds an input's name and data type and an output's name side by side, in
    // a smaller type than the title.
    std::size_t row = 0;
    for (std::uint32_t port = 0; port < std::max(box.inputs, box.outputs); ++port) {
      IZEPPort* input = port < box.inputs ? node->GetInputPort(static_cast<std::int32_t>(port)) : nullptr;
      IZEPPort* output = port < box.outputs ? node->GetOutputPort(static_cast<std::int32_t>(port)) : nullptr;
      const std::size_t left = input != nullptr ? TextLength(input->GetName()) + 2 + TextLength(input->GetDataType()) : 0;
      const std::size_t right = output != nullptr ? TextLength(output->GetName()) : 0;
      row = std::max(row, left + right + 3);
    }
    const double text = std::max(static_cast<double>(title), 0.75 * static_cast<double>(row));
    box.width = std::clamp(std::ceil(options_.charWidth * text + 24), options_.minWidth,
                           std::max(options_.minWidth, options_.maxWidth));
    box.height = options_.headerHeight + options_.portPitch * std::max<std::uint32_t>(1, std::max(box.inputs, box.outputs));
  }

  // The columns from the left, each as wide as its widest box.
  void PlaceColumns(const Layers& layers, Room& room) const {
    room.columnX.assign(layers.columns, 0);
    double x = 0;
    for (std::uint32_t c = 0; c < layers.columns; ++c) {
      room.columnX[c] = x;
      if (room.columnWidth[c] == 0 && layers.columnStart[c + 1] > layers.columnStart[c]) room.columnWidth[c] = options_.minWidth / 2;  // bends only
      if (room.columnWidth[c] > 0) x += room.columnWidth[c] + options_.columnGap;
    }
  }

  ZEPResult Store(IZEPGraph* graph, const LayeredGraph& out) {
    ZEPResult result = Properties(graph);
    if (ZEPFailed(result)) return result;
    for (const LayeredNode& box : out.nodes) {
      const ZEPPropertyValue x = ZEPMakePropertyValue(static_cast<std::int64_t>(std::llround(box.x + options_.originX)));
      const ZEPPropertyValue y = ZEPMakePropertyValue(static_cast<std::int64_t>(std::llround(box.y + options_.originY)));
      result = box.node->SetPropertyValue(properties_.x, &x);
      if (ZEPSucceeded(result)) result = box.node->SetPropertyValue(properties_.y, &y);
      if (ZEPFailed(result)) return Fail(result, "cannot store a node's position", graph);
    }
    return S_OK;
  }

  IZEPHierarchicalSort* sort_;
  IZEPDebugMessage* sink_;
  const LayeredLayoutOptions& options_;
  PositionProperties properties_;
  std::unordered_set<IZEPGraph*> visited_;
};

ZEPResult Run(IZEPContext* context, const LayeredLayoutOptions& options, LayeredLayout& out, IZEPGraph* only) {
  if (context == nullptr) return E_INVALIDARG;
  ZEPPtr<IZEPDebugMessage> sink = QueryService<IZEPDebugMessage>(context, GUID_48846183);
  const ZEPResult result = zep::Guard([&]() -> ZEPResult {
    ZEPPtr<IZEPHierarchicalSort> sort = QueryService<IZEPHierarchicalSort>(context, GUID_89C9E2A4);
    if (!sort) {
      if (sink) sink->ReportError("Layered layout: the context holds no hierarchical sort.");
      return E_NOINTERFACE;
    }
    Layering layering(sort.Get(), sink.Get(), options);
    if (only != nullptr) return layering.Graph(only, nullptr, out);

    ZEPPtr<IZEPGraphModel> model = QueryService<IZEPGraphModel>(context, GUID_D9C963FC);
    if (!model) {
      if (sink) sink->ReportError("Layered layout: the context holds no graph model.");
      return E_NOINTERFACE;
    }
    ZEPPtr<IZEPGraphEnum> graphs;
    ZEPResult listed = model->CreateInstance(&GUID_BA947A57, graphs.PutVoid());
    if (ZEPFailed(listed) || !graphs) {
      if (sink) sink->ReportError("Layered layout: cannot list the graphs of the model.");
      return ZEPFailed(listed) ? listed : E_UNEXPECTED;
    }
    IZEPGraph* graph = nullptr;
    std::vector<ZEPPtr<IZEPGraph>> topLevel;
    for (ZEPResult r = graphs->GetFirst(&graph); r == S_OK && graph != nullptr; r = graphs->GetNext(&graph)) {
      topLevel.push_back(ZEPPtr<IZEPGraph>::Share(graph));
    }
    for (const ZEPPtr<IZEPGraph>& each : topLevel) {
      listed = layering.Graph(each.Get(), nullptr, out);
      if (ZEPFailed(listed)) return listed;
    }
    return S_OK;
  });
  if (result == E_OUTOFMEMORY && sink) sink->ReportError("Layered layout: out of memory.");
  return result;
}

LayeredPoint PortPoint(const LayeredNode& node, std::uint32_t index, std::uint32_t count, double x,
                       const LayeredLayoutOptions& options) {
  if (index >= count) return LayeredPoint{x, node.y + node.height / 2};
  return LayeredPoint{x, node.y + options.headerHeight + options.portPitch * (index + 0.5)};
}


class LayeredLayoutPlugin final : public zep::ZEPObject<IZEPLayout>, public IZEPGuiAction {
 public:
  LayeredLayoutPlugin(IZEPContext* context, const LayeredLayoutOptions& options) : context_(context), options_(options) {}

  std::uint64_t GetLayoutId() override { return kLayeredLayoutId; }
  LayoutBox GetBoundingBox() override { return box_; }
  ZEPResult Compute() override { return Lay(nullptr, nullptr); }
  ZEPResult ComputeGraph(IZEPGraph* graph, const LayoutPoint* origin) override {
    if (graph == nullptr) return E_INVALIDARG;
    return Lay(graph, origin);
  }
  ZEPResult QueryGuiAction(const GUID* iid, IZEPGuiAction** action) override {
    if (action == nullptr) return E_INVALIDARG;
    *action = nullptr;
    if (!ZEPIsGuid(iid, GUID_4B2C3452)) return E_NOINTERFACE;
    AddRef();  // the action's reference is one on the layout
    *action = this;
    return S_OK;
  }

  const char* GetName() override { return "Layered Layout"; }
  const char* GetCategory() override { return "Layout"; }
  const char* GetToolTip() override { return "Levels of the hierarchical sort as columns, data flowing from left to right"; }
  const char* GetDescription() override {
    return "Places every node in the column of its level and orders the columns to reduce edge crossings.";
  }
  const char* GetIconName() override { return "layered.png"; }
  const char* GetShortName() override { return "Layered"; }
  const char* GetExtraText() override { return nullptr; }

 private:
  ZEPResult Lay(IZEPGraph* graph, const LayoutPoint* origin) {
    return zep::Guard([&] {
      box_ = LayoutBox{0, 0, 0, 0, true};
      LayeredLayoutOptions options = options_;
      options.store = true;
      options.originX = origin != nullptr ? origin->x : 0;
      options.originY = origin != nullptr ? origin->y : 0;
      LayeredLayout layout;
      const ZEPResult result = graph != nullptr ? LayOutGraph(context_, graph, options, layout) : LayOutModel(context_, options, layout);
      for (const LayeredGraph& each : layout.graphs) {
        const double left = options.originX, top = options.originY;
        const double right = left + each.width, bottom = top + each.height;
        if (box_.empty) {
          box_ = LayoutBox{left, top, right, bottom, false};
        } else {
          box_ = LayoutBox{std::min(box_.left, left), std::min(box_.top, top), std::max(box_.right, right),
                           std::max(box_.bottom, bottom), false};
        }
      }
      return result;
    });
  }

  IZEPContext* context_;
  LayeredLayoutOptions options_;
  LayoutBox box_{0, 0, 0, 0, true};
};

}  // namespace

ZEPPtr<IZEPLayout> CreateLayeredLayout(IZEPContext* context, const LayeredLayoutOptions& options) {
  return ZEPPtr<IZEPLayout>::Adopt(new LayeredLayoutPlugin(context, options));
}

LayeredPoint InputPortPoint(const LayeredNode& node, std::uint32_t index, const LayeredLayoutOptions& options) {
  return PortPoint(node, index, node.inputs, node.x, options);
}

LayeredPoint OutputPortPoint(const LayeredNode& node, std::uint32_t index, const LayeredLayoutOptions& options) {
  return PortPoint(node, index, node.outputs, node.x + node.width, options);
}

ZEPResult LayOutGraph(IZEPContext* context, IZEPGraph* graph, const LayeredLayoutOptions& options, LayeredLayout& out) {
  if (graph == nullptr) return E_INVALIDARG;
  return Run(context, options, out, graph);
}

ZEPResult LayOutModel(IZEPContext* context, const LayeredLayoutOptions& options, LayeredLayout& out) {
  return Run(context, options, out, nullptr);
}

std::vector<LayeredPoint> EdgeLine(const LayeredGraph& graph, const LayeredEdge& edge, const LayeredLayoutOptions& options) {
  std::vector<LayeredPoint> line;
  line.reserve(2 + edge.bendCount);
  line.push_back(OutputPortPoint(graph.nodes[edge.source], edge.sourcePort, options));
  line.insert(line.end(), graph.bends.begin() + edge.firstBend, graph.bends.begin() + edge.firstBend + edge.bendCount);
  line.push_back(InputPortPoint(graph.nodes[edge.target], edge.targetPort, options));
  return line;
}

std::uint64_t CountLineCrossings(const LayeredGraph& graph, const LayeredLayoutOptions& options) {
  struct Segment {
    LayeredPoint a, b;
    std::size_t edge;
  };
  std::vector<Segment> segments;
  for (std::size_t e = 0; e < graph.edges.size(); ++e) {
    const LayeredEdge& edge = graph.edges[e];
    if (edge.source == edge.target) continue;
    const std::vector<LayeredPoint> line = EdgeLine(graph, edge, options);
    for (std::size_t k = 1; k < line.size(); ++k) segments.push_back(Segment{line[k - 1], line[k], e});
  }
  auto side = [](const LayeredPoint& p, const LayeredPoint& q, const LayeredPoint& r) {
    const double cross = (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    return cross > 1e-9 ? 1 : (cross < -1e-9 ? -1 : 0);
  };
  std::uint64_t crossings = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    for (std::size_t j = i + 1; j < segments.size(); ++j) {
      const Segment& s = segments[i];
      const Segment& t = segments[j];
      const LayeredEdge& u = graph.edges[s.edge];
      const LayeredEdge& w = graph.edges[t.edge];
      // Lines that share a node meet there; that is no crossing.
      if (u.source == w.source || u.source == w.target || u.target == w.source || u.target == w.target) continue;
      if (side(s.a, s.b, t.a) * side(s.a, s.b, t.b) < 0 && side(t.a, t.b, s.a) * side(t.a, t.b, s.b) < 0) ++crossings;
    }
  }
  return crossings;
}

}  // namespace zephost
