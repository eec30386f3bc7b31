// The layered layout of the reference host on the generated graphs of the analysis benchmark
// (100,000 and 1,000,000 nodes, two edges each). The graph is sorted once before; the iterations measure
// the layout with its positions stored (the sort serves its cached levels). Counters: columns,
// bends (edges over more than one column pass each column between as a bend) and crossings
// between neighbouring columns.
//
//   layout_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include "generated_graph.h"
#include "zephost/layered_layout.h"

namespace {

void BM_LayeredLayout(benchmark::State& state) {
  Fixture& fixture = FixtureOf(static_cast<std::uint32_t>(state.range(0)));
  if (ZEPFailed(fixture.sort->SortGraph(fixture.graph.Get()))) {
    state.SkipWithError("the sort failed");
    return;
  }
  zephost::LayeredLayout layout;
  for (auto _ : state) {
    layout.graphs.clear();
    if (zephost::LayOutGraph(fixture.host.context.Get(), fixture.graph.Get(), {}, layout) != S_OK) {
      state.SkipWithError("the layout failed");
      break;
    }
    benchmark::DoNotOptimize(layout.graphs.data());
  }
  if (!layout.graphs.empty()) {
    const zephost::LayeredGraph& laid = layout.graphs.front();
    state.counters["columns"] = static_cast<double>(laid.levelCount);
    state.counters["bends"] = static_cast<double>(laid.bends.size() / 2);
    state.counters["crossings"] = static_cast<double>(laid.crossings);
  }
  state.SetItemsProcessed(state.iterations() * (state.range(0) * 3));
}
BENCHMARK(BM_LayeredLayout)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
