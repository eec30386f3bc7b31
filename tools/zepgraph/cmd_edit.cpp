// layout, convert, collapse, expand, copy and paste: commands that change a model and save it.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "commands.h"
#include "model_access.h"

namespace zepgraph {

namespace {

constexpr const char* kNodeCopyPaste = "all::node::internal::copy_paste";
constexpr const char* kEdgeCopyPaste = "all::edge::internal::copy_paste";

void Warn(const Session& session, const std::string& text) {
  if (session.Quiet()) return;
  std::cout.flush();
  std::fprintf(stderr, "zepgraph: warning: %s\n", text.c_str());
}

// The node ids as given, each once, in the order given.
std::vector<ZEPPtr<IZEPNode>> NodesById(IZEPGraph* graph, const std::vector<std::string>& ids) {
  std::vector<ZEPPtr<IZEPNode>> nodes;
  std::set<IZEPNode*> seen;
  for (const std::string& id : ids) {
    ZEPPtr<IZEPNode> node = NodeByGraphmlId(graph, id);
    if (seen.insert(node.Get()).second) nodes.push_back(std::move(node));
  }
  return nodes;
}

// Every edge that arrives at or leaves one of the nodes, ascending id.
std::vector<ZEPPtr<IZEPEdge>> EdgesTouching(const std::vector<ZEPPtr<IZEPNode>>& nodes) {
  std::map<std::uint32_t, ZEPPtr<IZEPEdge>> byId;
  for (const ZEPPtr<IZEPNode>& node : nodes) {
    for (int side = 0; side < 2; ++side) {
      ZEPPtr<IZEPEdgeEnum> edges;
      const ZEPResult listed =
          side == 0 ? node->EnumIncomingEdges(edges.GetAddressOf()) : node->EnumOutgoingEdges(edges.GetAddressOf());
      if (ZEPFailed(listed)) continue;
      for (ZEPPtr<IZEPEdge>& edge : Drain<IZEPEdgeEnum, IZEPEdge>(edges.Get())) byId.emplace(edge->GetId(), std::move(edge));
    }
  }
  std::vector<ZEPPtr<IZEPEdge>> out;
  for (auto& [id, edge] : byId) out.push_back(std::move(edge));
  return out;
}

// Takes an edge that could not join the graph off the ports it was attached to: RemoveEdge
// detaches both ends before it looks the edge up (and then answers ZEP_E_NOT_FOUND).
void Detach(IZEPGraph* graph, IZEPEdge* edge) {
  if (edge->GetSourceNode() != nullptr || edge->GetTargetNode() != nullptr) (void)graph->RemoveEdge(edge);
}

std::string PortCounts(IZEPNode* node) {
  return Plural(node->GetInputPortCount(), "input", "inputs") + ", " + Plural(node->GetOutputPortCount(), "output", "outputs");
}

// The outermost <tag> elements of `text`, matched by nesting depth, each as the text between
// its tags: how the library reads a selection.
std::vector<std::string_view> Outermost(std::string_view text, const std::string& tag) {
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  std::vector<std::string_view> found;
  std::size_t depth = 0, start = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (text.compare(at, open.size(), open) == 0) {
      if (depth++ == 0) start = at + open.size();
    } else if (text.compare(at, close.size(), close) == 0 && depth > 0 && --depth == 0) {
      found.push_back(text.substr(start, at - start));
    }
  }
  return found;
}

// What a selection text offers: node and edge elements, and groups of neither, which the library
// skips whole. Each element that does not come back from the paste was skipped there.
struct Offered {
  std::size_t nodes = 0, edges = 0, otherGroups = 0;
};

Offered OfferedBy(std::string_view text) {
  Offered offered;
  for (std::string_view group : Outermost(text, "selection")) {
    const std::size_t first = group.find('<');
    const std::string_view tag = first == std::string_view::npos ? "" : group.substr(first, group.find('>', first) - first + 1);
    if (tag.find("node") != std::string_view::npos) {
      offered.nodes += Outermost(group, "node").size();
    } else if (tag.find("edge") != std::string_view::npos) {
      offered.edges += Outermost(group, "edge").size();
    } else {
      ++offered.otherGroups;
    }
  }
  return offered;
}

}  // namespace

std::vector<std::string> MainFirst(const std::vector<std::string>& files) {
  std::vector<std::string> ordered;
  if (files.empty()) return ordered;
  ordered.push_back(files.back());
  ordered.insert(ordered.end(), files.begin(), files.end() - 1);
  return ordered;
}

void PrintSaved(const std::vector<std::string>& files) {
  for (const std::string& file : MainFirst(files)) std::cout << "saved: " << file << "\n";
}

int RunConvert(const GlobalOptions& options, const ConvertArgs& args) {
  RequireOutputDirectory(args.out);
  Session session(options);
  session.Load(args.in);
  PrintSaved(session.Save(args.out));
  return kExitOk;
}

int RunCollapse(const GlobalOptions& options, const CollapseArgs& args) {
  RequireOutputDirectory(args.out);
  Session session(options);
  session.Load(args.file);
  ZEPPtr<IZEPGraph> graph = GraphByName(session.Model(), args.graph);
  std::vector<ZEPPtr<IZEPNode>> nodes = NodesById(graph.Get(), args.nodes);
  if (nodes.empty()) UsageError("collapse needs at least one node (--nodes)");
  const std::size_t selected = nodes.size();
  std::vector<ZEPPtr<IZEPEdge>> edges = EdgesTouching(nodes);

  ZEPPtr<IZEPNode> created;
  ZEPPtr<IZEPEdgeEnum> boundary;
  const ZEPResult result = graph->CollapseToSubgraph(NodeList::Create(std::move(nodes)).Get(),
                                                      EdgeList::Create(std::move(edges)).Get(), created.GetAddressOf(),
                                                      boundary.GetAddressOf());
  if (ZEPFailed(result)) Failure("collapsing failed: " + Why(result));
  if (!created) Failure("collapsing made no subgraph node");

  std::cout << "created subgraph node " << Describe(created.Get()) << " in " << Text(graph->GetName()) << ": "
            << PortCounts(created.Get()) << "\n";
  if (IZEPGraph* held = created->GetSubgraph()) {
    std::cout << "  holds graph " << Text(held->GetName()) << ": " << held->GetNodeCount() << " of the " << selected
              << " nodes, " << held->GetEdgeCount() << (held->GetEdgeCount() == 1 ? " edge" : " edges") << "\n";
  }
  for (const ZEPPtr<IZEPEdge>& edge : Drain<IZEPEdgeEnum, IZEPEdge>(boundary.Get())) {
    std::cout << "  boundary edge " << Describe(edge.Get()) << "\n";
  }
  PrintSaved(session.Save(args.out));
  return kExitOk;
}

int RunExpand(const GlobalOptions& options, const ExpandArgs& args) {
  RequireOutputDirectory(args.out);
  Session session(options);
  session.Load(args.file);
  ZEPPtr<IZEPGraph> graph = GraphByName(session.Model(), args.graph);
  ZEPPtr<IZEPNode> node = NodeByGraphmlId(graph.Get(), args.node);
  if (node->GetSubgraph() == nullptr) UsageError("node " + Describe(node.Get()) + " holds no subgraph");
  const std::string described = Describe(node.Get());

  ZEPPtr<IZEPNodeEnum> nodes;
  ZEPPtr<IZEPEdgeEnum> edges;
  const ZEPResult result = graph->ExpandSubgraphNode(node.Get(), nodes.GetAddressOf(), edges.GetAddressOf());
  if (ZEPFailed(result)) Failure("expanding " + described + " failed: " + Why(result));
  const std::vector<ZEPPtr<IZEPNode>> restored = Drain<IZEPNodeEnum, IZEPNode>(nodes.Get());
  const std::vector<ZEPPtr<IZEPEdge>> connected = Drain<IZEPEdgeEnum, IZEPEdge>(edges.Get());
  std::cout << "expanded " << described << " into " << Text(graph->GetName()) << ": " << restored.size() << " nodes, "
            << connected.size() << " edges\n";
  for (const ZEPPtr<IZEPNode>& each : restored) std::cout << "  node " << Describe(each.Get()) << "\n";
  for (const ZEPPtr<IZEPEdge>& each : connected) std::cout << "  edge " << Describe(each.Get()) << "\n";
  PrintSaved(session.Save(args.out));
  return kExitOk;
}

int RunCopy(const GlobalOptions& options, const CopyArgs& args) {
  Session session(options);
  session.Load(args.file);
  ZEPPtr<IZEPGraph> graph = GraphByName(session.Model(), args.graph);

  // Without --nodes and --edges the whole graph; with --nodes alone, the edges among them.
  std::vector<ZEPPtr<IZEPNode>> nodes;
  std::vector<ZEPPtr<IZEPEdge>> edges;
  if (args.nodes.empty() && args.edges.empty()) {
    nodes = Nodes(graph.Get());
    edges = Edges(graph.Get());
  } else {
    nodes = NodesById(graph.Get(), args.nodes);
    if (!args.edges.empty()) {
      std::set<IZEPEdge*> seen;
      for (const std::string& id : args.edges) {
        ZEPPtr<IZEPEdge> edge = EdgeByGraphmlId(graph.Get(), id);
        if (seen.insert(edge.Get()).second) edges.push_back(std::move(edge));
      }
    } else {
      std::set<IZEPNode*> chosen;
      for (const ZEPPtr<IZEPNode>& node : nodes) chosen.insert(node.Get());
      for (ZEPPtr<IZEPEdge>& edge : Edges(graph.Get())) {
        if (chosen.count(edge->GetSourceNode()) != 0 && chosen.count(edge->GetTargetNode()) != 0) edges.push_back(std::move(edge));
      }
    }
  }
  if (nodes.empty() && edges.empty()) UsageError("graph " + args.graph + " holds nothing to copy");

  // A selection of node elements and one of edge elements. Nodes embed the graphs they hold,
  // so that the text also pastes into another model.
  std::string text;
  auto group = [&](const std::vector<std::string>& elements) {
    if (elements.empty()) return;
    if (!text.empty()) text += ";";
    text += "<selection>";
    for (std::size_t i = 0; i < elements.size(); ++i) text += (i == 0 ? "" : ";") + elements[i];
    text += "</selection>";
  };
  std::vector<std::string> elements;
  for (const ZEPPtr<IZEPNode>& node : nodes) {
    const char* element = nullptr;
    const ZEPResult result = node->GetText(&element, true);
    if (ZEPFailed(result) || element == nullptr) Failure("cannot render node " + Describe(node.Get()) + ": " + Why(result));
    elements.emplace_back(element);
  }
  group(elements);
  elements.clear();
  for (const ZEPPtr<IZEPEdge>& edge : edges) {
    const char* element = nullptr;
    const ZEPResult result = edge->GetText(&element);
    if (ZEPFailed(result) || element == nullptr) Failure("cannot render edge " + Describe(edge.Get()) + ": " + Why(result));
    elements.emplace_back(element);
  }
  group(elements);
  std::cout << text << "\n";
  return kExitOk;
}

namespace {

// Old node ids to the pasted nodes: an edge from a selection names its ends by their old ids,
// which are the ids the pasted nodes kept or, when those were taken, their "buffer_id".
using PastedById = std::map<std::int64_t, IZEPNode*>;

// One end of an edge from a selection, from its copy-and-paste properties: a pasted node, or
// the node of that id in the target graph.
bool PastedEnd(IZEPEdge* edge, IZEPGraph* graph, const PastedById& byOldId, const char* idName, const char* portName,
               IZEPNode*& node, std::uint32_t& port) {
  const std::optional<std::int64_t> id = Integer(PropertyValue(edge, kEdgeCopyPaste, idName));
  const std::optional<std::int64_t> index = Integer(PropertyValue(edge, kEdgeCopyPaste, portName));
  if (!id || !index || *index < 0 || *index > UINT32_MAX) return false;
  const auto found = byOldId.find(*id);
  if (found != byOldId.end()) {
    node = found->second;
  } else if (*id >= 0 && *id <= INT32_MAX) {
    // An end that was not copied along: the node of that id in the target graph.
    ZEPPtr<IZEPNode> existing;
    if (ZEPFailed(graph->GetNodeById(static_cast<std::uint32_t>(*id), existing.GetAddressOf())) || !existing) return false;
    node = existing.Get();  // the graph keeps it alive
  } else {
    return false;
  }
  port = static_cast<std::uint32_t>(*index);
  return true;
}

// Adds the pasted nodes to the graph; warns of those it refuses.
std::size_t AddPastedNodes(const Session& session, IZEPGraph* graph, const std::vector<ZEPPtr<IZEPNode>>& nodes,
                           PastedById& byOldId) {
  std::size_t pasted = 0;
  for (const ZEPPtr<IZEPNode>& node : nodes) {
    const std::optional<std::int64_t> bufferId = Integer(PropertyValue(node.Get(), kNodeCopyPaste, "buffer_id"));
    const std::int64_t oldId = bufferId ? *bufferId : static_cast<std::int64_t>(node->GetId());
    const ZEPResult added = graph->AddNode(node.Get());
    if (ZEPFailed(added)) {
      Warn(session, "node " + Describe(node.Get()) + " cannot be added: " + Why(added));
      continue;
    }
    byOldId[oldId] = node.Get();
    ++pasted;
    std::cout << "pasted node " << Describe(node.Get()) << "\n";
  }
  return pasted;
}

// Connects an edge from a selection (a pasted one arrives connected) and adds it to the graph;
// false, with a warning, when it is skipped.
bool AddPastedEdge(const Session& session, IZEPGraph* graph, const std::string& graphName, IZEPEdge* edge,
                   const PastedById& byOldId) {
  if (edge->GetSourceNode() == nullptr || edge->GetTargetNode() == nullptr) {
    IZEPNode* source = nullptr;
    IZEPNode* target = nullptr;
    std::uint32_t sourcePort = 0, targetPort = 0;
    if (!PastedEnd(edge, graph, byOldId, "source_id", "source_port", source, sourcePort) ||
        !PastedEnd(edge, graph, byOldId, "target_id", "target_port", target, targetPort)) {
      Warn(session, "edge " + Text(edge->GetGraphmlId()) + " is skipped: one of its ends is neither pasted nor in graph " + graphName);
      return false;
    }
    ZEPResult connected = edge->SetSource(source, sourcePort);
    if (ZEPSucceeded(connected)) connected = edge->SetTarget(target, targetPort);
    if (ZEPFailed(connected)) {
      Detach(graph, edge);
      Warn(session, "edge " + Text(edge->GetGraphmlId()) + " cannot be connected: " + Why(connected));
      return false;
    }
  } else if (edge->GetSourceNode()->GetGraph() != graph || edge->GetTargetNode()->GetGraph() != graph) {
    const std::string described = Describe(edge);
    Detach(graph, edge);
    Warn(session, "edge " + described + " is skipped: its ends are not in graph " + graphName);
    return false;
  }
  const ZEPResult added = graph->AddEdge(edge);
  if (ZEPFailed(added)) {
    const std::string described = Describe(edge);
    Detach(graph, edge);
    Warn(session, "edge " + described + " cannot be added: " + Why(added));
    return false;
  }
  std::cout << "pasted edge " << Describe(edge) << "\n";
  return true;
}

// The library named what it skipped, and why, through the message sink; the warnings name the
// rest. The count says how much of the text did not arrive.
std::string SkippedSummary(const Offered& offered, std::size_t pastedNodes, std::size_t pastedEdges) {
  const std::size_t skippedNodes = offered.nodes - std::min(offered.nodes, pastedNodes);
  const std::size_t skippedEdges = offered.edges - std::min(offered.edges, pastedEdges);
  std::string skipped;
  for (const auto& [count, one, many] : {std::tuple{skippedNodes, "node", "nodes"}, std::tuple{skippedEdges, "edge", "edges"},
                                         std::tuple{offered.otherGroups, "group of neither", "groups of neither"}}) {
    if (count != 0) skipped += (skipped.empty() ? "" : ", ") + Plural(count, one, many);
  }
  return skipped;
}

// What a paste gave: an object of `kind`, one reference of it the caller's.
struct PasteResult {
  GUID kind{};
  void* object = nullptr;
};

PasteResult PasteText(IZEPGraphModel* model, const std::string& text) {
  PasteResult pasted;
  const ZEPResult result = model->Paste(text.c_str(), &pasted.kind, &pasted.object);
  if (ZEPFailed(result)) {
    // The library answers a text without tags as an unexpected call: it is the text that is wrong.
    const bool untagged = text.find('<') == std::string::npos || text.find('>') == std::string::npos;
    const std::string why = text.empty() ? "it is empty" : "it is no selection, node, edge or graph element";
    Failure("the text cannot be pasted: " + (result == E_UNEXPECTED && untagged ? why + " [" + ResultName(result) + "]" : Why(result)));
  }
  if (pasted.object == nullptr) Failure("the text holds nothing to paste (one selection, node, edge or graph element)");
  return pasted;
}

// The nodes and edges of a pasted selection, node or edge, and what the text offered.
struct PastedParts {
  std::vector<ZEPPtr<IZEPNode>> nodes;
  std::vector<ZEPPtr<IZEPEdge>> edges;
  Offered offered{1, 0, 0};
};

PastedParts PartsOf(const PasteResult& pasted, std::string_view text) {
  PastedParts parts;
  if (pasted.kind == GUID_C07A4D82) {
    parts.offered = OfferedBy(text);
    ZEPPtr<IZEPInterfaceEnum> pairs = ZEPPtr<IZEPInterfaceEnum>::Adopt(static_cast<IZEPInterfaceEnum*>(pasted.object));
    ZEPInterfacePair pair{};
    for (ZEPResult r = pairs->GetFirst(&pair); r == S_OK; r = pairs->GetNext(&pair)) {
      if (pair.kind == GUID_0E8D4F0A) parts.nodes.push_back(ZEPPtr<IZEPNode>::Share(static_cast<IZEPNode*>(pair.object)));
      if (pair.kind == GUID_E6C86024) parts.edges.push_back(ZEPPtr<IZEPEdge>::Share(static_cast<IZEPEdge*>(pair.object)));
    }
  } else if (pasted.kind == GUID_0E8D4F0A) {
    parts.nodes.push_back(ZEPPtr<IZEPNode>::Adopt(static_cast<IZEPNode*>(pasted.object)));
  } else if (pasted.kind == GUID_E6C86024) {
    parts.edges.push_back(ZEPPtr<IZEPEdge>::Adopt(static_cast<IZEPEdge*>(pasted.object)));
    parts.offered = Offered{0, 1, 0};
  } else {
    Failure("the paste gave an object of an unknown kind");
  }
  return parts;
}

// A whole graph becomes a graph of the model of its own.
void AddPastedGraph(IZEPGraphModel* model, const PasteResult& result) {
  ZEPPtr<IZEPGraph> pasted = ZEPPtr<IZEPGraph>::Adopt(static_cast<IZEPGraph*>(result.object));
  const ZEPResult added = model->AddGraph(pasted.Get());
  if (ZEPFailed(added)) Failure("the pasted graph cannot be added to the model: " + Why(added));
  std::cout << "pasted graph " << Text(pasted->GetName()) << ": " << pasted->GetNodeCount() << " nodes, "
            << pasted->GetEdgeCount() << " edges\n";
}

}  // namespace

int RunPaste(const GlobalOptions& options, const PasteArgs& args) {
  RequireOutputDirectory(args.out);
  Session session(options);
  session.Load(args.file);
  IZEPGraphModel* model = session.Model();
  ZEPPtr<IZEPGraph> graph = GraphByName(model, args.graph);
  const std::string text = ReadTextFile(args.textFile);
  const PasteResult pasted = PasteText(model, text);
  if (pasted.kind == GUID_B6F8548B) {
    AddPastedGraph(model, pasted);
    PrintSaved(session.Save(args.out));
    return kExitOk;
  }
  const PastedParts parts = PartsOf(pasted, text);

  // Nodes first, so that the edges find their ends.
  PastedById byOldId;
  const std::size_t pastedNodes = AddPastedNodes(session, graph.Get(), parts.nodes, byOldId);
  std::size_t pastedEdges = 0;
  for (const ZEPPtr<IZEPEdge>& edge : parts.edges) {
    if (AddPastedEdge(session, graph.Get(), args.graph, edge.Get(), byOldId)) ++pastedEdges;
  }
  const std::string skipped = SkippedSummary(parts.offered, pastedNodes, pastedEdges);
  if (pastedNodes + pastedEdges == 0) {
    Failure("nothing could be pasted into graph " + args.graph + (skipped.empty() ? "" : " (skipped " + skipped + ")"));
  }
  std::cout << "pasted " << Plural(pastedNodes, "node", "nodes") << " and " << Plural(pastedEdges, "edge", "edges")
            << " into graph " << args.graph << (skipped.empty() ? "" : "; skipped " + skipped) << "\n";
  PrintSaved(session.Save(args.out));
  return kExitOk;
}

}  // namespace zepgraph
