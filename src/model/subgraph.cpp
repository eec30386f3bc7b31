#include "model/subgraph.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/guard.h"
#include "foundation/list_enum.h"
#include "foundation/ours.h"
#include "model/edge.h"
#include "model/graph.h"
#include "model/node.h"
#include "model/port.h"
#include "zep/guids.h"

namespace zep {

namespace {

using NodeEnum = ZEPListEnum<IZEPNodeEnum, IZEPNode>;
using EdgeEnum = ZEPListEnum<IZEPEdgeEnum, IZEPEdge>;

constexpr std::uint64_t kStructureChanged = ZEP_MODEL_FLAG_MODIFIED | ZEP_MODEL_FLAG_STRUCTURE;
// Host bit 8 goes with the mirror bits when a port leaves its subgraph.
constexpr std::uint64_t kExpandClearedPortBits = ZEP_PORT_FLAG_EXPOSED | ZEP_PORT_FLAG_MIRROR_REMOVED | 8;

IZEPPort* PortOf(IZEPNode* node, std::uint32_t direction, std::uint32_t index) {
  if ((index & 0x80000000u) != 0) return nullptr;
  const auto at = static_cast<std::int32_t>(index);
  return direction == ZEP_PORT_INPUT ? node->GetInputPort(at) : node->GetOutputPort(at);
}

std::uint32_t PortCountOf(IZEPNode* node, std::uint32_t direction) {
  return direction == ZEP_PORT_INPUT ? node->GetInputPortCount() : node->GetOutputPortCount();
}

// True when the graph's changes are announced (it is registered).
IMURModelNotification* AnnouncerOf(ZEPGraph& graph, IGraphModelInternal& model) {
  return graph.GetId() != ZEP_ID_UNASSIGNED ? model.Broadcaster() : nullptr;
}

// Takes an edge off whichever nodes still hold it, when no graph holds it.
void DetachLoose(IZEPEdge* edge) {
  if (INodeInternal* source = Ours<ZEPNode>(edge->GetSourceNode())) source->DetachEdgeSide(ZEP_PORT_OUTPUT, edge);
  if (INodeInternal* target = Ours<ZEPNode>(edge->GetTargetNode())) target->DetachEdgeSide(ZEP_PORT_INPUT, edge);
  if (IEdgeInternal* internal = Ours<ZEPEdge>(edge)) internal->ResetEnds();
}

// Connects an edge to both ends; a half-made connection is taken apart again.
ZEPResult Connect(IZEPEdge* edge, IZEPNode* source, std::uint32_t sourcePort, IZEPNode* target,
                  std::uint32_t targetPort) {
  ZEPResult result = edge->SetSource(source, sourcePort);
  if (ZEPSucceeded(result)) result = edge->SetTarget(target, targetPort);
  if (ZEPFailed(result)) {
    DetachLoose(edge);
    return result;
  }
  return S_OK;
}

// A decimal integer position; anything else counts as unreadable.
bool ReadPosition(IZEPNode* node, const char* name, double& sum) {
  const char* text = nullptr;
  if (ZEPFailed(node->GetPropertyValueText("all::node", name, &text)) || text == nullptr) return false;
  const std::string_view view(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (error != std::errc() || end != view.data() + view.size()) return false;
  sum += static_cast<double>(value);
  return true;
}

// True when `graph` is `candidate` or lies inside it, through the chain of enclosing nodes.
bool IsWithin(IZEPGraph* graph, IZEPGraph* candidate) {
  // The chain is as deep as the nesting; a cycle cannot form, but the walk is bounded anyway.
  for (int depth = 0; graph != nullptr && depth < 4096; ++depth) {
    if (graph == candidate) return true;
    auto* ours = Ours<ZEPGraph>(graph);
    IZEPNode* enclosing = ours != nullptr ? ours->ParentSubgraphNode() : nullptr;
    graph = enclosing != nullptr ? enclosing->GetGraph() : nullptr;
  }
  return false;
}

struct PortKey {
  IZEPNode* node;
  std::uint32_t index;
  bool operator<(const PortKey& other) const noexcept {
    return node != other.node ? std::less<IZEPNode*>()(node, other.node) : index < other.index;
  }
};

// Numbers of the new node's ports of one direction, in the order they were given.
struct Numbering {
  std::map<PortKey, std::uint32_t> numbers;
  std::vector<PortKey> order;

  std::uint32_t Give(IZEPNode* node, std::uint32_t index) {
    const auto [at, added] = numbers.try_emplace(PortKey{node, index}, static_cast<std::uint32_t>(order.size()));
    if (added) order.push_back(at->first);
    return at->second;
  }
};

enum class EdgeRole { kInternal, kIncoming, kOutgoing };

// The node the edge leaves and the node it enters, held while the edge is moved.
struct HeldEnds {
  ZEPPtr<IZEPEdge> edge;
  ZEPPtr<IZEPNode> source;
  std::uint32_t sourcePort;
  ZEPPtr<IZEPNode> target;
  std::uint32_t targetPort;

  static HeldEnds Of(IZEPEdge* edge) {
    return HeldEnds{ZEPPtr<IZEPEdge>::Share(edge), ZEPPtr<IZEPNode>::Share(edge->GetSourceNode()),
                    edge->GetSourcePortIndex(), ZEPPtr<IZEPNode>::Share(edge->GetTargetNode()),
                    edge->GetTargetPortIndex()};
  }
};

struct RecordedEdge : HeldEnds {
  EdgeRole role;
  std::uint32_t number;  // the new node's port for a boundary edge
};

// Each outer port `k` of `holder` mirrors `ports[k]`. `markExposed` marks the inner port too,
// which must happen before the holder holds the graph (else the mark appends a mirror).
void MirrorPorts(IZEPNode* holder, std::uint32_t direction, const std::vector<PortKey>& ports, bool markExposed) {
  for (std::uint32_t k = 0; k < ports.size(); ++k) {
    IZEPPort* outer = PortOf(holder, direction, k);
    IZEPPort* inner = PortOf(ports[k].node, direction, ports[k].index);
    if (outer == nullptr || inner == nullptr) continue;
    outer->SetAliasNodeId(ports[k].node->GetId());
    outer->SetAliasPortIndex(ports[k].index);
    outer->SetDataType(inner->GetDataType());
    inner->SetOuterPortIndex(k);
    if (markExposed) inner->SetFlags(ZEP_PORT_FLAG_EXPOSED);
  }
}

// The nodes of a selection that belong to the graph, each once, with the graphs they hold (kept
// while they move) and the sums of their readable positions.
struct Selection {
  std::vector<ZEPPtr<IZEPNode>> nodes;
  std::vector<ZEPPtr<IZEPGraph>> heldSubgraphs;
  std::set<IZEPNode*> members;
  double xSum = 0.0;
  double ySum = 0.0;
};

Selection CollectSelection(ZEPGraph& graph, IZEPNodeEnum* nodes) {
  Selection selection;
  IZEPNode* node = nullptr;
  for (ZEPResult walk = nodes->GetFirst(&node); walk == S_OK; walk = nodes->GetNext(&node)) {
    if (node == nullptr || node->GetGraph() != static_cast<IZEPGraph*>(&graph) || !selection.members.insert(node).second) {
      continue;
    }
    selection.nodes.push_back(ZEPPtr<IZEPNode>::Share(node));
    selection.heldSubgraphs.push_back(ZEPPtr<IZEPGraph>::Share(node->GetSubgraph()));
    if (ReadPosition(node, "x_position", selection.xSum)) ReadPosition(node, "y_position", selection.ySum);
  }
  return selection;
}

// The edges that touch the selection and the numbering of the new node's ports: one for each
// boundary edge's inner end, then one for each open port of the selected nodes.
struct SelectionEdges {
  Numbering inputs;
  Numbering outputs;
  std::vector<RecordedEdge> edges;
};

SelectionEdges RecordSelectionEdges(ZEPGraph& graph, const Selection& selection, IZEPEdgeEnum* edges) {
  SelectionEdges recorded;
  std::set<IZEPEdge*> seen;
  const auto record = [&](IZEPEdge* edge) {
    if (edge == nullptr || edge->GetGraph() != static_cast<IZEPGraph*>(&graph) || seen.count(edge) != 0) return;
    RecordedEdge entry{HeldEnds::Of(edge), EdgeRole::kInternal, 0};
    const bool sourceIn = selection.members.count(entry.source.Get()) != 0;
    const bool targetIn = selection.members.count(entry.target.Get()) != 0;
    // An edge that touches no collected node is not the selection's business.
    if (!sourceIn && !targetIn) return;
    seen.insert(edge);
    if (!sourceIn) {
      entry.role = EdgeRole::kIncoming;
      entry.number = recorded.inputs.Give(entry.target.Get(), entry.targetPort);
    } else if (!targetIn) {
      entry.role = EdgeRole::kOutgoing;
      entry.number = recorded.outputs.Give(entry.source.Get(), entry.sourcePort);
    }
    recorded.edges.push_back(std::move(entry));
  };
  IZEPEdge* edge = nullptr;
  if (edges != nullptr) {
    for (ZEPResult walk = edges->GetFirst(&edge); walk == S_OK; walk = edges->GetNext(&edge)) record(edge);
  }
  // Edges of the collected nodes that the enumerator left out would be lost with the nodes'
  // removal; they are taken as well.
  for (const ZEPPtr<IZEPNode>& member : selection.nodes) {
    auto* ours = Ours<ZEPNode>(member.Get());
    if (ours == nullptr) continue;
    for (const ZEPPtr<IZEPEdge>& own : ours->IncomingEdges()) record(own.Get());
    for (const ZEPPtr<IZEPEdge>& own : ours->OutgoingEdges()) record(own.Get());
  }
  for (const ZEPPtr<IZEPNode>& member : selection.nodes) {
    for (const std::uint32_t direction : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
      const std::uint32_t count = PortCountOf(member.Get(), direction);
      for (std::uint32_t index = 0; index < count; ++index) {
        IZEPPort* port = PortOf(member.Get(), direction, index);
        if (port == nullptr || port->GetEdgeCount() != 0) continue;
        (direction == ZEP_PORT_INPUT ? recorded.inputs : recorded.outputs).Give(member.Get(), index);
      }
    }
  }
  return recorded;
}

// The new subgraph node, in `graph` at the average position of the selected nodes.
ZEPResult CreateCollapsedNode(ZEPGraph& graph, const Selection& selection, const SelectionEdges& recorded,
                              ZEPPtr<IZEPNode>& created) {
  ZEPResult result = graph.CreateInstance(&GUID_0E8D4F0A, created.PutVoid());
  if (ZEPFailed(result)) return result;
  IZEPNode* holder = created.Get();
  if (ZEPFailed(result = holder->SetType("zep", "subgraph_node"))) return result;
  if (ZEPFailed(result = holder->SetInputPortCount(static_cast<std::int32_t>(recorded.inputs.order.size())))) return result;
  if (ZEPFailed(result = holder->SetOutputPortCount(static_cast<std::int32_t>(recorded.outputs.order.size())))) {
    return result;
  }
  if (ZEPFailed(result = graph.AddNode(holder))) return result;
  const double count = static_cast<double>(selection.nodes.size());
  const std::string x = std::to_string(static_cast<std::int64_t>(std::trunc(selection.xSum / count)));
  const std::string y = std::to_string(static_cast<std::int64_t>(std::trunc(selection.ySum / count)));
  for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"x_position", &x},
                                    {"y_position", &y},
                                    {"custom_x_position", &x},
                                    {"custom_y_position", &y}}) {
    if (ZEPFailed(result = holder->SetPropertyValueText("all::node", name, value->c_str()))) return result;
  }
  return S_OK;
}

// The selected nodes leave `graph` for `content`, each with the graph it holds.
ZEPResult MoveSelection(ZEPGraph& graph, const Selection& selection, IZEPGraph* content) {
  for (std::size_t i = 0; i < selection.nodes.size(); ++i) {
    IZEPNode* member = selection.nodes[i].Get();
    ZEPResult result = graph.RemoveNode(member);
    if (ZEPSucceeded(result)) result = content->AddNode(member);
    if (ZEPSucceeded(result) && selection.heldSubgraphs[i]) result = member->SetSubgraph(selection.heldSubgraphs[i].Get());
    if (ZEPFailed(result)) return result;
  }
  return S_OK;
}

// Edges between selected nodes join `content`; boundary edges stay in `graph`, now ending at
// `holder`, and are listed in `boundary`.
ZEPResult ReconnectSelectionEdges(ZEPGraph& graph, IZEPGraph* content, IZEPNode* holder,
                                  const std::vector<RecordedEdge>& recorded, EdgeEnum::List& boundary) {
  for (const RecordedEdge& entry : recorded) {
    IZEPEdge* moved = entry.edge.Get();
    ZEPResult result = S_OK;
    switch (entry.role) {
      case EdgeRole::kInternal:
        result = Connect(moved, entry.source.Get(), entry.sourcePort, entry.target.Get(), entry.targetPort);
        if (ZEPSucceeded(result)) result = content->AddEdge(moved);
        break;
      case EdgeRole::kIncoming:
        result = Connect(moved, entry.source.Get(), entry.sourcePort, holder, entry.number);
        if (ZEPSucceeded(result)) result = graph.AddEdge(moved);
        break;
      case EdgeRole::kOutgoing:
        result = Connect(moved, holder, entry.number, entry.target.Get(), entry.targetPort);
        if (ZEPSucceeded(result)) result = graph.AddEdge(moved);
        break;
    }
    if (ZEPFailed(result)) return result;
    if (entry.role != EdgeRole::kInternal) boundary.push_back(moved);
  }
  return S_OK;
}

// What a subgraph node's graph holds, taken out of it before the graph is cleared.
struct GraphContent {
  std::vector<ZEPPtr<IZEPNode>> nodes;
  std::vector<ZEPPtr<IZEPGraph>> nested;
  std::vector<HeldEnds> edges;
};

ZEPResult TakeContent(IZEPGraph* content, GraphContent& taken) {
  ZEPPtr<IZEPNodeEnum> nodeList;
  ZEPResult result = content->CreateInstance(&GUID_A5BC1201, nodeList.PutVoid());
  if (ZEPFailed(result)) return result;
  taken.nodes.reserve(nodeList->GetCount());
  IZEPNode* node = nullptr;
  for (ZEPResult walk = nodeList->GetFirst(&node); walk == S_OK; walk = nodeList->GetNext(&node)) {
    taken.nodes.push_back(ZEPPtr<IZEPNode>::Share(node));
    taken.nested.push_back(ZEPPtr<IZEPGraph>::Share(node->GetSubgraph()));
  }
  ZEPPtr<IZEPEdgeEnum> edgeList;
  if (ZEPFailed(result = content->CreateInstance(&GUID_F380EC33, edgeList.PutVoid()))) return result;
  taken.edges.reserve(edgeList->GetCount());
  IZEPEdge* edge = nullptr;
  for (ZEPResult walk = edgeList->GetFirst(&edge); walk == S_OK; walk = edgeList->GetNext(&edge)) {
    taken.edges.push_back(HeldEnds::Of(edge));
  }
  content->Clear();
  return S_OK;
}

// The ports have no mirror any more: a stale outer index would count the edges of whatever port
// of an enclosing node has that index.
void ForgetMirrors(IZEPNode* node) {
  for (const std::uint32_t direction : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
    const std::uint32_t count = PortCountOf(node, direction);
    for (std::uint32_t index = 0; index < count; ++index) {
      if (IZEPPort* port = PortOf(node, direction, index)) {
        port->ClearFlags(kExpandClearedPortBits);
        port->SetOuterPortIndex(ZEP_ID_UNASSIGNED);
      }
    }
  }
}

// The taken nodes and edges join `graph`; an inner edge that cannot be connected again is left
// out.
ZEPResult MoveContentInto(ZEPGraph& graph, const GraphContent& taken, NodeEnum::List& movedNodes,
                          EdgeEnum::List& movedEdges) {
  movedNodes.reserve(taken.nodes.size());
  for (std::size_t i = 0; i < taken.nodes.size(); ++i) {
    IZEPNode* inner = taken.nodes[i].Get();
    ZEPResult result = taken.nested[i] ? inner->SetSubgraph(taken.nested[i].Get()) : S_OK;
    if (ZEPSucceeded(result)) result = graph.AddNode(inner);
    if (ZEPFailed(result)) return result;
    ForgetMirrors(inner);
    movedNodes.push_back(inner);
  }
  movedEdges.reserve(taken.edges.size());
  for (const HeldEnds& ends : taken.edges) {
    if (!ends.source || !ends.target) continue;
    if (ZEPFailed(Connect(ends.edge.Get(), ends.source.Get(), ends.sourcePort, ends.target.Get(), ends.targetPort))) {
      continue;
    }
    if (const ZEPResult added = graph.AddEdge(ends.edge.Get()); ZEPFailed(added)) return added;
    movedEdges.push_back(ends.edge.Get());
  }
  return S_OK;
}

// The outer edges of `holder` move to the inner ports that their outer ports mirror.
ZEPResult RewireOuterEdges(ZEPGraph& graph, ZEPNode& holder, EdgeEnum::List& movedEdges) {
  std::set<IZEPEdge*> rewired;
  for (const std::uint32_t direction : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
    const bool input = direction == ZEP_PORT_INPUT;
    for (const ZEPPtr<IZEPEdge>& outerEdge : input ? holder.IncomingEdges() : holder.OutgoingEdges()) {
      IZEPEdge* moved = outerEdge.Get();
      IZEPPort* outer = PortOf(&holder, direction, input ? moved->GetTargetPortIndex() : moved->GetSourcePortIndex());
      if (outer == nullptr) return E_UNEXPECTED;
      ZEPPtr<IZEPNode> inner;
      ZEPResult result = graph.GetNodeById(outer->GetAliasNodeId(), inner.GetAddressOf());
      if (ZEPFailed(result)) return result;
      if (PortOf(inner.Get(), direction, outer->GetAliasPortIndex()) == nullptr) return E_UNEXPECTED;
      HeldEnds ends = HeldEnds::Of(moved);
      if (input) {
        ends.target = inner;
        ends.targetPort = outer->GetAliasPortIndex();
      } else {
        ends.source = inner;
        ends.sourcePort = outer->GetAliasPortIndex();
      }
      if (!ends.source || !ends.target) return E_UNEXPECTED;
      graph.RemoveEdge(moved);
      if (ZEPFailed(Connect(moved, ends.source.Get(), ends.sourcePort, ends.target.Get(), ends.targetPort))) {
        return E_UNEXPECTED;
      }
      if (ZEPFailed(result = graph.AddEdge(moved))) return result;
      if (rewired.insert(moved).second) movedEdges.push_back(moved);
    }
  }
  return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ZEPResult WrapInSubgraphNode(ZEPGraph& graph, IGraphModelInternal& model, IZEPGraph* subgraph, IZEPNode** subgraphNode) {
  if (!ResetOut(subgraphNode) || subgraph == nullptr || subgraph == static_cast<IZEPGraph*>(&graph)) {
    return E_INVALIDARG;
  }
  auto* inner = Ours<ZEPGraph>(subgraph);
  if (inner == nullptr) return E_INVALIDARG;
  // A graph that a node holds already, a top-level graph of the model, or one that encloses
  // this graph cannot become the content of a new node.
  if (inner->IsSubgraph() || inner->IsTopLevel() || IsWithin(&graph, subgraph)) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    ZEPPtr<IZEPNode> node;
    ZEPResult result = graph.CreateInstance(&GUID_0E8D4F0A, node.PutVoid());
    if (ZEPFailed(result)) return result;
    if (ZEPFailed(result = node->SetType("zep", "subgraph_node"))) return result;
    if (ZEPFailed(result = graph.AddNode(node.Get()))) return result;

    // A name that the counter repeats would give the wrapped graph the document of another.
    const std::string name = model.FreeNumberedName(subgraph->GetName());
    if (ZEPFailed(result = node->SetName(name.c_str()))) return result;
    const std::string reference = name + ".graphml";
    if (ZEPFailed(result = node->SetPropertyValueText("all::node::zep::subgraph_node", "subgraph_reference",
                                                      reference.c_str()))) {
      return result;
    }

    // The open ports: those without edges and those marked exposed already, walked by
    // ascending node id and port index, which is also the order of their mirrors.
    std::vector<PortKey> exposed[2];
    ZEPPtr<IZEPNodeEnum> innerNodes;
    if (ZEPFailed(result = subgraph->CreateInstance(&GUID_A5BC1201, innerNodes.PutVoid()))) return result;
    IZEPNode* innerNode = nullptr;
    for (ZEPResult walk = innerNodes->GetFirst(&innerNode); walk == S_OK; walk = innerNodes->GetNext(&innerNode)) {
      for (const std::uint32_t direction : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
        const std::uint32_t count = PortCountOf(innerNode, direction);
        for (std::uint32_t index = 0; index < count; ++index) {
          IZEPPort* port = PortOf(innerNode, direction, index);
          if (port == nullptr) continue;
          if (port->GetEdgeCount() != 0 && (port->GetFlags() & ZEP_PORT_FLAG_EXPOSED) == 0) continue;
          port->SetFlags(ZEP_PORT_FLAG_EXPOSED);
          exposed[direction == ZEP_PORT_INPUT ? 0 : 1].push_back(PortKey{innerNode, index});
        }
      }
    }
    if (ZEPFailed(result = node->SetInputPortCount(static_cast<std::int32_t>(exposed[0].size())))) return result;
    if (ZEPFailed(result = node->SetOutputPortCount(static_cast<std::int32_t>(exposed[1].size())))) return result;

    if (ZEPFailed(result = node->SetSubgraph(subgraph))) return result;

    MirrorPorts(node.Get(), ZEP_PORT_INPUT, exposed[0], false);
    MirrorPorts(node.Get(), ZEP_PORT_OUTPUT, exposed[1], false);
    graph.RebuildAliasInfo(node.Get());
    subgraph->SetFlags(kStructureChanged);
    model.SetFlags(kStructureChanged);
    *subgraphNode = node.Detach();
    return S_OK;
  });
}

// ---------------------------------------------------------------------------------------------

ZEPResult CollapseSelection(ZEPGraph& graph, IGraphModelInternal& model, IZEPNodeEnum* nodes, IZEPEdgeEnum* edges,
                            IZEPNode** subgraphNode, IZEPEdgeEnum** boundaryEdges) {
  if (subgraphNode != nullptr) *subgraphNode = nullptr;
  if (boundaryEdges != nullptr) *boundaryEdges = nullptr;
  if (nodes == nullptr || subgraphNode == nullptr || boundaryEdges == nullptr) return E_INVALIDARG;
  graph.SetFlags(kStructureChanged);
  model.SetFlags(kStructureChanged);
  return Guard([&]() -> ZEPResult {
    IMURModelNotification* announcer = AnnouncerOf(graph, model);
    const Selection selection = CollectSelection(graph, nodes);
    const SelectionEdges recorded = RecordSelectionEdges(graph, selection, edges);
    if (selection.nodes.empty()) {
      if (announcer != nullptr) announcer->SubgraphCreated(nullptr);
      return S_OK;
    }
    if (model.PropertyManager() == nullptr) return E_UNEXPECTED;

    ZEPPtr<IZEPNode> subgraphHolder;
    ZEPResult result = CreateCollapsedNode(graph, selection, recorded, subgraphHolder);
    if (ZEPFailed(result)) return result;
    IZEPNode* holder = subgraphHolder.Get();
    ZEPPtr<IZEPGraph> content;
    if (ZEPFailed(result = model.GraphModel()->CreateInstance(&GUID_B6F8548B, content.PutVoid()))) return result;
    const std::string name = model.FreeNumberedName("subgraph");
    if (ZEPFailed(result = content->SetName(name.c_str()))) return result;
    if (ZEPFailed(result = holder->SetName(name.c_str()))) return result;

    if (ZEPFailed(result = MoveSelection(graph, selection, content.Get()))) return result;
    EdgeEnum::List boundary;
    if (ZEPFailed(result = ReconnectSelectionEdges(graph, content.Get(), holder, recorded.edges, boundary))) {
      return result;
    }
    // The mirrors, before the content is linked, so that marking an inner port only marks it.
    MirrorPorts(holder, ZEP_PORT_INPUT, recorded.inputs.order, true);
    MirrorPorts(holder, ZEP_PORT_OUTPUT, recorded.outputs.order, true);
    if (ZEPFailed(result = holder->SetSubgraph(content.Get()))) return result;
    graph.RebuildAliasInfo(holder);

    IZEPEdgeEnum* list = nullptr;
    if (ZEPFailed(result = EdgeEnum::Deliver(std::move(boundary), &list))) return result;
    *boundaryEdges = list;
    *subgraphNode = subgraphHolder.Detach();
    if (announcer != nullptr) announcer->SubgraphCreated(*subgraphNode);
    return S_OK;
  });
}

// ---------------------------------------------------------------------------------------------

ZEPResult ExpandIntoGraph(ZEPGraph& graph, IGraphModelInternal& model, IZEPNode* subgraphNode, IZEPNodeEnum** nodes,
                          IZEPEdgeEnum** edges) {
  if (nodes != nullptr) *nodes = nullptr;
  if (edges != nullptr) *edges = nullptr;
  if (subgraphNode == nullptr || nodes == nullptr || edges == nullptr) return E_INVALIDARG;
  auto* holder = Ours<ZEPNode>(subgraphNode);
  if (holder == nullptr || holder->OwningGraph() != &graph || holder->GetSubgraph() == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    auto keepHolder = ZEPPtr<IZEPNode>::Share(subgraphNode);
    auto content = ZEPPtr<IZEPGraph>::Share(holder->GetSubgraph());
    if (IMURModelNotification* announcer = AnnouncerOf(graph, model)) announcer->SubgraphExpanding(content.Get());

    GraphContent taken;
    ZEPResult result = TakeContent(content.Get(), taken);
    if (ZEPFailed(result)) return result;
    NodeEnum::List movedNodes;
    EdgeEnum::List movedEdges;
    if (ZEPFailed(result = MoveContentInto(graph, taken, movedNodes, movedEdges))) return result;
    if (ZEPFailed(result = RewireOuterEdges(graph, *holder, movedEdges))) return result;
    if (ZEPFailed(result = graph.RemoveNode(subgraphNode))) return result;

    IZEPNodeEnum* nodeResult = nullptr;
    if (ZEPFailed(result = NodeEnum::Deliver(std::move(movedNodes), &nodeResult))) return result;
    IZEPEdgeEnum* edgeResult = nullptr;
    if (ZEPFailed(result = EdgeEnum::Deliver(std::move(movedEdges), &edgeResult))) {
      nodeResult->Release();
      return result;
    }
    *nodes = nodeResult;
    *edges = edgeResult;
    return S_OK;
  });
}

}  // namespace zep
