// ZEPGraph: one data-flow graph of the model. It owns its nodes and edges, indexes them by id,
// GraphML identifier and name, counts them in two graph properties and announces every change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/instance_counter.h"
#include "foundation/ordered_index.h"
#include "foundation/reference.h"
#include "foundation/small_text.h"
#include "model/announced_properties.h"
#include "model/model_internal.h"
#include "properties/property_manager.h"
#include "properties/property_model.h"
#include "zep/model.h"
#include "zep/notification.h"
#include "zep/property.h"
#include "zep/ptr.h"

namespace zep {

class ZEPEdge;
class ZEPNode;
class ZEPSelectionSerializer;

class ZEPGraph final : public ZEPObject<ZEPAnnouncedProperties<ZEPGraph, IZEPGraph>>, public IGraphInternal, public ZEPInstanceCounter<ZEPGraph> {
 public:
  // Count 1. `result` receives the construction result; the model and the manager are
  // borrowed (the container holds its own reference on the manager).
  ZEPGraph(IGraphModelInternal* model, IZEPPropertyManager* manager, ZEPResult* result);

  // IZEPGraph
  std::uint32_t GetId() override;
  const char* GetName() override;
  IZEPGraphModel* GetGraphModel() override;
  ZEPResult SetName(const char* name) override;
  ZEPResult GetText(const char** text) override;
  const char* GetGraphmlId() override;
  bool IsSubgraph() override;
  std::uint64_t GetFlags() override;
  void SetFlags(std::uint64_t bits) override;
  void ClearFlags(std::uint64_t bits) override;
  ZEPResult CollapseToSubgraph(IZEPNodeEnum* nodes, IZEPEdgeEnum* edges, IZEPNode** subgraphNode,
                               IZEPEdgeEnum** boundaryEdges) override;
  ZEPResult CollapseToSubgraphNoResult(IZEPNodeEnum* nodes, IZEPEdgeEnum* edges) override;
  ZEPResult ExpandSubgraphNode(IZEPNode* subgraphNode, IZEPNodeEnum** nodes, IZEPEdgeEnum** edges) override;
  ZEPResult ExpandSubgraphNodeNoResult(IZEPNode* subgraphNode) override;
  ZEPResult AddSubgraph(IZEPGraph* subgraph, IZEPNode** subgraphNode) override;
  ZEPResult GetParent(GUID* kind, void** parent) override;
  ZEPResult AddNode(IZEPNode* node) override;
  ZEPResult RemoveNode(IZEPNode* node) override;
  ZEPResult AddEdge(IZEPEdge* edge) override;
  ZEPResult RemoveEdge(IZEPEdge* edge) override;
  ZEPResult CreateInstance(const GUID* kind, void** object) override;
  ZEPResult Clear() override;
  ZEPResult GetNodeById(std::uint32_t id, IZEPNode** node) override;
  ZEPResult GetEdgeById(std::uint32_t id, IZEPEdge** edge) override;
  ZEPResult GetEdgeByGraphmlId(const char* graphmlId, IZEPEdge** edge) override;
  ZEPResult GetNodeByGraphmlId(const char* graphmlId, IZEPNode** node) override;
  std::uint32_t GetNodeCount() override;
  std::uint32_t GetEdgeCount() override;

  // IGraphInternal
  ZEPResult AssignId(std::uint32_t id) override;
  ZEPResult SetParent(const GUID* kind, void* parent) override;
  ZEPResult SetGraphmlId(const char* graphmlId) override;
  bool IsNodeNameFree(const char* name) override;
  void ReindexNodeGraphmlId(IZEPNode* node, const char* oldGraphmlId) override;
  void ReindexNodeName(IZEPNode* node, const char* oldName) override;
  void ReindexEdgeGraphmlId(IZEPEdge* edge, const char* oldGraphmlId) override;
  ZEPResult RebuildAliasInfo(IZEPNode* subgraphNode) override;
  void SetStructureObserver(std::unique_ptr<IGraphStructureObserver> observer) noexcept override {
    observer_ = std::move(observer);
  }
  IGraphStructureObserver* GetStructureObserver() noexcept override { return observer_.get(); }
  bool SweepEdges(EdgeSweep& sweep) override;
  bool SetNodeValues(const std::vector<IZEPNode*>& nodes, IZEPProperty* property,
                     const std::vector<std::int32_t>& values, const std::vector<std::uint32_t>* which) override;

  IZEPGraph* Graph() noexcept override { return this; }
  void EdgeEndsChanged() noexcept override {
    if (observer_) observer_->StructureReset();
  }
  void NodeOutgoingChanged(IZEPNode* node, bool added) noexcept override;
  void NodeOutgoingCleared(IZEPNode* node) noexcept override;
  void ForgetStray(IZEPNode* node) noexcept override;
  IZEPNode* ParentSubgraphNode() const noexcept override;
  void NodeRenamed(IZEPNode* node, const std::string& oldName) override;

  // Set by the model while it holds the graph as a top-level graph or as a subgraph.
  void SetRegistration(bool topLevel, bool registered) noexcept;
  bool IsTopLevel() const noexcept { return topLevel_; }
  // Whether the graph's id is reserved on its behalf, so that only that reservation is ever
  // given back (a model that was cleared hands the same ids out again).
  void SetIdReserved(bool reserved) noexcept { idReserved_ = reserved; }
  bool IsIdReserved() const noexcept { return idReserved_; }
  // Calls `visit` with the name of every node of the graph.
  void ForEachNodeName(const std::function<void(std::string_view)>& visit) const;

 private:
  friend class ZEPAnnouncedProperties<ZEPGraph, IZEPGraph>;

  ~ZEPGraph() override;

  // What ZEPAnnouncedProperties announces: nothing unless Announces().
  ZEPResult AnnounceChanging(const char* nameSpace, const char* name, const char* text);
  void AnnounceRemoved(const char* nameSpace, const char* name);

  // True when changes are announced: the graph is registered (its id is assigned).
  bool Announces() const noexcept;
  // The steps of a node's removal after the announcement, stopping at the first failure.
  ZEPResult DropNode(ZEPNode* node);
  // Takes every edge of a node apart (the node is leaving the graph).
  void DropNodeEdges(ZEPNode* node);
  // The steps of an edge's removal after the announcement, stopping at the first failure.
  ZEPResult DropEdge(ZEPEdge* edge);
  // The steps of AddNode: linking (a node that was in no graph waits among the strays until it
  // is indexed), a name that no other node of the graph has, the name and id index entries
  // (none when one cannot be made).
  ZEPResult LinkNode(ZEPNode* node);
  void MakeNodeNameUnique(ZEPNode* node);
  void IndexNode(ZEPNode* node, std::uint32_t id, std::string_view name);
  // The steps of AddEdge: ZEP_E_ALREADY_EXISTS for another edge between the same two ports (an
  // edge without an id is taken off them), E_FAIL for the edge itself when it is in the graph
  // already; the index entries (`inserted` tells whether the id entry is new); the structure
  // observer's news of it.
  ZEPResult CheckEdgeIsNew(IZEPEdge* edge, IZEPNode* source, IZEPNode* target);
  ZEPResult IndexEdge(ZEPEdge* edge, std::uint32_t id, bool newlyLinked, bool& inserted);
  void FollowNewEdge(ZEPEdge* edge, std::uint32_t id);
  // Removes every node and edge, without flags or announcements.
  void Teardown() noexcept;
  // The steps of Teardown: what each node gives back to the model (subgraph, id, name), which
  // gives the edges on them that the graph does not hold; the edges' ends outside the graph and
  // their ids; the graph's own references and indexes.
  std::vector<ZEPPtr<ZEPEdge>> ReleaseNodesForTeardown(const std::vector<ZEPPtr<ZEPNode>>& nodes);
  void ReleaseEdgesForTeardown();
  void DropAllReferences() noexcept;
  // SetPropertyValueText of "no_of_nodes" and "no_of_edges" with the counts.
  void WriteNodeCount();
  void WriteEdgeCount();
  void WriteCount(ZEPKnownProperty& known, std::size_t count) noexcept;

  template <class T>
  using TextIndex = OrderedIndex<SmallText, T*>;
  template <class T>
  using IdIndex = OrderedIndex<std::uint32_t, T*>;

  // What only rendering needs.
  struct Rendering {
    std::string text;
    std::unique_ptr<ZEPSelectionSerializer> serializer;
  };

  ZEPPropertyModel properties_;
  std::string name_ = "unset_g";
  std::string graphmlId_ = "unset";
  GUID parentKind_{};
  void* parent_;
  IGraphModelInternal* model_;
  IZEPNode* parentNode_ = nullptr;
  TextIndex<ZEPNode> nodesByGraphmlId_;
  TextIndex<ZEPNode> nodesByName_;
  // Holds the graph's reference on each node.
  IdIndex<ZEPNode> nodesById_;
  // Holds the graph's reference on each edge. An edge's name is "edge_" and its id, so the
  // index by id also answers for the index by name.
  IdIndex<ZEPEdge> edgesById_;
  TextIndex<ZEPEdge> edgesByGraphmlId_;
  std::uint32_t id_ = ZEP_ID_UNASSIGNED;
  std::unique_ptr<Rendering> rendering_;
  // Told of the edits that the hierarchical sort's cache follows; null until a sort asks.
  std::unique_ptr<IGraphStructureObserver> observer_;
  // Nodes linked to this graph by an AddNode that then failed: they keep the link (a retry
  // continues from it) but are in no index, so the graph unlinks them when it goes, and they
  // leave this list when they go first. Borrowed.
  std::vector<ZEPNode*> strays_;
  std::uint64_t flags_ = ZEP_GRAPH_FLAG_INITIAL;
  ZEPPtr<IZEPIdManager> idManager_;
  ZEPPtr<IMURModelNotification> broadcaster_;
  ZEPKnownProperty nodeCountProperty_{"all::graph", "no_of_nodes"};
  ZEPKnownProperty edgeCountProperty_{"all::graph", "no_of_edges"};
  bool topLevel_ = false;
  bool registered_ = false;
  bool idReserved_ = false;
};

}  // namespace zep
