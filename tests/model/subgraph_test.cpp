// Subgraph nodes: wrapping a graph, collapsing a selection and expanding it again, the mirror
// numbers and alias information, exposing and hiding inner ports later, and nesting.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/list_enum.h"
#include "model_test_support.h"
#include "zep/guids.h"

namespace modeltest {
namespace {

// (edge id, source id, source port, target id, target port)
using EdgeTuple = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;

template <class Item, class Enum>
std::vector<Item*> Items(Enum* list) {
  std::vector<Item*> items;
  Item* item = nullptr;
  if (list == nullptr) return items;
  for (ZEPResult walk = list->GetFirst(&item); walk == S_OK; walk = list->GetNext(&item)) items.push_back(item);
  return items;
}

// A host's selection: a snapshot enumerator over the given objects.
ZEPPtr<IZEPNodeEnum> Select(std::vector<IZEPNode*> nodes) {
  return ZEPPtr<IZEPNodeEnum>::Adopt(zep::ZEPListEnum<IZEPNodeEnum, IZEPNode>::CreateSnapshot(std::move(nodes)));
}
ZEPPtr<IZEPEdgeEnum> SelectEdges(std::vector<IZEPEdge*> edges) {
  return ZEPPtr<IZEPEdgeEnum>::Adopt(zep::ZEPListEnum<IZEPEdgeEnum, IZEPEdge>::CreateSnapshot(std::move(edges)));
}

std::set<EdgeTuple> EdgesOf(IZEPGraph* graph) {
  std::set<EdgeTuple> edges;
  ZEPPtr<IZEPEdgeEnum> list;
  graph->CreateInstance(&GUID_F380EC33, list.PutVoid());
  for (IZEPEdge* edge : Items<IZEPEdge>(list.Get())) {
    edges.emplace(edge->GetId(), edge->GetSourceNode()->GetId(), edge->GetSourcePortIndex(),
                  edge->GetTargetNode()->GetId(), edge->GetTargetPortIndex());
  }
  return edges;
}

// What a node must keep through a collapse and an expansion.
std::string Portrait(IZEPNode* node) {
  std::string text = std::to_string(node->GetId()) + " " + Text(node->GetGraphmlId()) + " " + Text(node->GetName()) +
                     " " + Text(node->GetPlugin()) + "/" + Text(node->GetType());
  ZEPPtr<IZEPPropertyEnum> properties;
  node->EnumProperties(properties.GetAddressOf());
  for (IZEPProperty* property : Items<IZEPProperty>(properties.Get())) {
    text += " " + std::string(property->GetFullName()) + "=" +
            ModelHost::Value(node, property->GetNamespace(), property->GetName());
  }
  return text;
}

std::map<std::uint32_t, std::string> Portraits(IZEPGraph* graph) {
  std::map<std::uint32_t, std::string> portraits;
  ZEPPtr<IZEPNodeEnum> list;
  graph->CreateInstance(&GUID_A5BC1201, list.PutVoid());
  for (IZEPNode* node : Items<IZEPNode>(list.Get())) portraits[node->GetId()] = Portrait(node);
  return portraits;
}

using SubgraphTest = ModelTest;

// x -> y in a graph that a node of `outer` wraps: x has `inputs` inputs, all free, and one
// output joined to y's only input; y's output is free.
struct WrappedPair {
  ZEPPtr<IZEPGraph> content;
  ZEPPtr<IZEPNode> x, y, node;
};
WrappedPair WrapPair(ModelHost& host, IZEPGraph* outer, std::int32_t inputs) {
  WrappedPair pair;
  pair.content = host.NewGraph();
  pair.x = host.AddedNode(pair.content.Get(), inputs, 1);
  pair.y = host.AddedNode(pair.content.Get(), 1, 1);
  host.Connect(pair.content.Get(), pair.x.Get(), 0, pair.y.Get(), 0);
  EXPECT_EQ(outer->AddSubgraph(pair.content.Get(), pair.node.GetAddressOf()), S_OK);
  return pair;
}

// P -> Q: P has two free inputs and an output joined to Q's only input; Q's output is free.
TEST_F(SubgraphTest, WrapExposesOpenPortsInNodeOrder) {
  auto outer = AddedGraph();
  auto filter = NewGraph();
  ASSERT_EQ(filter->SetName("filter"), S_OK);
  auto p = AddedNode(filter.Get(), 2, 1);
  auto q = AddedNode(filter.Get(), 1, 1);
  Connect(filter.Get(), p.Get(), 0, q.Get(), 0);
  q->GetOutputPort(0)->SetDataType("float");

  ZEPPtr<IZEPNode> node;
  ASSERT_EQ(outer->AddSubgraph(filter.Get(), node.GetAddressOf()), S_OK);
  ASSERT_TRUE(node);
  const std::string name = NameOf(node.Get());
  ASSERT_EQ(name.rfind("filter_", 0), 0u);
  EXPECT_EQ(Value(node.Get(), "all::node::zep::subgraph_node", "subgraph_reference"), name + ".graphml");
  EXPECT_EQ(node->GetGraph(), outer.Get());
  EXPECT_EQ(node->GetSubgraph(), filter.Get());
  EXPECT_TRUE(filter->IsSubgraph());
  EXPECT_EQ(NameOf(filter.Get()), name);
  ZEPPtr<IZEPGraph> registered;
  EXPECT_EQ(model_->FindGraphByName(name.c_str(), registered.GetAddressOf()), S_OK);
  EXPECT_EQ(registered.Get(), filter.Get());

  ASSERT_EQ(node->GetInputPortCount(), 2u);
  ASSERT_EQ(node->GetOutputPortCount(), 1u);
  const struct {
    IZEPPort* inner;
    std::uint32_t outer;
    bool exposed;
  } ports[] = {
      {p->GetInputPort(0), 0, true},
      {p->GetInputPort(1), 1, true},
      {q->GetOutputPort(0), 0, true},
      {p->GetOutputPort(0), ZEP_ID_UNASSIGNED, false},
      {q->GetInputPort(0), ZEP_ID_UNASSIGNED, false},
  };
  for (const auto& port : ports) {
    SCOPED_TRACE(Text(port.inner->GetName()));
    EXPECT_EQ(port.inner->GetOuterPortIndex(), port.outer);
    EXPECT_EQ((port.inner->GetFlags() & ZEP_PORT_FLAG_EXPOSED) != 0, port.exposed);
  }
  for (std::uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(node->GetInputPort(static_cast<std::int32_t>(k))->GetAliasNodeId(), p->GetId());
    EXPECT_EQ(node->GetInputPort(static_cast<std::int32_t>(k))->GetAliasPortIndex(), k);
  }
  IZEPPort* out = node->GetOutputPort(0);
  EXPECT_EQ(out->GetAliasNodeId(), q->GetId());
  EXPECT_EQ(Text(out->GetDataType()), "float");

  // The alias information on both sides.
  EXPECT_EQ(Value(filter.Get(), "all::graph::Input 1", "Alias Node"), Text(p->GetGraphmlId()));
  EXPECT_EQ(Value(filter.Get(), "all::graph::Input 1", "Alias Port"), "1");
  EXPECT_EQ(Value(node.Get(), "all::node::zep::subgraph_node", "Output 0"), Text(q->GetGraphmlId()) + ":0");
  IZEPProperty* property = nullptr;
  ASSERT_EQ(manager_->FindProperty("all::node::zep::subgraph_node", "Output 0", &property), ZEP_S_EXISTS);
  EXPECT_EQ(property->GetDataType(), ZEP_DATA_TYPE_STRING);
  EXPECT_TRUE(property->AppliesTo("zep", "subgraph_node"));
  EXPECT_TRUE(property->GetViewHints()->IsDisplayed());
  EXPECT_EQ(Text(property->GetViewHints()->GetGroup()), "Alias Information");
  ASSERT_EQ(manager_->FindProperty("all::graph::Input 1", "Alias Port", &property), ZEP_S_EXISTS);
  EXPECT_EQ(Text(property->GetViewHints()->GetGroup()), "Alias Information::Input 1");
}

TEST_F(SubgraphTest, WrapRefusesWhatCannotBecomeContent) {
  auto outer = AddedGraph();
  auto held = NewGraph();
  ZEPPtr<IZEPNode> first;
  ASSERT_EQ(outer->AddSubgraph(held.Get(), first.GetAddressOf()), S_OK);
  auto topLevel = AddedGraph();
  auto loose = NewGraph();
  ZEPPtr<IZEPNode> inLoose;
  ASSERT_EQ(loose->AddSubgraph(NewGraph().Get(), inLoose.GetAddressOf()), S_OK);
  const struct {
    const char* what;
    IZEPGraph* into;
    IZEPGraph* subgraph;
  } cases[] = {
      {"null", outer.Get(), nullptr},
      {"the graph itself", outer.Get(), outer.Get()},
      {"a graph another node holds", outer.Get(), held.Get()},
      {"a top-level graph", outer.Get(), topLevel.Get()},
      {"a graph that encloses the target", inLoose->GetSubgraph(), loose.Get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t before = c.into->GetNodeCount();
    ZEPPtr<IZEPNode> node;
    EXPECT_EQ(c.into->AddSubgraph(c.subgraph, node.GetAddressOf()), E_INVALIDARG);
    EXPECT_FALSE(node);
    EXPECT_EQ(c.into->GetNodeCount(), before);
  }
  EXPECT_EQ(outer->AddSubgraph(NewGraph().Get(), nullptr), E_INVALIDARG);
}

// Names that the model's counter hands out again once a model was read: a top-level node
// named inner_0 and a subgraph named inner_1 are there already.
TEST_F(SubgraphTest, WrappedGraphsOfOneNameGetNamesAndDocumentsOfTheirOwn) {
  auto outer = AddedGraph();
  auto taken = AddedNode(outer.Get(), 0, 0);
  ASSERT_EQ(taken->SetName("inner_0"), S_OK);
  ZEPPtr<IZEPNode> holder;
  ASSERT_EQ(outer->AddSubgraph(NewGraph().Get(), holder.GetAddressOf()), S_OK);
  ASSERT_EQ(holder->SetName("inner_1"), S_OK);

  std::set<std::string> names = {"inner_0", "inner_1"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto content = NewGraph();
    ASSERT_EQ(content->SetName("inner"), S_OK);
    AddedNode(content.Get(), 1, 1);
    ZEPPtr<IZEPNode> node;
    ASSERT_EQ(outer->AddSubgraph(content.Get(), node.GetAddressOf()), S_OK);
    const std::string name = NameOf(node.Get());
    EXPECT_EQ(name.rfind("inner_", 0), 0u);
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(NameOf(content.Get()), name);
    EXPECT_EQ(Value(node.Get(), "all::node::zep::subgraph_node", "subgraph_reference"), name + ".graphml");
    ZEPPtr<IZEPGraph> registered;
    EXPECT_EQ(model_->FindGraphByName(name.c_str(), registered.GetAddressOf()), S_OK);
    EXPECT_EQ(registered.Get(), content.Get());
    EXPECT_EQ(node->GetInputPortCount(), 1u);
  }
  EXPECT_EQ(outer->GetNodeCount(), 4u);
}

// A subgraph node cannot take the name of another graph: its graph would keep its own name, or
// lose its registration, and two nodes would name one document.
TEST_F(SubgraphTest, SubgraphNodeRefusesTheNameOfAnotherGraph) {
  auto outer = AddedGraph();
  ASSERT_EQ(outer->SetName("outer"), S_OK);
  auto [content, x, y, node] = WrapPair(*this, outer.Get(), 1);
  ZEPPtr<IZEPNode> nested;
  ASSERT_EQ(content->AddSubgraph(NewGraph().Get(), nested.GetAddressOf()), S_OK);
  ASSERT_EQ(nested->SetName("nested"), S_OK);
  const std::string name = NameOf(node.Get());
  for (const char* taken : {"outer", "nested"}) {
    SCOPED_TRACE(taken);
    EXPECT_EQ(node->SetName(taken), ZEP_E_ALREADY_EXISTS);
    EXPECT_EQ(NameOf(node.Get()), name);
    EXPECT_EQ(NameOf(content.Get()), name);
    EXPECT_EQ(Value(node.Get(), "all::node::zep::subgraph_node", "subgraph_reference"), name + ".graphml");
    ZEPPtr<IZEPGraph> registered;
    EXPECT_EQ(model_->FindGraphByName(name.c_str(), registered.GetAddressOf()), S_OK);
    EXPECT_EQ(registered.Get(), content.Get());
  }
  // Its own graph's name is its own already.
  EXPECT_EQ(nested->SetName("nested"), S_OK);
}

// outside -> A -> B -> outside, plus a second outside target fed by B's same output.
class CollapseTest : public SubgraphTest {
 protected:
  void SetUp() override {
    graph = AddedGraph();
    source = AddedNode(graph.Get(), 1, 1);
    a = AddedNode(graph.Get(), 1, 1);
    b = AddedNode(graph.Get(), 1, 1);
    sink = AddedNode(graph.Get(), 1, 1);
    sink2 = AddedNode(graph.Get(), 1, 1);
    in = Connect(graph.Get(), source.Get(), 0, a.Get(), 0);
    inner = Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
    out = Connect(graph.Get(), b.Get(), 0, sink.Get(), 0);
    out2 = Connect(graph.Get(), b.Get(), 0, sink2.Get(), 0);
  }

  ZEPPtr<IZEPGraph> graph;
  ZEPPtr<IZEPNode> source, a, b, sink, sink2;
  ZEPPtr<IZEPEdge> in, inner, out, out2;
};

TEST_F(CollapseTest, CollapseMovesNodesAndReconnectsBoundaryEdges) {
  auto listener = Listen();
  const std::uint32_t inId = in->GetId(), innerId = inner->GetId(), outId = out->GetId(), out2Id = out2->GetId();
  // The host passes the edges that touch the selection; one of them is left out here and must
  // not be lost.
  ZEPPtr<IZEPNode> node;
  ZEPPtr<IZEPEdgeEnum> boundary;
  ASSERT_EQ(graph->CollapseToSubgraph(Select({a.Get(), b.Get()}).Get(), SelectEdges({in.Get(), inner.Get(), out.Get()}).Get(),
                                      node.GetAddressOf(), boundary.GetAddressOf()),
            S_OK);
  ASSERT_TRUE(node);
  IZEPGraph* content = node->GetSubgraph();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(NameOf(content), NameOf(node.Get()));
  EXPECT_EQ(NameOf(node.Get()).rfind("subgraph_", 0), 0u);
  EXPECT_EQ(a->GetGraph(), content);
  EXPECT_EQ(b->GetGraph(), content);
  EXPECT_EQ(graph->GetNodeCount(), 4u);

  // One input for A's fed port, one shared output for both edges leaving B's output 0.
  EXPECT_EQ(node->GetInputPortCount(), 1u);
  EXPECT_EQ(node->GetOutputPortCount(), 1u);
  const std::uint32_t n = node->GetId();
  EXPECT_EQ(EdgesOf(content), (std::set<EdgeTuple>{{innerId, a->GetId(), 0, b->GetId(), 0}}));
  EXPECT_EQ(EdgesOf(graph.Get()), (std::set<EdgeTuple>{{inId, source->GetId(), 0, n, 0},
                                                       {outId, n, 0, sink->GetId(), 0},
                                                       {out2Id, n, 0, sink2->GetId(), 0}}));
  EXPECT_EQ(Items<IZEPEdge>(boundary.Get()).size(), 3u);
  EXPECT_EQ(node->GetInputPort(0)->GetAliasNodeId(), a->GetId());
  EXPECT_EQ(node->GetOutputPort(0)->GetAliasNodeId(), b->GetId());
  EXPECT_EQ(a->GetInputPort(0)->GetOuterPortIndex(), 0u);
  EXPECT_NE(a->GetInputPort(0)->GetFlags() & ZEP_PORT_FLAG_EXPOSED, 0u);
  EXPECT_EQ(a->GetOutputPort(0)->GetOuterPortIndex(), ZEP_ID_UNASSIGNED);
  EXPECT_EQ(Value(node.Get(), "all::node::zep::subgraph_node", "Input 0"), Text(a->GetGraphmlId()) + ":0");
  // A's inner port now counts the outer edge that feeds its mirror.
  EXPECT_EQ(a->GetInputPort(0)->GetConnectionCount(), 1u);
  EXPECT_EQ(listener->Only("SubgraphCreated"), std::vector<std::string>{"SubgraphCreated " + NameOf(node.Get())});
}

TEST_F(CollapseTest, CollapsePositionIsTruncatedAverage) {
  const struct {
    const char* ax;
    const char* ay;
    const char* bx;
    const char* by;
    const char* x;
    const char* y;
  } cases[] = {
      {"10", "-3", "21", "0", "15", "-1"},
      {"-7", "4", "0", "5", "-3", "4"},
      // An unreadable x adds nothing, and that node's y is not read either; the node still counts.
      {"abc", "100", "9", "8", "4", "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ax) + "," + c.bx);
    auto g = AddedGraph();
    auto p = AddedNode(g.Get(), 0, 0);
    auto q = AddedNode(g.Get(), 0, 0);
    for (const auto& [node, x, y] : {std::tuple{p.Get(), c.ax, c.ay}, std::tuple{q.Get(), c.bx, c.by}}) {
      if (std::string(x) != "abc") {
        ASSERT_EQ(node->SetPropertyValueText("all::node", "x_position", x), S_OK);
      }
      ASSERT_EQ(node->SetPropertyValueText("all::node", "y_position", y), S_OK);
    }
    ZEPPtr<IZEPNode> node;
    ZEPPtr<IZEPEdgeEnum> boundary;
    ASSERT_EQ(g->CollapseToSubgraph(Select({p.Get(), q.Get()}).Get(), nullptr, node.GetAddressOf(), boundary.GetAddressOf()),
              S_OK);
    for (const char* name : {"x_position", "custom_x_position"}) EXPECT_EQ(Value(node.Get(), "all::node", name), c.x);
    for (const char* name : {"y_position", "custom_y_position"}) EXPECT_EQ(Value(node.Get(), "all::node", name), c.y);
  }
}

TEST_F(CollapseTest, CollapseOfNothingGivesNoNode) {
  auto listener = Listen();
  auto other = AddedGraph();
  auto stranger = AddedNode(other.Get(), 1, 1);
  ZEPPtr<IZEPNode> node;
  ZEPPtr<IZEPEdgeEnum> boundary;
  // A node of another graph is not collected.
  EXPECT_EQ(graph->CollapseToSubgraph(Select({stranger.Get()}).Get(), nullptr, node.GetAddressOf(), boundary.GetAddressOf()),
            S_OK);
  EXPECT_FALSE(node);
  EXPECT_FALSE(boundary);
  EXPECT_EQ(listener->Only("SubgraphCreated"), std::vector<std::string>{"SubgraphCreated (null)"});
  EXPECT_EQ(graph->CollapseToSubgraph(nullptr, nullptr, node.GetAddressOf(), boundary.GetAddressOf()), E_INVALIDARG);
  EXPECT_EQ(graph->GetNodeCount(), 5u);
}

TEST_F(CollapseTest, ExpandRestoresWhatCollapseTook) {
  a->SetPropertyValueText("all::node", "description", "first, with a comma");
  b->SetPropertyValueText("all::node", "weight", "2.5");
  const auto nodesBefore = Portraits(graph.Get());
  const auto edgesBefore = EdgesOf(graph.Get());

  ZEPPtr<IZEPNode> node;
  ZEPPtr<IZEPEdgeEnum> boundary;
  ASSERT_EQ(graph->CollapseToSubgraph(Select({a.Get(), b.Get()}).Get(), nullptr, node.GetAddressOf(), boundary.GetAddressOf()),
            S_OK);
  const std::string contentName = NameOf(node->GetSubgraph());
  auto listener = Listen();
  ZEPPtr<IZEPNodeEnum> nodes;
  ZEPPtr<IZEPEdgeEnum> edges;
  ASSERT_EQ(graph->ExpandSubgraphNode(node.Get(), nodes.GetAddressOf(), edges.GetAddressOf()), S_OK);
  EXPECT_EQ(Items<IZEPNode>(nodes.Get()), (std::vector<IZEPNode*>{a.Get(), b.Get()}));
  // The inner edge and the three re-wired outer edges.
  EXPECT_EQ(Items<IZEPEdge>(edges.Get()).size(), 4u);
  EXPECT_EQ(listener->Only("SubgraphExpanding"), std::vector<std::string>{"SubgraphExpanding " + contentName});

  EXPECT_EQ(Portraits(graph.Get()), nodesBefore);
  EXPECT_EQ(EdgesOf(graph.Get()), edgesBefore);
  EXPECT_EQ(node->GetGraph(), nullptr);
  ZEPPtr<IZEPGraph> gone;
  EXPECT_EQ(model_->FindGraphByName(contentName.c_str(), gone.GetAddressOf()), ZEP_E_NOT_FOUND);
  for (IZEPNode* moved : {a.Get(), b.Get()}) {
    for (IZEPPort* port : {moved->GetInputPort(0), moved->GetOutputPort(0)}) {
      EXPECT_EQ(port->GetFlags() & (ZEP_PORT_FLAG_EXPOSED | ZEP_PORT_FLAG_MIRROR_REMOVED), 0u);
      EXPECT_EQ(port->GetOuterPortIndex(), ZEP_ID_UNASSIGNED);
    }
  }
}

TEST_F(CollapseTest, ExpandRefusesWhatIsNoSubgraphNodeOfTheGraph) {
  auto other = AddedGraph();
  ZEPPtr<IZEPNode> foreign;
  ASSERT_EQ(other->AddSubgraph(NewGraph().Get(), foreign.GetAddressOf()), S_OK);
  ZEPPtr<IZEPNodeEnum> nodes;
  ZEPPtr<IZEPEdgeEnum> edges;
  for (IZEPNode* node : {static_cast<IZEPNode*>(nullptr), a.Get(), foreign.Get()}) {
    EXPECT_EQ(graph->ExpandSubgraphNode(node, nodes.GetAddressOf(), edges.GetAddressOf()), E_INVALIDARG);
    EXPECT_FALSE(nodes);
    EXPECT_FALSE(edges);
  }
}

TEST_F(SubgraphTest, ExposingAndHidingAnInnerPortLater) {
  auto outer = AddedGraph();
  auto [content, x, y, node] = WrapPair(*this, outer.Get(), 1);
  ASSERT_TRUE(node);
  ASSERT_EQ(node->GetInputPortCount(), 1u);   // x's input
  ASSERT_EQ(node->GetOutputPortCount(), 1u);  // y's output

  // y's connected input becomes visible outside: a second input mirrors it.
  y->GetInputPort(0)->SetDataType("double");
  y->GetInputPort(0)->SetFlags(ZEP_PORT_FLAG_EXPOSED);
  ASSERT_EQ(node->GetInputPortCount(), 2u);
  EXPECT_EQ(node->GetInputPort(1)->GetAliasNodeId(), y->GetId());
  EXPECT_EQ(Text(node->GetInputPort(1)->GetDataType()), "double");
  EXPECT_EQ(y->GetInputPort(0)->GetOuterPortIndex(), 1u);
  EXPECT_EQ(Value(content.Get(), "all::graph::Input 1", "Alias Node"), Text(y->GetGraphmlId()));
  EXPECT_EQ(Value(node.Get(), "all::node::zep::subgraph_node", "Input 1"), Text(y->GetGraphmlId()) + ":0");

  // Hiding x's input again removes outer port 0 with its edge; the other mirror moves down.
  auto feeder = AddedNode(outer.Get(), 0, 1);
  Connect(outer.Get(), feeder.Get(), 0, node.Get(), 0);
  x->GetInputPort(0)->SetFlags(ZEP_PORT_FLAG_MIRROR_REMOVED);
  ASSERT_EQ(node->GetInputPortCount(), 1u);
  EXPECT_EQ(outer->GetEdgeCount(), 0u);
  EXPECT_EQ(node->GetInputPort(0)->GetAliasNodeId(), y->GetId());
  EXPECT_EQ(y->GetInputPort(0)->GetOuterPortIndex(), 0u);
}

// x's three inputs are mirrored by outer inputs 0, 1 and 2, each fed from outside. Whichever
// way an input of x goes, its mirror goes with it and the mirrors of the inputs after it follow
// their new numbers.
TEST_F(SubgraphTest, MirrorsFollowTheRemovalOfAnInnerPort) {
  const struct {
    const char* what;
    ZEPResult (*remove)(IZEPNode*);
    std::uint32_t removed;
  } cases[] = {
      {"RemovePort of the first", [](IZEPNode* x) { return x->RemovePort(ZEP_PORT_INPUT, 0); }, 0},
      {"RemovePort of the middle", [](IZEPNode* x) { return x->RemovePort(ZEP_PORT_INPUT, 1); }, 1},
      {"RemoveLastPort", [](IZEPNode* x) { return x->RemoveLastPort(ZEP_PORT_INPUT); }, 2},
      {"a smaller count", [](IZEPNode* x) { return x->SetInputPortCount(2); }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto outer = AddedGraph();
    auto [content, x, y, node] = WrapPair(*this, outer.Get(), 3);
    ASSERT_TRUE(node);
    ASSERT_EQ(node->GetInputPortCount(), 3u);
    auto feeder = AddedNode(outer.Get(), 0, 3);
    std::vector<ZEPPtr<IZEPEdge>> fed;
    for (std::uint32_t k = 0; k < 3; ++k) fed.push_back(Connect(outer.Get(), feeder.Get(), k, node.Get(), k));

    EXPECT_TRUE(ZEPSucceeded(c.remove(x.Get())));

    ASSERT_EQ(x->GetInputPortCount(), 2u);
    ASSERT_EQ(node->GetInputPortCount(), 2u);
    EXPECT_EQ(outer->GetEdgeCount(), 2u);
    for (std::uint32_t k = 0; k < 2; ++k) {
      SCOPED_TRACE(k);
      const std::string slot = "Input " + std::to_string(k);
      IZEPPort* mirror = node->GetInputPort(static_cast<std::int32_t>(k));
      EXPECT_EQ(mirror->GetAliasNodeId(), x->GetId());
      EXPECT_EQ(mirror->GetAliasPortIndex(), k);
      EXPECT_EQ(x->GetInputPort(static_cast<std::int32_t>(k))->GetOuterPortIndex(), k);
      EXPECT_EQ(fed[k < c.removed ? k : k + 1]->GetTargetPortIndex(), k);
      EXPECT_EQ(Value(node.Get(), "all::node::zep::subgraph_node", slot.c_str()),
                Text(x->GetGraphmlId()) + ":" + std::to_string(k));
      EXPECT_EQ(Value(content.Get(), ("all::graph::" + slot).c_str(), "Alias Port"), std::to_string(k));
    }
    EXPECT_EQ(node->GetOutputPortCount(), 1u);
    EXPECT_EQ(node->GetOutputPort(0)->GetAliasNodeId(), y->GetId());
  }
}

// inner graph (x) inside node n1 of middle graph, middle inside node n2 of the top graph.
TEST_F(SubgraphTest, ConnectionCountFollowsMirrorsThroughTwoLevels) {
  auto top = AddedGraph();
  auto middle = NewGraph();
  auto inner = NewGraph();
  auto x = AddedNode(inner.Get(), 1, 0);
  ZEPPtr<IZEPNode> n1;
  ASSERT_EQ(middle->AddSubgraph(inner.Get(), n1.GetAddressOf()), S_OK);
  ZEPPtr<IZEPNode> n2;
  ASSERT_EQ(top->AddSubgraph(middle.Get(), n2.GetAddressOf()), S_OK);
  ASSERT_EQ(n2->GetInputPortCount(), 1u);
  EXPECT_EQ(n2->GetInputPort(0)->GetAliasNodeId(), n1->GetId());

  auto feeder = AddedNode(top.Get(), 0, 1);
  Connect(top.Get(), feeder.Get(), 0, n2.Get(), 0);
  auto second = AddedNode(top.Get(), 0, 1);
  Connect(top.Get(), second.Get(), 0, n2.Get(), 0);
  EXPECT_EQ(x->GetInputPort(0)->GetConnectionCount(), 2u);
  EXPECT_EQ(n1->GetInputPort(0)->GetConnectionCount(), 2u);

  // Expanding the outer level re-wires both edges to n1, which still mirrors x.
  ASSERT_EQ(top->ExpandSubgraphNodeNoResult(n2.Get()), S_OK);
  EXPECT_EQ(n1->GetGraph(), top.Get());
  EXPECT_EQ(n1->GetInputPort(0)->GetEdgeCount(), 2u);
  EXPECT_EQ(x->GetInputPort(0)->GetConnectionCount(), 2u);
  EXPECT_EQ(n1->GetSubgraph(), inner.Get());
}

// Collapse and expand touch the selected nodes and their edges, not the rest of the graph (their
// cost is measured by bench/model_bench, BM_CollapseExpandThree): a chain of 10,000 nodes comes
// back whole after a few rounds of collapsing three of them and expanding them again.
TEST_F(SubgraphTest, CollapseAndExpandInALongChainGiveItBackWhole) {
  constexpr int kSize = 10000;
  auto graph = AddedGraph();
  std::vector<ZEPPtr<IZEPNode>> nodes;
  for (int i = 0; i < kSize; ++i) nodes.push_back(AddedNode(graph.Get(), 1, 1));
  for (int i = 0; i + 1 < kSize; ++i) Connect(graph.Get(), nodes[i].Get(), 0, nodes[i + 1].Get(), 0);
  // The chain's links by their ends: expanding gives the edges new ids.
  const auto links = [&] {
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> ends;
    for (const EdgeTuple& edge : EdgesOf(graph.Get())) {
      ends.emplace(std::get<1>(edge), std::get<2>(edge), std::get<3>(edge), std::get<4>(edge));
    }
    return ends;
  };
  const auto before = links();
  for (int round = 0; round < 3; ++round) {
    ZEPPtr<IZEPNode> node;
    ZEPPtr<IZEPEdgeEnum> boundary;
    ASSERT_EQ(graph->CollapseToSubgraph(Select({nodes[50].Get(), nodes[51].Get(), nodes[52].Get()}).Get(), nullptr,
                                        node.GetAddressOf(), boundary.GetAddressOf()),
              S_OK);
    EXPECT_EQ(graph->GetNodeCount(), static_cast<std::uint32_t>(kSize - 2));
    ASSERT_EQ(graph->ExpandSubgraphNodeNoResult(node.Get()), S_OK);
    EXPECT_EQ(graph->GetNodeCount(), static_cast<std::uint32_t>(kSize));
    EXPECT_EQ(graph->GetEdgeCount(), static_cast<std::uint32_t>(kSize - 1));
  }
  EXPECT_EQ(links(), before);
}

}  // namespace
}  // namespace modeltest
