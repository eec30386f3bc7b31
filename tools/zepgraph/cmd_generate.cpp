// generate: a reproducible synthetic model for benchmarks and trials. One graph of typed nodes
// of the example plugins, each with two input and two output ports and values of both storage
// classes, joined by mostly acyclic edges.
#include <cmath>
#include <iostream>
#include <unordered_set>

#include "commands.h"
#include "model_access.h"

namespace zepgraph {

namespace {

// splitmix64: the same sequence on every platform and standard library, unlike the
// distributions of <random>.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In [0, bound) for bound > 0; the modulo bias is negligible for the bounds used here.
  std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }

 private:
  std::uint64_t state_;
};

struct NodeKind {
  const char* plugin;
  const char* type;
  const char* portType;
};

// Node kinds of the example configuration (examples/config).
constexpr NodeKind kKinds[] = {
    {"imaging", "camera", "vision$unsigned short"}, {"imaging", "file_reader", "vision$float"},
    {"imaging", "blur", "vision$float"},            {"imaging", "threshold", "vision$unsigned short"},
    {"imaging", "blend", "vision$float"},           {"imaging", "display", "vision$float"},
    {"math", "add", "double"},                      {"math", "multiply", "double"},
    {"math", "round", "double"},                    {"math", "constant", "double"},
};

// One edge in twenty goes back to an earlier node (and may close a cycle); the others go
// forward to one of the next few nodes, so that the graph has long paths and local structure.
constexpr std::uint64_t kBackwardOneIn = 20;
constexpr std::uint64_t kForwardWindow = 64;
constexpr int kTriesPerEdge = 32;

IZEPProperty* FindProperty(IZEPPropertyManager* manager, const char* nameSpace, const char* name) {
  IZEPProperty* property = nullptr;  // borrowed from the manager
  if (ZEPFailed(manager->FindProperty(nameSpace, name, &property)) || property == nullptr) {
    Failure(std::string("the model has no property ") + nameSpace + "::" + name);
  }
  return property;
}

void Set(IZEPNode* node, IZEPProperty* property, const ZEPPropertyValue& value) {
  const ZEPResult result = node->SetPropertyValue(property, &value);
  if (ZEPFailed(result)) Failure(std::string("cannot set ") + Text(property->GetFullName()) + ": " + Why(result));
}

// The values every generated node carries: one of the main document, three of the meta one.
struct NodeValues {
  ZEPPtr<IZEPPropertyManager> manager;  // lends the properties
  IZEPProperty* weight;
  IZEPProperty* averageTime;
  IZEPProperty* x;
  IZEPProperty* y;
};

NodeValues FindNodeValues(IZEPGraphModel* model) {
  NodeValues values{};
  ZEPPtr<IZEPPropertyManager>& manager = values.manager;
  const ZEPResult result = model->QueryObject(&GUID_A37D412B, manager.PutVoid());
  if (ZEPFailed(result) || !manager) Failure("the model has no property manager: " + Why(result));
  values.weight = FindProperty(manager.Get(), "all::node", "weight");                                   // main document
  values.averageTime = FindProperty(manager.Get(), "all::node::performance_metrics", "node_avg_time");  // meta
  values.x = FindProperty(manager.Get(), "all::node", "x_position");                                    // meta
  values.y = FindProperty(manager.Get(), "all::node", "y_position");                                    // meta
  return values;
}

// `count` nodes of random kinds on a grid, added to the graph in order.
std::vector<ZEPPtr<IZEPNode>> AddNodes(IZEPGraph* graph, std::uint64_t count, const NodeValues& values, Random& random) {
  const std::uint64_t columns = static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(count))));
  std::vector<ZEPPtr<IZEPNode>> nodes;
  nodes.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    ZEPPtr<IZEPNode> node;
    ZEPResult result = graph->CreateInstance(&GUID_0E8D4F0A, node.PutVoid());
    if (ZEPFailed(result) || !node) Failure("cannot create a node: " + Why(result));
    const NodeKind& kind = kKinds[random.Below(std::size(kKinds))];
    result = node->SetType(kind.plugin, kind.type);
    if (ZEPSucceeded(result)) result = node->SetInputPortCount(2);
    if (ZEPSucceeded(result)) result = node->SetOutputPortCount(2);
    if (ZEPFailed(result)) Failure(std::string("cannot set up a node of type ") + kind.type + ": " + Why(result));
    for (std::int32_t port = 0; port < 2; ++port) {
      node->GetInputPort(port)->SetDataType(kind.portType);
      node->GetOutputPort(port)->SetDataType(kind.portType);
    }
    Set(node.Get(), values.weight, ZEPMakePropertyValue(static_cast<double>(random.Below(10000)) / 100.0));
    Set(node.Get(), values.averageTime, ZEPMakePropertyValue(static_cast<double>(random.Below(1000000)) / 1000.0));
    Set(node.Get(), values.x, ZEPMakePropertyValue(static_cast<std::int64_t>((i % columns) * 200)));
    Set(node.Get(), values.y, ZEPMakePropertyValue(static_cast<std::int64_t>((i / columns) * 120)));
    result = graph->AddNode(node.Get());
    if (ZEPFailed(result)) Failure("cannot add a node: " + Why(result));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Where an edge goes: source and target node numbers, source and target ports.
struct EdgePlace {
  std::uint64_t s = 0, t = 0, sp = 0, tp = 0;
};

// The places taken among `n` nodes; one key a place: (source * n + target) * 4 + source port *
// 2 + target port.
class EdgePlaces {
 public:
  EdgePlaces(std::uint64_t n, std::uint64_t edges) : n_(n) { used_.reserve(edges); }

  // A random free place for edge `e`: forward mostly, else the next free combination after a
  // random one (a dense request).
  EdgePlace Take(Random& random, std::uint64_t e) {
    const std::uint64_t n = n_;
    EdgePlace place;
    bool found = false;
    for (int attempt = 0; attempt < kTriesPerEdge && !found; ++attempt) {
      place.s = random.Below(n);
      const bool back = place.s > 0 && (place.s == n - 1 || random.Below(kBackwardOneIn) == 0);
      place.t = back ? random.Below(place.s) : place.s + 1 + random.Below(std::min(kForwardWindow, n - 1 - place.s));
      place.sp = random.Below(2);
      place.tp = random.Below(2);
      found = used_.count(Key(place)) == 0;
    }
    for (std::uint64_t k = random.Below(n * n * 4), step = 0; !found && step < n * n * 4; ++step, k = (k + 1) % (n * n * 4)) {
      place = EdgePlace{k / 4 / n, k / 4 % n, k / 2 % 2, k % 2};
      found = place.s != place.t && used_.count(k) == 0;
    }
    if (!found) Failure("no free place for edge " + std::to_string(e));
    used_.insert(Key(place));
    return place;
  }

 private:
  std::uint64_t Key(const EdgePlace& place) const { return (place.s * n_ + place.t) * 4 + place.sp * 2 + place.tp; }

  std::uint64_t n_;
  std::unordered_set<std::uint64_t> used_;
};

void AddEdge(IZEPGraph* graph, const std::vector<ZEPPtr<IZEPNode>>& nodes, const EdgePlace& place) {
  ZEPPtr<IZEPEdge> edge;
  ZEPResult result = graph->CreateInstance(&GUID_E6C86024, edge.PutVoid());
  if (ZEPFailed(result) || !edge) Failure("cannot create an edge: " + Why(result));
  result = edge->SetSource(nodes[place.s].Get(), static_cast<std::uint32_t>(place.sp));
  if (ZEPSucceeded(result)) result = edge->SetTarget(nodes[place.t].Get(), static_cast<std::uint32_t>(place.tp));
  if (ZEPSucceeded(result)) result = graph->AddEdge(edge.Get());
  if (ZEPFailed(result)) Failure("cannot add an edge: " + Why(result));
}

}  // namespace

int RunGenerate(const GlobalOptions& options, const GenerateArgs& args) {
  // A model takes about 2.6 kB of memory per node or edge while it is built and saved: the bound
  // keeps a slip of a digit from taking all of it (and the ids well within 32 bits).
  constexpr std::uint64_t kMaxObjects = 5'000'000;
  if (args.nodes == 0) UsageError("generate needs at least one node (--nodes)");
  if (args.nodes > kMaxObjects || args.edges > kMaxObjects - args.nodes) {
    UsageError("generate makes at most " + std::to_string(kMaxObjects) + " nodes and edges together (about 13 GB of memory); " +
               "--nodes " + std::to_string(args.nodes) + " and --edges " + std::to_string(args.edges) + " ask for more");
  }
  // Edges join distinct nodes, from one of two outputs to one of two inputs, at most once.
  const std::uint64_t possible = args.nodes * (args.nodes - 1) * 4;
  if (args.edges > possible) {
    UsageError(std::to_string(args.nodes) + " nodes allow at most " + std::to_string(possible) + " edges");
  }
  // The output is checked before the model is built, which takes a while for large ones.
  RequireGraphmlOutput(args.out);
  RequireOutputDirectory(args.out);

  Session session(options);
  IZEPGraphModel* model = session.Model();
  const NodeValues values = FindNodeValues(model);

  // The graph joins the model last: until then its changes are not announced to anybody.
  ZEPPtr<IZEPGraph> graph;
  ZEPResult result = model->CreateInstance(&GUID_B6F8548B, graph.PutVoid());
  if (ZEPFailed(result) || !graph) Failure("cannot create a graph: " + Why(result));
  graph->SetName("generated");

  const Stopwatch stopwatch;
  Random random(args.seed);
  const std::vector<ZEPPtr<IZEPNode>> nodes = AddNodes(graph.Get(), args.nodes, values, random);
  EdgePlaces places(args.nodes, args.edges);
  std::uint64_t backward = 0;
  for (std::uint64_t e = 0; e < args.edges; ++e) {
    const EdgePlace place = places.Take(random, e);
    backward += place.t < place.s ? 1 : 0;
    AddEdge(graph.Get(), nodes, place);
  }

  result = model->AddGraph(graph.Get());
  session.Timing("building the model", stopwatch.Seconds());
  if (ZEPFailed(result)) Failure("cannot add the graph to the model: " + Why(result));
  std::cout << "generated: " << Plural(args.nodes, "node", "nodes") << ", " << Plural(args.edges, "edge", "edges") << " ("
            << backward << " going back), seed " << args.seed << "\n";
  PrintSaved(session.Save(args.out));
  return kExitOk;
}

}  // namespace zepgraph
