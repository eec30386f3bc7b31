#include "model/graph.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "foundation/guard.h"
#include "foundation/list_enum.h"
#include "foundation/ours.h"
#include "foundation/query.h"
#include "foundation/text.h"
#include "model/edge.h"
#include "model/node.h"
#include "model/port.h"
#include "model/selection_serializer.h"
#include "model/subgraph.h"
#include "properties/value_text.h"
#include "zep/guids.h"

namespace zep {

namespace {

using NodeEnum = ZEPListEnum<IZEPNodeEnum, IZEPNode>;
using EdgeEnum = ZEPListEnum<IZEPEdgeEnum, IZEPEdge>;

constexpr std::uint64_t kStructureChanged = ZEP_MODEL_FLAG_MODIFIED | ZEP_MODEL_FLAG_STRUCTURE;
constexpr const char* kUnset = "unset";

// Visits every edge with its end nodes at hand, while `visit` returns true (false: it stopped).
// Edges and nodes lie scattered in memory, so the walk runs in three stages: it asks for an edge,
// kAhead edges later for its end nodes, and kAhead edges after that visits it.
template <class Visit>
bool VisitEdgesPrefetched(const OrderedIndex<std::uint32_t, ZEPEdge*>& edges, Visit&& visit) {
  constexpr std::size_t kAhead = 32;
  constexpr std::size_t kRing = 2 * kAhead;
  std::pair<std::uint32_t, const ZEPEdge*> ring[kRing];
  std::size_t seen = 0;
  bool complete = true;
  const auto fetchEnds = [](const ZEPEdge* edge) {
    if (IZEPNode* end = edge->SourceEnd()) static_cast<const ZEPNode*>(end)->PrefetchSweep();
    if (IZEPNode* end = edge->TargetEnd()) static_cast<const ZEPNode*>(end)->PrefetchSweep();
  };
  edges.ForEach([&](std::uint32_t id, const ZEPEdge* edge) {
    if (!complete) return;
    edge->PrefetchEnds();
    if (seen >= kAhead) fetchEnds(ring[(seen - kAhead) % kRing].second);
    if (seen >= kRing) complete = visit(ring[seen % kRing].first, ring[seen % kRing].second);
    ring[seen++ % kRing] = {id, edge};
  });
  for (std::size_t k = seen > kRing ? seen - kRing : 0; complete && k < seen; ++k) {
    complete = visit(ring[k % kRing].first, ring[k % kRing].second);
  }
  return complete;
}

// The nodes of a graph by position in id order. Ids are model-wide and mostly dense, so a flat
// table finds a position without a search; sparse ones are searched in the sorted id list.
class NodePositions {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  explicit NodePositions(const OrderedIndex<std::uint32_t, ZEPNode*>& nodesById) {
    ids_.reserve(nodesById.Size());
    nodes_.reserve(nodesById.Size());
    nodesById.ForEach([&](std::uint32_t id, ZEPNode* node) {
      ids_.push_back(id);
      nodes_.push_back(node);
    });
    if (ids_.empty()) return;
    base_ = ids_.front();
    if (ids_.back() - base_ < 8 * std::uint64_t{ids_.size()} + 64) {
      positionById_.assign(std::size_t{ids_.back() - base_} + 1, kNone);
      for (std::size_t i = 0; i < ids_.size(); ++i) positionById_[ids_[i] - base_] = static_cast<std::uint32_t>(i);
    }
  }

  std::size_t Size() const { return ids_.size(); }

  // The position of `node`, or kNone unless the graph holds it under its id.
  std::uint32_t Of(const ZEPNode* node) const {
    const std::uint32_t id = node->Id();
    std::uint32_t at = kNone;
    if (!positionById_.empty()) {
      if (id >= base_ && id - base_ < positionById_.size()) at = positionById_[id - base_];
    } else if (const auto found = std::lower_bound(ids_.begin(), ids_.end(), id); found != ids_.end() && *found == id) {
      at = static_cast<std::uint32_t>(found - ids_.begin());
    }
    return at != kNone && nodes_[at] == node ? at : kNone;
  }

 private:
  std::vector<std::uint32_t> ids_;
  std::vector<ZEPNode*> nodes_;
  std::uint32_t base_ = 0;
  std::vector<std::uint32_t> positionById_;
};

// Moves `object` from `oldKey` to `newKey` when `oldKey` refers to it.
template <class Index, class T>
bool Rekey(Index& index, std::string_view oldKey, const char* newKey, T* object) {
  T* const* found = index.Find(oldKey);
  if (found == nullptr || *found != object) return false;
  // The new entry comes first, so that a failure leaves the old one in place.
  const std::string_view key = ViewOf(newKey);
  if (key == oldKey) return true;
  index.InsertOrAssign(key, object);
  index.Erase(oldKey);
  return true;
}

}  // namespace

IGraphInternal* InternalOf(IZEPGraph* graph) noexcept { return Ours<ZEPGraph>(graph); }

ZEPGraph::ZEPGraph(IGraphModelInternal* model, IZEPPropertyManager* manager, ZEPResult* result)
    : properties_(manager), parent_(model != nullptr ? model->GraphModel() : nullptr), model_(model) {
  const ZEPResult constructed = Guard([&]() -> ZEPResult {
    if (model_ == nullptr || manager == nullptr) return E_INVALIDARG;
    const ZEPResult idManager = QueryObject(model_->GraphModel(), GUID_F9E67198, idManager_);
    if (ZEPFailed(idManager)) return idManager;
    auto rendering = std::make_unique<Rendering>();
    ZEPResult serializer = S_OK;
    rendering->serializer = std::make_unique<ZEPSelectionSerializer>(model_->GraphModel(), &serializer);
    if (ZEPFailed(serializer)) return serializer;
    rendering_ = std::move(rendering);
    name_.append(std::to_string(model_->NextNameNumber(name_.c_str())));
    SetPropertyValueText("all::graph", "no_of_nodes", "0");
    SetPropertyValueText("all::graph", "no_of_edges", "0");
    return QueryObject(model_->GraphModel(), GUID_DD3EF7C7, broadcaster_);
  });
  if (result != nullptr) *result = constructed;
}

ZEPGraph::~ZEPGraph() {
  Teardown();
  if (idManager_ && idReserved_) idManager_->Unreserve(static_cast<std::int32_t>(id_));
}

bool ZEPGraph::Announces() const noexcept { return broadcaster_ && id_ != ZEP_ID_UNASSIGNED; }

// ---------------------------------------------------------------------------------------------
// IZEPGraph: identity

std::uint32_t ZEPGraph::GetId() { return id_; }
const char* ZEPGraph::GetName() { return TextOrNull(name_); }
IZEPGraphModel* ZEPGraph::GetGraphModel() { return model_ != nullptr ? model_->GraphModel() : nullptr; }
const char* ZEPGraph::GetGraphmlId() { return TextOrNull(graphmlId_); }
bool ZEPGraph::IsSubgraph() { return parentKind_ == GUID_0E8D4F0A; }
std::uint64_t ZEPGraph::GetFlags() { return flags_; }
void ZEPGraph::SetFlags(std::uint64_t bits) { flags_ |= bits; }
void ZEPGraph::ClearFlags(std::uint64_t bits) { flags_ &= ~bits; }

ZEPResult ZEPGraph::SetName(const char* name) {
  if (!IsVisibleText(name)) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    // A graph that the model does not hold as a top-level graph is renamed all the same.
    const ZEPResult renamed = model_->RenameGraph(this, name);
    if (ZEPFailed(renamed) && renamed != ZEP_E_NOT_FOUND) return renamed;
    const std::string oldName = std::exchange(name_, name);
    model_->SetFlags(ZEP_MODEL_FLAG_MODIFIED);
    if (Announces()) broadcaster_->GraphRenamed(this, oldName.c_str(), name_.c_str());
    return S_OK;
  });
}

ZEPResult ZEPGraph::GetText(const char** text) {
  if (!ResetOut(text)) return E_INVALIDARG;
  if (!rendering_) return E_UNEXPECTED;
  return Guard([&] {
    const ZEPResult rendered = rendering_->serializer->RenderGraph(this, rendering_->text);
    if (ZEPSucceeded(rendered)) *text = rendering_->text.c_str();
    return rendered;
  });
}

ZEPResult ZEPGraph::GetParent(GUID* kind, void** parent) {
  if (parent == nullptr) return E_INVALIDARG;
  if (kind != nullptr) *kind = parentKind_;
  *parent = parent_;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZEPGraph: subgraph nodes

ZEPResult ZEPGraph::CollapseToSubgraph(IZEPNodeEnum* nodes, IZEPEdgeEnum* edges, IZEPNode** subgraphNode,
                                       IZEPEdgeEnum** boundaryEdges) {
  return CollapseSelection(*this, *model_, nodes, edges, subgraphNode, boundaryEdges);
}

ZEPResult ZEPGraph::CollapseToSubgraphNoResult(IZEPNodeEnum* nodes, IZEPEdgeEnum* edges) {
  ZEPPtr<IZEPNode> node;
  ZEPPtr<IZEPEdgeEnum> boundary;
  return CollapseToSubgraph(nodes, edges, node.GetAddressOf(), boundary.GetAddressOf());
}

ZEPResult ZEPGraph::ExpandSubgraphNode(IZEPNode* subgraphNode, IZEPNodeEnum** nodes, IZEPEdgeEnum** edges) {
  return ExpandIntoGraph(*this, *model_, subgraphNode, nodes, edges);
}

ZEPResult ZEPGraph::ExpandSubgraphNodeNoResult(IZEPNode* subgraphNode) {
  ZEPPtr<IZEPNodeEnum> nodes;
  ZEPPtr<IZEPEdgeEnum> edges;
  return ExpandSubgraphNode(subgraphNode, nodes.GetAddressOf(), edges.GetAddressOf());
}

ZEPResult ZEPGraph::AddSubgraph(IZEPGraph* subgraph, IZEPNode** subgraphNode) {
  return WrapInSubgraphNode(*this, *model_, subgraph, subgraphNode);
}

// ---------------------------------------------------------------------------------------------
// IZEPGraph: nodes

ZEPResult ZEPGraph::AddNode(IZEPNode* node) {
  if (node == nullptr) return E_INVALIDARG;
  auto* ours = Ours<ZEPNode>(node);
  if (ours == nullptr) return E_INVALIDARG;
  if (node->GetType() == nullptr || node->GetPlugin() == nullptr) return ZEP_E_INCOMPLETE;
  return Guard([&]() -> ZEPResult {
    const ZEPResult linked = LinkNode(ours);
    if (ZEPFailed(linked)) return linked;

    const ZEPResult initialized = model_->InitializeNode(node);
    if (ZEPFailed(initialized)) return initialized;

    model_->SetFlags(ZEP_MODEL_FLAG_NODE_ADDED);
    auto held = ZEPPtr<ZEPNode>::Share(ours);
    if (ours->GetId() == ZEP_ID_UNASSIGNED) ours->AssignId(model_->NextObjectId());
    const std::uint32_t id = ours->GetId();
    if (nodesById_.Find(id) != nullptr) return ZEP_E_ALREADY_EXISTS;

    nodesByGraphmlId_.InsertOrAssign(ViewOf(ours->GetGraphmlId()), ours);
    MakeNodeNameUnique(ours);
    const std::string_view name = ViewOf(ours->GetName());
    IndexNode(ours, id, name);
    (void)held.Detach();  // the id index holds the graph's reference from here on
    idManager_->Reserve(static_cast<std::int32_t>(id));
    if (topLevel_) model_->CountNodeName(name);

    model_->SetFlags(kStructureChanged);
    WriteNodeCount();
    flags_ |= kStructureChanged;
    if (Announces()) broadcaster_->NodeAdded(node);
    return initialized;
  });
}

ZEPResult ZEPGraph::LinkNode(ZEPNode* node) {
  const ZEPResult linked = node->LinkToGraph(this);
  if (linked == E_UNEXPECTED) {
    if (Announces()) broadcaster_->NodeAdded(node);
    return E_UNEXPECTED;
  }
  if (linked != S_OK) return linked;
  try {
    strays_.push_back(node);  // until the node is in the indexes
  } catch (...) {
    node->UnlinkFromGraph();
    throw;
  }
  return linked;
}

void ZEPGraph::MakeNodeNameUnique(ZEPNode* node) {
  // Should the model's number for the name be taken already, further numbers are tried, so
  // that every node keeps exactly one entry in the name index.
  const auto taken = [&](const char* name) {
    ZEPNode* const* found = nodesByName_.Find(ViewOf(name));
    return found != nullptr && *found != node;
  };
  if (!taken(node->GetName())) return;
  const std::string base = TextOf(node->GetName());
  node->SetName(model_->UniqueName(base.c_str()).c_str());
  while (taken(node->GetName())) {
    const std::string candidate = base + "_" + std::to_string(model_->NextNameNumber(base.c_str()));
    const ZEPResult renamed = node->SetName(candidate.c_str());
    if (ZEPFailed(renamed) && renamed != ZEP_E_ALREADY_EXISTS) break;
  }
}

void ZEPGraph::IndexNode(ZEPNode* node, std::uint32_t id, std::string_view name) {
  try {
    nodesByName_.InsertOrAssign(name, node);
    nodesById_.Insert(id, node);
    ForgetStray(node);
  } catch (...) {
    // Out of memory: the node is in no index at all, as before the add.
    nodesByGraphmlId_.EraseIf(ViewOf(node->GetGraphmlId()), node);
    nodesByName_.EraseIf(name, node);
    throw;
  }
}

ZEPResult ZEPGraph::RemoveNode(IZEPNode* node) {
  if (node == nullptr) return E_INVALIDARG;
  flags_ |= kStructureChanged;
  model_->SetFlags(kStructureChanged);
  if (Announces()) broadcaster_->NodeRemoving(node);
  auto* ours = Ours<ZEPNode>(node);
  // A node of another graph is left alone.
  const bool here = ours != nullptr && ours->OwningGraph() == this;
  const ZEPResult removed = here ? Guard([&] { return DropNode(ours); }) : ZEP_E_NOT_FOUND;
  WriteNodeCount();
  WriteEdgeCount();
  return removed;
}

ZEPResult ZEPGraph::DropNode(ZEPNode* node) {
  // The caller's reference may be the graph's own; this one keeps the node for the steps below.
  auto keep = ZEPPtr<ZEPNode>::Share(node);
  if (IZEPGraph* subgraph = node->GetSubgraph()) {
    const ZEPResult unregistered = model_->UnregisterSubgraph(subgraph);
    if (ZEPFailed(unregistered)) return unregistered;
    node->ReleaseSubgraph();
  }

  const std::string_view name = ViewOf(node->GetName());
  if (!nodesByGraphmlId_.EraseIf(ViewOf(node->GetGraphmlId()), node)) return ZEP_E_NOT_FOUND;
  if (!nodesByName_.EraseIf(name, node)) return ZEP_E_NOT_FOUND;
  const std::uint32_t id = node->GetId();
  if (!nodesById_.EraseIf(id, node)) return ZEP_E_NOT_FOUND;
  if (topLevel_) model_->UncountNodeName(name);

  // A refused release of the id is passed on, but the node leaves all the same: it is in no
  // index any more, and stopping here would keep the graph's reference on it for good.
  const ZEPResult unreserved = idManager_->Unreserve(static_cast<std::int32_t>(id));

  DropNodeEdges(node);
  if (observer_) observer_->NodeRemoved(node);
  node->UnlinkFromGraph();
  node->Release();  // the graph's reference, held by the id index until now
  return ZEPFailed(unreserved) ? unreserved : S_OK;
}

void ZEPGraph::DropNodeEdges(ZEPNode* node) {
  const std::vector<ZEPPtr<IZEPEdge>> incoming = node->IncomingEdges();
  const std::vector<ZEPPtr<IZEPEdge>> outgoing = node->OutgoingEdges();
  // The node lets go of all of them at once; one by one would cost its degree per edge.
  node->ReleaseAllEdgeSides();
  for (const std::vector<ZEPPtr<IZEPEdge>>* edges : {&incoming, &outgoing}) {
    for (const ZEPPtr<IZEPEdge>& edge : *edges) {
      if (auto* ours = Ours<ZEPEdge>(edge.Get())) DropEdge(ours);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// IZEPGraph: edges

ZEPResult ZEPGraph::AddEdge(IZEPEdge* edge) {
  if (edge == nullptr) return E_INVALIDARG;
  auto* ours = Ours<ZEPEdge>(edge);
  if (ours == nullptr) return E_INVALIDARG;
  IZEPNode* source = edge->GetSourceNode();
  IZEPNode* target = edge->GetTargetNode();
  if (source == nullptr || target == nullptr) return ZEP_E_INCOMPLETE;
  return Guard([&]() -> ZEPResult {
    const ZEPResult unique = CheckEdgeIsNew(edge, source, target);
    if (ZEPFailed(unique)) return unique;

    const ZEPResult linked = ours->LinkToGraph(this);
    if (linked == E_UNEXPECTED) {
      if (Announces()) broadcaster_->EdgeAdded(edge);
      return E_UNEXPECTED;
    }
    if (ZEPFailed(linked)) return linked;

    model_->SetFlags(ZEP_MODEL_FLAG_EDGE_ADDED);
    auto held = ZEPPtr<ZEPEdge>::Share(ours);
    if (ours->GetId() == ZEP_ID_UNASSIGNED) ours->AssignId(model_->NextObjectId());
    const std::uint32_t id = ours->GetId();
    bool inserted = false;
    const ZEPResult indexed = IndexEdge(ours, id, linked == S_OK, inserted);
    if (ZEPFailed(indexed)) return indexed;
    if (inserted) {
      (void)held.Detach();  // the id index holds the graph's reference from here on
      FollowNewEdge(ours, id);
    }
    idManager_->Reserve(static_cast<std::int32_t>(id));

    model_->SetFlags(kStructureChanged);
    WriteEdgeCount();
    flags_ |= kStructureChanged;
    if (Announces()) broadcaster_->EdgeAdded(edge);
    return linked;
  });
}

ZEPResult ZEPGraph::CheckEdgeIsNew(IZEPEdge* edge, IZEPNode* source, IZEPNode* target) {
  // Another edge that joins the same output port to the same input port. The shorter of the
  // two port lists answers it, so that a port of large fan-out costs nothing on the other side.
  const std::uint32_t sourceIndex = edge->GetSourcePortIndex();
  const std::uint32_t targetIndex = edge->GetTargetPortIndex();
  auto* sourcePort = Ours<ZEPPort>(source->GetOutputPort(static_cast<std::int32_t>(sourceIndex)));
  if (sourcePort == nullptr) return S_OK;
  auto* targetPort = Ours<ZEPPort>(target->GetInputPort(static_cast<std::int32_t>(targetIndex)));
  const bool fromTarget = targetPort != nullptr && targetPort->Edges().size() < sourcePort->Edges().size();
  for (IZEPEdge* other : fromTarget ? targetPort->Edges() : sourcePort->Edges()) {
    const bool same = fromTarget ? other->GetSourceNode() == source && other->GetSourcePortIndex() == sourceIndex
                                 : other->GetTargetNode() == target && other->GetTargetPortIndex() == targetIndex;
    if (!same) continue;
    if (other != edge) {
      if (edge->GetId() == ZEP_ID_UNASSIGNED) {
        if (INodeInternal* internal = Ours<ZEPNode>(source)) internal->DetachEdgeSide(ZEP_PORT_OUTPUT, edge);
        if (INodeInternal* internal = Ours<ZEPNode>(target)) internal->DetachEdgeSide(ZEP_PORT_INPUT, edge);
      }
      return ZEP_E_ALREADY_EXISTS;
    }
    // The edge itself: added already when its id is reserved.
    const std::uint32_t id = edge->GetId();
    if (id != ZEP_ID_UNASSIGNED && idManager_->IsReserved(static_cast<std::int32_t>(id))) return E_FAIL;
  }
  return S_OK;
}

ZEPResult ZEPGraph::IndexEdge(ZEPEdge* edge, std::uint32_t id, bool newlyLinked, bool& inserted) {
  // The id index holds the graph's reference: another edge under the same id would lose its
  // entry and with it the only way to give that reference back.
  inserted = edgesById_.Insert(id, edge);
  if (!inserted && *edgesById_.Find(id) != edge) {
    if (newlyLinked) edge->UnlinkFromGraph();
    return ZEP_E_ALREADY_EXISTS;
  }
  try {
    edgesByGraphmlId_.InsertOrAssign(ViewOf(edge->GetGraphmlId()), edge);
  } catch (...) {
    // Out of memory: the edge is left as it was before the add.
    if (inserted) edgesById_.EraseIf(id, edge);
    if (newlyLinked) edge->UnlinkFromGraph();
    throw;
  }
  return S_OK;
}

void ZEPGraph::FollowNewEdge(ZEPEdge* edge, std::uint32_t id) {
  // Followed from the first edge, the sort's cache never sweeps the edges (a sweep of a large
  // graph costs more than the sort).
  if (!observer_ && edgesById_.Size() == 1) {
    try {
      observer_ = MakeStructureObserver(*this, *this);
    } catch (const std::bad_alloc&) {
      // Without the observer the first sort sweeps.
    }
  }
  if (observer_) observer_->EdgeAdded(id, edge->SourceEnd(), edge->TargetEnd());
}

ZEPResult ZEPGraph::RemoveEdge(IZEPEdge* edge) {
  if (edge == nullptr) return E_INVALIDARG;
  flags_ |= kStructureChanged;
  model_->SetFlags(kStructureChanged);
  if (Announces()) broadcaster_->EdgeRemoving(edge);
  auto* ours = Ours<ZEPEdge>(edge);
  // An edge of another graph is left alone; a loose one is taken off its nodes.
  const bool here = ours != nullptr && (ours->OwningGraph() == nullptr || ours->OwningGraph() == this);
  const ZEPResult removed = here ? Guard([&] { return DropEdge(ours); }) : ZEP_E_NOT_FOUND;
  WriteEdgeCount();
  return removed;
}

ZEPResult ZEPGraph::DropEdge(ZEPEdge* edge) {
  auto keep = ZEPPtr<ZEPEdge>::Share(edge);
  if (INodeInternal* source = Ours<ZEPNode>(edge->GetSourceNode())) source->DetachEdgeSide(ZEP_PORT_OUTPUT, edge);
  if (INodeInternal* target = Ours<ZEPNode>(edge->GetTargetNode())) target->DetachEdgeSide(ZEP_PORT_INPUT, edge);
  // The observer hears of the removal itself below.
  edge->ReleaseEnds();

  if (!edgesByGraphmlId_.EraseIf(ViewOf(edge->GetGraphmlId()), edge)) return ZEP_E_NOT_FOUND;
  const std::uint32_t id = edge->GetId();
  // The name index entry is the id index entry (see the index declarations).
  if (!edgesById_.EraseIf(id, edge)) return ZEP_E_NOT_FOUND;
  if (observer_) observer_->EdgeRemoved(id);

  // As for nodes: a refused release of the id is passed on, the edge leaves all the same.
  const ZEPResult unreserved = idManager_->Unreserve(static_cast<std::int32_t>(id));

  if (edge->OwningGraph() == this) edge->UnlinkFromGraph();
  edge->Release();  // the graph's reference, held by the id index until now
  return ZEPFailed(unreserved) ? unreserved : S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZEPGraph: factory, clearing and look-ups

ZEPResult ZEPGraph::CreateInstance(const GUID* kind, void** object) {
  if (!ResetOut(object)) return E_INVALIDARG;
  if (ZEPIsGuid(kind, GUID_0E8D4F0A) || ZEPIsGuid(kind, GUID_E6C86024)) return model_->GraphModel()->CreateInstance(kind, object);
  return Guard([&]() -> ZEPResult {
    if (ZEPIsGuid(kind, GUID_A5BC1201)) {
      NodeEnum::List list;
      list.reserve(nodesById_.Size());
      nodesById_.ForEach([&](std::uint32_t, ZEPNode* node) { list.push_back(node); });
      IZEPNodeEnum* nodes = nullptr;
      const ZEPResult delivered = NodeEnum::Deliver(std::move(list), &nodes);
      *object = nodes;
      return delivered;
    }
    if (ZEPIsGuid(kind, GUID_F380EC33)) {
      EdgeEnum::List list;
      list.reserve(edgesById_.Size());
      edgesById_.ForEach([&](std::uint32_t, ZEPEdge* edge) { list.push_back(edge); });
      IZEPEdgeEnum* edges = nullptr;
      const ZEPResult delivered = EdgeEnum::Deliver(std::move(list), &edges);
      *object = edges;
      return delivered;
    }
    return E_NOINTERFACE;
  });
}

void ZEPGraph::Teardown() noexcept {
  // Nothing of a teardown is announced and every index is emptied at the end, so the nodes and
  // edges are taken apart wholesale rather than one removal at a time; the state left behind is
  // the same.
  GuardVoid([&] {
    std::vector<ZEPPtr<ZEPNode>> nodes;
    nodes.reserve(nodesById_.Size());
    nodesById_.ForEach([&](std::uint32_t, ZEPNode* node) { nodes.push_back(ZEPPtr<ZEPNode>::Share(node)); });
    const std::vector<ZEPPtr<ZEPEdge>> foreign = ReleaseNodesForTeardown(nodes);
    for (const ZEPPtr<ZEPNode>& node : nodes) {
      node->ReleaseAllEdgeSides();
      node->UnlinkFromGraph();
    }
    ReleaseEdgesForTeardown();
    for (const ZEPPtr<ZEPEdge>& edge : foreign) {
      if (INodeInternal* source = Ours<ZEPNode>(edge->GetSourceNode())) source->DetachEdgeSide(ZEP_PORT_OUTPUT, edge.Get());
      if (INodeInternal* target = Ours<ZEPNode>(edge->GetTargetNode())) target->DetachEdgeSide(ZEP_PORT_INPUT, edge.Get());
      edge->ResetEnds();
    }
  });
  DropAllReferences();
}

std::vector<ZEPPtr<ZEPEdge>> ZEPGraph::ReleaseNodesForTeardown(const std::vector<ZEPPtr<ZEPNode>>& nodes) {
  // Edges that another graph holds (or none) but that touch these nodes are taken apart one by
  // one, on both of their nodes.
  std::vector<ZEPPtr<ZEPEdge>> foreign;
  for (const ZEPPtr<ZEPNode>& node : nodes) {
    if (IZEPGraph* subgraph = node->GetSubgraph()) {
      model_->UnregisterSubgraph(subgraph);
      node->ReleaseSubgraph();
    }
    idManager_->Unreserve(static_cast<std::int32_t>(node->GetId()));
    if (topLevel_) model_->UncountNodeName(ViewOf(node->GetName()));
    node->ForEachEdge([&](IZEPEdge* edge) {
      ZEPEdge* ours = Ours<ZEPEdge>(edge);
      if (ours != nullptr && ours->OwningGraph() != this) foreign.push_back(ZEPPtr<ZEPEdge>::Share(ours));
    });
  }
  return foreign;
}

void ZEPGraph::ReleaseEdgesForTeardown() {
  edgesById_.ForEach([&](std::uint32_t, ZEPEdge* edge) {
    // An end in another graph, or in none, still holds the edge on its side.
    if (auto* source = Ours<ZEPNode>(edge->GetSourceNode()); source != nullptr && source->OwningGraph() != this) {
      source->DetachEdgeSide(ZEP_PORT_OUTPUT, edge);
    }
    if (auto* target = Ours<ZEPNode>(edge->GetTargetNode()); target != nullptr && target->OwningGraph() != this) {
      target->DetachEdgeSide(ZEP_PORT_INPUT, edge);
    }
    edge->ResetEnds();
    idManager_->Unreserve(static_cast<std::int32_t>(edge->GetId()));
  });
}

void ZEPGraph::DropAllReferences() noexcept {
  // The graph's own references go last.
  nodesById_.ForEach([](std::uint32_t, ZEPNode* node) {
    node->UnlinkFromGraph();
    node->Release();
  });
  edgesById_.ForEach([](std::uint32_t, ZEPEdge* edge) {
    edge->UnlinkFromGraph();
    edge->Release();
  });
  nodesByGraphmlId_.Clear();
  nodesByName_.Clear();
  nodesById_.Clear();
  edgesById_.Clear();
  edgesByGraphmlId_.Clear();
  for (ZEPNode* stray : strays_) stray->UnlinkFromGraph();
  strays_.clear();
  if (observer_) observer_->StructureReset();
}

void ZEPGraph::ForgetStray(IZEPNode* node) noexcept {
  // Searched from the end: a node that was just linked is the last one.
  const auto found = std::find(strays_.rbegin(), strays_.rend(), node);
  if (found != strays_.rend()) strays_.erase(std::next(found).base());
}

ZEPResult ZEPGraph::Clear() {
  model_->ClearFlags(kStructureChanged);
  flags_ = ZEP_GRAPH_FLAG_INITIAL;
  Teardown();
  // A graph that the model still holds keeps its id, or the model could never remove it.
  if (!registered_ && idReserved_) {
    idManager_->Unreserve(static_cast<std::int32_t>(id_));
    idReserved_ = false;
  }
  if (Announces()) broadcaster_->GraphCleared(this);
  return S_OK;
}

ZEPResult ZEPGraph::GetNodeById(std::uint32_t id, IZEPNode** node) {
  if ((id & 0x80000000u) != 0 || !ResetOut(node)) return E_INVALIDARG;
  ZEPNode* const* found = nodesById_.Find(id);
  if (found == nullptr) return ZEP_E_NOT_FOUND;
  DeliverShared<IZEPNode>(*found, node);
  return S_OK;
}

ZEPResult ZEPGraph::GetEdgeById(std::uint32_t id, IZEPEdge** edge) {
  if ((id & 0x80000000u) != 0 || !ResetOut(edge)) return E_INVALIDARG;
  ZEPEdge* const* found = edgesById_.Find(id);
  if (found == nullptr) return ZEP_E_NOT_FOUND;
  DeliverShared<IZEPEdge>(*found, edge);
  return S_OK;
}

ZEPResult ZEPGraph::GetEdgeByGraphmlId(const char* graphmlId, IZEPEdge** edge) {
  if (!ResetOut(edge) || graphmlId == nullptr) return E_INVALIDARG;
  ZEPEdge* const* found = edgesByGraphmlId_.Find(graphmlId);
  if (found == nullptr) return ZEP_E_NOT_FOUND;
  DeliverShared<IZEPEdge>(*found, edge);
  return S_OK;
}

ZEPResult ZEPGraph::GetNodeByGraphmlId(const char* graphmlId, IZEPNode** node) {
  if (!ResetOut(node) || graphmlId == nullptr) return E_INVALIDARG;
  ZEPNode* const* found = nodesByGraphmlId_.Find(graphmlId);
  if (found == nullptr) return ZEP_E_NOT_FOUND;
  DeliverShared<IZEPNode>(*found, node);
  return S_OK;
}

std::uint32_t ZEPGraph::GetNodeCount() { return static_cast<std::uint32_t>(nodesByGraphmlId_.Size()); }
std::uint32_t ZEPGraph::GetEdgeCount() { return static_cast<std::uint32_t>(edgesByGraphmlId_.Size()); }

void ZEPGraph::WriteNodeCount() { WriteCount(nodeCountProperty_, nodesById_.Size()); }

void ZEPGraph::WriteEdgeCount() { WriteCount(edgeCountProperty_, edgesById_.Size()); }

void ZEPGraph::WriteCount(ZEPKnownProperty& known, std::size_t count) noexcept {
  char text[24];
  *std::to_chars(text, text + sizeof text - 1, count).ptr = '\0';
  GuardVoid([&] {
    SetKnownText(known, text);
  });
}

// ---------------------------------------------------------------------------------------------
// IZEPPropertyModel: the graph's own store (see ZEPAnnouncedProperties), announced as a graph's.

ZEPResult ZEPGraph::AnnounceChanging(const char* nameSpace, const char* name, const char* text) {
  return Announces() ? broadcaster_->GraphPropertyChanging(this, nameSpace, name, text) : S_OK;
}

void ZEPGraph::AnnounceRemoved(const char* nameSpace, const char* name) {
  if (Announces()) broadcaster_->GraphPropertyRemoved(this, nameSpace, name);
}

// ---------------------------------------------------------------------------------------------
// IGraphInternal

ZEPResult ZEPGraph::AssignId(std::uint32_t id) {
  return Guard([&] {
    id_ = id;
    if (graphmlId_ == kUnset) {
      graphmlId_ = name_ + std::to_string(id);
      SetPropertyValueText("all::graph", "graphml_id", graphmlId_.c_str());
    }
    return S_OK;
  });
}

ZEPResult ZEPGraph::SetParent(const GUID* kind, void* parent) {
  if (kind == nullptr || parent == nullptr) return E_INVALIDARG;
  parentKind_ = *kind;
  parent_ = parent;
  if (*kind == GUID_0E8D4F0A) {
    parentNode_ = static_cast<IZEPNode*>(parent);
    return S_OK;
  }
  parentNode_ = nullptr;
  return *kind == GUID_D9C963FC ? S_OK : E_UNEXPECTED;
}

ZEPResult ZEPGraph::SetGraphmlId(const char* graphmlId) {
  if (graphmlId == nullptr) return E_INVALIDARG;
  return Guard([&] {
    std::string oldId = std::exchange(graphmlId_, graphmlId);
    model_->GraphmlIdChanged(this, oldId);
    return SetPropertyValueText("all::graph", "graphml_id", graphmlId_.c_str());
  });
}

bool ZEPGraph::IsNodeNameFree(const char* name) {
  if (name == nullptr) return true;
  return !model_->IsNodeNameInUse(name);
}

void ZEPGraph::ReindexNodeGraphmlId(IZEPNode* node, const char* oldGraphmlId) {
  auto* ours = Ours<ZEPNode>(node);
  if (ours == nullptr || oldGraphmlId == nullptr) return;
  GuardVoid([&] {
    if (Rekey(nodesByGraphmlId_, oldGraphmlId, ours->GetGraphmlId(), ours)) model_->SetFlags(ZEP_MODEL_FLAG_MODIFIED);
  });
}

void ZEPGraph::ReindexNodeName(IZEPNode* node, const char* oldName) {
  auto* ours = Ours<ZEPNode>(node);
  if (ours == nullptr || oldName == nullptr) return;
  GuardVoid([&] {
    if (Rekey(nodesByName_, oldName, ours->GetName(), ours)) model_->SetFlags(ZEP_MODEL_FLAG_MODIFIED);
  });
}

void ZEPGraph::ReindexEdgeGraphmlId(IZEPEdge* edge, const char* oldGraphmlId) {
  auto* ours = Ours<ZEPEdge>(edge);
  if (ours == nullptr || oldGraphmlId == nullptr) return;
  GuardVoid([&] {
    if (Rekey(edgesByGraphmlId_, oldGraphmlId, ours->GetGraphmlId(), ours)) model_->SetFlags(ZEP_MODEL_FLAG_MODIFIED);
  });
}

ZEPResult ZEPGraph::RebuildAliasInfo(IZEPNode* subgraphNode) {
  if (subgraphNode == nullptr) return S_OK;
  IZEPGraph* subgraph = subgraphNode->GetSubgraph();
  if (subgraph == nullptr) return S_OK;
  IZEPPropertyManager* manager = model_->PropertyManager();
  if (manager == nullptr) return E_UNEXPECTED;
  return Guard([&] {
    // Finds or makes one alias information property: a displayed string in its group.
    const auto aliasProperty = [&](const std::string& nameSpace, const char* name, const std::string& group) {
      IZEPProperty* property = nullptr;
      if (ZEPFailed(manager->CreateProperty(nameSpace.c_str(), name, &property)) || property == nullptr) {
        return static_cast<IZEPProperty*>(nullptr);
      }
      property->SetDataType(ZEP_DATA_TYPE_STRING);
      if (IZEPPropertyViewHints* hints = property->GetViewHints()) {
        hints->SetDisplayed(true);
        hints->SetGroup(group.c_str());
      }
      return property;
    };
    const auto setText = [](IZEPPropertyModel& owner, IZEPProperty* property, const std::string& text) {
      if (property == nullptr) return;
      const ZEPPropertyValue value = ZEPMakeTextPropertyValue(text.c_str());
      owner.SetPropertyValue(property, &value);
    };

    for (const std::uint32_t direction : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
      const bool input = direction == ZEP_PORT_INPUT;
      const std::string word = input ? "Input" : "Output";
      const std::uint32_t count = input ? subgraphNode->GetInputPortCount() : subgraphNode->GetOutputPortCount();
      for (std::uint32_t k = 0; k < count; ++k) {
        IZEPPort* port = input ? subgraphNode->GetInputPort(static_cast<std::int32_t>(k))
                               : subgraphNode->GetOutputPort(static_cast<std::int32_t>(k));
        if (port == nullptr || port->GetAliasNodeId() == ZEP_ID_UNASSIGNED ||
            port->GetAliasPortIndex() == ZEP_ID_UNASSIGNED) {
          continue;
        }
        ZEPPtr<IZEPNode> inner;
        if (ZEPFailed(subgraph->GetNodeById(port->GetAliasNodeId(), inner.GetAddressOf())) || !inner) continue;
        const std::string slot = word + " " + std::to_string(k);
        const std::string innerId = inner->GetGraphmlId() != nullptr ? inner->GetGraphmlId() : kUnset;
        const std::string aliasPort = std::to_string(port->GetAliasPortIndex());
        const std::string graphNamespace = "all::graph::" + slot;
        const std::string group = "Alias Information::" + slot;
        setText(*subgraph, aliasProperty(graphNamespace, "Alias Node", group), innerId);
        setText(*subgraph, aliasProperty(graphNamespace, "Alias Port", group), aliasPort);
        IZEPProperty* nodeProperty =
            aliasProperty("all::node::zep::subgraph_node", slot.c_str(), "Alias Information");
        if (nodeProperty != nullptr) nodeProperty->AddAppliesTo("zep", "subgraph_node");
        setText(*subgraphNode, nodeProperty, innerId + ":" + aliasPort);
      }
    }
    return S_OK;
  });
}

// ---------------------------------------------------------------------------------------------

IZEPNode* ZEPGraph::ParentSubgraphNode() const noexcept {
  return parentKind_ == GUID_0E8D4F0A ? parentNode_ : nullptr;
}

void ZEPGraph::NodeOutgoingChanged(IZEPNode* node, bool added) noexcept {
  if (observer_) observer_->OutgoingChanged(node, added);
}

void ZEPGraph::NodeOutgoingCleared(IZEPNode* node) noexcept {
  if (observer_) observer_->OutgoingCleared(node);
}

bool ZEPGraph::SetNodeValues(const std::vector<IZEPNode*>& nodes, IZEPProperty* property,
                             const std::vector<std::int32_t>& values, const std::vector<std::uint32_t>* which) {
  // Every write gives one property an integer, so the checks of one pass for all. Each node is
  // fetched two steps ahead, the node first and then its values, since nodes lie scattered in
  // memory. A type check per node would cost a tenth of a re-sort: the nodes are the model's
  // own by contract (see IGraphInternal), which debug builds check.
  model_->SetFlags(ZEP_MODEL_FLAG_MODIFIED);
  const ZEPPropertyValue probe = ZEPMakePropertyValue(std::int32_t{0});
  if (ZEPFailed(ZEPPropertyModel::CheckValue(property, &probe))) return false;
  constexpr std::size_t kAhead = 16;
  const std::size_t count = which != nullptr ? which->size() : std::min(nodes.size(), values.size());
  const auto vertex = [&](std::size_t k) { return which != nullptr ? (*which)[k] : static_cast<std::uint32_t>(k); };
  const auto node = [&](std::size_t k) { return static_cast<ZEPNode*>(nodes[vertex(k)]); };
  const std::int32_t id = property->GetId();
  std::size_t slot = SIZE_MAX;
  bool complete = true;
  for (std::size_t k = 0; k < count; ++k) {
    if (k + 2 * kAhead < count) node(k + 2 * kAhead)->PrefetchWrite();
    if (k + kAhead < count) node(k + kAhead)->PrefetchValues();
    const std::int32_t value = values[vertex(k)];
    if (value < 0) continue;
    assert(Ours<ZEPNode>(nodes[vertex(k)]) != nullptr);
    complete &= node(k)->SetCheckedValue(id, ZEPMakePropertyValue(value), slot) == S_OK;
  }
  return complete;
}

bool ZEPGraph::SweepEdges(EdgeSweep& sweep) {
  constexpr std::uint32_t kNone = NodePositions::kNone;
  sweep.nodes.clear();
  sweep.outgoingCounts.clear();
  sweep.edgeIds.clear();
  sweep.edgeEnds.clear();
  if (edgesById_.Empty()) return true;
  const NodePositions positions(nodesById_);
  if (positions.Size() == 0) return false;
  std::vector<std::uint32_t> numberOf(positions.Size(), kNone);
  sweep.nodes.reserve(positions.Size());
  sweep.outgoingCounts.reserve(positions.Size());
  sweep.edgeIds.reserve(edgesById_.Size());
  sweep.edgeEnds.reserve(edgesById_.Size());

  // The number of an end, given on first appearance, or kNone unless the end is the node that
  // this graph holds under its id. An edge's ends are always the model's own nodes.
  const auto numberOfEnd = [&](IZEPNode* end) -> std::uint32_t {
    if (end == nullptr) return kNone;
    auto* node = static_cast<ZEPNode*>(end);
    const std::uint32_t at = positions.Of(node);
    if (at == kNone) return kNone;
    std::uint32_t& number = numberOf[at];
    if (number == kNone) {
      number = static_cast<std::uint32_t>(sweep.nodes.size());
      sweep.nodes.push_back(end);
      sweep.outgoingCounts.push_back(static_cast<std::uint32_t>(node->OutgoingEdgeCount()));
      node->SetStructureMark(number);
    }
    return number;
  };

  return VisitEdgesPrefetched(edgesById_, [&](std::uint32_t id, const ZEPEdge* edge) {
    const std::uint32_t source = numberOfEnd(edge->SourceEnd());
    const std::uint32_t target = source == kNone ? kNone : numberOfEnd(edge->TargetEnd());
    if (target == kNone) return false;
    sweep.edgeIds.push_back(id);
    sweep.edgeEnds.emplace_back(source, target);
    return true;
  });
}

void ZEPGraph::NodeRenamed(IZEPNode* node, const std::string& oldName) {
  if (!topLevel_) return;
  ZEPNode* const* found = nodesById_.Find(node->GetId());
  if (found == nullptr || *found != node) return;
  model_->UncountNodeName(oldName);
  model_->CountNodeName(TextOf(node->GetName()));
}

void ZEPGraph::SetRegistration(bool topLevel, bool registered) noexcept {
  topLevel_ = topLevel;
  registered_ = registered;
}

void ZEPGraph::ForEachNodeName(const std::function<void(std::string_view)>& visit) const {
  nodesById_.ForEach([&](std::uint32_t, ZEPNode* node) { visit(node->NameView()); });
}

}  // namespace zep
