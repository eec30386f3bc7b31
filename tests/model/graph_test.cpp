// Graphs: ids and names given on add, the indexes and counts, duplicate edges, removal with the
// announcements a listener hears, flags, clearing, and the node name check across the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/model_internal.h"
#include "model_test_support.h"
#include "zep/guids.h"

namespace modeltest {
namespace {

using GraphTest = ModelTest;

// The number in the name goes on from graph to graph, so the test reads it from the first name and
// expects the next one: after "unset_g4" comes "unset_g5". It does not rely on where the counter
// starts.
TEST_F(GraphTest, NewGraphIsUnregisteredAndEmpty) {
  auto first = NewGraph();
  auto second = NewGraph();
  const std::string name = NameOf(first.Get());
  // Must hold before the number is read: the prefix is seven characters long, and std::stoul
  // throws when no digits follow.
  ASSERT_EQ(name.rfind("unset_g", 0), 0u);
  EXPECT_EQ(NameOf(second.Get()), "unset_g" + std::to_string(std::stoul(name.substr(7)) + 1));
  EXPECT_EQ(first->GetId(), ZEP_ID_UNASSIGNED);
  EXPECT_EQ(Text(first->GetGraphmlId()), "unset");
  EXPECT_EQ(first->GetFlags(), 1u);
  EXPECT_FALSE(first->IsSubgraph());
  // Both counts are written when the graph is made, so an empty graph reads "0" and not a missing
  // value.
  EXPECT_EQ(Value(first.Get(), "all::graph", "no_of_nodes"), "0");
  EXPECT_EQ(Value(first.Get(), "all::graph", "no_of_edges"), "0");
}

// Graphs, nodes and edges write some properties by name at every change; a property that was
// removed and made again is the one they write from then on.
TEST_F(GraphTest, PropertiesMadeAgainAfterRemovalAreWritten) {
  // Edges have no such property until it is declared, so without this line there would be no edge
  // value to check or remove.
  Declare("all::edge", "graphml_id", ZEP_DATA_TYPE_STRING);
  auto graph = AddedGraph();
  auto before = AddedNode(graph.Get());
  // An edge from the node to itself is allowed; it makes the edge count 1 with a single node.
  auto first = Connect(graph.Get(), before.Get(), 1, before.Get(), 1);
  ASSERT_EQ(zep::InternalOf(first.Get())->SetGraphmlId("first"), S_OK);
  ASSERT_EQ(Value(first.Get(), "all::edge", "graphml_id"), "first");
  // The counts and the edge's id have now been written once through the old properties. Only then
  // does replacing those show whether a later write still goes to a property found earlier.
  ASSERT_EQ(Value(graph.Get(), "all::graph", "no_of_nodes"), "1");
  ASSERT_EQ(Value(graph.Get(), "all::graph", "no_of_edges"), "1");
  const struct {
    const char* nameSpace;
    const char* name;
    std::int32_t dataType;
  } remade[] = {
      {"all::graph", "no_of_nodes", ZEP_DATA_TYPE_INT},     {"all::graph", "no_of_edges", ZEP_DATA_TYPE_INT},
      {"all::node", "node_type", ZEP_DATA_TYPE_STRING},     {"all::node", "plugin", ZEP_DATA_TYPE_STRING},
      {"all::node", "object_name", ZEP_DATA_TYPE_STRING},   {"all::node", "graphml_id", ZEP_DATA_TYPE_STRING},
      {"all::edge", "graphml_id", ZEP_DATA_TYPE_STRING},
  };
  // The old properties are held meanwhile, so that the new ones cannot take their place.
  std::vector<ZEPPtr<IZEPProperty>> removed;
  for (const auto& property : remade) {
    SCOPED_TRACE(std::string(property.nameSpace) + "::" + property.name);
    IZEPProperty* old = nullptr;
    ASSERT_EQ(manager_->FindProperty(property.nameSpace, property.name, &old), ZEP_S_EXISTS);
    removed.push_back(ZEPPtr<IZEPProperty>::Share(old));
    // S_FALSE is the answer for a property that is in use by now; the next test gets S_OK for one
    // removed before it makes any graph.
    EXPECT_EQ(manager_->RemovePropertyByName(property.nameSpace, property.name), S_FALSE);
    // A different pointer proves that a new property was made and that the old one was not handed
    // back.
    EXPECT_NE(Declare(property.nameSpace, property.name, property.dataType), old);
  }

  // The node is made after the replacement, so its type, plugin, name and GraphML id must all land
  // in the new properties.
  auto node = AddedNode(graph.Get());
  const std::string number = std::to_string(node->GetId());
  EXPECT_EQ(Value(node.Get(), "all::node", "node_type"), "op");
  EXPECT_EQ(Value(node.Get(), "all::node", "plugin"), "test");
  EXPECT_EQ(Value(node.Get(), "all::node", "object_name"), "op_" + number);
  EXPECT_EQ(Value(node.Get(), "all::node", "graphml_id"), "n" + number);
  EXPECT_EQ(Value(graph.Get(), "all::graph", "no_of_nodes"), "2");
  // The second edge, after the self-connection made above, so the rewritten count reads "2".
  auto edge = Connect(graph.Get(), before.Get(), 0, node.Get(), 0);
  EXPECT_EQ(Value(graph.Get(), "all::graph", "no_of_edges"), "2");
  ASSERT_NE(zep::InternalOf(edge.Get()), nullptr);
  EXPECT_EQ(zep::InternalOf(edge.Get())->SetGraphmlId("link"), S_OK);
  EXPECT_EQ(Value(edge.Get(), "all::edge", "graphml_id"), "link");
}

// ... and a property that was missing is written once it is made.
TEST_F(GraphTest, PropertiesMadeLaterAreWritten) {
  // Removed before any graph exists, so the graph below has never had this property.
  ASSERT_EQ(manager_->RemovePropertyByName("all::graph", "no_of_nodes"), S_OK);
  auto graph = AddedGraph();
  auto first = AddedNode(graph.Get());
  auto edge = Connect(graph.Get(), first.Get(), 0, first.Get(), 0);
  // SetGraphmlId is reached through the internal interface. The same pointer is used before and
  // after the property is made, so the edge itself has to notice the change.
  zep::IEdgeInternal* internal = zep::InternalOf(edge.Get());
  ASSERT_NE(internal, nullptr);
  // Twice each: once to find the property missing, once more to be told so again.
  for (const char* graphmlId : {"missing", "still_missing"}) {
    AddedNode(graph.Get());
    // A missing property is no error: the edge takes the id and only the property value stays
    // unwritten.
    EXPECT_EQ(internal->SetGraphmlId(graphmlId), S_OK);
  }
  EXPECT_EQ(Value(graph.Get(), "all::graph", "no_of_nodes"), "(none)");
  EXPECT_EQ(Value(edge.Get(), "all::edge", "graphml_id"), "(none)");

  Declare("all::graph", "no_of_nodes", ZEP_DATA_TYPE_INT);
  Declare("all::edge", "graphml_id", ZEP_DATA_TYPE_STRING);
  // The count was kept all along although it could not be written: one node at first, two from the
  // loop and this one make "4". Making the property does not write it; the next change does.
  AddedNode(graph.Get());
  EXPECT_EQ(internal->SetGraphmlId("found"), S_OK);
  EXPECT_EQ(Value(graph.Get(), "all::graph", "no_of_nodes"), "4");
  EXPECT_EQ(Value(edge.Get(), "all::edge", "graphml_id"), "found");
}

// The expected names are read while the table is built, before any rename. The refused cases stand
// before the one that renames the same graph, so each of them must leave the original name in
// place.
TEST_F(GraphTest, SetNameRules) {
  auto registered = AddedGraph();
  auto other = AddedGraph();
  auto loose = NewGraph();
  // A copy of the name, kept in a variable because the table below stores a pointer into its text.
  const std::string taken = NameOf(registered.Get());
  const struct {
    const char* what;
    IZEPGraph* graph;
    const char* name;
    ZEPResult expected;
    std::string after;
  } cases[] = {
      {"blank text", other.Get(), "  \t", E_INVALIDARG, NameOf(other.Get())},
      {"null", other.Get(), nullptr, E_INVALIDARG, NameOf(other.Get())},
      {"name of another top-level graph", other.Get(), taken.c_str(), ZEP_E_ALREADY_EXISTS, NameOf(other.Get())},
      {"registered graph", other.Get(), "renamed", S_OK, "renamed"},
      {"graph the model does not hold", loose.Get(), "free", S_OK, "free"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.graph->SetName(c.name), c.expected);
    EXPECT_EQ(NameOf(c.graph), c.after);
  }
  ZEPPtr<IZEPGraph> found;
  // The rename must also reach the model's lookup by name, not just the graph.
  EXPECT_EQ(model_->FindGraphByName("renamed", found.GetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), other.Get());
}

TEST_F(GraphTest, AddNodeGivesIdGraphmlIdAndName) {
  auto graph = AddedGraph();
  ZEPPtr<IZEPNode> untyped;
  ASSERT_EQ(model_->CreateInstance(&GUID_0E8D4F0A, untyped.PutVoid()), S_OK);
  EXPECT_EQ(untyped->GetId(), ZEP_ID_UNASSIGNED);
  EXPECT_EQ(Text(untyped->GetGraphmlId()), "unset");
  EXPECT_EQ(Text(untyped->GetName()), "unset");
  EXPECT_EQ(untyped->GetType(), nullptr);
  // A node needs a type before it can be added. It got no id either, as the check on the type
  // comes first.
  EXPECT_EQ(graph->AddNode(untyped.Get()), ZEP_E_INCOMPLETE);
  EXPECT_EQ(graph->AddNode(nullptr), E_INVALIDARG);

  auto node = NewNode();
  ASSERT_EQ(graph->AddNode(node.Get()), S_OK);
  const std::uint32_t id = node->GetId();
  EXPECT_EQ(id, graph->GetId() + 1);  // one sequence for graphs, nodes and edges
  const std::string number = std::to_string(id);
  EXPECT_EQ(Text(node->GetGraphmlId()), "n" + number);
  EXPECT_EQ(Text(node->GetName()), "op_" + number);
  EXPECT_EQ(Value(node.Get(), "all::node", "graphml_id"), "n" + number);
  EXPECT_EQ(Value(node.Get(), "all::node", "object_name"), "op_" + number);
  EXPECT_EQ(node->GetGraph(), graph.Get());
  EXPECT_EQ(graph->GetNodeCount(), 1u);
  EXPECT_EQ(Value(graph.Get(), "all::graph", "no_of_nodes"), "1");

  // The graph's reference is included here. Adding the node a second time must leave the count as
  // it is; an extra reference would keep the node alive after its removal.
  const std::uint32_t held = node->GetRefCount();
  EXPECT_EQ(graph->AddNode(node.Get()), ZEP_E_ALREADY_EXISTS);
  EXPECT_EQ(node->GetRefCount(), held);
  EXPECT_EQ(graph->GetNodeCount(), 1u);

  ZEPPtr<IZEPNode> found;
  ASSERT_EQ(graph->GetNodeById(id, found.GetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), node.Get());
  // The lookup hands out a reference of its own, which the caller has to release; found does so in
  // Reset.
  EXPECT_EQ(node->GetRefCount(), held + 1);
  found.Reset();
  ASSERT_EQ(graph->GetNodeByGraphmlId(("n" + number).c_str(), found.GetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), node.Get());
  found.Reset();
  // This value does not fit a signed 32-bit id, so it is a bad argument. An id in range that
  // nobody has is merely not found.
  EXPECT_EQ(graph->GetNodeById(0x80000000u, found.GetAddressOf()), E_INVALIDARG);
  EXPECT_EQ(graph->GetNodeById(id + 100, found.GetAddressOf()), ZEP_E_NOT_FOUND);
  EXPECT_FALSE(found);

  // A node keeps an id it already has; a second AssignId changes the id only.
  auto numbered = NewNode();
  // The first id also makes the name "op_7000" and the GraphML id "n7000". The second changes the
  // number alone, and adding the node keeps all three, so the id 7001 and the GraphML id "n7000"
  // differ on purpose.
  ASSERT_EQ(zep::InternalOf(numbered.Get())->AssignId(7000), S_OK);
  ASSERT_EQ(zep::InternalOf(numbered.Get())->AssignId(7001), S_OK);
  EXPECT_EQ(Text(numbered->GetName()), "op_7000");
  ASSERT_EQ(graph->AddNode(numbered.Get()), S_OK);
  EXPECT_EQ(numbered->GetId(), 7001u);
  EXPECT_EQ(Text(numbered->GetGraphmlId()), "n7000");
}

// The announcement goes out before the graph looks at where the node belongs, so a listener that
// hears NodeAdded cannot conclude that the node is in the graph. The result differs from that of a
// repeated add to the same graph, which is ZEP_E_ALREADY_EXISTS.
TEST_F(GraphTest, NodeOfAnotherGraphIsRefusedButAnnounced) {
  auto first = AddedGraph();
  auto second = AddedGraph();
  auto node = AddedNode(first.Get());
  auto listener = Listen();
  EXPECT_EQ(second->AddNode(node.Get()), E_UNEXPECTED);
  EXPECT_EQ(listener->events, std::vector<std::string>{"NodeAdded " + NameOf(node.Get())});
  // The refusal must leave both sides alone: nothing counted here, and the link to the first graph
  // unchanged.
  EXPECT_EQ(second->GetNodeCount(), 0u);
  EXPECT_EQ(node->GetGraph(), first.Get());
}

// AddNode settles a clash by renaming the newcomer, whereas SetName refuses a taken name. If the
// model already numbers the name, the next number is appended directly; otherwise the new name
// gets an underscore and a number from 0.
TEST_F(GraphTest, DuplicateNamesInAGraphAreMadeUnique) {
  zep::IGraphModelInternal* internal = zep::InternalOf(model_.Get());
  // This call uses up number 0 for "filter", so the clash below yields "filter1" and not
  // "filter0".
  internal->NextNameNumber("filter");  // the model now numbers "filter": the next is 1
  const struct {
    const char* what;
    bool registered;
    const char* name;
    const char* renamed;
  } cases[] = {
      {"top-level graph, numbered name", true, "filter", "filter1"},
      {"top-level graph, name without number", true, "solo", "solo_0"},
      {"graph the model does not hold", false, "single", "single_0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto graph = c.registered ? AddedGraph() : NewGraph();
    auto first = NewNode();
    auto second = NewNode();
    ASSERT_EQ(first->SetName(c.name), S_OK);
    ASSERT_EQ(second->SetName(c.name), S_OK);  // not in a graph yet: nothing to check against
    ASSERT_EQ(graph->AddNode(first.Get()), S_OK);
    ASSERT_EQ(graph->AddNode(second.Get()), S_OK);
    EXPECT_EQ(Text(first->GetName()), c.name);
    EXPECT_EQ(Text(second->GetName()), c.renamed);
    // The property has to carry the name given by the graph, not the one that was set before the
    // add.
    EXPECT_EQ(Value(second.Get(), "all::node", "object_name"), c.renamed);
    // Both are in every index: both removals find all their entries.
    EXPECT_EQ(graph->RemoveNode(first.Get()), S_OK);
    EXPECT_EQ(graph->RemoveNode(second.Get()), S_OK);
  }
}

// Names are compared across the graphs that the model holds. A graph outside the model contributes
// no names, but its own nodes are still checked against those of the model.
TEST_F(GraphTest, NodeNamesAreUniqueAcrossTopLevelGraphs) {
  auto first = AddedGraph();
  auto second = AddedGraph();
  auto loose = NewGraph();
  auto a = AddedNode(first.Get());
  auto b = AddedNode(second.Get());
  auto c = AddedNode(loose.Get());
  // The node is in a graph that the model does not hold, so "inner" stays free for the others.
  ASSERT_EQ(c->SetName("inner"), S_OK);

  const struct {
    const char* what;
    IZEPNode* node;
    std::string name;
    ZEPResult expected;
  } cases[] = {
      {"its own name", a.Get(), NameOf(a.Get()), ZEP_E_ALREADY_EXISTS},
      {"name of a node of another top-level graph", a.Get(), NameOf(b.Get()), ZEP_E_ALREADY_EXISTS},
      {"name used only outside the top-level graphs", a.Get(), "inner", S_OK},
      {"a node outside the top-level graphs takes a top-level name", c.Get(), NameOf(b.Get()), ZEP_E_ALREADY_EXISTS},
      {"blank", a.Get(), " \n", E_INVALIDARG},
  };
  // The cases run in order and build on each other: the third gives the first node the name
  // "inner", and the blank name at the end is refused, so that node still carries "inner"
  // afterwards. Setting a node's own current name is refused like a clash.
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    EXPECT_EQ(item.node->SetName(item.name.c_str()), item.expected);
  }
  // The question is put to one graph but answered for the whole model: the name checked further
  // down belonged to a node of the second graph.
  zep::IGraphInternal* check = zep::InternalOf(first.Get());
  EXPECT_FALSE(check->IsNodeNameFree("inner"));  // a carries it now
  // Read before the removal, while the name is known to be taken.
  const std::string bName = NameOf(b.Get());
  ASSERT_EQ(second->RemoveNode(b.Get()), S_OK);
  EXPECT_TRUE(check->IsNodeNameFree(bName.c_str()));
  // Taking the graph out of the model frees the names of all its nodes at once. The name is free
  // even though a node in the loose graph is still called "inner". Adding the graph again must
  // bring its names back.
  ASSERT_EQ(model_->RemoveGraph(first.Get()), S_OK);
  EXPECT_TRUE(check->IsNodeNameFree("inner"));
  ASSERT_EQ(model_->AddGraph(first.Get()), S_OK);
  EXPECT_FALSE(check->IsNodeNameFree("inner"));
}

// The answer of the name check must equal a walk over every node of every top-level graph,
// whatever sequence of adds, removals, renames, graph registrations and clears led there.
TEST_F(GraphTest, NameCheckAgreesWithAWalkOverTheTopLevelGraphs) {
  // The slow answer that the quick check is measured against. It makes a new enumerator for each
  // question and reads the current names, so it keeps nothing that could be out of date.
  const auto walkSaysFree = [&](const std::string& name) {
    ZEPPtr<IZEPGraphEnum> graphs;
    EXPECT_EQ(model_->CreateInstance(&GUID_BA947A57, graphs.PutVoid()), S_OK);
    IZEPGraph* graph = nullptr;
    for (ZEPResult walk = graphs->GetFirst(&graph); walk == S_OK; walk = graphs->GetNext(&graph)) {
      for (IZEPNode* node : Nodes(graph)) {
        if (Text(node->GetName()) == name) return false;
      }
    }
    return true;
  };
  std::vector<ZEPPtr<IZEPGraph>> graphs = {AddedGraph(), AddedGraph(), NewGraph()};
  // Records which of the three graphs the model holds at the moment, at the same positions as the
  // graphs; every change below has to update it.
  std::vector<bool> registered = {true, true, false};
  // A second node "a" in a graph can be renamed to "a_0", which is also in the pool. So names made
  // by the graph clash with names that were chosen, and that is where counting goes wrong most
  // easily.
  const std::vector<std::string> pool = {"a", "b", "c", "a_0", "b_0", "a_1"};
  // Every name ever met stays in this set. A name that is no longer used is therefore still asked
  // for, which catches an entry that was not taken away.
  std::set<std::string> seen(pool.begin(), pool.end());
  // The seed is fixed and the standard prescribes the generator's output, so a failing step can be
  // run again.
  std::mt19937 random(20240517);
  // The remainder is used and not a standard distribution, whose results may differ between
  // library implementations. The slight unevenness does not matter here. n must not be 0, hence
  // the checks for an empty node list below.
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };

  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const std::size_t g = pick(graphs.size());
    IZEPGraph* graph = graphs[g].Get();
    // A copy of the pointers, so removing a node below does not disturb the list that it was
    // picked from.
    const std::vector<IZEPNode*> nodes = Nodes(graph);
    // Out of ten values three add, two remove, two rename and one moves the graph in or out of the
    // model. The last two clear, but only in one of 4 and one of 8 cases: a graph in about 1 of 40
    // steps and the model in about 1 of 80. More clears would keep the graphs too small for names
    // to clash.
    switch (pick(10)) {
      case 0:
      case 1:
      case 2: {
        auto node = NewNode(0, 0);
        node->SetName(pool[pick(pool.size())].c_str());
        graph->AddNode(node.Get());
        break;
      }
      case 3:
      case 4:
        if (!nodes.empty()) graph->RemoveNode(nodes[pick(nodes.size())]);
        break;
      case 5:
      case 6:
        // The rename may be refused because the name is taken. The result is ignored: either way
        // both answers must agree afterwards.
        if (!nodes.empty()) nodes[pick(nodes.size())]->SetName(pool[pick(pool.size())].c_str());
        break;
      case 7:
        if (registered[g]) {
          // The graph keeps its nodes while it is out of the model, so taking it out and putting
          // it back moves a whole set of names at once.
          EXPECT_EQ(model_->RemoveGraph(graph), S_OK);
        } else {
          EXPECT_EQ(model_->AddGraph(graph), S_OK);
        }
        registered[g] = !registered[g];
        break;
      case 8:
        if (pick(4) == 0) graph->Clear();
        break;
      default:
        if (pick(8) == 0) {
          // Ids start again at 0, so the old graphs go before new ones are made.
          model_->Clear();
          // The assignment alone would not do: its right side is built first, while the old graphs
          // are still alive. From here on graph and nodes point at released objects and must not
          // be used in this step.
          graphs.clear();
          graphs = {AddedGraph(), AddedGraph(), NewGraph()};
          registered = {true, true, false};
        }
        break;
    }
    // Reads the graphs afresh, as the step may have replaced them. The loose graph's names are
    // collected as well; they have to count as free unless a graph of the model uses them too.
    for (IZEPGraph* each : {graphs[0].Get(), graphs[1].Get(), graphs[2].Get()}) {
      for (IZEPNode* node : Nodes(each)) seen.insert(Text(node->GetName()));
    }
    // Fetched again in every step for the same reason. This graph may be out of the model just
    // now, and the answer must still be about the model's graphs.
    zep::IGraphInternal* check = zep::InternalOf(graphs[0].Get());
    for (const std::string& name : seen) {
      // Stops at the first disagreement, because later steps would only repeat it. The trace shows
      // the step and the message shows the name.
      ASSERT_EQ(check->IsNodeNameFree(name.c_str()), walkSaysFree(name)) << name;
    }
  }
}

TEST_F(GraphTest, EdgesGetIdsAndDuplicatesAreRefused) {
  auto graph = AddedGraph();
  auto a = AddedNode(graph.Get());
  auto b = AddedNode(graph.Get());

  // An edge without an id has no name at all, while a node in that state is called "unset".
  auto loose = NewEdge();
  EXPECT_EQ(loose->GetId(), ZEP_ID_UNASSIGNED);
  EXPECT_EQ(Text(loose->GetGraphmlId()), "unset");
  EXPECT_EQ(loose->GetName(), nullptr);
  EXPECT_EQ(loose->GetSourceNode(), nullptr);
  EXPECT_EQ(loose->GetTargetPortIndex(), ZEP_ID_UNASSIGNED);
  // An edge needs both of its ends before it can be added.
  EXPECT_EQ(graph->AddEdge(loose.Get()), ZEP_E_INCOMPLETE);
  // The port does not exist, which is reported, yet the edge keeps the node and the index. A
  // failed SetSource therefore does not mean that the edge is unchanged.
  EXPECT_EQ(loose->SetSource(a.Get(), 5), E_UNEXPECTED);  // a has two outputs
  EXPECT_EQ(loose->GetSourceNode(), a.Get());
  EXPECT_EQ(loose->GetSourcePortIndex(), 5u);

  auto edge = Connect(graph.Get(), a.Get(), 1, b.Get(), 0);
  const std::string number = std::to_string(edge->GetId());
  EXPECT_EQ(Text(edge->GetGraphmlId()), "e" + number);
  EXPECT_EQ(Text(edge->GetName()), "edge_" + number);
  EXPECT_EQ(edge->GetGraph(), graph.Get());
  EXPECT_EQ(Value(graph.Get(), "all::graph", "no_of_edges"), "1");

  // The same output port to the same input port once more: refused and taken off both nodes.
  ZEPResult added = S_OK;
  // The last argument receives the result of the add, which is expected to fail here.
  auto twin = Connect(graph.Get(), a.Get(), 1, b.Get(), 0, &added);
  EXPECT_EQ(added, ZEP_E_ALREADY_EXISTS);
  // The twin was attached to both nodes before the graph could see that it is a duplicate. All
  // counts must be back at 1, on the ports as well as on the nodes.
  EXPECT_EQ(a->GetOutputPort(1)->GetEdgeCount(), 1u);
  EXPECT_EQ(b->GetInputPort(0)->GetEdgeCount(), 1u);
  EXPECT_EQ(a->GetOutgoingEdgeCount(), 1u);
  EXPECT_EQ(b->GetIncomingEdgeCount(), 1u);
  EXPECT_EQ(graph->GetEdgeCount(), 1u);
  EXPECT_EQ(graph->AddEdge(edge.Get()), E_FAIL);  // already in, id reserved

  // Other ports are other edges; a preset GraphML id is kept, the name follows the id.
  auto named = NewEdge();
  ASSERT_EQ(zep::InternalOf(named.Get())->SetGraphmlId("wire"), S_OK);
  ASSERT_EQ(named->SetSource(a.Get(), 1), S_OK);
  ASSERT_EQ(named->SetTarget(b.Get(), 1), S_OK);
  ASSERT_EQ(graph->AddEdge(named.Get()), S_OK);
  EXPECT_EQ(Text(named->GetGraphmlId()), "wire");
  EXPECT_EQ(Text(named->GetName()), "edge_" + std::to_string(named->GetId()));

  // The edge is already in the graph, so changing its GraphML id must move it in the index: the
  // new id finds it and the old one no longer does.
  ASSERT_EQ(zep::InternalOf(named.Get())->SetGraphmlId("cable"), S_OK);
  ZEPPtr<IZEPEdge> found;
  EXPECT_EQ(graph->GetEdgeByGraphmlId("cable", found.GetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), named.Get());
  found.Reset();
  EXPECT_EQ(graph->GetEdgeByGraphmlId("wire", found.GetAddressOf()), ZEP_E_NOT_FOUND);
  EXPECT_EQ(graph->GetEdgeById(named->GetId(), found.GetAddressOf()), S_OK);
  // The first edge and the named one; neither the incomplete edge nor the twin may be counted.
  EXPECT_EQ(graph->GetEdgeCount(), 2u);
}

// Fixes the exact events and their order, since listeners see the state between the steps of an
// add.
TEST_F(GraphTest, AddingAnnouncesOnlyWhatIsRegistered) {
  auto graph = AddedGraph();
  auto loose = NewGraph();
  auto listener = Listen();
  const std::string g = NameOf(graph.Get());

  auto node = NewNode();
  ASSERT_EQ(graph->AddNode(node.Get()), S_OK);
  const std::string n = std::to_string(node->GetId());
  // The GraphML id is announced while the node is still called "unset", because the name is given
  // after it. The count changes before NodeAdded, so a listener told of the node already finds it
  // counted, and by then the node has its final name.
  EXPECT_EQ(listener->events, (std::vector<std::string>{
                                  "NodePropertyChanging unset all::node::graphml_id=n" + n,
                                  "GraphPropertyChanging " + g + " all::graph::no_of_nodes=1",
                                  "NodeAdded op_" + n,
                              }));
  auto other = AddedNode(graph.Get());
  // Drops the events of adding the second node, so the list below holds those of the edge alone.
  listener->events.clear();
  auto edge = Connect(graph.Get(), node.Get(), 0, other.Get(), 0);
  EXPECT_EQ(listener->events, (std::vector<std::string>{
                                  "GraphPropertyChanging " + g + " all::graph::no_of_edges=1",
                                  "EdgeAdded " + NameOf(edge.Get()),
                              }));

  // A graph the model does not hold announces nothing; a node it adds announces once it has
  // its own id.
  listener->events.clear();
  auto quiet = NewNode();
  ASSERT_EQ(loose->AddNode(quiet.Get()), S_OK);
  // The change of the node's own property is still heard, but neither the graph's count nor
  // NodeAdded is.
  EXPECT_EQ(listener->events, (std::vector<std::string>{"NodePropertyChanging unset all::node::graphml_id=n" +
                                                        std::to_string(quiet->GetId())}));
}

// Three nodes are joined in a triangle. Removing b takes ab and bc with it and leaves ac, so both
// the removed and the kept edges can be checked.
TEST_F(GraphTest, RemovingANodeRemovesItsEdgesWithoutAnnouncingThem) {
  auto graph = AddedGraph();
  auto a = AddedNode(graph.Get());
  auto b = AddedNode(graph.Get());
  auto c = AddedNode(graph.Get());
  auto ab = Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
  auto bc = Connect(graph.Get(), b.Get(), 1, c.Get(), 1);
  auto ac = Connect(graph.Get(), a.Get(), 1, c.Get(), 0);
  auto listener = Listen();
  const std::string g = NameOf(graph.Get());

  ASSERT_EQ(graph->RemoveNode(b.Get()), S_OK);
  // The edge count goes from 3 to 1 in a single change, and there is no EdgeRemoving for either
  // edge. A listener that tracks edges has to work them out from NodeRemoving, which comes first,
  // while the node is still in place.
  EXPECT_EQ(listener->events, (std::vector<std::string>{
                                  "NodeRemoving " + NameOf(b.Get()),
                                  "GraphPropertyChanging " + g + " all::graph::no_of_nodes=2",
                                  "GraphPropertyChanging " + g + " all::graph::no_of_edges=1",
                              }));
  EXPECT_EQ(b->GetGraph(), nullptr);
  EXPECT_EQ(b->GetIncomingEdgeCount() + b->GetOutgoingEdgeCount(), 0u);
  EXPECT_EQ(a->GetOutgoingEdgeCount(), 1u);
  EXPECT_EQ(c->GetIncomingEdgeCount(), 1u);
  EXPECT_EQ(a->GetOutputPort(0)->GetEdgeCount(), 0u);
  // The edges outlive the removal because the test holds them; they must no longer point at any
  // node or graph.
  EXPECT_EQ(ab->GetSourceNode(), nullptr);
  EXPECT_EQ(ab->GetGraph(), nullptr);
  EXPECT_EQ(bc->GetTargetNode(), nullptr);
  EXPECT_EQ(graph->GetEdgeCount(), 1u);
  EXPECT_EQ(Value(graph.Get(), "all::graph", "no_of_edges"), "1");
  auto idManager = Query<IZEPIdManager>(GUID_F9E67198);
  // The node and its edge still know their old numbers, but these are free again. The id of the
  // remaining edge must stay reserved.
  EXPECT_FALSE(idManager->IsReserved(static_cast<std::int32_t>(b->GetId())));
  EXPECT_FALSE(idManager->IsReserved(static_cast<std::int32_t>(ab->GetId())));
  EXPECT_TRUE(idManager->IsReserved(static_cast<std::int32_t>(ac->GetId())));

  // What is not in the graph is announced and then not found.
  listener->events.clear();
  // The announcement precedes the search, so a listener may hear of a removal that does not take
  // place.
  EXPECT_EQ(graph->RemoveNode(b.Get()), ZEP_E_NOT_FOUND);
  EXPECT_EQ(graph->RemoveEdge(ab.Get()), ZEP_E_NOT_FOUND);
  EXPECT_EQ(listener->Only("NodeRemoving"), std::vector<std::string>{"NodeRemoving " + NameOf(b.Get())});
  EXPECT_EQ(listener->Only("EdgeRemoving"), std::vector<std::string>{"EdgeRemoving " + NameOf(ab.Get())});

  listener->events.clear();
  ASSERT_EQ(graph->RemoveEdge(ac.Get()), S_OK);
  // An edge removed by itself is announced, unlike the edges that go with their node.
  EXPECT_EQ(listener->events, (std::vector<std::string>{
                                  "EdgeRemoving " + NameOf(ac.Get()),
                                  "GraphPropertyChanging " + g + " all::graph::no_of_edges=0",
                              }));
  EXPECT_EQ(a->GetOutgoingEdgeCount(), 0u);
}

// An id that something else released already: the removal reports it and still completes, so
// that the graph's reference is not kept for good.
TEST_F(GraphTest, RemovalCompletesWhenTheIdWasReleasedElsewhere) {
  auto graph = AddedGraph();
  auto a = AddedNode(graph.Get());
  auto b = AddedNode(graph.Get());
  auto edge = Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
  auto idManager = Query<IZEPIdManager>(GUID_F9E67198);
  // Gives the ids back without the graph's knowledge, so that its own attempt to release them
  // fails later.
  for (const std::uint32_t id : {edge->GetId(), a->GetId()}) {
    ASSERT_EQ(idManager->Unreserve(static_cast<std::int32_t>(id)), S_OK);
  }
  // The edge goes first, so the node has no edges left when it is removed and the error reported
  // there comes from its own id.
  EXPECT_EQ(graph->RemoveEdge(edge.Get()), E_UNEXPECTED);
  EXPECT_EQ(edge->GetGraph(), nullptr);
  // Only the test's reference is left, which proves that the graph let go of its own despite the
  // error.
  EXPECT_EQ(edge->GetRefCount(), 1u);
  EXPECT_EQ(graph->RemoveNode(a.Get()), E_UNEXPECTED);
  EXPECT_EQ(a->GetGraph(), nullptr);
  EXPECT_EQ(a->GetRefCount(), 1u);
  // Only b remains, and the property agrees with the count, so the bookkeeping after the failed
  // release was done as well.
  EXPECT_EQ(graph->GetNodeCount(), 1u);
  EXPECT_EQ(Value(graph.Get(), "all::graph", "no_of_nodes"), "1");
}

TEST_F(GraphTest, FlagsAfterEachKindOfChange) {
  auto graph = AddedGraph();
  auto a = AddedNode(graph.Get());
  auto b = AddedNode(graph.Get());
  ZEPPtr<IZEPEdge> edge;
  ZEPPtr<IZEPNode> extra;
  // The cases share these objects and run in order: the edge and the extra node are made by the
  // first two changes and removed by the next two. Moving a case means checking what it relies on.
  const struct {
    const char* what;
    std::function<void()> change;
    // The exact bits expected after the change. 56 is 8 + 16 + 32 and stands for a change of
    // content; adding a node puts 1024 on top, which makes 1080, and adding an edge puts 2048 on
    // top, which makes 2104. Changes of names and properties set 8 on the model and nothing on the
    // graph.
    std::uint64_t model;
    std::uint64_t graph;
  } cases[] = {
      {"add node", [&] { extra = AddedNode(graph.Get()); }, 1024 | 56, 56},
      {"add edge", [&] { edge = Connect(graph.Get(), a.Get(), 0, b.Get(), 0); }, 2048 | 56, 56},
      {"remove edge", [&] { graph->RemoveEdge(edge.Get()); }, 56, 56},
      {"remove node", [&] { graph->RemoveNode(extra.Get()); }, 56, 56},
      {"graph property", [&] { graph->SetPropertyValueText("all::graph", "no_of_nodes", "9"); }, 8, 0},
      {"node property", [&] { a->SetPropertyValueText("all::node", "weight", "2.5"); }, 8, 0},
      {"graph name", [&] { graph->SetName("flagged"); }, 8, 0},
      {"model name", [&] { model_->SetName("flags"); }, 8, 0},
  };
  // Flag 64 (descriptors optional) stays: without it the untyped test nodes would be refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model_->ClearFlags(~ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL);
    graph->ClearFlags(~0ull);
    c.change();
    // Compared for equality, so a bit set by mistake fails the test just as a missing one does.
    EXPECT_EQ(model_->GetFlags(), c.model | ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL);
    EXPECT_EQ(graph->GetFlags(), c.graph);
  }

  // Clearing a graph clears the model's change bits and leaves the graph at exactly 1.
  model_->SetFlags(~0ull);
  // With every bit set beforehand, the result shows exactly which ones Clear takes away: 8, 16 and
  // 32 on the model, and all but the lowest on the graph.
  graph->SetFlags(~0ull);
  ASSERT_EQ(graph->Clear(), S_OK);
  EXPECT_EQ(model_->GetFlags(), ~0ull & ~56ull);
  EXPECT_EQ(graph->GetFlags(), 1u);
}

TEST_F(GraphTest, ClearEmptiesAGraphThatStaysRegistered) {
  auto graph = AddedGraph();
  auto a = AddedNode(graph.Get());
  auto b = AddedNode(graph.Get());
  auto edge = Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
  auto listener = Listen();

  ASSERT_EQ(graph->Clear(), S_OK);
  // One event stands for everything: no removal is announced for the nodes and edges, nor any
  // change of the counts.
  EXPECT_EQ(listener->events, std::vector<std::string>{"GraphCleared " + NameOf(graph.Get())});
  EXPECT_EQ(graph->GetNodeCount(), 0u);
  EXPECT_EQ(graph->GetEdgeCount(), 0u);
  EXPECT_TRUE(Nodes(graph.Get()).empty());
  // Nodes and edges that are still held elsewhere must be detached too, or they would point into a
  // graph that no longer lists them.
  EXPECT_EQ(a->GetGraph(), nullptr);
  EXPECT_EQ(edge->GetSourceNode(), nullptr);
  EXPECT_EQ(a->GetOutgoingEdgeCount(), 0u);
  auto idManager = Query<IZEPIdManager>(GUID_F9E67198);
  EXPECT_FALSE(idManager->IsReserved(static_cast<std::int32_t>(a->GetId())));

  // Still the model's graph: it can be filled again and removed.
  EXPECT_EQ(graph->AddNode(a.Get()), S_OK);
  // The node above was accepted again although it kept its old number, whose reservation had been
  // given up. The model must still find the graph, as clearing it does not take it out.
  EXPECT_EQ(model_->RemoveGraph(graph.Get()), S_OK);
}

// The enumerator copies the list when it is made, so a caller can change the graph during a walk,
// but does not see nodes added since.
TEST_F(GraphTest, EnumeratorsAreSnapshotsInIdOrder) {
  auto graph = AddedGraph();
  auto a = AddedNode(graph.Get());
  auto b = AddedNode(graph.Get());
  // Runs from the later node to the earlier one, so the order of the nodes cannot come from the
  // direction of the edge.
  auto edge = Connect(graph.Get(), b.Get(), 0, a.Get(), 0);
  ZEPPtr<IZEPNodeEnum> nodes;
  ASSERT_EQ(graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid()), S_OK);
  // Added after the enumerator was made; the count below must stay at 2.
  AddedNode(graph.Get());
  EXPECT_EQ(nodes->GetCount(), 2u);
  IZEPNode* first = nullptr;
  ASSERT_EQ(nodes->GetFirst(&first), S_OK);
  EXPECT_EQ(first, a.Get());

  ZEPPtr<IZEPEdgeEnum> edges;
  ASSERT_EQ(graph->CreateInstance(&GUID_F380EC33, edges.PutVoid()), S_OK);
  EXPECT_EQ(edges->GetCount(), 1u);
  ZEPPtr<IZEPReference> none;
  // A graph makes enumerators for its nodes and edges only. The one for graphs comes from the
  // model.
  EXPECT_EQ(graph->CreateInstance(&GUID_BA947A57, none.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(graph->CreateInstance(&GUID_A5BC1201, nullptr), E_INVALIDARG);

  // Nodes and edges made through the graph are not in it yet.
  ZEPPtr<IZEPNode> made;
  // The graph acts as a factory here: making a node and adding it are separate steps, and a caller
  // who forgets AddNode has a node without a graph.
  ASSERT_EQ(graph->CreateInstance(&GUID_0E8D4F0A, made.PutVoid()), S_OK);
  EXPECT_EQ(made->GetGraph(), nullptr);
}

}  // namespace
}  // namespace modeltest
