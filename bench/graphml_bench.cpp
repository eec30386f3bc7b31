// Reading and writing the GraphML document set of a large model, against pugixml's own parse
// and save of the same two documents: a model of N nodes (two input and two output ports and ten
// property values each, six of them in the meta document) and 2N edges in one graph.
//
//   graphml_bench --benchmark_counters_tabular=true [--large] [--nodes=N]
//
// A process that follows a large one here gets cheaper memory, so a fixed order favours the later
// benchmark: for ratios, add --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// and compare medians.
//
// Load/N: the model's Load into a fresh model; PugiLoad/N: pugixml's load_file of the main and
// the meta document. Save/N: the model's Save (every document through the host's atomic save,
// fsync included) of the model that wrote the documents; SaveAfterLoad/N: the Save of a model
// just loaded from them; PugiSave/N: pugixml's save_file of the two parsed documents. The
// documents live in /dev/shm when there is one, so that the figures show the work and not the
// disk. peak_MB: the highest resident memory above the level before the step (for a save, the
// documents as built before they are written); model_bytes_per_node: what stays resident after a
// read, its free memory handed back.
// XmlRead/M/100000: the host's read of the two documents from memory, M = 0 the strict check
// alone, 1 check and pugixml's DOM, 2 the read index; extra_MB what each keeps beyond the texts.
// Import/100000/1: the reference host's import of the same model written as standard GraphML
// the way zepgraph export writes it (keys by full name, port elements with their data, port
// counts, edges with sourceport and targetport and their ports' data), into a fresh model;
// Import/100000/0 the same file without the ports' data on the edges. The target is within 1.5
// times Load/100000.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bench_main.h"
#include "host_support.h"
#include "xml_index.h"
#include "zep/guids.h"
#include "zep/model.h"
#include "zep/module.h"
#include "zep/ptr.h"
#include "zephost/graphml_import.h"
#include "zephost/host.h"

namespace {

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

// Hands memory that is free but still resident back to the system (unless `keepFree`: then the
// step may use it again, and only what it needs beyond it counts), then resets the peak, so that
// a step's own peak can be read afterwards; returns the resident level to count from.
std::size_t StartPeak(bool keepFree = false) {
  if (!keepFree) malloc_trim(0);
  const std::size_t before = StatusBytes("VmRSS:");
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return before;
}

double PeakSince(std::size_t before) {
  const std::size_t peak = StatusBytes("VmHWM:");
  return static_cast<double>(peak > before ? peak - before : 0) / (1024.0 * 1024.0);
}

double Megabytes(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The node kind: two ports each way.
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

std::filesystem::path ScratchBase() {
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored)) return "/dev/shm";
  return std::filesystem::temp_directory_path(ignored);
}

// A directory of the benchmark's own, removed again at the end.
class Scratch {
 public:
  explicit Scratch(const std::string& name) {
    std::error_code ignored;
    path_ = ScratchBase() / ("zep-graphml-bench-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_ / "plugins", ignored);
    std::ofstream(path_ / "plugins" / "bench.xml") << kSpecification;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const char* name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// A host that shows only failures, and a model that knows the benchmark's node kind.
struct ModelHost {
  explicit ModelHost(const Scratch& config) {
    zephost::ReferenceContextOptions options;
    options.messages = zephost::MessageSinkKind::Stderr;
    options.verbosity = zephost::Verbosity::Errors;
    options.progress = zephost::ProgressSinkKind::None;
    host = zephost::CreateReferenceContext(options);
    if (ZEPFailed(ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, model.GetAddressOf())) || !model) return;
    ZEPPtr<IZEPPropertyManager> manager;
    model->QueryObject(&GUID_A37D412B, manager.PutVoid());
    IZEPProperty* property = nullptr;
    manager->CreateProperty("all::node::zep::subgraph_node", "subgraph_reference", &property);
    if (property != nullptr) property->SetDataType(ZEP_DATA_TYPE_STRING);
    if (ZEPFailed(model->LoadConfiguration(config.Path().c_str()))) model.Reset();
  }
  zephost::ReferenceContext host;
  ZEPPtr<IZEPGraphModel> model;
};

// Ten values per node: plugin, node_type, object_name and weight in the main document; the
// position and four performance figures in the meta document.
bool Populate(IZEPGraphModel* model, std::size_t count) {
  ZEPPtr<IZEPGraph> graph;
  model->CreateInstance(&GUID_B6F8548B, graph.PutVoid());
  if (!graph || graph->SetName("bench") != S_OK) return false;
  std::vector<IZEPNode*> nodes(count);  // borrowed: the graph holds them
  char text[48];
  bool ok = true;
  for (std::size_t i = 0; i < count && ok; ++i) {
    ZEPPtr<IZEPNode> node;
    ok = ok && model->CreateInstance(&GUID_0E8D4F0A, node.PutVoid()) == S_OK;
    ok = ok && node->SetType("bench", "op") == S_OK;
    ok = ok && graph->AddNode(node.Get()) == S_OK;
    std::snprintf(text, sizeof text, "%zu.5", i % 1000);
    ok = ok && node->SetPropertyValueText("all::node", "weight", text) == S_OK;
    std::snprintf(text, sizeof text, "%zu", (i % 1000) * 40);
    ok = ok && node->SetPropertyValueText("all::node", "x_position", text) == S_OK;
    std::snprintf(text, sizeof text, "%zu", (i / 1000) * 30);
    ok = ok && node->SetPropertyValueText("all::node", "y_position", text) == S_OK;
    std::snprintf(text, sizeof text, "%zu.125", i % 97);
    for (const char* figure : {"node_avg_time", "node_total_time", "node_min_time", "node_max_time"}) {
      ok = ok && node->SetPropertyValueText("all::node::performance_metrics", figure, text) == S_OK;
    }
    nodes[i] = node.Get();
  }
  for (std::size_t j = 0; j < 2 * count && ok; ++j) {
    // Output p of node i feeds input p of node i+1 (p = 0) or i+1001 (p = 1).
    const std::size_t source = j / 2;
    const auto port = static_cast<std::uint32_t>(j % 2);
    const std::size_t target = (source + (port == 0 ? 1 : 1001)) % count;
    ZEPPtr<IZEPEdge> edge;
    ok = ok && model->CreateInstance(&GUID_E6C86024, edge.PutVoid()) == S_OK;
    ok = ok && edge->SetSource(nodes[source], port) == S_OK;
    ok = ok && edge->SetTarget(nodes[target], port) == S_OK;
    ok = ok && graph->AddEdge(edge.Get()) == S_OK;
  }
  return ok && model->AddGraph(graph.Get()) == S_OK;
}

// The documents of a model of `count` nodes, written once; the model is kept when `keep`.
struct Documents {
  explicit Documents(std::size_t nodes, bool keep)
      : count(nodes), scratch(std::to_string(nodes)), main(scratch / "model.graphml"), meta(scratch / "model.metaxml") {
    auto built = std::make_unique<ModelHost>(scratch);
    ok = built->model && Populate(built->model.Get(), count) && ZEPSucceeded(built->model->Save(main.c_str()));
    std::error_code ignored;
    bytes = std::filesystem::file_size(main, ignored) + std::filesystem::file_size(meta, ignored);
    if (keep) kept = std::move(built);
  }
  std::size_t count;
  Scratch scratch;
  std::string main;
  std::string meta;
  bool ok = false;
  std::uintmax_t bytes = 0;
  std::unique_ptr<ModelHost> kept;
};

// The model as standard GraphML, in the shape of zepgraph export; without `edgePorts` the nodes
// carry no port lists and the edges only sourceport and targetport, as a file written by hand or
// by another tool does.
bool WriteStandard(IZEPGraphModel* model, const std::string& path, bool edgePorts) {
  ZEPPtr<IZEPGraph> graph;
  if (ZEPFailed(model->FindGraphByName("bench", graph.GetAddressOf())) || !graph) return false;
  std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
)";
  const char* nodeKeys[][3] = {{"k10", "all::node::graphml_id", "string"},
                               {"k11", "all::node::custom_x_position", "long"},
                               {"k12", "all::node::custom_y_position", "long"},
                               {"k0", "all::node::node_type", "string"},
                               {"k1", "all::node::plugin", "string"},
                               {"k2", "all::node::object_name", "string"},
                               {"k3", "all::node::weight", "double"},
                               {"k4", "all::node::x_position", "long"},
                               {"k5", "all::node::y_position", "long"},
                               {"k6", "all::node::performance_metrics::node_avg_time", "double"},
                               {"k7", "all::node::performance_metrics::node_total_time", "double"},
                               {"k8", "all::node::performance_metrics::node_min_time", "double"},
                               {"k9", "all::node::performance_metrics::node_max_time", "double"}};
  for (const auto& key : nodeKeys) {
    text += std::string("  <key id=\"") + key[0] + "\" for=\"node\" attr.name=\"" + key[1] + "\" attr.type=\"" + key[2] + "\" />\n";
  }
  text += R"(  <key id="pd" for="port" attr.name="port_direction" attr.type="string" />
  <key id="pt" for="port" attr.name="port_data_type" attr.type="string" />
  <key id="pi" for="port" attr.name="port_index" attr.type="int" />
  <key id="nic" for="node" attr.name="input_port_count" attr.type="int" />
  <key id="noc" for="node" attr.name="output_port_count" attr.type="int" />
  <key id="nin" for="node" attr.name="input_port_names" attr.type="string" />
  <key id="non" for="node" attr.name="output_port_names" attr.type="string" />
  <key id="nit" for="node" attr.name="input_port_types" attr.type="string" />
  <key id="not" for="node" attr.name="output_port_types" attr.type="string" />
  <key id="esi" for="edge" attr.name="source_port_index" attr.type="int" />
  <key id="esn" for="edge" attr.name="source_port_name" attr.type="string" />
  <key id="est" for="edge" attr.name="source_port_data_type" attr.type="string" />
  <key id="eti" for="edge" attr.name="target_port_index" attr.type="int" />
  <key id="etn" for="edge" attr.name="target_port_name" attr.type="string" />
  <key id="ett" for="edge" attr.name="target_port_data_type" attr.type="string" />
  <graph id="bench" edgedefault="directed">
)";
  ZEPPtr<IZEPNodeEnum> nodes;
  graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid());
  IZEPNode* node = nullptr;
  const auto value = [](IZEPNode* owner, const char* nameSpace, const char* name) {
    const char* found = nullptr;
    return ZEPSucceeded(owner->GetPropertyValueText(nameSpace, name, &found)) && found != nullptr ? std::string(found) : std::string();
  };
  for (ZEPResult r = nodes ? nodes->GetFirst(&node) : S_FALSE; r == S_OK; r = nodes->GetNext(&node)) {
    text += std::string("    <node id=\"") + node->GetGraphmlId() + "\">\n";
    for (const auto& key : nodeKeys) {
      const std::string full = key[1];
      const std::size_t split = full.rfind("::");
      const std::string datum = value(node, full.substr(0, split).c_str(), full.substr(split + 2).c_str());
      if (!datum.empty()) text += std::string("      <data key=\"") + key[0] + "\">" + datum + "</data>\n";
    }
    text += "      <data key=\"nic\">" + std::to_string(node->GetInputPortCount()) + "</data>\n      <data key=\"noc\">" +
            std::to_string(node->GetOutputPortCount()) + "</data>\n";
    // The port lists, as JSON arrays (the generated names and types need no escapes).
    for (const bool input : {true, false}) {
      if (!edgePorts) break;
      const std::uint32_t count = input ? node->GetInputPortCount() : node->GetOutputPortCount();
      for (const bool types : {false, true}) {
        text += std::string("      <data key=\"n") + (input ? "i" : "o") + (types ? "t" : "n") + "\">[";
        for (std::uint32_t i = 0; i < count; ++i) {
          IZEPPort* port = input ? node->GetInputPort(static_cast<std::int32_t>(i)) : node->GetOutputPort(static_cast<std::int32_t>(i));
          text += std::string(i == 0 ? "\"" : ",\"") + (types ? port->GetDataType() : port->GetName()) + "\"";
        }
        text += "]</data>\n";
      }
    }
    for (const bool input : {true, false}) {
      const std::uint32_t count = input ? node->GetInputPortCount() : node->GetOutputPortCount();
      for (std::uint32_t i = 0; i < count; ++i) {
        IZEPPort* port = input ? node->GetInputPort(static_cast<std::int32_t>(i)) : node->GetOutputPort(static_cast<std::int32_t>(i));
        text += std::string("      <port name=\"") + port->GetName() + "\">\n        <data key=\"pd\">" + (input ? "input" : "output") +
                "</data>\n        <data key=\"pt\">" + port->GetDataType() + "</data>\n        <data key=\"pi\">" +
                std::to_string(i) + "</data>\n      </port>\n";
      }
    }
    text += "    </node>\n";
  }
  ZEPPtr<IZEPEdgeEnum> edges;
  graph->CreateInstance(&GUID_F380EC33, edges.PutVoid());
  IZEPEdge* edge = nullptr;
  for (ZEPResult r = edges ? edges->GetFirst(&edge) : S_FALSE; r == S_OK; r = edges->GetNext(&edge)) {
    IZEPNode* source = edge->GetSourceNode();
    IZEPNode* target = edge->GetTargetNode();
    IZEPPort* out = source->GetOutputPort(static_cast<std::int32_t>(edge->GetSourcePortIndex()));
    IZEPPort* in = target->GetInputPort(static_cast<std::int32_t>(edge->GetTargetPortIndex()));
    text += std::string("    <edge id=\"") + edge->GetGraphmlId() + "\" source=\"" + source->GetGraphmlId() + "\" target=\"" +
            target->GetGraphmlId() + "\" sourceport=\"" + out->GetName() + "\" targetport=\"" + in->GetName() + "\"";
    if (!edgePorts) {
      text += " />\n";
      continue;
    }
    text += ">\n";
    for (const auto& [prefix, port] : {std::pair<const char*, IZEPPort*>{"es", out}, std::pair<const char*, IZEPPort*>{"et", in}}) {
      text += std::string("      <data key=\"") + prefix + "i\">" + std::to_string(port->GetIndex()) + "</data>\n      <data key=\"" +
              prefix + "n\">" + port->GetName() + "</data>\n      <data key=\"" + prefix + "t\">" + port->GetDataType() + "</data>\n";
    }
    text += "    </edge>\n";
  }
  text += "  </graph>\n</graphml>\n";
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// The largest model whose builder is kept for the saves (--nodes raises it).
std::size_t keptUpTo = 100'000;

Documents& DocumentsOf(std::size_t nodes) {
  static std::map<std::size_t, std::unique_ptr<Documents>> made;
  auto& slot = made[nodes];
  if (!slot) slot = std::make_unique<Documents>(nodes, nodes <= keptUpTo);
  return *slot;
}

// Reads into a fresh model in each iteration; only `read` is timed. A failure (the ZEPResult of
// `read`) ends the benchmark with `what` and the code. Returns the highest peak.
template <class Read>
double ReadIntoFreshModels(benchmark::State& state, Documents& documents, const char* what, Read&& read) {
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<ModelHost>(documents.scratch);
    const std::size_t before = StartPeak();
    state.ResumeTiming();
    const ZEPResult result = read(fresh->model.Get());
    state.PauseTiming();
    peak = std::max(peak, PeakSince(before));
    malloc_trim(0);
    const std::size_t after = StatusBytes("VmRSS:");
    state.counters["model_bytes_per_node"] =
        static_cast<double>(after > before ? after - before : 0) / static_cast<double>(documents.count);
    ZEPPtr<IZEPGraph> graph;
    fresh->model->FindGraphByName("bench", graph.GetAddressOf());
    if (ZEPFailed(result) || !graph || graph->GetNodeCount() != documents.count || graph->GetEdgeCount() != 2 * documents.count) {
      state.SkipWithError((std::string(what) + ": " + std::to_string(result)).c_str());
      return peak;
    }
    graph.Reset();
    fresh.reset();
    state.ResumeTiming();
  }
  return peak;
}

void BM_Load(benchmark::State& state) {
  Documents& documents = DocumentsOf(static_cast<std::size_t>(state.range(0)));
  if (!documents.ok) {
    state.SkipWithError("the documents were not written");
    return;
  }
  state.counters["peak_MB"] = ReadIntoFreshModels(state, documents, "the model was not read", [&](IZEPGraphModel* model) {
    const ZEPResult loaded = model->Load(documents.main.c_str(), 0);
    return loaded == S_FALSE ? S_OK : E_FAIL;
  });
  state.counters["documents_MB"] = Megabytes(documents.bytes);
  state.counters["nodes"] = static_cast<double>(documents.count);
}

void BM_PugiLoad(benchmark::State& state) {
  Documents& documents = DocumentsOf(static_cast<std::size_t>(state.range(0)));
  if (!documents.ok) {
    state.SkipWithError("the documents were not written");
    return;
  }
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto main = std::make_unique<pugi::xml_document>();
    auto meta = std::make_unique<pugi::xml_document>();
    const std::size_t before = StartPeak();
    state.ResumeTiming();
    const bool parsed = main->load_file(documents.main.c_str()) && meta->load_file(documents.meta.c_str());
    state.PauseTiming();
    peak = std::max(peak, PeakSince(before));
    if (!parsed) {
      state.SkipWithError("pugixml did not parse the documents");
      return;
    }
    main.reset();
    meta.reset();
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peak;
  state.counters["documents_MB"] = Megabytes(documents.bytes);
}

// pugixml's heap, counted while it is in use here.
struct PugiHeap {
  static inline std::size_t live = 0;
  static void* Allocate(std::size_t size) {
    void* block = std::malloc(size);
    if (block != nullptr) live += malloc_usable_size(block);
    return block;
  }
  static void Deallocate(void* block) {
    if (block != nullptr) live -= std::min(live, malloc_usable_size(block));
    std::free(block);
  }
};

// The host's read of the two documents, from texts in memory: 0 the strict check alone, 1 the
// check and pugixml's DOM (ParseXml), 2 the read index (XmlIndex::Build). extra_MB: what the
// step keeps beyond the texts (index_filled_MB: how much of the index's arrays it filled);
// peak_MB as StartPeak counts it.
void BM_XmlRead(benchmark::State& state) {
  Documents& documents = DocumentsOf(static_cast<std::size_t>(state.range(1)));
  if (!documents.ok) {
    state.SkipWithError("the documents were not written");
    return;
  }
  static std::map<std::size_t, std::vector<std::string>> texts;
  std::vector<std::string>& originals = texts[documents.count];
  if (originals.empty()) {
    for (const std::string* path : {&documents.main, &documents.meta}) {
      std::ifstream in(*path, std::ios::binary);
      originals.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  const int mode = static_cast<int>(state.range(0));
  pugi::set_memory_management_functions(PugiHeap::Allocate, PugiHeap::Deallocate);
  double peak = 0;
  double extra = 0;
  double filled = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<zephost::detail::TextBuffer> buffers(originals.size());
    for (std::size_t k = 0; k < originals.size(); ++k) {
      if (!buffers[k].Reserve(originals[k].size() + 1)) {
        state.SkipWithError("out of memory");
        return;
      }
      std::memcpy(buffers[k].data(), originals[k].data(), originals[k].size());
      buffers[k].SetSize(originals[k].size());
    }
    std::vector<pugi::xml_document> trees(mode == 1 ? originals.size() : 0);
    std::vector<zephost::detail::XmlIndex> indexes(mode == 2 ? originals.size() : 0);
    const std::size_t heapBefore = PugiHeap::live;
    const std::size_t before = StartPeak();
    state.ResumeTiming();
    bool ok = true;
    for (std::size_t k = 0; k < buffers.size(); ++k) {
      char* text = buffers[k].data();
      const std::size_t size = buffers[k].size();
      std::string problem;
      if (mode == 0) {
        ok = ok && zephost::detail::CheckXml(std::string_view(text, size)).ok;
      } else if (mode == 1) {
        ok = ok && zephost::detail::ParseXml(trees[k], text, size, problem, pugi::parse_embed_pcdata) == S_OK;
      } else {
        ok = ok && indexes[k].Build(text, size).ok;
      }
    }
    state.PauseTiming();
    peak = std::max(peak, PeakSince(before));
    std::size_t kept = PugiHeap::live - heapBefore;
    std::size_t used = 0;
    for (const auto& index : indexes) {
      kept += index.Bytes();
      used += index.Elements().size() * sizeof(zephost::detail::XmlIndex::Element) +
              (index.Attributes().size() + index.Pieces().size()) * sizeof(zephost::detail::XmlIndex::Piece);
    }
    extra = Megabytes(kept);
    filled = Megabytes(used);
    if (!ok) {
      state.SkipWithError("the documents did not read");
      break;
    }
    trees.clear();
    indexes.clear();
    state.ResumeTiming();
  }
  pugi::set_memory_management_functions(std::malloc, std::free);
  state.counters["peak_MB"] = peak;
  state.counters["extra_MB"] = extra;
  if (mode == 2) state.counters["index_filled_MB"] = filled;
  state.counters["documents_MB"] = Megabytes(documents.bytes);
}

// Saves of the model that `modelFor(holder)` gives for each round, made while the clock is
// paused (null: it could not be made); peak_MB as StartPeak(keepFree) counts it.
template <class ModelFor>
void TimeSaves(benchmark::State& state, const Documents& documents, const char* name, bool keepFree,
               ModelFor&& modelFor) {
  const std::string path = documents.scratch / name;
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<ModelHost> holder;
    IZEPGraphModel* model = modelFor(holder);
    if (model == nullptr) {
      state.SkipWithError("no model to save");
      return;
    }
    const std::size_t before = StartPeak(keepFree);
    state.ResumeTiming();
    const ZEPResult saved = model->Save(path.c_str());
    state.PauseTiming();
    peak = std::max(peak, PeakSince(before));
    holder.reset();
    state.ResumeTiming();
    if (ZEPFailed(saved)) {
      state.SkipWithError("the model was not saved");
      return;
    }
  }
  state.counters["peak_MB"] = peak;
  state.counters["documents_MB"] = Megabytes(documents.bytes);
}

void BM_Save(benchmark::State& state) {
  Documents& documents = DocumentsOf(static_cast<std::size_t>(state.range(0)));
  TimeSaves(state, documents, "saved.graphml", false, [&](std::unique_ptr<ModelHost>&) -> IZEPGraphModel* {
    return documents.ok && documents.kept ? documents.kept->model.Get() : nullptr;
  });
}

// The save of a model just loaded, as a program that converts or edits a model makes it: the
// memory that the load gave back is there to be used again, which a save of a built model lacks.
// Its peak_MB counts only the memory beyond that.
void BM_SaveAfterLoad(benchmark::State& state) {
  Documents& documents = DocumentsOf(static_cast<std::size_t>(state.range(0)));
  TimeSaves(state, documents, "resaved.graphml", true, [&](std::unique_ptr<ModelHost>& holder) -> IZEPGraphModel* {
    if (!documents.ok) return nullptr;
    holder = std::make_unique<ModelHost>(documents.scratch);
    return holder->model && holder->model->Load(documents.main.c_str(), 0) == S_FALSE ? holder->model.Get() : nullptr;
  });
}

void BM_PugiSave(benchmark::State& state) {
  Documents& documents = DocumentsOf(static_cast<std::size_t>(state.range(0)));
  pugi::xml_document main;
  pugi::xml_document meta;
  if (!documents.ok || !main.load_file(documents.main.c_str()) || !meta.load_file(documents.meta.c_str())) {
    state.SkipWithError("no documents to save");
    return;
  }
  const std::string mainPath = documents.scratch / "pugi.graphml";
  const std::string metaPath = documents.scratch / "pugi.metaxml";
  for (auto _ : state) {
    if (!main.save_file(mainPath.c_str()) || !meta.save_file(metaPath.c_str())) {
      state.SkipWithError("pugixml did not save the documents");
      return;
    }
  }
}

// range(1): 1 for the file as export writes it, 0 without the ports' data on the edges.
void BM_Import(benchmark::State& state) {
  Documents& documents = DocumentsOf(static_cast<std::size_t>(state.range(0)));
  const bool edgePorts = state.range(1) != 0;
  const std::string standard = documents.scratch / (edgePorts ? "export.graphml" : "standard.graphml");
  if (!documents.ok || !documents.kept || !WriteStandard(documents.kept->model.Get(), standard, edgePorts)) {
    state.SkipWithError("the standard file was not written");
    return;
  }
  const zephost::GraphmlImportOptions options;
  state.counters["peak_MB"] = ReadIntoFreshModels(state, documents, "the file was not imported", [&](IZEPGraphModel* model) {
    return zephost::ImportGraphmlFile(model, standard.c_str(), options, nullptr).code;
  });
  std::error_code ignored;
  state.counters["file_MB"] = Megabytes(std::filesystem::file_size(standard, ignored));
}

// Each operation at 10,000 and 100,000 nodes.
void Sizes(benchmark::internal::Benchmark* benchmark) { benchmark->Arg(10'000)->Arg(100'000); }
BENCHMARK(BM_Load)->Apply(Sizes)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->Args({100'000, 1})->Args({100'000, 0})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugiLoad)->Apply(Sizes)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlRead)->ArgsProduct({{0, 1, 2}, {100'000}})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Apply(Sizes)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAfterLoad)->Apply(Sizes)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PugiSave)->Apply(Sizes)->Iterations(3)->Unit(benchmark::kMillisecond);
}  // namespace

// "--large" adds the load of 1,000,000 nodes (about 1.1 GB of documents and 12 GB of memory);
// "--nodes=N" adds Load, PugiLoad and the saves at N nodes (one iteration above 100,000).
int main(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  const bool large = TakeFlag(arguments, "--large");
  const std::int64_t requested = TakeNodes(arguments, "graphml_bench", 1, 2'000'000);
  if (requested < 0) return 1;
  const auto nodes = static_cast<std::size_t>(requested);
  if (large) {
    benchmark::RegisterBenchmark("BM_Load", BM_Load)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PugiLoad", BM_PugiLoad)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  if (nodes != 0 && nodes != 10'000 && nodes != 100'000) {
    keptUpTo = std::max(keptUpTo, nodes);
    const auto n = static_cast<std::int64_t>(nodes);
    const std::int64_t iterations = nodes > 100'000 ? 1 : 3;
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> added[] = {{"BM_Load", BM_Load},
                                                      {"BM_PugiLoad", BM_PugiLoad},
                                                      {"BM_Save", BM_Save},
                                                      {"BM_SaveAfterLoad", BM_SaveAfterLoad},
                                                      {"BM_PugiSave", BM_PugiSave}};
    for (const auto& [name, function] : added) {
      benchmark::RegisterBenchmark(name, function)->Arg(n)->Iterations(iterations)->Unit(benchmark::kMillisecond);
    }
  }
  return RunBenchmarks(arguments);
}
