// The graph model: the document root and factory, its graphs, nodes, ports and edges, and the
// enumerators that hand collections of them out.
#pragma once

#include <cstdint>

#include "zep/base.h"
#include "zep/property.h"

class IZEPGraphModel;
class IZEPGraph;
class IZEPNode;
class IZEPPort;
class IZEPEdge;
class IZEPNodeEnum;
class IZEPEdgeEnum;
class IZEPGraphEnum;

// ---------------------------------------------------------------------------------------------
// Identifiers of graphs, nodes and edges; this value means that none is assigned yet.
inline constexpr std::uint32_t ZEP_ID_UNASSIGNED = 0xFFFFFFFEu;

// Port directions of nodes and ports (node descriptors number them 0 and 1 instead).
inline constexpr std::uint32_t ZEP_PORT_INPUT = 1;
inline constexpr std::uint32_t ZEP_PORT_OUTPUT = 2;

// Flag bits of the graph model (IZEPGraphModel::GetFlags).
inline constexpr std::uint64_t ZEP_MODEL_FLAG_INITIAL = 1;
inline constexpr std::uint64_t ZEP_MODEL_FLAG_MODIFIED = 8;
inline constexpr std::uint64_t ZEP_MODEL_FLAG_STRUCTURE = 16 | 32;
inline constexpr std::uint64_t ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL = 64;
inline constexpr std::uint64_t ZEP_MODEL_FLAG_NODE_ADDED = 1024;
inline constexpr std::uint64_t ZEP_MODEL_FLAG_EDGE_ADDED = 2048;

// Flag bits of a graph (IZEPGraph::GetFlags). Every structural change sets 8, 16 and 32; the
// sort clears 16 and 32, the layouts recompute a graph with 32 set.
inline constexpr std::uint64_t ZEP_GRAPH_FLAG_INITIAL = 1;
inline constexpr std::uint64_t ZEP_GRAPH_FLAG_MODIFIED = 8;
inline constexpr std::uint64_t ZEP_GRAPH_FLAG_SORT_STALE = 16 | 32;
inline constexpr std::uint64_t ZEP_GRAPH_FLAG_LAYOUT_STALE = 32;
inline constexpr std::uint64_t ZEP_GRAPH_FLAG_USER_PLACEMENT = 0x80;

// Flag bits of a port (IZEPPort::GetFlags).
inline constexpr std::uint64_t ZEP_PORT_FLAG_INITIAL = 1;
inline constexpr std::uint64_t ZEP_PORT_FLAG_EXPOSED = 2;
inline constexpr std::uint64_t ZEP_PORT_FLAG_MIRROR_REMOVED = 4;

// ---------------------------------------------------------------------------------------------
// A document: its name, persistence, factory and companion objects.

class IZEPModel : public IZEPReference {
 public:
  // 3-5: the document's file name (null when empty); reading and writing it as GraphML.
  virtual const char* GetName() = 0;
  virtual ZEPResult Load(const char* path, std::uint32_t flags) = 0;
  virtual ZEPResult Save(const char* path) = 0;
  // 6: a new graph, node, edge or graph enumerator (count 1), not yet part of the model.
  virtual ZEPResult CreateInstance(const GUID* kind, void** object) = 0;
  // 7: an internal object of the model (property manager, reader, ...), AddRef'd.
  virtual ZEPResult QueryObject(const GUID* iid, void** object) = 0;
  // 8-9: empties the document; loads the node types of a plugins base directory.
  virtual ZEPResult Clear() = 0;
  virtual ZEPResult LoadConfiguration(const char* directory) = 0;
  // 10: renames the document and its top-level graphs; null changes nothing.
  virtual void SetName(const char* fileName) = 0;
  // 11: reads a copy-and-paste text back; the object comes with one reference and its kind.
  virtual ZEPResult Paste(const char* text, GUID* kind, void** object) = 0;

 protected:
  ~IZEPModel() = default;
};

// The model of data-flow graphs: the registry of the document's graphs and its change flags.

class IZEPGraphModel : public IZEPModel {
 public:
  // 12-15: top-level graphs. The look-ups deliver AddRef'd graphs, top-level ones first.
  virtual ZEPResult AddGraph(IZEPGraph* graph) = 0;
  virtual ZEPResult FindGraphByGraphmlId(const char* graphmlId, IZEPGraph** graph) = 0;
  virtual ZEPResult FindGraphByName(const char* name, IZEPGraph** graph) = 0;
  virtual ZEPResult RemoveGraph(IZEPGraph* graph) = 0;
  // 16-18: ZEP_MODEL_FLAG_... bits.
  virtual void SetFlags(std::uint64_t bits) = 0;
  virtual void ClearFlags(std::uint64_t bits) = 0;
  virtual std::uint64_t GetFlags() = 0;
  // 19: a snapshot of every graph, subgraphs included; `kind` is the graph enumerator kind.
  virtual ZEPResult EnumGraphs(const GUID* kind, IZEPGraphEnum** graphs) = 0;

 protected:
  ~IZEPGraphModel() = default;
};

// ---------------------------------------------------------------------------------------------
// One data-flow graph. Its second base is the graph's own property store. Texts returned belong
// to the graph.

class IZEPGraph : public IZEPReference, public IZEPPropertyModel {
 public:
  // 3-5: ZEP_ID_UNASSIGNED until the model registers the graph; the model is borrowed.
  virtual std::uint32_t GetId() = 0;
  virtual const char* GetName() = 0;
  virtual IZEPGraphModel* GetGraphModel() = 0;
  // 6-8: the name is unique among the model's top-level graphs; GetText renders the graph as
  // copy-and-paste text.
  virtual ZEPResult SetName(const char* name) = 0;
  virtual ZEPResult GetText(const char** text) = 0;
  virtual const char* GetGraphmlId() = 0;
  // 9: true when a subgraph node holds this graph.
  virtual bool IsSubgraph() = 0;
  // 10-12: ZEP_GRAPH_FLAG_... bits.
  virtual std::uint64_t GetFlags() = 0;
  virtual void SetFlags(std::uint64_t bits) = 0;
  virtual void ClearFlags(std::uint64_t bits) = 0;
  // 13-17: subgraph nodes. The NoResult variants release what the full variants hand out.
  virtual ZEPResult CollapseToSubgraph(IZEPNodeEnum* nodes, IZEPEdgeEnum* edges,
                                       IZEPNode** subgraphNode, IZEPEdgeEnum** boundaryEdges) = 0;
  virtual ZEPResult CollapseToSubgraphNoResult(IZEPNodeEnum* nodes, IZEPEdgeEnum* edges) = 0;
  virtual ZEPResult ExpandSubgraphNode(IZEPNode* subgraphNode, IZEPNodeEnum** nodes,
                                       IZEPEdgeEnum** edges) = 0;
  virtual ZEPResult ExpandSubgraphNodeNoResult(IZEPNode* subgraphNode) = 0;
  virtual ZEPResult AddSubgraph(IZEPGraph* subgraph, IZEPNode** subgraphNode) = 0;
  // 18: the parent's kind (graph model or node kind) and the parent, borrowed.
  virtual ZEPResult GetParent(GUID* kind, void** parent) = 0;
  // 19-22: membership; the graph holds one reference on each node and edge.
  virtual ZEPResult AddNode(IZEPNode* node) = 0;
  virtual ZEPResult RemoveNode(IZEPNode* node) = 0;
  virtual ZEPResult AddEdge(IZEPEdge* edge) = 0;
  virtual ZEPResult RemoveEdge(IZEPEdge* edge) = 0;
  // 23-24: new nodes and edges (through the model) and snapshot enumerators of this graph.
  virtual ZEPResult CreateInstance(const GUID* kind, void** object) = 0;
  virtual ZEPResult Clear() = 0;
  // 25-28: look-ups, AddRef'd.
  virtual ZEPResult GetNodeById(std::uint32_t id, IZEPNode** node) = 0;
  virtual ZEPResult GetEdgeById(std::uint32_t id, IZEPEdge** edge) = 0;
  virtual ZEPResult GetEdgeByGraphmlId(const char* graphmlId, IZEPEdge** edge) = 0;
  virtual ZEPResult GetNodeByGraphmlId(const char* graphmlId, IZEPNode** node) = 0;
  // 29-30
  virtual std::uint32_t GetNodeCount() = 0;
  virtual std::uint32_t GetEdgeCount() = 0;

 protected:
  ~IZEPGraph() = default;
};

// ---------------------------------------------------------------------------------------------
// One operation of a graph: typed, with numbered input and output ports. Its second base is the
// node's own property store. Graph, port and texts returned are borrowed.

class IZEPNode : public IZEPReference, public IZEPPropertyModel {
 public:
  // 3-8
  virtual std::uint32_t GetId() = 0;
  virtual const char* GetGraphmlId() = 0;
  virtual const char* GetPlugin() = 0;
  virtual const char* GetType() = 0;
  virtual const char* GetName() = 0;
  virtual std::uint64_t GetUserData() = 0;
  // 9: copy-and-paste text; `embed` renders a held subgraph inside the node's text.
  virtual ZEPResult GetText(const char** text, bool embed) = 0;
  // 10-11: the owning graph and the held subgraph; null when there is none.
  virtual IZEPGraph* GetGraph() = 0;
  virtual IZEPGraph* GetSubgraph() = 0;
  // 12-15
  virtual ZEPResult SetName(const char* name) = 0;
  virtual ZEPResult SetType(const char* plugin, const char* type) = 0;
  virtual ZEPResult SetUserData(std::uint64_t data) = 0;
  virtual ZEPResult SetSubgraph(IZEPGraph* subgraph) = 0;
  // 16-21: ports; directions are ZEP_PORT_INPUT and ZEP_PORT_OUTPUT.
  virtual ZEPResult SetInputPortCount(std::int32_t count) = 0;
  virtual ZEPResult SetOutputPortCount(std::int32_t count) = 0;
  virtual ZEPResult AddPort(std::uint32_t direction) = 0;
  virtual ZEPResult Reserved19() = 0;  // no effect, returns 0
  virtual ZEPResult RemovePort(std::uint32_t direction, std::uint32_t index) = 0;
  virtual ZEPResult RemoveLastPort(std::uint32_t direction) = 0;
  // 22-25
  virtual IZEPPort* GetInputPort(std::int32_t index) = 0;
  virtual IZEPPort* GetOutputPort(std::int32_t index) = 0;
  virtual std::uint32_t GetInputPortCount() = 0;
  virtual std::uint32_t GetOutputPortCount() = 0;
  // 26-31: edges that arrive and leave; the enumerators are snapshots with count 1.
  virtual std::uint32_t GetIncomingEdgeCount() = 0;
  virtual std::uint32_t GetOutgoingEdgeCount() = 0;
  virtual ZEPResult EnumPredecessors(IZEPNodeEnum** nodes) = 0;
  virtual ZEPResult EnumSuccessors(IZEPNodeEnum** nodes) = 0;
  virtual ZEPResult EnumIncomingEdges(IZEPEdgeEnum** edges) = 0;
  virtual ZEPResult EnumOutgoingEdges(IZEPEdgeEnum** edges) = 0;

 protected:
  ~IZEPNode() = default;
};

// ---------------------------------------------------------------------------------------------
// One numbered input or output of a node; owned by its node.

class IZEPPort : public IZEPReference {
 public:
  // 3-8: GetName and GetDataType never return null; the node is borrowed.
  virtual std::uint32_t GetIndex() = 0;
  virtual std::uint32_t GetDirection() = 0;
  virtual const char* GetName() = 0;
  virtual const char* GetDataType() = 0;
  virtual std::uint32_t GetEdgeCount() = 0;
  virtual IZEPNode* GetNode() = 0;
  // 9-11: the mirror relation of subgraphs; ZEP_ID_UNASSIGNED when there is no mirror.
  virtual std::uint32_t GetAliasNodeId() = 0;
  virtual std::uint32_t GetAliasPortIndex() = 0;
  virtual std::uint32_t GetOuterPortIndex() = 0;
  // 12-14: ZEP_PORT_FLAG_... bits; exposing or hiding a port inside a subgraph adds or removes
  // its mirror on the enclosing subgraph node.
  virtual std::uint64_t GetFlags() = 0;
  virtual void SetFlags(std::uint64_t bits) = 0;
  virtual void ClearFlags(std::uint64_t bits) = 0;
  // 15-17
  virtual void SetAliasNodeId(std::uint32_t id) = 0;
  virtual void SetAliasPortIndex(std::uint32_t index) = 0;
  virtual void SetOuterPortIndex(std::uint32_t index) = 0;
  // 18: edges here plus those of the mirror ports outwards.
  virtual std::uint32_t GetConnectionCount() = 0;
  // 19-20: an empty text is allowed, null is not.
  virtual ZEPResult SetName(const char* name) = 0;
  virtual ZEPResult SetDataType(const char* dataType) = 0;
  // 21-23: the port holds one reference per attached edge; EnumEdges is a live view of them.
  virtual ZEPResult AttachEdge(IZEPEdge* edge) = 0;
  virtual ZEPResult DetachEdge(IZEPEdge* edge) = 0;
  virtual ZEPResult EnumEdges(IZEPEdgeEnum** edges) = 0;

 protected:
  ~IZEPPort() = default;
};

// ---------------------------------------------------------------------------------------------
// A connection from an output port of one node to an input port of another. Its second base is
// the edge's own property store. Nodes, graph and texts returned are borrowed.

class IZEPEdge : public IZEPReference, public IZEPPropertyModel {
 public:
  // 3-6
  virtual std::uint32_t GetId() = 0;
  virtual const char* GetGraphmlId() = 0;
  virtual const char* GetName() = 0;
  virtual std::uint64_t GetUserData() = 0;
  // 7-11: the ends (port indexes ZEP_ID_UNASSIGNED until set) and the owning graph.
  virtual IZEPNode* GetSourceNode() = 0;
  virtual IZEPNode* GetTargetNode() = 0;
  virtual std::uint32_t GetSourcePortIndex() = 0;
  virtual std::uint32_t GetTargetPortIndex() = 0;
  virtual IZEPGraph* GetGraph() = 0;
  // 12: copy-and-paste text.
  virtual ZEPResult GetText(const char** text) = 0;
  // 13-15: setting an end attaches the edge to that node's port.
  virtual ZEPResult SetSource(IZEPNode* node, std::uint32_t outputPortIndex) = 0;
  virtual ZEPResult SetTarget(IZEPNode* node, std::uint32_t inputPortIndex) = 0;
  virtual ZEPResult SetUserData(std::uint64_t data) = 0;

 protected:
  ~IZEPEdge() = default;
};

// ---------------------------------------------------------------------------------------------
// Enumerators: items are borrowed from their owners; S_FALSE marks the end. GetNext after the
// end starts again at the first item.

class IZEPNodeEnum : public IZEPReference {
 public:
  // 3-6
  virtual ZEPResult GetFirst(IZEPNode** node) = 0;
  virtual ZEPResult GetNext(IZEPNode** node) = 0;
  virtual ZEPResult Clone(IZEPNodeEnum** clone) = 0;
  virtual std::uint64_t GetCount() = 0;

 protected:
  ~IZEPNodeEnum() = default;
};

class IZEPEdgeEnum : public IZEPReference {
 public:
  // 3-6
  virtual ZEPResult GetFirst(IZEPEdge** edge) = 0;
  virtual ZEPResult GetNext(IZEPEdge** edge) = 0;
  virtual ZEPResult Clone(IZEPEdgeEnum** clone) = 0;
  virtual std::uint64_t GetCount() = 0;

 protected:
  ~IZEPEdgeEnum() = default;
};

class IZEPGraphEnum : public IZEPReference {
 public:
  // 3-6
  virtual ZEPResult GetFirst(IZEPGraph** graph) = 0;
  virtual ZEPResult GetNext(IZEPGraph** graph) = 0;
  virtual ZEPResult Clone(IZEPGraphEnum** clone) = 0;
  virtual std::uint64_t GetCount() = 0;

 protected:
  ~IZEPGraphEnum() = default;
};
