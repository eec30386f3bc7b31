// A model saved and read into a fresh model is the same model, and saving that again gives the
// same documents byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphml_test_support.h"

namespace {

using graphmltest::Host;
using graphmltest::ReadText;
using graphmltest::TempDir;

void Set(IZEPPropertyModel* owner, const char* nameSpace, const char* name, const char* value) {
  EXPECT_EQ(owner->SetPropertyValueText(nameSpace, name, value), S_OK) << nameSpace << "::" << name;
}

void Place(IZEPNode* node, const char* x, const char* y) {
  Set(node, "all::node", "x_position", x);
  Set(node, "all::node", "y_position", y);
  // What the host does when the user places a node; reading derives it from the position.
  Set(node, "all::node", "custom_x_position", x);
  Set(node, "all::node", "custom_y_position", y);
}

ZEPPtr<IZEPNode> NewSubgraphNode(Host& host, IZEPGraph* graph, const char* name) {
  return host.AddNode(graph, name, "zep", "subgraph_node");
}

// Properties of the plugin kind in the meta document, of every value kind.
void DeclareMetaProperties(Host& host) {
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
  host.Property("all::node::test::op", "phase")->AddMappedString("Early", "early");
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
  DeclareMetaProperties(host);
  IZEPGraphModel* model = host.model.Get();

  ZEPPtr<IZEPGraph> alpha = host.NewGraph("alpha");
  Set(alpha.Get(), "all::graph", "note", "first graph");
  Set(alpha.Get(), "all::graph", "owner", "someone");

  ZEPPtr<IZEPNode> source = host.AddNode(alpha.Get(), "source");
  Set(source.Get(), "all::node::test::op", "gain", "2.5");
  Set(source.Get(), "all::node::test::op", "mode", "slow");
  Set(source.Get(), "all::node::test::op", "label", "hello <world> & \"you\"");
  Set(source.Get(), "all::node::test::op", "enabled", "false");
  Set(source.Get(), "all::node::test::op", "count", "18446744073709551615");
  Set(source.Get(), "all::node::test::op", "tuned", "true");
  Set(source.Get(), "all::node::test::op", "ratio", "0.25");
  Set(source.Get(), "all::node::test::op", "remark", "kept aside");
  Set(source.Get(), "all::node::test::op", "phase", "early");
  Set(source.Get(), "all::node::performance_metrics", "node_avg_time", "0.125");
  Set(source.Get(), "all::node::performance_metrics", "node_instances", "3");
  Place(source.Get(), "100", "-20");

  // Two levels of subgraphs, each read right after the node that holds it.
  ZEPPtr<IZEPNode> outer = NewSubgraphNode(host, alpha.Get(), "outer_sub");
  Place(outer.Get(), "300", "40");
  ZEPPtr<IZEPGraph> outerGraph = host.NewGraph(nullptr);
  ZEPPtr<IZEPNode> innerB = host.AddNode(outerGraph.Get(), "inner_b");
  Place(innerB.Get(), "5", "6");
  ZEPPtr<IZEPNode> deep = NewSubgraphNode(host, outerGraph.Get(), "deep_sub");
  ZEPPtr<IZEPGraph> deepGraph = host.NewGraph(nullptr);
  ZEPPtr<IZEPNode> leafC = host.AddNode(deepGraph.Get(), "leaf_c");
  ZEPPtr<IZEPNode> leafD = host.AddNode(deepGraph.Get(), "leaf_d");
  Set(leafD.Get(), "all::node::performance_metrics", "node_max_time", "9.75");
  host.Connect(deepGraph.Get(), leafC.Get(), 0, leafD.Get(), 1);
  EXPECT_EQ(deep->SetSubgraph(deepGraph.Get()), S_OK);
  leafC->GetInputPort(0)->SetFlags(ZEP_PORT_FLAG_EXPOSED);
  leafD->GetOutputPort(1)->SetFlags(ZEP_PORT_FLAG_EXPOSED);
  host.Connect(outerGraph.Get(), innerB.Get(), 0, deep.Get(), 0);
  EXPECT_EQ(outer->SetSubgraph(outerGraph.Get()), S_OK);
  innerB->GetInputPort(1)->SetFlags(ZEP_PORT_FLAG_EXPOSED);
  deep->GetOutputPort(0)->SetFlags(ZEP_PORT_FLAG_EXPOSED);

  ZEPPtr<IZEPNode> sink = host.AddNode(alpha.Get(), "sink");
  Place(sink.Get(), "500", "0");
  ZEPPtr<IZEPEdge> in = host.Connect(alpha.Get(), source.Get(), 1, outer.Get(), 0);
  Set(in.Get(), "all::edge", "weight", "0.5");
  Set(in.Get(), "all::edge", "latency", "12");
  host.Connect(alpha.Get(), outer.Get(), 0, sink.Get(), 0);
  EXPECT_EQ(model->AddGraph(alpha.Get()), S_OK);

  // A second graph fed from the first one, and an empty third one.
  ZEPPtr<IZEPGraph> beta = host.NewGraph("beta");
  ZEPPtr<IZEPNode> far = host.AddNode(beta.Get(), "far");
  host.Connect(beta.Get(), source.Get(), 0, far.Get(), 1);
  EXPECT_EQ(model->AddGraph(beta.Get()), S_OK);
  ZEPPtr<IZEPGraph> gamma = host.NewGraph("gamma_empty");
  Set(gamma.Get(), "all::graph", "owner", "nobody");
  EXPECT_EQ(model->AddGraph(gamma.Get()), S_OK);
}

std::vector<std::string> Documents() {
  return {"rt.graphml", "rt.metaxml", "outer_sub.graphml", "outer_sub.metaxml", "deep_sub.graphml", "deep_sub.metaxml"};
}

TEST(GraphmlRoundTripTest, SavedAndReadModelIsTheSameAndSavesTheSameBytes) {
  TempDir first;
  TempDir second;
  Host original;
  BuildModel(original);
  const std::string built = graphmltest::Describe(original.model.Get());
  ASSERT_EQ(original.model->Save((first / "rt.graphml").c_str()), S_FALSE) << original.AllMessages();
  std::vector<std::string> expected = Documents();
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(first.Entries(), expected);

  Host fresh;
  ASSERT_EQ(fresh.model->Load((first / "rt.graphml").c_str(), 0), S_FALSE) << fresh.AllMessages();
  EXPECT_EQ(graphmltest::Describe(fresh.model.Get()), built);
  EXPECT_EQ(fresh.Property("all::node::test::op", "remark")->GetStorage(), ZEP_STORAGE_META);

  ASSERT_EQ(fresh.model->Save((second / "rt.graphml").c_str()), S_FALSE) << fresh.AllMessages();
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
  EXPECT_NE(ReadText(second / "rt.graphml"), ReadText(first / "rt.graphml"));
  Host twice;
  ASSERT_EQ(twice.model->Load((second / "rt.graphml").c_str(), 0), S_FALSE);
  ASSERT_EQ(twice.model->Save((third / "rt.graphml").c_str()), S_FALSE);
  EXPECT_EQ(ReadText(third / "rt.graphml"), ReadText(second / "rt.graphml"));
  EXPECT_EQ(ReadText(third / "rt.metaxml"), ReadText(second / "rt.metaxml"));
}

}  // namespace
