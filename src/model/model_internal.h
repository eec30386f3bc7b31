// The internal seam of the graph model: the operations that the model, its graphs, nodes,
// edges and ports offer each other and the other subsystems (configuration, GraphML, analysis)
// beside their public interfaces. Callers depend on these classes and the public interfaces,
// never on the model's concrete classes.
//
// InternalOf(...) reaches the seam from a public interface pointer and answers null for an
// object implemented outside this module, so a foreign object handed in is refused instead of
// being cast blindly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zep/base.h"
#include "zep/config.h"
#include "zep/model.h"
#include "zep/notification.h"

namespace zep {

class ZEPKnownProperty;
class ZEPPropertyModel;

// What other subsystems ask of the graph model. The name operations allocate and may throw
// std::bad_alloc; callers run them inside their operation's Guard.
class IGraphModelInternal {
 public:
  // The next identifier of a graph, node or edge, from the model's one counter.
  virtual std::int32_t NextObjectId() = 0;
  // An id that a pasted edge kept before it joins a graph (edges reserve their ids only when
  // added): NextObjectId passes over it, so that no new object takes it in the meantime.
  virtual void HoldPastedId(std::int32_t id) = 0;
  // The next number of the name counter of `text`; the counter is created at 0 when missing.
  virtual std::uint32_t NextNameNumber(const char* text) = 0;
  // `text` followed by its next counter number when the model keeps a counter for it, else
  // `text` unchanged (no counter is created).
  virtual std::string UniqueName(const char* text) = 0;
  // `text`, "_" and the next number of its counter that gives a name no node of a top-level
  // graph and no graph of the model carries. The counter alone does not know the names that a
  // document or the host brought in.
  virtual std::string FreeNumberedName(const char* text) = 0;
  // Re-keys a top-level graph from its current name to `newName` in the name index.
  virtual ZEPResult RenameGraph(IZEPGraph* graph, const char* newName) = 0;
  // Enters or removes a graph held by a subgraph node in the subgraph indexes; the model holds
  // one reference on each registered subgraph.
  virtual ZEPResult RegisterSubgraph(IZEPGraph* graph) = 0;
  virtual ZEPResult UnregisterSubgraph(IZEPGraph* graph) = 0;
  // Gives a typed node its ports and default property values from its node descriptor.
  virtual ZEPResult InitializeNode(IZEPNode* node) = 0;
  // Registers the property that a descriptor specifies with the property manager.
  virtual ZEPResult RegisterDescriptorProperty(IZEPPropertyDescriptor* descriptor) = 0;

  // The model's public face, for what it offers every caller; borrowed.
  virtual IZEPGraphModel* GraphModel() noexcept = 0;
  // The model's flags, as IZEPGraphModel sets and clears them.
  virtual void SetFlags(std::uint64_t bits) = 0;
  virtual void ClearFlags(std::uint64_t bits) = 0;
  // What the model's graphs, nodes and edges share; borrowed, null until constructed.
  virtual IZEPPropertyManager* PropertyManager() const noexcept = 0;
  virtual IMURModelNotification* Broadcaster() const noexcept = 0;

  // The properties that every node refers to, in `manager`; in the model's own, found for all
  // nodes at once (see ZEPKnownProperty). Otherwise the result of the first look-up that failed.
  struct NodeProperties {
    IZEPProperty* nodeType = nullptr;
    IZEPProperty* plugin = nullptr;
    IZEPProperty* objectName = nullptr;
    IZEPProperty* subgraphReference = nullptr;
  };
  virtual ZEPResult FindNodeProperties(IZEPPropertyManager* manager, NodeProperties& properties) = 0;
  // The property of the GraphML identifiers of nodes and of edges.
  virtual ZEPKnownProperty& NodeGraphmlIdProperty() noexcept = 0;
  virtual ZEPKnownProperty& EdgeGraphmlIdProperty() noexcept = 0;

  // The names of the nodes of the top-level graphs, counted, so that a node name check costs
  // one look-up instead of a walk over every node. Graphs report their nodes' names while they
  // are registered as top-level graphs.
  virtual bool IsNodeNameInUse(std::string_view name) const = 0;
  virtual void CountNodeName(std::string_view name) = 0;
  virtual void UncountNodeName(std::string_view name) = 0;
  // A graph's GraphML identifier changed: a registered graph is filed under the new one.
  virtual void GraphmlIdChanged(IZEPGraph* graph, const std::string& oldGraphmlId) = 0;

 protected:
  ~IGraphModelInternal() = default;
};

// A graph's edges in one pass over its indexes (see IGraphInternal::SweepEdges).
struct EdgeSweep {
  // The nodes that end an edge, numbered in order of first appearance as the edges are read in
  // id order (source before target), and how many edges leave each.
  std::vector<IZEPNode*> nodes;
  std::vector<std::uint32_t> outgoingCounts;
  // Every edge in id order: its id and the numbers of its source and target node.
  std::vector<std::uint32_t> edgeIds;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edgeEnds;
};

// What a graph tells the one observer of its structure it may hold (the hierarchical sort's
// cache), as the edits happen. The graph owns the observer; an observer that cannot follow an
// edit drops what it kept. Nodes are the graph's own unless said otherwise.
class IGraphStructureObserver {
 public:
  virtual ~IGraphStructureObserver() = default;
  // An edge entered the graph's id index under `id`; its ends as stored (the model's nodes, not
  // necessarily ones this graph holds) or null.
  virtual void EdgeAdded(std::uint32_t id, IZEPNode* source, IZEPNode* target) noexcept = 0;
  // An edge left the id index.
  virtual void EdgeRemoved(std::uint32_t id) noexcept = 0;
  // A node left the graph's indexes, after its edges did.
  virtual void NodeRemoved(IZEPNode* node) noexcept = 0;
  // An edge leaving `node` (in this graph or not) came or went, or all of them went at once.
  virtual void OutgoingChanged(IZEPNode* node, bool added) noexcept = 0;
  virtual void OutgoingCleared(IZEPNode* node) noexcept = 0;
  // An edit the observer is not told in detail: an edge's end changed, or the graph was cleared.
  virtual void StructureReset() noexcept = 0;
};

// The sort's cache as the observer of a graph that has no edges yet, following every edit from
// the first, so that no sort has to sweep the graph's edges. Throws std::bad_alloc.
class IGraphInternal;
std::unique_ptr<IGraphStructureObserver> MakeStructureObserver(IZEPGraph& graph, IGraphInternal& internal);

// What the model, nodes, edges, the GraphML reader, the copy/paste buffer and the hierarchical
// sort ask of a graph.
class IGraphInternal {
 public:
  // Stores the id; an "unset" GraphML identifier becomes the name followed by the id.
  virtual ZEPResult AssignId(std::uint32_t id) = 0;
  // `kind` is the graph model kind (GUID_D9C963FC) or the node kind (GUID_0E8D4F0A) of a
  // subgraph node that holds the graph; the parent is borrowed.
  virtual ZEPResult SetParent(const GUID* kind, void* parent) = 0;
  virtual ZEPResult SetGraphmlId(const char* graphmlId) = 0;
  // True unless a node of a top-level graph of the model has exactly this name.
  virtual bool IsNodeNameFree(const char* name) = 0;
  // Move an object's index entry from its old key to its current one.
  virtual void ReindexNodeGraphmlId(IZEPNode* node, const char* oldGraphmlId) = 0;
  virtual void ReindexNodeName(IZEPNode* node, const char* oldName) = 0;
  virtual void ReindexEdgeGraphmlId(IZEPEdge* edge, const char* oldGraphmlId) = 0;
  // Writes the alias information properties of a subgraph node held in this graph.
  virtual ZEPResult RebuildAliasInfo(IZEPNode* subgraphNode) = 0;
  // The structure observer, owned by the graph; setting one drops the one held before.
  virtual void SetStructureObserver(std::unique_ptr<IGraphStructureObserver> observer) noexcept = 0;
  virtual IGraphStructureObserver* GetStructureObserver() noexcept = 0;
  // Fills `sweep` from the graph's edges and gives every node in it its number there as its
  // structure mark (INodeInternal). False when an edge lacks an end or has one that is not a
  // node of this graph (`sweep` is then of no use). Throws std::bad_alloc.
  virtual bool SweepEdges(EdgeSweep& sweep) = 0;
  // Sets `property` to the integer values[v] on nodes[v] for every v that `which` lists (every v
  // whose value is not negative when `which` is null), as SetPropertyValue on each node would,
  // and sets the model's modified flag as those writes would, also when `which` is empty (a
  // caller that skips the values it knows to be there).
  // The property manager does not count these writes (see WatchValueWrites): the caller keeps
  // track of them. False when the property takes no integers (nothing written) or a write
  // failed. Every node must be one of the model's own, as the graph's sweep and its structure
  // observer calls give them: the nodes are not checked one by one.
  virtual bool SetNodeValues(const std::vector<IZEPNode*>& nodes, IZEPProperty* property,
                             const std::vector<std::int32_t>& values, const std::vector<std::uint32_t>* which) = 0;

  // The graph's public face; borrowed.
  virtual IZEPGraph* Graph() noexcept = 0;
  // What the structure observer hears of edits made through a node or an edge of the graph:
  // an edge's end changed, an outgoing edge of a node came or went, or all of them went at once.
  virtual void EdgeEndsChanged() noexcept = 0;
  virtual void NodeOutgoingChanged(IZEPNode* node, bool added) noexcept = 0;
  virtual void NodeOutgoingCleared(IZEPNode* node) noexcept = 0;
  // A node that an AddNode linked to this graph but could not add goes away first.
  virtual void ForgetStray(IZEPNode* node) noexcept = 0;
  // The subgraph node that holds this graph, borrowed; null for a graph of the model.
  virtual IZEPNode* ParentSubgraphNode() const noexcept = 0;
  // A node of this graph changed its name: the model's count of top-level node names follows.
  virtual void NodeRenamed(IZEPNode* node, const std::string& oldName) = 0;

 protected:
  ~IGraphInternal() = default;
};

// What graphs, edges, ports, the model, the GraphML reader and the copy/paste buffer ask of a
// node. Directions are ZEP_PORT_INPUT and ZEP_PORT_OUTPUT.
class INodeInternal {
 public:
  // Stores the id (a negative one is ignored) and derives an "unset" GraphML id and name.
  virtual ZEPResult AssignId(std::int32_t id) = 0;
  virtual ZEPResult SetGraphmlId(const char* graphmlId) = 0;
  // Holds `subgraph` and registers it with the model; `keepName` leaves its name alone.
  virtual ZEPResult SetSubgraph(IZEPGraph* subgraph, bool keepName) = 0;
  // The node side of an edge end: its port and the incoming or outgoing edge set.
  virtual ZEPResult AttachEdgeSide(std::uint32_t direction, IZEPEdge* edge) = 0;
  virtual ZEPResult DetachEdgeSide(std::uint32_t direction, IZEPEdge* edge) = 0;
  // The subgraph node whose subgraph holds this node; null otherwise.
  virtual IZEPNode* GetEnclosingSubgraphNode() = 0;
  // Membership of a graph, borrowed.
  virtual ZEPResult LinkToGraph(IGraphInternal* graph) = 0;
  virtual void UnlinkFromGraph() = 0;
  // Set once the model has set the node up from its descriptor.
  virtual bool IsInitialized() = 0;
  virtual void SetInitialized() = 0;
  // True the first time it is asked after the node got its type: a node is set up both when it
  // is typed and when it joins a graph, and a missing descriptor is said once for each type.
  virtual bool FirstMissingDescriptorReport() = 0;
  // Gives back the node's reference on its subgraph (the graph then has the model as parent).
  virtual void ReleaseSubgraph() = 0;
  // SetPropertyValueText for a property the caller holds already (the one the property manager
  // files under its namespace and name): the same announcement and result, without the look-up.
  virtual ZEPResult SetPropertyText(IZEPProperty* property, const char* text) = 0;
  // Room for `more` values beyond those held, for a caller about to write that many; a hint
  // only. Throws std::bad_alloc.
  virtual void ReserveValues(std::size_t more) = 0;
  // A number the graph's structure observer keeps with the node (its place in the observer's
  // books, checked there before it is trusted).
  virtual std::uint32_t GetStructureMark() = 0;
  virtual void SetStructureMark(std::uint32_t mark) = 0;

 protected:
  ~INodeInternal() = default;
};

// What graphs, ports and the copy/paste buffer ask of an edge.
class IEdgeInternal {
 public:
  // Stores the id (a negative one is ignored), names the edge and derives an "unset" GraphML id.
  virtual ZEPResult AssignId(std::int32_t id) = 0;
  virtual ZEPResult SetGraphmlId(const char* graphmlId) = 0;
  // Membership of a graph, borrowed.
  virtual ZEPResult LinkToGraph(IGraphInternal* graph) = 0;
  virtual void UnlinkFromGraph() = 0;
  // Releases both end nodes; the port indexes stay.
  virtual void ResetEnds() = 0;
  // Port renumbering rewrites the stored index directly, without re-attaching.
  virtual void SetSourcePortIndex(std::uint32_t index) = 0;
  virtual void SetTargetPortIndex(std::uint32_t index) = 0;
  // How many port lists of a direction hold the edge, kept by the ports, so that a port can
  // tell a new edge from one it may already hold without searching its list.
  virtual std::uint32_t GetPortAttachmentCount(std::uint32_t direction) = 0;
  virtual void ChangePortAttachmentCount(std::uint32_t direction, bool attached) = 0;

 protected:
  ~IEdgeInternal() = default;
};

// Each file of a concrete class answers with one type comparison (Ours) instead of a search of
// the class hierarchy; nodes and edges are asked for by the million (a read sets up each one).
IGraphModelInternal* InternalOf(IZEPGraphModel* model) noexcept;
IGraphInternal* InternalOf(IZEPGraph* graph) noexcept;
INodeInternal* InternalOf(IZEPNode* node) noexcept;
IEdgeInternal* InternalOf(IZEPEdge* edge) noexcept;

// The value store of one of the model's nodes or edges, or null for any other container: the
// writer walks the values in place instead of through an enumerator and a look-up per value.
const ZEPPropertyModel* ValuesOf(IZEPPropertyModel* owner) noexcept;

}  // namespace zep
