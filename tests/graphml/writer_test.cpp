// Writing the document set: key and element shapes, which document each value goes to, the path
// rules, subgraph documents, and saves that fail without touching what is on disk.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "graphml_test_support.h"

namespace {

using graphmltest::Host;
using graphmltest::ReadText;
using graphmltest::TempDir;

// Keeps the order of the document, so comparing the result checks the order of the attributes as
// well as their names.
std::vector<std::string> AttributeNames(const pugi::xml_node& node) {
  std::vector<std::string> names;
  for (const pugi::xml_attribute attribute : node.attributes()) names.emplace_back(attribute.name());
  return names;
}

// The key element of a property, or an empty node.
pugi::xml_node KeyOf(const pugi::xml_node& root, const std::string& nameSpace, const std::string& name) {
  // Both parts are needed, since different namespaces may use the same property name. An attribute
  // that is absent reads as an empty text and so matches nothing that is asked for here. The empty
  // node returned at the end tests as false.
  for (const pugi::xml_node key : root.children("key")) {
    if (nameSpace == key.attribute("namespace").value() && name == key.attribute("attr.name").value()) return key;
  }
  return {};
}

// The data texts of an element by the name of their key.
std::vector<std::string> DataNames(const pugi::xml_node& root, const pugi::xml_node& element) {
  std::vector<std::string> names;
  for (const pugi::xml_node data : element.children("data")) {
    // Keys are numbered for each document separately, so the element and the root must come from
    // the same one. A reference to an undeclared key would show up as an entry with nothing before
    // the "=".
    const pugi::xml_node key = root.find_child_by_attribute("key", "id", data.attribute("key").value());
    names.push_back(std::string(key.attribute("attr.name").value()) + "=" + data.text().get());
  }
  return names;
}

// Compares whole "name=value" entries, not parts of them.
bool Contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// One graph "g" with a node "solo" carrying values of both storage classes, an internal value,
// a stored user position and properties of the file and unset kinds; and a second node joined
// to it.
struct SmallModel {
  // The constructor uses EXPECT because an ASSERT returns from the function and cannot be used in
  // a constructor. The graph joins the model before its edge is made.
  explicit SmallModel(Host& host) {
    graph = host.NewGraph("g");
    solo = host.AddNode(graph.Get(), "solo");
    other = host.AddNode(graph.Get(), "other");
    EXPECT_EQ(host.model->AddGraph(graph.Get()), S_OK);
    edge = host.Connect(graph.Get(), solo.Get(), 1, other.Get(), 0);
    EXPECT_EQ(solo->SetPropertyValueText("all::node", "x_position", "10"), S_OK);
    // The same value as x_position on purpose: the meta document must declare a key for this one
    // but write only x_position.
    EXPECT_EQ(solo->SetPropertyValueText("all::node", "custom_x_position", "10"), S_OK);
    EXPECT_EQ(solo->SetPropertyValueText("all::node::test::op", "count", "7"), S_OK);
    host.Property("all::node::internal", "scratch")->SetDataType(ZEP_DATA_TYPE_STRING);
    EXPECT_EQ(solo->SetPropertyValueText("all::node::internal", "scratch", "hidden"), S_OK);
    host.Property("all::node", "attachment")->SetDataType(ZEP_DATA_TYPE_FILE);
    EXPECT_EQ(solo->SetPropertyValueText("all::node", "attachment", "notes.txt"), S_OK);
    // Gets neither a type nor a value, yet its key is expected in the main document, with the type
    // "string".
    host.Property("all::edge", "loose");
    IZEPProperty* late = host.Property("all::edge", "latency");
    late->SetDataType(ZEP_DATA_TYPE_DOUBLE);
    late->SetStorage(ZEP_STORAGE_META);
    EXPECT_EQ(edge->SetPropertyValueText("all::edge", "latency", "0.75"), S_OK);
  }
  // The references are held so that tests can ask the objects for the identifiers that the
  // documents should contain.
  ZEPPtr<IZEPGraph> graph;
  ZEPPtr<IZEPNode> solo;
  ZEPPtr<IZEPNode> other;
  ZEPPtr<IZEPEdge> edge;
};

TEST(GraphmlWriterTest, KeysAndElementsOfBothDocuments) {
  Host host;
  SmallModel model(host);
  TempDir temp;
  ASSERT_EQ(host.model->Save((temp / "model.graphml").c_str()), S_FALSE);

  pugi::xml_document main;
  pugi::xml_document meta;
  ASSERT_TRUE(main.load_file((temp / "model.graphml").c_str()));
  ASSERT_TRUE(meta.load_file((temp / "model.metaxml").c_str()));
  // The node handles point into the two documents above, which therefore have to outlive them.
  const pugi::xml_node root = main.document_element();
  const pugi::xml_node metaRoot = meta.document_element();
  EXPECT_STREQ(root.name(), "graphml");
  EXPECT_STREQ(metaRoot.name(), "metaxml");
  EXPECT_EQ(AttributeNames(root), (std::vector<std::string>{"name", "version"}));
  EXPECT_STREQ(root.attribute("name").value(), "model.graphml");
  EXPECT_STREQ(metaRoot.attribute("name").value(), "model.metaxml");
  EXPECT_STREQ(root.attribute("version").value(), "1.1.17779");

  // Keys first, numbered per document in collection order, then one graph.
  std::vector<std::string> order;
  for (const pugi::xml_node child : root.children()) order.emplace_back(child.name());
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.back(), "graph");
  EXPECT_EQ(std::count(order.begin(), order.end(), "graph"), 1);
  int number = 0;
  for (const pugi::xml_node key : root.children("key")) {
    // The ids must run d0, d1, d2 without a gap, and the meta document starts its own count at
    // meta0. A skipped property must not use up a number.
    EXPECT_EQ(std::string(key.attribute("id").value()), "d" + std::to_string(number++));
    EXPECT_EQ(std::string(key.attribute("namespace").value()).find("::internal"), std::string::npos);
  }
  number = 0;
  for (const pugi::xml_node key : metaRoot.children("key")) {
    EXPECT_EQ(std::string(key.attribute("id").value()), "meta" + std::to_string(number++));
  }

  struct KeyCase {
    const pugi::xml_node* document;
    const char* nameSpace;
    const char* name;
    std::vector<std::string> attributes;
    const char* type;
    const char* domain;
  };
  // Of the keys in the table, only count, from the namespace of a node kind, is expected to have a
  // qualifier attribute, placed between the type and the domain.
  const std::vector<std::string> plain = {"id", "attr.name", "attr.type", "for", "namespace"};
  const std::vector<std::string> qualified = {"id", "attr.name", "attr.type", "qualifier", "for", "namespace"};
  const KeyCase keys[] = {
      {&root, "all::node", "node_type", plain, "string", "node"},
      {&root, "all::node", "weight", plain, "double", "node"},
      {&root, "all::node::test::op", "count", qualified, "long long", "node"},
      {&root, "all::node", "attachment", plain, "string", "node"},
      {&root, "all::edge", "loose", plain, "string", "edge"},
      {&root, "all::graph", "graphml_id", plain, "string", "graph"},
      // Stored in the meta document, and declared there even where no value is ever written.
      {&metaRoot, "all::node", "x_position", plain, "long long", "node"},
      {&metaRoot, "all::node", "custom_x_position", plain, "long long", "node"},
      {&metaRoot, "all::edge", "latency", plain, "double", "edge"},
  };
  for (const KeyCase& c : keys) {
    SCOPED_TRACE(std::string(c.nameSpace) + "::" + c.name);
    const pugi::xml_node key = KeyOf(*c.document, c.nameSpace, c.name);
    ASSERT_TRUE(key);
    EXPECT_EQ(AttributeNames(key), c.attributes);
    EXPECT_STREQ(key.attribute("attr.type").value(), c.type);
    EXPECT_STREQ(key.attribute("for").value(), c.domain);
  }
  // A key belongs to one document only, according to the storage class of its property, and
  // internal properties have none.
  EXPECT_FALSE(KeyOf(root, "all::node", "x_position"));
  EXPECT_FALSE(KeyOf(metaRoot, "all::node", "node_type"));
  EXPECT_FALSE(KeyOf(root, "all::node::internal", "scratch"));

  const pugi::xml_node graph = root.child("graph");
  EXPECT_EQ(AttributeNames(graph), (std::vector<std::string>{"id", "edgedefault"}));
  EXPECT_STREQ(graph.attribute("id").value(), "g");
  EXPECT_STREQ(graph.attribute("edgedefault").value(), "directed");
  std::vector<std::string> children;
  for (const pugi::xml_node child : graph.children()) children.emplace_back(child.name());
  // The two positions split the children into ranges: everything before the first node must be
  // data, and everything from there to the first edge must be a node.
  const auto firstNode = std::find(children.begin(), children.end(), "node");
  const auto firstEdge = std::find(children.begin(), children.end(), "edge");
  EXPECT_TRUE(std::all_of(children.begin(), firstNode, [](const std::string& n) { return n == "data"; }));
  EXPECT_TRUE(std::all_of(firstNode, firstEdge, [](const std::string& n) { return n == "node"; }));

  const pugi::xml_node solo = graph.find_child_by_attribute("node", "id", model.solo->GetGraphmlId());
  ASSERT_TRUE(solo);
  const std::vector<std::string> data = DataNames(root, solo);
  EXPECT_TRUE(Contains(data, "plugin=test"));
  EXPECT_TRUE(Contains(data, "node_type=op"));
  EXPECT_TRUE(Contains(data, "object_name=solo"));
  EXPECT_TRUE(Contains(data, "count=7"));
  EXPECT_TRUE(Contains(data, "attachment=notes.txt"));
  EXPECT_FALSE(Contains(data, "x_position=10"));
  // These are searches for parts of the text, so they catch the name or the value wherever it
  // appears. The node's GraphML identifier is already its id attribute and must not be repeated as
  // data.
  for (const std::string& item : data) {
    EXPECT_EQ(item.find("graphml_id"), std::string::npos);
    EXPECT_EQ(item.find("hidden"), std::string::npos);
  }
  std::vector<std::string> ports;
  for (const pugi::xml_node port : solo.children("port")) {
    EXPECT_EQ(AttributeNames(port), (std::vector<std::string>{"name", "type", "offset", "data_type"}));
    ports.push_back(std::string(port.attribute("name").value()) + " " + port.attribute("type").value() + " " +
                    port.attribute("offset").value() + " " + port.attribute("data_type").value());
  }
  EXPECT_EQ(ports, (std::vector<std::string>{"input_port_0 input 0 float", "input_port_1 input 1 double",
                                             "output_port_0 output 0 float", "output_port_1 output 1 int"}));
  // Port elements come after the node's data.
  EXPECT_STREQ(solo.last_child().name(), "port");

  const pugi::xml_node edge = graph.child("edge");
  EXPECT_EQ(AttributeNames(edge), (std::vector<std::string>{"id", "source", "sourceport", "sourceoffset", "target",
                                                            "targetport", "targetoffset"}));
  // The edge identifier is built from the object number, which is why a model whose objects are
  // numbered anew by a read can save different bytes.
  EXPECT_EQ(std::string(edge.attribute("id").value()), "e" + std::to_string(model.edge->GetId()));
  EXPECT_STREQ(edge.attribute("source").value(), model.solo->GetGraphmlId());
  EXPECT_STREQ(edge.attribute("sourceport").value(), "output_port_1");
  EXPECT_STREQ(edge.attribute("sourceoffset").value(), "1");
  EXPECT_STREQ(edge.attribute("target").value(), model.other->GetGraphmlId());
  EXPECT_STREQ(edge.attribute("targetport").value(), "input_port_0");
  EXPECT_STREQ(edge.attribute("targetoffset").value(), "0");

  // The meta document: the same elements by id, with the values of storage class 1 only.
  const pugi::xml_node metaGraph = metaRoot.child("graph");
  const pugi::xml_node metaSolo = metaGraph.find_child_by_attribute("node", "id", model.solo->GetGraphmlId());
  ASSERT_TRUE(metaSolo);
  // The exact list shows that custom_x_position was left out, although it holds a value and has a
  // key here.
  EXPECT_EQ(DataNames(metaRoot, metaSolo), (std::vector<std::string>{"x_position=10"}));
  EXPECT_FALSE(metaSolo.child("port"));
  // This node has no value for the meta document but is still listed there.
  EXPECT_TRUE(metaGraph.find_child_by_attribute("node", "id", model.other->GetGraphmlId()));
  const pugi::xml_node metaEdge = metaGraph.child("edge");
  EXPECT_EQ(AttributeNames(metaEdge), (std::vector<std::string>{"id"}));
  EXPECT_EQ(DataNames(metaRoot, metaEdge), (std::vector<std::string>{"latency=0.75"}));
}

TEST(GraphmlWriterTest, PathRules) {
  TempDir temp;
  std::filesystem::create_directory(temp / "a.b");
  {
    // The last "." of the whole path decides where the meta document goes.
    Host host;
    SmallModel model(host);
    // The path has no "." in its last part, so the last one is in the directory name: "a.b\flow"
    // is cut after "a", and the meta document becomes a.metaxml beside the directory a.b. The
    // backslashes must be taken as separators for the main document to land in a.b.
    const std::string path = graphmltest::Backslashed(temp / "a.b/flow");
    ASSERT_EQ(host.model->Save(path.c_str()), S_FALSE);
    pugi::xml_document main;
    ASSERT_TRUE(main.load_file((temp / "a.b/flow").c_str()));
    EXPECT_STREQ(main.document_element().attribute("name").value(), "flow");
    EXPECT_TRUE(graphmltest::Exists(temp / "a.metaxml"));
  }
  {
    Host host;
    SmallModel model(host);
    ASSERT_EQ(host.model->Save((temp / "a.b/plain").c_str()), S_FALSE);
    // The same rule applies with forward slashes. Both saves in this test arrive at a.metaxml, so
    // the listing shows one meta document and the directory.
    EXPECT_EQ(temp.Entries(), (std::vector<std::string>{"a.b", "a.metaxml"}));
  }
}

// A top-level graph holding a subgraph node whose graph holds a node; `reference` replaces the
// reference that linking the graph wrote.
struct SubgraphModel {
  SubgraphModel(Host& host, const char* reference = nullptr) {
    top = host.NewGraph("top");
    holder = host.AddNode(top.Get(), "holder", "zep", "subgraph_node");
    inner = host.NewGraph("inner");
    leaf = host.AddNode(inner.Get(), "leaf");
    // Linking the graph writes the reference on the holder, so a replacement has to be set after
    // this line or it would be overwritten.
    EXPECT_EQ(holder->SetSubgraph(inner.Get()), S_OK);
    leaf->GetInputPort(0)->SetFlags(ZEP_PORT_FLAG_EXPOSED);
    if (reference != nullptr) {
      EXPECT_EQ(holder->SetPropertyValueText("all::node::zep::subgraph_node", "subgraph_reference", reference), S_OK);
    }
    EXPECT_EQ(host.model->AddGraph(top.Get()), S_OK);
  }
  ZEPPtr<IZEPGraph> top;
  ZEPPtr<IZEPNode> holder;
  ZEPPtr<IZEPGraph> inner;
  ZEPPtr<IZEPNode> leaf;
};

TEST(GraphmlWriterTest, SubgraphDocumentsGoBesideTheMainDocument) {
  Host host;
  SubgraphModel model(host);
  TempDir temp;
  ASSERT_EQ(host.model->Save((temp / "main.graphml").c_str()), S_FALSE);
  // The subgraph was created as "inner", but its documents, and the graph id checked below, take
  // the name of the node that holds it.
  EXPECT_EQ(temp.Entries(), (std::vector<std::string>{"holder.graphml", "holder.metaxml", "main.graphml", "main.metaxml"}));

  pugi::xml_document sub;
  ASSERT_TRUE(sub.load_file((temp / "holder.graphml").c_str()));
  EXPECT_STREQ(sub.document_element().attribute("name").value(), "holder.graphml");
  const pugi::xml_node graph = sub.document_element().child("graph");
  EXPECT_STREQ(graph.attribute("id").value(), "holder");
  EXPECT_TRUE(graph.find_child_by_attribute("node", "id", model.leaf->GetGraphmlId()));
  // The alias information of the exposed port travels as graph data.
  const std::vector<std::string> data = DataNames(sub.document_element(), graph);
  // Alias Node names the leaf and Alias Port its input 0, the one port that SubgraphModel exposes.
  EXPECT_TRUE(Contains(data, std::string("Alias Node=") + model.leaf->GetGraphmlId()));
  EXPECT_TRUE(Contains(data, "Alias Port=0"));
}

TEST(GraphmlWriterTest, ReferencesThatLeaveTheDirectoryAreRefused) {
  // The first six lead out of the directory or into another one, with separators of both kinds, a
  // drive prefix and a bare "..". The last two stay inside it but would overwrite the main
  // document or its meta document.
  const char* references[] = {"../escape.graphml", "/tmp/zep-graphml-absolute.graphml", R"(..\escape.graphml)",
                              "C:escape.graphml", "nested/escape.graphml", "..", "main.graphml", "main.metaxml"};
  for (const char* reference : references) {
    SCOPED_TRACE(reference);
    TempDir temp;
    std::filesystem::create_directory(temp / "work");
    const std::string path = temp / "work/main.graphml";
    // A previous save that a failed one must leave alone.
    graphmltest::WriteText(path, "previous main");
    graphmltest::WriteText(temp / "work/main.metaxml", "previous meta");

    Host host;
    SubgraphModel model(host, reference);
    EXPECT_EQ(host.model->Save(path.c_str()), ZEP_E_INVALID_DATA);
    // The message has to quote the reference as it was given, so that the user can find the node
    // to correct.
    EXPECT_NE(host.AllMessages().find(std::string("Subgraph reference (") + reference + ") of node ("),
              std::string::npos)
        << host.AllMessages();
    EXPECT_EQ(ReadText(path), "previous main");
    EXPECT_EQ(ReadText(temp / "work/main.metaxml"), "previous meta");
    // "../escape.graphml" would land in this directory, so it must still hold nothing but work.
    EXPECT_EQ(temp.Entries(), (std::vector<std::string>{"work"}));
    // A directory iterator has no fixed order, so the names are sorted before they are compared.
    EXPECT_EQ((std::vector<std::string>{"main.graphml", "main.metaxml"}), [&] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(temp / "work")) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      return names;
    }());
    EXPECT_FALSE(graphmltest::Exists("/tmp/zep-graphml-absolute.graphml"));
    EXPECT_NE(host.model->GetFlags() & ZEP_MODEL_FLAG_MODIFIED, 0u);
  }
}

TEST(GraphmlWriterTest, FailedSaveKeepsThePreviousFilesAndTheModifiedMark) {
  TempDir temp;
  Host host;
  SmallModel model(host);
  const std::string path = temp / "model.graphml";
  ASSERT_EQ(host.model->Save(path.c_str()), S_FALSE);
  // A successful save clears the mark on the model and on its graph. This is the state that the
  // failed saves below are measured against.
  EXPECT_EQ(host.model->GetFlags() & ZEP_MODEL_FLAG_MODIFIED, 0u);
  EXPECT_EQ(model.graph->GetFlags() & ZEP_GRAPH_FLAG_MODIFIED, 0u);
  const std::string main = ReadText(path);
  const std::string meta = ReadText(temp / "model.metaxml");

  // A value of a property outside "all" has no key: the node, and with it the save, fails.
  host.Property("elsewhere", "stray")->SetDataType(ZEP_DATA_TYPE_STRING);
  EXPECT_EQ(model.other->SetPropertyValueText("elsewhere", "stray", "x"), S_OK);
  EXPECT_TRUE(ZEPFailed(host.model->Save(path.c_str())));
  EXPECT_TRUE(host.Said(std::string("GraphMLWriter::Error while translating node(") + model.other->GetGraphmlId() + ")"));
  EXPECT_EQ(ReadText(path), main);
  EXPECT_EQ(ReadText(temp / "model.metaxml"), meta);
  EXPECT_NE(host.model->GetFlags() & ZEP_MODEL_FLAG_MODIFIED, 0u);
  // The listing also shows that the failed save left no partial or temporary document behind.
  EXPECT_EQ(temp.Entries(), (std::vector<std::string>{"model.graphml", "model.metaxml"}));

  // A directory that does not exist: the failure of the host's save is the result.
  EXPECT_EQ(model.other->RemovePropertyValueByName("elsewhere", "stray"), S_OK);
  EXPECT_TRUE(ZEPFailed(host.model->Save((temp / "missing/model.graphml").c_str())));
  // The message comes from the writer of the meta document and gives that document's path, not the
  // path that was passed to Save.
  EXPECT_TRUE(host.Said("MetaXMLWriter::Unable to save the document (" + (temp / "missing/model.metaxml") + ")"));
  EXPECT_NE(host.model->GetFlags() & ZEP_MODEL_FLAG_MODIFIED, 0u);
}

}  // namespace
