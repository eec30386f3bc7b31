/*
 * Keeps one graph node's state: its identity texts, numbered ports, edge sets, property store and
 * optional subgraph. Identity setters change the text member first and then mirror it into the
 * property store, so that a reader of either finds the same value. An edge counts on a node twice,
 * in the port at its index and in the incoming or outgoing set, and attaching and detaching keep
 * the two in step. Ports of a subgraph node can mirror ports of nodes inside the subgraph, so
 * removing one may reach into the graph below and the node above. The model and the owning graph
 * are borrowed pointers, while ports, edges and the subgraph are held by reference.
 */
#include "model/node.h"

#include <string>
#include <typeinfo>
#include <utility>

#include "foundation/guard.h"
#include "foundation/list_enum.h"
#include "foundation/ours.h"
#include "model/edge.h"
#include "model/host_item.h"
#include "model/port.h"
#include "model/selection_serializer.h"
#include "properties/value_text.h"
#include "zep/guids.h"

namespace zep {

namespace {

using NodeEnum = ZEPListEnum<IZEPNodeEnum, IZEPNode>;
using EdgeEnum = ZEPListEnum<IZEPEdgeEnum, IZEPEdge>;

// Both the GraphML identifier and the name start as this text. AssignId replaces them only while
// they still equal it, so values set earlier survive.
constexpr const char* kUnset = "unset";
constexpr const char* kSubgraphNodeType = "subgraph_node";
constexpr const char* kGraphmlExtension = ".graphml";

bool IsPortDirection(std::uint32_t direction) noexcept {
  return direction == ZEP_PORT_INPUT || direction == ZEP_PORT_OUTPUT;
}

// Tests the top bit, so an index that was stored from a negative number, such as -1 held as
// 0xFFFFFFFF, is recognised before it is used.
bool IsNegative(std::uint32_t index) noexcept { return (index & 0x80000000u) != 0; }

// Each entry takes its own reference, so the caller can remove edges from the node while walking
// the copy.
std::vector<ZEPPtr<IZEPEdge>> SharedCopy(const EdgeSet& set) {
  std::vector<ZEPPtr<IZEPEdge>> copy;
  copy.reserve(set.Size());
  set.ForEach([&](IZEPEdge* edge) { copy.push_back(ZEPPtr<IZEPEdge>::Share(edge)); });
  return copy;
}

// Takes an edge off both of its nodes when there is no graph to remove it from.
void DetachLooseEdge(IZEPEdge* edge) {
  // Both sides must be detached before ResetEnds, because DetachEdgeSide refuses an edge that no
  // longer names the node and a valid port index. The edge leaves its source through an output
  // port and reaches its target through an input port.
  if (INodeInternal* source = Ours<ZEPNode>(edge->GetSourceNode())) source->DetachEdgeSide(ZEP_PORT_OUTPUT, edge);
  if (INodeInternal* target = Ours<ZEPNode>(edge->GetTargetNode())) target->DetachEdgeSide(ZEP_PORT_INPUT, edge);
  if (IEdgeInternal* internal = Ours<ZEPEdge>(edge)) internal->ResetEnds();
}

void RebuildAliasInfoOf(IZEPNode* subgraphNode) {
  if (auto* held = InternalOf(subgraphNode->GetSubgraph())) held->RebuildAliasInfo(subgraphNode);
}

}  // namespace

INodeInternal* InternalOf(IZEPNode* node) noexcept { return Ours<ZEPNode>(node); }

// Compares the exact dynamic type, so the downcast happens only for this library's own node and
// edge classes. Null and any other implementation of the interface give null.
const ZEPPropertyModel* ValuesOf(IZEPPropertyModel* owner) noexcept {
  if (owner == nullptr) return nullptr;
  const std::type_info& type = typeid(*owner);
  if (type == typeid(ZEPNode)) return &static_cast<ZEPNode*>(owner)->Values();
  if (type == typeid(ZEPEdge)) return &static_cast<ZEPEdge*>(owner)->Values();
  return nullptr;
}

ZEPNode::ZEPNode(IGraphModelInternal* model, IZEPPropertyManager* manager, ZEPResult* result)
    : properties_(manager), model_(model) {
  // The object exists whatever the outcome. A null model or manager leaves E_INVALIDARG, otherwise
  // the property lookup decides the result.
  ZEPResult constructed = E_INVALIDARG;
  if (model_ != nullptr && manager != nullptr) {
    // The rendering serialiser is made on first use: most nodes are never rendered.
    // Every node refers to the same few properties: the model finds them once for all, and
    // the node asks it for them when it writes one.
    IGraphModelInternal::NodeProperties found;
    constructed = model_->FindNodeProperties(manager, found);
  }
  if (result != nullptr) *result = constructed;
}

ZEPNode::~ZEPNode() {
  // Only a node that its graph could not add can go while linked (the graph holds a reference
  // on every node in it).
  if (graph_ != nullptr) graph_->ForgetStray(this);
  // Must run before the ports are released, since it walks the port list to make each port give up
  // its edges.
  ReleaseAllEdgeSides();
  ports_.TakeAll([](ZEPPort* port) { port->Release(); });
  ReleaseSubgraph();
}

// Decides whether property changes reach the broadcaster. One assigned identifier is enough, the
// node's own or its graph's, so a loose node can be filled with values without a notification for
// each.
bool ZEPNode::Announces() const noexcept {
  // The model's broadcaster, as long as the node was made complete (in a model with a manager).
  if (model_ == nullptr || properties_.GetPropertyManager() == nullptr || model_->Broadcaster() == nullptr) return false;
  return id_ != ZEP_ID_UNASSIGNED || (graph_ != nullptr && graph_->Graph()->GetId() != ZEP_ID_UNASSIGNED);
}

// ---------------------------------------------------------------------------------------------
// IZEPNode: identity

std::uint32_t ZEPNode::GetId() { return id_; }
// In this and the three text getters below, an empty text is reported as null, so callers must
// test the pointer before reading it.
const char* ZEPNode::GetGraphmlId() { return graphmlId_.empty() ? nullptr : graphmlId_.c_str(); }
const char* ZEPNode::GetPlugin() { return plugin_.empty() ? nullptr : plugin_.c_str(); }
const char* ZEPNode::GetType() { return type_.empty() ? nullptr : type_.c_str(); }
const char* ZEPNode::GetName() { return name_.empty() ? nullptr : name_.c_str(); }
std::uint64_t ZEPNode::GetUserData() { return userData_; }
IZEPGraph* ZEPNode::GetGraph() { return graph_ != nullptr ? graph_->Graph() : nullptr; }
IZEPGraph* ZEPNode::GetSubgraph() { return subgraph_.Get(); }

// The returned text belongs to the node. It stays valid until the next GetText call renders into
// the same string or the node goes away. On failure the output stays as ResetOut left it.
ZEPResult ZEPNode::GetText(const char** text, bool embed) {
  if (!ResetOut(text)) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    if (!rendering_) {
      auto rendering = std::make_unique<Rendering>();
      ZEPResult constructed = S_OK;
      rendering->serializer = std::make_unique<ZEPSelectionSerializer>(model_->GraphModel(), &constructed);
      if (ZEPFailed(constructed)) return constructed;
      // Kept only after the serialiser was constructed successfully, so a failed first attempt
      // leaves nothing behind and the next call tries again.
      rendering_ = std::move(rendering);
    }
    const ZEPResult rendered = rendering_->serializer->RenderNode(this, embed, rendering_->text);
    if (ZEPSucceeded(rendered)) *text = rendering_->text.c_str();
    return rendered;
  });
}

ZEPResult ZEPNode::WriteText(IZEPProperty* property, const char* text) {
  const ZEPPropertyValue value = ZEPMakeTextPropertyValue(text);
  return SetPropertyValue(property, &value);
}

void ZEPNode::NameChanged(const std::string& oldName) {
  if (graph_ == nullptr) return;
  graph_->NodeRenamed(this, oldName);
}

// Both uniqueness checks come before the first change, so a refused name leaves the node, its
// graph and its subgraph as they were. Afterwards the member, the property, the held graph and the
// owning graph's index follow in that order.
ZEPResult ZEPNode::SetName(const char* name) {
  if (!IsVisibleText(name)) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    if (graph_ != nullptr && !graph_->IsNodeNameFree(name)) return ZEP_E_ALREADY_EXISTS;
    // The held graph takes the name, and its document the name's file: another graph's name
    // would leave the graph unrenamed or unregistered and two nodes naming one document.
    if (subgraph_) {
      // Finding the held graph itself under the new name is no conflict; only a different graph
      // refuses it.
      ZEPPtr<IZEPGraph> named;
      if (ZEPSucceeded(model_->GraphModel()->FindGraphByName(name, named.GetAddressOf())) && named.Get() != subgraph_.Get()) {
        return ZEP_E_ALREADY_EXISTS;
      }
    }
    // Copied before Assign overwrites the text, because the graph needs the old name to find the
    // entry it has to replace.
    std::string oldName(name_.View());
    name_.Assign(name);
    WriteNodeProperty(&IGraphModelInternal::NodeProperties::objectName, name_.c_str());
    // The held graph is renamed while it is unregistered, so it is registered again under its new
    // name. The reference property is rewritten in between, and all of this is skipped when
    // unregistering fails.
    if (subgraph_ && ZEPSucceeded(model_->UnregisterSubgraph(subgraph_.Get()))) {
      subgraph_->SetName(name_.c_str());
      WriteSubgraphReference();
      model_->RegisterSubgraph(subgraph_.Get());
    }
    if (graph_ != nullptr) graph_->ReindexNodeName(this, oldName.c_str());
    NameChanged(oldName);
    return S_OK;
  });
}

// The type texts and their properties are written before InitializeNode, so the model sees the new
// type when it initialises the node.
ZEPResult ZEPNode::SetType(const char* plugin, const char* type) {
  if (!IsVisibleText(plugin) || !IsVisibleText(type)) return E_INVALIDARG;
  return Guard([&] {
    // A typed node soon holds its identifiers, its type, its name, its positions and whatever
    // its descriptor gives it.
    properties_.Reserve(8);
    plugin_.Assign(plugin);
    type_.Assign(type);
    WriteNodeProperty(&IGraphModelInternal::NodeProperties::plugin, plugin_.c_str());
    WriteNodeProperty(&IGraphModelInternal::NodeProperties::nodeType, type_.c_str());
    // A new type may lack a descriptor just as the previous one did, so the report that is made
    // once per type is allowed again.
    missingDescriptorReported_ = false;
    model_->InitializeNode(this);
    return S_OK;
  });
}

ZEPResult ZEPNode::SetUserData(std::uint64_t data) {
  userData_ = data;
  return S_OK;
}

ZEPResult ZEPNode::SetSubgraph(IZEPGraph* subgraph) { return SetSubgraph(subgraph, false); }

// Links a graph to a node whose type is "subgraph_node"; SetType therefore has to come first. Only
// this library's own graphs are accepted. With keepName the graph's name, its GraphML identifier
// and the node's reference property stay untouched, while the parent link and the registration
// still happen.
ZEPResult ZEPNode::SetSubgraph(IZEPGraph* subgraph, bool keepName) {
  if (subgraph == nullptr) return E_INVALIDARG;
  if (type_ != kSubgraphNodeType) return ZEP_E_NOT_SUBGRAPH_NODE;
  IGraphInternal* internal = InternalOf(subgraph);
  if (internal == nullptr) return E_INVALIDARG;
  return Guard([&] {
    // Linking the held graph again keeps the one reference it has.
    if (subgraph_.Get() != subgraph) subgraph_ = ZEPPtr<IZEPGraph>::Share(subgraph);
    if (!keepName) {
      subgraph->SetName(name_.c_str());
      WriteSubgraphReference();
      // A graph read from a document keeps that document's identifier; a second graph read from
      // the same document would be refused by the model's index, so the copy takes its new name.
      const char* graphmlId = subgraph->GetGraphmlId();
      // The "unset" placeholder is not a real identifier, so it is not looked up as a duplicate.
      if (graphmlId != nullptr && std::string_view(graphmlId) != kUnset) {
        ZEPPtr<IZEPGraph> holder;
        if (ZEPSucceeded(model_->GraphModel()->FindGraphByGraphmlId(graphmlId, holder.GetAddressOf())) && holder.Get() != subgraph) {
          internal->SetGraphmlId(name_.c_str());
        }
      }
    }
    // The parent travels as an untyped pointer, so it must be converted to IZEPNode first.
    // ReleaseSubgraph compares exactly that address, and with several base classes another base
    // could have a different one.
    internal->SetParent(&GUID_0E8D4F0A, static_cast<IZEPNode*>(this));
    // Registration comes last, when the name, identifier and parent are final, and its result is
    // the result of the whole call.
    return model_->RegisterSubgraph(subgraph);
  });
}

// ---------------------------------------------------------------------------------------------
// IZEPNode: ports

ZEPResult ZEPNode::AddPort(std::uint32_t direction) {
  if (!IsPortDirection(direction)) return E_INVALIDARG;
  return Guard([&] {
    const bool input = direction == ZEP_PORT_INPUT;
    // The current count becomes the new port's index: a node with inputs 0 and 1 gets input 2. The
    // smart pointer frees the port should Append throw.
    auto port = ZEPPtr<ZEPPort>::Adopt(new ZEPPort(this, direction, ports_.Count(input)));
    ports_.Append(input, port.Get());
    (void)port.Detach();  // the list holds the creation reference
    return S_OK;
  });
}

ZEPResult ZEPNode::Reserved19() { return 0; }

// Adds or removes ports at the end until the count fits, and a negative count means zero. Going
// from 3 to 1 removes index 2 and then index 1. The result is that of the last step, so S_FALSE
// can come back from a successful shrink.
ZEPResult ZEPNode::SetPortCount(std::uint32_t direction, std::int32_t count) {
  const bool input = direction == ZEP_PORT_INPUT;
  const std::size_t target = count < 0 ? 0 : static_cast<std::size_t>(count);
  if (count >= 0 && ports_.Count(input) == target) return S_OK;
  ZEPResult result = S_OK;
  while (ports_.Count(input) > target) {
    const std::size_t before = ports_.Count(input);
    result = RemoveLastPort(direction);
    // Stops when a removal reports success without shrinking the list, which would otherwise loop
    // forever.
    if (ZEPFailed(result) || ports_.Count(input) == before) break;
  }
  while (ports_.Count(input) < target) {
    result = AddPort(direction);
    if (ZEPFailed(result)) break;
  }
  return result;
}

ZEPResult ZEPNode::SetInputPortCount(std::int32_t count) { return SetPortCount(ZEP_PORT_INPUT, count); }
ZEPResult ZEPNode::SetOutputPortCount(std::int32_t count) { return SetPortCount(ZEP_PORT_OUTPUT, count); }

// An unknown direction or an index past the end is silently accepted as nothing to do.
// RemoveLastPort is stricter: it returns E_INVALIDARG for a bad direction and S_FALSE when there
// is no port.
ZEPResult ZEPNode::RemovePort(std::uint32_t direction, std::uint32_t index) {
  if (!IsPortDirection(direction)) return S_OK;
  if (index >= ports_.Count(direction == ZEP_PORT_INPUT)) return S_OK;
  return RemovePortAt(direction, index);
}

ZEPResult ZEPNode::RemoveLastPort(std::uint32_t direction) {
  if (!IsPortDirection(direction)) return E_INVALIDARG;
  const std::uint32_t count = ports_.Count(direction == ZEP_PORT_INPUT);
  if (count == 0) return S_FALSE;
  return RemovePortAt(direction, count - 1);
}

// Requires a subgraph, which it uses unchecked; both callers test for one first.
IZEPPort* ZEPNode::InnerPortOf(IZEPPort* outer, std::uint32_t direction, ZEPResult* lookup) {
  ZEPPtr<IZEPNode> inner;
  *lookup = subgraph_->GetNodeById(outer->GetAliasNodeId(), inner.GetAddressOf());
  if (!inner) return nullptr;
  // An alias index with its top bit set turns negative here, and the port getters answer null for
  // it.
  const auto index = static_cast<std::int32_t>(outer->GetAliasPortIndex());
  return direction == ZEP_PORT_INPUT ? inner->GetInputPort(index) : inner->GetOutputPort(index);
}

// Works in a fixed order: the mirror on the enclosing node, the port's edges, the link to an inner
// port, the port itself, then the numbers of the ports behind it. The enclosing node runs the same
// routine for its own port, so a removal climbs through nested subgraphs.
ZEPResult ZEPNode::RemovePortAt(std::uint32_t direction, std::uint32_t index) {
  const bool input = direction == ZEP_PORT_INPUT;
  if (ports_.Count(input) == 0) return S_FALSE;
  if (index >= ports_.Count(input)) return E_UNEXPECTED;
  // A port inside a subgraph takes its mirror on the enclosing node with it, however it goes:
  // a mirror of a port that is gone would name whichever port takes its index.
  IZEPNode* enclosing = GetEnclosingSubgraphNode();
  IZEPPort* own = ports_.At(input, index)->MirrorPort(enclosing);
  // The mirror is removed only if it really names this node and this index; a stale alias must not
  // cost the enclosing node an unrelated port.
  if (own != nullptr && own->GetAliasNodeId() == id_ && own->GetAliasPortIndex() == index) {
    enclosing->RemovePort(direction, own->GetIndex());
    // Removing the outer port calls into other objects, so the index is checked again before it is
    // used.
    if (index >= ports_.Count(input)) return S_OK;
  }
  return Guard([&]() -> ZEPResult {
    ZEPPort* victim = ports_.At(input, index);
    ZEPResult lookup = S_FALSE;
    // The edges go while the port still sits at its old index, because DetachEdgeSide finds the
    // port through the index stored in the edge.
    RemoveEdgesOf(victim);
    // The inner port that the victim mirrors loses its mirror.
    if (subgraph_) {
      if (IZEPPort* inner = InnerPortOf(victim, direction, &lookup)) {
        if (ZEPPort* innerPort = Ours<ZEPPort>(inner)) innerPort->SetFlagBits(ZEP_PORT_FLAG_MIRROR_REMOVED);
        inner->SetOuterPortIndex(ZEP_ID_UNASSIGNED);
      }
    }
    // Erase only takes the pointer out of the list; the Release that follows gives back the
    // reference the list held. The ports behind have then moved down by one, so renumbering starts
    // at the same index.
    ports_.Erase(input, index);
    victim->Release();
    const bool mirrorsMoved = RenumberPortsFrom(direction, index, enclosing, &lookup);
    // The alias information is what a saved model keeps of the mirrors; it changes only where
    // ports moved (so that taking the last ports one by one stays linear).
    if (subgraph_ && index < ports_.Count(input)) RebuildAliasInfoOf(this);
    if (mirrorsMoved) RebuildAliasInfoOf(enclosing);
    // For a subgraph node this is the result of the last inner node lookup, or S_FALSE when none
    // took place. Without a subgraph it is S_FALSE, which still counts as success.
    return subgraph_ ? lookup : S_FALSE;
  });
}

// Works on a referenced copy, since each removal changes the port's own edge list and could drop
// the last other reference to the edge.
void ZEPNode::RemoveEdgesOf(ZEPPort* port) {
  std::vector<ZEPPtr<IZEPEdge>> edges;
  edges.reserve(port->Edges().size());
  for (IZEPEdge* edge : port->Edges()) edges.push_back(ZEPPtr<IZEPEdge>::Share(edge));
  for (const ZEPPtr<IZEPEdge>& edge : edges) {
    IZEPEdgeHostItem* item = HostItemOf(edge->GetUserData());
    // The link between edge and host item is cut from both ends before the removal is announced,
    // so listeners do not reach the item through the edge. The item itself is discarded only after
    // the edge is off its nodes.
    edge->SetUserData(0);
    if (item != nullptr) item->SetObject(&GUID_E6C86024, nullptr);
    // Through the graph that holds the edge (normally the node's), so that it is announced;
    // whatever stays attached afterwards is taken off both nodes.
    IZEPGraph* holder = edge->GetGraph() != nullptr ? edge->GetGraph() : GetGraph();
    if (holder != nullptr) holder->RemoveEdge(edge.Get());
    if (edge->GetSourceNode() != nullptr || edge->GetTargetNode() != nullptr) DetachLooseEdge(edge.Get());
    if (item != nullptr) {
      item->SetState(1);
      item->Discard();
    }
  }
}

bool ZEPNode::RenumberPortsFrom(std::uint32_t direction, std::uint32_t first, IZEPNode* enclosing, ZEPResult* lookup) {
  const bool input = direction == ZEP_PORT_INPUT;
  bool mirrorsMoved = false;
  // After input 1 of four is erased, the former inputs 2 and 3 stand at positions 1 and 2 and
  // receive those numbers here. Inner ports and outer mirrors store the number too, so they are
  // updated in the same pass.
  for (std::uint32_t index = first; index < ports_.Count(input); ++index) {
    ZEPPort* port = ports_.At(input, index);
    port->SetIndex(index);
    if (subgraph_) {
      if (IZEPPort* inner = InnerPortOf(port, direction, lookup)) inner->SetOuterPortIndex(index);
    }
    IZEPPort* mirror = port->MirrorPort(enclosing);
    if (mirror != nullptr && mirror->GetAliasNodeId() == id_) {
      mirror->SetAliasPortIndex(index);
      mirrorsMoved = true;
    }
  }
  return mirrorsMoved;
}

IZEPPort* ZEPNode::GetInputPort(std::int32_t index) {
  // The sign is tested before the conversion to unsigned, and an index out of range gives null
  // instead of an error.
  if (index < 0 || static_cast<std::uint32_t>(index) >= ports_.Count(true)) return nullptr;
  return ports_.At(true, static_cast<std::uint32_t>(index));
}

IZEPPort* ZEPNode::GetOutputPort(std::int32_t index) {
  if (index < 0 || static_cast<std::uint32_t>(index) >= ports_.Count(false)) return nullptr;
  return ports_.At(false, static_cast<std::uint32_t>(index));
}

std::uint32_t ZEPNode::GetInputPortCount() { return ports_.Count(true); }
std::uint32_t ZEPNode::GetOutputPortCount() { return ports_.Count(false); }

// ---------------------------------------------------------------------------------------------
// IZEPNode: edges

std::uint32_t ZEPNode::GetIncomingEdgeCount() { return static_cast<std::uint32_t>(incoming_.Size()); }
std::uint32_t ZEPNode::GetOutgoingEdgeCount() { return static_cast<std::uint32_t>(outgoing_.Size()); }

// Lists one entry per incoming edge, so a node that feeds this one through two edges appears
// twice. EnumSuccessors does the same for outgoing edges.
ZEPResult ZEPNode::EnumPredecessors(IZEPNodeEnum** nodes) {
  if (!ResetOut(nodes)) return E_INVALIDARG;
  return Guard([&] {
    NodeEnum::List list;
    list.reserve(incoming_.Size());
    incoming_.ForEach([&](IZEPEdge* edge) { list.push_back(edge->GetSourceNode()); });
    return NodeEnum::Deliver(std::move(list), nodes);
  });
}

ZEPResult ZEPNode::EnumSuccessors(IZEPNodeEnum** nodes) {
  if (!ResetOut(nodes)) return E_INVALIDARG;
  return Guard([&] {
    NodeEnum::List list;
    list.reserve(outgoing_.Size());
    outgoing_.ForEach([&](IZEPEdge* edge) { list.push_back(edge->GetTargetNode()); });
    return NodeEnum::Deliver(std::move(list), nodes);
  });
}

ZEPResult ZEPNode::EnumIncomingEdges(IZEPEdgeEnum** edges) {
  if (!ResetOut(edges)) return E_INVALIDARG;
  return Guard([&] { return EdgeEnum::Deliver(incoming_.Snapshot(), edges); });
}

ZEPResult ZEPNode::EnumOutgoingEdges(IZEPEdgeEnum** edges) {
  if (!ResetOut(edges)) return E_INVALIDARG;
  return Guard([&] { return EdgeEnum::Deliver(outgoing_.Snapshot(), edges); });
}

std::vector<ZEPPtr<IZEPEdge>> ZEPNode::IncomingEdges() const { return SharedCopy(incoming_); }
std::vector<ZEPPtr<IZEPEdge>> ZEPNode::OutgoingEdges() const { return SharedCopy(outgoing_); }

// The ports let go first, while the references of the sets still keep the edges alive. The edges'
// own end nodes and indexes are not reset, so DetachEdgeSide will no longer find these edges in
// the sets.
void ZEPNode::ReleaseAllEdgeSides() noexcept {
  if (graph_ != nullptr) graph_->NodeOutgoingCleared(this);
  for (const bool input : {true, false}) {
    for (std::uint32_t i = 0; i < ports_.Count(input); ++i) ports_.At(input, i)->ReleaseAllEdges();
  }
  for (EdgeSet* set : {&incoming_, &outgoing_}) {
    set->TakeAll([](IZEPEdge* edge) { edge->Release(); });
  }
}

// ---------------------------------------------------------------------------------------------
// IZEPPropertyModel: the node's own store (see ZEPAnnouncedProperties), announced as a node's.

ZEPResult ZEPNode::AnnounceChanging(const char* nameSpace, const char* name, const char* text) {
  // Without an announcement the answer is S_OK, so an unregistered node's change counts as
  // accepted.
  return Announces() ? model_->Broadcaster()->NodePropertyChanging(this, nameSpace, name, text) : S_OK;
}

void ZEPNode::AnnounceRemoved(const char* nameSpace, const char* name) {
  if (Announces()) model_->Broadcaster()->NodePropertyRemoved(this, nameSpace, name);
}

ZEPResult ZEPNode::SetCheckedValue(std::int32_t propertyId, const ZEPPropertyValue& value, std::size_t& slot) {
  return properties_.SetCheckedValue(propertyId, value, slot);
}

// The member pointer selects one entry from the properties the model finds, so callers can name a
// property without looking it up themselves.
void ZEPNode::WriteNodeProperty(IZEPProperty* IGraphModelInternal::NodeProperties::*which, const char* text) {
  IGraphModelInternal::NodeProperties found;
  if (ZEPFailed(model_->FindNodeProperties(properties_.GetPropertyManager(), found))) return;
  WriteText(found.*which, text);
}

void ZEPNode::WriteSubgraphReference() {
  // A node named "conv" refers to "conv.graphml".
  WriteNodeProperty(&IGraphModelInternal::NodeProperties::subgraphReference,
                    (std::string(name_.View()) + kGraphmlExtension).c_str());
}

ZEPResult ZEPNode::WriteGraphmlId() { return SetKnownText(model_->NodeGraphmlIdProperty(), graphmlId_.c_str()); }

ZEPResult ZEPNode::SetPropertyText(IZEPProperty* property, const char* text) {
  return announced::SetValueText(properties_, model_, property, text,
                                 [&] { return AnnounceChanging(property->GetNamespace(), property->GetName(), text); });
}

// ---------------------------------------------------------------------------------------------
// INodeInternal

ZEPResult ZEPNode::AssignId(std::int32_t id) {
  if (id < 0) return S_OK;
  return Guard([&] {
    id_ = static_cast<std::uint32_t>(id);
    const std::string number = std::to_string(id);
    if (graphmlId_ == kUnset) {
      graphmlId_.Assign("n" + number);
      WriteGraphmlId();
    }
    if (name_ == kUnset) {
      std::string oldName(name_.View());
      name_.Assign(std::string(type_.View()) + "_" + number);
      WriteNodeProperty(&IGraphModelInternal::NodeProperties::objectName, name_.c_str());
      NameChanged(oldName);
    }
    return S_OK;
  });
}

ZEPResult ZEPNode::SetGraphmlId(const char* graphmlId) {
  if (graphmlId == nullptr) return S_OK;
  return Guard([&] {
    // The old identifier is copied first because the graph's index still files the node under it.
    const std::string oldId(graphmlId_.View());
    graphmlId_.Assign(graphmlId);
    if (graph_ != nullptr) {
      ZEPPtr<IZEPNode> indexed;
      graph_->Graph()->GetNodeByGraphmlId(oldId.c_str(), indexed.GetAddressOf());
      // Reindexes only if the graph finds this very node under the old identifier. Otherwise the
      // entry is absent or belongs to another node and must stay as it is.
      if (indexed.Get() == static_cast<IZEPNode*>(this)) graph_->ReindexNodeGraphmlId(this, oldId.c_str());
    }
    // The property is only a mirror of the identifier.
    WriteGraphmlId();
    return S_OK;
  });
}

// The edge must already name this node as its end on that side, with the index of an existing
// port. An edge from a node to itself is attached twice, once for each direction.
ZEPResult ZEPNode::AttachEdgeSide(std::uint32_t direction, IZEPEdge* edge) {
  if (edge == nullptr) return E_INVALIDARG;
  if (!IsPortDirection(direction)) return E_UNEXPECTED;
  const bool input = direction == ZEP_PORT_INPUT;
  IZEPNode* end = input ? edge->GetTargetNode() : edge->GetSourceNode();
  const std::uint32_t index = input ? edge->GetTargetPortIndex() : edge->GetSourcePortIndex();
  if (end != static_cast<IZEPNode*>(this) || IsNegative(index) || index >= ports_.Count(input)) return E_UNEXPECTED;
  ZEPPort* port = ports_.At(input, index);
  const ZEPResult attached = port->AttachEdge(edge);
  // A port that already has the edge ends the call here, so the set neither takes it again nor
  // adds a second reference.
  if (ZEPFailed(attached) || attached == ZEP_S_EXISTS) return attached;
  EdgeSet& set = input ? incoming_ : outgoing_;
  try {
    if (set.Insert(edge)) {
      edge->AddRef();
      if (!input && graph_ != nullptr) graph_->NodeOutgoingChanged(this, true);
    }
  } catch (...) {
    // When the set cannot take the edge, the port gives it up again so that port and set still
    // agree.
    port->DetachEdge(edge);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// The counterpart of AttachEdgeSide, with the same checks, so it must run before the edge's ends
// are reset or its port is renumbered.
ZEPResult ZEPNode::DetachEdgeSide(std::uint32_t direction, IZEPEdge* edge) {
  if (edge == nullptr) return E_INVALIDARG;
  if (!IsPortDirection(direction)) return E_UNEXPECTED;
  const bool input = direction == ZEP_PORT_INPUT;
  IZEPNode* end = input ? edge->GetTargetNode() : edge->GetSourceNode();
  const std::uint32_t index = input ? edge->GetTargetPortIndex() : edge->GetSourcePortIndex();
  if (end != static_cast<IZEPNode*>(this) || IsNegative(index) || index >= ports_.Count(input)) return E_UNEXPECTED;
  EdgeSet& set = input ? incoming_ : outgoing_;
  // An edge missing from the set ends the call before the port, the graph or a reference count is
  // touched.
  if (!set.Erase(edge)) return E_UNEXPECTED;
  if (!input && graph_ != nullptr) graph_->NodeOutgoingChanged(this, false);
  // The set's reference keeps the edge alive until the port has let go of it too.
  const ZEPResult detached = ports_.At(input, index)->DetachEdge(edge);
  // Comes last because it may destroy the edge.
  edge->Release();
  return detached;
}

IZEPNode* ZEPNode::GetEnclosingSubgraphNode() {
  if (graph_ == nullptr) return nullptr;
  return graph_->ParentSubgraphNode();
}

// A node belongs to one graph at a time. Linking it to the same graph again gives ZEP_S_EXISTS,
// and another graph is refused until UnlinkFromGraph has run. No reference is taken on the graph.
ZEPResult ZEPNode::LinkToGraph(IGraphInternal* graph) {
  if (graph == nullptr) return E_INVALIDARG;
  if (graph_ != nullptr) return graph_ == graph ? ZEP_S_EXISTS : E_UNEXPECTED;
  graph_ = graph;
  return S_OK;
}

void ZEPNode::UnlinkFromGraph() { graph_ = nullptr; }

bool ZEPNode::IsInitialized() { return initialized_; }

void ZEPNode::SetInitialized() { initialized_ = true; }

// The exchange sets the flag and returns its former value, so the first call answers true and
// later ones false until SetType clears the flag.
bool ZEPNode::FirstMissingDescriptorReport() { return !std::exchange(missingDescriptorReported_, true); }

// The parent link is handed back to the model only if it still points at this node; a graph that
// has since been linked to another node keeps its new parent.
void ZEPNode::ReleaseSubgraph() {
  if (!subgraph_) return;
  // A graph whose node lets go of it no longer has that node as its parent.
  GUID kind{};
  void* parent = nullptr;
  if (ZEPSucceeded(subgraph_->GetParent(&kind, &parent)) && kind == GUID_0E8D4F0A &&
      parent == static_cast<void*>(static_cast<IZEPNode*>(this))) {
    if (IGraphInternal* internal = InternalOf(subgraph_.Get())) {
      internal->SetParent(&GUID_D9C963FC, model_->GraphModel());
    }
  }
  // The reference is dropped only after the parent is settled, since this may be the last one on
  // the graph.
  subgraph_.Reset();
}

}  // namespace zep
