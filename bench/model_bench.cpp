// One graph of 1,000,000 typed nodes (two input and two output ports, five property values
// each) and 2,000,000 edges, built through the public interfaces of a model in a reference host,
// with the time per node and per edge and the resident memory that each node costs, its share of
// the edges included.
//
//   model_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "zep/guids.h"
#include "zep/model.h"
#include "zep/module.h"
#include "zep/ptr.h"
#include "zephost/counted.h"
#include "zephost/host.h"

namespace {

constexpr std::size_t kNodes = 1'000'000;
constexpr std::size_t kEdges = 2 * kNodes;

// A line of /proc/self/status, in bytes.
std::size_t StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::stoul(line.substr(length + 1)) * 1024;
  }
  return 0;
}

// Resets the peak so that the build's own peak can be read afterwards.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The node kind of the benchmark: two input and two output ports and the type property.
constexpr const char* kSpecification = R"(<specification plugin="bench">
  <node id="auto" name="Operation" tooltip="One operation">
    <port type="input" edit="false">
      <count>2</count>
      <data id="0" type="float" edit="false"/>
      <data id="1" type="double" edit="false"/>
    </port>
    <port type="output" edit="false">
      <count>2</count>
      <data id="0" type="float" edit="false"/>
      <data id="1" type="double" edit="false"/>
    </port>
    <property name="node_type" scope="global" type="enforced">
      <default>op</default>
    </property>
  </node>
</specification>
)";

// A plugins directory with the benchmark's node specification file, removed again at the end.
class ConfigDirectory {
 public:
  ConfigDirectory() {
    std::error_code ignored;
    path_ = std::filesystem::temp_directory_path(ignored) / ("zep-model-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_ / "plugins", ignored);
    std::ofstream(path_ / "plugins" / "bench.xml") << kSpecification;
  }
  ~ConfigDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

void DeclareProperty(IZEPPropertyManager* manager, const char* nameSpace, const char* name, std::int32_t type) {
  IZEPProperty* property = nullptr;
  manager->CreateProperty(nameSpace, name, &property);
  if (property != nullptr) property->SetDataType(type);
}

// A model of the reference host with one empty graph and the benchmark's configuration.
struct BenchModel {
  zephost::ReferenceContext host;
  ZEPPtr<IZEPGraphModel> model;
  ZEPPtr<IZEPPropertyManager> manager;
  ZEPPtr<IZEPGraph> graph;

  bool Open(const ConfigDirectory& config, benchmark::State& state) {
    zephost::ReferenceContextOptions options;
    options.messages = zephost::MessageSinkKind::Stderr;
    options.verbosity = zephost::Verbosity::Errors;
    options.progress = zephost::ProgressSinkKind::None;
    host = zephost::CreateReferenceContext(options);
    const ZEPResult created = ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, model.GetAddressOf());
    if (ZEPFailed(created) || !model) {
      state.SkipWithError(("no model: " + std::to_string(created)).c_str());
      return false;
    }
    model->QueryObject(&GUID_A37D412B, manager.PutVoid());
    DeclareProperty(manager.Get(), "all::node::zep::subgraph_node", "subgraph_reference", 1);
    DeclareProperty(manager.Get(), "all::graph", "no_of_nodes", 4);
    DeclareProperty(manager.Get(), "all::graph", "no_of_edges", 4);
    model->CreateInstance(&GUID_B6F8548B, graph.PutVoid());
    model->AddGraph(graph.Get());
    if (ZEPFailed(model->LoadConfiguration(config.Path().c_str()))) {
      state.SkipWithError("no configuration");
      return false;
    }
    return true;
  }
};

void BM_BuildGraph(benchmark::State& state) {
  for (auto _ : state) {
    const ConfigDirectory config;
    BenchModel bench;
    if (!bench.Open(config, state)) return;
    ZEPPtr<IZEPGraphModel>& model = bench.model;
    ZEPPtr<IZEPPropertyManager>& manager = bench.manager;
    ZEPPtr<IZEPGraph>& graph = bench.graph;
    zephost::ReferenceContext& host = bench.host;
    // Borrowed: the graph holds each node.
    std::vector<IZEPNode*> nodes(kNodes);
    char weight[32];

    const std::size_t residentBefore = StatusBytes("VmRSS:");
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    bool failed = false;
    for (std::size_t i = 0; i < kNodes && !failed; ++i) {
      ZEPPtr<IZEPNode> node;
      failed |= model->CreateInstance(&GUID_0E8D4F0A, node.PutVoid()) != S_OK;
      failed |= node->SetType("bench", "op") != S_OK;  // two ports each way from the descriptor
      failed |= graph->AddNode(node.Get()) != S_OK;
      std::snprintf(weight, sizeof weight, "%zu.5", i % 1000);
      failed |= node->SetPropertyValueText("all::node", "weight", weight) != S_OK;
      nodes[i] = node.Get();
    }
    const double nodeSeconds = Seconds(start);
    const auto edgeStart = std::chrono::steady_clock::now();
    for (std::size_t j = 0; j < kEdges && !failed; ++j) {
      // Output p of node i feeds input p of node i+1 (p = 0) or i+1001 (p = 1): two edges leave
      // and two arrive at every node, one per port.
      const std::size_t source = j / 2;
      const auto port = static_cast<std::uint32_t>(j % 2);
      const std::size_t target = (source + (port == 0 ? 1 : 1001)) % kNodes;
      ZEPPtr<IZEPEdge> edge;
      failed |= model->CreateInstance(&GUID_E6C86024, edge.PutVoid()) != S_OK;
      failed |= edge->SetSource(nodes[source], port) != S_OK;
      failed |= edge->SetTarget(nodes[target], port) != S_OK;
      failed |= graph->AddEdge(edge.Get()) != S_OK;
    }
    const double edgeSeconds = Seconds(edgeStart);
    const double totalSeconds = Seconds(start);
    const std::size_t residentAfter = StatusBytes("VmRSS:");
    const std::size_t peak = StatusBytes("VmHWM:");
    if (failed || graph->GetNodeCount() != kNodes || graph->GetEdgeCount() != kEdges ||
        nodes[0]->GetInputPortCount() != 2 || nodes[0]->GetOutputPortCount() != 2) {
      state.SkipWithError("the graph was not built");
      return;
    }

    state.counters["build_s"] = totalSeconds;
    state.counters["ns_per_node"] = nodeSeconds * 1e9 / kNodes;
    state.counters["ns_per_edge"] = edgeSeconds * 1e9 / kEdges;
    state.counters["rss_bytes_per_node"] = static_cast<double>(residentAfter - residentBefore) / kNodes;
    state.counters["peak_bytes_per_node"] =
        static_cast<double>(peak > residentBefore ? peak - residentBefore : 0) / kNodes;

    // Closing the document: the host's context holds the model to the end.
    const auto closeStart = std::chrono::steady_clock::now();
    nodes.clear();
    graph.Reset();
    model.Reset();
    manager.Reset();
    host = {};
    state.counters["close_s"] = Seconds(closeStart);
  }
}

BENCHMARK(BM_BuildGraph)->Iterations(1)->Unit(benchmark::kMillisecond);

// Collapsing three nodes of a chain into a subgraph node and expanding it again: the cost follows
// the selection, so the chain of 10,000 nodes should cost about what the chain of 100 does.
void BM_CollapseExpandThree(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const ConfigDirectory config;
  BenchModel bench;
  if (!bench.Open(config, state)) return;
  IZEPGraphModel* const model = bench.model.Get();
  IZEPGraph* const graph = bench.graph.Get();
  std::vector<IZEPNode*> nodes(size);
  bool failed = false;
  for (std::size_t i = 0; i < size && !failed; ++i) {
    ZEPPtr<IZEPNode> node;
    failed = model->CreateInstance(&GUID_0E8D4F0A, node.PutVoid()) != S_OK || node->SetType("bench", "op") != S_OK ||
             graph->AddNode(node.Get()) != S_OK;
    nodes[i] = node.Get();
  }
  for (std::size_t i = 0; i + 1 < size && !failed; ++i) {
    ZEPPtr<IZEPEdge> edge;
    failed = model->CreateInstance(&GUID_E6C86024, edge.PutVoid()) != S_OK || edge->SetSource(nodes[i], 0) != S_OK ||
             edge->SetTarget(nodes[i + 1], 0) != S_OK || graph->AddEdge(edge.Get()) != S_OK;
  }
  if (failed) {
    state.SkipWithError("the chain was not built");
    return;
  }
  for (auto _ : state) {
    std::vector<ZEPPtr<IZEPNode>> chosen;
    for (std::size_t i = 50; i < 53; ++i) chosen.push_back(ZEPPtr<IZEPNode>::Share(nodes[i]));
    const ZEPPtr<IZEPNodeEnum> selection = zephost::ItemEnum<IZEPNodeEnum, IZEPNode>::Create(std::move(chosen));
    ZEPPtr<IZEPNode> collapsed;
    ZEPPtr<IZEPEdgeEnum> boundary;
    failed = graph->CollapseToSubgraph(selection.Get(), nullptr, collapsed.GetAddressOf(), boundary.GetAddressOf()) != S_OK ||
             graph->ExpandSubgraphNodeNoResult(collapsed.Get()) != S_OK;
    if (failed) break;
  }
  if (failed || graph->GetNodeCount() != size) state.SkipWithError("collapse or expand failed");
}

BENCHMARK(BM_CollapseExpandThree)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
