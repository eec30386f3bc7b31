// The hierarchical sort through the service that ZEPCreateGraphModel registers: levels and cycle
// roots of small graphs, the cache, the hierarchies' hold on their nodes, and SortAllGraphs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "analysis_test_support.h"
#include "model/node.h"

namespace analysistest {
namespace {

struct LevelCase {
  const char* name;
  const char* nodes;               // one letter per node, in order of creation
  std::vector<const char*> edges;  // "AB": A -> B, each from the next free output port of A to
                                   // the next free input port of B, added in this order
  ZEPResult result;
  std::vector<std::string> levels;  // the names at each level
  std::string cycleRoots;
};

const std::vector<LevelCase> kLevelCases = {
    {"chain", "ABC", {"AB", "BC"}, S_OK, {"A", "B", "C"}, "-"},
    {"fan-out, sinks in the order of the sink list", "ABC", {"AB", "AC"}, S_OK, {"A", "B C"}, "-"},
    {"diamond: the sink goes below its deepest predecessor", "ABC", {"AB", "BC", "AC"}, S_OK, {"A", "B", "C"}, "-"},
    {"two-node cycle with a tail: the back arc does not push A down",
     "ABC",
     {"AB", "BA", "AC"},
     S_OK,
     {"A", "B C"},
     "A"},
    {"three-node cycle without a source", "ABC", {"AB", "BC", "CA"}, S_OK, {"A", "B", "C"}, "A"},
    {"self-loop", "A", {"AA"}, S_OK, {"A"}, "A"},
    {"nodes without edges take no part", "AB", {}, S_OK, {"-"}, "-"},
    {"empty graph", "", {}, S_FALSE, {"-"}, "-"},
    {"parallel edges count as one", "AB", {"AB", "AB"}, S_OK, {"A", "B"}, "-"},
};

class HierarchicalSortTest : public ::testing::Test, public AnalysisHost {
 protected:
  // Builds the graph of a case; `nodes` receives its nodes by letter.
  ZEPPtr<IZEPGraph> Build(const LevelCase& c, std::map<char, ZEPPtr<IZEPNode>>& nodes) {
    ZEPPtr<IZEPGraph> graph = AddedGraph("g");
    std::map<char, std::uint32_t> outputs, inputs;
    for (const char* letter = c.nodes; *letter != '\0'; ++letter) {
      nodes[*letter] = Node(graph.Get(), std::string(1, *letter).c_str());
    }
    for (const char* edge : c.edges) {
      Connect(graph.Get(), nodes[edge[0]].Get(), outputs[edge[0]]++, nodes[edge[1]].Get(), inputs[edge[1]]++);
    }
    return graph;
  }

  static std::vector<std::string> Levels(IZEPHierarchy* hierarchy) {
    std::vector<std::string> levels;
    for (std::int32_t level = 0; level < hierarchy->GetLevelCount(); ++level) {
      ZEPPtr<IZEPNodeEnum> nodes;
      EXPECT_EQ(hierarchy->GetNodesAtLevel(level, nodes.GetAddressOf()), S_OK);
      levels.push_back(nodes ? Names(nodes.Get()) : "?");
    }
    return levels;
  }

  static std::string CycleRoots(IZEPHierarchy* hierarchy) {
    ZEPPtr<IZEPNodeEnum> roots;
    EXPECT_EQ(hierarchy->EnumCycleRoots(roots.GetAddressOf()), S_OK);
    return roots ? Names(roots.Get()) : "?";
  }
};

TEST_F(HierarchicalSortTest, LevelsCycleRootsAndNodeValues) {
  for (const LevelCase& c : kLevelCases) {
    SCOPED_TRACE(c.name);
    std::map<char, ZEPPtr<IZEPNode>> nodes;
    ZEPPtr<IZEPGraph> graph = Build(c, nodes);
    IZEPHierarchy* hierarchy = nullptr;
    ASSERT_EQ(sort_->GetHierarchy(graph.Get(), &hierarchy), c.result);
    ASSERT_NE(hierarchy, nullptr);
    EXPECT_EQ(hierarchy->GetLevelCount(), static_cast<std::int32_t>(c.levels.size()));
    EXPECT_EQ(Levels(hierarchy), c.levels);
    EXPECT_EQ(CycleRoots(hierarchy), c.cycleRoots);
    EXPECT_EQ(graph->GetFlags() & ZEP_GRAPH_FLAG_SORT_STALE, 0u);

    // Every listed node carries its level, every cycle root its mark, nobody else either.
    for (const auto& [letter, node] : nodes) {
      std::string expectedLevel = "(none)";
      for (std::size_t level = 0; level < c.levels.size(); ++level) {
        if (c.levels[level].find(letter) != std::string::npos) expectedLevel = std::to_string(level);
      }
      const bool root = c.cycleRoots.find(letter) != std::string::npos;
      EXPECT_EQ(Value(node.Get(), "all::node", "hierarchy"), expectedLevel) << letter;
      EXPECT_EQ(Value(node.Get(), "all::node::internal", "cycle_root"), root ? "true" : "(none)") << letter;
    }
    EXPECT_EQ(model_->RemoveGraph(graph.Get()), S_OK);
  }
}

// The level is written as an integer: a host that gave "hierarchy" another data type gets no
// values written, on any node, and the levels all the same.
TEST_F(HierarchicalSortTest, AHierarchyPropertyOfAnotherTypeTakesNoValues) {
  IZEPProperty* level = Property("all::node", "hierarchy");
  ASSERT_NE(level, nullptr);
  level->SetDataType(ZEP_DATA_TYPE_STRING);
  ZEPPtr<IZEPGraph> graph = AddedGraph("g");
  ZEPPtr<IZEPNode> a = Node(graph.Get(), "A");
  ZEPPtr<IZEPNode> b = Node(graph.Get(), "B");
  ZEPPtr<IZEPNode> c = Node(graph.Get(), "C");
  Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
  Connect(graph.Get(), b.Get(), 0, c.Get(), 0);
  IZEPHierarchy* hierarchy = nullptr;
  ASSERT_EQ(sort_->GetHierarchy(graph.Get(), &hierarchy), S_OK);
  EXPECT_EQ(Levels(hierarchy), (std::vector<std::string>{"A", "B", "C"}));
  for (IZEPNode* node : {a.Get(), b.Get(), c.Get()}) {
    ZEPPropertyValue value{};
    EXPECT_EQ(node->GetPropertyValue(level, &value), ZEP_E_NOT_FOUND) << node->GetName();
  }
}

// The levels are written to nodes whose stores differ: more or fewer values before the level,
// a level there already or not, so that no node finds the level where the one before kept it.
TEST_F(HierarchicalSortTest, LevelsReachNodesWhoseValuesLieElsewhere) {
  ZEPPtr<IZEPGraph> graph = AddedGraph("g");
  std::vector<ZEPPtr<IZEPNode>> chain;
  for (const char* name : {"A", "B", "C", "D", "E"}) chain.push_back(Node(graph.Get(), name));
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) Connect(graph.Get(), chain[i].Get(), 0, chain[i + 1].Get(), 0);
  ASSERT_EQ(chain[0]->SetPropertyValueText("all::node", "description", "first"), S_OK);
  ASSERT_EQ(chain[0]->SetPropertyValueText("all::node", "custom_x_position", "5"), S_OK);
  ASSERT_EQ(chain[1]->SetPropertyValueText("all::node", "hierarchy", "7"), S_OK);
  ASSERT_EQ(chain[3]->SetPropertyValueText("all::node", "hierarchy", "9"), S_OK);
  ASSERT_EQ(chain[3]->SetPropertyValueText("all::node", "description", "fourth"), S_OK);
  ASSERT_EQ(chain[4]->RemovePropertyValueByName("all::node", "object_name"), S_OK);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    graph->SetFlags(ZEP_GRAPH_FLAG_SORT_STALE);
    ASSERT_EQ(sort_->SortGraph(graph.Get()), S_OK);
    for (std::size_t i = 0; i < chain.size(); ++i) {
      EXPECT_EQ(Value(chain[i].Get(), "all::node", "hierarchy"), std::to_string(i)) << i;
    }
    EXPECT_EQ(Value(chain[0].Get(), "all::node", "description"), "first");
    EXPECT_EQ(Value(chain[0].Get(), "all::node", "custom_x_position"), "5");
    EXPECT_EQ(Value(chain[3].Get(), "all::node", "description"), "fourth");
    EXPECT_EQ(Value(chain[4].Get(), "all::node", "object_name"), "(none)");
  }
}

TEST_F(HierarchicalSortTest, AnUnchangedGraphIsServedFromTheCache) {
  ZEPPtr<IZEPGraph> graph = AddedGraph("g");
  ZEPPtr<IZEPNode> a = Node(graph.Get(), "A");
  ZEPPtr<IZEPNode> b = Node(graph.Get(), "B");
  Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
  IZEPHierarchy* first = nullptr;
  ASSERT_EQ(sort_->GetHierarchy(graph.Get(), &first), S_OK);

  // A value the sort would overwrite shows whether it ran again.
  ASSERT_EQ(b->SetPropertyValueText("all::node", "hierarchy", "7"), S_OK);
  IZEPHierarchy* second = nullptr;
  EXPECT_EQ(sort_->GetHierarchy(graph.Get(), &second), S_OK);
  EXPECT_EQ(second, first);
  EXPECT_EQ(Value(b.Get(), "all::node", "hierarchy"), "7");

  // Either change bit makes the next request sort again, into the same hierarchy.
  for (const std::uint64_t bit : {std::uint64_t{0x10}, std::uint64_t{0x20}}) {
    ASSERT_EQ(b->SetPropertyValueText("all::node", "hierarchy", "7"), S_OK);
    graph->SetFlags(bit);
    EXPECT_EQ(sort_->GetHierarchy(graph.Get(), &second), S_OK);
    EXPECT_EQ(second, first);
    EXPECT_EQ(Value(b.Get(), "all::node", "hierarchy"), "1");
  }

  ZEPPtr<IZEPNodeEnum> nodes;
  EXPECT_EQ(first->GetNodesAtLevel(first->GetLevelCount(), nodes.GetAddressOf()), E_INVALIDARG);
  EXPECT_EQ(first->GetNodesAtLevel(-1, nodes.GetAddressOf()), E_INVALIDARG);
  EXPECT_EQ(first->GetNodesAtLevel(0, nullptr), E_INVALIDARG);
  EXPECT_EQ(first->EnumCycleRoots(nullptr), E_INVALIDARG);
  EXPECT_EQ(sort_->SortGraph(nullptr), E_INVALIDARG);
  EXPECT_EQ(sort_->GetHierarchy(graph.Get(), nullptr), E_INVALIDARG);
  IZEPHierarchy* none = first;
  EXPECT_EQ(sort_->GetHierarchy(nullptr, &none), E_INVALIDARG);
  EXPECT_EQ(none, nullptr);
}

// A re-sort must see every change of the structure, including those that reach the graph only
// through one of its nodes or edges, whatever the sort kept from the last time. Each case sorts
// A->B, A->C, C->D (levels A | C | B D), changes it, raises the change bits and sorts again.
TEST_F(HierarchicalSortTest, AResortSeesEveryChangeOfTheStructure) {
  struct Scene {
    HierarchicalSortTest& test;
    IZEPGraph* graph;
    std::map<char, ZEPPtr<IZEPNode>> nodes;
    ZEPPtr<IZEPEdge> ab, ac, cd;

    IZEPNode* operator[](char letter) { return nodes[letter].Get(); }
    // An edge in no graph from output `port` of `source`.
    ZEPPtr<IZEPEdge> LooseEdge(char source, std::uint32_t port) {
      ZEPPtr<IZEPEdge> edge;
      EXPECT_EQ(test.model_->CreateInstance(&GUID_E6C86024, edge.PutVoid()), S_OK);
      if (edge) {
        EXPECT_EQ(edge->SetSource((*this)[source], port), S_OK);
      }
      return edge;
    }
    void SortNow() {
      graph->SetFlags(ZEP_GRAPH_FLAG_SORT_STALE);
      EXPECT_EQ(test.sort_->SortGraph(graph), S_OK);
    }
  };
  struct Change {
    const char* name;
    void (*apply)(Scene& scene);
    ZEPResult result;
    std::vector<std::string> levels;
  };
  const std::vector<Change> changes = {
      {"nothing", [](Scene&) {}, S_OK, {"A", "C", "B D"}},
      {"an edge added",
       [](Scene& scene) { scene.test.Connect(scene.graph, scene['D'], 0, scene['B'], 1); },
       S_OK,
       {"A", "C", "D", "B"}},
      {"an edge connected before a sort and added after it",
       [](Scene& scene) {
         ZEPPtr<IZEPEdge> edge = scene.LooseEdge('D', 0);
         EXPECT_EQ(edge->SetTarget(scene['B'], 1), S_OK);
         scene.SortNow();
         EXPECT_EQ(scene.graph->AddEdge(edge.Get()), S_OK);
       },
       S_OK,
       {"A", "C", "D", "B"}},
      {"an edge removed", [](Scene& scene) { EXPECT_EQ(scene.graph->RemoveEdge(scene.ab.Get()), S_OK); }, S_OK,
       {"A", "C", "D"}},
      {"a node removed", [](Scene& scene) { EXPECT_EQ(scene.graph->RemoveNode(scene['C']), S_OK); }, S_OK,
       {"A", "B"}},
      {"cleared and built anew",
       [](Scene& scene) {
         EXPECT_EQ(scene.graph->Clear(), S_OK);
         ZEPPtr<IZEPNode> p = scene.test.Node(scene.graph, "P");
         ZEPPtr<IZEPNode> q = scene.test.Node(scene.graph, "Q");
         scene.test.Connect(scene.graph, q.Get(), 0, p.Get(), 0);
       },
       S_OK,
       {"Q", "P"}},
      {"a loose edge leaves the sink B, which is then placed", [](Scene& scene) { scene.LooseEdge('B', 2); }, S_OK,
       {"A", "C B", "D"}},
      {"a loose edge of B that went after a sort leaves B a sink",
       [](Scene& scene) {
         ZEPPtr<IZEPEdge> loose = scene.LooseEdge('B', 2);
         scene.SortNow();
         scene.graph->RemoveEdge(loose.Get());  // takes a loose edge off its nodes
         EXPECT_EQ(scene['B']->GetOutgoingEdgeCount(), 0u);
       },
       S_OK,
       {"A", "C", "B D"}},
      {"an edge of the graph takes the sink B as its source",
       [](Scene& scene) { EXPECT_EQ(scene.ac->SetSource(scene['B'], 0), S_OK); }, S_OK, {"A", "B", "C", "D"}},
      {"an edge of the graph takes a node of no graph as its target",
       [](Scene& scene) {
         ZEPPtr<IZEPNode> outside = scene.test.Node(nullptr, "X");
         EXPECT_EQ(scene.cd->SetTarget(outside.Get(), 0), S_OK);
       },
       E_INVALIDARG,  // the look-up of a node that has no id yet
       {}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    ZEPPtr<IZEPGraph> graph = AddedGraph("g");
    Scene scene{*this, graph.Get(), {}, {}, {}, {}};
    for (const char letter : std::string("ABCD")) scene.nodes[letter] = Node(graph.Get(), std::string(1, letter).c_str());
    scene.ab = Connect(graph.Get(), scene['A'], 0, scene['B'], 0);
    scene.ac = Connect(graph.Get(), scene['A'], 1, scene['C'], 0);
    scene.cd = Connect(graph.Get(), scene['C'], 0, scene['D'], 0);
    IZEPHierarchy* hierarchy = nullptr;
    ASSERT_EQ(sort_->GetHierarchy(graph.Get(), &hierarchy), S_OK);
    ASSERT_EQ(Levels(hierarchy), (std::vector<std::string>{"A", "C", "B D"}));

    change.apply(scene);
    graph->SetFlags(ZEP_GRAPH_FLAG_SORT_STALE);
    ASSERT_EQ(sort_->GetHierarchy(graph.Get(), &hierarchy), change.result);
    if (ZEPSucceeded(change.result)) {
      EXPECT_EQ(Levels(hierarchy), change.levels);
    }
    EXPECT_EQ(model_->RemoveGraph(graph.Get()), S_OK);
  }
}

// A re-sort may skip the levels it wrote last time, but only while they are still there: after
// anyone else wrote or removed a "hierarchy" value, after nodes came and went, after an edit
// that was undone and after a load, every node the hierarchy lists must carry its level. Each
// case sorts A->B, B->C, C->D, A->E (levels A | B | C | D E), changes it and sorts again.
TEST_F(HierarchicalSortTest, AResortLeavesEveryListedNodeWithItsLevel) {
  struct Scene {
    HierarchicalSortTest& test;
    ZEPPtr<IZEPGraph> graph;
    std::map<char, ZEPPtr<IZEPNode>> nodes;
    ZEPPtr<IZEPEdge> bc;

    IZEPNode* operator[](char letter) { return nodes[letter].Get(); }
    IZEPProperty* Level() { return test.Property("all::node", "hierarchy"); }
    void Set(char letter, std::int32_t level) {
      const ZEPPropertyValue value = ZEPMakePropertyValue(level);
      EXPECT_EQ(nodes[letter]->SetPropertyValue(Level(), &value), S_OK);
    }
    void SortNow() {
      graph->SetFlags(ZEP_GRAPH_FLAG_SORT_STALE);
      EXPECT_EQ(test.sort_->SortGraph(graph.Get()), S_OK);
    }
  };
  struct Change {
    const char* name;
    void (*apply)(Scene& scene);
    std::vector<std::string> levels;
  };
  const std::vector<Change> changes = {
      {"a level written by name", [](Scene& scene) { EXPECT_EQ(scene['C']->SetPropertyValueText("all::node", "hierarchy", "7"), S_OK); },
       {"A", "B", "C", "D E"}},
      {"a level written by property, on a sink",
       [](Scene& scene) { scene.Set('E', 0); }, {"A", "B", "C", "D E"}},
      {"a level written through a clone of the property",
       [](Scene& scene) {
         ZEPPtr<IZEPProperty> clone;
         ASSERT_EQ(scene.Level()->Clone(clone.GetAddressOf()), S_OK);
         const ZEPPropertyValue value = ZEPMakePropertyValue(std::int32_t{5});
         EXPECT_EQ(scene['B']->SetPropertyValue(clone.Get(), &value), S_OK);
       },
       {"A", "B", "C", "D E"}},
      {"a level removed", [](Scene& scene) { EXPECT_EQ(scene['B']->RemovePropertyValue(scene.Level()), S_OK); },
       {"A", "B", "C", "D E"}},
      {"a level removed by name",
       [](Scene& scene) { EXPECT_EQ(scene['D']->RemovePropertyValueByName("all::node", "hierarchy"), S_OK); },
       {"A", "B", "C", "D E"}},
      {"a level that does not convert",
       [](Scene& scene) { EXPECT_TRUE(ZEPFailed(scene['C']->SetPropertyValueText("all::node", "hierarchy", "x"))); },
       {"A", "B", "C", "D E"}},
      {"levels refused while the property held texts",
       [](Scene& scene) {
         scene.Set('C', 9);
         scene.Level()->SetDataType(ZEP_DATA_TYPE_STRING);
         scene.SortNow();
         scene.Level()->SetDataType(ZEP_DATA_TYPE_INT);
       },
       {"A", "B", "C", "D E"}},
      {"an edge removed and put back, the levels restored",
       [](Scene& scene) {
         EXPECT_EQ(scene.graph->RemoveEdge(scene.bc.Get()), S_OK);
         scene.SortNow();
         EXPECT_EQ(Value(scene['B'], "all::node", "hierarchy"), "1");
         EXPECT_EQ(Value(scene['C'], "all::node", "hierarchy"), "0");
         EXPECT_EQ(scene.bc->SetSource(scene['B'], 0), S_OK);
         EXPECT_EQ(scene.bc->SetTarget(scene['C'], 0), S_OK);
         EXPECT_EQ(scene.graph->AddEdge(scene.bc.Get()), S_OK);
       },
       {"A", "B", "C", "D E"}},
      {"a node removed and a new one in its place",
       [](Scene& scene) {
         EXPECT_EQ(scene.graph->RemoveNode(scene['C']), S_OK);
         ZEPPtr<IZEPNode> f = scene.test.Node(scene.graph.Get(), "F");
         scene.test.Connect(scene.graph.Get(), scene['B'], 1, f.Get(), 0);
         scene.test.Connect(scene.graph.Get(), f.Get(), 0, scene['D'], 1);
       },
       {"A", "B", "F", "D E"}},
      // Another graph's sort writes without telling anyone: the node must not come back
      // believed to hold the level written here before.
      {"a node sorted in another graph and brought back",
       [](Scene& scene) {
         ZEPPtr<IZEPGraph> other = scene.test.AddedGraph("other");
         ZEPPtr<IZEPNode> head = scene.test.Node(other.Get(), "H");  // its defaults are writes too
         scene.SortNow();
         ZEPPtr<IZEPNode> c = scene.nodes['C'];
         EXPECT_EQ(scene.graph->RemoveNode(c.Get()), S_OK);
         EXPECT_EQ(other->AddNode(c.Get()), S_OK);
         scene.test.Connect(other.Get(), head.Get(), 0, c.Get(), 0);
         EXPECT_EQ(scene.test.sort_->SortGraph(other.Get()), S_OK);
         EXPECT_EQ(Value(c.Get(), "all::node", "hierarchy"), "1");
         EXPECT_EQ(other->RemoveNode(c.Get()), S_OK);
         EXPECT_EQ(scene.test.model_->RemoveGraph(other.Get()), S_OK);
         EXPECT_EQ(scene.graph->AddNode(c.Get()), S_OK);
         scene.bc = scene.test.Connect(scene.graph.Get(), scene['B'], 0, c.Get(), 0);
         scene.test.Connect(scene.graph.Get(), c.Get(), 0, scene['D'], 0);
       },
       {"A", "B", "C", "D E"}},
      {"the model saved with a wrong level and loaded",
       [](Scene& scene) {
         scene.Set('C', 7);
         const std::filesystem::path file =
             std::filesystem::temp_directory_path() / ("zep-resort-" + std::to_string(::getpid()) + ".graphml");
         EXPECT_TRUE(ZEPSucceeded(scene.test.model_->Save(file.c_str())));
         EXPECT_TRUE(ZEPSucceeded(scene.test.model_->Load(file.c_str(), 0)));
         std::filesystem::remove(file);
         std::filesystem::remove(file.string() + ".meta");
         scene.graph = nullptr;
         ZEPPtr<IZEPGraphEnum> graphs;
         ASSERT_EQ(scene.test.model_->CreateInstance(&GUID_BA947A57, graphs.PutVoid()), S_OK);
         IZEPGraph* loaded = nullptr;
         ASSERT_EQ(graphs->GetFirst(&loaded), S_OK);
         scene.graph = ZEPPtr<IZEPGraph>::Share(loaded);
       },
       {"A", "B", "C", "D E"}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Scene scene{*this, AddedGraph("g"), {}, {}};
    for (const char letter : std::string("ABCDE")) scene.nodes[letter] = Node(scene.graph.Get(), std::string(1, letter).c_str());
    Connect(scene.graph.Get(), scene['A'], 0, scene['B'], 0);
    scene.bc = Connect(scene.graph.Get(), scene['B'], 0, scene['C'], 0);
    Connect(scene.graph.Get(), scene['C'], 0, scene['D'], 0);
    Connect(scene.graph.Get(), scene['A'], 1, scene['E'], 0);
    scene.SortNow();
    scene.SortNow();  // the second sort has every level written already

    change.apply(scene);
    model_->ClearFlags(ZEP_MODEL_FLAG_MODIFIED);
    scene.SortNow();
    IZEPHierarchy* hierarchy = nullptr;
    ASSERT_EQ(sort_->GetHierarchy(scene.graph.Get(), &hierarchy), S_OK);
    EXPECT_EQ(Levels(hierarchy), change.levels);
    for (std::int32_t level = 0; level < hierarchy->GetLevelCount(); ++level) {
      ZEPPtr<IZEPNodeEnum> nodes;
      ASSERT_EQ(hierarchy->GetNodesAtLevel(level, nodes.GetAddressOf()), S_OK);
      IZEPNode* node = nullptr;
      for (ZEPResult step = nodes->GetFirst(&node); step == S_OK; step = nodes->GetNext(&node)) {
        EXPECT_EQ(Value(node, "all::node", "hierarchy"), std::to_string(level)) << Text(node->GetName());
      }
    }
    // Writing the levels marks the model as modified, as it always has, even where they were
    // all in place.
    EXPECT_NE(model_->GetFlags() & ZEP_MODEL_FLAG_MODIFIED, 0u);
    EXPECT_EQ(model_->RemoveGraph(scene.graph.Get()), S_OK);
  }
}

// After a change that the flags do not show (a cleared graph, whose flags are reset) the cached
// hierarchy must not be handed out; after any change its nodes must stay live objects until
// the next sort lets go of them.
TEST_F(HierarchicalSortTest, ClearedAndRemovedNodesNeverDangle) {
  struct Change {
    const char* name;
    void (*apply)(IZEPGraph* graph, IZEPNode* middle);
    std::vector<std::string> levelsAfter;
  };
  const std::vector<Change> changes = {
      {"graph cleared", [](IZEPGraph* graph, IZEPNode*) { EXPECT_EQ(graph->Clear(), S_OK); }, {"-"}},
      {"node removed", [](IZEPGraph* graph, IZEPNode* middle) { EXPECT_EQ(graph->RemoveNode(middle), S_OK); }, {"-"}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    ZEPPtr<IZEPGraph> graph = AddedGraph("g");
    IZEPHierarchy* hierarchy = nullptr;
    const std::int64_t before = zep::ZEPNode::LiveInstances();
    {
      ZEPPtr<IZEPNode> a = Node(graph.Get(), "A");
      ZEPPtr<IZEPNode> b = Node(graph.Get(), "B");
      ZEPPtr<IZEPNode> c = Node(graph.Get(), "C");
      Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
      Connect(graph.Get(), b.Get(), 0, c.Get(), 0);
      ASSERT_EQ(sort_->GetHierarchy(graph.Get(), &hierarchy), S_OK);
      change.apply(graph.Get(), b.Get());
    }
    // The graph let go of the nodes; the hierarchy still lists them, so they live on.
    ZEPPtr<IZEPNodeEnum> middle;
    ASSERT_EQ(hierarchy->GetNodesAtLevel(1, middle.GetAddressOf()), S_OK);
    EXPECT_EQ(Names(middle.Get()), "B");
    EXPECT_EQ(zep::ZEPNode::LiveInstances(), before + 3);

    // The next request sorts the graph as it is now and lets go of the nodes that left it.
    IZEPHierarchy* again = nullptr;
    EXPECT_EQ(sort_->GetHierarchy(graph.Get(), &again), graph->GetNodeCount() == 0 ? S_FALSE : S_OK);
    EXPECT_EQ(again, hierarchy);
    std::vector<std::string> levels;
    for (std::int32_t level = 0; level < again->GetLevelCount(); ++level) {
      ZEPPtr<IZEPNodeEnum> nodes;
      ASSERT_EQ(again->GetNodesAtLevel(level, nodes.GetAddressOf()), S_OK);
      levels.push_back(Names(nodes.Get()));
    }
    EXPECT_EQ(levels, change.levelsAfter);
    middle = nullptr;
    EXPECT_EQ(zep::ZEPNode::LiveInstances(), before + static_cast<std::int64_t>(graph->GetNodeCount()));
    EXPECT_EQ(model_->RemoveGraph(graph.Get()), S_OK);
  }
}

// A graph made where a destroyed one lay must get a hierarchy of its own, even when nothing in
// its flags says so; and the nodes of a destroyed graph are let go of at a later sort.
TEST_F(HierarchicalSortTest, AGraphAtTheAddressOfADestroyedOneIsSortedAfresh) {
  const std::int64_t before = zep::ZEPNode::LiveInstances();
  const IZEPGraph* address = nullptr;
  {
    ZEPPtr<IZEPGraph> old = NewGraph("old");
    ZEPPtr<IZEPNode> a = Node(old.Get(), "A");
    ZEPPtr<IZEPNode> b = Node(old.Get(), "B");
    Connect(old.Get(), a.Get(), 0, b.Get(), 0);
    IZEPHierarchy* hierarchy = nullptr;
    ASSERT_EQ(sort_->GetHierarchy(old.Get(), &hierarchy), S_OK);
    address = old.Get();
  }
  // Graphs are made until the allocator hands out the old address again.
  std::vector<ZEPPtr<IZEPGraph>> others;
  ZEPPtr<IZEPGraph> reborn;
  for (int attempt = 0; attempt < 64 && !reborn; ++attempt) {
    ZEPPtr<IZEPGraph> graph = NewGraph("new");
    if (graph.Get() == address) {
      reborn = graph;
    } else {
      others.push_back(graph);
    }
  }
  if (!reborn) GTEST_SKIP() << "the allocator did not reuse the address";

  ZEPPtr<IZEPNode> x = Node(reborn.Get(), "X");
  ZEPPtr<IZEPNode> y = Node(reborn.Get(), "Y");
  Connect(reborn.Get(), y.Get(), 0, x.Get(), 0);
  reborn->ClearFlags(ZEP_GRAPH_FLAG_SORT_STALE);  // as a host might after its own refresh
  IZEPHierarchy* hierarchy = nullptr;
  ASSERT_EQ(sort_->GetHierarchy(reborn.Get(), &hierarchy), S_OK);
  ZEPPtr<IZEPNodeEnum> top;
  ASSERT_EQ(hierarchy->GetNodesAtLevel(0, top.GetAddressOf()), S_OK);
  EXPECT_EQ(Names(top.Get()), "Y");

  // A and B went with the old graph's hierarchy.
  EXPECT_EQ(zep::ZEPNode::LiveInstances(), before + 2);
}

TEST_F(HierarchicalSortTest, DestroyedGraphsLetGoOfTheirNodesAtALaterSort) {
  // Made first, so that it cannot take the address of the graph that goes.
  ZEPPtr<IZEPGraph> other = NewGraph("other");
  const std::int64_t before = zep::ZEPNode::LiveInstances();
  {
    ZEPPtr<IZEPGraph> gone = NewGraph("gone");
    ZEPPtr<IZEPNode> a = Node(gone.Get(), "A");
    ZEPPtr<IZEPNode> b = Node(gone.Get(), "B");
    Connect(gone.Get(), a.Get(), 0, b.Get(), 0);
    ASSERT_EQ(sort_->SortGraph(gone.Get()), S_OK);
  }
  EXPECT_EQ(zep::ZEPNode::LiveInstances(), before + 2);  // held by the cache only
  Node(other.Get(), "C");
  EXPECT_EQ(sort_->SortGraph(other.Get()), S_OK);
  EXPECT_EQ(zep::ZEPNode::LiveInstances(), before + 1);
}

// Subgraphs first, a failure inside a subgraph reported and passed over, a failure of a graph of
// the model reported twice and ending the walk. A graph fails to sort when it holds an edge
// whose ends belong to another graph.
TEST_F(HierarchicalSortTest, SortAllGraphsSortsSubgraphsFirstAndReportsFailures) {
  ZEPPtr<IZEPGraph> elsewhere = NewGraph("elsewhere");
  ZEPPtr<IZEPNode> p = Node(elsewhere.Get(), "P");
  ZEPPtr<IZEPNode> q = Node(elsewhere.Get(), "Q");

  ZEPPtr<IZEPGraph> first = AddedGraph("a_first");
  ZEPPtr<IZEPGraph> inner = NewGraph("inner");
  ZEPPtr<IZEPNode> holder = SubgraphNode(first.Get(), "holder", inner.Get());
  Node(inner.Get(), "I");
  Connect(inner.Get(), p.Get(), 0, q.Get(), 0);  // `inner` cannot be sorted
  ZEPPtr<IZEPNode> a = Node(first.Get(), "A");
  ZEPPtr<IZEPNode> b = Node(first.Get(), "B");
  Connect(first.Get(), a.Get(), 0, b.Get(), 0);
  ZEPPtr<IZEPGraph> second = AddedGraph("b_second");
  Node(second.Get(), "C");

  host_.messages->Clear();
  EXPECT_EQ(sort_->SortAllGraphs(), S_FALSE);
  std::vector<std::string> texts;
  for (const zephost::RecordedMessage& message : host_.messages->Messages()) texts.push_back(message.text);
  EXPECT_EQ(texts, std::vector<std::string>{"Hierarchical sort failed on graph(holder).."});
  EXPECT_EQ(first->GetFlags() & ZEP_GRAPH_FLAG_SORT_STALE, 0u);
  EXPECT_EQ(second->GetFlags() & ZEP_GRAPH_FLAG_SORT_STALE, 0u);
  EXPECT_NE(inner->GetFlags() & ZEP_GRAPH_FLAG_SORT_STALE, 0u);
  EXPECT_EQ(Value(b.Get(), "all::node", "hierarchy"), "1");

  // Now the first graph of the model fails too: the walk stops before the second.
  Connect(first.Get(), q.Get(), 1, p.Get(), 1);
  second->SetFlags(ZEP_GRAPH_FLAG_SORT_STALE);
  host_.messages->Clear();
  EXPECT_EQ(sort_->SortAllGraphs(), ZEP_E_NOT_FOUND);
  texts.clear();
  for (const zephost::RecordedMessage& message : host_.messages->Messages()) {
    EXPECT_EQ(message.entry, zephost::MessageEntry::ReportError);
    texts.push_back(message.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Hierarchical sort failed on graph(holder)..",
                                             "Hierarchical sort failed on graph(a_first)..",
                                             "Hierarchical sort aborted..."}));
  EXPECT_NE(second->GetFlags() & ZEP_GRAPH_FLAG_SORT_STALE, 0u);
}

TEST_F(HierarchicalSortTest, SortAllGraphsNeedsTheModelButNotTheMessageSink) {
  ZEPPtr<IZEPGraph> graph = AddedGraph("quiet");
  ZEPPtr<IZEPNode> a = Node(graph.Get(), "A");
  ZEPPtr<IZEPNode> b = Node(graph.Get(), "B");
  Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
  // The reference host's context is a zephost::Context.
  auto* context = static_cast<zephost::Context*>(host_.context.Get());
  ASSERT_TRUE(context->RemoveService(GUID_48846183));
  EXPECT_EQ(sort_->SortAllGraphs(), S_FALSE);
  EXPECT_EQ(Value(b.Get(), "all::node", "hierarchy"), "1");
  ASSERT_TRUE(context->RemoveService(GUID_D9C963FC));
  EXPECT_EQ(sort_->SortAllGraphs(), E_NOINTERFACE);
}

}  // namespace
}  // namespace analysistest
