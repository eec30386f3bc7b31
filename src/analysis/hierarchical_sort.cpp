#include "analysis/hierarchical_sort.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "analysis/depth_first_levels.h"
#include "analysis/outline_cache.h"
#include "foundation/for_each.h"
#include "foundation/guard.h"
#include "foundation/list_enum.h"
#include "foundation/query.h"
#include "foundation/text.h"
#include "model/model_internal.h"
#include "zep/guids.h"
#include "zep/host.h"
#include "zep/property.h"

namespace zep {

namespace {

using NodeEnum = ZEPListEnum<IZEPNodeEnum, IZEPNode>;

// How many objects ahead the sweeps over edges and nodes fetch.
constexpr std::size_t kLookahead = 16;

// Asks for the cache lines around an interface pointer that a sweep will reach soon: the
// interface's table pointer, the reference count just before it and the first members after.
inline void Prefetch(const void* object) {
  const char* bytes = static_cast<const char*>(object) - 16;
  __builtin_prefetch(bytes);
  __builtin_prefetch(bytes + 64);
}

// What the sort learns about a vertex's node while the node is at hand.
inline constexpr std::uint8_t kInGraph = 1;     // the node belongs to the graph being sorted
inline constexpr std::uint8_t kNoOutgoing = 2;  // no edge leaves the node

std::uint8_t FactsOf(IZEPNode* node, IZEPGraph* graph) {
  return static_cast<std::uint8_t>((node->GetGraph() == graph ? kInGraph : 0) |
                                   (node->GetOutgoingEdgeCount() == 0 ? kNoOutgoing : 0));
}

// The directed graph of a model graph's edges: every edge end gets a vertex, numbered in order
// of first appearance, and every edge an arc.
struct EdgeGraph {
  std::vector<IZEPNode*> vertexNodes;
  std::vector<std::uint8_t> vertexFacts;
  std::vector<LevelArc> arcs;
};

// Numbers the ends with a flat table over the range of the node ids met so far: ids are
// model-wide and mostly dense, so this finds a node's vertex without hashing. Each end node is
// asked for its id once, and the first end of a vertex for its facts, while the nodes a few
// ends ahead are being fetched. False when an id lies outside any sensible range or two node
// objects have one id (ends in different graphs).
bool NumberByIdTable(const std::vector<IZEPNode*>& ends, IZEPGraph* graph, EdgeGraph& out,
                     std::vector<std::uint32_t>& vertexOf) {
  const std::uint64_t limit = 4 * std::uint64_t{ends.size()} + 64;
  std::vector<std::uint32_t> slot;  // vertex + 1 by id - base; 0 = no vertex yet
  std::uint32_t base = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    if (i + kLookahead < ends.size()) Prefetch(ends[i + kLookahead]);
    IZEPNode* node = ends[i];
    const std::uint32_t id = node->GetId();
    if (id >= 0x80000000u) return false;
    if (slot.empty()) {
      base = id > 64 ? id - 64 : 0;
      slot.assign(128, 0);
    } else if (id < base) {
      // Grows downwards by at least its own size, so that ids met in falling order cost
      // amortised constant time.
      const std::uint64_t room = std::max<std::uint64_t>(slot.size(), 64);
      const std::uint32_t newBase = id > room ? static_cast<std::uint32_t>(id - room) : 0;
      if (slot.size() + (base - newBase) > limit) return false;
      slot.insert(slot.begin(), base - newBase, 0);
      base = newBase;
    }
    const std::uint64_t offset = id - base;
    if (offset >= slot.size()) {
      if (offset + 1 > limit) return false;
      slot.resize(static_cast<std::size_t>(std::min(std::max(offset + 1, 2 * std::uint64_t{slot.size()}), limit)));
    }
    std::uint32_t& entry = slot[static_cast<std::size_t>(offset)];
    if (entry == 0) {
      out.vertexNodes.push_back(node);
      out.vertexFacts.push_back(FactsOf(node, graph));
      entry = static_cast<std::uint32_t>(out.vertexNodes.size());
    } else if (out.vertexNodes[entry - 1] != node) {
      return false;
    }
    vertexOf[i] = entry - 1;
  }
  return true;
}

void NumberByObject(const std::vector<IZEPNode*>& ends, IZEPGraph* graph, EdgeGraph& out,
                    std::vector<std::uint32_t>& vertexOf) {
  std::unordered_map<IZEPNode*, std::uint32_t> index;
  index.reserve(ends.size() / 2 + 1);
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const auto [entry, added] = index.try_emplace(ends[i], static_cast<std::uint32_t>(out.vertexNodes.size()));
    if (added) {
      out.vertexNodes.push_back(ends[i]);
      out.vertexFacts.push_back(FactsOf(ends[i], graph));
    }
    vertexOf[i] = entry->second;
  }
}

// `ends` holds the source and target node of every edge in edge order.
void BuildEdgeGraph(const std::vector<IZEPNode*>& ends, IZEPGraph* graph, EdgeGraph& out) {
  std::vector<std::uint32_t> vertexOf(ends.size());
  if (!NumberByIdTable(ends, graph, out, vertexOf)) {
    out.vertexNodes.clear();
    out.vertexFacts.clear();
    NumberByObject(ends, graph, out, vertexOf);
  }
  out.arcs.resize(ends.size() / 2);
  for (std::size_t k = 0; k < out.arcs.size(); ++k) out.arcs[k] = {vertexOf[2 * k], vertexOf[2 * k + 1]};
}

// The digraph through the graph's public interface, for a graph implemented elsewhere or one
// whose edges reach beyond its nodes. S_FALSE when the graph hands out no edges.
ZEPResult ReadEdgeGraph(IZEPGraph* graph, EdgeGraph& digraph) {
  ZEPPtr<IZEPEdgeEnum> edges;
  if (ZEPFailed(graph->CreateInstance(&GUID_F380EC33, edges.PutVoid())) || !edges) return S_FALSE;

  // The edges, their end nodes and the ends' ids are read in three sweeps, each fetching the
  // objects it will reach a few steps ahead: edges and nodes lie scattered in memory, and
  // waiting for each of them in turn would cost more than the whole search.
  std::vector<IZEPEdge*> edgeList;
  edgeList.reserve(static_cast<std::size_t>(edges->GetCount()));
  ZEPResult step = ForEach<IZEPEdgeEnum, IZEPEdge>(edges.Get(), [&](IZEPEdge* edge) {
    edgeList.push_back(edge);
    return S_OK;
  });
  if (ZEPFailed(step)) return step;
  edges = nullptr;
  std::vector<IZEPNode*> ends(2 * edgeList.size());
  for (std::size_t i = 0; i < edgeList.size(); ++i) {
    if (i + kLookahead < edgeList.size()) Prefetch(edgeList[i + kLookahead]);
    IZEPNode* source = edgeList[i]->GetSourceNode();
    IZEPNode* target = edgeList[i]->GetTargetNode();
    if (source == nullptr || target == nullptr) return E_UNEXPECTED;
    ends[2 * i] = source;
    ends[2 * i + 1] = target;
  }
  std::vector<IZEPEdge*>().swap(edgeList);
  BuildEdgeGraph(ends, graph, digraph);
  return S_OK;
}

// The properties a sort writes, found or registered in the graph's model.
struct SortProperties {
  ZEPPtr<IZEPPropertyManager> manager;
  IZEPProperty* level = nullptr;      // "hierarchy"
  IZEPProperty* cycleRoot = nullptr;  // "cycle_root"
};

ZEPResult FindSortProperties(IZEPGraph* graph, SortProperties& found) {
  IZEPGraphModel* model = graph->GetGraphModel();
  if (model == nullptr) return E_UNEXPECTED;
  ZEPResult step = QueryObject(model, GUID_A37D412B, found.manager);
  if (ZEPFailed(step)) return step;
  step = found.manager->FindProperty("all::node", "hierarchy", &found.level);
  if (ZEPFailed(step)) return step;
  step = found.manager->CreateProperty("all::node::internal", "cycle_root", &found.cycleRoot);
  if (ZEPFailed(step)) return step;
  if (found.level == nullptr || found.cycleRoot == nullptr) return E_UNEXPECTED;
  found.cycleRoot->SetDataType(ZEP_DATA_TYPE_BOOLEAN);
  return S_OK;
}

// The digraph a sort runs on: the graph's outline, which the cache the graph holds keeps until
// the structure changes (so that sorting an unchanged structure skips the sweep over its edges),
// or, for a graph without one, what its public interface gives.
struct SortDigraph {
  OutlineCache* cache = nullptr;
  std::shared_ptr<const GraphOutline> outline;
  EdgeGraph read;
  // The node of every vertex as the graph knows it (see PlaceVertices).
  std::vector<IZEPNode*> readNodes;

  const std::vector<IZEPNode*>& Nodes() const { return outline ? outline->nodes : readNodes; }
  const std::vector<LevelArc>& Arcs() const { return outline ? outline->edgeEnds : read.arcs; }
};

// S_FALSE when there is nothing to sort by.
ZEPResult ReadDigraph(IZEPGraph* graph, SortDigraph& digraph) {
  digraph.cache = OutlineCache::Of(graph);
  if (digraph.cache != nullptr) digraph.outline = digraph.cache->Outline();
  if (digraph.outline) return S_OK;
  const ZEPResult step = ReadEdgeGraph(graph, digraph.read);
  if (step != S_OK) return step;
  // The end node itself when it belongs to the graph, else whatever the graph holds under its
  // id, looked up when the level pass comes to it.
  digraph.readNodes.assign(digraph.read.vertexNodes.size(), nullptr);
  for (std::size_t v = 0; v < digraph.readNodes.size(); ++v) {
    if ((digraph.read.vertexFacts[v] & kInGraph) != 0) digraph.readNodes[v] = digraph.read.vertexNodes[v];
  }
  return S_OK;
}

// The level pass over the search's record: `placed` receives the vertices placed, in order.
// Each vertex comes once, so one read without kInGraph has not been looked up yet; the walk
// reads only the compact facts for the others.
ZEPResult PlaceVertices(IZEPGraph* graph, SortDigraph& digraph, const SearchRecord& record, LevelPass& pass,
                        std::vector<std::uint32_t>& placed) {
  placed.reserve(record.finished.size());
  if (digraph.outline) {
    const std::vector<std::uint32_t>& outgoing = digraph.outline->outgoingCounts;
    return PassLevels(record, pass, [&](std::uint32_t v, std::int32_t) {
      if (outgoing[v] == 0) return kLevelSink;
      placed.push_back(v);
      return kLevelPlaced;
    });
  }
  std::vector<std::uint8_t>& facts = digraph.read.vertexFacts;
  return PassLevels(record, pass, [&](std::uint32_t v, std::int32_t) -> ZEPResult {
    if ((facts[v] & kInGraph) == 0) {
      ZEPPtr<IZEPNode> found;
      const ZEPResult lookup = graph->GetNodeById(digraph.read.vertexNodes[v]->GetId(), found.GetAddressOf());
      if (ZEPFailed(lookup)) return lookup;
      if (!found) return E_UNEXPECTED;
      digraph.readNodes[v] = found.Get();  // the graph holds it
      facts[v] = found->GetOutgoingEdgeCount() == 0 ? kNoOutgoing : 0;
    }
    if ((facts[v] & kNoOutgoing) != 0) return kLevelSink;
    placed.push_back(v);
    return kLevelPlaced;
  });
}

// Whatever the walk placed before a failure stays placed; after a complete walk the sinks (the
// vertices it left without a level) join them on the highest level. Afterwards pass.level holds
// the level of every vertex, -1 for none.
void LevelSinks(LevelPass& pass, bool complete) {
  if (!complete) return;
  for (const std::uint32_t sink : pass.sinks) pass.level[sink] = pass.highest;
}

// Gives every vertex with a level its "hierarchy" value. The graph writes the nodes of its
// outline itself, without a call per node through the interfaces.
void WriteLevels(const SortDigraph& digraph, const SortProperties& properties, const std::vector<std::int32_t>& levels) {
  if (digraph.outline && digraph.cache->SetValues(*digraph.outline, properties.manager.Get(), properties.level, levels)) {
    return;
  }
  const std::vector<IZEPNode*>& nodes = digraph.Nodes();
  for (std::size_t v = 0; v < levels.size(); ++v) {
    if (v + kLookahead < levels.size() && nodes[v + kLookahead] != nullptr) Prefetch(nodes[v + kLookahead]);
    if (levels[v] < 0) continue;
    const ZEPPropertyValue value = ZEPMakePropertyValue(levels[v]);
    nodes[v]->SetPropertyValue(properties.level, &value);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ZEPHierarchy

std::int32_t ZEPHierarchy::GetLevelCount() { return highest_ + 1; }

ZEPResult ZEPHierarchy::GetNodesAtLevel(std::int32_t level, IZEPNodeEnum** nodes) {
  if (!ResetOut(nodes) || level < 0 || level > highest_) return E_INVALIDARG;
  return Guard([&] {
    const auto index = static_cast<std::size_t>(level);
    NodeEnum::List list;
    if (index + 1 < levelStart_.size()) {
      list.assign(levelNodes_.begin() + levelStart_[index], levelNodes_.begin() + levelStart_[index + 1]);
    }
    return NodeEnum::Deliver(std::move(list), nodes);
  });
}

ZEPResult ZEPHierarchy::EnumCycleRoots(IZEPNodeEnum** nodes) {
  if (!ResetOut(nodes)) return E_INVALIDARG;
  return Guard([&] {
    *nodes = NodeEnum::CreateView(&cycleRoots_);
    return S_OK;
  });
}

void ZEPHierarchy::Reset() noexcept {
  current_ = false;
  levelStart_.clear();
  levelNodes_.clear();
  cycleRoots_.clear();
  highest_ = 0;
  witness_ = nullptr;
  // Each release reaches a node somewhere in memory: fetch them ahead.
  for (std::size_t i = 0; i < held_.size(); ++i) {
    if (i + kLookahead < held_.size()) Prefetch(held_[i + kLookahead].Get());
    held_[i] = nullptr;
  }
  held_.clear();
}

std::vector<ZEPPtr<IZEPNode>> ZEPHierarchy::Forget() noexcept {
  std::vector<ZEPPtr<IZEPNode>> held = std::move(held_);
  held_.clear();
  Reset();
  return held;
}

void ZEPHierarchy::Hold(ZEPPtr<IZEPNode> node) {
  held_.push_back(std::move(node));
  if (!witness_) witness_ = held_.back();
}

void ZEPHierarchy::HoldPlaced(const std::vector<IZEPNode*>& nodes, const std::vector<std::int32_t>& levels,
                              std::vector<ZEPPtr<IZEPNode>>& previous) {
  std::size_t released = 0;
  held_.reserve(nodes.size());
  for (std::size_t v = 0; v < nodes.size(); ++v) {
    // Once no old reference is left to move over, each node is reached to count a new one.
    if (released >= previous.size() && v + kLookahead < nodes.size() && nodes[v + kLookahead] != nullptr) {
      Prefetch(nodes[v + kLookahead]);
    }
    if (levels[v] < 0) continue;
    // A re-sort mostly places the nodes in the same order: the old reference then moves over.
    if (released < previous.size() && previous[released].Get() == nodes[v]) {
      Hold(std::move(previous[released++]));
    } else {
      Hold(ZEPPtr<IZEPNode>::Share(nodes[v]));
      if (released < previous.size()) previous[released++] = nullptr;
    }
  }
}

void ZEPHierarchy::ListPlaced(const std::vector<IZEPNode*>& nodes, const LevelPass& pass,
                              const std::vector<std::uint32_t>& placed, bool withSinks) {
  LevelLists lists;
  ListLevels(pass, placed, withSinks, lists);
  levelStart_ = std::move(lists.start);
  levelNodes_.resize(lists.order.size());
  for (std::size_t i = 0; i < lists.order.size(); ++i) levelNodes_[i] = nodes[lists.order[i]];
  highest_ = pass.highest;
}

void ZEPHierarchy::MarkCycleRoots(const std::vector<IZEPNode*>& nodes, const SearchRecord& record,
                                  IZEPProperty* cycleRoot) {
  const ZEPPropertyValue marked = ZEPMakePropertyValue(true);
  std::vector<bool> listed(nodes.size(), false);
  for (auto candidate = record.backTargets.rbegin(); candidate != record.backTargets.rend(); ++candidate) {
    IZEPNode* node = nodes[*candidate];
    node->SetPropertyValue(cycleRoot, &marked);
    if (!listed[*candidate]) {
      listed[*candidate] = true;
      cycleRoots_.push_back(node);
    }
  }
}


// ---------------------------------------------------------------------------------------------
// ZEPHierarchicalSort

ZEPHierarchicalSort::ZEPHierarchicalSort(IZEPContext* context, ZEPResult* result) : context_(context) {
  if (result != nullptr) *result = S_OK;
}

ZEPHierarchicalSort::~ZEPHierarchicalSort() = default;

bool ZEPHierarchicalSort::IsCurrent(ZEPHierarchy& hierarchy, IZEPGraph* graph) {
  if (!hierarchy.current_ || (graph->GetFlags() & ZEP_GRAPH_FLAG_SORT_STALE) != 0) return false;
  if (graph->GetGraphModel() != hierarchy.model_ || graph->GetNodeCount() != hierarchy.nodeCount_) return false;
  return !hierarchy.witness_ || hierarchy.witness_->GetGraph() == graph;
}

void ZEPHierarchicalSort::ReleaseAbandoned() noexcept {
  sortsSinceRelease_ = 0;
  releaseAtSize_ = 2 * cache_.size();
  for (auto& [graph, hierarchy] : cache_) {
    if (hierarchy->witness_ && hierarchy->witness_->GetGraph() != graph) hierarchy->Reset();
  }
}

ZEPResult ZEPHierarchicalSort::SortGraph(IZEPGraph* graph) {
  if (graph == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    auto found = cache_.find(graph);
    if (found != cache_.end() && IsCurrent(*found->second, graph)) return S_OK;
    if (found == cache_.end()) found = cache_.emplace(graph, std::make_unique<ZEPHierarchy>()).first;
    ZEPHierarchy& hierarchy = *found->second;
    std::vector<ZEPPtr<IZEPNode>> previous = hierarchy.Forget();
    // Once the cache has doubled, or once it has served as many sorts as it has entries: both
    // keep the scan at a constant cost per sort.
    if (cache_.size() >= releaseAtSize_ || ++sortsSinceRelease_ >= cache_.size()) ReleaseAbandoned();

    const ZEPResult sorted = Sort(graph, hierarchy, previous);
    if (ZEPFailed(sorted)) return sorted;
    graph->ClearFlags(ZEP_GRAPH_FLAG_SORT_STALE);
    hierarchy.model_ = graph->GetGraphModel();
    hierarchy.nodeCount_ = graph->GetNodeCount();
    hierarchy.current_ = true;
    return sorted;
  });
}

ZEPResult ZEPHierarchicalSort::Sort(IZEPGraph* graph, ZEPHierarchy& hierarchy,
                                    std::vector<ZEPPtr<IZEPNode>>& previous) {
  if (graph->GetNodeCount() == 0) return S_FALSE;
  SortProperties properties;
  ZEPResult step = FindSortProperties(graph, properties);
  if (ZEPFailed(step)) return step;
  SortDigraph digraph;
  step = ReadDigraph(graph, digraph);
  if (step == S_FALSE) return S_OK;  // nothing to sort by
  if (ZEPFailed(step)) return step;

  SearchRecord record;
  SearchDepthFirst(static_cast<std::uint32_t>(digraph.Nodes().size()), digraph.Arcs(), record);
  LevelPass pass;
  std::vector<std::uint32_t> placed;
  step = PlaceVertices(graph, digraph, record, pass, placed);
  const bool complete = ZEPSucceeded(step);
  // The levels are computed on the vertices alone; the nodes are written afterwards in vertex
  // order, which follows the order the nodes were made in far better than the walk does.
  LevelSinks(pass, complete);
  WriteLevels(digraph, properties, pass.level);
  hierarchy.HoldPlaced(digraph.Nodes(), pass.level, previous);
  hierarchy.ListPlaced(digraph.Nodes(), pass, placed, complete);
  if (!complete) return step;
  hierarchy.MarkCycleRoots(digraph.Nodes(), record, properties.cycleRoot);
  return S_OK;
}

ZEPResult ZEPHierarchicalSort::GetHierarchy(IZEPGraph* graph, IZEPHierarchy** hierarchy) {
  if (!ResetOut(hierarchy)) return E_INVALIDARG;
  const ZEPResult sorted = SortGraph(graph);
  if (ZEPFailed(sorted)) return sorted;
  const auto found = cache_.find(graph);
  if (found == cache_.end()) return E_UNEXPECTED;
  *hierarchy = found->second.get();
  return sorted;
}

ZEPResult ZEPHierarchicalSort::SortAllGraphs() {
  if (context_ == nullptr) return E_UNEXPECTED;
  return Guard([&]() -> ZEPResult {
    // Without a sink the failures go unreported; the sort goes on all the same.
    const Messages messages = Messages::Of(context_);
    ZEPPtr<IZEPGraphModel> model;
    ZEPResult step = Query(context_, GUID_D9C963FC, model);
    if (ZEPFailed(step)) return step;
    ReleaseAbandoned();

    ZEPPtr<IZEPGraphEnum> graphs;
    step = model->CreateInstance(&GUID_BA947A57, graphs.PutVoid());
    if (ZEPFailed(step)) return step;
    std::vector<IZEPGraph*> path;
    step = ForEach<IZEPGraphEnum, IZEPGraph>(graphs.Get(), [&](IZEPGraph* graph) -> ZEPResult {
      const ZEPResult sorted = SortNested(graph, messages, path);
      // The report names no graph, yet hands the name on, as hosts have always received it: a
      // format taken as it is, since a checked one refuses the extra argument.
      if (ZEPFailed(sorted)) {
        const char* aborted = "Hierarchical sort aborted...";
        messages.Error(aborted, NameOf(graph));
      }
      return sorted;
    });
    return ZEPFailed(step) ? step : S_FALSE;
  });
}

ZEPResult ZEPHierarchicalSort::SortNested(IZEPGraph* graph, const Messages& messages, std::vector<IZEPGraph*>& path) {
  path.push_back(graph);
  struct PathEntry {
    std::vector<IZEPGraph*>& path;
    ~PathEntry() { path.pop_back(); }
  } entry{path};

  ZEPPtr<IZEPNodeEnum> nodes;
  ZEPResult step = graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid());
  if (ZEPFailed(step)) return step;
  step = ForEach<IZEPNodeEnum, IZEPNode>(nodes.Get(), [&](IZEPNode* node) -> ZEPResult {
    IZEPGraph* subgraph = node->GetSubgraph();
    if (subgraph == nullptr) return S_OK;
    for (IZEPGraph* outer : path) {
      if (outer == subgraph) return S_OK;
    }
    // A failure there has been reported at its own level.
    SortNested(subgraph, messages, path);
    return S_OK;
  });
  if (ZEPFailed(step)) return step;

  const ZEPResult sorted = SortGraph(graph);
  if (ZEPFailed(sorted)) messages.Error("Hierarchical sort failed on graph(%s)..", NameOf(graph));
  return sorted;
}

ZEPResult CreateHierarchicalSort(IZEPContext* context, ZEPHierarchicalSort** sort,
                                 ZEPResult* constructionResult) noexcept {
  if (!ResetOut(sort) || constructionResult == nullptr) return E_INVALIDARG;
  const ZEPResult created = Guard([&] {
    *sort = new ZEPHierarchicalSort(context, constructionResult);
    return S_OK;
  });
  if (ZEPFailed(created)) *constructionResult = created;
  return created;
}

}  // namespace zep
