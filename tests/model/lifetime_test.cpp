// Reference counts: every object that a model made is destroyed once the last reference to it
// goes, whether the graphs were taken apart first or the model was simply released.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "model/edge.h"
#include "model/graph.h"
#include "model/graph_model.h"
#include "model/model_notification.h"
#include "model/node.h"
#include "model/port.h"
#include "model_test_support.h"

namespace modeltest {
namespace {

struct Census {
  std::int64_t models = zep::ZEPGraphModel::LiveInstances();
  std::int64_t graphs = zep::ZEPGraph::LiveInstances();
  std::int64_t nodes = zep::ZEPNode::LiveInstances();
  std::int64_t ports = zep::ZEPPort::LiveInstances();
  std::int64_t edges = zep::ZEPEdge::LiveInstances();
  std::int64_t broadcasters = zep::MURModelNotification::LiveInstances();
};

void ExpectSameCensus(const Census& before, const Census& after) {
  EXPECT_EQ(after.models, before.models);
  EXPECT_EQ(after.graphs, before.graphs);
  EXPECT_EQ(after.nodes, before.nodes);
  EXPECT_EQ(after.ports, before.ports);
  EXPECT_EQ(after.edges, before.edges);
  EXPECT_EQ(after.broadcasters, before.broadcasters);
}

// A model with two top-level graphs, a subgraph node whose graph has its own nodes and edge, and
// an edge that one graph holds between nodes of the other.
struct Document {
  explicit Document(ModelHost& host) {
    first = host.AddedGraph();
    second = host.AddedGraph();
    a = host.AddedNode(first.Get());
    b = host.AddedNode(first.Get());
    c = host.AddedNode(second.Get());
    ab = host.Connect(first.Get(), a.Get(), 0, b.Get(), 0);
    ba = host.Connect(first.Get(), b.Get(), 1, a.Get(), 1);
    across = host.Connect(second.Get(), a.Get(), 1, b.Get(), 1);

    EXPECT_EQ(host.model_->CreateInstance(&GUID_0E8D4F0A, holder.PutVoid()), S_OK);
    EXPECT_EQ(holder->SetType("zep", "subgraph_node"), S_OK);
    EXPECT_EQ(second->AddNode(holder.Get()), S_OK);
    inner = host.NewGraph();
    x = host.AddedNode(inner.Get());
    y = host.AddedNode(inner.Get());
    xy = host.Connect(inner.Get(), x.Get(), 0, y.Get(), 0);
    EXPECT_EQ(holder->SetSubgraph(inner.Get()), S_OK);
    x->GetInputPort(0)->SetFlags(ZEP_PORT_FLAG_EXPOSED);
    outer = host.Connect(second.Get(), c.Get(), 0, holder.Get(), 0);
  }

  ZEPPtr<IZEPGraph> first, second, inner;
  ZEPPtr<IZEPNode> a, b, c, holder, x, y;
  ZEPPtr<IZEPEdge> ab, ba, across, xy, outer;
};

TEST(LifetimeTest, ReferencesAreExact) {
  ModelHost host;
  Document document(host);
  // The test, the graph and each edge end hold a node; the test, the graph, two node sets and
  // two port lists hold an edge.
  EXPECT_EQ(document.a->GetRefCount(), 1u + 1u + 3u);
  EXPECT_EQ(document.c->GetRefCount(), 1u + 1u + 1u);
  EXPECT_EQ(document.ab->GetRefCount(), 1u + 1u + 2u + 2u);
  EXPECT_EQ(document.across->GetRefCount(), 1u + 1u + 2u + 2u);
  // The test, the model and the subgraph node hold the subgraph.
  EXPECT_EQ(document.inner->GetRefCount(), 3u);
  EXPECT_EQ(document.x->GetInputPort(0)->GetRefCount(), 1u);

  ASSERT_EQ(document.first->RemoveEdge(document.ab.Get()), S_OK);
  EXPECT_EQ(document.ab->GetRefCount(), 1u);
  ASSERT_EQ(document.second->RemoveNode(document.holder.Get()), S_OK);
  EXPECT_EQ(document.holder->GetRefCount(), 1u);
  EXPECT_EQ(document.inner->GetRefCount(), 1u);
  EXPECT_EQ(document.outer->GetRefCount(), 1u);
}

TEST(LifetimeTest, EverythingGoesWhenTakenApartAndReleased) {
  const Census before;
  {
    std::optional<ModelHost> host(std::in_place);
    std::optional<Document> document(std::in_place, *host);
    EXPECT_GT(zep::ZEPPort::LiveInstances(), before.ports);
    for (IZEPEdge* edge : {document->ab.Get(), document->ba.Get()}) EXPECT_EQ(document->first->RemoveEdge(edge), S_OK);
    EXPECT_EQ(document->second->RemoveEdge(document->across.Get()), S_OK);
    EXPECT_EQ(document->inner->RemoveEdge(document->xy.Get()), S_OK);
    for (IZEPNode* node : {document->a.Get(), document->b.Get()}) EXPECT_EQ(document->first->RemoveNode(node), S_OK);
    for (IZEPNode* node : {document->c.Get(), document->holder.Get()}) {
      EXPECT_EQ(document->second->RemoveNode(node), S_OK);
    }
    for (IZEPNode* node : {document->x.Get(), document->y.Get()}) EXPECT_EQ(document->inner->RemoveNode(node), S_OK);
    EXPECT_EQ(host->model_->RemoveGraph(document->first.Get()), S_OK);
    EXPECT_EQ(host->model_->RemoveGraph(document->second.Get()), S_OK);
    document.reset();
    host.reset();
  }
  ExpectSameCensus(before, Census());
}

TEST(LifetimeTest, EverythingGoesWhenTheModelIsReleasedWhole) {
  const Census before;
  {
    ModelHost host;
    { Document document(host); }
  }
  ExpectSameCensus(before, Census());
}

TEST(LifetimeTest, EverythingGoesAfterClearingAndWhenTheHostOutlivesTheModel) {
  const Census before;
  {
    ModelHost host;
    {
      Document document(host);
      ASSERT_EQ(document.first->Clear(), S_OK);
      ASSERT_EQ(host.model_->Clear(), S_OK);
    }
    // The host's context still holds the model; everything the model held is gone already.
    EXPECT_EQ(zep::ZEPGraph::LiveInstances(), before.graphs);
    EXPECT_EQ(zep::ZEPNode::LiveInstances(), before.nodes);
    EXPECT_EQ(zep::ZEPEdge::LiveInstances(), before.edges);
    EXPECT_EQ(zep::ZEPPort::LiveInstances(), before.ports);
  }
  ExpectSameCensus(before, Census());
}

}  // namespace
}  // namespace modeltest
