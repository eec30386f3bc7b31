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

struct RecordedEdge {
  ZEPPtr<IZEPEdge> edge;
  ZEPPtr<IZEPNode> source;
  std::uint32_t sourcePort;
  ZEPPtr<IZEPNode> target;
  std::uint32_t targetPort;
  EdgeRole role;
  std::uint32_t number;  // the new node's port for a boundary edge
};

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

    for (const std::uint32_t direction : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
      const std::vector<PortKey>& ports = exposed[direction == ZEP_PORT_INPUT ? 0 : 1];
      for (std::uint32_t k = 0; k < ports.size(); ++k) {
        IZEPPort* outer = PortOf(node.Get(), direction, k);
        IZEPPort* innerPort = PortOf(ports[k].node, direction, ports[k].index);
        if (outer == nullptr || innerPort == nullptr) continue;
        outer->SetAliasNodeId(ports[k].node->GetId());
        outer->SetAliasPortIndex(ports[k].index);
        outer->SetDataType(innerPort->GetDataType());
        innerPort->SetOuterPortIndex(k);
      }
    }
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

    // Collection. Only nodes of this graph are taken, each once.
    std::vector<ZEPPtr<IZEPNode>> collected;
    std::vector<ZEPPtr<IZEPGraph>> heldSubgraphs;
    std::set<IZEPNode*> members;
    double xSum = 0.0;
    double ySum = 0.0;
    IZEPNode* node = nullptr;
    for (ZEPResult walk = nodes->GetFirst(&node); walk == S_OK; walk = nodes->GetNext(&node)) {
      if (node == nullptr || node->GetGraph() != static_cast<IZEPGraph*>(&graph) || !members.insert(node).second) continue;
      collected.push_back(ZEPPtr<IZEPNode>::Share(node));
      heldSubgraphs.push_back(ZEPPtr<IZEPGraph>::Share(node->GetSubgraph()));
      if (ReadPosition(node, "x_position", xSum)) ReadPosition(node, "y_position", ySum);
    }

    Numbering inputs;
    Numbering outputs;
    std::vector<RecordedEdge> recorded;
    std::set<IZEPEdge*> seen;
    const auto record = [&](IZEPEdge* edge) {
      if (edge == nullptr || edge->GetGraph() != static_cast<IZEPGraph*>(&graph) || seen.count(edge) != 0) return;
      IZEPNode* source = edge->GetSourceNode();
      IZEPNode* target = edge->GetTargetNode();
      const bool sourceIn = members.count(source) != 0;
      const bool targetIn = members.count(target) != 0;
      // An edge that touches no collected node is not the selection's business.
      if (!sourceIn && !targetIn) return;
      seen.insert(edge);
      RecordedEdge entry{ZEPPtr<IZEPEdge>::Share(edge), ZEPPtr<IZEPNode>::Share(source), edge->GetSourcePortIndex(),
                         ZEPPtr<IZEPNode>::Share(target), edge->GetTargetPortIndex(), EdgeRole::kInternal, 0};
      if (!sourceIn) {
        entry.role = EdgeRole::kIncoming;
        entry.number = inputs.Give(target, entry.targetPort);
      } else if (!targetIn) {
        entry.role = EdgeRole::kOutgoing;
        entry.number = outputs.Give(source, entry.sourcePort);
      }
      recorded.push_back(std::move(entry));
    };
    IZEPEdge* edge = nullptr;
    if (edges != nullptr) {
      for (ZEPResult walk = edges->GetFirst(&edge); walk == S_OK; walk = edges->GetNext(&edge)) record(edge);
    }
    // Edges of the collected nodes that the enumerator left out would be lost with the nodes'
    // removal; they are taken as well.
    for (const ZEPPtr<IZEPNode>& member : collected) {
      auto* ours = Ours<ZEPNode>(member.Get());
      if (ours == nullptr) continue;
      for (const ZEPPtr<IZEPEdge>& own : ours->IncomingEdges()) record(own.Get());
      for (const ZEPPtr<IZEPEdge>& own : ours->OutgoingEdges()) record(own.Get());
    }
    for (const ZEPPtr<IZEPNode>& member : collected) {
      for (const std::uint32_t direction : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
        const std::uint32_t count = PortCountOf(member.Get(), direction);
        for (std::uint32_t index = 0; index < count; ++index) {
          IZEPPort* port = PortOf(member.Get(), direction, index);
          if (port == nullptr || port->GetEdgeCount() != 0) continue;
          (direction == ZEP_PORT_INPUT ? inputs : outputs).Give(member.Get(), index);
        }
      }
    }

    if (collected.empty()) {
      if (announcer != nullptr) announcer->SubgraphCreated(nullptr);
      return S_OK;
    }
    if (model.PropertyManager() == nullptr) return E_UNEXPECTED;

    // The new node, at the average position of the collected nodes.
    ZEPPtr<IZEPNode> subgraphHolder;
    ZEPResult result = graph.CreateInstance(&GUID_0E8D4F0A, subgraphHolder.PutVoid());
    if (ZEPFailed(result)) return result;
    IZEPNode* holder = subgraphHolder.Get();
    if (ZEPFailed(result = holder->SetType("zep", "subgraph_node"))) return result;
    if (ZEPFailed(result = holder->SetInputPortCount(static_cast<std::int32_t>(inputs.order.size())))) return result;
    if (ZEPFailed(result = holder->SetOutputPortCount(static_cast<std::int32_t>(outputs.order.size())))) return result;
    if (ZEPFailed(result = graph.AddNode(holder))) return result;
    const double count = static_cast<double>(collected.size());
    const std::string x = std::to_string(static_cast<std::int64_t>(std::trunc(xSum / count)));
    const std::string y = std::to_string(static_cast<std::int64_t>(std::trunc(ySum / count)));
    for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"x_position", &x},
                                      {"y_position", &y},
                                      {"custom_x_position", &x},
                                      {"custom_y_position", &y}}) {
      if (ZEPFailed(result = holder->SetPropertyValueText("all::node", name, value->c_str()))) return result;
    }

    ZEPPtr<IZEPGraph> content;
    if (ZEPFailed(result = model.GraphModel()->CreateInstance(&GUID_B6F8548B, content.PutVoid()))) return result;
    const std::string name = model.FreeNumberedName("subgraph");
    if (ZEPFailed(result = content->SetName(name.c_str()))) return result;
    if (ZEPFailed(result = holder->SetName(name.c_str()))) return result;

    for (std::size_t i = 0; i < collected.size(); ++i) {
      IZEPNode* member = collected[i].Get();
      if (ZEPFailed(result = graph.RemoveNode(member))) return result;
      if (ZEPFailed(result = content->AddNode(member))) return result;
      if (heldSubgraphs[i] && ZEPFailed(result = member->SetSubgraph(heldSubgraphs[i].Get()))) return result;
    }

    EdgeEnum::List boundary;
    for (const RecordedEdge& entry : recorded) {
      IZEPEdge* moved = entry.edge.Get();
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

    // The mirrors, before the content is linked, so that marking an inner port only marks it.
    for (const std::uint32_t direction : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
      const Numbering& numbering = direction == ZEP_PORT_INPUT ? inputs : outputs;
      for (std::uint32_t k = 0; k < numbering.order.size(); ++k) {
        const PortKey& key = numbering.order[k];
        IZEPPort* outer = PortOf(holder, direction, k);
        IZEPPort* inner = PortOf(key.node, direction, key.index);
        if (outer == nullptr || inner == nullptr) continue;
        outer->SetAliasNodeId(key.node->GetId());
        outer->SetAliasPortIndex(key.index);
        outer->SetDataType(inner->GetDataType());
        inner->SetOuterPortIndex(k);
        inner->SetFlags(ZEP_PORT_FLAG_EXPOSED);
      }
    }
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

    std::vector<ZEPPtr<IZEPNode>> innerNodes;
    std::vector<ZEPPtr<IZEPGraph>> nested;
    ZEPPtr<IZEPNodeEnum> nodeList;
    ZEPResult result = content->CreateInstance(&GUID_A5BC1201, nodeList.PutVoid());
    if (ZEPFailed(result)) return result;
    innerNodes.reserve(nodeList->GetCount());
    IZEPNode* node = nullptr;
    for (ZEPResult walk = nodeList->GetFirst(&node); walk == S_OK; walk = nodeList->GetNext(&node)) {
      innerNodes.push_back(ZEPPtr<IZEPNode>::Share(node));
      nested.push_back(ZEPPtr<IZEPGraph>::Share(node->GetSubgraph()));
    }
    struct Ends {
      ZEPPtr<IZEPEdge> edge;
      ZEPPtr<IZEPNode> source;
      std::uint32_t sourcePort;
      ZEPPtr<IZEPNode> target;
      std::uint32_t targetPort;
    };
    std::vector<Ends> innerEdges;
    ZEPPtr<IZEPEdgeEnum> edgeList;
    if (ZEPFailed(result = content->CreateInstance(&GUID_F380EC33, edgeList.PutVoid()))) return result;
    innerEdges.reserve(edgeList->GetCount());
    IZEPEdge* edge = nullptr;
    for (ZEPResult walk = edgeList->GetFirst(&edge); walk == S_OK; walk = edgeList->GetNext(&edge)) {
      innerEdges.push_back(Ends{ZEPPtr<IZEPEdge>::Share(edge), ZEPPtr<IZEPNode>::Share(edge->GetSourceNode()),
                                edge->GetSourcePortIndex(), ZEPPtr<IZEPNode>::Share(edge->GetTargetNode()),
                                edge->GetTargetPortIndex()});
    }

    content->Clear();

    NodeEnum::List movedNodes;
    EdgeEnum::List movedEdges;
    movedNodes.reserve(innerNodes.size());
    for (std::size_t i = 0; i < innerNodes.size(); ++i) {
      IZEPNode* inner = innerNodes[i].Get();
      if (nested[i] && ZEPFailed(result = inner->SetSubgraph(nested[i].Get()))) return result;
      if (ZEPFailed(result = graph.AddNode(inner))) return result;
      // The ports have no mirror any more: a stale outer index would count the edges of
      // whatever port of an enclosing node has that index.
      for (const std::uint32_t direction : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
        const std::uint32_t count = PortCountOf(inner, direction);
        for (std::uint32_t index = 0; index < count; ++index) {
          if (IZEPPort* port = PortOf(inner, direction, index)) {
            port->ClearFlags(kExpandClearedPortBits);
            port->SetOuterPortIndex(ZEP_ID_UNASSIGNED);
          }
        }
      }
      movedNodes.push_back(inner);
    }
    movedEdges.reserve(innerEdges.size());
    for (const Ends& ends : innerEdges) {
      if (!ends.source || !ends.target) continue;
      if (ZEPFailed(Connect(ends.edge.Get(), ends.source.Get(), ends.sourcePort, ends.target.Get(), ends.targetPort))) {
        continue;
      }
      if (ZEPFailed(result = graph.AddEdge(ends.edge.Get()))) return result;
      movedEdges.push_back(ends.edge.Get());
    }

    // The outer edges move to the inner ports that their outer ports mirror.
    std::set<IZEPEdge*> rewired;
    for (const std::uint32_t direction : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
      const bool input = direction == ZEP_PORT_INPUT;
      for (const ZEPPtr<IZEPEdge>& outerEdge : input ? holder->IncomingEdges() : holder->OutgoingEdges()) {
        IZEPEdge* moved = outerEdge.Get();
        IZEPPort* outer = PortOf(subgraphNode, direction, input ? moved->GetTargetPortIndex() : moved->GetSourcePortIndex());
        if (outer == nullptr) return E_UNEXPECTED;
        ZEPPtr<IZEPNode> inner;
        if (ZEPFailed(result = graph.GetNodeById(outer->GetAliasNodeId(), inner.GetAddressOf()))) return result;
        if (PortOf(inner.Get(), direction, outer->GetAliasPortIndex()) == nullptr) return E_UNEXPECTED;
        auto source = ZEPPtr<IZEPNode>::Share(moved->GetSourceNode());
        auto target = ZEPPtr<IZEPNode>::Share(moved->GetTargetNode());
        std::uint32_t sourcePort = moved->GetSourcePortIndex();
        std::uint32_t targetPort = moved->GetTargetPortIndex();
        if (input) {
          target = inner;
          targetPort = outer->GetAliasPortIndex();
        } else {
          source = inner;
          sourcePort = outer->GetAliasPortIndex();
        }
        if (!source || !target) return E_UNEXPECTED;
        graph.RemoveEdge(moved);
        if (ZEPFailed(Connect(moved, source.Get(), sourcePort, target.Get(), targetPort))) return E_UNEXPECTED;
        if (ZEPFailed(result = graph.AddEdge(moved))) return result;
        if (rewired.insert(moved).second) movedEdges.push_back(moved);
      }
    }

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
