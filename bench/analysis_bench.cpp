// The hierarchical sort and the rule check on generated graphs of 1,000,000 nodes and 2,000,000
// edges (mostly acyclic, with some cycles), built through the graph model:
//
// - SortGraph after a change against the bare search and level pass over plain integer
//   vertices of the same digraph, in the same process (counter vs_bare; the target is at most
//   3), and the first sort of the graph (first_ms). The change raises the graph's change bits
//   only, so the graph's outline from the last sort serves again;
// - SortGraph after a structural edit (counter vs_bare as above, same target), which the graph's
//   outline follows without reading the model's edges again: /0 an edge added (and removed
//   again between iterations), /1 an edge at random removed, and in the next iteration put back;
// - a second GetHierarchy without change (the target is under a microsecond);
// - CheckGraph at 100,000 and 1,000,000 nodes (counter per_element, which should not grow with
//   the size).
//
//   analysis_bench --benchmark_counters_tabular=true [--nodes=N]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "analysis/depth_first_levels.h"
#include "zep/analysis.h"
#include "zep/guids.h"
#include "zep/model.h"
#include "zep/module.h"
#include "zep/property.h"
#include "zep/ptr.h"
#include "zephost/host.h"
#include "bench_main.h"
#include "generated_graph.h"

namespace {

constexpr std::uint32_t kLargeNodes = 1'000'000;
constexpr std::uint32_t kSmallNodes = 100'000;

// The digraph the sort builds from these edges: vertices numbered in order of first appearance.
std::vector<zep::LevelArc> NumberedArcs(const std::vector<Arc>& arcs, std::uint32_t nodes, std::uint32_t* vertices) {
  std::vector<std::uint32_t> vertexOf(nodes, UINT32_MAX);
  std::uint32_t next = 0;
  const auto number = [&](std::uint32_t node) {
    if (vertexOf[node] == UINT32_MAX) vertexOf[node] = next++;
    return vertexOf[node];
  };
  std::vector<zep::LevelArc> numbered;
  numbered.reserve(arcs.size());
  for (const Arc& arc : arcs) {
    const std::uint32_t from = number(arc.from);
    numbered.emplace_back(from, number(arc.to));
  }
  *vertices = next;
  return numbered;
}

// The bare algorithm: search, level pass, level lists with the sinks on the last level, and the
// cycle roots, over integers only.
std::size_t BareLevelSort(std::uint32_t vertices, const std::vector<zep::LevelArc>& arcs,
                          const std::vector<std::uint32_t>& outDegree) {
  zep::SearchRecord record;
  zep::SearchDepthFirst(vertices, arcs, record);
  zep::LevelPass pass;
  std::vector<std::uint32_t> placed;
  placed.reserve(vertices);
  zep::PassLevels(record, pass, [&](std::uint32_t v, std::int32_t) {
    if (outDegree[v] == 0) return zep::kLevelSink;
    placed.push_back(v);
    return zep::kLevelPlaced;
  });
  zep::LevelLists lists;
  zep::ListLevels(pass, placed, true, lists);
  std::vector<bool> listed(vertices, false);
  std::vector<std::uint32_t> roots;
  for (auto target = record.backTargets.rbegin(); target != record.backTargets.rend(); ++target) {
    if (!listed[*target]) {
      listed[*target] = true;
      roots.push_back(*target);
    }
  }
  return lists.order.size() + roots.size();
}

using Clock = std::chrono::steady_clock;

// The fastest of a few runs of the bare algorithm on the fixture's digraph, in seconds.
double BareSeconds(const Fixture& fixture) {
  static std::map<std::uint32_t, double> measured;
  if (const auto found = measured.find(fixture.nodes); found != measured.end()) return found->second;
  std::uint32_t vertices = 0;
  const std::vector<zep::LevelArc> numbered = NumberedArcs(fixture.arcs, fixture.nodes, &vertices);
  std::vector<std::uint32_t> outDegree(vertices, 0);
  for (const zep::LevelArc& arc : numbered) ++outDegree[arc.first];
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(BareLevelSort(vertices, numbered, outDegree));
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return measured[fixture.nodes] = best;
}

void BM_BareLevelSort(benchmark::State& state) {
  const Fixture& fixture = FixtureOf(static_cast<std::uint32_t>(state.range(0)));
  std::uint32_t vertices = 0;
  const std::vector<zep::LevelArc> numbered = NumberedArcs(fixture.arcs, fixture.nodes, &vertices);
  std::vector<std::uint32_t> outDegree(vertices, 0);
  for (const zep::LevelArc& arc : numbered) ++outDegree[arc.first];
  for (auto _ : state) benchmark::DoNotOptimize(BareLevelSort(vertices, numbered, outDegree));
}

void BM_SortGraph(benchmark::State& state) {
  Fixture& fixture = FixtureOf(static_cast<std::uint32_t>(state.range(0)));
  const double bare = BareSeconds(fixture);
  // The first sort of a graph also gives every node its first "hierarchy" value; later sorts
  // replace it. The iterations measure the later ones.
  static std::map<std::uint32_t, double> firsts;
  double& first = firsts[fixture.nodes];
  if (first == 0) {
    const auto start = Clock::now();
    fixture.sort->SortGraph(fixture.graph.Get());
    first = std::chrono::duration<double>(Clock::now() - start).count();
  }
  double total = 0;
  for (auto _ : state) {
    fixture.graph->SetFlags(ZEP_GRAPH_FLAG_SORT_STALE);  // a change: sort again
    const auto start = Clock::now();
    const ZEPResult sorted = fixture.sort->SortGraph(fixture.graph.Get());
    total += std::chrono::duration<double>(Clock::now() - start).count();
    if (sorted != S_OK) state.SkipWithError("SortGraph failed");
  }
  IZEPHierarchy* hierarchy = nullptr;
  fixture.sort->GetHierarchy(fixture.graph.Get(), &hierarchy);
  ZEPPtr<IZEPNodeEnum> roots;
  if (hierarchy != nullptr) hierarchy->EnumCycleRoots(roots.GetAddressOf());
  state.counters["levels"] = hierarchy != nullptr ? hierarchy->GetLevelCount() : 0;
  state.counters["cycle_roots"] = roots ? static_cast<double>(roots->GetCount()) : 0;
  state.counters["bare_ms"] = bare * 1e3;
  state.counters["first_ms"] = first * 1e3;
  state.counters["vs_bare"] = total / static_cast<double>(state.iterations()) / bare;
}

void BM_SortGraphAfterEdit(benchmark::State& state) {
  Fixture& fixture = FixtureOf(static_cast<std::uint32_t>(state.range(0)));
  const bool addition = state.range(1) == 0;
  const double bare = BareSeconds(fixture);
  // An added edge joins the first node to the last one, which no edge of the generated graph
  // does; a removed one is picked at random and comes back with the same ends.
  ZEPPtr<IZEPNodeEnum> nodes;
  fixture.graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid());
  IZEPNode* first = nullptr;
  IZEPNode* last = nullptr;
  nodes->GetFirst(&first);
  for (IZEPNode* node = first; node != nullptr;) {
    last = node;
    if (nodes->GetNext(&node) != S_OK) node = nullptr;
  }
  // The graph holds every edge but one that is taken out, which `taken` holds.
  std::vector<IZEPEdge*> edges;
  {
    ZEPPtr<IZEPEdgeEnum> list;
    fixture.graph->CreateInstance(&GUID_F380EC33, list.PutVoid());
    IZEPEdge* edge = nullptr;
    for (ZEPResult walk = list->GetFirst(&edge); walk == S_OK; walk = list->GetNext(&edge)) edges.push_back(edge);
  }
  std::mt19937 random(7);
  struct Taken {
    ZEPPtr<IZEPEdge> edge;
    ZEPPtr<IZEPNode> source, target;
    std::uint32_t sourcePort = 0, targetPort = 0;
  } taken;
  fixture.sort->SortGraph(fixture.graph.Get());
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ZEPResult edited = S_OK;
    if (addition) {
      fixture.model->CreateInstance(&GUID_E6C86024, taken.edge.PutVoid());
      taken.edge->SetSource(first, 0);
      taken.edge->SetTarget(last, 0);
      edited = fixture.graph->AddEdge(taken.edge.Get());
    } else if (!taken.edge) {
      IZEPEdge* edge = edges[random() % edges.size()];
      taken = {ZEPPtr<IZEPEdge>::Share(edge), ZEPPtr<IZEPNode>::Share(edge->GetSourceNode()),
               ZEPPtr<IZEPNode>::Share(edge->GetTargetNode()), edge->GetSourcePortIndex(), edge->GetTargetPortIndex()};
      edited = fixture.graph->RemoveEdge(edge);
    } else {
      taken.edge->SetSource(taken.source.Get(), taken.sourcePort);
      taken.edge->SetTarget(taken.target.Get(), taken.targetPort);
      edited = fixture.graph->AddEdge(taken.edge.Get());
      taken = {};
    }
    if (ZEPFailed(edited)) state.SkipWithError("edit refused");
    state.ResumeTiming();

    const auto start = Clock::now();
    const ZEPResult sorted = fixture.sort->SortGraph(fixture.graph.Get());
    total += std::chrono::duration<double>(Clock::now() - start).count();
    if (sorted != S_OK) state.SkipWithError("SortGraph failed");

    state.PauseTiming();
    if (addition) {
      fixture.graph->RemoveEdge(taken.edge.Get());
      taken = {};
    }
    state.ResumeTiming();
  }
  // The graph as it was for the benchmarks that follow.
  if (taken.edge) {
    taken.edge->SetSource(taken.source.Get(), taken.sourcePort);
    taken.edge->SetTarget(taken.target.Get(), taken.targetPort);
    fixture.graph->AddEdge(taken.edge.Get());
  }
  state.counters["bare_ms"] = bare * 1e3;
  state.counters["vs_bare"] = total / static_cast<double>(state.iterations()) / bare;
}

void BM_GetHierarchyUnchanged(benchmark::State& state) {
  Fixture& fixture = FixtureOf(static_cast<std::uint32_t>(state.range(0)));
  IZEPHierarchy* hierarchy = nullptr;
  fixture.sort->GetHierarchy(fixture.graph.Get(), &hierarchy);
  for (auto _ : state) {
    if (fixture.sort->GetHierarchy(fixture.graph.Get(), &hierarchy) != S_OK) state.SkipWithError("not cached");
    benchmark::DoNotOptimize(hierarchy);
  }
}

void BM_CheckGraph(benchmark::State& state) {
  Fixture& fixture = FixtureOf(static_cast<std::uint32_t>(state.range(0)));
  fixture.sort->SortAllGraphs();
  for (auto _ : state) {
    if (fixture.check->CheckGraph(fixture.graph.Get()) != S_FALSE) state.SkipWithError("CheckGraph failed");
    state.PauseTiming();
    state.counters["findings"] = static_cast<double>(fixture.host.ruleResults->FindingCount());
    fixture.host.ruleResults->Clear();
    state.ResumeTiming();
  }
  state.counters["per_element"] = benchmark::Counter(static_cast<double>(fixture.Elements()),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_BareLevelSort)->Arg(kSmallNodes)->Arg(kLargeNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortGraph)->Arg(kSmallNodes)->Arg(kLargeNodes)->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortGraphAfterEdit)
    ->Args({kSmallNodes, 0})
    ->Args({kSmallNodes, 1})
    ->Args({kLargeNodes, 0})
    ->Args({kLargeNodes, 1})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetHierarchyUnchanged)->Arg(kLargeNodes)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_CheckGraph)->Arg(kSmallNodes)->Arg(kLargeNodes)->Unit(benchmark::kMillisecond);

// "--nodes=N" adds the bare pass and the sorts at N nodes.
int main(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  const std::int64_t nodes = TakeNodes(arguments, "analysis_bench", 2, 10'000'000);
  if (nodes < 0) return 1;
  if (nodes != 0 && nodes != kLargeNodes) {
    const std::int64_t n = nodes;
    benchmark::RegisterBenchmark("BM_BareLevelSort", BM_BareLevelSort)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SortGraph", BM_SortGraph)->Arg(n)->Iterations(8)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SortGraphAfterEdit", BM_SortGraphAfterEdit)
        ->Args({n, 0})
        ->Args({n, 1})
        ->Iterations(40)
        ->Unit(benchmark::kMillisecond);
  }
  return RunBenchmarks(arguments);
}
