// ZEPNode: one operation of a data-flow graph, with its type, identifiers, properties, numbered
// ports and the edges that arrive and leave.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/instance_counter.h"
#include "foundation/reference.h"
#include "foundation/slab_pool.h"
#include "foundation/small_text.h"
#include "model/edge_set.h"
#include "model/port_list.h"
#include "model/announced_properties.h"
#include "model/model_internal.h"
#include "properties/property_model.h"
#include "zep/model.h"
#include "zep/notification.h"
#include "zep/property.h"
#include "zep/ptr.h"

namespace zep {

class ZEPPort;
class ZEPSelectionSerializer;

class ZEPNode final : public ZEPObject<ZEPAnnouncedProperties<ZEPNode, IZEPNode>>, public INodeInternal, public ZEPInstanceCounter<ZEPNode>,
                      public ZEPPooled<ZEPNode> {
 public:
  // Count 1. `result` receives the construction result; the model and the manager are
  // borrowed (the container holds its own reference on the manager).
  ZEPNode(IGraphModelInternal* model, IZEPPropertyManager* manager, ZEPResult* result);

  // IZEPNode
  std::uint32_t GetId() override;
  const char* GetGraphmlId() override;
  const char* GetPlugin() override;
  const char* GetType() override;
  const char* GetName() override;
  std::uint64_t GetUserData() override;
  ZEPResult GetText(const char** text, bool embed) override;
  IZEPGraph* GetGraph() override;
  IZEPGraph* GetSubgraph() override;
  ZEPResult SetName(const char* name) override;
  ZEPResult SetType(const char* plugin, const char* type) override;
  ZEPResult SetUserData(std::uint64_t data) override;
  ZEPResult SetSubgraph(IZEPGraph* subgraph) override;
  ZEPResult SetInputPortCount(std::int32_t count) override;
  ZEPResult SetOutputPortCount(std::int32_t count) override;
  ZEPResult AddPort(std::uint32_t direction) override;
  ZEPResult Reserved19() override;
  ZEPResult RemovePort(std::uint32_t direction, std::uint32_t index) override;
  ZEPResult RemoveLastPort(std::uint32_t direction) override;
  IZEPPort* GetInputPort(std::int32_t index) override;
  IZEPPort* GetOutputPort(std::int32_t index) override;
  std::uint32_t GetInputPortCount() override;
  std::uint32_t GetOutputPortCount() override;
  std::uint32_t GetIncomingEdgeCount() override;
  std::uint32_t GetOutgoingEdgeCount() override;
  ZEPResult EnumPredecessors(IZEPNodeEnum** nodes) override;
  ZEPResult EnumSuccessors(IZEPNodeEnum** nodes) override;
  ZEPResult EnumIncomingEdges(IZEPEdgeEnum** edges) override;
  ZEPResult EnumOutgoingEdges(IZEPEdgeEnum** edges) override;

  // INodeInternal
  ZEPResult AssignId(std::int32_t id) override;
  ZEPResult SetGraphmlId(const char* graphmlId) override;
  ZEPResult SetSubgraph(IZEPGraph* subgraph, bool keepName) override;
  ZEPResult AttachEdgeSide(std::uint32_t direction, IZEPEdge* edge) override;
  ZEPResult DetachEdgeSide(std::uint32_t direction, IZEPEdge* edge) override;
  IZEPNode* GetEnclosingSubgraphNode() override;
  ZEPResult LinkToGraph(IGraphInternal* graph) override;
  void UnlinkFromGraph() override;
  bool IsInitialized() override;
  void SetInitialized() override;
  bool FirstMissingDescriptorReport() override;
  void ReleaseSubgraph() override;
  ZEPResult SetPropertyText(IZEPProperty* property, const char* text) override;
  void ReserveValues(std::size_t more) override { properties_.Reserve(properties_.GetValueCount() + more); }
  std::uint32_t GetStructureMark() override { return structureMark_; }
  void SetStructureMark(std::uint32_t mark) override { structureMark_ = mark; }

  // The graph the node belongs to, borrowed; null when it is in none.
  IGraphInternal* OwningGraph() const noexcept { return graph_; }
  const ZEPPropertyModel& Values() const noexcept { return properties_; }
  // GetId and GetOutgoingEdgeCount, for callers that sweep many nodes; PrefetchSweep asks for
  // both ahead of such a sweep.
  std::uint32_t Id() const noexcept { return id_; }
  // GetName as a view (empty for no name), for the same callers.
  std::string_view NameView() const noexcept { return name_.View(); }
  std::size_t OutgoingEdgeCount() const noexcept { return outgoing_.Size(); }
  void PrefetchSweep() const noexcept {
    __builtin_prefetch(&outgoing_);
    __builtin_prefetch(&id_);
  }
  // SetPropertyValue past its checks (see ZEPPropertyModel::SetCheckedValue) and past the
  // model's modified flag, for callers that write one property of many nodes and set the flag
  // with their first write; PrefetchWrite asks for the node's store (both of its ends), and
  // PrefetchValues, once that has come, for the node's stored values.
  ZEPResult SetCheckedValue(std::int32_t propertyId, const ZEPPropertyValue& value, std::size_t& slot);
  void PrefetchWrite() const noexcept {
    __builtin_prefetch(&properties_);
    __builtin_prefetch(reinterpret_cast<const char*>(&properties_ + 1) - 1);
  }
  void PrefetchValues() const noexcept { properties_.PrefetchValues(); }
  // Snapshots of the edge sets in set order, each edge with a reference of its own.
  std::vector<ZEPPtr<IZEPEdge>> IncomingEdges() const;
  std::vector<ZEPPtr<IZEPEdge>> OutgoingEdges() const;
  // Gives back every reference that the node's ports and edge sets hold on edges, at once; the
  // graph does this before it takes the edges of a node it removes apart one by one.
  void ReleaseAllEdgeSides() noexcept;
  // Calls visit(edge) for every edge of both sets.
  template <class Visit>
  void ForEachEdge(Visit&& visit) const {
    incoming_.ForEach(visit);
    outgoing_.ForEach(visit);
  }

 private:
  friend class ZEPAnnouncedProperties<ZEPNode, IZEPNode>;

  ~ZEPNode() override;

  // What ZEPAnnouncedProperties announces: nothing unless Announces().
  ZEPResult AnnounceChanging(const char* nameSpace, const char* name, const char* text);
  void AnnounceRemoved(const char* nameSpace, const char* name);

  // True when property changes are announced: the node or its graph is registered.
  bool Announces() const noexcept;
  ZEPResult SetPortCount(std::uint32_t direction, std::int32_t count);
  // The port removal shared by RemovePort and RemoveLastPort.
  ZEPResult RemovePortAt(std::uint32_t direction, std::uint32_t index);
  // Removes every edge on `port`, through its graph so that the removal is announced; the host's
  // item of each edge hears of it.
  void RemoveEdgesOf(ZEPPort* port);
  // After a removal: the ports of a direction from `first` on take their new indexes, and their
  // edges and mirrors with them (the inner ports that they mirror, the outer ports that mirror
  // them). True when an outer mirror moved.
  bool RenumberPortsFrom(std::uint32_t direction, std::uint32_t first, IZEPNode* enclosing, ZEPResult* lookup);
  // The inner port that an outer port of this subgraph node mirrors, or null; `lookup` receives
  // the result of finding the inner node.
  IZEPPort* InnerPortOf(IZEPPort* outer, std::uint32_t direction, ZEPResult* lookup);
  // Writes a text value through the node's own SetPropertyValue.
  ZEPResult WriteText(IZEPProperty* property, const char* text);
  // WriteText of one of the properties that every node refers to; nothing when the model does
  // not find them.
  void WriteNodeProperty(IZEPProperty* IGraphModelInternal::NodeProperties::*which, const char* text);
  // SetPropertyValueText of "graphml_id" with the GraphML identifier.
  ZEPResult WriteGraphmlId();
  // The "subgraph_reference" value of a subgraph node: its name's document.
  void WriteSubgraphReference();
  // Keeps the graph's and the model's name bookkeeping current after the name changed.
  void NameChanged(const std::string& oldName);

  // What only rendering needs, made on first use.
  struct Rendering {
    std::string text;
    std::unique_ptr<ZEPSelectionSerializer> serializer;
  };

  ZEPPropertyModel properties_;
  IGraphModelInternal* model_;
  IGraphInternal* graph_ = nullptr;
  ZEPPtr<IZEPGraph> subgraph_;
  // One reference each. The id sits in the list's tail padding.
  [[no_unique_address]] PortList ports_;
  std::uint32_t id_ = ZEP_ID_UNASSIGNED;
  // One reference per edge in each set.
  EdgeSet incoming_;
  EdgeSet outgoing_;
  std::uint64_t userData_ = 0;
  bool initialized_ = false;
  bool missingDescriptorReported_ = false;
  std::uint32_t structureMark_ = 0xFFFFFFFFu;  // none
  SmallText plugin_;
  SmallText type_;
  SmallText graphmlId_{"unset"};
  SmallText name_{"unset"};
  std::unique_ptr<Rendering> rendering_;
};

}  // namespace zep
