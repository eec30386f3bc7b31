// Copy and paste as text: the exact element syntax of rendered nodes and edges, pastes of nodes,
// edges, graphs and selections with their ids kept or refused, the round trip of a graph, the
// copies of subgraph nodes, and malformed texts that must all fail cleanly.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "model_test_support.h"
#include "zep/common.h"
#include "zep/guids.h"

namespace modeltest {
namespace {

// Collects what one paste returned. The result starts as E_FAIL so that a value no paste has
// filled cannot pass for success. The object holds the counted reference, so the raw pointers from
// the accessors below are good only while this struct lives.
struct Pasted {
  ZEPResult result = E_FAIL;
  GUID kind{};
  ZEPPtr<IZEPReference> object;
  // The kind decides whether the cast is allowed, because static_cast checks nothing at run time.
  // A different kind gives null, as does a matching kind without an object, so one null check in a
  // test covers both.
  IZEPNode* Node() const { return kind == GUID_0E8D4F0A ? static_cast<IZEPNode*>(object.Get()) : nullptr; }
  IZEPEdge* Edge() const { return kind == GUID_E6C86024 ? static_cast<IZEPEdge*>(object.Get()) : nullptr; }
  IZEPGraph* Graph() const { return kind == GUID_B6F8548B ? static_cast<IZEPGraph*>(object.Get()) : nullptr; }
};

class SelectionTest : public ModelTest {
 protected:
  // Passes the text to the model and wraps the raw out-pointer at once, so an early return from a
  // failed ASSERT still releases the object. The result is handed back unchecked, since many tests
  // expect a failure or an S_OK that comes with no object.
  Pasted Paste(const std::string& text) {
    Pasted pasted;
    void* object = nullptr;
    pasted.result = model_->Paste(text.c_str(), &pasted.kind, &object);
    if (object != nullptr) {
      // Every kind the paste hands out is a counted interface whose first base is the root.
      pasted.object = ZEPPtr<IZEPReference>::Adopt(static_cast<IZEPReference*>(object));
    }
    return pasted;
  }

  // With embed set, the text of a subgraph node carries its whole graph as a graph element;
  // without it the graph is referred to by name. EXPECT_EQ is used because the fatal gtest
  // assertions need a function that returns void.
  static std::string TextOf(IZEPNode* node, bool embed = false) {
    const char* text = nullptr;
    EXPECT_EQ(node->GetText(&text, embed), S_OK);
    return Text(text);
  }
  static std::string TextOf(IZEPEdge* edge) {
    const char* text = nullptr;
    EXPECT_EQ(edge->GetText(&text), S_OK);
    return Text(text);
  }
  static std::string TextOf(IZEPGraph* graph) {
    const char* text = nullptr;
    EXPECT_EQ(graph->GetText(&text), S_OK);
    return Text(text);
  }
};

// Builds an items part the way the model writes it, with a semicolon between items and none before
// the first: g and 1 give <logical><item>g</item>;<item>1</item></logical>. An empty vector gives
// an empty logical element. Nothing is escaped, so items must not contain tags.
std::string Items(const std::vector<std::string>& items) {
  std::string text = "<logical>";
  for (std::size_t i = 0; i < items.size(); ++i) text += (i != 0 ? ";<item>" : "<item>") + items[i] + "</item>";
  return text + "</logical>";
}

// The expected texts are assembled from the ids and names the objects really received, because the
// model assigns these and a fixed number would tie the test to the order of creation.
TEST_F(SelectionTest, NodeAndEdgeTextsFollowTheElementSyntax) {
  auto graph = AddedGraph();
  auto source = AddedNode(graph.Get(), 0, 1);
  auto target = AddedNode(graph.Get(), 2, 0);
  Declare("all::edge", "label", ZEP_DATA_TYPE_STRING);
  auto edge = Connect(graph.Get(), source.Get(), 0, target.Get(), 1);
  ASSERT_EQ(edge->SetPropertyValueText("all::edge", "label", "hello"), S_OK);

  // The seven items of an edge are the graph's GraphML id, the edge id, its GraphML id, the source
  // node, the target node, the source port and the target port. The edge runs from port 0 to port
  // 1 so that swapped ports would show up.
  const std::string g = Text(graph->GetGraphmlId());
  const std::string id = std::to_string(edge->GetId());
  EXPECT_EQ(TextOf(edge.Get()), "<edge>" +
                                    Items({g, id, "e" + id, std::to_string(source->GetId()),
                                           std::to_string(target->GetId()), "0", "1"}) +
                                    ";<logical><property>all::edge,label,hello</property></logical></edge>");

  // A node with no ports ends its items with the two zero counts; unset mirror numbers read -2.
  const std::string s = std::to_string(source->GetId());
  const std::string t = std::to_string(target->GetId());
  // Seven leading items are followed by the input count 0 and the output count 1, and then by the
  // six items that describe the single output port, fifteen in all.
  const std::string sourceItems =
      Items({g, s, "n" + s, "test", "op", NameOf(source.Get()), "NULL", "0", "1", "0", "output_port_0", "int", "-2", "-2", "-2"});
  // Calling rfind with position 0 can match nowhere but at the start, which makes it a starts-with
  // test. Only the beginning is compared because the properties that follow depend on what is
  // declared for the node.
  EXPECT_EQ(TextOf(source.Get()).rfind("<node>" + sourceItems + ";<logical><property>", 0), 0u);
  auto bare = AddedNode(graph.Get(), 0, 0);
  const std::string b = std::to_string(bare->GetId());
  const std::string bareText = TextOf(bare.Get());
  const std::string bareItems = Items({g, b, "n" + b, "test", "op", NameOf(bare.Get()), "NULL", "0", "0"});
  EXPECT_EQ(bareText.rfind("<node>" + bareItems, 0), 0u);
  EXPECT_NE(bareText.find("<property>all::node,node_type,op</property>"), std::string::npos);
  // The 17 characters are the 10 of the closing logical tag and the 7 of the closing node tag; the
  // count has to change together with the expected tail.
  EXPECT_EQ(bareText.substr(bareText.size() - 17), "</logical></node>");

  // An object in no graph says so in item 0.
  auto loose = NewNode(0, 0);
  // Besides the missing graph in item 0, the id in item 1 reads -2 here, the same number that
  // stands for an unset mirror.
  EXPECT_EQ(TextOf(loose.Get()).rfind("<node><logical><item>NULL</item>;<item>-2</item>", 0), 0u);
}

// Pastes one text twice. The first copy finds the id free and takes it; the second finds it held
// by the first copy, although that copy is in no graph yet. The variable for the first paste
// therefore has to stay alive until the second is done.
TEST_F(SelectionTest, PastedNodeKeepsAFreeIdAndIsRefusedATakenOne) {
  auto graph = AddedGraph();
  auto node = AddedNode(graph.Get(), 1, 2);
  ASSERT_EQ(node->SetPropertyValueText("all::node", "weight", "4.5"), S_OK);
  // Commas also separate namespace, name and value in a property element, so this value checks
  // that the text is split at the first two commas and no further.
  ASSERT_EQ(node->SetPropertyValueText("all::node", "description", "left, right"), S_OK);
  // Port 1 is renamed and port 0 keeps its name, so a paste that mixed up the order of the ports
  // would be noticed.
  node->GetOutputPort(1)->SetName("result");
  const std::string text = TextOf(node.Get());
  const std::uint32_t id = node->GetId();
  const std::string name = NameOf(node.Get());
  const std::string graphmlId = Text(node->GetGraphmlId());
  // Leaving the graph is what frees the id: the test still holds a reference to the node, and the
  // paste below gets the id all the same.
  ASSERT_EQ(graph->RemoveNode(node.Get()), S_OK);

  const Pasted first = Paste(text);
  ASSERT_EQ(first.result, S_OK);
  ASSERT_NE(first.Node(), nullptr);
  IZEPNode* kept = first.Node();
  EXPECT_EQ(kept->GetId(), id);
  EXPECT_EQ(Text(kept->GetGraphmlId()), graphmlId);
  EXPECT_EQ(NameOf(kept), name);
  // A pasted node belongs to no graph until the host adds it. Where it came from is kept in the
  // copy_paste property checked below.
  EXPECT_EQ(kept->GetGraph(), nullptr);
  EXPECT_EQ(Value(kept, "all::node", "weight"), "4.5");
  // A value with commas arrives whole.
  EXPECT_EQ(Value(kept, "all::node", "description"), "left, right");
  EXPECT_EQ(Value(kept, "all::node::internal::copy_paste", "graph_graphml_id"), Text(graph->GetGraphmlId()));
  ASSERT_EQ(kept->GetOutputPortCount(), 2u);
  EXPECT_EQ(Text(kept->GetOutputPort(1)->GetName()), "result");

  const Pasted second = Paste(text);
  ASSERT_EQ(second.result, S_OK);
  ASSERT_NE(second.Node(), nullptr);
  IZEPNode* refused = second.Node();
  // The refused copy has no id at all until a graph adds it. Its old id survives as the buffer_id
  // property, so a host can still match it to the edges that were copied along with it.
  EXPECT_EQ(refused->GetId(), ZEP_ID_UNASSIGNED);
  EXPECT_EQ(Text(refused->GetGraphmlId()), "unset");
  EXPECT_EQ(Value(refused, "all::node::internal::copy_paste", "buffer_id"), std::to_string(id));
  // The name is taken as well, so the copy gets the old name with an underscore and a suffix. The
  // suffix comes from a counter, which is why just the beginning is compared.
  EXPECT_EQ(NameOf(refused).rfind(name + "_", 0), 0u);
  EXPECT_NE(NameOf(refused), name);
  // The host adds the copy; it gets an id of its own.
  EXPECT_EQ(graph->AddNode(refused), S_OK);
  EXPECT_NE(refused->GetId(), id);
}

// S_OK does not promise an object. Two edges side by side begin and end with the right tags but
// are not one element, and the paste then succeeds with nothing to hand out. Callers have to look
// at the object as well as the result.
TEST_F(SelectionTest, TextsWithoutOneElementOfTheirKind) {
  auto graph = AddedGraph();
  auto a = AddedNode(graph.Get(), 1, 1);
  auto b = AddedNode(graph.Get(), 1, 1);
  auto edge = Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
  const std::string edgeText = TextOf(edge.Get());
  const struct {
    const char* what;
    std::string text;
    ZEPResult expected;
  } cases[] = {
      {"empty", "", E_UNEXPECTED},
      {"no tags", "just words", E_UNEXPECTED},
      {"unknown tags", "<foo>x</foo>", E_UNEXPECTED},
      {"open bracket only", "<node", E_UNEXPECTED},
      {"mixed first and last", "<node>x</edge>", E_UNEXPECTED},
      {"two edges side by side", edgeText + ";" + edgeText, S_OK},
      {"an unclosed node", "<node><logical><node>", S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Pasted pasted = Paste(c.text);
    EXPECT_EQ(pasted.result, c.expected);
    EXPECT_FALSE(pasted.object);
  }
  // The pointer starts with a non-null dummy value, so finding null afterwards proves that the
  // call cleared it even though it refused its arguments.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(model_->Paste(nullptr, nullptr, &object), E_INVALIDARG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(model_->Paste("<node></node>", nullptr, nullptr), E_INVALIDARG);
}

// In a selection the edges come back without end nodes, even though the original nodes are still
// in the graph. The old ends are recorded as properties, and joining the copies is left to the
// host. A single pasted edge behaves differently and is connected at once.
TEST_F(SelectionTest, SelectionPasteGivesAnEnumeratorOfUnconnectedCopies) {
  auto graph = AddedGraph();
  auto a = AddedNode(graph.Get(), 1, 1);
  auto b = AddedNode(graph.Get(), 1, 1);
  auto edge = Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
  // Besides the copies: a node whose port count asks for records it lacks, an edge whose port
  // does not fit 32 bits, and an edge without parts.
  const std::string absurd = "<node>" + Items({"g", "900", "n900", "test", "op", "x", "NULL", "4000000000", "0"}) +
                             ";<logical><property>all::node,weight,1.0</property></logical></node>";
  // The port 4294967296 is 2 to the power of 32, one more than the largest unsigned 32-bit number.
  // A parser that cut it down to 32 bits would read port 0 and accept the edge.
  const std::string wide = "<edge>" + Items({"g", "901", "e901", "0", "1", "4294967296", "0"}) + ";<logical></logical></edge>";
  // The nodes stand in one selection element and the edges in a second, joined by a semicolon. A
  // broken node sits between two good ones and broken edges follow a good one, so the paste has to
  // carry on after an error as well as report it.
  const std::string text = "<selection>" + TextOf(a.Get()) + ";" + absurd + ";" + TextOf(b.Get()) +
                           "</selection>;<selection>" + TextOf(edge.Get()) + ";<edge>broken</edge>;" + wide + "</selection>";
  // Remembers how many messages the setup has already caused, so that the search below starts with
  // those of the paste.
  const std::size_t before = host_.messages->Count();
  const Pasted pasted = Paste(text);
  ASSERT_EQ(pasted.result, S_OK);
  ASSERT_EQ(pasted.kind, GUID_C07A4D82);
  // The kind is asserted before this cast because nothing else guards it; with another kind the
  // pointer would refer to the wrong interface.
  auto* list = static_cast<IZEPInterfaceEnum*>(static_cast<IZEPReference*>(pasted.object.Get()));
  // The broken elements are skipped, each with its reason.
  ASSERT_EQ(list->GetCount(), 3u);
  std::vector<std::string> skipped;
  const std::vector<zephost::RecordedMessage> messages = host_.messages->Messages();
  for (std::size_t i = before; i < messages.size(); ++i) {
    if (messages[i].text.rfind("Paste skipped ", 0) == 0) skipped.push_back(messages[i].text);
  }
  // The whole vector is compared, so the messages must come in the order of the text, without
  // extra or repeated ones. The edge without parts is named by no id, since its items could not be
  // read.
  EXPECT_EQ(skipped, (std::vector<std::string>{
                         "Paste skipped node (n900): its input port count (4000000000) is not a count",
                         "Paste skipped edge: it holds 0 logical parts, 2 are needed",
                         "Paste skipped edge (e901): its source port (4294967296) is not a 32-bit number"}));
  ZEPInterfacePair pair{};
  std::vector<GUID> kinds;
  IZEPEdge* copy = nullptr;
  // The walk ends at the first result other than S_OK. The edge pointer kept from it is used after
  // the loop, while the paste result still holds the enumerator.
  for (ZEPResult walk = list->GetFirst(&pair); walk == S_OK; walk = list->GetNext(&pair)) {
    kinds.push_back(pair.kind);
    if (pair.kind == GUID_E6C86024) copy = static_cast<IZEPEdge*>(pair.object);
  }
  EXPECT_EQ(kinds, (std::vector<GUID>{GUID_0E8D4F0A, GUID_0E8D4F0A, GUID_E6C86024}));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetSourceNode(), nullptr);
  EXPECT_EQ(copy->GetTargetNode(), nullptr);
  // The original edge still holds its id, so the copy gets none.
  EXPECT_EQ(copy->GetId(), ZEP_ID_UNASSIGNED);
  const char* cp = "all::edge::internal::copy_paste";
  // The recorded ends are the ids from the text, those of the original nodes, and not the ids of
  // the copies in this enumerator.
  EXPECT_EQ(Value(copy, cp, "source_id"), std::to_string(a->GetId()));
  EXPECT_EQ(Value(copy, cp, "target_id"), std::to_string(b->GetId()));
  EXPECT_EQ(Value(copy, cp, "source_port"), "0");
  EXPECT_EQ(Value(copy, cp, "target_port"), "0");
  EXPECT_EQ(Value(copy, cp, "graph_graphml_id"), Text(graph->GetGraphmlId()));
}

// Pasted alone, an edge looks up its graph and the two nodes by the ids in its text and is
// connected to them straight away, so the nodes must still be in the graph.
TEST_F(SelectionTest, SingleEdgePasteConnectsTheNodesOfItsGraph) {
  auto graph = AddedGraph();
  auto a = AddedNode(graph.Get(), 1, 2);
  auto b = AddedNode(graph.Get(), 2, 1);
  auto edge = Connect(graph.Get(), a.Get(), 1, b.Get(), 1);
  const std::string text = TextOf(edge.Get());
  const std::uint32_t id = edge->GetId();
  // Removing the edge gives its id back and also frees the ports; the copy below can then keep the
  // id.
  ASSERT_EQ(graph->RemoveEdge(edge.Get()), S_OK);
  const Pasted pasted = Paste(text);
  ASSERT_EQ(pasted.result, S_OK);
  IZEPEdge* copy = pasted.Edge();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetId(), id);
  // This compares pointers: the copy is joined to the very nodes in the graph and not to copies of
  // them.
  EXPECT_EQ(copy->GetSourceNode(), a.Get());
  EXPECT_EQ(copy->GetTargetNode(), b.Get());
  EXPECT_EQ(copy->GetSourcePortIndex(), 1u);
  EXPECT_EQ(graph->AddEdge(copy), S_OK);
  // The paste connects the edge and AddEdge puts it into the graph; the count of one shows that
  // the two steps together do not register it twice at the port.
  EXPECT_EQ(a->GetOutputPort(1)->GetEdgeCount(), 1u);
}

// Describes the wiring of a graph as tuples of source id, source port, target id and target port.
// Edge ids are left out, and the set makes the order of the walk irrelevant. Both ends of an edge
// must be connected, because the end nodes are read without a null check.
std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> EdgeEnds(IZEPGraph* graph) {
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> ends;
  ZEPPtr<IZEPEdgeEnum> edges;
  graph->CreateInstance(&GUID_F380EC33, edges.PutVoid());
  IZEPEdge* edge = nullptr;
  for (ZEPResult walk = edges->GetFirst(&edge); walk == S_OK; walk = edges->GetNext(&edge)) {
    ends.emplace(edge->GetSourceNode()->GetId(), edge->GetSourcePortIndex(), edge->GetTargetNode()->GetId(),
                 edge->GetTargetPortIndex());
  }
  return ends;
}

// Writes one line per node from its id, name, type, weight, input names and output names with
// their data types, such as "7 n op 3.25 in:p out:result/float". The result is a vector, so
// comparing two graphs also compares the order of their nodes.
std::vector<std::string> NodeFacts(IZEPGraph* graph) {
  std::vector<std::string> facts;
  ZEPPtr<IZEPNodeEnum> nodes;
  graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid());
  IZEPNode* node = nullptr;
  for (ZEPResult walk = nodes->GetFirst(&node); walk == S_OK; walk = nodes->GetNext(&node)) {
    std::string fact = std::to_string(node->GetId()) + " " + NameOf(node) + " " + Text(node->GetType()) + " " +
                       ModelHost::Value(node, "all::node", "weight");
    for (std::uint32_t i = 0; i < node->GetInputPortCount(); ++i) fact += " in:" + Text(node->GetInputPort(i)->GetName());
    for (std::uint32_t i = 0; i < node->GetOutputPortCount(); ++i) {
      fact += " out:" + Text(node->GetOutputPort(i)->GetName()) + "/" + Text(node->GetOutputPort(i)->GetDataType());
    }
    facts.push_back(fact);
  }
  return facts;
}

TEST_F(SelectionTest, GraphTextPastesBackIntoAModelThatLacksIt) {
  auto graph = AddedGraph();
  ASSERT_EQ(graph->SetName("pipeline"), S_OK);
  auto a = AddedNode(graph.Get(), 0, 2);
  auto b = AddedNode(graph.Get(), 2, 1);
  auto c = AddedNode(graph.Get(), 1, 0);
  // The data type and the weight below are set explicitly so that the comparison covers values a
  // test chose, beyond what a new node would have by itself.
  a->GetOutputPort(1)->SetDataType("float");
  b->SetPropertyValueText("all::node", "weight", "3.25");
  Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
  Connect(graph.Get(), a.Get(), 1, b.Get(), 1);
  Connect(graph.Get(), b.Get(), 0, c.Get(), 0);
  const std::string text = TextOf(graph.Get());
  const std::string graphItems = Items({"model", Text(model_->GetName()), "pipeline", Text(graph->GetGraphmlId())});
  EXPECT_EQ(text.rfind("<graph>" + graphItems, 0), 0u);
  // The facts are taken as plain strings and numbers before the graph is removed, since the
  // objects themselves are let go before the paste.
  const auto nodes = NodeFacts(graph.Get());
  const auto ends = EdgeEnds(graph.Get());
  const std::string graphmlId = Text(graph->GetGraphmlId());
  // Removing the graph and dropping the references clears the way for the copy: the name, the
  // GraphML id and the node ids must be free again for the paste to keep them.
  ASSERT_EQ(model_->RemoveGraph(graph.Get()), S_OK);
  graph.Reset();
  a.Reset();
  b.Reset();
  c.Reset();

  const Pasted pasted = Paste(text);
  ASSERT_EQ(pasted.result, S_OK);
  IZEPGraph* copy = pasted.Graph();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(NameOf(copy), "pipeline");
  EXPECT_EQ(Text(copy->GetGraphmlId()), graphmlId);
  // The facts include the node ids, so equality means that the ids were kept and not just the
  // structure.
  EXPECT_EQ(NodeFacts(copy), nodes);
  EXPECT_EQ(EdgeEnds(copy), ends);
  EXPECT_EQ(model_->AddGraph(copy), S_OK);

  // Pasting it again while the copy is in the model: a graph of new nodes, wired the same way.
  const Pasted again = Paste(text);
  ASSERT_EQ(again.result, S_OK);
  ASSERT_NE(again.Graph(), nullptr);
  // The name and the ids now belong to the first copy, so the second graph does not take the name
  // over. The counts below stand in for the facts, which would differ in their ids.
  EXPECT_EQ(NameOf(again.Graph()), "untitled");
  EXPECT_EQ(again.Graph()->GetNodeCount(), 3u);
  EXPECT_EQ(again.Graph()->GetEdgeCount(), 3u);
}

// Runs the same checks for both forms of the text. With the graph embedded, the paste builds it
// from the text; with the graph named, it has to find the original in the model and copy it. In
// both cases the new node must own a separate graph.
TEST_F(SelectionTest, SubgraphNodeCopiesItsGraphEmbeddedOrNamed) {
  auto outer = AddedGraph();
  auto content = NewGraph();
  auto x = AddedNode(content.Get(), 1, 1);
  auto y = AddedNode(content.Get(), 1, 1);
  // Joining x to y leaves one input of x and one output of y open, and these are the ports the
  // subgraph node shows outside.
  Connect(content.Get(), x.Get(), 0, y.Get(), 0);
  ZEPPtr<IZEPNode> node;
  ASSERT_EQ(outer->AddSubgraph(content.Get(), node.GetAddressOf()), S_OK);
  ASSERT_EQ(node->GetInputPortCount(), 1u);
  ASSERT_EQ(node->GetOutputPortCount(), 1u);

  for (const bool embed : {true, false}) {
    SCOPED_TRACE(embed ? "embedded" : "named");
    const std::string text = TextOf(node.Get(), embed);
    EXPECT_EQ(text.find("<graph>") != std::string::npos, embed);
    const Pasted pasted = Paste(text);
    ASSERT_EQ(pasted.result, S_OK);
    IZEPNode* copy = pasted.Node();
    ASSERT_NE(copy, nullptr);
    IZEPGraph* inner = copy->GetSubgraph();
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, content.Get());
    EXPECT_EQ(NameOf(inner), NameOf(copy));
    // The copy's graph is saved under the copy's name, not into the original's document.
    EXPECT_EQ(Value(copy, "all::node::zep::subgraph_node", "subgraph_reference"), NameOf(copy) + ".graphml");
    ASSERT_EQ(inner->GetNodeCount(), 2u);
    ASSERT_EQ(copy->GetInputPortCount(), 1u);
    ASSERT_EQ(copy->GetOutputPortCount(), 1u);
    // The mirrors point at the copied inner nodes, which have ids of their own.
    ZEPPtr<IZEPNode> innerX;
    // The alias id of an outer port is looked up in the copied graph. Had the paste kept the
    // original id of x, the lookup or the comparison after it would fail. The outer port index
    // then checks the link in the other direction.
    ASSERT_EQ(inner->GetNodeById(copy->GetInputPort(0)->GetAliasNodeId(), innerX.GetAddressOf()), S_OK);
    EXPECT_NE(innerX->GetId(), x->GetId());
    EXPECT_EQ(innerX->GetInputPort(0)->GetOuterPortIndex(), 0u);
    EXPECT_EQ(inner->GetEdgeCount(), 1u);
  }
}

// The name that the counter gives the copy first is a subgraph's already, as after a load: the
// copy takes the next one, so that its graph and document are its own.
TEST_F(SelectionTest, PastedSubgraphNodeSkipsNamesThatGraphsCarry) {
  auto outer = AddedGraph();
  ZEPPtr<IZEPNode> node;
  // The temporary graph pointer is gone at the end of this statement, so from here on the node
  // alone keeps its graph alive.
  ASSERT_EQ(outer->AddSubgraph(NewGraph().Get(), node.GetAddressOf()), S_OK);
  ZEPPtr<IZEPNode> other;
  ASSERT_EQ(outer->AddSubgraph(NewGraph().Get(), other.GetAddressOf()), S_OK);
  const std::string name = NameOf(node.Get());
  // Occupies the first candidate: if the node is called s, the copy would be s_0, which is now in
  // use, and so it has to become s_1.
  ASSERT_EQ(other->SetName((name + "_0").c_str()), S_OK);

  const Pasted pasted = Paste(TextOf(node.Get(), true));
  ASSERT_EQ(pasted.result, S_OK);
  IZEPNode* copy = pasted.Node();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(NameOf(copy), name + "_1");
  EXPECT_EQ(Value(copy, "all::node::zep::subgraph_node", "subgraph_reference"), name + "_1.graphml");
  ZEPPtr<IZEPGraph> registered;
  // The copy's graph can be found by name as soon as the paste is done, before the node itself has
  // been added to any graph.
  ASSERT_EQ(model_->FindGraphByName((name + "_1").c_str(), registered.GetAddressOf()), S_OK);
  EXPECT_EQ(registered.Get(), copy->GetSubgraph());
}

// A node element of type subgraph_node embedding `depth` more levels of itself.
std::string NestedNode(int depth) {
  // The id tells the level: NestedNode(100) starts with n5100 outside and ends with n5000 in the
  // middle, which is why the message about too deep nesting names n5100.
  const std::string id = std::to_string(5000 + depth);
  std::string text = "<node>" + Items({"g", id, "n" + id, "zep", "subgraph_node", "s" + id, "NULL", "0", "0"}) +
                     ";<logical><property>all::node,weight,1.0</property></logical>";
  if (depth > 0) {
    // The graph element has four logical parts, and the next level sits in the third, where the
    // nodes belong. The first item says node because the parent is a node and not the model.
    text += ";<logical><graph>" + Items({"node", "1", "g", "x", "y"}) + ";<logical></logical>;<logical>" +
            NestedNode(depth - 1) + "</logical>;<logical></logical></graph></logical>";
  }
  return text + "</node>";
}

TEST_F(SelectionTest, MalformedTextsFailCleanly) {
  auto graph = AddedGraph();
  auto a = AddedNode(graph.Get(), 1, 1);
  auto b = AddedNode(graph.Get(), 1, 1);
  auto edge = Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
  const std::string g = Text(graph->GetGraphmlId());
  const std::string props = ";<logical><property>all::node,weight,1.0</property></logical>";
  // Wraps items and whatever follows them into a node element, so a case can spoil one place and
  // leave the rest well formed.
  const auto node = [&](const std::vector<std::string>& items, const std::string& rest) {
    return "<node>" + Items(items) + rest + "</node>";
  };
  // These are the seven items before the port counts. The helper below copies them and appends
  // counts and records, so the cases about ports differ in nothing else and share the id n777 in
  // their messages.
  const std::vector<std::string> head = {g, "777", "n777", "test", "op", "copy", "NULL"};
  const auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> items = head;
    items.insert(items.end(), tail.begin(), tail.end());
    return items;
  };
  const std::string a0 = std::to_string(a->GetId());
  const std::string b0 = std::to_string(b->GetId());
  // The port counts fail for two different reasons. 1000000000 is accepted as a count but the text
  // has no records for it, so it must be refused before anything of that size is set up; -1 and
  // 4294967295 are not counts at all.
  const struct {
    const char* what;
    std::string text;
    ZEPResult expected;
    std::string said;  // what the sink hears after "Paste skipped "; empty: nothing
  } cases[] = {
      {"non-numeric node id", node({g, "abc", "n1", "test", "op", "x", "NULL", "0", "0"}, props), ZEP_E_INVALID_DATA,
       "node (n1): its id (abc) is not a 32-bit number"},
      {"id beyond 32 bits", node({g, "99999999999", "n1", "test", "op", "x", "NULL", "0", "0"}, props), ZEP_E_INVALID_DATA,
       "node (n1): its id (99999999999) is not a 32-bit number"},
      {"huge input count", node(with({"1000000000", "0"}), props), ZEP_E_INVALID_DATA,
       "node (n777): its input port count (1000000000) asks for more port records than the text holds"},
      {"negative input count", node(with({"-1", "0"}), props), ZEP_E_INVALID_DATA,
       "node (n777): its input port count (-1) is not a count"},
      {"count beyond the records", node(with({"2", "0", "p", "int", "-2", "-2", "-2", "0"}), props), ZEP_E_INVALID_DATA,
       "node (n777): its input port count (2) asks for more port records than the text holds"},
      {"non-numeric port number", node(with({"1", "0", "p", "int", "x", "-2", "-2", "0"}), props), ZEP_E_INVALID_DATA,
       "node (n777): a number (x) of its input port record 0 is not a 32-bit number"},
      {"huge output count", node(with({"0", "4294967295"}), props), ZEP_E_INVALID_DATA,
       "node (n777): its output port count (4294967295) is not a count"},
      {"node without properties", node(with({"0", "0"}), ";<logical></logical>"), E_NOINTERFACE,
       "node (n777): it holds no property"},
      {"property without value", node(with({"0", "0"}), ";<logical><property>all::node,weight</property></logical>"),
       E_INVALIDARG,
       "node (n777): the property (all::node,weight) lacks a namespace, name or value"},
      {"unknown property", node(with({"0", "0"}), ";<logical><property>all::nowhere,thing,1</property></logical>"),
       E_UNEXPECTED,
       "node (n777): its property (all::nowhere::thing) cannot take the value (1)"},
      {"unknown subgraph", node({g, "778", "n778", "zep", "subgraph_node", "s", "no_such_graph", "0", "0"}, props),
       ZEP_E_NOT_FOUND,
       "node (n778): the graph (no_such_graph) it names is not in the model"},
      {"embedded text that is no graph", node({g, "779", "n779", "zep", "subgraph_node", "s", "NULL", "0", "0"},
                                              props + ";<logical><edge>x</edge></logical>"),
       E_NOINTERFACE,
       "node (n779): in its graph, edge: it holds 0 logical parts, 2 are needed"},
      {"nesting too deep", NestedNode(100), ZEP_E_INVALID_DATA,
       "node (n5100): in its graph, graph elements nest more than 32 levels deep"},
      {"edge with six items", "<edge>" + Items({g, "1", "e1", a0, b0, "0"}) + ";<logical></logical></edge>", E_NOINTERFACE,
       "edge (e1): it holds 6 items, 7 are needed"},
      {"edge with three parts", "<edge>" + Items({g, "1", "e1", a0, b0, "0", "0"}) + ";<logical></logical>;<logical></logical></edge>",
       E_NOINTERFACE,
       "edge: it holds 3 logical parts, 2 are needed"},
      {"edge with a word for a node", "<edge>" + Items({g, "1", "e1", "a", b0, "0", "0"}) + ";<logical></logical></edge>",
       ZEP_E_INVALID_DATA,
       "edge (e1): its source id (a) is not a 32-bit number"},
      {"edge into an unknown graph", "<edge>" + Items({"nowhere", "1", "e1", a0, b0, "0", "0"}) + ";<logical></logical></edge>",
       ZEP_E_NOT_FOUND,
       "edge (e1): its graph (nowhere) is not in the model"},
      {"edge to a missing port", "<edge>" + Items({g, "9001", "e1", a0, b0, "0", "7"}) + ";<logical></logical></edge>",
       E_UNEXPECTED,
       "edge (e1): its target port 7 cannot be connected"},
      {"graph with three items", "<graph>" + Items({"model", "m", "x"}) + ";<logical></logical>;<logical></logical>;<logical></logical></graph>",
       E_INVALIDARG,
       "graph: it holds 3 items, at least 4 are needed"},
      {"graph of an unknown parent", "<graph>" + Items({"other", "m", "x", "y"}) +
                                         ";<logical></logical>;<logical></logical>;<logical></logical></graph>",
       E_UNEXPECTED,
       "graph (x): its first item (other) is neither model nor node"},
      {"graph with two parts", "<graph>" + Items({"model", "m", "x", "y"}) + ";<logical></logical></graph>", S_OK,
       ""},
      {"empty text", "", E_UNEXPECTED, "an empty text"},
      {"text without tags", "just words", E_UNEXPECTED, "a text (just words) that is no graph, selection, node or edge element"},
      {"text of other tags", "<foo>x</foo>", E_UNEXPECTED, "a text (<foo>x</foo>) that is no graph, selection, node or edge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = host_.messages->Count();
    const Pasted pasted = Paste(c.text);
    EXPECT_EQ(pasted.result, c.expected);
    EXPECT_FALSE(pasted.object);
    // A refused text is no silent one: the host hears which element and why.
    const std::vector<zephost::RecordedMessage> messages = host_.messages->Messages();
    bool heard = false;
    for (std::size_t i = before; i < messages.size(); ++i) {
      // The expected text is compared as a beginning, so messages may go on after it. An empty
      // expectation leaves the bare words "Paste skipped ", which match any such message, and the
      // check below then demands that there was none.
      heard = heard || messages[i].text.rfind("Paste skipped " + c.said, 0) == 0;
    }
    EXPECT_EQ(heard, !c.said.empty()) << "expected: Paste skipped " << c.said;
  }
  // Five levels are within the bound.
  const Pasted nested = Paste(NestedNode(5));
  // The text holds six nodes, n5005 down to n5000, and five graph elements, well under the limit
  // of 32.
  EXPECT_EQ(nested.result, S_OK);
  ASSERT_NE(nested.Node(), nullptr);
  EXPECT_NE(nested.Node()->GetSubgraph(), nullptr);

  // Every cut of a real graph text gives a result and no crash; whatever is made is let go.
  const std::string text = TextOf(graph.Get());
  // Tries the beginnings of the text with 0, 7, 14 and so on characters, never the whole. A cut
  // may still succeed, with or without an object, so just the failures are checked for a null
  // object. Each result is released at the end of its round.
  for (std::size_t cut = 0; cut < text.size(); cut += 7) {
    const Pasted pasted = Paste(text.substr(0, cut));
    if (ZEPFailed(pasted.result)) {
      EXPECT_FALSE(pasted.object);
    }
  }
  (void)edge;
}

}  // namespace
}  // namespace modeltest

namespace modeltest {
namespace {

// A pasted node keeps its id when the id is free; the model's counter must then pass over it, or
// the next new object would get the same id and be refused by its graph.
TEST_F(SelectionTest, NewObjectsSkipTheIdsThatPastedObjectsKept) {
  auto graph = AddedGraph();
  auto first = AddedNode(graph.Get(), 1, 1);
  auto second = AddedNode(graph.Get(), 1, 1);
  const std::uint32_t keptId = second->GetId();
  const std::string text = TextOf(second.Get());
  // The references are dropped before the model is cleared, so none of the old objects outlives it
  // and keeps an id.
  first.Reset();
  second.Reset();
  graph.Reset();
  ASSERT_EQ(model_->Clear(), S_OK);  // every id is free again and the counter starts at 0

  auto target = AddedGraph();
  const Pasted pasted = Paste(text);
  ASSERT_NE(pasted.Node(), nullptr);
  ASSERT_EQ(pasted.Node()->GetId(), keptId);
  ASSERT_EQ(target->AddNode(pasted.Node()), S_OK);
  std::set<std::uint32_t> ids{keptId};
  // The loop makes two nodes more than the number of the kept id. A counter that started at 0 is
  // therefore sure to reach that id: with a kept id of 3, five nodes are added and one of them
  // would get 3 if it were not passed over.
  for (std::uint32_t i = 0; i <= keptId + 1; ++i) {
    auto node = AddedNode(target.Get(), 1, 1);
    ASSERT_TRUE(node);
    // The insertion reports false for an id that is already in the set, which covers a clash with
    // the pasted node as well as one between two new nodes.
    EXPECT_TRUE(ids.insert(node->GetId()).second) << node->GetId();
  }
}

// An edge that keeps its old id holds it from the paste on: a pasted node that has to take a new
// id must not be given the edge's, or the graph would refuse the edge when it is added.
TEST_F(SelectionTest, PastedEdgesHoldTheIdsTheyKeptAgainstNewNodes) {
  auto graph = AddedGraph();
  auto a = AddedNode(graph.Get(), 1, 1);
  auto b = AddedNode(graph.Get(), 1, 1);
  auto edge = Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
  ASSERT_TRUE(edge);
  const std::uint32_t edgeId = edge->GetId();
  // The text has the nodes first and the edge after them, so a paste that reserved the edge's id
  // late could already have promised it to a node.
  const std::string text = "<selection>" + TextOf(a.Get()) + ";" + TextOf(b.Get()) + "</selection>;<selection>" +
                           TextOf(edge.Get()) + "</selection>";
  edge.Reset();
  a.Reset();
  b.Reset();
  graph.Reset();
  ASSERT_EQ(model_->Clear(), S_OK);  // every id is free again and the counter starts at 0

  // A new node takes the first copy's old id, so that copy needs a new one.
  auto target = AddedGraph();
  auto resident = AddedNode(target.Get(), 1, 1);
  const Pasted pasted = Paste(text);
  ASSERT_EQ(pasted.result, S_OK);
  ASSERT_EQ(pasted.kind, GUID_C07A4D82);
  auto* list = static_cast<IZEPInterfaceEnum*>(static_cast<IZEPReference*>(pasted.object.Get()));
  std::vector<IZEPNode*> nodes;
  IZEPEdge* copy = nullptr;
  ZEPInterfacePair pair{};
  for (ZEPResult walk = list->GetFirst(&pair); walk == S_OK; walk = list->GetNext(&pair)) {
    if (pair.kind == GUID_0E8D4F0A) nodes.push_back(static_cast<IZEPNode*>(pair.object));
    if (pair.kind == GUID_E6C86024) copy = static_cast<IZEPEdge*>(pair.object);
  }
  ASSERT_EQ(nodes.size(), 2u);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->GetId(), edgeId);
  // Suppose the nodes had 0 and 1 and the edge 2. The resident now has 0, the second copy keeps 1,
  // and the first copy would be given 2 next, the id the pasted edge holds.
  for (IZEPNode* node : nodes) {
    ASSERT_EQ(target->AddNode(node), S_OK);
    EXPECT_NE(node->GetId(), edgeId);
  }
  // Edges from a selection arrive without ends, so the test does the host's part and joins them
  // itself, after both nodes are in the graph. The enumerator follows the order of the text, which
  // makes the first node the copy of a.
  ASSERT_EQ(copy->SetSource(nodes[0], 0), S_OK);
  ASSERT_EQ(copy->SetTarget(nodes[1], 0), S_OK);
  EXPECT_EQ(target->AddEdge(copy), S_OK);
  EXPECT_EQ(copy->GetId(), edgeId);
}

}  // namespace
}  // namespace modeltest
