// zep_embed: the smallest complete host of the graph model. It sets up the reference host's
// services, creates a model, loads the base and the example configuration, builds a small
// graph through the interfaces while a listener watches, runs the rule check, saves the model,
// reads it back and imports a standard GraphML text beside it.
//
//   zep_embed <output directory> [<base configuration dir> [<example configuration dir>]]
//
// Exit status 0 when every step did what it should, 1 otherwise (the reason is on stderr).

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "zep/zep.h"
#include "zephost/graphml_import.h"
#include "zephost/host.h"

namespace {

// A listener is an object of the host: it implements IMURModelNotification with a count of its
// own. The broadcaster calls it synchronously, on the thread that made the change.
class PropertyListener final : public IMURModelNotification {
 public:
  std::uint32_t AddRef() override { return ++count_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  std::uint32_t GetRefCount() override { return count_.load(); }

  const char* GetName() override { return "zep_embed listener"; }

  // Called before a node property changes by name; a failure here would veto the change.
  ZEPResult NodePropertyChanging(IZEPNode* node, const char* nameSpace, const char* name,
                                 const char* value) override {
    changes.push_back(std::string(node->GetName() != nullptr ? node->GetName() : "?") + " " +
                      nameSpace + "::" + name + " = " + (value != nullptr ? value : ""));
    return S_OK;
  }
  void NodeAdded(IZEPNode*) override { ++nodesAdded; }
  void EdgeAdded(IZEPEdge*) override { ++edgesAdded; }

  // The rest of the events are of no interest here.
  ZEPResult Event4(void*) override { return S_OK; }
  ZEPResult Event5(void*) override { return S_OK; }
  ZEPResult Event6(void*) override { return S_OK; }
  ZEPResult Event7(void*) override { return S_OK; }
  ZEPResult SubgraphCreated(IZEPNode*) override { return S_OK; }
  ZEPResult SubgraphExpanding(IZEPGraph*) override { return S_OK; }
  void GraphAdded(IZEPGraph*) override {}
  void Event12(void*, std::uint32_t, std::uint64_t) override {}
  void GraphRemoved(IZEPGraph*) override {}
  void EdgeRemoving(IZEPEdge*) override {}
  void Event16(void*, std::uint32_t, std::uint64_t) override {}
  void NodeRemoving(IZEPNode*) override {}
  ZEPResult ModelCleared(IZEPGraphModel*) override { return S_OK; }
  ZEPResult GraphCleared(IZEPGraph*) override { return S_OK; }
  ZEPResult GraphRenamed(IZEPGraph*, const char*, const char*) override { return S_OK; }
  ZEPResult Event21(void*, const char*, const char*) override { return S_OK; }
  ZEPResult Event22(void*, const char*, const char*) override { return S_OK; }
  ZEPResult Event23(void*, void*, void*) override { return S_OK; }
  ZEPResult GraphPropertyChanging(IZEPGraph*, const char*, const char*, const char*) override { return S_OK; }
  ZEPResult EdgePropertyChanging(IZEPEdge*, const char*, const char*, const char*) override { return S_OK; }
  void EdgePropertyRemoved(IZEPEdge*, const char*, const char*) override {}
  void NodePropertyRemoved(IZEPNode*, const char*, const char*) override {}
  void GraphPropertyRemoved(IZEPGraph*, const char*, const char*) override {}
  ZEPResult Event30(void*, std::uint32_t, std::uint64_t, void*) override { return S_OK; }
  ZEPResult BackwardCompatibility(IZEPXMLElement*, std::uint32_t, std::uint32_t) override { return S_OK; }
  void SetSuppressed(bool) override {}
  bool IsSuppressed() override { return false; }

  std::vector<std::string> changes;
  int nodesAdded = 0;
  int edgesAdded = 0;

 private:
  ~PropertyListener() = default;  // only Release destroys it
  std::atomic<std::uint32_t> count_{1};
};

// Ends the program with a message when a call failed.
void Check(ZEPResult result, const std::string& what) {
  if (ZEPFailed(result)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    throw std::runtime_error(what + " failed with " + code);
  }
}

void Expect(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error("expected " + what);
}

// A node of `plugin`/`type` added to `graph`; adding it gives it its ports and default values.
ZEPPtr<IZEPNode> AddNode(IZEPGraphModel* model, IZEPGraph* graph, const char* type, const char* name) {
  ZEPPtr<IZEPNode> node;
  Check(model->CreateInstance(&GUID_0E8D4F0A, node.PutVoid()), "creating a node");
  Check(node->SetType("math", type), "setting the node type");
  Check(node->SetName(name), "naming the node");
  Check(graph->AddNode(node.Get()), "adding the node");  // the graph keeps its own reference
  return node;
}

// An edge from output port `output` of `source` to input port `input` of `target`.
void Connect(IZEPGraphModel* model, IZEPGraph* graph, IZEPNode* source, std::uint32_t output,
             IZEPNode* target, std::uint32_t input) {
  ZEPPtr<IZEPEdge> edge;
  Check(model->CreateInstance(&GUID_E6C86024, edge.PutVoid()), "creating an edge");
  Check(edge->SetSource(source, output), "setting the edge's source");
  Check(edge->SetTarget(target, input), "setting the edge's target");
  Check(graph->AddEdge(edge.Get()), "adding the edge");
}

std::string ValueText(IZEPPropertyModel* owner, const char* nameSpace, const char* name) {
  const char* text = nullptr;
  if (ZEPFailed(owner->GetPropertyValueText(nameSpace, name, &text)) || text == nullptr) return "";
  return text;  // valid until the next conversion on this owner: copy it
}

int Run(const std::string& outputDir, const std::string& baseConfigDir, const std::string& exampleConfigDir) {
  // The host side: a context holding every service the module asks for.
  zephost::ReferenceContextOptions options;
  options.messages = zephost::MessageSinkKind::Stderr;
  options.progress = zephost::ProgressSinkKind::None;
  zephost::ReferenceContext host = zephost::CreateReferenceContext(options);

  // Listeners are found through the plug-in registry, which keeps its own reference.
  auto listener = ZEPPtr<PropertyListener>::Adopt(new PropertyListener);
  Check(host.registry->Register("listeners", &GUID_DD3EF7C7,
                                static_cast<IMURModelNotification*>(listener.Get())),
        "registering the listener");

  // The model: the caller owns the first reference, the context holds another.
  ZEPPtr<IZEPGraphModel> model;
  Check(ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, model.GetAddressOf()),
        "creating the graph model");

  // The base configuration first, then the plug-ins of the application.
  ZEPPtr<IZEPXMLConfigManager> configs;
  Check(model->QueryObject(&GUID_D75CB38A, configs.PutVoid()), "querying the configuration manager");
  IZEPXMLConfig* base = nullptr;  // borrowed from the manager
  const std::string baseFile = baseConfigDir + "/plugins/zep.xml";
  Check(configs->LoadConfigFile(baseFile.c_str(), &base), "loading " + baseFile);
  Check(model->LoadConfiguration(exampleConfigDir.c_str()), "loading " + exampleConfigDir);

  // A graph of the model: created with count 1 for us, then registered with the model.
  ZEPPtr<IZEPGraph> graph;
  Check(model->CreateInstance(&GUID_B6F8548B, graph.PutVoid()), "creating a graph");
  Check(graph->SetName("pipeline"), "naming the graph");
  Check(model->AddGraph(graph.Get()), "adding the graph");

  // (a + b), rounded; the second output of "round" stays open for the rule check to find.
  ZEPPtr<IZEPNode> a = AddNode(model.Get(), graph.Get(), "constant", "a");
  ZEPPtr<IZEPNode> b = AddNode(model.Get(), graph.Get(), "constant", "b");
  ZEPPtr<IZEPNode> sum = AddNode(model.Get(), graph.Get(), "add", "sum");
  ZEPPtr<IZEPNode> rounded = AddNode(model.Get(), graph.Get(), "round", "rounded");
  Expect(sum->GetInputPortCount() == 2 && sum->GetOutputPortCount() == 1, "the ports of \"add\"");
  Connect(model.Get(), graph.Get(), a.Get(), 0, sum.Get(), 0);
  Connect(model.Get(), graph.Get(), b.Get(), 0, sum.Get(), 1);
  Connect(model.Get(), graph.Get(), sum.Get(), 0, rounded.Get(), 0);

  // A property change by name; the listener hears of it before it takes effect. (Adding the
  // nodes changed properties too: each got its GraphML identifier.)
  listener->changes.clear();
  Check(a->SetPropertyValueText("all::node::math::constant", "value", "2.5"), "setting a value");
  Expect(ValueText(a.Get(), "all::node::math::constant", "value") == "2.5", "the new value");
  Expect(ValueText(b.Get(), "all::node::math::constant", "value") == "1", "the default value");
  Expect(listener->nodesAdded == 4 && listener->edgesAdded == 3, "4 NodeAdded and 3 EdgeAdded events");
  Expect(listener->changes.size() == 1 && listener->changes[0] == "a all::node::math::constant::value = 2.5",
         "one NodePropertyChanging event");

  // The rule check is a service that the factory registered; its findings go to the host's
  // rule result service.
  auto rules = zephost::QueryService<IZEPSemanticRuleCheck>(host.context.Get(), GUID_394D3585);
  Expect(rules != nullptr, "the rule check service");
  Check(rules->CheckGraph(graph.Get()), "checking the graph");
  const std::size_t findings = host.ruleResults->FindingCount();
  Expect(findings > 0, "a finding for the open port");

  // Each finding names its rule (titled by the service's rule list), its level and its subject,
  // the node or edge it is about (borrowed from the finding; compare, do not release).
  std::string openOutputs;
  for (zephost::RuleReport* report : host.ruleResults->Reports()) {
    for (const zephost::RuleFinding& finding : report->Findings()) {
      if (finding.subject != static_cast<IZEPReference*>(rounded.Get())) continue;
      for (const zephost::RuleInfo& rule : host.ruleResults->Rules()) {
        if (rule.id == finding.ruleId) openOutputs = rule.title;
      }
    }
  }
  Expect(!openOutputs.empty(), "a finding about \"rounded\"");
  std::printf("zep_embed: \"rounded\": %s\n", openOutputs.c_str());

  // Save, then read the document back into the same model.
  const std::string path = outputDir + "/pipeline.graphml";
  Check(model->Save(path.c_str()), "saving " + path);
  graph = nullptr;
  a = b = sum = rounded = nullptr;
  Check(model->Load(path.c_str(), 0), "loading " + path);

  ZEPPtr<IZEPGraph> loaded;
  Check(model->FindGraphByName("pipeline", loaded.GetAddressOf()), "finding the graph");
  Expect(loaded->GetNodeCount() == 4 && loaded->GetEdgeCount() == 3, "4 nodes and 3 edges after loading");
  ZEPPtr<IZEPNodeEnum> nodes;
  Check(loaded->CreateInstance(&GUID_A5BC1201, nodes.PutVoid()), "enumerating the nodes");
  std::string restored;
  IZEPNode* node = nullptr;  // borrowed from the graph
  for (ZEPResult step = nodes->GetFirst(&node); step == S_OK; step = nodes->GetNext(&node)) {
    if (node->GetName() != nullptr && std::string(node->GetName()) == "a") {
      restored = ValueText(node, "all::node::math::constant", "value");
    }
  }
  Expect(restored == "2.5", "the value of \"a\" after loading (got \"" + restored + "\")");

  // Standard GraphML that other tools wrote (networkx, igraph, yEd) becomes graphs of the model:
  // the reference host's importer maps its keys, ports and nested graphs.
  const char* standard = R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
    <key id="p" for="node" attr.name="plugin" attr.type="string"/>
    <key id="t" for="node" attr.name="node_type" attr.type="string"/>
    <graph id="imported" edgedefault="directed">
      <node id="x"><data key="p">math</data><data key="t">constant</data></node>
      <node id="y"><data key="p">math</data><data key="t">round</data></node>
      <edge source="x" target="y"/>
    </graph>
  </graphml>)";
  const zephost::GraphmlImportResult imported =
      zephost::ImportGraphml(model.Get(), standard, zephost::GraphmlImportOptions{}, nullptr);
  Check(imported.code, "importing standard GraphML: " + imported.message);
  Expect(imported.nodes == 2 && imported.edges == 1, "2 nodes and 1 edge imported");

  std::printf("zep_embed: built, checked (%zu findings), saved and reloaded %s\n", findings, path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: zep_embed <output directory> [<base configuration dir> [<example configuration dir>]]\n");
    return 2;
  }
  const std::string base = argc > 2 ? argv[2] : ZEP_EMBED_BASE_CONFIG_DIR;
  const std::string example = argc > 3 ? argv[3] : ZEP_EMBED_EXAMPLE_CONFIG_DIR;
  try {
    return Run(argv[1], base, example);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zep_embed: %s\n", error.what());
    return 1;
  }
}
