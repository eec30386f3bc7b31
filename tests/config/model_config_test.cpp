// The graph model with a configuration: LoadConfiguration, property registration, node
// initialisation from descriptors, the choice among descriptors of one node type, graph defaults
// and the base configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config_test_support.h"
#include "recording_host.h"
#include "zep/guids.h"
#include "zep/model.h"
#include "zep/module.h"
#include "zep/property.h"

namespace {

using namespace configtest;

const std::string kSource = ZEP_SOURCE_DIR;
// This relies on kSource being initialised first, which the order of definition within one source
// file guarantees.
const std::string kBaseConfiguration = kSource + "/host/config/plugins/zep.xml";

// A model on the reference host, with the base configuration loaded the way a host loads it at
// start: straight through the configuration manager, before any configuration directory.
class ModelConfig : public testing::Test {
 protected:
  // Order matters: the managers are queried from the model, the base configuration goes in through
  // the manager, and the graph comes afterwards. Clearing the messages last means a test sees just
  // what its own steps report.
  void SetUp() override {
    host_ = zeptest::RecordingHost();
    ASSERT_EQ(ZEPCreateGraphModel(host_.context.Get(), &GUID_D9C963FC, model_.GetAddressOf()), S_OK);
    ASSERT_EQ(model_->QueryObject(&GUID_A37D412B, properties_.PutVoid()), S_OK);
    ASSERT_EQ(model_->QueryObject(&GUID_D75CB38A, configs_.PutVoid()), S_OK);
    if (LoadsBaseConfiguration()) {
      IZEPXMLConfig* zep = nullptr;
      ASSERT_EQ(configs_->LoadConfigFile(kBaseConfiguration.c_str(), &zep), S_OK);
    }
    // The model takes its message sink when it first makes an object.
    graph_ = NewGraph("lab_graph");
    host_.messages->Clear();
  }

  // A derived fixture overrides this to start without the base file. The override takes effect
  // because SetUp runs after the whole object has been constructed.
  virtual bool LoadsBaseConfiguration() const { return true; }

  // The graph is made but not added to the model. Tests that need that step call AddGraph
  // themselves, since it is also a point where defaults are filled in.
  ZEPPtr<IZEPGraph> NewGraph(const char* name) {
    ZEPPtr<IZEPGraph> graph;
    EXPECT_EQ(model_->CreateInstance(&GUID_B6F8548B, graph.PutVoid()), S_OK);
    if (graph) graph->SetName(name);
    return graph;
  }

  // A node of `plugin` / `type`, with `values` (namespace, name, text) set before it is typed.
  struct Value {
    const char* nameSpace;
    const char* name;
    const char* text;
  };
  // Values go in before SetType because they can decide which descriptor matches and because a
  // value already present is kept over the default. The node is not added to the graph here; the
  // caller does that and checks the result of AddNode, where a missing descriptor may be refused.
  ZEPPtr<IZEPNode> NewNode(const char* plugin, const char* type, std::vector<Value> values = {}) {
    ZEPPtr<IZEPNode> node;
    EXPECT_EQ(graph_->CreateInstance(&GUID_0E8D4F0A, node.PutVoid()), S_OK);
    for (const Value& value : values) {
      EXPECT_EQ(node->SetPropertyValueText(value.nameSpace, value.name, value.text), S_OK) << value.name;
    }
    EXPECT_EQ(node->SetType(plugin, type), S_OK);
    return node;
  }

  // The result code can be ignored because the pointer starts as null and tests check for that.
  // The pointer is borrowed, so nothing is released here.
  IZEPProperty* Find(const char* nameSpace, const char* name) {
    IZEPProperty* property = nullptr;
    properties_->FindProperty(nameSpace, name, &property);
    return property;
  }

  std::string DataDir(const char* name) { return DataPath(std::string("model/") + name); }

  // Members are destroyed in reverse order, so the graph, the managers and the model let go before
  // the host and its message sink disappear.
  zephost::ReferenceContext host_;
  ZEPPtr<IZEPGraphModel> model_;
  ZEPPtr<IZEPPropertyManager> properties_;
  ZEPPtr<IZEPXMLConfigManager> configs_;
  ZEPPtr<IZEPGraph> graph_;
};

// SetUp still creates the model and a graph here, which works without the base file; creating a
// node does not.
class ModelWithoutBase : public ModelConfig {
 protected:
  bool LoadsBaseConfiguration() const override { return false; }
};

std::string ValueOf(IZEPPropertyModel* object, const char* nameSpace, const char* name) {
  const char* text = nullptr;
  if (ZEPFailed(object->GetPropertyValueText(nameSpace, name, &text)) || text == nullptr) return "<none>";
  return text;
}

// The path is taken by value, so the caller's copy keeps its slashes. For example "a/b/plugins"
// becomes "a\b\plugins", the form used in the plugin directory message.
std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TEST_F(ModelConfig, DirectoriesThatAreMissing) {
  struct Case {
    std::string directory;
    bool hasDataTypes;
  };
  // The first directory lacks only its plugins, giving one message. The second lacks everything
  // and gives two, with data types reported before plugins. Both return S_FALSE, which is a
  // success code.
  for (const Case& c : {Case{DataDir("no_plugins"), true}, Case{DataDir("absent"), false}}) {
    SCOPED_TRACE(c.directory);
    // The whole message list is compared, so lines from the previous case must be removed first.
    host_.messages->Clear();
    EXPECT_EQ(model_->LoadConfiguration(c.directory.c_str()), S_FALSE);
    std::vector<std::string> expected;
    if (!c.hasDataTypes) {
      // This message keeps the directory as the caller wrote it and adds a backslash part, while
      // the plugin message below has every slash converted.
      expected.push_back("[message 0] Data types directory does not exist or is empty (" + c.directory +
                         "\\data_types)..");
    }
    expected.push_back("[message 0] Plugin specification directory does not exist or is empty (" +
                       Backslashed(c.directory + "/plugins") + ")..");
    EXPECT_EQ(Lines(host_.messages.Get()), expected);
  }
  EXPECT_EQ(model_->LoadConfiguration(nullptr), E_INVALIDARG);
}

TEST_F(ModelConfig, DescriptorsBecomeProperties) {
  // Success codes are zero or positive, so this accepts S_FALSE as well as S_OK.
  ASSERT_GE(model_->LoadConfiguration(DataDir("lab").c_str()), 0);
  EXPECT_EQ(Lines(host_.messages.Get()), std::vector<std::string>{});

  IZEPProperty* gain = Find("all::node::lab::mixer", "gain");
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(gain->GetDataType(), ZEP_DATA_TYPE_DOUBLE);
  EXPECT_STREQ(gain->GetDefaultValue(), "1.5");
  IZEPPropertyViewHints* hints = gain->GetViewHints();
  EXPECT_STREQ(hints->GetAlias(), "Gain");
  EXPECT_STREQ(hints->GetToolTip(), "Gain factor.");
  EXPECT_STREQ(hints->GetGroup(), "Tuning");
  EXPECT_TRUE(hints->IsDisplayed());
  EXPECT_EQ(hints->GetEditorKind(), ZEP_EDITOR_SPIN_BOX);

  IZEPProperty* mode = Find("all::node::lab::mixer", "mode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->GetDataType(), ZEP_DATA_TYPE_ENUM);
  const char* key = nullptr;
  // The key is the shown label and the value is what gets stored, so the look-up goes from "exact"
  // back to "Exact".
  ASSERT_EQ(mode->GetMappedStringKey("exact", &key), S_OK);
  EXPECT_STREQ(key, "Exact");

  IZEPProperty* sample = Find("all::node::lab::mixer", "sample");
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->GetDataType(), ZEP_DATA_TYPE_USER_DEFINED);
  EXPECT_STREQ(sample->GetDataTypeDefinition(), "cfgtest$unsigned short");
  // 65535 is 2^16 - 1, the largest value of a 16-bit unsigned short.
  EXPECT_EQ(sample->GetMaximum(), 65535.0);

  EXPECT_NE(Find("all::node::lab::mixer::internal", "secret"), nullptr);
  EXPECT_NE(Find("all::node::lab::blur", "quality"), nullptr);
  IZEPProperty* project = Find("all::graph::lab", "project");
  ASSERT_NE(project, nullptr);
  EXPECT_STREQ(project->GetDefaultValue(), "demo");
  // The standard "node_type" property was there first and stays as it is.
  IZEPProperty* nodeType = Find("all::node", "node_type");
  ASSERT_NE(nodeType, nullptr);
  EXPECT_EQ(nodeType->GetDefaultValue(), nullptr);
}

TEST_F(ModelConfig, ConfiguredNodeGetsPortsTypesAndDefaults) {
  ASSERT_GE(model_->LoadConfiguration(DataDir("lab").c_str()), 0);
  ZEPPtr<IZEPNode> node = NewNode("lab", "mixer");
  ASSERT_EQ(graph_->AddNode(node.Get()), S_OK);

  // The index counts within one direction, and so do the generated names: the first output is
  // "output_port_0" even though the node also has two inputs.
  struct Port {
    std::uint32_t direction;
    std::int32_t index;
    const char* name;
    const char* dataType;
  };
  ASSERT_EQ(node->GetInputPortCount(), 2u);
  ASSERT_EQ(node->GetOutputPortCount(), 1u);
  // The three ports have three different data types, so a mix-up of index or direction would show.
  for (const Port& p : {Port{ZEP_PORT_INPUT, 0, "input_port_0", "float"}, Port{ZEP_PORT_INPUT, 1, "input_port_1", "double"},
                        Port{ZEP_PORT_OUTPUT, 0, "output_port_0", "string"}}) {
    SCOPED_TRACE(p.name);
    IZEPPort* port = p.direction == ZEP_PORT_INPUT ? node->GetInputPort(p.index) : node->GetOutputPort(p.index);
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(port->GetName(), p.name);
    EXPECT_STREQ(port->GetDataType(), p.dataType);
  }

  // Defaults of the properties that are not required; required ones stay unset.
  EXPECT_EQ(ValueOf(node.Get(), "all::node::lab::mixer", "gain"), "1.5");
  EXPECT_EQ(ValueOf(node.Get(), "all::node::lab::mixer", "mode"), "fast");
  EXPECT_EQ(ValueOf(node.Get(), "all::node::lab::mixer", "sample"), "7");
  // This property belongs to the plugin rather than to the mixer type, so its namespace ends at
  // "lab", yet a mixer node still receives its default.
  EXPECT_EQ(ValueOf(node.Get(), "all::node::lab", "shared"), "7");
  EXPECT_EQ(ValueOf(node.Get(), "all::node::lab::mixer::internal", "secret"), "<none>");

  // Node-specific properties apply to their kind; the others to every node.
  IZEPProperty* gain = Find("all::node::lab::mixer", "gain");
  EXPECT_TRUE(gain->AppliesTo("lab", "mixer"));
  EXPECT_FALSE(gain->AppliesTo("lab", "blur"));
  EXPECT_FALSE(gain->IsGlobal());
  EXPECT_TRUE(Find("all::node::lab", "shared")->IsGlobal());

  // A value that is set before the node is typed is kept.
  ZEPPtr<IZEPNode> loud = NewNode("lab", "mixer", {{"all::node::lab::mixer", "gain", "4"}});
  ASSERT_EQ(graph_->AddNode(loud.Get()), S_OK);
  EXPECT_EQ(ValueOf(loud.Get(), "all::node::lab::mixer", "gain"), "4");
}

TEST_F(ModelConfig, RequiredValuesChooseAmongDescriptorsOfOneType) {
  ASSERT_GE(model_->LoadConfiguration(DataDir("lab").c_str()), 0);
  struct Case {
    const char* quality;
    std::uint32_t inputs;
  };
  for (const Case& c : {Case{"fast", 1}, Case{"slow", 3}}) {
    SCOPED_TRACE(c.quality);
    // The quality has to be present before the node is typed and added, because it is what
    // separates the two blur descriptors: "fast" leads to one input and "slow" to three.
    ZEPPtr<IZEPNode> node = NewNode("lab", "blur", {{"all::node::lab::blur", "quality", c.quality}});
    ASSERT_EQ(graph_->AddNode(node.Get()), S_OK);
    EXPECT_EQ(node->GetInputPortCount(), c.inputs);
  }
  EXPECT_EQ(Lines(host_.messages.Get()), std::vector<std::string>{});
  // No candidate matches: the node stays without ports, as for an unknown type.
  ZEPPtr<IZEPNode> node = NewNode("lab", "blur", {{"all::node::lab::blur", "quality", "medium"}});
  EXPECT_EQ(graph_->AddNode(node.Get()), S_OK);
  EXPECT_EQ(node->GetInputPortCount(), 0u);
  EXPECT_TRUE(host_.messages->Contains("Unable to initialize/validate node (blur): descriptor not available!"));
}

TEST_F(ModelConfig, NodesWithoutDescriptorDependOnFlag64) {
  ASSERT_GE(model_->LoadConfiguration(DataDir("lab").c_str()), 0);
  // The rest of the test depends on this flag being set from the start, so it is checked before
  // anything else.
  ASSERT_NE(model_->GetFlags() & ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL, 0u);
  ZEPPtr<IZEPNode> tolerated = NewNode("lab", "unknown");
  EXPECT_EQ(graph_->AddNode(tolerated.Get()), S_OK);
  EXPECT_EQ(tolerated->GetInputPortCount(), 0u);
  const std::vector<zephost::RecordedMessage> messages = host_.messages->Messages();
  // The list must not be empty before its last element is read, and a failed ASSERT stops the test
  // here.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(Describe(messages.back()),
            "[message 1] Unable to initialize/validate node (unknown): descriptor not available!");

  // With the flag cleared, a node without a descriptor is refused. SetType inside NewNode still
  // succeeds, so the refusal comes from AddNode and callers have to check that result.
  model_->ClearFlags(ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL);
  ZEPPtr<IZEPNode> refused = NewNode("lab", "unknown");
  EXPECT_EQ(graph_->AddNode(refused.Get()), ZEP_E_INVALID_DATA);
  // "mixer" is a known type, but only under "lab". Plugin and type must both match for a
  // descriptor to be found.
  ZEPPtr<IZEPNode> otherPlugin = NewNode("elsewhere", "mixer");
  EXPECT_EQ(graph_->AddNode(otherPlugin.Get()), ZEP_E_INVALID_DATA);
  ZEPPtr<IZEPNode> known = NewNode("lab", "mixer");
  EXPECT_EQ(graph_->AddNode(known.Get()), S_OK);

  // The flag is consulted at each AddNode. The node refused above goes in once the flag is back,
  // so the refusal neither placed it in the graph nor made it unusable.
  model_->SetFlags(ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL);
  EXPECT_EQ(graph_->AddNode(refused.Get()), S_OK);
}

TEST_F(ModelConfig, GraphDefaults) {
  ASSERT_GE(model_->LoadConfiguration(DataDir("lab").c_str()), 0);
  // This graph is made after the configuration was loaded and has its default straight away,
  // without being added to the model.
  ZEPPtr<IZEPGraph> graph = NewGraph("fresh");
  EXPECT_EQ(ValueOf(graph.Get(), "all::graph::lab", "project"), "demo");
  EXPECT_EQ(ValueOf(graph.Get(), "all::graph", "owner"), "<none>");  // required: no default
  // A graph made before the configuration gets the defaults when it is added.
  EXPECT_EQ(ValueOf(graph_.Get(), "all::graph::lab", "project"), "<none>");
  ASSERT_EQ(model_->AddGraph(graph_.Get()), S_OK);
  EXPECT_EQ(ValueOf(graph_.Get(), "all::graph::lab", "project"), "demo");
}

TEST_F(ModelConfig, HugePortCountIsRefusedAndTheModelStaysUsable) {
  // The count 2000000000 lies above the limit of 4096 and makes the load fail instead of being cut
  // down to fit.
  EXPECT_EQ(model_->LoadConfiguration(DataDir("huge").c_str()), ZEP_E_INVALID_DATA);
  EXPECT_TRUE(host_.messages->Contains("Port count (2000000000) of node (huge) is outside 0 to 4096."));
  IZEPXMLConfig* huge = nullptr;
  // The rejected configuration is not left behind under its name, so later look-ups cannot meet a
  // half-read one.
  EXPECT_EQ(configs_->FindConfig("huge", &huge), ZEP_E_NOT_FOUND);

  // The type is treated like any unknown one: the node is accepted while descriptors are optional,
  // and it has no ports.
  ZEPPtr<IZEPNode> untyped = NewNode("huge", "huge");
  EXPECT_EQ(graph_->AddNode(untyped.Get()), S_OK);
  EXPECT_EQ(untyped->GetInputPortCount(), 0u);
  // The same model is used on purpose. The failed load must not stop a valid directory from
  // loading and setting up its nodes afterwards.
  ASSERT_GE(model_->LoadConfiguration(DataDir("lab").c_str()), 0);
  ZEPPtr<IZEPNode> mixer = NewNode("lab", "mixer");
  EXPECT_EQ(graph_->AddNode(mixer.Get()), S_OK);
  EXPECT_EQ(mixer->GetInputPortCount(), 2u);
}

TEST_F(ModelConfig, ExampleConfigurationSetsUpItsNodes) {
  ASSERT_GE(model_->LoadConfiguration((kSource + "/examples/config").c_str()), 0);
  EXPECT_EQ(Lines(host_.messages.Get()), std::vector<std::string>{});
  // Without this, a missing descriptor would be tolerated and AddNode would still succeed.
  // Clearing the flag makes each AddNode below prove that the example describes that kind of node.
  model_->ClearFlags(ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL);
  struct Kind {
    const char* plugin;
    const char* type;
    std::uint32_t inputs;
    std::uint32_t outputs;
  };
  for (const Kind& k : {Kind{"imaging", "camera", 0, 1}, Kind{"imaging", "blend", 2, 1}, Kind{"math", "add", 2, 1},
                        Kind{"math", "round", 1, 2}}) {
    SCOPED_TRACE(k.type);
    ZEPPtr<IZEPNode> node = NewNode(k.plugin, k.type);
    ASSERT_EQ(graph_->AddNode(node.Get()), S_OK);
    EXPECT_EQ(node->GetInputPortCount(), k.inputs);
    EXPECT_EQ(node->GetOutputPortCount(), k.outputs);
  }
  ZEPPtr<IZEPNode> camera = NewNode("imaging", "camera");
  ASSERT_EQ(graph_->AddNode(camera.Get()), S_OK);
  EXPECT_STREQ(camera->GetOutputPort(0)->GetDataType(), "vision$unsigned short");
  EXPECT_EQ(ValueOf(camera.Get(), "all::node::imaging::camera", "black_level"), "64");
  // The temporary graph lives until the end of the statement, and ValueOf returns a copy of the
  // text, so nothing here outlives its owner.
  EXPECT_EQ(ValueOf(NewGraph("pipeline").Get(), "all::graph::imaging", "color_space"), "srgb");
}

// Nodes carry the subgraph reference property, so none can be made before the base
// configuration declared it.
TEST_F(ModelWithoutBase, BaseConfigurationMakesNodesPossible) {
  ZEPPtr<IZEPNode> node;
  // Any failure code is accepted, since failures are negative. The output pointer must stay empty.
  EXPECT_LT(model_->CreateInstance(&GUID_0E8D4F0A, node.PutVoid()), 0);
  EXPECT_FALSE(node);

  IZEPXMLConfig* zep = nullptr;
  // The base file is loaded into the running model, and the same creation call that failed above
  // succeeds afterwards.
  ASSERT_EQ(configs_->LoadConfigFile(kBaseConfiguration.c_str(), &zep), S_OK);
  EXPECT_NE(Find("all::node::zep::subgraph_node", "subgraph_reference"), nullptr);
  ASSERT_EQ(model_->CreateInstance(&GUID_0E8D4F0A, node.PutVoid()), S_OK);

  // The subgraph node kind is known even where every node needs a descriptor.
  model_->ClearFlags(ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL);
  ASSERT_EQ(node->SetType("zep", "subgraph_node"), S_OK);
  ASSERT_EQ(graph_->AddNode(node.Get()), S_OK);
  EXPECT_EQ(node->GetInputPortCount(), 0u);
  EXPECT_EQ(node->GetOutputPortCount(), 0u);
  EXPECT_TRUE(Find("all::node::zep::subgraph_node", "subgraph_reference")->AppliesTo("zep", "subgraph_node"));
  // The reference is set after the node was typed and added, so its value need not be known
  // beforehand.
  EXPECT_EQ(node->SetPropertyValueText("all::node::zep::subgraph_node", "subgraph_reference", "inner.graphml"), S_OK);
  EXPECT_EQ(ValueOf(node.Get(), "all::node::zep::subgraph_node", "subgraph_reference"), "inner.graphml");
}

}  // namespace

namespace {

TEST_F(ModelConfig, BaseConfigurationDeclaresTheGraphCounts) {
  // The graph made before the base configuration was loaded could not write its counts; a new one
  // starts at zero and follows every change.
  ZEPPtr<IZEPGraph> graph = NewGraph("counted");
  EXPECT_EQ(ValueOf(graph.Get(), "all::graph", "no_of_nodes"), "0");
  EXPECT_EQ(ValueOf(graph.Get(), "all::graph", "no_of_edges"), "0");
  ASSERT_EQ(model_->AddGraph(graph.Get()), S_OK);
  ZEPPtr<IZEPNode> node;
  ASSERT_EQ(graph->CreateInstance(&GUID_0E8D4F0A, node.PutVoid()), S_OK);
  // This node kind comes with the base configuration, so no plugin directory has to be loaded for
  // the test.
  ASSERT_EQ(node->SetType("zep", "subgraph_node"), S_OK);
  ASSERT_EQ(graph->AddNode(node.Get()), S_OK);
  // The single AddNode has moved the stored text from "0" to "1". The count is kept by the graph;
  // the test never writes it.
  EXPECT_EQ(ValueOf(graph.Get(), "all::graph", "no_of_nodes"), "1");
}

}  // namespace
