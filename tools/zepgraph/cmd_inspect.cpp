// info, dump, check and sort: commands that read a model and report on it.
#include <cstdio>
#include <iostream>
#include <map>

#include "commands.h"
#include "json_out.h"
#include "model_access.h"

namespace zepgraph {

namespace {

// Each command here opens a Session, loads the model into it, gathers what it reports and prints
// that. For info, one pass fills a ModelSummary from which both the JSON and the text are made;
// sort likewise builds one JSON document and prints it either way. A dump is streamed instead, so
// the order of its open, value and close calls is the layout of the output. Both check and sort
// print what they have before they report a failure, so partial results still reach the reader.
// Graphs, nodes and ports are handled through pointers into the session's model, which has to stay
// alive meanwhile.
Json PortsJson(IZEPNode* node, bool inputs) {
  Json ports = Json::array();
  const std::uint32_t count = inputs ? node->GetInputPortCount() : node->GetOutputPortCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    IZEPPort* port = inputs ? node->GetInputPort(static_cast<std::int32_t>(i)) : node->GetOutputPort(static_cast<std::int32_t>(i));
    // A missing port is left out, so the array can be shorter than the port count; readers must go
    // by the "index" entry and not by the position in the array.
    if (port == nullptr) continue;
    Json entry;
    entry["index"] = port->GetIndex();
    entry["name"] = NullableText(port->GetName());
    entry["data_type"] = NullableText(port->GetDataType());
    entry["flags"] = port->GetFlags();
    entry["alias_node_id"] = IdOrNull(port->GetAliasNodeId());
    entry["alias_port_index"] = IdOrNull(port->GetAliasPortIndex());
    entry["outer_port_index"] = IdOrNull(port->GetOuterPortIndex());
    entry["edges"] = port->GetEdgeCount();
    entry["connections"] = port->GetConnectionCount();
    ports.push_back(std::move(entry));
  }
  return ports;
}

// A null node gives JSON null, so a dump keeps the keys subgraph_of, source and target even for a
// graph without a holder or an edge without that end.
Json GraphmlIdOf(IZEPNode* node) { return node != nullptr ? NullableText(node->GetGraphmlId()) : Json(nullptr); }

// In words; the code itself only with -v.
std::string LoadResultText(ZEPResult result, bool verbose) {
  // Two result codes have their own words and whatever else comes in reads as "complete", so a
  // further code that needs telling apart needs its own branch here.
  std::string text = result == ZEP_S_META_NOT_LOADED ? "without its meta document (positions and metrics are missing)"
                     : result == 6                   ? "an old document, taken care of by a listener"
                                                     : "complete";
  if (verbose) text += " [" + ResultName(result) + "]";
  return text;
}

// What info reports: every graph, every subgraph node and the nodes of each plugin and type.
struct ModelSummary {
  struct TypeCount {
    // Stay empty while the nodes counted had a null plugin or type. The map key is plain text and
    // cannot show that, so PrintInfoJson takes null or the name from here.
    std::optional<std::string> plugin, type;
    std::size_t nodes = 0;
  };
  Json graphs = Json::array();
  Json subgraphNodes = Json::array();
  std::map<std::pair<std::string, std::string>, TypeCount> types;  // by plugin, type
  std::size_t topLevel = 0;
};

Json GraphSummary(const ModelIndex& index, IZEPGraph* graph) {
  const Holder holder = index.HolderOf(graph);
  Json entry;
  entry["path"] = index.PathOf(graph);
  entry["name"] = NullableText(graph->GetName());
  entry["graphml_id"] = NullableText(graph->GetGraphmlId());
  entry["nodes"] = graph->GetNodeCount();
  entry["edges"] = graph->GetEdgeCount();
  // Null for a graph that no node holds; PrintInfoText tests for that null before it prints the
  // holder.
  entry["held_by"] = holder.node != nullptr ? Json{{"graphml_id", NullableText(holder.node->GetGraphmlId())},
                                                   {"name", NullableText(holder.node->GetName())}}
                                            : Json(nullptr);
  return entry;
}

Json SubgraphNodeSummary(const ModelIndex& index, IZEPGraph* graph, IZEPNode* node) {
  IZEPGraph* held = node->GetSubgraph();
  Json line;
  line["graph"] = index.PathOf(graph);
  line["graphml_id"] = NullableText(node->GetGraphmlId());
  line["name"] = NullableText(node->GetName());
  line["inputs"] = node->GetInputPortCount();
  line["outputs"] = node->GetOutputPortCount();
  // A node can have the subgraph type and yet hold no graph; the null kept here becomes "holds no
  // graph" in the text.
  line["holds"] = held != nullptr ? Json(index.PathOf(held)) : Json(nullptr);
  return line;
}

// Gives plain JSON and strings with no pointers into the index or the model, so the result may
// outlive the index it was made from.
ModelSummary Summarize(const ModelIndex& index) {
  ModelSummary summary;
  for (const ZEPPtr<IZEPGraph>& graph : index.Graphs()) {
    // The graphs held by nodes are not counted: PrintInfoText gets them by subtraction, so 5
    // graphs with 2 top-level ones are shown as 3 held. Each graph adds at most one here, so that
    // difference cannot fall below zero.
    summary.topLevel += graph->IsSubgraph() ? 0 : 1;
    summary.graphs.push_back(GraphSummary(index, graph.Get()));
    for (const ZEPPtr<IZEPNode>& node : Nodes(graph.Get())) {
      const char* plugin = node->GetPlugin();
      const char* type = node->GetType();
      // The first node of a plugin and type creates the entry with a count of zero, and the
      // increment below then makes it 1.
      ModelSummary::TypeCount& count = summary.types[{Text(plugin), Text(type)}];
      if (plugin != nullptr) count.plugin = plugin;
      if (type != nullptr) count.type = type;
      ++count.nodes;
      // Chosen by the type's name and not by whether a graph is held: a node of another type that
      // holds a graph is missing from this list, though it still appears as the holder of that
      // graph.
      if (Text(type) == "subgraph_node") summary.subgraphNodes.push_back(SubgraphNodeSummary(index, graph.Get(), node.Get()));
    }
  }
  return summary;
}

// Takes the summary by value so that its arrays can be moved into the document instead of copied.
void PrintInfoJson(Session& session, ModelSummary summary) {
  Json nodeTypes = Json::array();
  for (const auto& [key, count] : summary.types) {
    nodeTypes.push_back(Json{{"plugin", count.plugin ? Json(*count.plugin) : Json(nullptr)},
                             {"type", count.type ? Json(*count.type) : Json(nullptr)},
                             {"nodes", count.nodes}});
  }
  Json document;
  document["model"] = Json{{"name", NullableText(session.Model()->GetName())},
                           {"load_result", session.LoadResult()},
                           {"meta_loaded", session.LoadResult() != ZEP_S_META_NOT_LOADED}};
  document["graphs"] = std::move(summary.graphs);
  document["subgraph_nodes"] = std::move(summary.subgraphNodes);
  document["node_types"] = std::move(nodeTypes);
  JsonStream(std::cout).Value(document);
  std::cout << "\n";
}

// Null becomes empty text, so an unnamed node is printed with empty parentheses.
std::string JsonText(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// One line for each plugin: its node types, each with its count of nodes.
void PrintNodeTypes(const ModelSummary& summary) {
  // Relies on the map being sorted by plugin and then type: the types of one plugin are
  // neighbours, so a changed plugin is enough to start a new line. An unordered container would
  // print the same plugin several times.
  std::string plugin;
  // Needed because nodes without a plugin have an empty key, which sorts first and equals the
  // initial value of plugin; without the flag their line would start with a comma instead of
  // "(none):".
  bool first = true;
  for (const auto& [key, count] : summary.types) {
    if (first || key.first != plugin) {
      if (!first) std::cout << "\n";
      std::cout << "  " << (key.first.empty() ? "(none)" : key.first) << ":";
      plugin = key.first;
      first = false;
    } else {
      std::cout << ",";
    }
    std::cout << " " << (key.second.empty() ? "(none)" : key.second) << " " << count.nodes;
  }
  // Ends the last plugin's line; a model without nodes has printed nothing and gets no blank line.
  if (!first) std::cout << "\n";
}

void PrintInfoText(Session& session, const ModelSummary& summary) {
  const Json& graphs = summary.graphs;
  std::cout << "model   " << Text(session.Model()->GetName()) << "\n";
  std::cout << "loaded  " << LoadResultText(session.LoadResult(), session.Verbose()) << "\n";
  std::cout << "graphs  " << graphs.size() << " (" << summary.topLevel << " top-level, " << graphs.size() - summary.topLevel
            << " held by subgraph nodes)\n";
  for (const Json& graph : graphs) {
    std::cout << "  " << JsonText(graph["path"]) << ": " << Plural(graph["nodes"].get<std::size_t>(), "node", "nodes") << ", "
              << Plural(graph["edges"].get<std::size_t>(), "edge", "edges");
    const Json& holder = graph["held_by"];
    if (!holder.is_null()) std::cout << ", held by " << JsonText(holder["graphml_id"]) << " (" << JsonText(holder["name"]) << ")";
    std::cout << "\n";
  }
  std::cout << "subgraph nodes  " << summary.subgraphNodes.size() << "\n";
  for (const Json& node : summary.subgraphNodes) {
    std::cout << "  " << JsonText(node["graph"]) << "/" << JsonText(node["graphml_id"]) << " (" << JsonText(node["name"])
              << "): " << Plural(node["inputs"].get<std::size_t>(), "input", "inputs") << ", "
              << Plural(node["outputs"].get<std::size_t>(), "output", "outputs") << ", "
              << (node["holds"].is_null() ? std::string("holds no graph") : "holds " + JsonText(node["holds"])) << "\n";
  }
  std::cout << "plugins and node types\n";
  PrintNodeTypes(summary);
}

// One graph's levels and cycle roots; `failed` takes the first graph the sort failed on.
Json SortSummary(IZEPHierarchicalSort* sort, IZEPGraph* graph, std::string& failed) {
  // A graph that cannot be sorted still gets a full entry, with a level count of 0 and empty
  // arrays, so every entry of the document has the same shape.
  Json entry;
  entry["name"] = NullableText(graph->GetName());
  // The hierarchy asked for below is the outcome of this call, so the order matters. It belongs to
  // the sort and is not released here.
  const ZEPResult result = sort->SortGraph(graph);
  entry["result"] = result;
  IZEPHierarchy* hierarchy = nullptr;  // borrowed from the sort
  // The pointer is reset when the call fails, so one null test below covers a failed sort and a
  // failed lookup alike.
  if (ZEPSucceeded(result) && ZEPFailed(sort->GetHierarchy(graph, &hierarchy))) hierarchy = nullptr;
  if (hierarchy == nullptr && failed.empty()) failed = Text(graph->GetName()) + ": " + Why(result);
  const std::int32_t levelCount = hierarchy != nullptr ? hierarchy->GetLevelCount() : 0;
  entry["level_count"] = levelCount;
  // The reference is last used before the next key is added to the entry, so it does not matter
  // whether adding a key moves the values already stored.
  Json& levels = entry["levels"] = Json::array();
  for (std::int32_t level = 0; level < levelCount; ++level) {
    ZEPPtr<IZEPNodeEnum> nodes;
    Json ids = Json::array();
    // A level whose nodes cannot be listed is still added, as an empty array. PrintSortText
    // numbers levels by their position, so leaving one out would renumber those after it.
    if (ZEPSucceeded(hierarchy->GetNodesAtLevel(level, nodes.GetAddressOf()))) {
      for (const ZEPPtr<IZEPNode>& node : Drain<IZEPNodeEnum, IZEPNode>(nodes.Get())) ids.push_back(NullableText(node->GetGraphmlId()));
    }
    levels.push_back(std::move(ids));
  }
  Json& roots = entry["cycle_roots"] = Json::array();
  ZEPPtr<IZEPNodeEnum> cycleRoots;
  if (hierarchy != nullptr && ZEPSucceeded(hierarchy->EnumCycleRoots(cycleRoots.GetAddressOf()))) {
    for (const ZEPPtr<IZEPNode>& node : Drain<IZEPNodeEnum, IZEPNode>(cycleRoots.Get())) roots.push_back(NullableText(node->GetGraphmlId()));
  }
  return entry;
}

void PrintSortText(const Json& graphs) {
  // Shows "?" for a null id instead of nothing, since the ids are separated by blanks alone and an
  // empty one would vanish from the line.
  auto text = [](const Json& value) { return value.is_string() ? value.get<std::string>() : std::string("?"); };
  for (const Json& entry : graphs) {
    std::cout << text(entry["name"]) << ": " << Plural(entry["level_count"].get<std::size_t>(), "level", "levels") << "\n";
    std::size_t level = 0;
    for (const Json& ids : entry["levels"]) {
      std::cout << "  " << level++ << ":";
      for (const Json& id : ids) std::cout << " " << text(id);
      std::cout << "\n";
    }
    if (!entry["cycle_roots"].empty()) {
      std::cout << "  cycle roots:";
      for (const Json& id : entry["cycle_roots"]) std::cout << " " << text(id);
      std::cout << "\n";
    }
  }
}

}  // namespace

int RunInfo(const GlobalOptions& options, const InfoArgs& args) {
  Session session(options);
  session.Load(args.file);
  // The index is a temporary that ends with this statement, which works because the summary keeps
  // nothing of it.
  ModelSummary summary = Summarize(ModelIndex(session.Model()));
  if (args.json) {
    PrintInfoJson(session, std::move(summary));
  } else {
    PrintInfoText(session, summary);
  }
  return kExitOk;
}

// The dump is written as it is read: only one node or edge is held as JSON at a time, so a
// large model needs little more memory than the model itself.
int RunDump(const GlobalOptions& options, const DumpArgs& args) {
  // Comes before the load so that a wrong output path is reported without first reading a large
  // model.
  RequireOutputDirectory(args.out);
  Session session(options);
  session.Load(args.file);
  session.GuardOtherOutput(args.out);
  IZEPGraphModel* model = session.Model();
  const ModelIndex index(model);

  TextOutput output(args.out);
  // Writes into the stream of output, so output has to be declared first and outlive it.
  JsonStream json(output.Stream());
  json.OpenObject();
  json.Value("model", Json{{"name", NullableText(model->GetName())},
                           {"flags", model->GetFlags()},
                           {"result", session.LoadResult()}});
  json.OpenArray("graphs");
  for (const ZEPPtr<IZEPGraph>& graph : index.Graphs()) {
    json.OpenObject();
    json.Value("name", NullableText(graph->GetName()));
    json.Value("graphml_id", NullableText(graph->GetGraphmlId()));
    json.Value("id", graph->GetId());
    json.Value("flags", graph->GetFlags());
    json.Value("subgraph_of", GraphmlIdOf(index.HolderOf(graph.Get()).node));
    json.Value("properties", PropertiesJson(graph.Get()));
    json.OpenArray("nodes");
    // Each node's JSON lives for one call of the lambda and is written at its end, which is what
    // keeps the memory small; collecting the nodes in an array first would undo that.
    ForEachNode(graph.Get(), [&](IZEPNode* node) {
      Json nodeJson;
      nodeJson["id"] = node->GetId();
      nodeJson["graphml_id"] = NullableText(node->GetGraphmlId());
      nodeJson["name"] = NullableText(node->GetName());
      nodeJson["plugin"] = NullableText(node->GetPlugin());
      nodeJson["type"] = NullableText(node->GetType());
      IZEPGraph* held = node->GetSubgraph();
      // Names the held graph by its GraphML id; the dump of that graph names this node in turn
      // under "subgraph_of", so the link can be followed both ways.
      nodeJson["subgraph"] = held != nullptr ? NullableText(held->GetGraphmlId()) : Json(nullptr);
      nodeJson["properties"] = PropertiesJson(node);
      nodeJson["inputs"] = PortsJson(node, true);
      nodeJson["outputs"] = PortsJson(node, false);
      json.Value(nodeJson);
    });
    json.Close();
    json.OpenArray("edges");
    ForEachEdge(graph.Get(), [&](IZEPEdge* edge) {
      Json edgeJson;
      edgeJson["id"] = edge->GetId();
      edgeJson["graphml_id"] = NullableText(edge->GetGraphmlId());
      edgeJson["name"] = NullableText(edge->GetName());
      edgeJson["source"] = GraphmlIdOf(edge->GetSourceNode());
      edgeJson["source_port"] = edge->GetSourcePortIndex();
      edgeJson["target"] = GraphmlIdOf(edge->GetTargetNode());
      edgeJson["target_port"] = edge->GetTargetPortIndex();
      edgeJson["properties"] = PropertiesJson(edge);
      json.Value(edgeJson);
    });
    // The first Close ends the edges array and the second the graph's object; they have to mirror
    // the Open calls of the loop, or the next graph would be nested inside this one.
    json.Close();
    json.Close();
  }
  // The graphs array and the outer object are still open at this point and are left to Finish.
  // Commit follows it so that the output is committed with the whole document in it.
  json.Finish();
  output.Commit();
  return kExitOk;
}

// The exit status carries the verdict: kExitFindings when at least one finding reaches the
// --fail-on level, else kExitOk. A check that itself failed ends in Failure before that verdict is
// reached.
int RunCheck(const GlobalOptions& options, const CheckArgs& args) {
  Session session(options);
  session.Load(args.file);
  const CheckOutcome outcome = RunRuleCheck(session.Context(), session.Model(), session.Findings());
  const SubjectIndex subjects(session.Model());

  std::size_t failing = 0;
  // The level decides the exit status and not what is listed: with levels 1, 2 and 2 and a failOn
  // of 2, three findings are printed and failing is 2.
  for (const Finding& finding : outcome.findings) failing += finding.level >= args.failOn ? 1 : 0;

  if (args.json) {
    Json document;
    document["result"] = outcome.result;
    Json& findings = document["findings"] = Json::array();
    for (const Finding& finding : outcome.findings) {
      const Subject subject = subjects.Find(finding.subject);
      Json entry;
      entry["reports"] = finding.reports;
      entry["rule_id"] = finding.ruleId;
      entry["rule"] = session.Findings()->RuleTitle(finding.ruleId);
      entry["kind"] = finding.kind;
      entry["level"] = finding.level;
      // An empty kind means that the index does not know the object; the finding is still
      // reported, with a null subject here and "(unknown subject)" in the text.
      if (subject.kind.empty()) {
        entry["subject"] = nullptr;
      } else {
        entry["subject"] = Json{{"kind", subject.kind}, {"graph", subject.graph}, {"graphml_id", subject.graphmlId}};
      }
      findings.push_back(std::move(entry));
    }
    JsonStream(std::cout).Value(document);
    std::cout << "\n";
  } else {
    for (const Finding& finding : outcome.findings) {
      std::string path;
      // Joins the reports with slashes, the first without one: "a" and "b" give "a/b".
      for (const std::string& report : finding.reports) path += (path.empty() ? "" : "/") + report;
      const Subject subject = subjects.Find(finding.subject);
      std::cout << path << ": level " << finding.level << ": " << session.Findings()->RuleTitle(finding.ruleId) << ": "
                << (subject.kind.empty() ? std::string("(unknown subject)")
                                         : subject.kind + " " + subject.graphmlId + " (" + subject.name + ")")
                << "\n";
    }
  }
  // Placed after the printing so that findings made before the failure are not lost.
  if (ZEPFailed(outcome.result)) Failure("the rule check failed on graph " + outcome.failedGraph + ": " + Why(outcome.result));
  if (!session.Quiet()) {
    // The findings are flushed first so that the summary follows them when both streams go to one
    // terminal. Being on standard error, it also leaves the JSON on standard output parseable.
    std::cout.flush();
    std::fprintf(stderr, "zepgraph: %zu findings, %zu at level %u or above\n", outcome.findings.size(), failing,
                 args.failOn);
  }
  return failing > 0 ? kExitFindings : kExitOk;
}

int RunSort(const GlobalOptions& options, const SortArgs& args) {
  Session session(options);
  session.Load(args.file);
  ZEPPtr<IZEPHierarchicalSort> sort = zephost::QueryService<IZEPHierarchicalSort>(session.Context(), GUID_89C9E2A4);
  if (!sort) Failure("the context holds no hierarchical sort");

  std::vector<ZEPPtr<IZEPGraph>> graphs;
  if (args.graph.empty()) {
    graphs = AllGraphs(session.Model());
  } else {
    graphs.push_back(GraphByName(session.Model(), args.graph));
  }

  Json document;
  Json& graphsJson = document["graphs"] = Json::array();
  std::string failed;
  // One failing graph does not stop the others: failed keeps the first failure, the whole document
  // is printed, and then the command ends with that failure.
  for (const ZEPPtr<IZEPGraph>& graph : graphs) graphsJson.push_back(SortSummary(sort.Get(), graph.Get(), failed));
  if (args.json) {
    JsonStream(std::cout).Value(document);
    std::cout << "\n";
  } else {
    PrintSortText(graphsJson);
  }
  if (!failed.empty()) Failure("the hierarchical sort failed on graph " + failed);
  return kExitOk;
}

}  // namespace zepgraph
