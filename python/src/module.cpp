// zepgraph._zepgraph: the classes Model, Graph, Node, Port and Edge over the library's
// interfaces and the reference host. zepgraph/__init__.py adds what is plain Python on top.
#include <nlohmann/json.hpp>
#include <pybind11/stl.h>

#include <cinttypes>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "binding.h"
#include "zephost/counted.h"

namespace zeppy {

namespace {

// Null until the module's init creates the exception type. This pointer keeps the reference that
// PyErr_NewExceptionWithDoc returned, beside the one that the attribute ZepError holds, so the
// exception translator can still raise the type when a script has deleted or replaced the
// attribute.
PyObject* zepError = nullptr;

// Empties an enumerator into a vector first, because the Python list is made at its final size:
// its slots start out null and the loop has to fill each of them. Every element becomes a Ref that
// shares the session, so one entry kept by a script keeps the whole session alive.
template <class Enum, class Item>
py::list ListOf(const SessionPtr& session, Enum* items) {
  const std::vector<ZEPPtr<Item>> drained = zephost::Drain<Enum, Item>(items);
  py::list out(drained.size());
  for (std::size_t i = 0; i < drained.size(); ++i) out[i] = py::cast(Ref<Item>{session, drained[i]});
  return out;
}

}  // namespace

// Has external linkage, unlike its neighbours, because the importer in importing.cpp calls it
// before and after an import and takes the difference as the new graphs. Model() raises here first
// for a closed or busy model, so callers list graphs before they start a LongCall.
std::vector<ZEPPtr<IZEPGraph>> GraphsOf(Session& session, bool withSubgraphs) {
  IZEPGraphModel* model = session.Model();
  ZEPPtr<IZEPGraphEnum> graphs;
  // Both calls yield the same enumerator type but not the same set: EnumGraphs includes the
  // subgraphs, CreateInstance on the model gives the top-level graphs. Exchanging them would make
  // Check run the rules on subgraphs as well.
  const ZEPResult result = withSubgraphs ? model->EnumGraphs(&GUID_BA947A57, graphs.GetAddressOf())
                                         : model->CreateInstance(&GUID_BA947A57, graphs.PutVoid());
  session.Require(result, "cannot list the graphs of the model");
  return zephost::Drain<IZEPGraphEnum, IZEPGraph>(graphs.Get());
}

namespace {

// The result holds a reference to each node and no longer depends on the enumerator, so a caller
// may work through it at leisure. The failure text is an argument and is therefore built on
// success too: GetName runs on every call.
std::vector<ZEPPtr<IZEPNode>> NodesOf(Session& session, IZEPGraph* graph) {
  ZEPPtr<IZEPNodeEnum> nodes;
  session.Require(graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid()), "cannot list the nodes of graph " + Text(graph->GetName()));
  return zephost::Drain<IZEPNodeEnum, IZEPNode>(nodes.Get());
}

// The counterpart of NodesOf for edges. The interface id passed to CreateInstance selects what is
// enumerated and must match the pointer type that receives it, since PutVoid drops the type.
std::vector<ZEPPtr<IZEPEdge>> EdgesOf(Session& session, IZEPGraph* graph) {
  ZEPPtr<IZEPEdgeEnum> edges;
  session.Require(graph->CreateInstance(&GUID_F380EC33, edges.PutVoid()), "cannot list the edges of graph " + Text(graph->GetName()));
  return zephost::Drain<IZEPEdgeEnum, IZEPEdge>(edges.Get());
}

// Leaves the vector as it is and gives each Python object a reference of its own. Needs the
// interpreter lock, which is why Sort calls it after its long call and not within.
template <class I>
py::list Wrapped(const SessionPtr& session, const std::vector<ZEPPtr<I>>& items) {
  py::list out(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) out[i] = py::cast(Ref<I>{session, items[i]});
  return out;
}

// An object of this model; ValueError for one of another model.
template <class R>
void SameModel(const SessionPtr& session, const R& ref, const char* what) {
  // Compares the session pointers, not the contents: two models loaded from the same path are
  // different models here. The mismatch is reported before Check, so an object of a foreign model
  // gives ValueError even if that model is closed.
  if (ref.session != session) throw py::value_error(std::string("the ") + what + " belongs to another model");
  ref.session->Check();
}

// A node of `graph`.
void InGraph(const GraphRef& graph, const NodeRef& node) {
  // The model is compared first, and that step also checks that the session is usable, so the
  // lines below may read `item` directly instead of through Get().
  SameModel(graph.session, node, "node");
  // A node that is in no graph has a null graph here and is refused in the same way as a node of
  // another graph.
  if (node.item->GetGraph() != graph.item.Get()) {
    throw py::value_error("node " + Text(node.item->GetGraphmlId()) + " is not in graph " + Text(graph.item->GetName()));
  }
}

// Gives "id (name)", for example "n3 (Multiply)". Reads the node at the moment of the call, so a
// caller that needs the text after changing the graph must take it beforehand.
std::string Describe(IZEPNode* node) { return Text(node->GetGraphmlId()) + " (" + Text(node->GetName()) + ")"; }

// Any direction other than ZEP_PORT_INPUT is taken as output. Each PortRef also gets the node,
// because the port does not keep its node alive.
py::list Ports(const NodeRef& ref, std::uint32_t direction) {
  IZEPNode* node = ref.Get();
  const std::uint32_t count = direction == ZEP_PORT_INPUT ? node->GetInputPortCount() : node->GetOutputPortCount();
  py::list out;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto index = static_cast<std::int32_t>(i);
    IZEPPort* port = direction == ZEP_PORT_INPUT ? node->GetInputPort(index) : node->GetOutputPort(index);
    // A missing port is skipped, so the list can be shorter than the count and a position in it
    // need not be the port's index: with port 0 missing out of two, the first entry is port 1.
    // Callers should read `index` from the port.
    if (port != nullptr) out.append(PortRef{ref.session, ref.item, ZEPPtr<IZEPPort>::Share(port)});
  }
  return out;
}

// Serves in_edges and out_edges. Both branches fill the same enumerator pointer, which ListOf then
// drains; ref.Get() has already raised if the model is closed or busy.
py::list NodeEdges(const NodeRef& ref, bool incoming) {
  ZEPPtr<IZEPEdgeEnum> edges;
  IZEPNode* node = ref.Get();
  ref.session->Require(incoming ? node->EnumIncomingEdges(edges.GetAddressOf()) : node->EnumOutgoingEdges(edges.GetAddressOf()),
                       "cannot list the edges of node " + Describe(node));
  return ListOf<IZEPEdgeEnum, IZEPEdge>(ref.session, edges.Get());
}

// Nothing here removes duplicates. A node that the enumerator gives twice, as for two parallel
// edges, becomes two Python objects, which compare equal and hash alike through Identity, so a
// script can put them into a set.
py::list Neighbours(const NodeRef& ref, bool predecessors) {
  ZEPPtr<IZEPNodeEnum> nodes;
  IZEPNode* node = ref.Get();
  ref.session->Require(predecessors ? node->EnumPredecessors(nodes.GetAddressOf()) : node->EnumSuccessors(nodes.GetAddressOf()),
                       "cannot list the neighbours of node " + Describe(node));
  return ListOf<IZEPNodeEnum, IZEPNode>(ref.session, nodes.Get());
}

// ---------------------------------------------------------------------------------------------
// Building

// The node descriptor that a new node of (plugin, type) gets; ZEP_E_NOT_FOUND says which exist.
void RequireDescriptor(Session& session, const std::string& plugin, const std::string& type) {
  IZEPXMLConfig* config = nullptr;  // borrowed from the manager
  // Success with a null configuration counts as not found too, so below this block `config` can be
  // used without another test.
  if (ZEPFailed(session.Configurations()->FindConfig(plugin.c_str(), &config)) || config == nullptr) {
    std::string known;
    // Reuses `config` as the cursor, which is possible because this branch ends in Fail and does
    // not return. The walk stops at the first result other than S_OK. Two plugins named core and
    // math give "plugins: core, math"; the separator is left out while `known` is empty.
    for (ZEPResult r = session.Configurations()->GetFirstConfig(&config); r == S_OK && config != nullptr;
         r = session.Configurations()->GetNextConfig(&config)) {
      known += (known.empty() ? "" : ", ") + Text(config->GetName());
    }
    session.Fail(ZEP_E_NOT_FOUND, "no plugin \"" + plugin + "\" is configured (plugins: " + known + ")");
  }
  ZEPPtr<IZEPNodeDescriptorEnum> found;
  // A successful search may still give an empty enumerator, so the count decides whether the type
  // exists. This is the one way out of the function without an exception.
  if (ZEPSucceeded(config->FindNodeDescriptorsByNodeType(type.c_str(), found.GetAddressOf())) && found && found->GetCount() > 0) return;
  std::string known;
  ZEPPtr<IZEPNodeDescriptorEnum> all;
  // Listing the known types merely improves the message: if it fails, the list stays empty and the
  // caller still gets ZEP_E_NOT_FOUND rather than the result of the listing.
  if (ZEPSucceeded(config->CreateInstance(&GUID_93D95989, all.PutVoid())) && all) {
    IZEPNodeDescriptor* descriptor = nullptr;
    for (ZEPResult r = all->GetFirst(&descriptor); r == S_OK && descriptor != nullptr; r = all->GetNext(&descriptor)) {
      known += (known.empty() ? "" : ", ") + Text(descriptor->GetName());
    }
  }
  session.Fail(ZEP_E_NOT_FOUND, "plugin \"" + plugin + "\" has no node type \"" + type + "\" (types: " + known + ")");
}

// Checks the type before creating anything, then creates, types, adds and names the node in that
// order. Up to AddNode a failure leaves the graph as it was, since the new node is held by the
// local pointer alone; after it, a failure has to be undone by hand.
NodeRef AddNode(const GraphRef& graph, const std::string& plugin, const std::string& type, const std::optional<std::string>& name) {
  Session& session = *graph.session;
  IZEPGraph* g = graph.Get();
  // Comes before the descriptor check, so that a ZepError from that check does not carry messages
  // of an earlier call.
  session.BeginOperation();
  RequireDescriptor(session, plugin, type);
  ZEPPtr<IZEPNode> node;
  session.Require(g->CreateInstance(&GUID_0E8D4F0A, node.PutVoid()), "cannot create a node");
  session.Require(node->SetType(plugin.c_str(), type.c_str()), "cannot give the node the type " + plugin + "::" + type);
  session.Require(g->AddNode(node.Get()), "cannot add the node to graph " + Text(g->GetName()));
  // Without a name the node keeps whatever name it has after being added. An empty string is a
  // given name and does go to SetName.
  if (name) {
    const ZEPResult named = node->SetName(name->c_str());
    // The result is kept in its own variable because the node is taken out again before it is
    // reported: RemoveNode's result is dropped and the script sees why the naming failed. Without
    // the removal, a failed add_node would leave an extra node in the graph.
    if (ZEPFailed(named)) {
      (void)g->RemoveNode(node.Get());
      session.Require(named, "cannot name the node \"" + *name + "\"");
    }
  }
  return NodeRef{graph.session, node};
}

// An end of a new edge: a node with a port index, or a port of the right direction.
struct End {
  // A reference of its own, so the node stays alive until the edge is made, whether it came from a
  // NodeRef or from a port.
  ZEPPtr<IZEPNode> node;
  std::uint32_t index = 0;
};

// Turns what a script passed to connect into a checked node and index. For a port, `index` is
// ignored in favour of the port's own; for a node, `index` is used. An object that is neither
// makes the cast to NodeRef throw.
End EndOf(const GraphRef& graph, py::handle given, std::uint32_t index, std::uint32_t direction) {
  const char* side = direction == ZEP_PORT_OUTPUT ? "output" : "input";
  End end;
  if (py::isinstance<PortRef>(given)) {
    const PortRef& port = given.cast<const PortRef&>();
    if (port.session != graph.session) throw py::value_error("the port belongs to another model");
    // An input port given as the source would otherwise be read as the output port with the same
    // number, so the direction is checked before the index is taken.
    if (port.Get()->GetDirection() != direction) throw py::value_error(std::string("the port is not an ") + side + " port");
    end.node = port.node;
    end.index = port.port->GetIndex();
  } else {
    const NodeRef& node = given.cast<const NodeRef&>();
    InGraph(graph, node);
    end.node = node.item;
    end.index = index;
  }
  // For a node this repeats the check above; for a port it is the first test that the port's node
  // lies in this graph.
  InGraph(graph, NodeRef{graph.session, end.node});
  const std::uint32_t count = direction == ZEP_PORT_OUTPUT ? end.node->GetOutputPortCount() : end.node->GetInputPortCount();
  // Holds both kinds of end against the node's present port count. With two outputs, 0 and 1 pass
  // and 2 raises IndexError: "has no output port 2 (it has 2)".
  if (end.index >= count) {
    throw py::index_error("node " + Describe(end.node.Get()) + " has no " + side + " port " + std::to_string(end.index) + " (it has " +
                          std::to_string(count) + ")");
  }
  return end;
}

// Takes an edge that could not join the graph off the ports it was attached to.
void Detach(IZEPGraph* graph, IZEPEdge* edge) {
  // An edge with neither end set has nothing to undo and is not handed to RemoveEdge. The result
  // of the removal is dropped, so callers report the failure that led here and not this one.
  if (edge->GetSourceNode() != nullptr || edge->GetTargetNode() != nullptr) (void)graph->RemoveEdge(edge);
}

// Resolves both ends before it creates the edge, so a wrong port or a foreign node raises without
// touching the graph. After that, the library calls run as a chain that stops at the first
// failure.
EdgeRef Connect(const GraphRef& graph, py::handle source, py::handle target, std::uint32_t sourcePort, std::uint32_t targetPort) {
  Session& session = *graph.session;
  IZEPGraph* g = graph.Get();
  const End from = EndOf(graph, source, sourcePort, ZEP_PORT_OUTPUT);
  const End to = EndOf(graph, target, targetPort, ZEP_PORT_INPUT);
  session.BeginOperation();
  ZEPPtr<IZEPEdge> edge;
  session.Require(g->CreateInstance(&GUID_E6C86024, edge.PutVoid()), "cannot create an edge");
  // Each step runs only if the one before succeeded, and `result` keeps the first failure. If
  // SetTarget fails, the source is already attached: Detach sees the source node and takes the
  // edge off, so the output port does not keep a half-made edge.
  ZEPResult result = edge->SetSource(from.node.Get(), from.index);
  if (ZEPSucceeded(result)) result = edge->SetTarget(to.node.Get(), to.index);
  if (ZEPSucceeded(result)) result = g->AddEdge(edge.Get());
  if (ZEPFailed(result)) {
    Detach(g, edge.Get());
    // Require throws here without fail, because `result` is known to be a failure. The message
    // names both ends with their indexes, for example "n1 (Add):0 to n2 (Store):1".
    session.Require(result, "cannot connect " + Describe(from.node.Get()) + ":" + std::to_string(from.index) + " to " +
                                Describe(to.node.Get()) + ":" + std::to_string(to.index));
  }
  return EdgeRef{graph.session, edge};
}

// Tells nodes from edges by the Python type. Anything that is not a NodeRef is cast to EdgeRef, so
// another kind of object ends in a cast error before the graph is changed.
void Remove(const GraphRef& graph, py::handle item) {
  Session& session = *graph.session;
  IZEPGraph* g = graph.Get();
  session.BeginOperation();
  if (py::isinstance<NodeRef>(item)) {
    const NodeRef& node = item.cast<const NodeRef&>();
    InGraph(graph, node);
    session.Require(g->RemoveNode(node.item.Get()), "cannot remove node " + Describe(node.item.Get()));
  } else {
    const EdgeRef& edge = item.cast<const EdgeRef&>();
    SameModel(graph.session, edge, "edge");
    // InGraph takes nodes, so the test that the edge lies in this very graph is made here by hand.
    // An edge that is in no graph fails it as well.
    if (edge.item->GetGraph() != g) throw py::value_error("edge " + Text(edge.item->GetGraphmlId()) + " is not in graph " + Text(g->GetName()));
    session.Require(g->RemoveEdge(edge.item.Get()), "cannot remove edge " + Text(edge.item->GetGraphmlId()));
  }
}

// ---------------------------------------------------------------------------------------------
// Subgraph nodes

NodeRef Collapse(const GraphRef& graph, const std::vector<NodeRef>& chosen) {
  // Prepares two collections for the library: the chosen nodes without duplicates, and every edge
  // that touches one of them, whether its other end is chosen or not. The new subgraph node is
  // what the caller gets back.
  Session& session = *graph.session;
  IZEPGraph* g = graph.Get();
  if (chosen.empty()) throw py::value_error("collapsing needs at least one node");
  // `seen` tells whether a node was taken already and `nodes` keeps the order of first mention:
  // the choice [a, b, a] gives [a, b].
  std::vector<ZEPPtr<IZEPNode>> nodes;
  std::set<IZEPNode*> seen;
  for (const NodeRef& node : chosen) {
    InGraph(graph, node);
    if (seen.insert(node.item.Get()).second) nodes.push_back(node.item);
  }
  // Every edge that arrives at or leaves a chosen node, ascending id.
  std::map<std::uint32_t, ZEPPtr<IZEPEdge>> touching;
  for (const ZEPPtr<IZEPNode>& node : nodes) {
    // Both directions are needed: an edge from a node outside shows up as incoming alone, an edge
    // to a node outside as outgoing alone.
    for (const bool incoming : {true, false}) {
      ZEPPtr<IZEPEdgeEnum> edges;
      session.Require(incoming ? node->EnumIncomingEdges(edges.GetAddressOf()) : node->EnumOutgoingEdges(edges.GetAddressOf()),
                      "cannot list the edges of node " + Describe(node.Get()));
      // The map drops the second sight of an edge between two chosen nodes. Edge 7 from a to b is
      // found leaving a and again arriving at b, and stays one entry under key 7.
      for (ZEPPtr<IZEPEdge>& edge : zephost::Drain<IZEPEdgeEnum, IZEPEdge>(edges.Get())) touching.emplace(edge->GetId(), std::move(edge));
    }
  }
  std::vector<ZEPPtr<IZEPEdge>> edges;
  for (auto& entry : touching) edges.push_back(std::move(entry.second));

  session.BeginOperation();
  ZEPPtr<IZEPNode> created;
  ZEPPtr<IZEPEdgeEnum> boundary;
  // Moves both vectors into enumerators, so `nodes` and `edges` are not to be used afterwards. The
  // enumerators are temporaries that live until the whole Require statement ends, which covers the
  // call. The library also hands back an enumerator in `boundary`; it is received and released
  // here, not returned.
  session.Require(g->CollapseToSubgraph(zephost::ItemEnum<IZEPNodeEnum, IZEPNode>::Create(std::move(nodes)).Get(),
                                        zephost::ItemEnum<IZEPEdgeEnum, IZEPEdge>::Create(std::move(edges)).Get(),
                                        created.GetAddressOf(), boundary.GetAddressOf()),
                  "collapsing failed");
  // Covers a call that reports success without giving a node, so that no NodeRef with a null item
  // reaches Python.
  if (!created) session.Fail(E_FAIL, "collapsing made no subgraph node");
  return NodeRef{graph.session, created};
}

// The reverse of Collapse, called on the subgraph node. Both preconditions, being in a graph and
// holding a subgraph, are tested here and give ValueError, before the library is asked.
py::tuple Expand(const NodeRef& ref) {
  Session& session = *ref.session;
  IZEPNode* node = ref.Get();
  IZEPGraph* graph = node->GetGraph();
  if (graph == nullptr) throw py::value_error("node " + Describe(node) + " is in no graph");
  if (node->GetSubgraph() == nullptr) throw py::value_error("node " + Describe(node) + " holds no subgraph");
  // Taken before the expansion, so that the failure message does not have to read the node after
  // the graph may have been changed.
  const std::string described = Describe(node);
  session.BeginOperation();
  ZEPPtr<IZEPNodeEnum> nodes;
  ZEPPtr<IZEPEdgeEnum> edges;
  session.Require(graph->ExpandSubgraphNode(node, nodes.GetAddressOf(), edges.GetAddressOf()), "expanding " + described + " failed");
  return py::make_tuple(ListOf<IZEPNodeEnum, IZEPNode>(ref.session, nodes.Get()), ListOf<IZEPEdgeEnum, IZEPEdge>(ref.session, edges.Get()));
}

// ---------------------------------------------------------------------------------------------
// Analysis

py::tuple Sort(const GraphRef& graph) {
  // Works in two stages: under the long call, without the interpreter lock, levels and cycle roots
  // are gathered in plain C++ vectors; then, with the lock held again, they become Python lists.
  // No Python object may be created or touched in the first stage.
  Session& session = *graph.session;
  // Fetched before the long call starts, since Get() goes through the session's busy check.
  IZEPGraph* g = graph.Get();
  ZEPPtr<IZEPHierarchicalSort> sort = zephost::QueryService<IZEPHierarchicalSort>(session.Context(), GUID_89C9E2A4);
  if (!sort) session.Fail(E_NOINTERFACE, "the context holds no hierarchical sort");
  session.BeginOperation();
  // These three outlive the block below, because they carry its outcome past the end of the
  // LongCall.
  ZEPResult result = S_OK;
  std::vector<std::vector<ZEPPtr<IZEPNode>>> levels;
  std::vector<ZEPPtr<IZEPNode>> roots;
  {
    LongCall call(session);
    IZEPHierarchy* hierarchy = nullptr;  // borrowed from the sort
    // If this succeeds with a null hierarchy, the vectors stay empty and the script gets two empty
    // lists.
    result = sort->GetHierarchy(g, &hierarchy);
    if (ZEPSucceeded(result) && hierarchy != nullptr) {
      const std::int32_t count = hierarchy->GetLevelCount();
      // Levels are stored in ascending order, so the position in the result is the level number. A
      // failing level ends the loop and, through `result`, also prevents the query for cycle
      // roots.
      for (std::int32_t level = 0; level < count && ZEPSucceeded(result); ++level) {
        ZEPPtr<IZEPNodeEnum> nodes;
        result = hierarchy->GetNodesAtLevel(level, nodes.GetAddressOf());
        levels.push_back(zephost::Drain<IZEPNodeEnum, IZEPNode>(nodes.Get()));
      }
      ZEPPtr<IZEPNodeEnum> cycleRoots;
      if (ZEPSucceeded(result)) result = hierarchy->EnumCycleRoots(cycleRoots.GetAddressOf());
      roots = zephost::Drain<IZEPNodeEnum, IZEPNode>(cycleRoots.Get());
    }
  }
  // Stands after the block, so the model is no longer marked busy when this throws. Levels
  // collected before a failure are dropped with the vectors.
  session.Require(result, "sorting graph " + Text(g->GetName()) + " failed");
  py::list levelList;
  for (const auto& level : levels) levelList.append(Wrapped(graph.session, level));
  return py::make_tuple(levelList, Wrapped(graph.session, roots));
}

// Runs the rule check on each top-level graph, flattens the tree of reports it leaves in the
// result service, finds out whether each finding is about a node or an edge, and turns it all into
// tuples. As in Sort, everything up to the last stage happens without the interpreter lock and
// uses C++ data alone.
py::list Check(const SessionPtr& session) {
  Session& s = *session;
  IZEPGraphModel* model = s.Model();
  ZEPPtr<IZEPSemanticRuleCheck> check = zephost::QueryService<IZEPSemanticRuleCheck>(s.Context(), GUID_394D3585);
  zephost::RuleResultService* results = s.RuleResults();
  if (!check || results == nullptr) s.Fail(E_NOINTERFACE, "the context holds no semantic rule check");
  s.BeginOperation();

  // One finding with the names of the reports that enclose it, outermost first. Holds a copy of
  // the finding, so the list can be turned into Python objects after the walk over the reports is
  // over.
  struct Filed {
    std::vector<std::string> reports;
    zephost::RuleFinding finding;
  };
  // A finding carries its subject as a plain IZEPReference, which does not tell its type. Unknown
  // stands until the pointer is met among the model's nodes or edges; what is still Unknown at the
  // end is given to Python as None.
  enum class Kind { Unknown, Node, Edge };
  std::vector<Filed> filed;
  std::map<std::uint32_t, zephost::RuleInfo> rules;
  // Keyed by the address of the IZEPReference base. A pointer to a derived interface can have
  // another address for the same object, so lookups have to convert to this base first.
  std::unordered_map<IZEPReference*, Kind> subjects;
  ZEPResult result = S_OK;
  std::string failedGraph;
  {
    // Listed before the LongCall, since GraphsOf goes through the busy check. Being declared
    // first, the vector is also destroyed after the LongCall has ended, so these references are
    // given back with the interpreter lock held.
    const std::vector<ZEPPtr<IZEPGraph>> top = GraphsOf(s, false);
    LongCall call(s);
    // The service belongs to the session and is read back after the checks, so it is emptied once
    // before the loop. Clearing inside the loop would lose the findings of the graphs already
    // checked.
    results->Clear();
    for (const ZEPPtr<IZEPGraph>& graph : top) {
      // The first failure ends the loop. The graph's name is copied at that point because the
      // message is composed outside this block, where `graph` is gone.
      result = check->CheckGraph(graph.Get());
      if (ZEPFailed(result)) {
        failedGraph = Text(graph->GetName());
        break;
      }
    }
    // A lambda cannot call itself by name, so it receives itself as `self`. `path` is passed by
    // value: each report extends its own copy and siblings do not see each other's names. For a
    // report A with a child B, findings of A get ["A"] and findings of B get ["A", "B"].
    auto walk = [&](auto&& self, zephost::RuleReport* report, std::vector<std::string> path) -> void {
      path.push_back(report->Name());
      for (const zephost::RuleFinding& finding : report->Findings()) {
        filed.push_back(Filed{path, finding});
        // Findings without a subject are not entered, so the later lookup of a null pointer finds
        // nothing and gives None. Several findings about one object share a single entry.
        if (finding.subject != nullptr) subjects.emplace(finding.subject, Kind::Unknown);
      }
      for (zephost::RuleReport* child : report->Children()) self(self, child, path);
    };
    for (zephost::RuleReport* report : results->Reports()) walk(walk, report, {});
    // Moves each rule out of the temporary list. If an id occurs twice, emplace keeps the first.
    for (zephost::RuleInfo& rule : results->Rules()) rules.emplace(rule.id, std::move(rule));
    // What each finding is about, found among the nodes and edges of the model.
    if (!subjects.empty() && ZEPSucceeded(result)) {
      ZEPPtr<IZEPGraphEnum> graphs;
      // Uses the model pointer taken before the long call. Failures in this search are not
      // reported: the findings themselves are complete, and a graph that cannot be listed merely
      // leaves its subjects Unknown.
      if (ZEPSucceeded(model->EnumGraphs(&GUID_BA947A57, graphs.GetAddressOf()))) {
        for (const ZEPPtr<IZEPGraph>& graph : zephost::Drain<IZEPGraphEnum, IZEPGraph>(graphs.Get())) {
          ZEPPtr<IZEPNodeEnum> nodes;
          ZEPPtr<IZEPEdgeEnum> edges;
          if (ZEPFailed(graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid())) || ZEPFailed(graph->CreateInstance(&GUID_F380EC33, edges.PutVoid()))) continue;
          IZEPNode* node = nullptr;
          for (ZEPResult r = nodes->GetFirst(&node); r == S_OK; r = nodes->GetNext(&node)) {
            // The conversion yields the same kind of pointer as the map's keys. The subject is
            // compared by address and not used as an object here, so a pointer that matches
            // nothing in the model is not followed.
            const auto found = subjects.find(static_cast<IZEPReference*>(node));
            if (found != subjects.end()) found->second = Kind::Node;
          }
          IZEPEdge* edge = nullptr;
          for (ZEPResult r = edges->GetFirst(&edge); r == S_OK; r = edges->GetNext(&edge)) {
            const auto found = subjects.find(static_cast<IZEPReference*>(edge));
            if (found != subjects.end()) found->second = Kind::Edge;
          }
        }
      }
    }
  }
  // Throws before any tuple is built: when one graph fails, the findings of the graphs checked
  // before it are not returned.
  s.Require(result, "the rule check failed on graph " + failedGraph);

  py::list findings;
  for (const Filed& each : filed) {
    const zephost::RuleFinding& finding = each.finding;
    py::object subject = py::none();
    const auto kind = subjects.find(finding.subject);
    // The downcast from IZEPReference relies on the kind, which was set when this same address was
    // met as a node. The next line does the same for edges.
    if (kind != subjects.end() && kind->second == Kind::Node) subject = WrapOrNone(session, static_cast<IZEPNode*>(finding.subject));
    if (kind != subjects.end() && kind->second == Kind::Edge) subject = WrapOrNone(session, static_cast<IZEPEdge*>(finding.subject));
    const auto rule = rules.find(finding.ruleId);
    // A finding whose rule is not in the list still gets a title, such as "rule 12" for id 12, and
    // an empty description.
    const std::string title = rule != rules.end() ? rule->second.title : "rule " + std::to_string(finding.ruleId);
    const std::string description = rule != rules.end() ? rule->second.description : std::string();
    // The order of the fields is the contract with the Python side, which receives a bare tuple:
    // title, level, subject, description, kind, rule id, report names.
    findings.append(py::make_tuple(Str(title.c_str()), finding.level, subject, Str(description.c_str()), finding.kind,
                                   finding.ruleId, each.reports));
  }
  return findings;
}

// ---------------------------------------------------------------------------------------------
// Copy and paste: the texts of single nodes and edges, and the objects a pasted text gives.

py::list PasteObjects(const SessionPtr& session, const std::string& text) {
  // Accepts whatever the library makes of the text, a single object or an enumerator of several,
  // and always returns a list. The objects are wrapped here, not added to a graph; that is a
  // separate call such as _add_node_object.
  IZEPGraphModel* model = session->Model();
  session->BeginOperation();
  GUID kind{};
  void* object = nullptr;
  session->Require(model->Paste(text.c_str(), &kind, &object), "the text cannot be pasted");
  py::list out;
  // Success without an object gives an empty list, not an error.
  if (object == nullptr) return out;
  // `adopt` says who owns the reference that came with `item`. With true the wrapper takes it over
  // and no count is added; with false the wrapper adds its own. Mixing them up would leak the
  // object or release it once too often.
  auto add = [&](const GUID& each, void* item, bool adopt) {
    if (each == GUID_0E8D4F0A) {
      auto* node = static_cast<IZEPNode*>(item);
      out.append(NodeRef{session, adopt ? ZEPPtr<IZEPNode>::Adopt(node) : ZEPPtr<IZEPNode>::Share(node)});
    } else if (each == GUID_E6C86024) {
      auto* edge = static_cast<IZEPEdge*>(item);
      out.append(EdgeRef{session, adopt ? ZEPPtr<IZEPEdge>::Adopt(edge) : ZEPPtr<IZEPEdge>::Share(edge)});
    } else if (each == GUID_B6F8548B) {
      auto* graph = static_cast<IZEPGraph*>(item);
      out.append(GraphRef{session, adopt ? ZEPPtr<IZEPGraph>::Adopt(graph) : ZEPPtr<IZEPGraph>::Share(graph)});
    } else if (adopt) {
      // An object of a kind that has no Python class is left out of the list. If its reference was
      // ours it has to be given back here, because no wrapper will do so.
      static_cast<IZEPReference*>(item)->Release();
    }
  };
  // Several objects arrive as one enumerator of (kind, object) pairs. The enumerator itself is
  // adopted, while the objects in its pairs are shared, since they belong to the enumerator.
  if (kind == GUID_C07A4D82) {
    ZEPPtr<IZEPInterfaceEnum> pairs = ZEPPtr<IZEPInterfaceEnum>::Adopt(static_cast<IZEPInterfaceEnum*>(object));
    ZEPInterfacePair pair{};
    for (ZEPResult r = pairs->GetFirst(&pair); r == S_OK; r = pairs->GetNext(&pair)) add(pair.kind, pair.object, false);
  } else {
    // A single object came with its own reference, which `add` takes over or releases.
    add(kind, object, true);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// networkx: every node and edge of a graph with its attributes, in one pass, named as zepgraph
// export names its keys, so that what networkx writes of them imports with its ports.

// The port of an edge end: its index, name and data type.
void EndAttributes(py::dict& attributes, IZEPNode* node, bool source, std::uint32_t index, const py::str (&names)[3]) {
  // Without a node or a port nothing is added: the three keys are then absent from the record
  // rather than present with None.
  if (node == nullptr) return;
  // An edge leaves through an output and arrives at an input, so the same index means different
  // ports at the two ends.
  IZEPPort* port = source ? node->GetOutputPort(static_cast<std::int32_t>(index)) : node->GetInputPort(static_cast<std::int32_t>(index));
  if (port == nullptr) return;
  attributes[names[0]] = index;
  attributes[names[1]] = Str(port->GetName());
  attributes[names[2]] = Str(port->GetDataType());
}

// A node's port names or data types of one direction as zepgraph export writes them (its
// importer reads them back): a compact JSON array of strings, non-ASCII as it is, a missing
// port as "". Nodes of one type mostly have equal lists: they share one Python string.
class PortLists {
 public:
  py::str Of(IZEPNode* node, bool input, bool types) {
    // Keyed by the raw texts, so that only a list not seen yet is formatted.
    key_.clear();
    // Builds the cache key from the texts, each closed by a zero byte. The terminator keeps
    // different lists apart: "ab" and "" give ab\0\0, while "a" and "b" give a\0b\0. A missing
    // port and an empty text look alike, as both are written as "".
    const std::uint32_t count = input ? node->GetInputPortCount() : node->GetOutputPortCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto index = static_cast<std::int32_t>(i);
      IZEPPort* port = input ? node->GetInputPort(index) : node->GetOutputPort(index);
      const char* text = port == nullptr ? nullptr : types ? port->GetDataType() : port->GetName();
      key_.append(text != nullptr ? text : "").push_back('\0');
    }
    // Names and types share this one cache, as the key depends on nothing but the texts. A node
    // without ports has an empty key and gets "[]".
    auto found = lists_.find(key_);
    if (found == lists_.end()) found = lists_.emplace(key_, Format(key_, count)).first;
    return found->second;
  }

 private:
  // The compact JSON array that zepgraph export writes, with the same JSON library; a text that
  // is no UTF-8 gets U+FFFD, as in the exported file.
  static py::str Format(const std::string& key, std::uint32_t count) {
    nlohmann::json list = nlohmann::json::array();
    // Each step reads up to the next zero byte and then moves past it. For x\0y\0 with count 2: at
    // 0 it reads "x", moves to 2, reads "y", moves to 4, and the count ends the loop. The count is
    // what stops it; the text is not searched for an end.
    for (std::size_t at = 0; count-- > 0; at = key.find('\0', at) + 1) list.push_back(std::string(key.c_str() + at));
    // -1 asks for one line without indentation and `false` leaves non-ASCII characters unescaped.
    // Without the replace handler, dump would throw on bytes that are not UTF-8.
    const std::string text = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return py::str(text);
  }

  // A scratch buffer kept between calls, so that building a key does not allocate anew for each
  // node. Its content means nothing outside Of.
  std::string key_;
  // Holds Python strings, so a PortLists has to be used and destroyed with the interpreter lock
  // held.
  std::unordered_map<std::string, py::str> lists_;
};

// Returns two lists of tuples, nodes first. The names of the attributes, the property names and
// the port lists are each made once and reused for all records, since a large graph would
// otherwise create the same Python strings over and over.
py::tuple Records(const GraphRef& graph) {
  Session& session = *graph.session;
  IZEPGraph* g = graph.Get();
  const std::vector<ZEPPtr<IZEPNode>> nodes = NodesOf(session, g);
  const std::vector<ZEPPtr<IZEPEdge>> edges = EdgesOf(session, g);
  // Shared by nodes and edges; Values fills it while it walks.
  NameCache names;
  const py::str inputCount("input_port_count"), outputCount("output_port_count");
  // By kind (names, types) and direction (input, output), in export's order.
  const py::str listNames[2][2] = {{py::str("input_port_names"), py::str("output_port_names")},
                                   {py::str("input_port_types"), py::str("output_port_types")}};
  PortLists lists;
  const py::str sourceNames[3] = {py::str("source_port_index"), py::str("source_port_name"), py::str("source_port_data_type")};
  const py::str targetNames[3] = {py::str("target_port_index"), py::str("target_port_name"), py::str("target_port_data_type")};
  py::list nodeRecords(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    IZEPNode* node = nodes[i].Get();
    py::dict attributes = Values(session, node, std::nullopt, &names);
    // The port attributes are written after the properties, so they would replace a property that
    // has the same key.
    attributes[inputCount] = node->GetInputPortCount();
    attributes[outputCount] = node->GetOutputPortCount();
    for (int kind = 0; kind < 2; ++kind) {
      // Direction 0 is input and kind 1 is types, matching the layout of listNames. The keys enter
      // the dict as input names, output names, input types, output types, and a dict keeps that
      // order.
      for (int direction = 0; direction < 2; ++direction) attributes[listNames[kind][direction]] = lists.Of(node, direction == 0, kind == 1);
    }
    nodeRecords[i] = py::make_tuple(Str(node->GetGraphmlId()), attributes);
  }
  py::list edgeRecords(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    IZEPEdge* edge = edges[i].Get();
    py::dict attributes = Values(session, edge, std::nullopt, &names);
    IZEPNode* source = edge->GetSourceNode();
    IZEPNode* target = edge->GetTargetNode();
    EndAttributes(attributes, source, true, edge->GetSourcePortIndex(), sourceNames);
    EndAttributes(attributes, target, false, edge->GetTargetPortIndex(), targetNames);
    // The tuple is (source id, target id, edge id, attributes). The ids of the ends are those that
    // the node records carry, so the two lists can be joined by them.
    edgeRecords[i] = py::make_tuple(Str(source != nullptr ? source->GetGraphmlId() : nullptr),
                                    Str(target != nullptr ? target->GetGraphmlId() : nullptr), Str(edge->GetGraphmlId()), attributes);
  }
  return py::make_tuple(nodeRecords, edgeRecords);
}

// ---------------------------------------------------------------------------------------------
// Models

SessionPtr Load(const std::string& path, const std::optional<std::string>& config) {
  namespace fs = std::filesystem;
  // Each load gets a session of its own. If anything below throws, this pointer is the one holding
  // it, so the half-loaded model goes away with the exception.
  SessionPtr session = Session::Create(config);
  std::error_code error;
  // The overload with an error code does not throw; a path that cannot be examined gives false and
  // is reported like a missing file. Testing here gives a plainer message than the loader's result
  // code would.
  if (!fs::exists(path, error)) session->Fail(ZEP_E_NOT_FOUND, "cannot load \"" + path + "\": no such file");
  if (fs::is_directory(path, error)) session->Fail(E_INVALIDARG, "cannot load \"" + path + "\": it is a directory");
  IZEPGraphModel* model = session->Model();
  session->BeginOperation();
  ZEPResult result = S_OK;
  {
    // The block ends the long call before the result is judged. Warn and the later steps need the
    // interpreter lock, which is released inside it.
    LongCall call(*session);
    result = model->Load(path.c_str(), 0);
  }
  session->RequireDocument(result, "cannot load \"" + path + "\"");
  // This code is a success, so RequireDocument lets it pass: the graphs are there and the script
  // gets a warning instead of an exception.
  if (result == ZEP_S_META_NOT_LOADED) {
    Warn("the meta document of \"" + path + "\" was not loaded; its properties (positions, metrics) are missing");
  }
  session->WarnWhatWasSaid("loading \"" + path + "\"");
  return session;
}

// Like Load, runs the slow part without the interpreter lock and judges the result after it. The
// path is a C++ string by then, so no Python object is read meanwhile.
void SaveTo(const SessionPtr& session, const std::string& path) {
  IZEPGraphModel* model = session->Model();
  session->BeginOperation();
  ZEPResult result = S_OK;
  {
    LongCall call(*session);
    result = model->Save(path.c_str());
  }
  session->RequireDocument(result, "cannot save \"" + path + "\"");
}

// Adds the graph first and names it afterwards, so a refused name has to be undone.
GraphRef AddGraph(const SessionPtr& session, const std::string& name) {
  IZEPGraphModel* model = session->Model();
  session->BeginOperation();
  ZEPPtr<IZEPGraph> graph;
  session->Require(model->CreateInstance(&GUID_B6F8548B, graph.PutVoid()), "cannot create a graph");
  session->Require(model->AddGraph(graph.Get()), "cannot add a graph to the model");
  // As in AddNode, the result is kept while the graph is removed again, and then reported. The
  // script sees either a named graph in the model or an exception and no new graph.
  const ZEPResult named = graph->SetName(name.c_str());
  if (ZEPFailed(named)) {
    (void)model->RemoveGraph(graph.Get());
    session->Require(named, "cannot name the graph \"" + name + "\"");
  }
  return GraphRef{session, graph};
}

void DefineProperty(const SessionPtr& session, const std::string& fullName, const std::string& typeName) {
  session->Model();
  // Splits at the last "::", because a namespace may contain the separator itself: "a::b::c"
  // splits at 4 into "a::b" and "c". "::c" (split at 0) and "a::" (nothing after the separator)
  // are refused.
  const std::size_t split = fullName.rfind("::");
  if (split == std::string::npos || split == 0 || split + 2 >= fullName.size()) {
    throw py::value_error("\"" + fullName + "\" is not a full property name (namespace::name)");
  }
  ZEPPtr<IZEPPropertyDataTypeTranslator> translator =
      zephost::QueryService<IZEPPropertyDataTypeTranslator>(session->Context(), GUID_ACD82182);
  // A missing translator is treated like an unknown type name, through the unset code.
  const std::int32_t code = translator ? translator->GetTypeCode(typeName.c_str()) : ZEP_DATA_TYPE_UNSET;
  // Refuses codes below the first real type, and the user-defined type, before a property is
  // created. A wrong type name therefore leaves no property behind.
  if (code < ZEP_DATA_TYPE_BOOLEAN || code == ZEP_DATA_TYPE_USER_DEFINED) {
    throw py::value_error("\"" + typeName + "\" is not a data type (bool, string, int, unsigned int, long long, double, ...)");
  }
  IZEPProperty* property = nullptr;  // borrowed from the manager
  const std::string nameSpace = fullName.substr(0, split);
  const ZEPResult created = session->Properties()->CreateProperty(nameSpace.c_str(), fullName.substr(split + 2).c_str(), &property);
  session->Require(created, "cannot define the property " + fullName);
  // ZEP_S_EXISTS is a success code, so Require has let it pass. Defining "a::b" as int twice is
  // accepted and changes nothing; defining it as double afterwards raises a type mismatch, because
  // its data type is not changed once defined.
  if (created == ZEP_S_EXISTS) {
    if (property->GetDataType() != code) {
      session->Fail(ZEP_E_TYPE_MISMATCH, "the property " + fullName + " is defined already, as " +
                                             Text(translator->GetTypeName(property->GetDataType())));
    }
    return;
  }
  // Reached for a newly created property alone, which gets its type here.
  property->SetDataType(code);
}

// Lists pairs in the order of the configuration manager, then of each configuration. A
// configuration whose descriptors cannot be enumerated is passed over instead of failing the whole
// property.
py::list NodeTypes(const SessionPtr& session) {
  session->Model();
  py::list out;
  IZEPXMLConfig* config = nullptr;
  for (ZEPResult r = session->Configurations()->GetFirstConfig(&config); r == S_OK && config != nullptr;
       r = session->Configurations()->GetNextConfig(&config)) {
    ZEPPtr<IZEPNodeDescriptorEnum> all;
    if (ZEPFailed(config->CreateInstance(&GUID_93D95989, all.PutVoid())) || !all) continue;
    IZEPNodeDescriptor* descriptor = nullptr;
    for (ZEPResult d = all->GetFirst(&descriptor); d == S_OK && descriptor != nullptr; d = all->GetNext(&descriptor)) {
      out.append(py::make_tuple(Str(config->GetName()), Str(descriptor->GetName())));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The mapping protocol of graphs, nodes and edges.

// Values that an object keeps itself: its ids, type and counts are read-only, and a node's name
// is set through the node, which keeps names unique and indexed. KeptByObject is true when the
// object took the value itself; ReadOnly refuses the names it is given.
bool ReadOnly(const std::string& fullName, std::initializer_list<const char*> names) {
  // Compares whole names, so callers must pass the full form. A match throws an Error directly,
  // with an empty message list, because the library was not called. The false at the end lets the
  // KeptByObject overloads return this call's result as their own.
  for (const char* name : names) {
    if (fullName == name) throw Error{E_INVALIDARG, fullName + " is kept by the object itself and cannot be set or removed", {}};
  }
  return false;
}

// The value is ignored: setting and removing are refused alike. No name of a graph is taken over
// by the object here, so this returns false or throws.
bool KeptByObject(const GraphRef&, const std::string& fullName, py::handle) {
  return ReadOnly(fullName, {"all::graph::graphml_id", "all::graph::no_of_nodes", "all::graph::no_of_edges"});
}

// Chosen by overload for edges; the template Properties calls KeptByObject without knowing which
// class it serves.
bool KeptByObject(const EdgeRef&, const std::string& fullName, py::handle) {
  return ReadOnly(fullName, {"all::edge::graphml_id", "all::edge::id"});
}

// The one overload that can return true: assigning all::node::object_name renames the node through
// SetName, and the caller then must not write the property as well.
bool KeptByObject(const NodeRef& ref, const std::string& fullName, py::handle value) {
  // A null handle means removal. It skips this branch and reaches the list below, which names
  // object_name again, so a name can be changed but not removed.
  if (fullName == "all::node::object_name" && value) {
    if (!PyUnicode_Check(value.ptr())) throw py::type_error(fullName + " takes a str");
    const std::string name = value.cast<std::string>();
    ref.session->BeginOperation();
    ref.session->Require(ref.Get()->SetName(name.c_str()), "cannot rename node " + Describe(ref.item.Get()) + " to \"" + name + "\"");
    return true;
  }
  return ReadOnly(fullName, {"all::node::object_name", "all::node::graphml_id", "all::node::id", "all::node::plugin", "all::node::node_type"});
}

// Gives a Python class the behaviour of a dict of property values. Graph, Node and Edge share it;
// R decides which KeptByObject overload applies. The lambdas capture by value because pybind11
// keeps them long after this function has returned.
template <class R, class C>
void Properties(C& cls) {
  using Name = std::optional<std::string>;
  // Goes through Get(), so each access below raises once the model is closed. The return type
  // converts the item to the property interface that the three kinds have in common.
  auto container = [](const R& ref) -> IZEPPropertyModel* { return ref.Get(); };
  // The name is resolved to its full form before the check, so that a bare name with a namespace
  // meets the same rule: "id" in "all::node" is refused like "all::node::id".
  auto set = [=](const R& ref, std::string_view name, const Name& nameSpace, py::handle value) {
    if (!KeptByObject(ref, FullName(name, nameSpace), value)) SetValue(*ref.session, container(ref), name, nameSpace, value);
  };
  auto remove = [=](const R& ref, std::string_view name, const Name& nameSpace) {
    (void)KeptByObject(ref, FullName(name, nameSpace), py::handle());
    // Returns whether there was a value, which __delitem__ turns into KeyError and the method
    // `remove` passes on.
    return RemoveValue(*ref.session, container(ref), name, nameSpace);
  };
  cls.def("__getitem__", [=](const R& ref, std::string_view name) { return GetValue(*ref.session, container(ref), name, std::nullopt, true); })
      .def("__setitem__", [=](const R& ref, std::string_view name, py::handle value) { set(ref, name, std::nullopt, value); })
      .def("__delitem__",
           [=](const R& ref, std::string_view name) {
             if (!remove(ref, name, std::nullopt)) throw py::key_error(std::string(name));
           })
      .def("__contains__",
           [=](const R& ref, std::string_view name) {
             // A malformed name raises KeyError even when missing values are tolerated. For the
             // `in` operator that has to become False, as with a dict; other exceptions, such as
             // that of a closed model, pass through.
             try {
               return !GetValue(*ref.session, container(ref), name, std::nullopt, false).is_none();
             } catch (const py::key_error&) {
               return false;  // not a full property name
             }
           })
      .def("__len__", [=](const R& ref) { return ValueNames(*ref.session, container(ref)).size(); })
      .def("__iter__", [=](const R& ref) { return py::iter(py::cast(ValueNames(*ref.session, container(ref)))); })
      .def("keys", [=](const R& ref) { return ValueNames(*ref.session, container(ref)); }, "The full names of the properties that hold a value.")
      .def(
          "get",
          [=](const R& ref, std::string_view name, py::object fallback, const Name& nameSpace) {
            // Asks without raising for a missing value, which then comes back as None and is
            // replaced by the default.
            py::object value = GetValue(*ref.session, container(ref), name, nameSpace, false);
            return value.is_none() ? fallback : value;
          },
          py::arg("name"), py::arg("default") = py::none(), py::arg("namespace") = py::none(),
          "The value of a property (a full name, or a bare name with `namespace`), or `default`.")
      .def(
          "set", [=](const R& ref, std::string_view name, py::handle value, const Name& nameSpace) { set(ref, name, nameSpace, value); },
          py::arg("name"), py::arg("value"), py::arg("namespace") = py::none(),
          "Sets a property through the library's text form of its data type; a value that the type, its range or its\n"
          "mapped strings refuse raises ZepError (a value of the wrong Python type raises TypeError).")
      .def(
          "remove", [=](const R& ref, std::string_view name, const Name& nameSpace) { return remove(ref, name, nameSpace); },
          py::arg("name"), py::arg("namespace") = py::none(), "Removes a value; False when there was none.")
      .def(
          "properties", [=](const R& ref, const Name& under) { return Values(*ref.session, container(ref), under); }, py::arg("namespace") = py::none(),
          "A dict of every value by full name; with `namespace` only those in it and in the namespaces below it.");
}

// Wrapping one node twice gives two Python objects, so equality and hash use the address of the
// wrapped item. Both use the same address, as sets and dicts require. With is_operator, a
// comparison with another type yields NotImplemented, which Python turns into False for ==.
template <class R, class C>
void Identity(C& cls) {
  cls.def("__eq__", [](const R& a, const R& b) { return a.item == b.item; }, py::is_operator())
      .def("__hash__", [](const R& ref) { return std::hash<const void*>()(ref.item.Get()); });
}

// Turns the library's marker for an unassigned number into None. Used for ids and also for the
// port indexes of edges.
std::optional<std::uint32_t> IdOf(std::uint32_t id) {
  if (id == ZEP_ID_UNASSIGNED) return std::nullopt;
  return id;
}

}  // namespace

}  // namespace zeppy

// Runs once at import. The exception type comes first because the translator refers to it, then
// the Model class and the functions, then Graph, Node, Port and Edge, and last the result codes.
PYBIND11_MODULE(_zepgraph, m) {
  using namespace zeppy;
  namespace py = pybind11;
  m.doc() = "The library's classes; use the package zepgraph.";

  zepError = PyErr_NewExceptionWithDoc("zepgraph.ZepError",
                                       "A failure of the library: `code` is its result code (a negative int), `code_name` its "
                                       "name, `messages` what the library said during the call.",
                                       PyExc_Exception, nullptr);
  // Creating the type has already set a Python error; this passes it on, so the import fails with
  // it.
  if (zepError == nullptr) throw py::error_already_set();
  m.attr("ZepError") = py::handle(zepError);
  // Called by pybind11 when a bound function throws. An exception that is not an Error leaves this
  // function again through the rethrow, and pybind11 then tries its other translators, which
  // handle key_error, value_error and the like.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const Error& error) {
      std::string text = error.text;
      constexpr std::size_t kShown = 20;
      // The text is kept readable while the full list goes into `messages`. With 23 messages, 20
      // are shown, followed by "(3 more in .messages)".
      for (std::size_t i = 0; i < error.messages.size() && i < kShown; ++i) text += "\n  " + error.messages[i];
      if (error.messages.size() > kShown) text += "\n  (" + std::to_string(error.messages.size() - kShown) + " more in .messages)";
      // Makes an instance rather than setting the type with a text, because the attributes below
      // have to be put on the object before it is raised. PyErr_SetObject takes its own reference.
      py::object exception = py::reinterpret_borrow<py::object>(zepError)(text);
      exception.attr("code") = error.code;
      exception.attr("code_name") = zephost::ResultName(error.code);
      exception.attr("messages") = error.messages;
      PyErr_SetObject(zepError, exception.ptr());
    }
  });

  // These three are static functions of Session and act on the whole process, not on one model.
  m.def("_set_base_configuration", &Session::SetBaseConfiguration);
  m.def("_exiting", &Session::Exiting);
  m.def("_live_models", &Session::LiveSessions, "The number of models (with their hosts) alive in this process.");

  // The holder is the same shared_ptr that each Ref stores. A Python Model and its graphs, nodes
  // and edges therefore own the session jointly, and the model lives on while any of them does.
  py::class_<Session, SessionPtr> modelClass(m, "Model", "A model of data-flow graphs with its own reference host.");
  modelClass.def(py::init([](const std::optional<std::string>& config) { return Session::Create(config); }), py::arg("config") = py::none(),
            "An empty model with the base configuration and, when given, the plugins directory `config`.")
      .def("_save_to", &SaveTo)
      .def("_graph_list", [](const SessionPtr& s) { return Wrapped(s, GraphsOf(*s, true)); })
      .def("_top_graph_list", [](const SessionPtr& s) { return Wrapped(s, GraphsOf(*s, false)); })
      .def("_check", &Check)
      .def("_paste_objects", &PasteObjects)
      .def(
          "graph",
          [](const SessionPtr& s, const std::string& name) {
            ZEPPtr<IZEPGraph> graph;
            // A failed search and a missing graph look the same to the script, as with a lookup in
            // a dict.
            if (ZEPFailed(s->Model()->FindGraphByName(name.c_str(), graph.GetAddressOf())) || !graph) throw py::key_error(name);
            return GraphRef{s, graph};
          },
          py::arg("name"), "The graph of that name (top-level graphs first, then subgraphs); KeyError when there is none.")
      .def("add_graph", &AddGraph, py::arg("name"), "A new, empty top-level graph.")
      .def(
          "_adopt_graph",
          [](const SessionPtr& s, const GraphRef& graph) {
            // For a graph that belongs to this session but was made apart from its list of graphs,
            // such as a pasted one.
            SameModel(s, graph, "graph");
            s->Require(s->Model()->AddGraph(graph.item.Get()), "cannot add the graph to the model");
          })
      .def(
          "remove_graph",
          [](const SessionPtr& s, const GraphRef& graph) {
            SameModel(s, graph, "graph");
            s->Require(s->Model()->RemoveGraph(graph.item.Get()), "cannot remove graph " + Text(graph.item->GetName()));
          },
          py::arg("graph"), "Removes a top-level graph.")
      .def("define_property", &DefineProperty, py::arg("full_name"), py::arg("data_type"),
           "Defines a property that no configuration declares, by a data type name (\"int\", \"double\", \"string\", ...).")
      .def_property_readonly("node_types", &NodeTypes, "The (plugin, node type) pairs that the configuration offers.")
      .def_property_readonly("name", [](const SessionPtr& s) { return Str(s->Model()->GetName()); })
      .def_property_readonly("modified", [](const SessionPtr& s) { return (s->Model()->GetFlags() & ZEP_MODEL_FLAG_MODIFIED) != 0; })
      .def_property_readonly("messages", &Session::Messages, "What the library said during the last call that changed or read the model.")
      .def("close", &Session::Close, "Empties the model; every later use of it or of its graphs, nodes and edges raises ZepError.")
      .def_property_readonly("closed", &Session::Closed)
      .def("__enter__", [](const SessionPtr& s) { return s; })
      .def("__exit__", [](Session& s, py::args) { s.Close(); });

  m.def("load", &Load, py::arg("path"), py::arg("config") = py::none(),
        "Reads a GraphML model (with its meta and subgraph documents) with the base configuration and, when given,\n"
        "the plugins directory `config`. Raises ZepError with the library's messages when it cannot be read.");

  // Adds the import methods to the same class, so it needs modelClass to exist already.
  BindImport(modelClass);

  // Unlike Model, the reference classes are held by value: each access returns a new Python
  // object, hence Identity.
  py::class_<GraphRef> graphClass(m, "Graph", "One data-flow graph of a model.");
  Identity<GraphRef>(graphClass);
  Properties<GraphRef>(graphClass);
  graphClass.def_property_readonly("id", [](const GraphRef& r) { return IdOf(r.Get()->GetId()); })
      .def_property("name", [](const GraphRef& r) { return Str(r.Get()->GetName()); },
                    [](const GraphRef& r, const std::string& name) { r.session->Require(r.Get()->SetName(name.c_str()), "cannot rename the graph"); })
      .def_property_readonly("graphml_id", [](const GraphRef& r) { return Str(r.Get()->GetGraphmlId()); })
      .def_property_readonly("is_subgraph", [](const GraphRef& r) { return r.Get()->IsSubgraph(); })
      .def_property_readonly(
          "parent_node",
          [](const GraphRef& r) -> py::object {
            GUID kind{};
            void* parent = nullptr;
            // The parent comes as an untyped pointer, and `kind` says what it is. The cast is
            // valid for a node alone, so any other kind gives None before it.
            if (ZEPFailed(r.Get()->GetParent(&kind, &parent)) || !(kind == GUID_0E8D4F0A)) return py::none();
            return WrapOrNone(r.session, static_cast<IZEPNode*>(parent));
          },
          "The subgraph node that holds this graph, or None.")
      .def_property_readonly("node_count", [](const GraphRef& r) { return r.Get()->GetNodeCount(); })
      .def_property_readonly("edge_count", [](const GraphRef& r) { return r.Get()->GetEdgeCount(); })
      .def_property_readonly("nodes", [](const GraphRef& r) { return Wrapped(r.session, NodesOf(*r.session, r.Get())); }, "The nodes, ascending id.")
      .def_property_readonly("edges", [](const GraphRef& r) { return Wrapped(r.session, EdgesOf(*r.session, r.Get())); }, "The edges, ascending id.")
      .def(
          "node",
          [](const GraphRef& r, const std::string& id) {
            ZEPPtr<IZEPNode> node;
            // `node` raises KeyError for an unknown id, whereas _node_by_id below returns None for
            // one.
            if (ZEPFailed(r.Get()->GetNodeByGraphmlId(id.c_str(), node.GetAddressOf())) || !node) throw py::key_error(id);
            return NodeRef{r.session, node};
          },
          py::arg("graphml_id"), "The node of that GraphML id; KeyError when there is none.")
      .def(
          "edge",
          [](const GraphRef& r, const std::string& id) {
            ZEPPtr<IZEPEdge> edge;
            if (ZEPFailed(r.Get()->GetEdgeByGraphmlId(id.c_str(), edge.GetAddressOf())) || !edge) throw py::key_error(id);
            return EdgeRef{r.session, edge};
          },
          py::arg("graphml_id"), "The edge of that GraphML id; KeyError when there is none.")
      .def(
          "_node_by_id",
          [](const GraphRef& r, std::uint32_t id) -> py::object {
            ZEPPtr<IZEPNode> node;
            if (ZEPFailed(r.Get()->GetNodeById(id, node.GetAddressOf())) || !node) return py::none();
            return py::cast(NodeRef{r.session, node});
          })
      .def("add_node", &AddNode, py::arg("plugin"), py::arg("node_type"), py::arg("name") = py::none(),
           "A new node of a configured type (its ports and default values come from the node's descriptor).")
      .def("connect", &Connect, py::arg("source"), py::arg("target"), py::arg("source_port") = 0, py::arg("target_port") = 0,
           "A new edge from an output to an input: `source` and `target` are ports, or nodes with the port indexes.")
      .def("remove", &Remove, py::arg("item"), "Removes a node (with its edges) or an edge.")
      .def("_sort", &Sort)
      .def("collapse", &Collapse, py::arg("nodes"),
           "Moves the nodes (and the edges among them) into a new subgraph node, which is returned.")
      .def(
          "_add_node_object",
          [](const GraphRef& r, const NodeRef& node) {
            SameModel(r.session, node, "node");
            // Returns the bare result code, so a refusal does not raise and the Python side has to
            // look at the value.
            return r.Get()->AddNode(node.item.Get());
          })
      .def(
          "_add_edge_object",
          [](const GraphRef& r, const EdgeRef& edge) {
            SameModel(r.session, edge, "edge");
            const ZEPResult added = r.Get()->AddEdge(edge.item.Get());
            // Cleans up as Connect does, then still returns the code of the failed AddEdge.
            if (ZEPFailed(added)) Detach(r.item.Get(), edge.item.Get());
            return added;
          })
      .def("_detach_edge",
           [](const GraphRef& r, const EdgeRef& edge) {
             SameModel(r.session, edge, "edge");
             Detach(r.Get(), edge.item.Get());
           })
      .def("_records", &Records)
      .def_property_readonly("model", [](const GraphRef& r) { return r.session; })
      .def("__repr__", [](const GraphRef& r) {
        // A repr should not raise, so a closed model is tested first and the item is read directly
        // instead of through Get().
        return r.session->Closed() ? std::string("<zepgraph.Graph of a closed model>")
                                   : "<zepgraph.Graph " + Text(r.item->GetName()) + ": " + std::to_string(r.item->GetNodeCount()) + " nodes, " +
                                         std::to_string(r.item->GetEdgeCount()) + " edges>";
      });

  py::class_<NodeRef> nodeClass(m, "Node", "One operation of a graph, typed, with numbered ports; a mapping of its properties.");
  Identity<NodeRef>(nodeClass);
  Properties<NodeRef>(nodeClass);
  nodeClass.def_property_readonly("id", [](const NodeRef& r) { return IdOf(r.Get()->GetId()); })
      .def_property_readonly("graphml_id", [](const NodeRef& r) { return Str(r.Get()->GetGraphmlId()); })
      .def_property("name", [](const NodeRef& r) { return Str(r.Get()->GetName()); },
                    [](const NodeRef& r, const std::string& name) {
                      r.session->BeginOperation();
                      r.session->Require(r.Get()->SetName(name.c_str()), "cannot rename node " + Describe(r.item.Get()) + " to \"" + name + "\"");
                    })
      .def_property_readonly("plugin", [](const NodeRef& r) { return Str(r.Get()->GetPlugin()); })
      .def_property_readonly("node_type", [](const NodeRef& r) { return Str(r.Get()->GetType()); })
      .def_property_readonly("graph", [](const NodeRef& r) { return WrapOrNone(r.session, r.Get()->GetGraph()); }, "The graph, or None.")
      .def_property_readonly("subgraph", [](const NodeRef& r) { return WrapOrNone(r.session, r.Get()->GetSubgraph()); },
                             "The graph that a subgraph node holds, or None.")
      .def_property_readonly("inputs", [](const NodeRef& r) { return Ports(r, ZEP_PORT_INPUT); })
      .def_property_readonly("outputs", [](const NodeRef& r) { return Ports(r, ZEP_PORT_OUTPUT); })
      .def_property_readonly("in_edges", [](const NodeRef& r) { return NodeEdges(r, true); })
      .def_property_readonly("out_edges", [](const NodeRef& r) { return NodeEdges(r, false); })
      .def_property_readonly("predecessors", [](const NodeRef& r) { return Neighbours(r, true); }, "One entry per incoming edge.")
      .def_property_readonly("successors", [](const NodeRef& r) { return Neighbours(r, false); }, "One entry per outgoing edge.")
      .def("expand", &Expand, "Puts the content of a subgraph node back into its graph; returns (nodes, edges).")
      .def("_text",
           [](const NodeRef& r) {
             // Receives a pointer to the library's text, which Str turns into a Python string
             // before anything else can happen to it.
             const char* text = nullptr;
             r.session->Require(r.Get()->GetText(&text, true), "cannot render node " + Describe(r.item.Get()));
             return Str(text);
           })
      .def("__repr__", [](const NodeRef& r) {
        return r.session->Closed() ? std::string("<zepgraph.Node of a closed model>")
                                   : "<zepgraph.Node " + Describe(r.item.Get()) + " " + Text(r.item->GetPlugin()) + "::" + Text(r.item->GetType()) + ">";
      });

  // Does not use Identity, which reads a member `item`; a PortRef has `port` and `node` instead.
  // Equality and hash follow the same idea by the port's address.
  py::class_<PortRef> portClass(m, "Port", "One numbered input or output of a node.");
  portClass.def("__eq__", [](const PortRef& a, const PortRef& b) { return a.port == b.port; }, py::is_operator())
      .def("__hash__", [](const PortRef& r) { return std::hash<const void*>()(r.port.Get()); })
      .def_property_readonly("index", [](const PortRef& r) { return r.Get()->GetIndex(); })
      .def_property_readonly("direction", [](const PortRef& r) { return r.Get()->GetDirection() == ZEP_PORT_INPUT ? "input" : "output"; })
      .def_property_readonly("name", [](const PortRef& r) { return Str(r.Get()->GetName()); })
      .def_property_readonly("data_type", [](const PortRef& r) { return Str(r.Get()->GetDataType()); })
      .def_property_readonly("node", [](const PortRef& r) {
        // Called for its check alone: without it, the node of a port could be fetched from a
        // closed model.
        r.Get();
        return NodeRef{r.session, r.node};
      })
      .def_property_readonly("edges",
                             [](const PortRef& r) {
                               ZEPPtr<IZEPEdgeEnum> edges;
                               r.session->Require(r.Get()->EnumEdges(edges.GetAddressOf()), "cannot list the edges of a port");
                               return ListOf<IZEPEdgeEnum, IZEPEdge>(r.session, edges.Get());
                             })
      .def("__repr__", [](const PortRef& r) {
        if (r.session->Closed()) return std::string("<zepgraph.Port of a closed model>");
        return "<zepgraph.Port " + Text(r.node->GetGraphmlId()) + (r.port->GetDirection() == ZEP_PORT_INPUT ? " input " : " output ") +
               std::to_string(r.port->GetIndex()) + " " + Text(r.port->GetName()) + ": " + Text(r.port->GetDataType()) + ">";
      });

  py::class_<EdgeRef> edgeClass(m, "Edge", "A connection from an output port to an input port; a mapping of its properties.");
  Identity<EdgeRef>(edgeClass);
  Properties<EdgeRef>(edgeClass);
  // Shared by source_port and target_port. Gives None when that end has no node or the node has no
  // port of that index. The node is shared along with the port, since a PortRef must keep it
  // alive.
  auto endPort = [](const EdgeRef& r, bool source) -> py::object {
    IZEPEdge* e = r.Get();
    IZEPNode* node = source ? e->GetSourceNode() : e->GetTargetNode();
    if (node == nullptr) return py::none();
    const auto index = static_cast<std::int32_t>(source ? e->GetSourcePortIndex() : e->GetTargetPortIndex());
    IZEPPort* port = source ? node->GetOutputPort(index) : node->GetInputPort(index);
    if (port == nullptr) return py::none();
    return py::cast(PortRef{r.session, ZEPPtr<IZEPNode>::Share(node), ZEPPtr<IZEPPort>::Share(port)});
  };
  // The port indexes pass through IdOf as well, so an end with no index assigned reads as None
  // instead of a very large number.
  edgeClass.def_property_readonly("id", [](const EdgeRef& r) { return IdOf(r.Get()->GetId()); })
      .def_property_readonly("graphml_id", [](const EdgeRef& r) { return Str(r.Get()->GetGraphmlId()); })
      .def_property_readonly("name", [](const EdgeRef& r) { return Str(r.Get()->GetName()); })
      .def_property_readonly("graph", [](const EdgeRef& r) { return WrapOrNone(r.session, r.Get()->GetGraph()); })
      .def_property_readonly("source", [](const EdgeRef& r) { return WrapOrNone(r.session, r.Get()->GetSourceNode()); })
      .def_property_readonly("target", [](const EdgeRef& r) { return WrapOrNone(r.session, r.Get()->GetTargetNode()); })
      .def_property_readonly("source_index", [](const EdgeRef& r) { return IdOf(r.Get()->GetSourcePortIndex()); })
      .def_property_readonly("target_index", [](const EdgeRef& r) { return IdOf(r.Get()->GetTargetPortIndex()); })
      .def_property_readonly("source_port", [=](const EdgeRef& r) { return endPort(r, true); })
      .def_property_readonly("target_port", [=](const EdgeRef& r) { return endPort(r, false); })
      .def("_set_ends",
           [](const EdgeRef& r, const NodeRef& source, std::uint32_t sourcePort, const NodeRef& target, std::uint32_t targetPort) {
             // Both nodes are checked before either end is set. The result code is returned, not
             // raised; if SetTarget fails, the source stays attached, and _detach_edge is the call
             // that takes such an edge off.
             SameModel(r.session, source, "node");
             SameModel(r.session, target, "node");
             ZEPResult result = r.Get()->SetSource(source.item.Get(), sourcePort);
             if (ZEPSucceeded(result)) result = r.item->SetTarget(target.item.Get(), targetPort);
             return result;
           })
      .def("_text",
           [](const EdgeRef& r) {
             const char* text = nullptr;
             r.session->Require(r.Get()->GetText(&text), "cannot render edge " + Text(r.item->GetGraphmlId()));
             return Str(text);
           })
      .def("__repr__", [](const EdgeRef& r) {
        if (r.session->Closed()) return std::string("<zepgraph.Edge of a closed model>");
        // An end without a node is written as "?", for example "?:0", so that a loose edge can
        // still be shown.
        auto end = [](IZEPNode* n, std::uint32_t port) { return (n != nullptr ? Text(n->GetGraphmlId()) : std::string("?")) + ":" + std::to_string(port); };
        return "<zepgraph.Edge " + Text(r.item->GetGraphmlId()) + " " + end(r.item->GetSourceNode(), r.item->GetSourcePortIndex()) + " -> " +
               end(r.item->GetTargetNode(), r.item->GetTargetPortIndex()) + ">";
      });

  m.def("result_name", &zephost::ResultName, py::arg("code"), "\"ZEP_E_INVALID_DATA (0x80004009)\" for a result code.");
  // The result codes that ZepError.code holds, for comparisons.
#define ZEP_PY_RESULT(name) m.attr(#name) = name
  // The macro turns the constant's name into the attribute's name, so the two cannot differ.
  ZEP_PY_RESULT(E_INVALIDARG);
  ZEP_PY_RESULT(E_POINTER);
  ZEP_PY_RESULT(E_NOINTERFACE);
  ZEP_PY_RESULT(E_FAIL);
  ZEP_PY_RESULT(E_OUTOFMEMORY);
  ZEP_PY_RESULT(E_UNEXPECTED);
  ZEP_PY_RESULT(ZEP_E_ALREADY_EXISTS);
  ZEP_PY_RESULT(ZEP_E_NOT_FOUND);
  ZEP_PY_RESULT(ZEP_E_INVALID_DATA);
  ZEP_PY_RESULT(ZEP_E_PORT_MISMATCH);
  ZEP_PY_RESULT(ZEP_E_INCOMPLETE);
  ZEP_PY_RESULT(ZEP_E_TYPE_MISMATCH);
  ZEP_PY_RESULT(ZEP_E_NO_DIRECTORY);
  ZEP_PY_RESULT(ZEP_E_NOT_SUBGRAPH_NODE);
#undef ZEP_PY_RESULT
}
