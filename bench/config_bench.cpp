// Loading a plugins directory of 100 node specification files with 50 node kinds each (10
// plugins of 10 files, 5000 node kinds, 25000 property descriptors): through the configuration
// manager alone, and through the graph model's LoadConfiguration, which also registers every
// property. The target is well under 0.5 s per load.
//
//   config_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "config/xml_config_manager.h"
#include "zep/guids.h"
#include "zep/model.h"
#include "zep/module.h"
#include "zep/ptr.h"
#include "zephost/host.h"

namespace {

// The load sizes follow from these three: 10 * 10 * 50 = 5000 node kinds, and the five properties
// of each kind make 25000 descriptors. The counters and the check on the number of loaded
// configurations use the same constants, so a change here carries through to them.
constexpr int kPlugins = 10;
constexpr int kFilesPerPlugin = 10;
constexpr int kKindsPerFile = 50;

// One node kind: two input ports and one output port, a required node type and four
// properties of different scopes and types, one of them an enumeration.
void WriteNode(std::ofstream& out, int file, int kind) {
  // The name joins the file number and the kind number, as in kind_37_4, so it is unique over the
  // whole directory as long as no two files share a number. It also becomes the default of
  // node_type below, and it goes into the XML unescaped, which holds because it contains only
  // letters, digits and underscores.
  const std::string name = "kind_" + std::to_string(file) + "_" + std::to_string(kind);
  out << "  <node id=\"auto\" name=\"" << name << "\" tooltip=\"Kind " << kind
      << "\" category=\"Generated\">\n"
         "    <port type=\"input\" edit=\"true\">\n"
         "      <count>2</count>\n"
         "      <data id=\"0\" type=\"float\" edit=\"false\"/>\n"
         "      <data id=\"1\" type=\"double\" edit=\"true\"/>\n"
         "    </port>\n"
         "    <port type=\"output\" edit=\"false\">\n"
         "      <count>1</count>\n"
         "      <data id=\"0\" type=\"double\" edit=\"false\" force_match=\"true\"/>\n"
         "    </port>\n"
         "    <property name=\"node_type\" scope=\"global\" type=\"enforced\"><default>"
      << name
      << "</default></property>\n"
         "    <property name=\"gain\" alias=\"Gain\" scope=\"node_specific\">\n"
         "      <display>true</display><data type=\"double\"/><editor type=\"spin-box\"/>\n"
         "      <tooltip>Gain of the stage.</tooltip><group>Tuning</group><default>1.0</default>\n"
         "    </property>\n"
         "    <property name=\"mode\" scope=\"node_specific\">\n"
         "      <display>true</display><data type=\"enum\"/><default>fast</default>\n"
         "      <mapped_string>\n"
         "        <item key=\"Fast\" value=\"fast\"/><item key=\"Exact\" value=\"exact\"/>"
         "<item key=\"Off\" value=\"off\"/>\n"
         "      </mapped_string>\n"
         "    </property>\n"
         "    <property name=\"label\" scope=\"node_private\"><default>none</default></property>\n"
         "    <property name=\"enabled\" scope=\"plugin_specific\"><data type=\"bool\"/>"
         "<default>true</default></property>\n"
         "  </node>\n";
}

// The generated configuration directory ("plugins" only), made once per process.
class GeneratedConfig {
 public:
  GeneratedConfig() {
    // An unset TMPDIR and an empty one both fall back to /tmp.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zep-config-bench-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable buffer; the string's characters
    // are copied without their terminator, which is therefore added by hand.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // On failure root_ stays empty, which tells the destructor that there is no directory to
    // remove.
    if (::mkdtemp(buffer.data()) == nullptr) return;
    root_ = buffer.data();
    std::filesystem::create_directory(root_ + "/plugins");
    for (int plugin = 0; plugin < kPlugins; ++plugin) {
      for (int part = 0; part < kFilesPerPlugin; ++part) {
        // Files are numbered across plugins: plugin 3, part 7 gives 37. The kind names are built
        // from this number and would repeat between plugins if it were the part alone.
        const int file = plugin * kFilesPerPlugin + part;
        char fileName[64];
        std::snprintf(fileName, sizeof fileName, "/plugins/plugin%02d_part%02d.xml", plugin, part);
        files_.push_back(root_ + fileName);
        std::ofstream out(files_.back(), std::ios::binary | std::ios::trunc);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration plugin=\"plugin" << plugin << "\">\n";
        // Only the first file of a plugin carries the views and the graph property, so each
        // appears once per plugin although ten files name that plugin.
        if (part == 0) {
          out << "  <view name=\"toolbox\" for=\"node\"><categories><value icon=\"g.png\">Generated</value>"
                 "</categories></view>\n"
                 "  <view name=\"property\" for=\"node\"><groups><value expanded=\"true\" display=\"true\">"
                 "Tuning</value></groups></view>\n"
                 "  <graph><property name=\"revision\" scope=\"plugin_specific\"><data type=\"int\"/>"
                 "<default>1</default></property></graph>\n";
        }
        for (int kind = 0; kind < kKindsPerFile; ++kind) WriteNode(out, file, kind);
        // The stream closes at the end of this loop body, so each file is complete on disk before
        // the constructor returns.
        out << "</configuration>\n";
      }
    }
  }
  // The object owns the directory: a copy's destructor would delete the files while the original
  // still lists them.
  GeneratedConfig(const GeneratedConfig&) = delete;
  GeneratedConfig& operator=(const GeneratedConfig&) = delete;
  ~GeneratedConfig() {
    // With an error code, remove_all reports a file system error there instead of throwing it out
    // of the destructor.
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  const std::string& Root() const { return root_; }
  const std::vector<std::string>& Files() const { return files_; }

 private:
  std::string root_;
  std::vector<std::string> files_;
};

const GeneratedConfig& Generated() {
  // Built on the first call and shared by both benchmarks, which call this before their timed
  // loops so that writing the files is not measured; the directory goes when the process exits.
  static const GeneratedConfig config;
  return config;
}

zephost::ReferenceContext QuietHost() {
  zephost::ReferenceContextOptions options;
  options.messages = zephost::MessageSinkKind::Recording;
  options.progress = zephost::ProgressSinkKind::None;
  return zephost::CreateReferenceContext(options);
}

bool LoadBaseConfiguration(IZEPGraphModel* model) {
  ZEPPtr<IZEPXMLConfigManager> configs;
  if (model->QueryObject(&GUID_D75CB38A, configs.PutVoid()) != S_OK) return false;
  IZEPXMLConfig* zep = nullptr;
  // ZEP_SOURCE_DIR is pasted to the path as adjacent string literals, so the build has to define
  // it as a quoted string.
  return configs->LoadConfigFile(ZEP_SOURCE_DIR "/host/config/plugins/zep.xml", &zep) == S_OK;
}

int CountConfigs(IZEPGraphModel* model) {
  ZEPPtr<IZEPXMLConfigManager> configs;
  // -1 can never equal the expected number of configurations, so a missing manager fails the
  // caller's comparison too.
  if (model->QueryObject(&GUID_D75CB38A, configs.PutVoid()) != S_OK) return -1;
  int count = 0;
  IZEPXMLConfig* config = nullptr;
  for (ZEPResult r = configs->GetFirstConfig(&config); r == S_OK; r = configs->GetNextConfig(&config)) ++count;
  return count;
}

void SetCounters(benchmark::State& state) {
  state.counters["node_kinds"] = kPlugins * kFilesPerPlugin * kKindsPerFile;
  // Items are node kinds, 5000 for each iteration, so the reported rate is kinds per second. The
  // iteration count is final only after the loop, which is why both benchmarks call this last.
  state.SetItemsProcessed(state.iterations() * kPlugins * kFilesPerPlugin * kKindsPerFile);
}

// The configuration manager alone: reading, descriptors, views and indexes.
void BM_LoadPluginFilesIntoManager(benchmark::State& state) {
  const GeneratedConfig& generated = Generated();
  zephost::ReferenceContext host = QuietHost();
  for (auto _ : state) {
    state.PauseTiming();
    ZEPPtr<IZEPXMLConfigManager> manager;
    state.ResumeTiming();
    // Creating the manager is inside the timed part, along with loading the 100 files.
    if (zep::CreateXMLConfigManager(host.context.Get(), nullptr, manager.GetAddressOf()) != S_OK) {
      state.SkipWithError("no configuration manager");
      return;
    }
    for (const std::string& file : generated.Files()) {
      IZEPXMLConfig* config = nullptr;
      if (manager->LoadConfigFile(file.c_str(), &config) != S_OK) {
        state.SkipWithError(("failed to load " + file).c_str());
        return;
      }
    }
    benchmark::DoNotOptimize(manager.Get());
    state.PauseTiming();
    manager = nullptr;  // the release is not part of loading
    state.ResumeTiming();
  }
  SetCounters(state);
}
BENCHMARK(BM_LoadPluginFilesIntoManager)->Unit(benchmark::kMillisecond);

// What a host does: a new model, then LoadConfiguration of the directory (the file finder lists
// the plugins directory; every descriptor's property is registered with the model).
void BM_LoadConfigurationIntoModel(benchmark::State& state) {
  const GeneratedConfig& generated = Generated();
  zephost::ReferenceContext host = QuietHost();
  for (auto _ : state) {
    state.PauseTiming();
    ZEPPtr<IZEPGraphModel> model;
    // A fresh model for each iteration keeps earlier loads from affecting the one measured;
    // creating it and loading the base configuration stay off the clock.
    if (ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, model.GetAddressOf()) != S_OK) {
      state.SkipWithError("no graph model");
      return;
    }
    // Every host loads the base configuration first: nodes need its properties.
    if (!LoadBaseConfiguration(model.Get())) {
      state.SkipWithError("no base configuration");
      return;
    }
    state.ResumeTiming();
    // Any code that is not a failure passes here, so the count below is what detects an incomplete
    // load.
    if (ZEPFailed(model->LoadConfiguration(generated.Root().c_str()))) {
      state.SkipWithError("LoadConfiguration failed");
      return;
    }
    benchmark::DoNotOptimize(model.Get());
    state.PauseTiming();
    // Ten plugins and the base configuration make 11: the ten files of a plugin must end up in one
    // configuration, not ten.
    if (CountConfigs(model.Get()) != kPlugins + 1) {
      state.SkipWithError("the plugins were not all loaded");
      return;
    }
    model = nullptr;
    // The host outlives the iterations, so its recorded messages would otherwise pile up from one
    // load to the next.
    host.messages->Clear();
    state.ResumeTiming();
  }
  SetCounters(state);
}
BENCHMARK(BM_LoadConfigurationIntoModel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
