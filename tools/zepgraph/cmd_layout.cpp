// layout --layered: the reference host's layered layout, its positions as text or JSON.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "layered.h"
#include "model_access.h"

namespace zepgraph {

namespace {

using Json = nlohmann::ordered_json;

std::int64_t Whole(double value) { return static_cast<std::int64_t>(std::llround(value)); }

Json PointJson(const zephost::LayeredPoint& point) { return Json::array({Whole(point.x), Whole(point.y)}); }

}  // namespace

zephost::LayeredLayout LayOutLayered(const Session& session, bool store) {
  zephost::LayeredLayoutOptions options;
  options.store = store;
  zephost::LayeredLayout layout;
  const Stopwatch watch;
  const ZEPResult result = zephost::LayOutModel(session.Context(), options, layout);
  if (ZEPFailed(result)) Failure("the layered layout failed: " + ResultName(result));
  session.Timing("the layered layout", watch.Seconds());
  return layout;
}

int RunLayered(const GlobalOptions& options, const LayoutArgs& args) {
  Session session(options);
  session.Load(args.file);
  const zephost::LayeredLayout layout = LayOutLayered(session, true);
  const ModelIndex index(session.Model());

  if (args.json) {
    Json document;
    document["layout"] = "layered";
    Json& graphs = document["graphs"] = Json::array();
    for (const zephost::LayeredGraph& graph : layout.graphs) {
      Json entry;
      entry["name"] = Text(graph.graph->GetName());
      entry["path"] = index.PathOf(graph.graph);
      entry["holder"] = graph.holder != nullptr ? Json(Text(graph.holder->GetGraphmlId())) : Json(nullptr);
      entry["level_count"] = graph.levelCount;
      entry["width"] = Whole(graph.width);
      entry["height"] = Whole(graph.height);
      entry["crossings"] = graph.crossings;
      Json& nodes = entry["nodes"] = Json::array();
      for (const zephost::LayeredNode& node : graph.nodes) {
        nodes.push_back(Json{{"id", Text(node.node->GetGraphmlId())},
                             {"name", Text(node.node->GetName())},
                             {"level", node.level},
                             {"order", node.order},
                             {"x", Whole(node.x)},
                             {"y", Whole(node.y)},
                             {"width", Whole(node.width)},
                             {"height", Whole(node.height)}});
      }
      Json& edges = entry["edges"] = Json::array();
      for (const zephost::LayeredEdge& edge : graph.edges) {
        Json points = Json::array();
        for (const zephost::LayeredPoint& point : zephost::EdgeLine(graph, edge)) points.push_back(PointJson(point));
        edges.push_back(Json{{"id", Text(edge.edge->GetGraphmlId())},
                             {"source", Text(graph.nodes[edge.source].node->GetGraphmlId())},
                             {"target", Text(graph.nodes[edge.target].node->GetGraphmlId())},
                             {"points", std::move(points)}});
      }
      graphs.push_back(std::move(entry));
    }
    std::cout << document.dump(2) << "\n";
  } else {
    std::cout << "layered layout: " << Plural(layout.graphs.size(), "graph", "graphs") << "\n";
    for (const zephost::LayeredGraph& graph : layout.graphs) {
      std::cout << "graph " << index.PathOf(graph.graph) << ": " << Plural(static_cast<std::size_t>(graph.levelCount), "level", "levels")
                << ", " << Whole(graph.width) << " x " << Whole(graph.height) << ", "
                << Plural(static_cast<std::size_t>(graph.crossings), "crossing", "crossings") << "\n";
      for (const zephost::LayeredNode& node : graph.nodes) {
        std::cout << "  " << Describe(node.node) << ": (" << Whole(node.x) << ", " << Whole(node.y) << ") level "
                  << node.level << "\n";
      }
    }
  }
  SaveLaidOut(session, args.out, args.json);
  return kExitOk;
}

}  // namespace zepgraph
