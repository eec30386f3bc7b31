// The graph model: construction and its companion objects, the factory, the graph registry,
// renaming, clearing and the set-up of nodes from node specification files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/graph_model.h"
#include "model/model_internal.h"
#include "model_test_support.h"
#include "zep/config.h"
#include "zep/graphml.h"
#include "zep/guids.h"
#include "zep/layout.h"

namespace modeltest {
namespace {

// A failed EnumGraphs gives an empty list, and the walk stops at the first result other than S_OK,
// so the end of the list and an error both end it. The names come in the order in which the
// enumerator hands the graphs out; the tests compare that order too.
std::vector<std::string> GraphNames(IZEPGraphModel* model) {
  std::vector<std::string> names;
  ZEPPtr<IZEPGraphEnum> graphs;
  if (ZEPFailed(model->EnumGraphs(&GUID_BA947A57, graphs.GetAddressOf()))) return names;
  IZEPGraph* graph = nullptr;
  for (ZEPResult walk = graphs->GetFirst(&graph); walk == S_OK; walk = graphs->GetNext(&graph)) {
    names.push_back(NameOf(graph));
  }
  return names;
}

using GraphModelTest = ModelTest;

// The flags start at 65, which is 64 + 1; 64 is the bit that tolerates missing descriptors, and
// Clear brings the model back to the same value.
TEST_F(GraphModelTest, ConstructionMakesAndRegistersItsCompanions) {
  EXPECT_EQ(Text(model_->GetName()), "untitled.graphml");
  EXPECT_EQ(model_->GetFlags(), 65u);

  const struct {
    const char* what;
    GUID iid;
  } objects[] = {
      {"property manager", GUID_A37D412B}, {"user-defined types", GUID_E4DD7720}, {"config manager", GUID_D75CB38A},
      {"reader", GUID_0590C57D},           {"writer", GUID_B5F9C56F},         {"graphml helper", GUID_87019442},
      {"id manager", GUID_F9E67198},       {"broadcaster", GUID_DD3EF7C7},
  };
  // Each companion exists once per model. Two queries must give the same pointer, and the second
  // must add exactly one reference for its caller.
  for (const auto& object : objects) {
    SCOPED_TRACE(object.what);
    ZEPPtr<IZEPReference> first;
    ASSERT_EQ(model_->QueryObject(&object.iid, first.PutVoid()), S_OK);
    ASSERT_TRUE(first);
    // Read between the two queries: the reference held by first is already counted, so the second
    // query alone accounts for the one that is added.
    const std::uint32_t count = first->GetRefCount();
    ZEPPtr<IZEPReference> second;
    ASSERT_EQ(model_->QueryObject(&object.iid, second.PutVoid()), S_OK);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(second->GetRefCount(), count + 1);
  }

  // This is the graph's own kind. CreateInstance makes graphs, but a graph is no companion, so the
  // query refuses it and leaves the pointer empty.
  ZEPPtr<IZEPReference> none;
  EXPECT_EQ(model_->QueryObject(&GUID_B6F8548B, none.PutVoid()), E_NOINTERFACE);
  EXPECT_FALSE(none);
  // The kind is one that was just found, so the null output pointer alone causes the refusal.
  EXPECT_EQ(model_->QueryObject(&GUID_A37D412B, nullptr), E_INVALIDARG);

  // The reader and the writer are one object, registered under both categories.
  auto reader = Query<IZEPFileReader>(GUID_0590C57D);
  auto writer = Query<IZEPFileWriter>(GUID_B5F9C56F);
  EXPECT_EQ(Text(reader->GetExtension()), ".graphml");
  EXPECT_EQ(Text(writer->GetExtension()), ".graphml");
  const auto readers = host_.registry->InCategory("readers");
  const auto writers = host_.registry->InCategory("writers");
  ASSERT_EQ(readers.size(), 1u);
  ASSERT_EQ(writers.size(), 1u);
  // One object can have a different address for each of its interfaces. Each entry is therefore
  // compared with the pointer queried for the interface it names, and the entry's iface must say
  // which one that is.
  EXPECT_EQ(readers[0].object, static_cast<void*>(reader.Get()));
  EXPECT_TRUE(readers[0].iface == GUID_0590C57D);
  EXPECT_EQ(writers[0].object, static_cast<void*>(writer.Get()));
  EXPECT_TRUE(writers[0].iface == GUID_B5F9C56F);
  EXPECT_EQ(host_.registry->InCategory("layouts").size(), 1u);
}

// Uses a context of its own, so that taking a service away does not disturb the model and host of
// the fixture.
TEST_F(GraphModelTest, ConstructionWithoutPluginRegistryFails) {
  zephost::ReferenceContextOptions options;
  options.messages = zephost::MessageSinkKind::None;
  options.progress = zephost::ProgressSinkKind::None;
  zephost::ReferenceContext bare = zephost::CreateReferenceContext(options);
  auto* context = dynamic_cast<zephost::Context*>(bare.context.Get());
  ASSERT_NE(context, nullptr);
  // If the service were not really taken out here, construction would succeed and the test would
  // say nothing about its absence.
  ASSERT_TRUE(context->RemoveService(GUID_7B6ADF96));

  zep::ZEPGraphModel* raw = nullptr;
  ZEPResult constructed = S_OK;
  // Two results come back: the return value tells that the call itself went through, and
  // constructed tells whether the model could set itself up. A caller that looks at the first
  // alone would miss the failure.
  ASSERT_EQ(zep::CreateGraphModel(bare.context.Get(), "untitled.graphml", &raw, &constructed), S_OK);
  // The pointer is wrapped before anything is checked, so that the model is released at the end of
  // the test although its construction failed.
  auto model = ZEPPtr<IZEPGraphModel>::Adopt(raw);
  EXPECT_TRUE(ZEPFailed(constructed));
  // The host still holds the registry object after the service was removed, so it can be asked
  // directly: the failed model must have left no reader in it.
  EXPECT_TRUE(bare.registry->InCategory("readers").empty());
}

// The model makes graphs, nodes, edges and the graph enumerator. The node enumerator is refused
// here because a graph makes that one, while a graph in turn refuses the graph enumerator.
TEST_F(GraphModelTest, CreateInstanceMakesEachKindOrRefuses) {
  const struct {
    const char* what;
    GUID kind;
    ZEPResult expected;
  } cases[] = {
      {"graph", GUID_B6F8548B, S_OK},
      {"node", GUID_0E8D4F0A, S_OK},
      {"edge", GUID_E6C86024, S_OK},
      {"graph enumerator", GUID_BA947A57, S_OK},
      {"node enumerator", GUID_A5BC1201, E_NOINTERFACE},
      {"layout", GUID_EF79EDD9, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZEPPtr<IZEPReference> object;
    EXPECT_EQ(model_->CreateInstance(&c.kind, object.PutVoid()), c.expected);
    // A refused kind must leave the output pointer empty, so the pointer and the result have to
    // agree in both directions.
    EXPECT_EQ(static_cast<bool>(object), c.expected == S_OK);
    if (object) {
      // The caller's reference is the only one: the model does not hold on to an object merely
      // because it made it.
      EXPECT_EQ(object->GetRefCount(), 1u);
    }
  }
  EXPECT_EQ(model_->CreateInstance(&GUID_B6F8548B, nullptr), E_INVALIDARG);
}

// Follows two graphs of the same name through the registry. The first takes the name; the second
// is refused when added and not found when removed, which shows that a matching name is not enough
// to identify a graph.
TEST_F(GraphModelTest, GraphRegistryAddsFindsAndRemoves) {
  auto listener = Listen();
  auto first = NewGraph();
  auto second = NewGraph();
  ASSERT_EQ(first->SetName("dup"), S_OK);
  ASSERT_EQ(second->SetName("dup"), S_OK);  // neither is registered yet

  // Starts from no flags at all, so that the bits found after AddGraph were set by it.
  model_->ClearFlags(~0ull);
  ASSERT_EQ(model_->AddGraph(first.Get()), S_OK);
  // Ids start at 0 and nothing was added before. The GraphML id is the name followed by the id, so
  // "dup" and 0 give "dup0".
  EXPECT_EQ(first->GetId(), 0u);
  EXPECT_EQ(Text(first->GetGraphmlId()), "dup0");
  EXPECT_EQ(Value(first.Get(), "all::graph", "graphml_id"), "dup0");
  // 56 is 8 + 16 + 32. The mask lets other bits be set as well, whereas the check after the
  // removal wants exactly 8.
  EXPECT_EQ(model_->GetFlags() & 56u, 56u);
  GUID kind{};
  void* parent = nullptr;
  ASSERT_EQ(first->GetParent(&kind, &parent), S_OK);
  EXPECT_TRUE(kind == GUID_D9C963FC);
  EXPECT_EQ(parent, static_cast<void*>(model_.Get()));
  EXPECT_EQ(listener->Only("GraphAdded"), std::vector<std::string>{"GraphAdded dup"});

  EXPECT_EQ(model_->AddGraph(second.Get()), ZEP_E_ALREADY_EXISTS);
  // The refusal must come before an id is given, or the refused graph would keep one.
  EXPECT_EQ(second->GetId(), ZEP_ID_UNASSIGNED);

  // Taken while the model holds the graph, so the model's reference is included. A successful find
  // adds one to it, and the removal later brings the count to one below it.
  const std::uint32_t held = first->GetRefCount();
  ZEPPtr<IZEPGraph> found;
  ASSERT_EQ(model_->FindGraphByName("dup", found.GetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), first.Get());
  EXPECT_EQ(first->GetRefCount(), held + 1);
  found.Reset();
  ASSERT_EQ(model_->FindGraphByGraphmlId("dup0", found.GetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), first.Get());
  found.Reset();
  EXPECT_EQ(model_->FindGraphByName("nothing", found.GetAddressOf()), ZEP_E_NOT_FOUND);
  EXPECT_EQ(model_->FindGraphByName(nullptr, found.GetAddressOf()), E_INVALIDARG);

  EXPECT_EQ(model_->RemoveGraph(second.Get()), ZEP_E_NOT_FOUND);  // same name, never added
  EXPECT_EQ(model_->RemoveGraph(nullptr), E_INVALIDARG);
  // Cleared again because the bits set by AddGraph are still there and would hide what RemoveGraph
  // sets by itself.
  model_->ClearFlags(~0ull);
  EXPECT_EQ(model_->RemoveGraph(first.Get()), S_OK);
  EXPECT_EQ(model_->GetFlags(), 8u);
  EXPECT_EQ(listener->Only("GraphRemoved"), std::vector<std::string>{"GraphRemoved dup"});
  EXPECT_EQ(first->GetRefCount(), held - 1);
  EXPECT_EQ(model_->FindGraphByName("dup", found.GetAddressOf()), ZEP_E_NOT_FOUND);
  EXPECT_TRUE(GraphNames(model_.Get()).empty());
}

// The ".graphml" in the text is taken out, even from the middle, and one is put at the end:
// "a.graphml.b" becomes "a.b" and then "a.b.graphml". The graphs are named from the stem, "_g" and
// a number counted per stem, so the second "report" goes on with 2 and 3 while "x" starts at 0.
TEST_F(GraphModelTest, SetNameNamesTheDocumentAndNumbersItsGraphs) {
  auto a = AddedGraph();
  auto b = AddedGraph();
  auto listener = Listen();

  const struct {
    const char* input;
    const char* model;
    std::vector<std::string> graphs;  // in GraphML-id order, which is a, b
  } cases[] = {
      {"report.graphml", "report.graphml", {"report_g0", "report_g1"}},
      {"report", "report.graphml", {"report_g2", "report_g3"}},
      {"x", "x.graphml", {"x_g0", "x_g1"}},
      {"a.graphml.b", "a.b.graphml", {"a.b_g0", "a.b_g1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Bit 8 has to come from this rename and not from the one in the previous round.
    model_->ClearFlags(~0ull);
    model_->SetName(c.input);
    EXPECT_EQ(Text(model_->GetName()), c.model);
    EXPECT_EQ((std::vector<std::string>{NameOf(a.Get()), NameOf(b.Get())}), c.graphs);
    EXPECT_NE(model_->GetFlags() & 8u, 0u);
    ZEPPtr<IZEPGraph> found;
    // The lookup by name must follow the rename; an index still filed under the old name would
    // miss the graph here.
    EXPECT_EQ(model_->FindGraphByName(c.graphs[0].c_str(), found.GetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), a.Get());
  }
  // Each of the four names renames both graphs, which makes eight announcements.
  EXPECT_EQ(listener->Only("GraphRenamed").size(), 2 * std::size(cases));
  // A null name is ignored, so the name from the last case stays.
  model_->SetName(nullptr);
  EXPECT_EQ(Text(model_->GetName()), "a.b.graphml");
}

TEST_F(GraphModelTest, ClearEmptiesTheModelAndRestartsIds) {
  auto graph = AddedGraph();
  auto node = AddedNode(graph.Get());
  auto listener = Listen();
  // The graph made here is a temporary and goes at once; only its name is kept, to show after
  // Clear that the counter did not fall back to it.
  const std::string nextName = NameOf(NewGraph().Get());

  ASSERT_EQ(model_->Clear(), S_OK);
  EXPECT_EQ(model_->GetFlags(), 65u);
  EXPECT_TRUE(GraphNames(model_.Get()).empty());
  EXPECT_EQ(listener->Only("ModelCleared"), std::vector<std::string>{"ModelCleared"});
  ZEPPtr<IZEPGraph> found;
  EXPECT_EQ(model_->FindGraphByName(NameOf(graph.Get()).c_str(), found.GetAddressOf()), ZEP_E_NOT_FOUND);

  // The graph that the test still holds keeps its content; the model no longer counts it.
  EXPECT_EQ(graph->GetNodeCount(), 1u);
  // The old graph still carries an id from before Clear. Both references are dropped before ids
  // are given out again from 0.
  graph.Reset();
  node.Reset();

  auto fresh = NewGraph();
  EXPECT_NE(NameOf(fresh.Get()), nextName);  // the name counters stay
  ASSERT_EQ(model_->AddGraph(fresh.Get()), S_OK);
  EXPECT_EQ(fresh->GetId(), 0u);
}

// Sets up two top-level graphs and one subgraph, then follows the subgraph through the renaming
// and the removal of the node that holds it. It is never passed to AddGraph: SetSubgraph alone
// files it with the model and gives it the node's name.
TEST_F(GraphModelTest, EnumGraphsListsTopLevelGraphsThenSubgraphs) {
  auto b = NewGraph();
  ASSERT_EQ(b->SetName("b"), S_OK);
  // Added first, so it gets id 0 and the GraphML id "b0"; the other graph gets id 1 and "a1".
  ASSERT_EQ(model_->AddGraph(b.Get()), S_OK);
  auto a = NewGraph();
  ASSERT_EQ(a->SetName("a"), S_OK);
  ASSERT_EQ(model_->AddGraph(a.Get()), S_OK);

  ZEPPtr<IZEPNode> holder;
  ASSERT_EQ(model_->CreateInstance(&GUID_0E8D4F0A, holder.PutVoid()), S_OK);
  // The type comes first, since SetSubgraph refuses a node of another type.
  ASSERT_EQ(holder->SetType("zep", "subgraph_node"), S_OK);
  ASSERT_EQ(a->AddNode(holder.Get()), S_OK);
  auto inner = NewGraph();
  ASSERT_EQ(holder->SetSubgraph(inner.Get()), S_OK);
  EXPECT_TRUE(inner->IsSubgraph());
  EXPECT_EQ(NameOf(inner.Get()), NameOf(holder.Get()));
  EXPECT_EQ(Value(holder.Get(), "all::node::zep::subgraph_node", "subgraph_reference"),
            NameOf(holder.Get()) + ".graphml");

  // GraphML-id order ("a1" before "b0", not the order of adding), subgraphs last.
  EXPECT_EQ(GraphNames(model_.Get()), (std::vector<std::string>{"a", "b", NameOf(holder.Get())}));
  ZEPPtr<IZEPGraph> found;
  ASSERT_EQ(model_->FindGraphByName(NameOf(holder.Get()).c_str(), found.GetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), inner.Get());

  ZEPPtr<IZEPGraphEnum> graphs;
  // EnumGraphs accepts no node enumerator kind and calls it a bad argument, where CreateInstance
  // answers E_NOINTERFACE for the same kind.
  EXPECT_EQ(model_->EnumGraphs(&GUID_A5BC1201, graphs.GetAddressOf()), E_INVALIDARG);
  EXPECT_FALSE(graphs);

  // Renaming the node renames its subgraph and re-files it under the new name.
  ASSERT_EQ(holder->SetName("wrapped"), S_OK);
  EXPECT_EQ(NameOf(inner.Get()), "wrapped");
  EXPECT_EQ(Value(holder.Get(), "all::node::zep::subgraph_node", "subgraph_reference"), "wrapped.graphml");
  found.Reset();
  EXPECT_EQ(model_->FindGraphByName("wrapped", found.GetAddressOf()), S_OK);

  // Removing the node takes its subgraph out of the model; the graph is then nobody's subgraph.
  ASSERT_EQ(a->RemoveNode(holder.Get()), S_OK);
  EXPECT_EQ(holder->GetSubgraph(), nullptr);
  EXPECT_FALSE(inner->IsSubgraph());
  EXPECT_EQ(GraphNames(model_.Get()), (std::vector<std::string>{"a", "b"}));
}

// The null graph is reported as a bad argument although the node's type is wrong too, so the
// argument is checked before the type.
TEST_F(GraphModelTest, SubgraphNeedsASubgraphNode) {
  auto node = NewNode();
  auto graph = NewGraph();
  EXPECT_EQ(node->SetSubgraph(graph.Get()), ZEP_E_NOT_SUBGRAPH_NODE);
  EXPECT_EQ(node->SetSubgraph(nullptr), E_INVALIDARG);
  EXPECT_FALSE(graph->IsSubgraph());
}

TEST_F(GraphModelTest, LoadConfigurationSetsNodesUpFromTheirDescriptors) {
  NewGraph();  // the model holds a message sink once it has made an object
  const std::string base = std::string(ZEP_MODEL_DATA_DIR) + "/config";
  // S_FALSE means that a part was missing and the rest was still loaded: the data types directory
  // is reported, yet the plugin descriptors are used further down.
  ASSERT_EQ(model_->LoadConfiguration(base.c_str()), S_FALSE);
  EXPECT_TRUE(host_.messages->Contains("Data types directory does not exist or is empty (" + base +
                                       "\\data_types).."));

  auto node = NewNode(kDescriptorPorts, kDescriptorPorts);
  // The port counts are asserted, not just expected, because the lines below use the ports without
  // a null check.
  ASSERT_EQ(node->GetInputPortCount(), 2u);
  ASSERT_EQ(node->GetOutputPortCount(), 1u);
  EXPECT_EQ(Text(node->GetInputPort(0)->GetName()), "input_port_0");
  EXPECT_EQ(Text(node->GetInputPort(0)->GetDataType()), "float");
  EXPECT_EQ(Text(node->GetInputPort(1)->GetName()), "input_port_1");
  EXPECT_EQ(Text(node->GetInputPort(1)->GetDataType()), "double");
  EXPECT_EQ(Text(node->GetOutputPort(0)->GetDataType()), "long");
  EXPECT_EQ(Value(node.Get(), "all::node::test::op", "gain"), "1.5");
  IZEPProperty* gain = nullptr;
  // A property that is found answers ZEP_S_EXISTS, not S_OK.
  ASSERT_EQ(manager_->FindProperty("all::node::test::op", "gain", &gain), ZEP_S_EXISTS);
  EXPECT_TRUE(gain->AppliesTo("test", "op"));

  // A graph made now gets the plugin's graph property defaults.
  EXPECT_EQ(Value(NewGraph().Get(), "all::graph", "owner"), "nobody");

  // No descriptor: tolerated with a message while flag 64 is set, refused once it is cleared.
  host_.messages->Clear();
  ZEPPtr<IZEPNode> unknown;
  ASSERT_EQ(model_->CreateInstance(&GUID_0E8D4F0A, unknown.PutVoid()), S_OK);
  ASSERT_EQ(unknown->SetType("test", "nothing"), S_OK);
  EXPECT_TRUE(host_.messages->Contains("Unable to initialize/validate node (nothing): descriptor not available!"));
  // The sink was emptied just before, so the first message in it is the one about the descriptor.
  EXPECT_EQ(host_.messages->Messages().at(0).level, 1u);
  auto graph = AddedGraph();
  model_->ClearFlags(ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL);
  // Clearing the flag turns the tolerated case into a refusal. The node must not be counted
  // afterwards, although it stays linked to the graph.
  EXPECT_EQ(graph->AddNode(unknown.Get()), ZEP_E_INVALID_DATA);
  EXPECT_EQ(graph->GetNodeCount(), 0u);
  model_->SetFlags(ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL);
  EXPECT_EQ(graph->AddNode(unknown.Get()), S_OK);  // it kept its link to the graph
  // Typed and then added, the node was set up twice; the missing descriptor was said once. A
  // new type is said again.
  const auto said = [&] {
    std::size_t count = 0;
    // Each comparison is a bool that adds 0 or 1, so this counts the messages that contain the
    // text.
    for (const auto& message : host_.messages->Messages()) count += message.text.find("descriptor not available!") != std::string::npos;
    return count;
  };
  EXPECT_EQ(said(), 1u);
  ASSERT_EQ(unknown->SetType("test", "other"), S_OK);
  EXPECT_EQ(said(), 2u);
  EXPECT_TRUE(host_.messages->Contains("Unable to initialize/validate node (other): descriptor not available!"));
}

// A node that AddNode linked but could not add keeps the link (a retry continues from it) only
// while the graph lives: the graph going or being cleared unlinks it, and a node that goes first
// leaves nothing behind in the graph.
TEST_F(GraphModelTest, ANodeThatCouldNotBeAddedNeverPointsAtAGraphThatWent) {
  // Without this flag AddNode refuses a node that has no descriptor, which is how the helper below
  // gets nodes that are linked but not added.
  model_->ClearFlags(ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL);
  const auto refused = [&](IZEPGraph* graph) {
    ZEPPtr<IZEPNode> node;
    // A lambda that returns a value cannot use the ASSERT macros, which return without one; hence
    // EXPECT throughout.
    EXPECT_EQ(model_->CreateInstance(&GUID_0E8D4F0A, node.PutVoid()), S_OK);
    EXPECT_EQ(node->SetType("test", "nothing"), S_OK);
    EXPECT_EQ(graph->AddNode(node.Get()), ZEP_E_INVALID_DATA);
    EXPECT_EQ(node->GetGraph(), graph);
    return node;
  };

  ZEPPtr<IZEPGraph> destroyed = NewGraph();  // ours alone, so releasing it destroys it
  ZEPPtr<IZEPNode> outlived = refused(destroyed.Get());
  destroyed.Reset();
  EXPECT_EQ(outlived->GetGraph(), nullptr);
  // Renaming a node that has a graph checks the name there. With the link gone there is no graph
  // to ask, and the rename simply succeeds.
  EXPECT_EQ(outlived->SetName("renamed"), S_OK);

  // The model holds this graph as well, so it lives on when cleared; here Clear itself must undo
  // the link, not the graph's destruction.
  ZEPPtr<IZEPGraph> cleared = AddedGraph();
  ZEPPtr<IZEPNode> unlinked = refused(cleared.Get());
  EXPECT_EQ(cleared->Clear(), S_OK);
  EXPECT_EQ(unlinked->GetGraph(), nullptr);

  // Two nodes are left linked to the same graph. One disappears and the other is added after all,
  // so the graph must drop exactly the right entry in each case.
  ZEPPtr<IZEPNode> first = refused(cleared.Get());
  ZEPPtr<IZEPNode> retried = refused(cleared.Get());
  first.Reset();  // goes before its graph
  model_->SetFlags(ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL);
  EXPECT_EQ(cleared->AddNode(retried.Get()), S_OK);
  EXPECT_EQ(cleared->RemoveNode(retried.Get()), S_OK);
  EXPECT_EQ(retried->GetGraph(), nullptr);
  EXPECT_EQ(cleared->Clear(), S_OK);  // would unlink a departed node, were it still listed
}

TEST_F(GraphModelTest, LoadConfigurationWithoutPluginsDirectory) {
  NewGraph();
  const std::string base = std::string(ZEP_MODEL_DATA_DIR) + "/no-such-directory";
  EXPECT_EQ(model_->LoadConfiguration(base.c_str()), S_FALSE);
  std::string plugins = base + "\\plugins";
  // This message shows the path with backslashes throughout, so the expected text is converted in
  // the same way. The message about the data types directory keeps the base path as it was given.
  for (char& c : plugins) {
    if (c == '/') c = '\\';
  }
  EXPECT_TRUE(host_.messages->Contains("Plugin specification directory does not exist or is empty (" + plugins +
                                       ").."));
  // A missing directory is tolerated with S_FALSE, but a null path is an error.
  EXPECT_EQ(model_->LoadConfiguration(nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace modeltest
