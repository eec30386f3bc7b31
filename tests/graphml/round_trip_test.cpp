// A model saved and read into a fresh model is the same model, and saving that again gives the
// same documents byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "graphml_test_support.h"

namespace {

using graphmltest::Host;
using graphmltest::ReadText;
using graphmltest::TempDir;

// The check is an EXPECT, so a refused value is reported under its qualified name while the rest
// of the model is still built. The value goes in as text whatever the type of the property.
void Set(IZEPPropertyModel* owner, const char* nameSpace, const char* name, const char* value) {
  EXPECT_EQ(owner->SetPropertyValueText(nameSpace, name, value), S_OK) << nameSpace << "::" << name;
}

// Writes both pairs of position values. The model is described before it is saved, and a read
// fills in the custom pair by itself, so a node given x_position and y_position alone would differ
// from its read copy.
void Place(IZEPNode* node, const char* x, const char* y) {
  Set(node, "all::node", "x_position", x);
  Set(node, "all::node", "y_position", y);
  // What the host does when the user places a node; reading derives it from the position.
  Set(node, "all::node", "custom_x_position", x);
  Set(node, "all::node", "custom_y_position", y);
}

// The node comes without a graph of its own; the caller still has to link one with SetSubgraph.
ZEPPtr<IZEPNode> NewSubgraphNode(Host& host, IZEPGraph* graph, const char* name) {
  return host.AddNode(graph, name, "zep", "subgraph_node");
}

// Properties of the plugin kind in the meta document, of every value kind.
void DeclareMetaProperties(Host& host) {
  // One property for each value kind that is needed in the meta document; the loop below gives
  // them all the same storage class, so a new kind only needs a new row.
  const struct {
    const char* name;
    std::int32_t type;
  } declared[] = {{"tuned", ZEP_DATA_TYPE_BOOLEAN},
                  {"ratio", ZEP_DATA_TYPE_FLOAT},
                  {"remark", ZEP_DATA_TYPE_STRING},
                  {"phase", ZEP_DATA_TYPE_ENUM}};
  for (const auto& property : declared) {
    IZEPProperty* created = host.Property("all::node::test::op", property.name);
    created->SetDataType(property.type);
    created->SetStorage(ZEP_STORAGE_META);
  }
  // BuildModel sets this property to "early", the second text of the pair.
  host.Property("all::node::test::op", "phase")->AddMappedString("Early", "early");
  // The note keeps the storage class it was created with while the owner is moved to the meta
  // document, so one graph has values on both sides. The edge properties weight and latency below
  // are split in the same way.
  host.Property("all::graph", "note")->SetDataType(ZEP_DATA_TYPE_STRING);
  IZEPProperty* owner = host.Property("all::graph", "owner");
  owner->SetDataType(ZEP_DATA_TYPE_STRING);
  owner->SetStorage(ZEP_STORAGE_META);
  host.Property("all::edge", "weight")->SetDataType(ZEP_DATA_TYPE_DOUBLE);
  IZEPProperty* latency = host.Property("all::edge", "latency");
  latency->SetDataType(ZEP_DATA_TYPE_INT);
  latency->SetStorage(ZEP_STORAGE_META);
}

// Builds, through the interfaces, a model with three graphs, a subgraph node holding a graph
// that holds a subgraph node, exposed ports on both levels, values of both storage classes and
// of every kind, positions and performance figures. Objects are made in the order in which a
// document lists them, so that the fresh model numbers them alike.
void BuildModel(Host& host) {
  // Runs before any value is set, so that each text below meets a property whose type and storage
  // class are already chosen.
  DeclareMetaProperties(host);
  IZEPGraphModel* model = host.model.Get();

  ZEPPtr<IZEPGraph> alpha = host.NewGraph("alpha");
  Set(alpha.Get(), "all::graph", "note", "first graph");
  Set(alpha.Get(), "all::graph", "owner", "someone");

  ZEPPtr<IZEPNode> source = host.AddNode(alpha.Get(), "source");
  Set(source.Get(), "all::node::test::op", "gain", "2.5");
  Set(source.Get(), "all::node::test::op", "mode", "slow");
  // The markup characters <, >, & and the quotes have to be escaped in XML and must come back as
  // the same text.
  Set(source.Get(), "all::node::test::op", "label", "hello <world> & \"you\"");
  Set(source.Get(), "all::node::test::op", "enabled", "false");
  // This is 2^64 - 1, the largest unsigned 64-bit number. A detour through a signed 64-bit integer
  // or a double would change it: the nearest double is 2^64.
  Set(source.Get(), "all::node::test::op", "count", "18446744073709551615");
  Set(source.Get(), "all::node::test::op", "tuned", "true");
  Set(source.Get(), "all::node::test::op", "ratio", "0.25");
  Set(source.Get(), "all::node::test::op", "remark", "kept aside");
  Set(source.Get(), "all::node::test::op", "phase", "early");
  // 0.125, like 0.25, 0.5 and 9.75 elsewhere in this model, is an exact binary fraction, so
  // rounding plays no part here. Numbers that are hard to write as text have a test of their own
  // below.
  Set(source.Get(), "all::node::performance_metrics", "node_avg_time", "0.125");
  Set(source.Get(), "all::node::performance_metrics", "node_instances", "3");
  Place(source.Get(), "100", "-20");

  // Two levels of subgraphs, each read right after the node that holds it.
  ZEPPtr<IZEPNode> outer = NewSubgraphNode(host, alpha.Get(), "outer_sub");
  Place(outer.Get(), "300", "40");
  // The graph is made without a name. Its documents are expected under the name of the node that
  // holds it, as Documents() lists them: outer_sub.graphml and outer_sub.metaxml.
  ZEPPtr<IZEPGraph> outerGraph = host.NewGraph(nullptr);
  ZEPPtr<IZEPNode> innerB = host.AddNode(outerGraph.Get(), "inner_b");
  Place(innerB.Get(), "5", "6");
  ZEPPtr<IZEPNode> deep = NewSubgraphNode(host, outerGraph.Get(), "deep_sub");
  ZEPPtr<IZEPGraph> deepGraph = host.NewGraph(nullptr);
  ZEPPtr<IZEPNode> leafC = host.AddNode(deepGraph.Get(), "leaf_c");
  ZEPPtr<IZEPNode> leafD = host.AddNode(deepGraph.Get(), "leaf_d");
  // A value two levels down, so that the comparison also depends on what the documents of the
  // innermost graph carry.
  Set(leafD.Get(), "all::node::performance_metrics", "node_max_time", "9.75");
  host.Connect(deepGraph.Get(), leafC.Get(), 0, leafD.Get(), 1);
  // The innermost graph is linked and its ports are exposed before outerGraph uses them: the
  // connection to input 0 of deep and the flag on output 0 of deep both come after this. Moving
  // them up would ask for ports that have not been mirrored yet.
  EXPECT_EQ(deep->SetSubgraph(deepGraph.Get()), S_OK);
  leafC->GetInputPort(0)->SetFlags(ZEP_PORT_FLAG_EXPOSED);
  leafD->GetOutputPort(1)->SetFlags(ZEP_PORT_FLAG_EXPOSED);
  host.Connect(outerGraph.Get(), innerB.Get(), 0, deep.Get(), 0);
  EXPECT_EQ(outer->SetSubgraph(outerGraph.Get()), S_OK);
  innerB->GetInputPort(1)->SetFlags(ZEP_PORT_FLAG_EXPOSED);
  // This exposes a port that is itself a mirror. Output 1 of leaf_d appears as output 0 of
  // deep_sub, and with this flag again on outer_sub, where the connection to sink picks it up as
  // output 0.
  deep->GetOutputPort(0)->SetFlags(ZEP_PORT_FLAG_EXPOSED);

  ZEPPtr<IZEPNode> sink = host.AddNode(alpha.Get(), "sink");
  Place(sink.Get(), "500", "0");
  // Alpha's edges are made after its last node, sink, because a graph element lists its nodes
  // before its edges. Connecting source to outer earlier would give the objects an order that a
  // read does not repeat.
  ZEPPtr<IZEPEdge> in = host.Connect(alpha.Get(), source.Get(), 1, outer.Get(), 0);
  Set(in.Get(), "all::edge", "weight", "0.5");
  Set(in.Get(), "all::edge", "latency", "12");
  host.Connect(alpha.Get(), outer.Get(), 0, sink.Get(), 0);
  // Alpha joins the model only when it is complete. The settling test below does it the other way
  // round and fills a graph that is already in the model.
  EXPECT_EQ(model->AddGraph(alpha.Get()), S_OK);

  // A second graph fed from the first one, and an empty third one.
  ZEPPtr<IZEPGraph> beta = host.NewGraph("beta");
  ZEPPtr<IZEPNode> far = host.AddNode(beta.Get(), "far");
  // The edge belongs to beta, but its source node lives in alpha, so reading it back means finding
  // a node of another graph. Alpha therefore has to be built and added first.
  host.Connect(beta.Get(), source.Get(), 0, far.Get(), 1);
  EXPECT_EQ(model->AddGraph(beta.Get()), S_OK);
  ZEPPtr<IZEPGraph> gamma = host.NewGraph("gamma_empty");
  // A graph without nodes or edges still has a value in the meta document, so dropping empty
  // graphs from either document would show in the description.
  Set(gamma.Get(), "all::graph", "owner", "nobody");
  EXPECT_EQ(model->AddGraph(gamma.Get()), S_OK);
}

// Each main or subgraph document has a meta document beside it. The three top-level graphs share
// the rt pair, and the two subgraphs have a pair each, which makes six names. They are not in
// sorted order, so a caller that compares them with a directory listing sorts them first.
std::vector<std::string> Documents() {
  return {"rt.graphml", "rt.metaxml", "outer_sub.graphml", "outer_sub.metaxml", "deep_sub.graphml", "deep_sub.metaxml"};
}

TEST(GraphmlRoundTripTest, SavedAndReadModelIsTheSameAndSavesTheSameBytes) {
  TempDir first;
  TempDir second;
  Host original;
  BuildModel(original);
  // Described before the save, so that the read model is measured against what was built and not
  // against anything the save may have changed.
  const std::string built = graphmltest::Describe(original.model.Get());
  // S_FALSE is the result these tests expect from a save or load that did its work. A plain S_OK
  // would fail the check as well.
  ASSERT_EQ(original.model->Save((first / "rt.graphml").c_str()), S_FALSE) << original.AllMessages();
  std::vector<std::string> expected = Documents();
  std::sort(expected.begin(), expected.end());
  // The whole listing is compared, so a leftover or additional document fails the test just as a
  // missing one does.
  ASSERT_EQ(first.Entries(), expected);

  Host fresh;
  ASSERT_EQ(fresh.model->Load((first / "rt.graphml").c_str(), 0), S_FALSE) << fresh.AllMessages();
  EXPECT_EQ(graphmltest::Describe(fresh.model.Get()), built);
  // The fresh host never runs DeclareMetaProperties, so it can know this storage class only from
  // the documents it has read.
  EXPECT_EQ(fresh.Property("all::node::test::op", "remark")->GetStorage(), ZEP_STORAGE_META);

  ASSERT_EQ(fresh.model->Save((second / "rt.graphml").c_str()), S_FALSE) << fresh.AllMessages();
  // Byte equality also covers what the description may leave out, such as key order and the
  // numbers in edge identifiers. It holds only because BuildModel creates its objects in document
  // order.
  for (const std::string& name : Documents()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadText(second / name), ReadText(first / name));
  }
}

TEST(GraphmlRoundTripTest, AnyModelsDocumentsSettleAfterOneRead) {
  // Made in another order than a document lists it: the fresh model numbers its objects anew
  // (an edge is written by its number), and from then on the documents stay the same.
  Host original;
  DeclareMetaProperties(original);
  ZEPPtr<IZEPGraph> graph = original.NewGraph("late");
  ASSERT_EQ(original.model->AddGraph(graph.Get()), S_OK);
  ZEPPtr<IZEPNode> b = original.AddNode(graph.Get(), "b");
  ZEPPtr<IZEPNode> a = original.AddNode(graph.Get(), "a");
  original.Connect(graph.Get(), b.Get(), 0, a.Get(), 0);
  Place(a.Get(), "1", "2");

  TempDir first;
  TempDir second;
  TempDir third;
  ASSERT_EQ(original.model->Save((first / "rt.graphml").c_str()), S_FALSE);
  Host once;
  ASSERT_EQ(once.model->Load((first / "rt.graphml").c_str(), 0), S_FALSE);
  ASSERT_EQ(once.model->Save((second / "rt.graphml").c_str()), S_FALSE);
  // Shows that the first save really differed from the second. If they were equal, the comparison
  // of the second and third saves below would prove nothing about settling.
  EXPECT_NE(ReadText(second / "rt.graphml"), ReadText(first / "rt.graphml"));
  Host twice;
  ASSERT_EQ(twice.model->Load((second / "rt.graphml").c_str(), 0), S_FALSE);
  ASSERT_EQ(twice.model->Save((third / "rt.graphml").c_str()), S_FALSE);
  EXPECT_EQ(ReadText(third / "rt.graphml"), ReadText(second / "rt.graphml"));
  EXPECT_EQ(ReadText(third / "rt.metaxml"), ReadText(second / "rt.metaxml"));
}

// Numbers whose text of 16 (float: 8) significant digits reads back as a neighbour, so that
// they changed at every save, beside the values around them: powers of ten and the next value
// up, the smallest and largest magnitudes.
std::vector<double> TrickyDoubles() {
  // Infinity only gives nextafter its direction; it is not one of the values under test.
  const double up = std::numeric_limits<double>::infinity();
  const double largest = std::numeric_limits<double>::max();
  const double smallest = std::numeric_limits<double>::denorm_min();
  // The double for 1e23 lies 8388608 below that number and the next one up lies 8388608 above it.
  // With 16 digits the upper one is written as 1.000000000000000e+23, which reads back as the
  // lower one. Seventeen significant digits are enough to tell any two doubles apart. The list
  // also covers both sides of the border between normal and subnormal numbers, and a negative
  // zero.
  return {std::nextafter(1e34, up), 1e34, std::nextafter(1e23, 0.0), 1e23, std::nextafter(1e23, up),
          std::nextafter(0.1, up), 0.1, std::nextafter(1e-5, up), std::nextafter(1e-300, up), 1e-20,
          123456789012345678.0, std::numeric_limits<double>::min(), std::nextafter(std::numeric_limits<double>::min(), 0.0),
          smallest, 3 * smallest, largest, std::nextafter(largest, 0.0), -largest, -0.0};
}

std::vector<float> TrickyFloats() {
  const float up = std::numeric_limits<float>::infinity();
  const float largest = std::numeric_limits<float>::max();
  const float smallest = std::numeric_limits<float>::denorm_min();
  // The float after 1e9 is 1000000064. Eight digits make it 1000000100, and the nearest float to
  // that is 1000000128, one step too far. Nine digits give 1000000060, which reads back correctly.
  return {std::nextafter(1e9f, up), 1e9f, std::nextafter(1e-4f, up), 1e-4f, std::nextafter(1e-20f, up),
          std::nextafter(1e34f, up), std::nextafter(1e36f, up), 0.1f, std::numeric_limits<float>::min(),
          smallest, std::nextafter(std::numeric_limits<float>::min(), 0.0f), largest, std::nextafter(largest, 0.0f),
          -largest};
}

// The namespace that belongs to nodes which Host::AddNode makes when no kind is named.
constexpr const char* kNumbers = "all::node::test::op";

// Index 3 of the floats gives "float_3" and "meta_float_3". The type is part of the name because
// both lists start at index 0 and are put on the same node; without it they would overwrite each
// other.
template <class T>
std::string NumberName(std::size_t index, bool meta) {
  return std::string(meta ? "meta_" : "") + (std::is_same_v<T, float> ? "float_" : "double_") + std::to_string(index);
}

// Every value under a property of each storage class, so that both documents carry it.
template <class T>
void PutNumbers(Host& host, IZEPNode* node, const std::vector<T>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (const bool meta : {false, true}) {
      IZEPProperty* property = host.Property(kNumbers, NumberName<T>(i, meta).c_str());
      property->SetDataType(std::is_same_v<T, float> ? ZEP_DATA_TYPE_FLOAT : ZEP_DATA_TYPE_DOUBLE);
      if (meta) property->SetStorage(ZEP_STORAGE_META);
      // The number goes in as a typed record and not as text, so the starting value has exactly
      // the intended bits and any later change comes from the route under test.
      const ZEPPropertyValue record = ZEPMakePropertyValue(values[i]);
      EXPECT_EQ(node->SetPropertyValue(property, &record), S_OK);
    }
  }
}

// Looks the values up by the same names that PutNumbers used. The caller's text says which step
// came before, since the same check runs after every load, paste and text pass. The first value
// that cannot be fetched ends the call, while a wrong one is reported and the loop goes on.
template <class T>
void ExpectNumbers(Host& host, IZEPNode* node, const std::vector<T>& values, const std::string& after) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (const bool meta : {false, true}) {
      const std::string name = NumberName<T>(i, meta);
      SCOPED_TRACE(after + ", " + name);
      ZEPPropertyValue record{0, nullptr, 0};
      ASSERT_EQ(node->GetPropertyValue(host.Property(kNumbers, name.c_str()), &record), S_OK);
      // A float that came back as a double could still hold an equal number, so the kind is
      // checked as well.
      EXPECT_EQ(record.valueKind, ZEPValueKindOf<T>());
      // The stored form is compared and not the number: as doubles, -0.0 and 0.0 would count as
      // equal and a lost sign would go unnoticed.
      EXPECT_EQ(record.rawValue, ZEPMakePropertyValue(values[i]).rawValue)
          << "now " << graphmltest::Value(node, kNumbers, name.c_str());
    }
  }
}

// Each value set again from its own text, as a property editor does.
template <class T>
void SetFromOwnText(IZEPNode* node, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    for (const bool meta : {false, true}) {
      const std::string name = NumberName<T>(i, meta);
      const std::string text = graphmltest::Value(node, kNumbers, name.c_str());
      EXPECT_EQ(node->SetPropertyValueText(kNumbers, name.c_str(), text.c_str()), S_OK) << name << " " << text;
    }
  }
}

// Returns the first node and does not check that it is the only one. A null graph, a failed
// enumeration or a graph without nodes gives an empty pointer, which the caller has to test.
ZEPPtr<IZEPNode> OnlyNode(IZEPGraph* graph) {
  ZEPPtr<IZEPNode> node;
  ZEPPtr<IZEPNodeEnum> nodes;
  IZEPNode* first = nullptr;
  if (graph != nullptr && ZEPSucceeded(graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid())) &&
      nodes->GetFirst(&first) == S_OK) {
    node = ZEPPtr<IZEPNode>::Share(first);
  }
  return node;
}

TEST(GraphmlRoundTripTest, NumbersKeepTheirBitsThroughSavesPastesAndTexts) {
  const std::vector<double> doubles = TrickyDoubles();
  const std::vector<float> floats = TrickyFloats();
  Host original;
  ZEPPtr<IZEPGraph> graph = original.NewGraph("numbers");
  ZEPPtr<IZEPNode> holder = original.AddNode(graph.Get(), "holder");
  ASSERT_EQ(original.model->AddGraph(graph.Get()), S_OK);
  PutNumbers(original, holder.Get(), doubles);
  PutNumbers(original, holder.Get(), floats);

  // Each cycle saves the model that the one before read.
  Host* current = &original;
  // Every host stays alive to the end of the test, because current points into this array and the
  // next cycle saves from the host loaded in this one.
  std::unique_ptr<Host> loaded[3];
  TempDir folders[3];
  for (int cycle = 0; cycle < 3; ++cycle) {
    const std::string path = folders[cycle] / "numbers.graphml";
    ASSERT_EQ(current->model->Save(path.c_str()), S_FALSE) << current->AllMessages();
    loaded[cycle] = std::make_unique<Host>();
    current = loaded[cycle].get();
    ASSERT_EQ(current->model->Load(path.c_str(), 0), S_FALSE) << current->AllMessages();
    // The temporary pointer returned by Graph lives until the end of this statement, long enough
    // for OnlyNode to use the raw pointer.
    ZEPPtr<IZEPNode> node = OnlyNode(current->Graph("numbers").Get());
    ASSERT_TRUE(node);
    const std::string after = "load " + std::to_string(cycle + 1);
    ExpectNumbers(*current, node.Get(), doubles, after);
    ExpectNumbers(*current, node.Get(), floats, after);
  }

  // A copy pasted and copied again.
  ZEPPtr<IZEPNode> copy = holder;
  // Each cycle copies the node that the one before pasted, so a small error would add up over
  // three rounds instead of being hidden by a fresh copy of the holder.
  for (int cycle = 0; cycle < 3; ++cycle) {
    const char* text = nullptr;
    ASSERT_EQ(copy->GetText(&text, false), S_OK);
    GUID kind{};
    void* object = nullptr;
    ASSERT_EQ(original.model->Paste(text, &kind, &object), S_OK);
    // Paste hands back an untyped pointer, so its kind must be confirmed before the cast to a node
    // below.
    ASSERT_TRUE(ZEPIsGuid(&kind, GUID_0E8D4F0A));
    copy = ZEPPtr<IZEPNode>::Adopt(static_cast<IZEPNode*>(object));
    const std::string after = "paste " + std::to_string(cycle + 1);
    ExpectNumbers(original, copy.Get(), doubles, after);
    ExpectNumbers(original, copy.Get(), floats, after);
  }

  // The holder is still the node that got the original values, as the pastes made new nodes. Every
  // pass is compared with the original lists and not with the pass before, so slow drift counts as
  // a failure too.
  for (int cycle = 0; cycle < 3; ++cycle) {
    SetFromOwnText<double>(holder.Get(), doubles.size());
    SetFromOwnText<float>(holder.Get(), floats.size());
    const std::string after = "text " + std::to_string(cycle + 1);
    ExpectNumbers(original, holder.Get(), doubles, after);
    ExpectNumbers(original, holder.Get(), floats, after);
  }
}

}  // namespace

namespace {

// The subgraph nodes of a graph and their mirrors, by names and GraphML identifiers: a read
// numbers the objects anew.
std::string Mirrors(IZEPGraph* graph) {
  std::ostringstream out;
  ZEPPtr<IZEPNodeEnum> nodes;
  graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid());
  IZEPNode* node = nullptr;
  // Without an enumerator the loop starts at S_FALSE and ends at once, so GetNext is not called on
  // an empty pointer. Any result other than S_OK ends the walk.
  for (ZEPResult r = nodes ? nodes->GetFirst(&node) : S_FALSE; r == S_OK; r = nodes->GetNext(&node)) {
    IZEPGraph* subgraph = node->GetSubgraph();
    if (subgraph == nullptr) continue;
    out << graphmltest::Text(node->GetName()) << " "
        << graphmltest::Value(node, "all::node::zep::subgraph_node", "subgraph_reference") << " holds "
        << graphmltest::Text(subgraph->GetName()) << " of " << subgraph->GetNodeCount() << " nodes\n";
    for (std::uint32_t direction : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
      const bool input = direction == ZEP_PORT_INPUT;
      const std::uint32_t count = input ? node->GetInputPortCount() : node->GetOutputPortCount();
      for (std::uint32_t k = 0; k < count; ++k) {
        const auto at = static_cast<std::int32_t>(k);
        IZEPPort* port = input ? node->GetInputPort(at) : node->GetOutputPort(at);
        ZEPPtr<IZEPNode> inner;
        // The alias holds an object number, which a read changes, so it is used only to find the
        // inner node. The node's GraphML identifier is what gets printed.
        subgraph->GetNodeById(port->GetAliasNodeId(), inner.GetAddressOf());
        IZEPPort* mirrored = !inner ? nullptr
                             : input ? inner->GetInputPort(static_cast<std::int32_t>(port->GetAliasPortIndex()))
                                     : inner->GetOutputPort(static_cast<std::int32_t>(port->GetAliasPortIndex()));
        // Follows the link in both directions. "in 1 -> X:0 back 1" means that outer input 1
        // mirrors input 0 of inner node X, and that this inner port names outer port 1 in return.
        // In a consistent pair the first and last numbers agree; a missing inner port prints "-".
        out << "  " << (input ? "in " : "out ") << k << " -> "
            << (inner ? graphmltest::Text(inner->GetGraphmlId()) : std::string("(none)")) << ":"
            << port->GetAliasPortIndex() << " back " << (mirrored ? std::to_string(mirrored->GetOuterPortIndex()) : "-")
            << "\n";
      }
    }
  }
  return out.str();
}

// Saved, read into a fresh model, and described there.
std::string MirrorsAfterReading(Host& host, const char* graphName, const std::vector<std::string>& documents) {
  TempDir dir;
  // These checks are EXPECTs because an ASSERT can only be used in a function that returns void,
  // and this one returns the text.
  EXPECT_EQ(host.model->Save((dir / "m.graphml").c_str()), S_FALSE) << host.AllMessages();
  std::vector<std::string> entries = dir.Entries();
  // Only the listed documents are required; others may lie beside them.
  for (const std::string& document : documents) {
    EXPECT_NE(std::find(entries.begin(), entries.end(), document), entries.end()) << document;
  }
  Host fresh;
  EXPECT_EQ(fresh.model->Load((dir / "m.graphml").c_str(), 0), S_FALSE) << fresh.AllMessages();
  ZEPPtr<IZEPGraph> graph = fresh.Graph(graphName);
  // A missing graph gives a text that matches no mirror listing, so the caller's comparison fails
  // with a readable reason.
  return graph ? Mirrors(graph.Get()) : "(no graph)";
}

// One document wrapped twice and two new graphs of one name: four documents of their own.
TEST(GraphmlRoundTripTest, WrappedGraphsOfOneNameSaveIntoDocumentsOfTheirOwn) {
  Host host;
  ZEPPtr<IZEPGraph> top = host.NewGraph("top");
  ASSERT_EQ(host.model->AddGraph(top.Get()), S_OK);
  ZEPPtr<IZEPGraphmlHelper> helper;
  ASSERT_EQ(host.model->QueryObject(&GUID_87019442, helper.PutVoid()), S_OK);
  for (int i = 0; i < 2; ++i) {
    ZEPPtr<IZEPNodeEnum> nodes;
    ASSERT_EQ(helper->ImportSubgraphs(graphmltest::DataPath("valid/inner.graphml").c_str(), 0, top.Get(),
                                      nodes.GetAddressOf()),
              S_OK)
        << host.AllMessages();
    ASSERT_EQ(nodes->GetCount(), 1u);
  }
  for (int i = 0; i < 2; ++i) {
    ZEPPtr<IZEPGraph> inner = host.NewGraph("inner");
    // One unnamed node, which is why the text expected below says "of 1 nodes".
    host.AddNode(inner.Get(), nullptr);
    ZEPPtr<IZEPNode> node;
    ASSERT_EQ(top->AddSubgraph(inner.Get(), node.GetAddressOf()), S_OK);
  }
  const std::string built = Mirrors(top.Get());
  // The line reads as node name, reference, graph name and node count. The second of each pair is
  // looked up because that is where a clash of names would show; the comparison after the read
  // covers all four.
  EXPECT_NE(built.find("wrapper_1 wrapper_1.graphml holds wrapper_1 of 2 nodes"), std::string::npos) << built;
  EXPECT_NE(built.find("inner_1 inner_1.graphml holds inner_1 of 1 nodes"), std::string::npos) << built;
  EXPECT_EQ(MirrorsAfterReading(host, "top",
                                {"wrapper_0.graphml", "wrapper_1.graphml", "inner_0.graphml", "inner_1.graphml"}),
            built);
}

// A removed inner port: the saved alias information names the ports that the mirrors follow.
// Two inner nodes, so that outer and inner numbers differ.
TEST(GraphmlRoundTripTest, MirrorsSurviveTheRemovalOfAnInnerPort) {
  Host host;
  ZEPPtr<IZEPGraph> top = host.NewGraph("top");
  ASSERT_EQ(host.model->AddGraph(top.Get()), S_OK);
  ZEPPtr<IZEPGraph> inner = host.NewGraph("inner");
  ZEPPtr<IZEPNode> a = host.AddNode(inner.Get(), "a");
  ZEPPtr<IZEPNode> b = host.AddNode(inner.Get(), "b");
  ZEPPtr<IZEPNode> node;
  ASSERT_EQ(top->AddSubgraph(inner.Get(), node.GetAddressOf()), S_OK);
  // Two inner nodes with two inputs each give four mirrors.
  ASSERT_EQ(node->GetInputPortCount(), 4u);
  ASSERT_TRUE(ZEPSucceeded(a->RemovePort(ZEP_PORT_INPUT, 0)));
  const std::string built = Mirrors(top.Get());
  const std::string aId = graphmltest::Text(a->GetGraphmlId());
  const std::string bId = graphmltest::Text(b->GetGraphmlId());
  // After input 0 of a is gone, its former input 1 moves to 0, and the outer inputs 0, 1 and 2
  // stand for a:0, b:0 and b:1. The closing "out" makes sure that no fourth input follows.
  EXPECT_NE(built.find("in 0 -> " + aId + ":0 back 0\n  in 1 -> " + bId + ":0 back 1\n  in 2 -> " + bId + ":1 back 2\n  out"),
            std::string::npos)
      << built;
  EXPECT_EQ(MirrorsAfterReading(host, "top", {"inner_0.graphml"}), built);
}

}  // namespace

// Inputs and outputs share one store on the node: ports added and removed in either direction,
// in any order and past the store's growth, keep their own direction's numbering and their edges,
// and the model saves and reads back as it lists them.
TEST(GraphmlRoundTripTest, PortsReshapedInBothDirectionsKeepTheirEdgesAndSaveAsListed) {
  Host original;
  ZEPPtr<IZEPGraph> graph = original.NewGraph("ports");
  ASSERT_EQ(original.model->AddGraph(graph.Get()), S_OK);
  ZEPPtr<IZEPNode> hub = original.AddNode(graph.Get(), "hub");
  ZEPPtr<IZEPNode> peer = original.AddNode(graph.Get(), "peer");
  // The ports a node starts with are removed, so the hub lists only ports that this test added and
  // named.
  ASSERT_TRUE(ZEPSucceeded(hub->SetInputPortCount(0)));
  ASSERT_TRUE(ZEPSucceeded(hub->SetOutputPortCount(0)));
  // The steps below add ten inputs and seven outputs in all, so 32 peer ports in each direction
  // are enough for every new port to get one of its own.
  ASSERT_TRUE(ZEPSucceeded(peer->SetInputPortCount(32)));
  ASSERT_TRUE(ZEPSucceeded(peer->SetOutputPortCount(32)));

  // What the hub should list, by port name; each new port gets an edge on a peer port of its own.
  std::vector<std::string> expected[2];
  // Slot 1 is for inputs and slot 0 for outputs, as the bool is used as the index. The counters do
  // not go down on a removal, so neither a name nor a peer port is used twice.
  std::uint32_t peerPorts[2] = {0, 0};
  const auto add = [&](bool input) {
    ASSERT_EQ(hub->AddPort(input ? ZEP_PORT_INPUT : ZEP_PORT_OUTPUT), S_OK);
    // A new port is expected at the end of its own direction, so its index is the number of ports
    // listed there before.
    const auto index = static_cast<std::uint32_t>(expected[input].size());
    IZEPPort* port = input ? hub->GetInputPort(static_cast<std::int32_t>(index)) : hub->GetOutputPort(static_cast<std::int32_t>(index));
    ASSERT_NE(port, nullptr);
    const std::string name = (input ? "in_" : "out_") + std::to_string(peerPorts[input]);
    ASSERT_EQ(port->SetName(name.c_str()), S_OK);
    expected[input].push_back(name);
    // The same number goes into the port's name and selects the peer port, which lets check work
    // out the far end of an edge from the name alone.
    const std::uint32_t other = peerPorts[input]++;
    if (input) {
      original.Connect(graph.Get(), peer.Get(), other, hub.Get(), index);
    } else {
      original.Connect(graph.Get(), hub.Get(), index, peer.Get(), other);
    }
  };
  // The index is checked first because erasing past the end of the vector is undefined. The edge
  // of the removed port is expected to go with it, which the edge totals in check confirm.
  const auto remove = [&](bool input, std::size_t index) {
    ASSERT_LT(index, expected[input].size());
    EXPECT_TRUE(ZEPSucceeded(hub->RemovePort(input ? ZEP_PORT_INPUT : ZEP_PORT_OUTPUT, static_cast<std::uint32_t>(index))));
    expected[input].erase(expected[input].begin() + static_cast<std::ptrdiff_t>(index));
  };
  const auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    for (const bool input : {true, false}) {
      const std::uint32_t count = input ? hub->GetInputPortCount() : hub->GetOutputPortCount();
      // Ends the check when the counts differ, since the loop below uses the same index for the
      // expected names.
      ASSERT_EQ(count, expected[input].size());
      for (std::uint32_t i = 0; i < count; ++i) {
        IZEPPort* port = input ? hub->GetInputPort(static_cast<std::int32_t>(i)) : hub->GetOutputPort(static_cast<std::int32_t>(i));
        EXPECT_EQ(graphmltest::Text(port->GetName()), expected[input][i]);
        EXPECT_EQ(port->GetIndex(), i);
        ZEPPtr<IZEPEdgeEnum> edges;
        ASSERT_EQ(port->EnumEdges(edges.GetAddressOf()), S_OK);
        ASSERT_EQ(edges->GetCount(), 1u) << expected[input][i];
        IZEPEdge* edge = nullptr;
        ASSERT_EQ(edges->GetFirst(&edge), S_OK);
        EXPECT_EQ(input ? edge->GetTargetPortIndex() : edge->GetSourcePortIndex(), i);
        // The peer port that the edge was made on, by the number in the port's name.
        const std::string number = expected[input][i].substr(expected[input][i].find('_') + 1);
        // A port that has moved must keep its old edge: in_4 at index 2 still has to be fed by
        // output 4 of the peer, while the hub's end of the edge says 2.
        EXPECT_EQ(std::to_string(input ? edge->GetSourcePortIndex() : edge->GetTargetPortIndex()), number);
      }
    }
    EXPECT_EQ(hub->GetIncomingEdgeCount(), expected[1].size());
    EXPECT_EQ(hub->GetOutgoingEdgeCount(), expected[0].size());
    EXPECT_EQ(graph->GetEdgeCount(), expected[0].size() + expected[1].size());
  };

  // Each row changes one direction, and check then looks at both. Ten inputs are added and three
  // removed, seven outputs added and three removed, which leaves 7 inputs, 4 outputs and 11 edges
  // for the save.
  const struct {
    const char* what;
    bool input;
    int adds;  // adds that many, or removes the port at -adds - 1 when negative
  } steps[] = {
      {"first input", true, 1},          {"first outputs", false, 2},      {"more inputs", true, 2},
      {"first input goes", true, -1},    {"outputs past the first room", false, 4},
      {"middle output goes", false, -3}, {"inputs past the room again", true, 6},
      {"last output goes", false, -5},   {"middle input goes", true, -4},  {"first output goes", false, -1},
      {"an input back", true, 1},        {"an output back", false, 1},     {"last input goes", true, -7},
  };
  for (const auto& step : steps) {
    for (int i = 0; i < step.adds; ++i) add(step.input);
    // -1 removes index 0 and -3 removes index 2. For a negative row the loop above does not run.
    if (step.adds < 0) remove(step.input, static_cast<std::size_t>(-step.adds - 1));
    check(step.what);
  }

  // The read model lists the same ports, and its documents stay as they are from then on.
  TempDir first;
  TempDir second;
  TempDir third;
  ASSERT_EQ(original.model->Save((first / "rt.graphml").c_str()), S_FALSE) << original.AllMessages();
  Host once;
  ASSERT_EQ(once.model->Load((first / "rt.graphml").c_str(), 0), S_FALSE) << once.AllMessages();
  ZEPPtr<IZEPGraph> read;
  ASSERT_EQ(once.model->FindGraphByName("ports", read.GetAddressOf()), S_OK);
  ZEPPtr<IZEPNode> readHub;
  // The hub is found by its GraphML identifier, which a save and a read keep, and not by its
  // object number, which they do not.
  ASSERT_EQ(read->GetNodeByGraphmlId(hub->GetGraphmlId(), readHub.GetAddressOf()), S_OK);
  for (const bool input : {true, false}) {
    std::vector<std::string> names;
    const std::uint32_t count = input ? readHub->GetInputPortCount() : readHub->GetOutputPortCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      IZEPPort* port = input ? readHub->GetInputPort(static_cast<std::int32_t>(i)) : readHub->GetOutputPort(static_cast<std::int32_t>(i));
      names.push_back(graphmltest::Text(port->GetName()));
      EXPECT_EQ(port->GetEdgeCount(), 1u) << names.back();
    }
    EXPECT_EQ(names, expected[input]);
  }
  ASSERT_EQ(once.model->Save((second / "rt.graphml").c_str()), S_FALSE) << once.AllMessages();
  Host twice;
  ASSERT_EQ(twice.model->Load((second / "rt.graphml").c_str(), 0), S_FALSE) << twice.AllMessages();
  ASSERT_EQ(twice.model->Save((third / "rt.graphml").c_str()), S_FALSE) << twice.AllMessages();
  // The second and third saves are compared, not the first: the objects were made in an order of
  // their own and are numbered anew by the first read.
  EXPECT_EQ(ReadText(third / "rt.graphml"), ReadText(second / "rt.graphml"));
}
