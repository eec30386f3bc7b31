// Reading documents into the model: the valid shapes of the format, and every malformed
// document giving its result code and message while the model stays usable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphml_test_support.h"

namespace {

using graphmltest::DataPath;
using graphmltest::Host;
using graphmltest::NodeOf;
using graphmltest::TempDir;
using graphmltest::Text;
using graphmltest::Value;

// Any failure code: for cases whose code comes from a conversion of the property system.
constexpr ZEPResult kAnyFailure = E_FAIL - 1;

// Takes the text by value, so the row of the case table it came from stays unchanged. The search
// resumes where the replaced text begins, so the directory must not contain the mark itself. An
// empty directory simply removes the mark, and text without the mark comes back as it was.
std::string Expand(std::string text, const std::string& directory) {
  const std::string mark = "%DIR%";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), directory);
  }
  return text;
}

// Looks for each expected line among the messages the host recorded. The whole line must match,
// including its level prefix such as "[error] ", but the order is not checked and additional
// messages are accepted. A missing line does not stop the loop, so one run reports them all
// together with the full message list.
void ExpectMessages(const Host& host, const std::vector<std::string>& expected, const std::string& directory) {
  for (const std::string& line : expected) {
    const std::string wanted = Expand(line, directory);
    bool found = false;
    for (const std::string& message : host.Messages()) found = found || message == wanted;
    EXPECT_TRUE(found) << "missing: " << wanted << "\nmessages:\n" << host.AllMessages();
  }
}

// The model takes a valid document after a failed one.
void ExpectUsable(Host& host) {
  // S_FALSE is the success code the tests expect when the meta document was read along with the
  // main one. Exactly two graphs, alpha and beta, must be there afterwards, so a graph left behind
  // by the failed load would show up in the count.
  EXPECT_EQ(host.model->Load(DataPath("valid/basic.graphml").c_str(), 0), S_FALSE);
  EXPECT_EQ(graphmltest::Graphs(host.model.Get()).size(), 2u);
}

// Each row loads one broken fixture into a host of its own, compares the result code and the
// required messages, and then loads a valid document into the same model. A new kind of malformed
// input needs only a fixture and a row.
TEST(GraphmlReaderTest, MalformedDocumentsFailWithTheirCodeAndMessage) {
  struct Case {
    const char* fixture;
    std::uint32_t flags;
    ZEPResult result;
    // Messages that must be present, not the complete list. The text %DIR% stands for the
    // directory of the fixture, which differs from one checkout to another.
    std::vector<std::string> messages;
  };
  const std::string loadFailed = "[error] ZEPGraphmlReader::Unable to create GraphmlReader object.";
  // A follow-up message: in the rows using it, it accompanies the line that names the cause. The
  // missing_plugin row expects only this one.
  const std::string nodeFailed = "[error] GraphmlReader::Unable to load node properties for node(n1) from document";
  // The prefixes "GraphMLReader" and "GraphmlReader" both occur and are compared literally, so the
  // spelling in a row must follow the reader's message exactly. The two cycle rows, for example,
  // differ in it.
  const std::vector<Case> cases = {
      {"invalid/not_well_formed.graphml", 0, ZEP_E_INVALID_DATA,
       {"[error] GraphMLReader::Parsing XML document failed!", loadFailed}},
      {"invalid/absent.graphml", 0, ZEP_E_NOT_FOUND,
       {"[error] GraphMLReader::Unable to load XML document (%DIR%/absent.graphml).", loadFailed}},
      {"invalid/no_keys.graphml", 0, ZEP_E_NOT_FOUND, {"[message 0] GraphMLReader ::Reading data keys failed!"}},
      {"invalid/duplicate_key.graphml", 0, ZEP_E_ALREADY_EXISTS,
       {"[error] GraphMLReader::Duplicate entries defined in the same namespace for Key(d2) and Value(label)",
        "[message 0] GraphMLReader ::Reading data keys failed!"}},
      {"invalid/key_without_namespace.graphml", 0, ZEP_E_NOT_FOUND,
       {"[message 0] GraphMLReader:: Namespace attribute not present!"}},
      {"invalid/unknown_type.graphml", 0, ZEP_E_INVALID_DATA, {"[message 0] GraphMLReader ::Reading data keys failed!"}},
      {"invalid/unknown_key.graphml", 0, ZEP_E_NOT_FOUND,
       {"[error] GraphMLReader::Property with key (d99) not found..", nodeFailed}},
      {"invalid/missing_plugin.graphml", 0, ZEP_E_INVALID_DATA, {nodeFailed}},
      {"invalid/node_without_data.graphml", 0, ZEP_E_NOT_FOUND,
       {"[error] GraphMLReader::Node(n1) has no \"data\" elements - minimum required set(node_type, plugin)",
        nodeFailed}},
      {"invalid/node_with_ports_only.graphml", 0, ZEP_E_NOT_FOUND,
       {"[error] GraphMLReader::Node(n1) has no \"data\" elements - minimum required set(node_type, plugin)",
        nodeFailed}},
      {"invalid/duplicate_port_offset.graphml", 0, ZEP_E_INVALID_DATA,
       {"[error] GraphMLReader::Port 'offset'(0) is used multiple times in node (n1)", nodeFailed}},
      {"invalid/huge_port_offset.graphml", 0, ZEP_E_INVALID_DATA,
       {"[error] GraphMLReader::Port 'offset'(99999999999999999999) is not a port index in node (n1)"}},
      {"invalid/port_without_type.graphml", 0, ZEP_E_NOT_FOUND,
       {"[error] GraphMLReader::Attribute 'type' not specified for port(s) in node (n1)"}},
      {"invalid/empty_port_name.graphml", 0, E_FAIL, {"[error] The port name is empty in g graph"}},
      {"invalid/bad_value.graphml", 0, kAnyFailure,
       {"[error] GraphMLReader::Error setting Property(\"weight\", \"heavy\") for node(n1)", nodeFailed}},
      {"invalid/duplicate_node_id.graphml", 0, ZEP_E_INVALID_DATA,
       {"[error] GraphmlReader::Node id (n1) is used more than once in graph (alpha)"}},
      {"invalid/duplicate_edge_id.graphml", 0, ZEP_E_INVALID_DATA,
       {"[error] GraphMLReader::Edge id (e7) is used more than once in graph (alpha)"}},
      {"invalid/edge_to_missing_node.graphml", 0, ZEP_E_NOT_FOUND,
       {"[error] Unable to set Edge properties for 'id' = e3",
        "[error] Source or Target node in the edge specification is not a part of the graph.. "}},
      {"invalid/edge_to_missing_port.graphml", 0, E_UNEXPECTED, {"[error] Unable to set Edge properties for 'id' = e3"}},
      {"invalid/huge_edge_offset.graphml", 0, ZEP_E_INVALID_DATA,
       {"[error] GraphMLReader::Edge offsets (4294967296, 0) are not port indexes"}},
      // The target is looked up in the edge's own graph only; the source also in earlier graphs
      // unless flag 1 asks otherwise.
      {"invalid/target_in_other_graph.graphml", 0, ZEP_E_NOT_FOUND, {"[error] Unable to set Edge properties for 'id' = e5"}},
      {"valid/source_earlier_graph.graphml", ZEP_READ_SOURCE_IN_OWN_GRAPH, ZEP_E_NOT_FOUND,
       {"[error] Unable to set Edge properties for 'id' = e5"}},
      {"invalid/duplicate_graph.graphml", 0, ZEP_E_ALREADY_EXISTS,
       {"[error] GraphMLReader::Unable to give the graph the name (g)"}},
      {"invalid/missing_subgraph.graphml", 0, ZEP_E_NOT_FOUND,
       {"[error] GraphmlReader::Unable to load XML document (%DIR%/absent.graphml)."}},
      {"invalid/cycle_self.graphml", 0, ZEP_E_INVALID_DATA,
       {"[error] GraphMLReader::Subgraph document (%DIR%/cycle_self.graphml) of node (n1) refers back to a document "
        "that is being read"}},
      {"invalid/cycle_a.graphml", 0, ZEP_E_INVALID_DATA,
       {"[error] GraphmlReader::Subgraph document (%DIR%/cycle_a.graphml) of node (n1) refers back to a document "
        "that is being read"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // A new host for each case keeps messages of an earlier row from satisfying this one, and
    // makes the later usability check speak about this failure alone.
    Host host;
    const std::string path = DataPath(c.fixture);
    const ZEPResult result = host.model->Load(path.c_str(), c.flags);
    // The marker value is never compared with the result. It selects the looser check that the
    // load failed at all, and the actual code is printed if it did not.
    if (c.result == kAnyFailure) {
      EXPECT_TRUE(ZEPFailed(result)) << result;
    } else {
      EXPECT_EQ(result, c.result);
    }
    // Cutting the path at its last slash gives the directory the reader is expected to print. For
    // a path ending in "/invalid/absent.graphml" the mark becomes everything up to and including
    // "/invalid", and the message then names that directory followed by "/absent.graphml".
    ExpectMessages(host, c.messages, path.substr(0, path.rfind('/')));
    // Must be checked before the next load: a successful load could end the suppression itself and
    // hide that the failed one had left it on.
    EXPECT_FALSE(host.Broadcaster()->IsSuppressed());
    ExpectUsable(host);
  }
}

// Follows one valid pair of documents through the whole model: graphs, nodes, ports, edges,
// property storage, placement flags and progress texts. The values come partly from the main
// document, partly from the meta document and partly from the descriptor of the node type, and all
// must end up on the same objects.
TEST(GraphmlReaderTest, BasicDocumentWithItsMetaDocument) {
  Host host;
  EXPECT_EQ(host.model->Load(DataPath("valid/basic.graphml").c_str(), 0), S_FALSE);
  EXPECT_EQ(Text(host.model->GetName()), "basic.graphml");

  ZEPPtr<IZEPGraph> alpha = host.Graph("alpha");
  ZEPPtr<IZEPGraph> beta = host.Graph("beta");
  // An ASSERT, because the lines below dereference both graphs. The same pattern guards the nodes,
  // the edge and the port counts further down.
  ASSERT_TRUE(alpha && beta);
  EXPECT_EQ(Text(beta->GetGraphmlId()), "beta");
  EXPECT_EQ(Value(alpha.Get(), "all::graph", "note"), "first graph");
  EXPECT_EQ(Value(alpha.Get(), "all::graph", "owner"), "someone");

  ZEPPtr<IZEPNode> source = NodeOf(alpha.Get(), "n1");
  ZEPPtr<IZEPNode> sink = NodeOf(alpha.Get(), "n2");
  ASSERT_TRUE(source && sink);
  EXPECT_EQ(Text(source->GetName()), "source");
  EXPECT_EQ(Text(source->GetType()), "op");
  EXPECT_EQ(Value(source.Get(), "all::node::test::op", "gain"), "2.5");
  // Defaults of the descriptor stay where the document has no value.
  EXPECT_EQ(Value(sink.Get(), "all::node::test::op", "gain"), "1.5");
  // Values of the meta document, positions also as the user's placement.
  EXPECT_EQ(Value(source.Get(), "all::node", "x_position"), "120");
  EXPECT_EQ(Value(source.Get(), "all::node", "custom_x_position"), "120");
  EXPECT_EQ(Value(source.Get(), "all::node", "custom_y_position"), "-40");
  EXPECT_EQ(Value(source.Get(), "all::node::performance_metrics", "node_avg_time"), "0.5");

  // The count is asserted before output port 1 is read, since index 1 exists only if there are at
  // least two ports.
  ASSERT_EQ(source->GetOutputPortCount(), 2u);
  EXPECT_EQ(Text(source->GetInputPort(1)->GetName()), "in_b");
  // The data type holds a "$" and a space, and must come through as one unchanged string.
  EXPECT_EQ(Text(source->GetOutputPort(1)->GetDataType()), "vision$unsigned short");

  ZEPPtr<IZEPEdge> edge;
  ASSERT_EQ(alpha->GetEdgeByGraphmlId("e7", edge.GetAddressOf()), S_OK);
  // Compares the pointers, so the edge must refer to the very node object that the graph returns
  // for "n1", not merely to one with equal content.
  EXPECT_EQ(edge->GetSourceNode(), source.Get());
  EXPECT_EQ(edge->GetSourcePortIndex(), 1u);
  EXPECT_EQ(edge->GetTargetNode(), sink.Get());
  EXPECT_EQ(Value(edge.Get(), "all::edge", "weight"), "0.25");
  // The edge has a weight declared by the main document and a delay declared by the meta document.
  // Reading both from one edge shows that the meta document found the edge the main one had
  // created.
  EXPECT_EQ(Value(edge.Get(), "all::edge", "delay"), "3");

  // Properties declared by the meta document keep storage class 1.
  EXPECT_EQ(host.Property("all::edge", "delay")->GetStorage(), ZEP_STORAGE_META);
  EXPECT_EQ(host.Property("all::graph", "owner")->GetStorage(), ZEP_STORAGE_META);
  EXPECT_EQ(host.Property("all::edge", "weight")->GetStorage(), ZEP_STORAGE_MAIN);

  // A node without port elements keeps the ports its descriptor gave it.
  ZEPPtr<IZEPNode> lonely = NodeOf(beta.Get(), "n3");
  ASSERT_TRUE(lonely);
  EXPECT_EQ(lonely->GetInputPortCount(), 2u);
  EXPECT_TRUE(host.Said("GraphMLReader::Port information not present for node (n3)"));

  // User placement: alpha's first node has a stored position, beta's has none.
  EXPECT_NE(alpha->GetFlags() & ZEP_GRAPH_FLAG_USER_PLACEMENT, 0u);
  EXPECT_EQ(beta->GetFlags() & ZEP_GRAPH_FLAG_USER_PLACEMENT, 0u);

  const std::vector<std::string> progress = host.host.progress->StatusTexts();
  // Only the first three texts are pinned, in their order. Later ones are required to exist but
  // may change without breaking the test.
  ASSERT_GE(progress.size(), 4u);
  EXPECT_EQ(progress[0], "Initializing..");
  EXPECT_EQ(progress[1], "Clearing previous graph..");
  EXPECT_EQ(progress[2], "Loading graph alpha");
}

// Loads documents whose version is equal, older, newer or missing, with a listener that gives a
// chosen answer. The version affects the result code, the notification and the messages, but each
// of these documents must still be loaded.
TEST(GraphmlReaderTest, VersionRule) {
  struct Case {
    const char* fixture;
    // What the listener returns when it is asked about an old document. In the rows with an empty
    // compatibility list it has no effect, because the listener is never asked.
    ZEPResult answer;
    ZEPResult result;
    // The notifications the listener is expected to record, in order. In the rows here the first
    // number is 17779 and the second belongs to the document, with 0 when it has no version.
    std::vector<std::string> compatibility;
    const char* message;
  };
  // Kept in a variable because it serves twice: as the expected message of one row, and as the
  // mark by which the loop recognises that row.
  const char* newer =
      "[message 0] GraphMLReader::GraphML file generated by a newer version of Quillon: Loading graphml could cause a "
      "failure. Please upgrade Tamberlit!";
  // The two rows for the older document differ only in the listener's answer. With S_OK the result
  // reports the absent meta document, while ZEP_S_COMPATIBILITY_HANDLED takes its place as the
  // result of the load.
  const Case cases[] = {
      {"valid/basic.graphml", ZEP_S_COMPATIBILITY_HANDLED, S_FALSE, {}, nullptr},
      // No meta document beside these: 8, unless a listener took care of the old document.
      {"valid/version_older.graphml", S_OK, ZEP_S_META_NOT_LOADED, {"17779/17000"}, nullptr},
      {"valid/version_older.graphml", ZEP_S_COMPATIBILITY_HANDLED, ZEP_S_COMPATIBILITY_HANDLED, {"17779/17000"}, nullptr},
      {"valid/version_newer.graphml", ZEP_S_COMPATIBILITY_HANDLED, ZEP_S_META_NOT_LOADED, {}, newer},
      {"valid/version_missing.graphml", S_OK, ZEP_S_META_NOT_LOADED, {"17779/0"},
       "[message 1] GraphMLReader::Unable to read the version information of the graphml object."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Host host;
    ZEPPtr<graphmltest::Listener> listener = host.Listen();
    // Has to be set before the load, because the listener is asked while the document is being
    // read.
    listener->compatibilityAnswer = c.answer;
    EXPECT_EQ(host.model->Load(DataPath(c.fixture).c_str(), 0), c.result);
    EXPECT_EQ(listener->compatibility, c.compatibility);
    // The directory can be empty here, since none of these messages contains the %DIR% mark.
    if (c.message != nullptr) ExpectMessages(host, {c.message}, "");
    EXPECT_FALSE(graphmltest::Graphs(host.model.Get()).empty());
    // Compares pointers, not text, which works because the row stores this same variable. A copy
    // of the string in the table would not be recognised as the newer row. In the other rows no
    // warning about a newer version may appear.
    if (c.message != newer) {
      EXPECT_EQ(host.AllMessages().find("newer version"), std::string::npos);
    }
  }
}

TEST(GraphmlReaderTest, KeysDeclareTheTypesOfNewProperties) {
  Host host;
  EXPECT_EQ(host.model->Load(DataPath("valid/keys.graphml").c_str(), 0), ZEP_S_META_NOT_LOADED);
  // The qualifier joins the type name again before it is translated.
  EXPECT_EQ(host.Property("all::graph::clock", "ticks")->GetDataType(), ZEP_DATA_TYPE_UNSIGNED_SHORT);
  // The value checked below, 18446744073709551615, is the largest unsigned 64-bit number. It would
  // not fit a signed type, whose limit is 9223372036854775807, so it shows that the declared type
  // is really used for the value.
  EXPECT_EQ(host.Property("all::graph::clock", "total")->GetDataType(), ZEP_DATA_TYPE_UNSIGNED_LONG_LONG);
  ZEPPtr<IZEPGraph> graph = host.Graph("g");
  ASSERT_TRUE(graph);
  EXPECT_EQ(Value(graph.Get(), "all::graph::clock", "total"), "18446744073709551615");
  // One key id in two namespaces is accepted and declares both properties.
  EXPECT_EQ(host.Property("all::edge::clock", "label")->GetDataType(), ZEP_DATA_TYPE_STRING);
  EXPECT_EQ(host.Property("all::graph::clock", "label")->GetDataType(), ZEP_DATA_TYPE_STRING);
}

// Each block is a separate scenario with its own host, so the graph name "g" and the node id "n1"
// can be used again without meeting objects of an earlier block.
TEST(GraphmlReaderTest, NodeContentRules) {
  {
    // "x_position" also gives the user's placement, from either document.
    Host host;
    // The result is not checked here. A failed load would show at the assertion on the node.
    host.model->Load(DataPath("valid/position.graphml").c_str(), 0);
    ZEPPtr<IZEPNode> node = NodeOf(host.Graph("g").Get(), "n1");
    ASSERT_TRUE(node);
    EXPECT_EQ(Value(node.Get(), "all::node", "custom_x_position"), "120");
    EXPECT_NE(host.Graph("g")->GetFlags() & ZEP_GRAPH_FLAG_USER_PLACEMENT, 0u);
  }
  {
    // Only the names themselves rename or place a node: names that begin alike, or with the
    // same letter, are values of their own.
    TempDir temp;
    graphmltest::WriteText(temp / "names.graphml", R"(<?xml version="1.0" encoding="UTF-8"?>
<graphml name="names.graphml" version="1.1.17779">
  <key id="d0" attr.name="plugin" attr.type="string" for="node" namespace="all::node"/>
  <key id="d1" attr.name="node_type" attr.type="string" for="node" namespace="all::node"/>
  <key id="d2" attr.name="object_name" attr.type="string" for="node" namespace="all::node"/>
  <key id="d3" attr.name="object_names" attr.type="string" for="node" namespace="all::node"/>
  <key id="d4" attr.name="x_position" attr.type="long long" for="node" namespace="all::node"/>
  <key id="d5" attr.name="x_positions" attr.type="long long" for="node" namespace="all::node"/>
  <key id="d6" attr.name="y_position" attr.type="long long" for="node" namespace="all::node"/>
  <key id="d7" attr.name="yaw" attr.type="int" for="node" namespace="all::node"/>
  <graph id="g" edgedefault="directed">
    <node id="n1">
      <data key="d0">test</data>
      <data key="d1">op</data>
      <data key="d2">named</data>
      <data key="d3">not a name</data>
      <data key="d4">120</data>
      <data key="d5">7</data>
      <data key="d6">-40</data>
      <data key="d7">3</data>
    </node>
  </graph>
</graphml>
)");
    Host host;
    // Only success is required, not a particular code, because the test is about names. The
    // messages are printed on failure since the document exists only for the duration of the test.
    EXPECT_TRUE(ZEPSucceeded(host.model->Load((temp / "names.graphml").c_str(), 0))) << host.AllMessages();
    ZEPPtr<IZEPNode> node = NodeOf(host.Graph("g").Get(), "n1");
    ASSERT_TRUE(node);
    // The order of the data elements matters. Each look-alike comes after the real name, so a
    // comparison by prefix or first letter would overwrite the right value: "named" with "not a
    // name", 120 with 7, and -40 with 3.
    EXPECT_EQ(Text(node->GetName()), "named");
    EXPECT_EQ(Value(node.Get(), "all::node", "object_names"), "not a name");
    EXPECT_EQ(Value(node.Get(), "all::node", "x_positions"), "7");
    EXPECT_EQ(Value(node.Get(), "all::node", "custom_x_position"), "120");
    EXPECT_EQ(Value(node.Get(), "all::node", "custom_y_position"), "-40");
    EXPECT_EQ(Value(node.Get(), "all::node", "yaw"), "3");
  }
  {
    // A port without offset is left out; a port without data type carries "int".
    Host host;
    EXPECT_TRUE(ZEPSucceeded(host.model->Load(DataPath("valid/missing_offset.graphml").c_str(), 0)));
    ZEPPtr<IZEPNode> node = NodeOf(host.Graph("g").Get(), "n1");
    ASSERT_TRUE(node);
    // The port without an offset costs only itself. The load succeeds, and the port that is
    // complete remains at index 0.
    EXPECT_EQ(node->GetInputPortCount(), 1u);
    EXPECT_EQ(Text(node->GetInputPort(0)->GetName()), "first");
    EXPECT_EQ(Text(node->GetOutputPort(0)->GetDataType()), "int");
    EXPECT_TRUE(host.Said("GraphMLReader::Attribute 'offset' not specified for port(s) in node (n1)"));
  }
  {
    // With flag 0 the source of an edge is found in a graph read earlier.
    Host host;
    // The same fixture fails in the table of malformed documents when ZEP_READ_SOURCE_IN_OWN_GRAPH
    // is passed. The flag alone makes the difference.
    EXPECT_TRUE(ZEPSucceeded(host.model->Load(DataPath("valid/source_earlier_graph.graphml").c_str(), 0)));
    ZEPPtr<IZEPEdge> edge;
    ASSERT_EQ(host.Graph("second")->GetEdgeByGraphmlId("e5", edge.GetAddressOf()), S_OK);
    // The edge belongs to the graph "second" but its source must be the node object of the graph
    // "first".
    EXPECT_EQ(edge->GetSourceNode(), NodeOf(host.Graph("first").Get(), "n1").Get());
    EXPECT_EQ(edge->GetTargetPortIndex(), 1u);
  }
}

// Shows that trouble with the meta document never fails the load in these cases. It only selects
// between two success codes and the messages that go with them.
TEST(GraphmlReaderTest, MetaDocumentOutcomes) {
  TempDir temp;
  const std::string basic = graphmltest::ReadText(DataPath("valid/basic.graphml"));
  // Same content as the fixture, but in a directory without its meta document. The different
  // result therefore comes from the surroundings of the file and not from its text.
  graphmltest::WriteText(temp / "copy.graphml", basic);
  graphmltest::WriteText(temp / "plain", basic);
  struct Case {
    std::string path;
    ZEPResult result;
    // A complete line that must appear. The field after it is a fragment that must not appear
    // anywhere in the messages. A null in either one skips that check.
    const char* message;
    const char* absent;
  };
  // S_FALSE does not prove that meta values were applied: the meta document without nodes gives
  // S_FALSE too, and only the message tells that it was ignored.
  const Case cases[] = {
      {temp / "copy.graphml", ZEP_S_META_NOT_LOADED, nullptr, "Ignoring meta file"},
      // Without "." there is no meta document to look for.
      {temp / "plain", S_FALSE, nullptr, "MetaXMLReader"},
      {DataPath("valid/broken_meta.graphml"), ZEP_S_META_NOT_LOADED, "[error] MetaXMLReader::Parsing XML document failed!",
       nullptr},
      {DataPath("valid/meta_without_nodes.graphml"), S_FALSE, "[error] GraphMLReader::Ignoring meta file!", nullptr},
      // An empty graph has no nodes in either document; the graphs after it keep their values.
      {DataPath("valid/empty_graph.graphml"), S_FALSE, nullptr, "Ignoring meta file"},
      {DataPath("valid/no_graphs.graphml"), ZEP_S_META_NOT_LOADED, nullptr, "Ignoring meta file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Host host;
    EXPECT_EQ(host.model->Load(c.path.c_str(), 0), c.result);
    if (c.message != nullptr) ExpectMessages(host, {c.message}, "");
    if (c.absent != nullptr) {
      EXPECT_EQ(host.AllMessages().find(c.absent), std::string::npos) << host.AllMessages();
    }
  }
  // The table compares codes and messages only, so the value is checked separately. A node in the
  // graph after the empty one must still receive its x_position, which fails if the graphs of the
  // two documents get out of step.
  Host host;
  host.model->Load(DataPath("valid/empty_graph.graphml").c_str(), 0);
  EXPECT_EQ(Value(NodeOf(host.Graph("b_full").Get(), "n1").Get(), "all::node", "x_position"), "33");
}

// Identifiers in the model's own form ("n12"), in forms that look alike ("n012", "n" and a
// number too large for a port of the index), and in any other form: each names its own node or
// edge, an edge finds its source in an earlier graph by it, and the meta document finds its
// objects by it.
TEST(GraphmlReaderTest, IdentifiersOfEveryFormNameTheirOwnObjects) {
  // "n1", "n01" and "n001" all read as the number 1, so an index by number alone would merge them.
  // 4294967296 is one more than the largest unsigned 32-bit value, and the last number exceeds 64
  // bits as well. The remaining ids have no digits, no leading "n" or more letters.
  const std::vector<std::string> upstream = {"n1", "n01", "n001", "n", "node", "12", "n999999999", "n4294967296",
                                             "n99999999999999999999"};
  std::string main = R"(<?xml version="1.0" encoding="UTF-8"?>
<graphml name="ids.graphml" version="1.1.17779">
  <key id="d0" attr.name="plugin" attr.type="string" for="node" namespace="all::node"/>
  <key id="d1" attr.name="node_type" attr.type="string" for="node" namespace="all::node"/>
  <key id="d2" attr.name="object_name" attr.type="string" for="node" namespace="all::node"/>
  <key id="d02" attr.name="note" attr.type="string" for="node" namespace="all::node"/>
  <key id="label7" attr.name="label" attr.type="string" for="node" namespace="all::node"/>
  <graph id="first" edgedefault="directed">
)";
  std::string meta = R"(<?xml version="1.0" encoding="UTF-8"?>
<metaxml name="ids.metaxml" version="1.1.17779">
  <key id="meta0" attr.name="x_position" attr.type="long long" for="node" namespace="all::node"/>
  <key id="meta1" attr.name="delay" attr.type="int" for="edge" namespace="all::edge"/>
  <graph id="first" edgedefault="directed">
)";
  // Key ids in the writer's form and in others.
  const auto node = [](const std::string& id) {
    return "    <node id=\"" + id + "\"><data key=\"d0\">test</data><data key=\"d1\">op</data><data key=\"d2\">name_" +
           id + "</data><data key=\"d02\">note_" + id + "</data><data key=\"label7\">label_" + id + "</data></node>\n";
  };
  const auto metaNode = [](const std::string& id, std::size_t x) {
    return "    <node id=\"" + id + "\"><data key=\"meta0\">" + std::to_string(x) + "</data></node>\n";
  };
  // Both documents are built in the same loop, so they list the same nodes in the same order. The
  // position in the list becomes the x_position in the meta document.
  for (std::size_t i = 0; i < upstream.size(); ++i) {
    main += node(upstream[i]);
    meta += metaNode(upstream[i], i);
  }
  main += "  </graph>\n  <graph id=\"second\" edgedefault=\"directed\">\n";
  meta += "  </graph>\n  <graph id=\"second\" edgedefault=\"directed\">\n";
  // Each upstream node feeds a node of its own in the second graph, whose id looks like the
  // upstream one's; the edges' ids come in the same forms.
  for (std::size_t i = 0; i < upstream.size(); ++i) {
    main += node("m" + upstream[i]);
    // The offset of 100 keeps the two graphs apart: the nine upstream nodes get 0 to 8 and their
    // counterparts 100 to 108, so a value given to the node of the wrong graph cannot pass.
    meta += metaNode("m" + upstream[i], 100 + i);
  }
  for (std::size_t i = 0; i < upstream.size(); ++i) {
    // Alternates two forms of edge id: index 0 gives "e0" and index 1 gives "edge-n01". The
    // checking loop below rebuilds the ids with the same expression, so both must be changed
    // together.
    const std::string id = i % 2 == 0 ? "e" + std::to_string(i) : "edge-" + upstream[i];
    // The source names a node of the first graph without saying so, which relies on loading with
    // flag 0. The target has to be in the edge's own graph, hence the "m" ids.
    main += "    <edge id=\"" + id + "\" source=\"" + upstream[i] + "\" sourceoffset=\"0\" target=\"m" + upstream[i] +
            "\" targetoffset=\"0\"/>\n";
    meta += "    <edge id=\"" + id + "\"><data key=\"meta1\">" + std::to_string(i) + "</data></edge>\n";
  }
  main += "  </graph>\n</graphml>\n";
  meta += "  </graph>\n</metaxml>\n";
  TempDir temp;
  graphmltest::WriteText(temp / "ids.graphml", main);
  // Needs the same base name as the main document, since that is how the reader finds it.
  graphmltest::WriteText(temp / "ids.metaxml", meta);

  Host host;
  // S_FALSE and not merely success: the checks of x_position and delay depend on the meta document
  // having been read.
  ASSERT_EQ(host.model->Load((temp / "ids.graphml").c_str(), 0), S_FALSE) << host.AllMessages();
  ZEPPtr<IZEPGraph> first = host.Graph("first");
  ZEPPtr<IZEPGraph> second = host.Graph("second");
  ASSERT_TRUE(first && second);
  // An id mistaken for a look-alike would give fewer nodes than ids, or fail the load as a
  // duplicate.
  EXPECT_EQ(first->GetNodeCount(), upstream.size());
  ASSERT_EQ(second->GetEdgeCount(), upstream.size());
  for (std::size_t i = 0; i < upstream.size(); ++i) {
    SCOPED_TRACE(upstream[i]);
    ZEPPtr<IZEPNode> source = NodeOf(first.Get(), upstream[i].c_str());
    ZEPPtr<IZEPNode> target = NodeOf(second.Get(), ("m" + upstream[i]).c_str());
    ASSERT_TRUE(source && target);
    EXPECT_EQ(Text(source->GetGraphmlId()), upstream[i]);
    EXPECT_EQ(Text(source->GetName()), "name_" + upstream[i]);
    EXPECT_EQ(Value(target.Get(), "all::node", "note"), "note_m" + upstream[i]);
    EXPECT_EQ(Value(target.Get(), "all::node", "label"), "label_m" + upstream[i]);
    EXPECT_EQ(Value(source.Get(), "all::node", "x_position"), std::to_string(i));
    EXPECT_EQ(Value(target.Get(), "all::node", "x_position"), std::to_string(100 + i));
    const std::string id = i % 2 == 0 ? "e" + std::to_string(i) : "edge-" + upstream[i];
    ZEPPtr<IZEPEdge> edge;
    ASSERT_EQ(second->GetEdgeByGraphmlId(id.c_str(), edge.GetAddressOf()), S_OK);
    EXPECT_EQ(edge->GetSourceNode(), source.Get());
    EXPECT_EQ(edge->GetTargetNode(), target.Get());
    EXPECT_EQ(Value(edge.Get(), "all::edge", "delay"), std::to_string(i));
  }

  // The same ids twice in one graph are still told apart from ids that only look alike.
  const std::size_t at = main.find("  </graph>");
  const std::string twice = main.substr(0, at) + node("n01") + main.substr(at);
  graphmltest::WriteText(temp / "twice.graphml", twice);
  Host again;
  // Together with the successful load above, this shows both sides of the rule: "n01" beside "n1"
  // is accepted, "n01" beside "n01" is not.
  EXPECT_EQ(again.model->Load((temp / "twice.graphml").c_str(), 0), ZEP_E_INVALID_DATA);
  EXPECT_TRUE(again.Said("GraphmlReader::Node id (n01) is used more than once in graph (first)")) << again.AllMessages();
}

// Loads a document whose node "n2" holds another document, then checks the links between the ports
// of the wrapper and those inside it in both directions.
TEST(GraphmlReaderTest, SubgraphDocumentsRestoreTheirAliases) {
  Host host;
  EXPECT_EQ(host.model->Load(DataPath("valid/with_subgraph.graphml").c_str(), 0), ZEP_S_META_NOT_LOADED);
  ZEPPtr<IZEPNode> wrapper = NodeOf(host.Graph("top").Get(), "n2");
  ASSERT_TRUE(wrapper);
  IZEPGraph* subgraph = wrapper->GetSubgraph();
  ASSERT_NE(subgraph, nullptr);
  EXPECT_TRUE(subgraph->IsSubgraph());
  EXPECT_EQ(Text(subgraph->GetName()), "wrapper");
  ZEPPtr<IZEPGraph> registered;
  // The subgraph is not only reachable through its node: the model also finds it by id, and must
  // return the same object.
  EXPECT_EQ(host.model->FindGraphByGraphmlId("wrapper", registered.GetAddressOf()), S_OK);
  EXPECT_EQ(registered.Get(), subgraph);

  ZEPPtr<IZEPNode> innerA = NodeOf(subgraph, "n12");
  ZEPPtr<IZEPNode> innerB = NodeOf(subgraph, "n13");
  ASSERT_TRUE(innerA && innerB);
  EXPECT_EQ(subgraph->GetEdgeCount(), 1u);

  // The outer ports name the inner ports they mirror, and the inner ports point back.
  ASSERT_EQ(wrapper->GetInputPortCount(), 1u);
  // The alias holds the id the model gave the inner node, not the "n12" of the document. The
  // textual form appears in the property "Input 0" checked below, where "n12:1" means node n12,
  // port 1.
  EXPECT_EQ(wrapper->GetInputPort(0)->GetAliasNodeId(), innerA->GetId());
  EXPECT_EQ(wrapper->GetInputPort(0)->GetAliasPortIndex(), 1u);
  EXPECT_EQ(wrapper->GetOutputPort(0)->GetAliasNodeId(), innerB->GetId());
  IZEPPort* exposed = innerA->GetInputPort(1);
  EXPECT_NE(exposed->GetFlags() & ZEP_PORT_FLAG_EXPOSED, 0u);
  EXPECT_EQ(exposed->GetOuterPortIndex(), 0u);
  // Port 0 of this node is not mirrored by the wrapper. It has to be unassigned and not 0, because
  // 0 is a valid outer index, as port 1 shows.
  EXPECT_EQ(innerA->GetInputPort(0)->GetOuterPortIndex(), ZEP_ID_UNASSIGNED);
  EXPECT_EQ(innerB->GetOutputPort(1)->GetOuterPortIndex(), 0u);
  EXPECT_EQ(Value(wrapper.Get(), "all::node::zep::subgraph_node", "Input 0"), "n12:1");
  EXPECT_EQ(Value(wrapper.Get(), "all::node::zep::subgraph_node", "Output 0"), "n13:1");
  // The subgraph's own meta document is read too.
  EXPECT_EQ(Value(innerA.Get(), "all::node", "x_position"), "5");
  // The outer edge arrives at the mirror port.
  EXPECT_EQ(wrapper->GetIncomingEdgeCount(), 1u);
}

TEST(GraphmlReaderTest, SubgraphReferenceWithSeparatorIsAPathOfItsOwn) {
  TempDir temp;
  const std::string elsewhere = temp / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  // The inner document exists only in this other directory. Looking for its bare file name beside
  // the outer document would find nothing, so the load succeeds only if the reference is used as a
  // full path.
  graphmltest::WriteText(elsewhere + "/inner.graphml", graphmltest::ReadText(DataPath("valid/inner.graphml")));
  std::string outer = graphmltest::ReadText(DataPath("valid/with_subgraph.graphml"));
  // The angle brackets tie the match to the complete text of the element, so the file name is not
  // replaced where it occurs as part of something longer.
  const std::string plain = ">inner.graphml<";
  outer.replace(outer.find(plain), plain.size(), ">" + elsewhere + "/inner.graphml<");
  graphmltest::WriteText(temp / "outer.graphml", outer);

  Host host;
  EXPECT_EQ(host.model->Load((temp / "outer.graphml").c_str(), 0), ZEP_S_META_NOT_LOADED);
  ZEPPtr<IZEPNode> wrapper = NodeOf(host.Graph("top").Get(), "n2");
  ASSERT_TRUE(wrapper);
  ASSERT_NE(wrapper->GetSubgraph(), nullptr);
  // The two nodes are those of the inner document, n12 and n13 in the test above, so its content
  // was really read.
  EXPECT_EQ(wrapper->GetSubgraph()->GetNodeCount(), 2u);
}

TEST(GraphmlReaderTest, SubgraphNestingIsBounded) {
  // A chain of distinct documents, each holding the next: deeper than any model needs.
  TempDir temp;
  // The fixture refers to itself. Replacing that reference turns each copy into a link to the next
  // file, so no path repeats and the check for cycles cannot be what stops the load.
  const std::string cycle = graphmltest::ReadText(DataPath("invalid/cycle_self.graphml"));
  // Must stay above the limit of 64 levels named in the expected message, or the chain would end
  // before the limit is reached.
  const int depth = 70;
  for (int level = 0; level < depth; ++level) {
    std::string text = cycle;
    const std::string reference = ">cycle_self.graphml<";
    // The file level0 refers to level1 and so on up to level69, which refers to a level70 that is
    // never written. The reader has to stop at the limit first; reaching the end of the chain
    // would be reported as a document not found.
    text.replace(text.find(reference), reference.size(), ">level" + std::to_string(level + 1) + ".graphml<");
    graphmltest::WriteText(temp / ("level" + std::to_string(level) + ".graphml"), text);
  }
  Host host;
  EXPECT_EQ(host.model->Load((temp / "level0.graphml").c_str(), 0), ZEP_E_INVALID_DATA);
  EXPECT_NE(host.AllMessages().find("Subgraph documents nest deeper than 64 levels"), std::string::npos);
  // Giving up deep inside the chain must leave the model as usable as any other failed load does.
  ExpectUsable(host);
}

}  // namespace
