// The reference host's import of standard GraphML: the port rule, typed properties, notices, and
// a failed import that leaves the model as it was.
#include "zephost/graphml_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_host.h"
#include "zep/zep.h"

namespace {

// Wraps graph elements in a document that declares the keys used by the port tests. The data
// elements in a body refer to these ids, such as pd for port_direction, so a body that needs other
// keys has to come with a whole document of its own.
std::string Graphml(const std::string& body) {
  return R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
  <key id="pd" for="port" attr.name="port_direction" attr.type="string"/>
  <key id="pi" for="port" attr.name="port_index" attr.type="int"/>
  <key id="pn" for="port" attr.name="port_name" attr.type="string"/>
  <key id="ic" for="node" attr.name="input_port_count" attr.type="int"/>
  <key id="pl" for="node" attr.name="plugin" attr.type="string"/>
  <key id="ty" for="node" attr.name="node_type" attr.type="string"/>
)" + body + "\n</graphml>";
}

class GraphmlImportTest : public ::testing::Test {
 protected:
  // The order matters: the model is created from the context, and the configurations are loaded
  // into the model, before a test imports anything. A failed assertion here keeps the test body
  // from running, so tests may use model_ without checking it.
  void SetUp() override {
    host_ = zeptest::RecordingHost();
    ASSERT_EQ(ZEPCreateGraphModel(host_.context.Get(), &GUID_D9C963FC, model_.GetAddressOf()), S_OK);
    ASSERT_TRUE(ZEPSucceeded(model_->LoadConfiguration(ZEP_SOURCE_DIR "/host/config")));
    ASSERT_TRUE(ZEPSucceeded(model_->LoadConfiguration(ZEP_SOURCE_DIR "/tests/data/graphml/config")));
  }

  // Messages go to the recording sink of host_, where a test can read the notices afterwards. The
  // result carries the code and the message of the import itself.
  zephost::GraphmlImportResult Import(const std::string& text, const zephost::GraphmlImportOptions& options = {}) {
    return zephost::ImportGraphml(model_.Get(), text, options, host_.messages.Get());
  }

  // "in:a,b out:c" for the node named `name` of graph `graph`.
  std::string Ports(const char* graph, const char* name) {
    ZEPPtr<IZEPGraph> found;
    // The texts for a missing graph and a missing node differ from each other and from any port
    // list, so a failed comparison shows which lookup went wrong.
    if (ZEPFailed(model_->FindGraphByName(graph, found.GetAddressOf())) || !found) return "no graph";
    ZEPPtr<IZEPNodeEnum> nodes;
    found->CreateInstance(&GUID_A5BC1201, nodes.PutVoid());
    IZEPNode* node = nullptr;
    for (ZEPResult r = nodes->GetFirst(&node); r == S_OK; r = nodes->GetNext(&node)) {
      // A node may have no name, and a std::string must not be built from null, so the null test
      // comes first.
      if (node->GetName() == nullptr || std::string(node->GetName()) != name) continue;
      std::string text = "in:";
      // Ports are listed by index, so the text fixes their order as well as their names. A node
      // with inputs a and b and no output gives "in:a,b out:".
      for (std::uint32_t i = 0; i < node->GetInputPortCount(); ++i) {
        text += std::string(i == 0 ? "" : ",") + node->GetInputPort(static_cast<std::int32_t>(i))->GetName();
      }
      text += " out:";
      for (std::uint32_t i = 0; i < node->GetOutputPortCount(); ++i) {
        text += std::string(i == 0 ? "" : ",") + node->GetOutputPort(static_cast<std::int32_t>(i))->GetName();
      }
      return text;
    }
    return "no node";
  }

  std::size_t GraphCount() {
    ZEPPtr<IZEPGraphEnum> graphs;
    model_->EnumGraphs(&GUID_BA947A57, graphs.GetAddressOf());
    // A failed enumeration counts as zero graphs.
    return graphs ? static_cast<std::size_t>(graphs->GetCount()) : 0;
  }

  // Members are destroyed in reverse order, so the model is released before the host whose context
  // it was created with.
  zephost::ReferenceContext host_;
  ZEPPtr<IZEPGraphModel> model_;
};

TEST_F(GraphmlImportTest, PortsFollowOneRule) {
  // The names run from p0 to p19 in document order. Sorting them as text would put p10 before p2
  // and fail the comparison.
  std::string many, manyNames;  // more ports than are compared one by one: the names are indexed
  for (int i = 0; i < 20; ++i) {
    many += "<port name=\"p" + std::to_string(i) + "\"><data key=\"pd\">input</data></port>";
    manyNames += (i == 0 ? "p" : ",p") + std::to_string(i);
  }
  // In the direction case, o is only a source and becomes an output, i is only a target and
  // becomes an input, io is used both ways and appears in both lists, and idle has no edge and
  // becomes an input. In the port_index case, index 1 puts gain second, so input_port_0 fills
  // place 0; the edge names the element's input:1 and reaches gain, since no third port appears.
  const struct {
    const char* what;
    std::string graph;
    const char* node;
    std::string ports;
  } cases[] = {
      {"the type's ports, then port elements by name, then the ports edges name",
       R"(<node id="a"><data key="pl">test</data><data key="ty">op</data><port name="extra"><data key="pd">input</data></port></node>
          <node id="b"/><edge source="b" target="a" targetport="input_port_1"/><edge source="b" target="a" targetport="late"/>)",
       "a", "in:input_port_0,input_port_1,extra,late out:output_port_0,output_port_1"},
      {"no port named: port 0 at both ends", R"(<node id="a"/><node id="b"/><edge source="a" target="b"/>)", "b",
       "in:input_port_0 out:"},
      {"direction from the edges: source, target, both, none",
       R"(<node id="a"><port name="o"/><port name="i"/><port name="io"/><port name="idle"/></node><node id="b"/>
          <edge source="a" sourceport="o" target="b"/><edge source="b" target="a" targetport="i"/>
          <edge source="a" sourceport="io" target="b" targetport="x"/><edge source="b" sourceport="y" target="a" targetport="io"/>)",
       "a", "in:i,io,idle out:o,io"},
      {"port_index places, port_name names, the element's name still finds it",
       R"(<node id="a"><port name="input:1"><data key="pd">input</data><data key="pi">1</data><data key="pn">gain</data></port></node>
          <node id="b"/><edge source="b" target="a" targetport="input:1"/>)",
       "a", "in:input_port_0,gain out:"},
      {"port counts add unconnected ports", R"(<node id="a"><data key="ic">3</data></node>)", "a",
       "in:input_port_0,input_port_1,input_port_2 out:"},
      {"a node with many ports", "<node id=\"a\">" + many + "</node><node id=\"b\"/><edge source=\"b\" target=\"a\" targetport=\"p19\"/>",
       "a", "in:" + manyNames + " out:"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases import into the one model of the fixture, so each needs a graph name of its own,
    // g0 to g5, for Ports to find the right graph.
    const std::string name = "g" + std::to_string(number++);
    const zephost::GraphmlImportResult result = Import(Graphml("<graph id=\"" + name + "\">" + c.graph + "</graph>"));
    ASSERT_EQ(result.code, S_OK) << result.message;
    EXPECT_EQ(Ports(name.c_str(), c.node), c.ports);
  }
}

TEST_F(GraphmlImportTest, NewPropertiesTakeTheKeysTypesAndDefaults) {
  // This document brings its own keys, one for each attribute type tested. The value for big is 2
  // to the 40th, which needs more than 32 bits.
  const zephost::GraphmlImportResult result = Import(R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
    <key id="b" for="node" attr.name="on" attr.type="boolean"><default>1</default></key>
    <key id="i" for="node" attr.name="count" attr.type="int"/>
    <key id="l" for="node" attr.name="big" attr.type="long"/>
    <key id="f" for="node" attr.name="ratio" attr.type="float"/>
    <key id="d" for="all" attr.name="cost" attr.type="double"/>
    <key id="s" for="node" attr.name="note" attr.type="string"/>
    <graph id="typed"><node id="a"><data key="i">7</data><data key="l">1099511627776</data>
      <data key="f">0.5</data><data key="d">2.25</data><data key="s">x</data></node>
      <node id="b"><data key="b">false</data></node><edge source="a" target="b"><data key="d">1.5</data></edge></graph>
    </graphml>)");
  ASSERT_EQ(result.code, S_OK) << result.message;
  ZEPPtr<IZEPPropertyManager> manager;
  ASSERT_EQ(model_->QueryObject(&GUID_A37D412B, manager.PutVoid()), S_OK);
  // Key d is declared for all and has data on a node and on the edge, so it must yield two
  // properties named cost, one in the node namespace and one in the edge namespace. The type long
  // maps to the LONG_LONG code.
  const struct {
    const char* nameSpace;
    const char* name;
    std::int32_t type;
  } expected[] = {{"all::node::graphml", "on", ZEP_DATA_TYPE_BOOLEAN},     {"all::node::graphml", "count", ZEP_DATA_TYPE_INT},
                  {"all::node::graphml", "big", ZEP_DATA_TYPE_LONG_LONG}, {"all::node::graphml", "ratio", ZEP_DATA_TYPE_FLOAT},
                  {"all::node::graphml", "cost", ZEP_DATA_TYPE_DOUBLE},   {"all::edge::graphml", "cost", ZEP_DATA_TYPE_DOUBLE},
                  {"all::node::graphml", "note", ZEP_DATA_TYPE_STRING}};
  for (const auto& property : expected) {
    SCOPED_TRACE(std::string(property.nameSpace) + "::" + property.name);
    IZEPProperty* found = nullptr;
    ASSERT_TRUE(ZEPSucceeded(manager->FindProperty(property.nameSpace, property.name, &found)));
    EXPECT_EQ(found->GetDataType(), property.type);
  }
  ZEPPtr<IZEPGraph> graph;
  ASSERT_EQ(model_->FindGraphByName("typed", graph.GetAddressOf()), S_OK);
  // Gives an empty string when the node or its value is not found, so a failed lookup shows up as
  // a gap in the joined text below. Nodes are asked for as n0 and n1, not by the ids a and b of
  // the document.
  const auto value = [&](const char* node) {
    ZEPPtr<IZEPNode> found;
    const char* text = nullptr;
    graph->GetNodeByGraphmlId(node, found.GetAddressOf());
    return found && ZEPSucceeded(found->GetPropertyValueText("all::node::graphml", "on", &text)) ? std::string(text) : "";
  };
  // Node a has no data for key b and takes its default, while node b keeps its own false.
  EXPECT_EQ(value("n0") + "," + value("n1"), "true,false") << "the default where the data are missing, 1 as true";
}

TEST_F(GraphmlImportTest, NamesLikeAliasInformationThatAreNoneAreProperties) {
  // Both names end like alias information, yet must be stored as ordinary graph properties with
  // the text given in the data.
  const zephost::GraphmlImportResult result = Import(R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
    <key id="a" for="graph" attr.name="all::graph::X::Alias Node" attr.type="string"/>
    <key id="b" for="graph" attr.name="all::graph::Input x::Alias Port" attr.type="string"/>
    <graph id="aliases"><data key="a">n1</data><data key="b">2</data><node id="n1"/></graph></graphml>)");
  ASSERT_EQ(result.code, S_OK) << result.message;
  ZEPPtr<IZEPGraph> graph;
  ASSERT_EQ(model_->FindGraphByName("aliases", graph.GetAddressOf()), S_OK);
  const char* text = nullptr;
  // The attribute name is split at its last double colon: all::graph::X is the namespace and Alias
  // Node the name.
  ASSERT_TRUE(ZEPSucceeded(graph->GetPropertyValueText("all::graph::X", "Alias Node", &text)));
  EXPECT_STREQ(text, "n1");
  ASSERT_TRUE(ZEPSucceeded(graph->GetPropertyValueText("all::graph::Input x", "Alias Port", &text)));
  EXPECT_STREQ(text, "2");
}

TEST_F(GraphmlImportTest, ExtensionKeysAreNoticedOnceEach) {
  // Three keys cannot be used: g has no attr.name or attr.type, q has the unknown type complex,
  // and nope is not declared at all. Both g and nope occur on two nodes, so counting each use
  // would give 5 instead of 3.
  const zephost::GraphmlImportResult result = Import(R"(<graphml xmlns="http://graphml.graphdrawing.org/xmlns">
    <key id="g" for="node" yfiles.type="nodegraphics"/><key id="q" for="node" attr.name="odd" attr.type="complex"/>
    <graph id="y"><node id="a"><data key="g"><shape/></data><data key="q">1</data><data key="nope">1</data></node>
      <node id="b"><data key="g"><shape/></data><data key="nope">2</data></node></graph></graphml>)");
  ASSERT_EQ(result.code, S_OK) << result.message;
  EXPECT_EQ(result.ignoredKeys, 3u);
  std::size_t notices = 0;
  for (const zephost::RecordedMessage& message : host_.messages->Messages()) {
    // The sink has been recording since SetUp, so only notices whose text begins with the
    // importer's prefix are counted.
    if (message.entry == zephost::MessageEntry::Notice && message.text.find("GraphmlImport::") == 0) ++notices;
  }
  EXPECT_EQ(notices, 3u);
}

TEST_F(GraphmlImportTest, AFailedImportLeavesTheModelAsItWas) {
  // This graph is in the model before the failing import, so the count below also shows that
  // earlier content survives.
  ASSERT_EQ(Import(Graphml(R"(<graph id="kept"><node id="k"/></graph>)")).code, S_OK);
  const std::size_t before = GraphCount();
  // The second top-level graph of that name cannot join the model after the first has; the
  // first, with the subgraph of its node, leaves again.
  const zephost::GraphmlImportResult result = Import(Graphml(R"(<graph id="twice"><node id="s"><graph id="inner"><node id="i"/></graph></node></graph>
      <graph id="twice"><node id="t"/></graph>)"));
  EXPECT_TRUE(ZEPFailed(result.code));
  // The message has to name the graph that clashed, so a user can find it in the document.
  EXPECT_NE(result.message.find("twice"), std::string::npos) << result.message;
  EXPECT_EQ(GraphCount(), before);
  ZEPPtr<IZEPGraph> gone;
  EXPECT_TRUE(ZEPFailed(model_->FindGraphByName("twice", gone.GetAddressOf())));
}

// A start tag is enough to decide. The root must be graphml and carry the standard namespace, in
// either kind of quotes, and a declaration, a comment or a line break may come before it. The
// right root without the namespace is refused, and so is the right namespace on another root.
TEST(LooksLikeStandardGraphml, TellsTheDialectsApart) {
  EXPECT_TRUE(zephost::LooksLikeStandardGraphml("<?xml version=\"1.0\"?>\n<!-- c -->\n<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\">"));
  EXPECT_TRUE(zephost::LooksLikeStandardGraphml("<graphml\n xmlns='http://graphml.graphdrawing.org/xmlns'>"));
  EXPECT_FALSE(zephost::LooksLikeStandardGraphml("<graphml name=\"demo.graphml\" version=\"1.1.17779\">"));
  EXPECT_FALSE(zephost::LooksLikeStandardGraphml("<metaxml xmlns=\"http://graphml.graphdrawing.org/xmlns\">"));
  EXPECT_FALSE(zephost::LooksLikeStandardGraphml(""));
}

}  // namespace
