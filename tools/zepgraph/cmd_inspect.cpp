// info, dump, check and sort: commands that read a model and report on it.
#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "model_access.h"

namespace zepgraph {

using Json = nlohmann::ordered_json;

namespace {

Json NullableText(const char* text) { return text != nullptr ? Json(text) : Json(nullptr); }

Json PropertiesJson(IZEPPropertyModel* container) {
  Json properties = Json::object();
  for (const PropertyText& property : Properties(container)) {
    properties[property.fullName] = property.value ? Json(*property.value) : Json(nullptr);
  }
  return properties;
}

Json PortsJson(IZEPNode* node, bool inputs) {
  Json ports = Json::array();
  const std::uint32_t count = inputs ? node->GetInputPortCount() : node->GetOutputPortCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    IZEPPort* port = inputs ? node->GetInputPort(static_cast<std::int32_t>(i)) : node->GetOutputPort(static_cast<std::int32_t>(i));
    if (port == nullptr) continue;
    Json entry;
    entry["index"] = port->GetIndex();
    entry["name"] = NullableText(port->GetName());
    entry["data_type"] = NullableText(port->GetDataType());
    entry["flags"] = port->GetFlags();
    entry["alias_node_id"] = port->GetAliasNodeId();
    entry["alias_port_index"] = port->GetAliasPortIndex();
    entry["outer_port_index"] = port->GetOuterPortIndex();
    entry["edges"] = port->GetEdgeCount();
    entry["connections"] = port->GetConnectionCount();
    ports.push_back(std::move(entry));
  }
  return ports;
}

Json GraphmlIdOf(IZEPNode* node) { return node != nullptr ? NullableText(node->GetGraphmlId()) : Json(nullptr); }

std::string LoadResultText(ZEPResult result) {
  if (result == ZEP_S_META_NOT_LOADED) return "8 (the meta document was not loaded)";
  if (result == 6) return "6 (an old document, taken care of by a listener)";
  return ResultName(result);
}

}  // namespace

int RunInfo(const GlobalOptions& options, const InfoArgs& args) {
  Session session(options);
  session.Load(args.file);
  IZEPGraphModel* model = session.Model();
  const ModelIndex index(model);

  std::size_t topLevel = 0;
  for (const ZEPPtr<IZEPGraph>& graph : index.Graphs()) topLevel += graph->IsSubgraph() ? 0 : 1;
  std::cout << "model   " << Text(model->GetName()) << "\n";
  std::cout << "loaded  " << LoadResultText(session.LoadResult()) << "\n";
  std::cout << "graphs  " << index.Graphs().size() << " (" << topLevel << " top-level, "
            << index.Graphs().size() - topLevel << " held by subgraph nodes)\n";

  std::map<std::string, std::map<std::string, std::size_t>> types;  // plugin -> type -> nodes
  std::vector<std::string> subgraphNodes;
  for (const ZEPPtr<IZEPGraph>& graph : index.Graphs()) {
    std::cout << "  " << index.PathOf(graph.Get()) << ": " << Plural(graph->GetNodeCount(), "node", "nodes") << ", "
              << Plural(graph->GetEdgeCount(), "edge", "edges");
    const Holder holder = index.HolderOf(graph.Get());
    if (holder.node != nullptr) std::cout << ", held by " << Describe(holder.node);
    std::cout << "\n";
    for (const ZEPPtr<IZEPNode>& node : Nodes(graph.Get())) {
      ++types[Text(node->GetPlugin())][Text(node->GetType())];
      if (Text(node->GetType()) != "subgraph_node") continue;
      std::string line = index.PathOf(graph.Get()) + "/" + Describe(node.Get()) + ": " +
                         Plural(node->GetInputPortCount(), "input", "inputs") + ", " +
                         Plural(node->GetOutputPortCount(), "output", "outputs") + ", ";
      IZEPGraph* held = node->GetSubgraph();
      line += held != nullptr ? "holds " + Text(held->GetName()) : std::string("holds no graph");
      subgraphNodes.push_back(std::move(line));
    }
  }
  std::cout << "subgraph nodes  " << subgraphNodes.size() << "\n";
  for (const std::string& line : subgraphNodes) std::cout << "  " << line << "\n";
  std::cout << "plugins and node types\n";
  for (const auto& [plugin, kinds] : types) {
    std::cout << "  " << (plugin.empty() ? "(none)" : plugin) << ":";
    const char* separator = " ";
    for (const auto& [type, count] : kinds) {
      std::cout << separator << (type.empty() ? "(none)" : type) << " " << count;
      separator = ", ";
    }
    std::cout << "\n";
  }
  return kExitOk;
}

int RunDump(const GlobalOptions& options, const DumpArgs& args) {
  Session session(options);
  session.Load(args.file);
  IZEPGraphModel* model = session.Model();
  const ModelIndex index(model);

  Json document;
  Json& modelJson = document["model"];
  modelJson["name"] = NullableText(model->GetName());
  modelJson["flags"] = model->GetFlags();
  modelJson["result"] = session.LoadResult();
  Json& graphs = document["graphs"] = Json::array();
  for (const ZEPPtr<IZEPGraph>& graph : index.Graphs()) {
    Json graphJson;
    graphJson["name"] = NullableText(graph->GetName());
    graphJson["graphml_id"] = NullableText(graph->GetGraphmlId());
    graphJson["id"] = graph->GetId();
    graphJson["flags"] = graph->GetFlags();
    graphJson["subgraph_of"] = GraphmlIdOf(index.HolderOf(graph.Get()).node);
    graphJson["properties"] = PropertiesJson(graph.Get());
    Json& nodes = graphJson["nodes"] = Json::array();
    for (const ZEPPtr<IZEPNode>& node : Nodes(graph.Get())) {
      Json nodeJson;
      nodeJson["id"] = node->GetId();
      nodeJson["graphml_id"] = NullableText(node->GetGraphmlId());
      nodeJson["name"] = NullableText(node->GetName());
      nodeJson["plugin"] = NullableText(node->GetPlugin());
      nodeJson["type"] = NullableText(node->GetType());
      IZEPGraph* held = node->GetSubgraph();
      nodeJson["subgraph"] = held != nullptr ? NullableText(held->GetGraphmlId()) : Json(nullptr);
      nodeJson["properties"] = PropertiesJson(node.Get());
      nodeJson["inputs"] = PortsJson(node.Get(), true);
      nodeJson["outputs"] = PortsJson(node.Get(), false);
      nodes.push_back(std::move(nodeJson));
    }
    Json& edges = graphJson["edges"] = Json::array();
    for (const ZEPPtr<IZEPEdge>& edge : Edges(graph.Get())) {
      Json edgeJson;
      edgeJson["id"] = edge->GetId();
      edgeJson["graphml_id"] = NullableText(edge->GetGraphmlId());
      edgeJson["name"] = NullableText(edge->GetName());
      edgeJson["source"] = GraphmlIdOf(edge->GetSourceNode());
      edgeJson["source_port"] = edge->GetSourcePortIndex();
      edgeJson["target"] = GraphmlIdOf(edge->GetTargetNode());
      edgeJson["target_port"] = edge->GetTargetPortIndex();
      edgeJson["properties"] = PropertiesJson(edge.Get());
      edges.push_back(std::move(edgeJson));
    }
    graphs.push_back(std::move(graphJson));
  }
  std::cout << document.dump(2) << "\n";
  return kExitOk;
}

int RunCheck(const GlobalOptions& options, const CheckArgs& args) {
  Session session(options);
  session.Load(args.file);
  const CheckOutcome outcome = RunRuleCheck(session.Context(), session.Model(), session.Findings());
  const SubjectIndex subjects(session.Model());

  std::size_t failing = 0;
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
      if (subject.kind.empty()) {
        entry["subject"] = nullptr;
      } else {
        entry["subject"] = Json{{"kind", subject.kind}, {"graph", subject.graph}, {"graphml_id", subject.graphmlId}};
      }
      findings.push_back(std::move(entry));
    }
    std::cout << document.dump(2) << "\n";
  } else {
    for (const Finding& finding : outcome.findings) {
      std::string path;
      for (const std::string& report : finding.reports) path += (path.empty() ? "" : "/") + report;
      const Subject subject = subjects.Find(finding.subject);
      std::cout << path << ": level " << finding.level << ": " << session.Findings()->RuleTitle(finding.ruleId) << ": "
                << (subject.kind.empty() ? std::string("(unknown subject)")
                                         : subject.kind + " " + subject.graphmlId + " (" + subject.name + ")")
                << "\n";
    }
  }
  if (ZEPFailed(outcome.result)) Failure("the rule check failed on graph " + outcome.failedGraph + ": " + ResultName(outcome.result));
  if (!session.Quiet()) {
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
  for (const ZEPPtr<IZEPGraph>& graph : graphs) {
    Json entry;
    entry["name"] = NullableText(graph->GetName());
    const ZEPResult result = sort->SortGraph(graph.Get());
    entry["result"] = result;
    IZEPHierarchy* hierarchy = nullptr;  // borrowed from the sort
    if (ZEPSucceeded(result) && ZEPFailed(sort->GetHierarchy(graph.Get(), &hierarchy))) hierarchy = nullptr;
    if (hierarchy == nullptr && failed.empty()) failed = Text(graph->GetName()) + ": " + ResultName(result);
    const std::int32_t levelCount = hierarchy != nullptr ? hierarchy->GetLevelCount() : 0;
    entry["level_count"] = levelCount;
    Json& levels = entry["levels"] = Json::array();
    for (std::int32_t level = 0; level < levelCount; ++level) {
      ZEPPtr<IZEPNodeEnum> nodes;
      Json ids = Json::array();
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
    graphsJson.push_back(std::move(entry));
  }

  if (args.json) {
    std::cout << document.dump(2) << "\n";
  } else {
    auto text = [](const Json& value) { return value.is_string() ? value.get<std::string>() : std::string("?"); };
    for (const Json& entry : graphsJson) {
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
  if (!failed.empty()) Failure("the hierarchical sort failed on graph " + failed);
  return kExitOk;
}

}  // namespace zepgraph
