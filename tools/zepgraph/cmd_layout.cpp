// layout: the custom layout of the library or, with --layered, the reference host's layered
// layout; both give one document (layout.schema.json), printed as JSON or as text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>

#include "commands.h"
#include "json_out.h"
#include "layered.h"
#include "model_access.h"

namespace zepgraph {

namespace {

constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

// A coordinate rounded to whole units; one beyond the 64-bit range is held at its ends.
std::int64_t Whole(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (value >= kLimit) return kMost;
  if (value <= -kLimit) return kLeast;
  return static_cast<std::int64_t>(std::llround(value));
}

// The box of extreme positions spans more than 64 bits: it is computed wider and each side held
// at the ends of the 64-bit range.
__extension__ using Wide = __int128;

std::int64_t Held(Wide value) { return static_cast<std::int64_t>(std::clamp<Wide>(value, kLeast, kMost)); }

Json BoxJson(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
  return Json{{"left", left}, {"top", top}, {"right", right}, {"bottom", bottom}};
}

Json NodeJson(IZEPNode* node, const Json& x, const Json& y) {
  return Json{{"graphml_id", NullableText(node->GetGraphmlId())}, {"name", NullableText(node->GetName())}, {"x", x}, {"y", y}};
}

// The custom layout puts every node of the graphs marked for recomputation at its stored
// position; each graph's box is the nodes' extent with a margin of a twentieth.
Json CustomLayout(const Session& session) {
  IZEPGraphModel* model = session.Model();
  ZEPPtr<IZEPLayout> layout;
  ZEPResult result = ZEPCreateCustomLayout(session.Context(), &GUID_EF79EDD9, layout.GetAddressOf());
  if (ZEPFailed(result) || !layout) Failure("the custom layout cannot be had: " + Why(result));
  std::string name = "layout";
  IZEPGuiAction* action = nullptr;
  if (ZEPSucceeded(layout->QueryGuiAction(&GUID_4B2C3452, &action)) && action != nullptr) {
    // The action's reference is one on the layout.
    const ZEPPtr<IZEPLayout> actionReference = ZEPPtr<IZEPLayout>::Adopt(layout.Get());
    name = Text(action->GetName());
  }

  // Graphs marked for recomputation are the ones the layout lays out.
  std::vector<ZEPPtr<IZEPGraph>> laidOut;
  for (ZEPPtr<IZEPGraph>& graph : AllGraphs(model)) {
    if ((graph->GetFlags() & ZEP_GRAPH_FLAG_LAYOUT_STALE) != 0) laidOut.push_back(std::move(graph));
  }
  result = layout->Compute();
  if (ZEPFailed(result)) Failure("the " + name + " failed: " + Why(result));

  const LayoutBox box = layout->GetBoundingBox();
  const ModelIndex index(model);
  Json document;
  document["layout"] = name;
  document["bounding_box"] = box.empty ? Json(nullptr) : BoxJson(Whole(box.left), Whole(box.top), Whole(box.right), Whole(box.bottom));
  Json& graphs = document["graphs"] = Json::array();
  for (const ZEPPtr<IZEPGraph>& graph : laidOut) {
    std::int64_t minX = kMost, minY = kMost, maxX = kLeast, maxY = kLeast;
    Json nodes = Json::array();
    ForEachNode(graph.Get(), [&](IZEPNode* node) {
      const std::optional<std::int64_t> x = Integer(PropertyValue(node, "all::node", "x_position"));
      const std::optional<std::int64_t> y = Integer(PropertyValue(node, "all::node", "y_position"));
      const bool placed = x && y;
      if (placed) {
        minX = std::min(minX, *x);
        maxX = std::max(maxX, *x);
        minY = std::min(minY, *y);
        maxY = std::max(maxY, *y);
      }
      nodes.push_back(NodeJson(node, placed ? Json(*x) : Json(nullptr), placed ? Json(*y) : Json(nullptr)));
    });
    Json entry;
    entry["name"] = NullableText(graph->GetName());
    entry["path"] = index.PathOf(graph.Get());
    if (minX > maxX) {
      entry["box"] = nullptr;
    } else {
      const Wide w = Wide{maxX} - minX, h = Wide{maxY} - minY, dx = w / 20, dy = h / 20;
      const Wide left = minX - dx, top = minY - dy;
      entry["box"] = BoxJson(Held(left), Held(top), Held(left + w + 2 * dx), Held(top + h + 2 * dy));
    }
    entry["nodes"] = std::move(nodes);
    graphs.push_back(std::move(entry));
  }
  return document;
}

// The layered layout of every graph, each from (0, 0): its box is the extent of its boxes, and
// the document also has each node's level, place in its column and size, and each edge's line.
Json LayeredLayout(const Session& session) {
  const zephost::LayeredLayout layout = LayOutLayered(session, true);
  const ModelIndex index(session.Model());
  Json document;
  document["layout"] = "layered";
  std::int64_t right = 0, bottom = 0;
  for (const zephost::LayeredGraph& graph : layout.graphs) {
    right = std::max(right, Whole(graph.width));
    bottom = std::max(bottom, Whole(graph.height));
  }
  document["bounding_box"] = layout.graphs.empty() ? Json(nullptr) : BoxJson(0, 0, right, bottom);
  Json& graphs = document["graphs"] = Json::array();
  for (const zephost::LayeredGraph& graph : layout.graphs) {
    Json entry;
    entry["name"] = NullableText(graph.graph->GetName());
    entry["path"] = index.PathOf(graph.graph);
    entry["box"] = graph.nodes.empty() ? Json(nullptr) : BoxJson(0, 0, Whole(graph.width), Whole(graph.height));
    Json& nodes = entry["nodes"] = Json::array();
    for (const zephost::LayeredNode& node : graph.nodes) {
      Json placed = NodeJson(node.node, Whole(node.x), Whole(node.y));
      placed["level"] = node.level;
      placed["order"] = node.order;
      placed["width"] = Whole(node.width);
      placed["height"] = Whole(node.height);
      nodes.push_back(std::move(placed));
    }
    entry["holder"] = graph.holder != nullptr ? NullableText(graph.holder->GetGraphmlId()) : Json(nullptr);
    entry["level_count"] = graph.levelCount;
    entry["crossings"] = graph.crossings;
    Json& edges = entry["edges"] = Json::array();
    for (const zephost::LayeredEdge& edge : graph.edges) {
      Json points = Json::array();
      for (const zephost::LayeredPoint& point : zephost::EdgeLine(graph, edge)) {
        points.push_back(Json::array({Whole(point.x), Whole(point.y)}));
      }
      edges.push_back(Json{{"graphml_id", NullableText(edge.edge->GetGraphmlId())},
                           {"source", NullableText(graph.nodes[edge.source].node->GetGraphmlId())},
                           {"target", NullableText(graph.nodes[edge.target].node->GetGraphmlId())},
                           {"points", std::move(points)}});
    }
    graphs.push_back(std::move(entry));
  }
  return document;
}

std::string TextOf(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

std::string BoxText(const Json& box) {
  return "left " + std::to_string(box["left"].get<std::int64_t>()) + " top " + std::to_string(box["top"].get<std::int64_t>()) +
         " right " + std::to_string(box["right"].get<std::int64_t>()) + " bottom " +
         std::to_string(box["bottom"].get<std::int64_t>());
}

// The document as text: the layout's extent, then each graph and each node's position (and with
// the layered layout the levels, the extent and crossings of each graph and each node's level).
void PrintLayout(const Json& document, bool layered) {
  const Json& box = document["bounding_box"];
  if (layered) {
    std::cout << "layered layout: " << Plural(document["graphs"].size(), "graph", "graphs") << "\n";
  } else {
    std::cout << TextOf(document["layout"]) << ": " << (box.is_null() ? std::string("empty bounding box") : "bounding box " + BoxText(box))
              << "\n";
  }
  for (const Json& graph : document["graphs"]) {
    if (layered) {
      const Json& extent = graph["box"];
      const std::int64_t width = extent.is_null() ? 0 : extent["right"].get<std::int64_t>();
      const std::int64_t height = extent.is_null() ? 0 : extent["bottom"].get<std::int64_t>();
      std::cout << "graph " << TextOf(graph["path"]) << ": " << Plural(graph["level_count"].get<std::size_t>(), "level", "levels")
                << ", " << width << " x " << height << ", " << Plural(graph["crossings"].get<std::size_t>(), "crossing", "crossings")
                << "\n";
    } else {
      std::cout << "graph " << TextOf(graph["name"]) << ": "
                << (graph["box"].is_null() ? std::string("no positioned nodes") : "box " + BoxText(graph["box"])) << "\n";
    }
    for (const Json& node : graph["nodes"]) {
      std::cout << "  " << TextOf(node["graphml_id"]) << " (" << TextOf(node["name"]) << "): ";
      if (node["x"].is_null()) {
        std::cout << "no position";
      } else {
        std::cout << "(" << node["x"].get<std::int64_t>() << ", " << node["y"].get<std::int64_t>() << ")";
      }
      if (layered) std::cout << " level " << node["level"].get<std::int32_t>();
      std::cout << "\n";
    }
  }
}

}  // namespace

zephost::LayeredLayout LayOutLayered(const Session& session, bool store) {
  zephost::LayeredLayoutOptions options;
  options.store = store;
  zephost::LayeredLayout layout;
  const Stopwatch watch;
  const ZEPResult result = zephost::LayOutModel(session.Context(), options, layout);
  if (ZEPFailed(result)) Failure("the layered layout failed: " + Why(result));
  session.Timing("the layered layout", watch.Seconds());
  return layout;
}

int RunLayout(const GlobalOptions& options, const LayoutArgs& args) {
  if (!args.out.empty()) RequireOutputDirectory(args.out);
  Session session(options);
  session.Load(args.file);
  Json document = args.layered ? LayeredLayout(session) : CustomLayout(session);
  std::vector<std::string> saved;
  if (!args.out.empty()) saved = session.Save(args.out);

  if (args.json) {
    document["saved"] = MainFirst(saved);
    JsonStream(std::cout).Value(document);
    std::cout << "\n";
    return kExitOk;
  }
  PrintLayout(document, args.layered);
  if (args.out.empty()) {
    if (!session.Quiet()) {
      std::cout.flush();
      std::fprintf(stderr, "zepgraph: the positions were not saved (-o OUT saves them)\n");
    }
  } else {
    PrintSaved(saved);
  }
  return kExitOk;
}

}  // namespace zepgraph
