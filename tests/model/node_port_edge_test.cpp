// Nodes, ports and edges: port lists and their renumbering with edges attached, the host items
// of edges, edge sides, neighbours, and the mirror ports of subgraphs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/host_item.h"
#include "model/model_internal.h"
#include "model_test_support.h"
#include "zep/guids.h"

namespace modeltest {
namespace {

using NodePortEdgeTest = ModelTest;

// A host's item for an edge that records the calls the module makes.
class RecordingItem final : public IZEPEdgeHostItem {
 public:
  // One entry per call, in call order. Tests compare the whole list, so an extra, missing or
  // reordered call from the module fails them.
  std::vector<std::string> calls;

  void SetObject(const GUID* kind, void* object) override {
    // The null test on kind comes before the comparison, which dereferences it. Detaching an edge
    // is logged as "SetObject edge null", handing one over as "SetObject edge object".
    calls.push_back(std::string("SetObject ") + (kind != nullptr && *kind == GUID_E6C86024 ? "edge" : "other") +
                    (object == nullptr ? " null" : " object"));
  }
  void Reserved1() override { calls.push_back("1"); }
  void Reserved2() override { calls.push_back("2"); }
  void Reserved3() override { calls.push_back("3"); }
  void Refresh() override { calls.push_back("Refresh"); }
  void Reserved5() override { calls.push_back("5"); }
  void Reserved6() override { calls.push_back("6"); }
  void Reserved7() override { calls.push_back("7"); }
  void Reserved8() override { calls.push_back("8"); }
  void SetState(std::uint32_t state) override { calls.push_back("SetState " + std::to_string(state)); }
  void Reserved10() override { calls.push_back("10"); }
  void Reserved11() override { calls.push_back("11"); }
  void Reserved12() override { calls.push_back("12"); }
  void Discard() override { calls.push_back("Discard"); }

  // The cast to the interface comes first, so the number is the address of the IZEPEdgeHostItem
  // part, which is what the module calls through. The number owns nothing: an item must outlive
  // the time its address stays on an edge.
  std::uint64_t AsUserData() { return reinterpret_cast<std::uintptr_t>(static_cast<IZEPEdgeHostItem*>(this)); }
};

// Writes each port as name@index, so a test sees at once that a port kept its name but moved:
// "output_port_2@1" is the port created third, now second. A direction other than ZEP_PORT_INPUT
// reads the outputs.
std::vector<std::string> PortNames(IZEPNode* node, std::uint32_t direction) {
  std::vector<std::string> names;
  const std::uint32_t count = direction == ZEP_PORT_INPUT ? node->GetInputPortCount() : node->GetOutputPortCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    IZEPPort* port = direction == ZEP_PORT_INPUT ? node->GetInputPort(static_cast<std::int32_t>(i))
                                                 : node->GetOutputPort(static_cast<std::int32_t>(i));
    names.push_back(Text(port->GetName()) + "@" + std::to_string(port->GetIndex()));
  }
  return names;
}

TEST_F(NodePortEdgeTest, NewPortsAndTheirFlags) {
  auto node = NewNode(0, 3);
  IZEPPort* port = node->GetOutputPort(2);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(Text(port->GetName()), "output_port_2");
  EXPECT_EQ(port->GetDirection(), ZEP_PORT_OUTPUT);
  EXPECT_EQ(Text(port->GetDataType()), "int");
  EXPECT_EQ(port->GetFlags(), 1u);
  EXPECT_EQ(port->GetAliasNodeId(), ZEP_ID_UNASSIGNED);
  EXPECT_EQ(port->GetAliasPortIndex(), ZEP_ID_UNASSIGNED);
  EXPECT_EQ(port->GetOuterPortIndex(), ZEP_ID_UNASSIGNED);
  EXPECT_EQ(port->GetNode(), node.Get());

  // An empty name is a valid name and reads back as an empty text, not as null. Only a null
  // pointer is refused.
  ASSERT_EQ(port->SetName(""), S_OK);
  ASSERT_NE(port->GetName(), nullptr);
  EXPECT_EQ(Text(port->GetName()), "");
  EXPECT_EQ(port->SetName(nullptr), E_INVALIDARG);
  EXPECT_EQ(port->SetDataType(nullptr), E_INVALIDARG);

  // Outside a subgraph the flags are only flags.
  const struct {
    // The rows build on each other, starting from flags 1: setting 8 gives 1+8=9, setting 2 gives
    // 8+2=10 because bit 1 goes away, and setting 4 gives 10+4=14.
    std::uint64_t bits;
    std::uint64_t after;
  } cases[] = {{8, 9}, {2, 10}, {4, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    port->SetFlags(c.bits);
    EXPECT_EQ(port->GetFlags(), c.after);
  }
  // Clearing 6 takes bits 2 and 4 out of 14 and leaves 8. Bit 1, dropped when 2 was set, does not
  // come back.
  port->ClearFlags(6);
  EXPECT_EQ(port->GetFlags(), 8u);
  EXPECT_EQ(node->GetOutputPortCount(), 3u);
}

TEST_F(NodePortEdgeTest, PortCountsGrowAndShrink) {
  // All rows run in order on this one node, so each expected list starts from what the row before
  // left. Moving or dropping a row changes the rows after it.
  auto node = NewNode(0, 0);
  const struct {
    const char* what;
    std::function<ZEPResult()> call;
    // The codes are compared exactly, because both S_OK and S_FALSE are successes. S_FALSE does
    // not prove that a port went: removing the last port of none gives it too, while an index
    // without a port gives S_OK.
    ZEPResult expected;
    // A new port is named after the index it gets, without a look at the names in use. After the
    // middle port is removed, "output_port_2" sits at index 1, and the port added at index 2 gets
    // the same name.
    std::vector<std::string> outputs;
  } cases[] = {
      {"grow to three", [&] { return node->SetOutputPortCount(3); }, S_OK,
       {"output_port_0@0", "output_port_1@1", "output_port_2@2"}},
      {"same count", [&] { return node->SetOutputPortCount(3); }, S_OK,
       {"output_port_0@0", "output_port_1@1", "output_port_2@2"}},
      {"remove the middle one", [&] { return node->RemovePort(ZEP_PORT_OUTPUT, 1); }, S_FALSE,
       {"output_port_0@0", "output_port_2@1"}},
      {"index without port", [&] { return node->RemovePort(ZEP_PORT_OUTPUT, 7); }, S_OK,
       {"output_port_0@0", "output_port_2@1"}},
      {"direction without ports", [&] { return node->RemovePort(3, 0); }, S_OK,
       {"output_port_0@0", "output_port_2@1"}},
      {"add one", [&] { return node->AddPort(ZEP_PORT_OUTPUT); }, S_OK,
       {"output_port_0@0", "output_port_2@1", "output_port_2@2"}},
      {"remove the last", [&] { return node->RemoveLastPort(ZEP_PORT_OUTPUT); }, S_FALSE,
       {"output_port_0@0", "output_port_2@1"}},
      {"negative count removes all", [&] { return node->SetOutputPortCount(-1); }, S_FALSE, {}},
      {"remove the last of none", [&] { return node->RemoveLastPort(ZEP_PORT_OUTPUT); }, S_FALSE, {}},
      {"bad direction", [&] { return node->RemoveLastPort(0); }, E_INVALIDARG, {}},
      {"bad direction to add", [&] { return node->AddPort(3); }, E_INVALIDARG, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(PortNames(node.Get(), ZEP_PORT_OUTPUT), c.outputs);
  }
  // Only outputs were changed above, so the inputs must still be none.
  EXPECT_EQ(node->GetInputPortCount(), 0u);
  EXPECT_EQ(node->Reserved19(), 0);
  // The index is signed: -1 must give null, as must an index at or past the count.
  EXPECT_EQ(node->GetOutputPort(-1), nullptr);
  EXPECT_EQ(node->GetInputPort(0), nullptr);
}

TEST_F(NodePortEdgeTest, RemovingAPortRemovesItsEdgesAndRenumbersTheRest) {
  // Three parallel edges join output i to input i. Removing input 1 therefore covers an edge that
  // goes, one before it that stays as it is, and one after it that has to move.
  auto graph = AddedGraph();
  auto source = AddedNode(graph.Get(), 0, 3);
  auto target = AddedNode(graph.Get(), 3, 0);
  auto e0 = Connect(graph.Get(), source.Get(), 0, target.Get(), 0);
  auto e1 = Connect(graph.Get(), source.Get(), 1, target.Get(), 1);
  auto e2 = Connect(graph.Get(), source.Get(), 2, target.Get(), 2);
  RecordingItem removedItem;
  RecordingItem movedItem;
  // Each edge carries its own item, so the calls for the removed edge and for the moved edge can
  // be told apart.
  e1->SetUserData(removedItem.AsUserData());
  e2->SetUserData(movedItem.AsUserData());
  auto listener = Listen();

  EXPECT_EQ(target->RemovePort(ZEP_PORT_INPUT, 1), S_FALSE);
  EXPECT_EQ(PortNames(target.Get(), ZEP_PORT_INPUT), (std::vector<std::string>{"input_port_0@0", "input_port_2@1"}));
  // Exactly one announcement: the edge that merely changes its port index is not reported as
  // removed.
  EXPECT_EQ(listener->Only("EdgeRemoving"), std::vector<std::string>{"EdgeRemoving " + NameOf(e1.Get())});
  // The order matters: the item first loses its object, then gets its new state, and is discarded
  // last, after which no call may follow. The edge's user data is then 0, so the address is not
  // used again.
  EXPECT_EQ(removedItem.calls, (std::vector<std::string>{"SetObject edge null", "SetState 1", "Discard"}));
  EXPECT_EQ(e1->GetUserData(), 0u);
  EXPECT_EQ(e1->GetGraph(), nullptr);
  // The moved edge keeps its item and asks it just once to redraw; it is neither detached nor
  // given its object again.
  EXPECT_EQ(movedItem.calls, std::vector<std::string>{"Refresh"});

  // The edge on the renumbered port follows it and stays removable.
  EXPECT_EQ(e2->GetTargetPortIndex(), 1u);
  // Port, both nodes and graph each keep their own count of the edges, so all of them are checked
  // after the removal.
  EXPECT_EQ(target->GetInputPort(1)->GetEdgeCount(), 1u);
  EXPECT_EQ(target->GetIncomingEdgeCount(), 2u);
  EXPECT_EQ(source->GetOutgoingEdgeCount(), 2u);
  EXPECT_EQ(graph->GetEdgeCount(), 2u);
  // movedItem is a local of this test, so its address is taken off the edge before the edge is
  // removed and the item goes out of scope.
  e2->SetUserData(0);
  EXPECT_EQ(graph->RemoveEdge(e2.Get()), S_OK);
  EXPECT_EQ(target->GetInputPort(1)->GetEdgeCount(), 0u);

  // A port with edges on a node in no graph takes them off both nodes.
  auto a = NewNode(0, 1);
  auto b = NewNode(1, 0);
  auto loose = Connect(nullptr, a.Get(), 0, b.Get(), 0);
  // Only b is asked to drop its port, yet the edge must also leave the list of a and of a's output
  // port, and lose its own source end.
  EXPECT_EQ(b->RemoveLastPort(ZEP_PORT_INPUT), S_FALSE);
  EXPECT_EQ(a->GetOutgoingEdgeCount(), 0u);
  EXPECT_EQ(a->GetOutputPort(0)->GetEdgeCount(), 0u);
  EXPECT_EQ(loose->GetSourceNode(), nullptr);
}

TEST_F(NodePortEdgeTest, PortsAttachOnlyMatchingEdgesOnce) {
  auto a = NewNode(0, 2);
  auto b = NewNode(2, 0);
  auto edge = Connect(nullptr, a.Get(), 0, b.Get(), 1);
  IZEPPort* in0 = b->GetInputPort(0);
  IZEPPort* in1 = b->GetInputPort(1);
  // A port compares the edge's stored end with itself before anything else. This edge ends at
  // input 1, so input 0 reports a mismatch for attaching and detaching alike, and not that the
  // edge is absent.
  EXPECT_EQ(in0->AttachEdge(edge.Get()), ZEP_E_PORT_MISMATCH);
  EXPECT_EQ(in1->AttachEdge(edge.Get()), ZEP_S_EXISTS);
  EXPECT_EQ(in1->AttachEdge(nullptr), E_INVALIDARG);
  EXPECT_EQ(in0->DetachEdge(edge.Get()), ZEP_E_PORT_MISMATCH);

  ZEPPtr<IZEPEdgeEnum> live;
  ASSERT_EQ(in1->EnumEdges(live.GetAddressOf()), S_OK);
  EXPECT_EQ(live->GetCount(), 1u);
  EXPECT_EQ(in1->DetachEdge(edge.Get()), S_OK);
  EXPECT_EQ(live->GetCount(), 0u);  // a view of the port's own list
  // The edge still names this port as its target, so the match succeeds and the search of the list
  // is what fails.
  EXPECT_EQ(in1->DetachEdge(edge.Get()), ZEP_E_NOT_FOUND);
  EXPECT_EQ(in1->EnumEdges(nullptr), E_INVALIDARG);

  // The node side: the wrong node, a port that does not exist, an edge already attached.
  zep::INodeInternal* side = zep::InternalOf(a.Get());
  // The edge starts at a, so a can take it only on its output side. The input side and a direction
  // that does not exist give the same error.
  EXPECT_EQ(side->AttachEdgeSide(ZEP_PORT_INPUT, edge.Get()), E_UNEXPECTED);
  EXPECT_EQ(side->AttachEdgeSide(ZEP_PORT_OUTPUT, edge.Get()), ZEP_S_EXISTS);
  EXPECT_EQ(side->AttachEdgeSide(7, edge.Get()), E_UNEXPECTED);

  // An end that cannot be attached stays stored all the same.
  auto stray = NewEdge();
  // The error does not roll back the stored end: the caller gets E_UNEXPECTED, yet the edge now
  // names node a and index 0.
  EXPECT_EQ(stray->SetTarget(a.Get(), 0), E_UNEXPECTED);  // a has no inputs
  EXPECT_EQ(stray->GetTargetNode(), a.Get());
  EXPECT_EQ(stray->GetTargetPortIndex(), 0u);

  // Both nodes let go of the edge again, so that nothing holds on to anything.
  EXPECT_EQ(side->DetachEdgeSide(ZEP_PORT_OUTPUT, edge.Get()), S_OK);
  // The port gave up the edge in the direct DetachEdge call above, hence "not found". The call
  // still changes the node's own record, as the same call gives E_UNEXPECTED the next time.
  EXPECT_EQ(zep::InternalOf(b.Get())->DetachEdgeSide(ZEP_PORT_INPUT, edge.Get()), ZEP_E_NOT_FOUND);
  EXPECT_EQ(zep::InternalOf(b.Get())->DetachEdgeSide(ZEP_PORT_INPUT, edge.Get()), E_UNEXPECTED);
  // The ends are reset last, since detaching relies on them to match the edge to its node and
  // port.
  zep::InternalOf(edge.Get())->ResetEnds();
}

// A port's list grows out of its one place in the port and shrinks again: the live view follows,
// in attachment order.
TEST_F(NodePortEdgeTest, APortKeepsManyEdgesInAttachmentOrder) {
  auto a = NewNode(0, 1);
  auto b = NewNode(1, 0);
  IZEPPort* in = b->GetInputPort(0);
  std::vector<ZEPPtr<IZEPEdge>> edges;
  // The view is made while the port holds a single edge, so it has to follow the list through its
  // later growth and not just show a list that was already long.
  edges.push_back(Connect(nullptr, a.Get(), 0, b.Get(), 0));
  ZEPPtr<IZEPEdgeEnum> live;
  ASSERT_EQ(in->EnumEdges(live.GetAddressOf()), S_OK);
  for (int i = 0; i < 6; ++i) edges.push_back(Connect(nullptr, a.Get(), 0, b.Get(), 0));
  // Walks from GetFirst each time, so one view serves for every check. The result holds plain
  // pointers, compared by identity.
  const auto listed = [&] {
    std::vector<IZEPEdge*> items;
    IZEPEdge* edge = nullptr;
    for (ZEPResult walk = live->GetFirst(&edge); walk == S_OK; walk = live->GetNext(&edge)) items.push_back(edge);
    return items;
  };
  // Turns positions in edges into the expected pointers, in the order given.
  const auto held = [&](std::initializer_list<std::size_t> picks) {
    std::vector<IZEPEdge*> items;
    for (std::size_t pick : picks) items.push_back(edges[pick].Get());
    return items;
  };
  EXPECT_EQ(in->GetEdgeCount(), 7u);
  EXPECT_EQ(listed(), held({0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(in->AttachEdge(edges[3].Get()), ZEP_S_EXISTS);
  // Takes out one from the middle, then the first, then the last: 0 to 6 without 3, 0 and 6 leaves
  // 1, 2, 4, 5 in their old order.
  EXPECT_EQ(in->DetachEdge(edges[3].Get()), S_OK);
  EXPECT_EQ(in->DetachEdge(edges[0].Get()), S_OK);
  EXPECT_EQ(in->DetachEdge(edges[6].Get()), S_OK);
  EXPECT_EQ(in->DetachEdge(edges[6].Get()), ZEP_E_NOT_FOUND);
  EXPECT_EQ(listed(), held({1, 2, 4, 5}));
  // An edge attached again goes to the end and does not get its former place back.
  EXPECT_EQ(in->AttachEdge(edges[0].Get()), S_OK);
  EXPECT_EQ(listed(), held({1, 2, 4, 5, 0}));
  EXPECT_EQ(in->GetConnectionCount(), 5u);
  for (const ZEPPtr<IZEPEdge>& edge : edges) {
    // The results are not checked because they differ: edges 3 and 6 are already off the input
    // port, the others are not.
    zep::InternalOf(a.Get())->DetachEdgeSide(ZEP_PORT_OUTPUT, edge.Get());
    zep::InternalOf(b.Get())->DetachEdgeSide(ZEP_PORT_INPUT, edge.Get());
    zep::InternalOf(edge.Get())->ResetEnds();
  }
  EXPECT_EQ(in->GetEdgeCount(), 0u);
  EXPECT_TRUE(listed().empty());
}

TEST_F(NodePortEdgeTest, NeighboursCountOncePerEdge) {
  auto graph = AddedGraph();
  auto a = AddedNode(graph.Get());
  auto b = AddedNode(graph.Get());
  auto c = AddedNode(graph.Get());
  Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
  Connect(graph.Get(), a.Get(), 1, b.Get(), 1);
  Connect(graph.Get(), b.Get(), 0, c.Get(), 0);

  // Takes the call as a parameter, so one walk serves predecessors and successors. It uses
  // EXPECT_EQ because the ASSERT macros return without a value and cannot stand in a function that
  // returns one.
  const auto listed = [](auto call) {
    ZEPPtr<IZEPNodeEnum> nodes;
    EXPECT_EQ(call(nodes.GetAddressOf()), S_OK);
    std::vector<IZEPNode*> items;
    IZEPNode* node = nullptr;
    for (ZEPResult walk = nodes->GetFirst(&node); walk == S_OK; walk = nodes->GetNext(&node)) items.push_back(node);
    return items;
  };
  // Node a appears twice because two edges come from it. A caller who needs distinct nodes must
  // remove the repeats itself.
  EXPECT_EQ(listed([&](IZEPNodeEnum** out) { return b->EnumPredecessors(out); }),
            (std::vector<IZEPNode*>{a.Get(), a.Get()}));
  EXPECT_EQ(listed([&](IZEPNodeEnum** out) { return a->EnumSuccessors(out); }),
            (std::vector<IZEPNode*>{b.Get(), b.Get()}));
  EXPECT_EQ(listed([&](IZEPNodeEnum** out) { return b->EnumSuccessors(out); }), std::vector<IZEPNode*>{c.Get()});
  ZEPPtr<IZEPEdgeEnum> incoming;
  ASSERT_EQ(b->EnumIncomingEdges(incoming.GetAddressOf()), S_OK);
  EXPECT_EQ(incoming->GetCount(), 2u);
  EXPECT_EQ(b->GetIncomingEdgeCount(), 2u);
  EXPECT_EQ(b->GetOutgoingEdgeCount(), 1u);
  EXPECT_EQ(b->EnumOutgoingEdges(nullptr), E_INVALIDARG);

  // This number is no valid address, so a node's user data must be kept as a plain value and not
  // be called through as an edge's host item is.
  EXPECT_EQ(a->SetUserData(0x1234), S_OK);
  EXPECT_EQ(a->GetUserData(), 0x1234u);
}

TEST_F(NodePortEdgeTest, NodeTypeAndGraphmlIdChanges) {
  auto node = NewNode();
  // A blank plugin name counts as missing. Each refused call must leave both halves of the type
  // alone, in the getter and in the properties that repeat it.
  EXPECT_EQ(node->SetType(" ", "op"), E_INVALIDARG);
  EXPECT_EQ(node->SetType("test", nullptr), E_INVALIDARG);
  EXPECT_EQ(Text(node->GetPlugin()), "test");
  EXPECT_EQ(Value(node.Get(), "all::node", "plugin"), "test");
  EXPECT_EQ(Value(node.Get(), "all::node", "node_type"), "op");

  auto graph = AddedGraph();
  ASSERT_EQ(graph->AddNode(node.Get()), S_OK);
  // Copied into a string, so the later look-up does not depend on a pointer to a text that
  // SetGraphmlId replaces.
  const std::string old = Text(node->GetGraphmlId());
  ASSERT_EQ(zep::InternalOf(node.Get())->SetGraphmlId("custom"), S_OK);
  EXPECT_EQ(Value(node.Get(), "all::node", "graphml_id"), "custom");
  ZEPPtr<IZEPNode> found;
  EXPECT_EQ(graph->GetNodeByGraphmlId("custom", found.GetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), node.Get());
  found.Reset();
  // The graph's look-up must forget the old id when it learns the new one, otherwise the node
  // would answer to both.
  EXPECT_EQ(graph->GetNodeByGraphmlId(old.c_str(), found.GetAddressOf()), ZEP_E_NOT_FOUND);
  EXPECT_EQ(graph->RemoveNode(node.Get()), S_OK);
}

// Ports inside a subgraph and their mirrors on the enclosing subgraph node.
class SubgraphPortTest : public ModelTest {
 protected:
  // The inner node exists before its graph becomes the subgraph, and none of its ports is exposed
  // yet, so the holder starts without mirrors. The checks use EXPECT_EQ because the ASSERT macros
  // cannot be used in a constructor.
  SubgraphPortTest() {
    outer_ = AddedGraph();
    EXPECT_EQ(model_->CreateInstance(&GUID_0E8D4F0A, holder_.PutVoid()), S_OK);
    EXPECT_EQ(holder_->SetType("zep", "subgraph_node"), S_OK);
    EXPECT_EQ(outer_->AddNode(holder_.Get()), S_OK);
    inner_ = NewGraph();
    innerNode_ = AddedNode(inner_.Get(), 2, 1);
    EXPECT_EQ(holder_->SetSubgraph(inner_.Get()), S_OK);
  }

  ZEPPtr<IZEPGraph> outer_;
  ZEPPtr<IZEPNode> holder_;
  ZEPPtr<IZEPGraph> inner_;
  ZEPPtr<IZEPNode> innerNode_;
};

TEST_F(SubgraphPortTest, ExposingAnInnerPortAddsItsMirror) {
  // Input 1 is used so that the inner index, 1, differs from the mirror's index, 0; a mix-up of
  // the two would show.
  IZEPPort* inner = innerNode_->GetInputPort(1);
  // The type is set before the port is exposed, as the mirror must take it over when it is
  // created.
  ASSERT_EQ(inner->SetDataType("float"), S_OK);
  inner->SetFlags(ZEP_PORT_FLAG_EXPOSED);

  ASSERT_EQ(holder_->GetInputPortCount(), 1u);
  IZEPPort* mirror = holder_->GetInputPort(0);
  EXPECT_EQ(mirror->GetAliasNodeId(), innerNode_->GetId());
  EXPECT_EQ(mirror->GetAliasPortIndex(), 1u);
  EXPECT_EQ(Text(mirror->GetDataType()), "float");
  // The link runs both ways: the mirror names the inner node and port, and the inner port names
  // the mirror's index. Both ends must change together.
  EXPECT_EQ(inner->GetOuterPortIndex(), 0u);
  EXPECT_EQ(inner->GetFlags(), 2u);
  const std::string innerId = Text(innerNode_->GetGraphmlId());
  EXPECT_EQ(Value(inner_.Get(), "all::graph::Input 0", "Alias Node"), innerId);
  EXPECT_EQ(Value(inner_.Get(), "all::graph::Input 0", "Alias Port"), "1");
  // The same link is also stored as text in two places: as two separate properties on the inner
  // graph, and on the holder as one value of id, colon and port index.
  EXPECT_EQ(Value(holder_.Get(), "all::node::zep::subgraph_node", "Input 0"), innerId + ":1");
  IZEPProperty* aliasProperty = nullptr;
  ASSERT_EQ(manager_->FindProperty("all::node::zep::subgraph_node", "Input 0", &aliasProperty), ZEP_S_EXISTS);
  EXPECT_TRUE(aliasProperty->AppliesTo("zep", "subgraph_node"));
  EXPECT_EQ(Text(aliasProperty->GetViewHints()->GetGroup()), "Alias Information");

  // The connection count follows the mirror outwards: one inner edge, two outer ones.
  auto feeder = AddedNode(inner_.Get(), 0, 1);
  Connect(inner_.Get(), feeder.Get(), 0, innerNode_.Get(), 1);
  auto left = AddedNode(outer_.Get(), 0, 1);
  auto right = AddedNode(outer_.Get(), 0, 1);
  Connect(outer_.Get(), left.Get(), 0, holder_.Get(), 0);
  Connect(outer_.Get(), right.Get(), 0, holder_.Get(), 0);
  // One edge inside plus two at the mirror make 3. The mirror itself counts only its own two, so
  // the sum runs outwards and not back.
  EXPECT_EQ(inner->GetConnectionCount(), 3u);
  EXPECT_EQ(mirror->GetConnectionCount(), 2u);

  // Hiding it again takes the mirror away with its outer edges.
  inner->SetFlags(ZEP_PORT_FLAG_MIRROR_REMOVED);
  EXPECT_EQ(holder_->GetInputPortCount(), 0u);
  EXPECT_EQ(inner->GetOuterPortIndex(), ZEP_ID_UNASSIGNED);
  // The flag stays set after the mirror is gone, as a lasting mark on the inner port.
  EXPECT_NE(inner->GetFlags() & ZEP_PORT_FLAG_MIRROR_REMOVED, 0u);
  EXPECT_EQ(left->GetOutgoingEdgeCount(), 0u);
  EXPECT_EQ(outer_->GetEdgeCount(), 0u);
  // Only the outer edges went with the mirror. The edge from feeder lies inside the subgraph and
  // remains, so the count falls from 3 to 1.
  EXPECT_EQ(inner->GetConnectionCount(), 1u);
}

TEST_F(SubgraphPortTest, RemovingMirrorsKeepsBothSidesNumbered) {
  // Exposed in ascending order, so inner input 0 gets mirror 0 and inner input 1 gets mirror 1.
  // Outputs are numbered on their own, from 0.
  for (const std::int32_t index : {0, 1}) innerNode_->GetInputPort(index)->SetFlags(ZEP_PORT_FLAG_EXPOSED);
  innerNode_->GetOutputPort(0)->SetFlags(ZEP_PORT_FLAG_EXPOSED);
  ASSERT_EQ(holder_->GetInputPortCount(), 2u);
  ASSERT_EQ(holder_->GetOutputPortCount(), 1u);

  // An outer port removed: its inner port loses the mirror, the next one is renumbered.
  EXPECT_EQ(holder_->RemovePort(ZEP_PORT_INPUT, 0), S_OK);  // the last inner look-up succeeded
  IZEPPort* first = innerNode_->GetInputPort(0);
  IZEPPort* second = innerNode_->GetInputPort(1);
  EXPECT_NE(first->GetFlags() & ZEP_PORT_FLAG_MIRROR_REMOVED, 0u);
  EXPECT_EQ(first->GetOuterPortIndex(), ZEP_ID_UNASSIGNED);
  // With mirror 0 gone, the mirror of inner input 1 moves from 1 to 0. The inner port must learn
  // its new outer index, while the mirror's alias stays at 1.
  EXPECT_EQ(second->GetOuterPortIndex(), 0u);
  EXPECT_EQ(holder_->GetInputPort(0)->GetAliasPortIndex(), 1u);

  // An inner port removed takes its mirror with it first.
  EXPECT_EQ(innerNode_->RemovePort(ZEP_PORT_OUTPUT, 0), S_FALSE);
  EXPECT_EQ(holder_->GetOutputPortCount(), 0u);
  EXPECT_EQ(innerNode_->GetOutputPortCount(), 0u);
}

}  // namespace
}  // namespace modeltest
