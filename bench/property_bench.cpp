// Property values set and read by text on 1,000,000 values, the way the GraphML reader and
// writer use the containers of a large graph, with the memory that each container costs.
//
//   property_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "properties/property_manager.h"
#include "properties/property_model.h"
#include "zep/ptr.h"

namespace {

// Measures how fast property containers convert values from and to text, and how much heap they
// take. The set and get benchmarks build a Graph, whose constructor prepares the texts, creates
// the containers, fills them once and measures their heap use, all before timing starts; Report
// then turns the totals into counters. The other two benchmarks time sets into a single new
// container and one property lookup. Each benchmark makes its own manager with the standard
// properties.
struct Column {
  const char* nameSpace;
  const char* name;
};

// Five values per node: a text, a double, an int and two 64-bit positions.
constexpr std::array<Column, 5> kColumns = {{
    {"all::node", "graphml_id"},
    {"all::node", "weight"},
    {"all::node", "id"},
    {"all::node", "x_position"},
    {"all::node", "y_position"},
}};

// Counts bytes in allocated blocks, so only the difference between two calls is of use here;
// blocks that malloc serves by mmap are not in it.
std::size_t HeapInUse() { return mallinfo2().uordblks; }

ZEPPtr<IZEPPropertyManager> StandardManager() {
  ZEPPtr<IZEPPropertyManager> manager;
  zep::CreatePropertyManager(manager.GetAddressOf());
  zep::RegisterStandardProperties(manager.Get());
  return manager;
}

// The texts of container `index`, made once so that the timed loops only convert.
std::array<std::string, 5> TextsOf(std::size_t index) {
  // The order follows kColumns, as the loops index both with the same c. For index 1234 the texts
  // are n1234, 234.25, 1234, 3702 and -8638.
  std::array<std::string, 5> texts;
  texts[0].append("n").append(std::to_string(index));
  texts[1].append(std::to_string(index % 1000)).append(".25");
  texts[2] = std::to_string(index);
  texts[3] = std::to_string(index * 3);
  texts[4].append("-").append(std::to_string(index * 7));
  return texts;
}

struct Graph {
  explicit Graph(std::size_t containers, IZEPPropertyManager* manager) {
    texts.reserve(containers);
    for (std::size_t i = 0; i < containers; ++i) texts.push_back(TextsOf(i));
    stores.reserve(containers);
    // Both vectors have their storage by now, so the difference taken below leaves out the texts
    // and the array of pointers.
    const std::size_t before = HeapInUse();
    for (std::size_t i = 0; i < containers; ++i) stores.push_back(std::make_unique<zep::ZEPPropertyModel>(manager));
    for (std::size_t i = 0; i < containers; ++i) {
      for (std::size_t c = 0; c < kColumns.size(); ++c) {
        stores[i]->SetPropertyValueText(kColumns[c].nameSpace, kColumns[c].name, texts[i][c].c_str());
      }
    }
    // Everything the containers hold, themselves included (each is one allocation here).
    bytesPerContainer = static_cast<double>(HeapInUse() - before) / static_cast<double>(containers);
  }

  std::vector<std::array<std::string, 5>> texts;
  std::vector<std::unique_ptr<zep::ZEPPropertyModel>> stores;
  double bytesPerContainer = 0;
};

void Report(benchmark::State& state, const Graph& graph, std::size_t operations) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * operations));
  // The rate is operations per second over all iterations, and kInvert turns it into seconds per
  // operation: 1,000,000 operations in an iteration of 50 ms of CPU time give 50 ns.
  state.counters["per_op"] = benchmark::Counter(static_cast<double>(operations),
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
  state.counters["bytes_per_container"] = graph.bytesPerContainer;
  state.counters["values"] = static_cast<double>(operations);
}

// Argument: the number of containers; each holds five values.
void BM_SetPropertyValueText(benchmark::State& state) {
  auto manager = StandardManager();
  // The constructor has already set each value once, so the timed loop sets the same texts again
  // on filled containers. The manager is declared first and so is released after the containers
  // are gone.
  Graph graph(static_cast<std::size_t>(state.range(0)), manager.Get());
  for (auto _ : state) {
    for (std::size_t i = 0; i < graph.stores.size(); ++i) {
      for (std::size_t c = 0; c < kColumns.size(); ++c) {
        benchmark::DoNotOptimize(graph.stores[i]->SetPropertyValueText(kColumns[c].nameSpace, kColumns[c].name,
                                                                       graph.texts[i][c].c_str()));
      }
    }
  }
  Report(state, graph, graph.stores.size() * kColumns.size());
}

void BM_GetPropertyValueText(benchmark::State& state) {
  auto manager = StandardManager();
  Graph graph(static_cast<std::size_t>(state.range(0)), manager.Get());
  for (auto _ : state) {
    for (const auto& store : graph.stores) {
      for (const Column& column : kColumns) {
        const char* text = nullptr;
        benchmark::DoNotOptimize(store->GetPropertyValueText(column.nameSpace, column.name, &text));
        benchmark::DoNotOptimize(text);
      }
    }
  }
  // Reading has given every container its text buffer.
  Report(state, graph, graph.stores.size() * kColumns.size());
  // The graph's containers have all been read by now, and bytes_per_container was taken before
  // that. The buffer is therefore measured on 1000 containers never read before: one read each,
  // then the heap growth divided by 1000.
  Graph fresh(1000, manager.Get());
  const std::size_t before = HeapInUse();
  for (const auto& store : fresh.stores) {
    const char* text = nullptr;
    store->GetPropertyValueText("all::node", "weight", &text);
  }
  state.counters["buffer_bytes"] = static_cast<double>(HeapInUse() - before) / 1000.0;
}

// One container with many values set out of id order: the worst case of the sorted store.
void BM_SetPropertyValueTextOneLargeStore(benchmark::State& state) {
  auto manager = StandardManager();
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    names.emplace_back("p");
    // With a count of 10000 the names run p0, p7919, p5838, p3757; as 7919 is prime, they all
    // differ unless count is a multiple of it.
    names.back().append(std::to_string((i * 7919) % count));  // not in id order
    IZEPProperty* property = nullptr;
    manager->CreateProperty("all::node::bench", names.back().c_str(), &property);
    property->SetDataType(4);
  }
  for (auto _ : state) {
    // Each iteration starts from an empty container, whose construction and destruction are part
    // of the time that per_op spreads over the values. Creating the properties stays outside the
    // timed loop.
    zep::ZEPPropertyModel store(manager.Get());
    for (const std::string& name : names) {
      benchmark::DoNotOptimize(store.SetPropertyValueText("all::node::bench", name.c_str(), "42"));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
  state.counters["per_op"] = benchmark::Counter(static_cast<double>(count),
                                                benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}

// One iteration is one lookup, so the reported time is already the cost per operation and no
// counters are added.
void BM_FindProperty(benchmark::State& state) {
  auto manager = StandardManager();
  for (auto _ : state) {
    IZEPProperty* property = nullptr;
    benchmark::DoNotOptimize(manager->FindProperty("all::node::performance_metrics", "node_avg_time", &property));
    benchmark::DoNotOptimize(property);
  }
}

BENCHMARK(BM_SetPropertyValueText)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetPropertyValueText)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetPropertyValueTextOneLargeStore)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindProperty);

}  // namespace

BENCHMARK_MAIN();
