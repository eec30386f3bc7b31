// The layered layout of the reference host: levels of the sort as columns in order, boxes that
// never overlap and leave room for every port, crossings taken out by the sweeps, the graphs
// held by subgraph nodes, the stored positions, and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis_test_support.h"
#include "zep/layout.h"
#include "zephost/layered_layout.h"

namespace analysistest {
namespace {

using zephost::LayeredGraph;
using zephost::LayeredLayout;
using zephost::LayeredLayoutOptions;
using zephost::LayeredNode;

// Fixture that reads the two things a layout is held against. SortLevels asks the context's sort
// for its levels, and Stored reads the positions back from the nodes' properties, so a test can
// compare a LayeredLayout with sources other than itself.
class LayeredLayoutTest : public ::testing::Test, public AnalysisHost {
 protected:
  // The sort's level of every node that it places.
  std::map<IZEPNode*, std::int32_t> SortLevels(IZEPGraph* graph) {
    // A node the sort does not place has no entry here, and ExpectSoundLayout takes a missing
    // entry as level 0. The null check in the loop matters because a failed EXPECT does not stop
    // the function; without a hierarchy the map stays empty.
    std::map<IZEPNode*, std::int32_t> levels;
    IZEPHierarchy* hierarchy = nullptr;
    EXPECT_TRUE(ZEPSucceeded(sort_->GetHierarchy(graph, &hierarchy)));
    for (std::int32_t level = 0; hierarchy != nullptr && level < hierarchy->GetLevelCount(); ++level) {
      ZEPPtr<IZEPNodeEnum> nodes;
      EXPECT_EQ(hierarchy->GetNodesAtLevel(level, nodes.GetAddressOf()), S_OK);
      IZEPNode* node = nullptr;
      for (ZEPResult r = nodes->GetFirst(&node); r == S_OK; r = nodes->GetNext(&node)) levels[node] = level;
    }
    return levels;
  }

  // Reads the typed value, where Value gives text. The kind is checked before the conversion
  // because ZEPPropertyValueAs is asked for a 64-bit integer.
  std::int64_t Stored(IZEPNode* node, const char* name) {
    ZEPPropertyValue value{};
    EXPECT_EQ(node->GetPropertyValue(Property("all::node", name), &value), S_OK) << name;
    EXPECT_EQ(value.valueKind, ZEP_VALUE_INT64);
    return ZEPPropertyValueAs<std::int64_t>(value);
  }
};

// Every invariant of a laid-out graph that does not depend on the picture's quality.
void ExpectSoundLayout(const LayeredGraph& graph, const std::map<IZEPNode*, std::int32_t>& sortLevels,
                       std::size_t nodeCount, const LayeredLayoutOptions& options = {}) {
  // A failed ASSERT leaves this helper but not the test that called it, so the caller's later
  // checks still run.
  ASSERT_EQ(graph.nodes.size(), nodeCount);
  // The ordered map gives the columns by rising level, which lets the loop below compare each
  // column just with the one before it. Within a level the nodes keep their sequence from
  // graph.nodes, so the check of order also demands that they are listed there from top to bottom.
  std::map<std::int32_t, std::vector<const LayeredNode*>> columns;
  std::map<IZEPNode*, int> seen;
  for (const LayeredNode& node : graph.nodes) {
    ++seen[node.node];
    const auto found = sortLevels.find(node.node);
    // The sort leaves out nodes without edges; they stand in the first column.
    EXPECT_EQ(node.level, found != sortLevels.end() ? found->second : 0) << Text(node.node->GetName());
    // The larger port count decides the height, not the sum: with 4 inputs and 6 outputs a box
    // needs the header and six port pitches.
    EXPECT_GE(node.height, options.headerHeight + options.portPitch * std::max(node.inputs, node.outputs));
    EXPECT_EQ(node.inputs, node.node->GetInputPortCount());
    columns[node.level].push_back(&node);
  }
  // Together with the size check at the top this rules out duplicates: three entries with one node
  // repeated would pass the first check but leave two keys here.
  EXPECT_EQ(seen.size(), nodeCount) << "every node exactly once";

  // Starts below zero so that the strict comparison accepts a first column at x = 0.
  double right = -1;
  for (const auto& [level, column] : columns) {
    SCOPED_TRACE("level " + std::to_string(level));
    const double x = column.front()->x;
    EXPECT_GT(x, right) << "columns in the order of the levels, apart";
    double widest = 0;
    for (std::size_t i = 0; i < column.size(); ++i) {
      EXPECT_EQ(column[i]->x, x);
      EXPECT_EQ(column[i]->order, i);
      EXPECT_GE(column[i]->y, 0);
      if (i > 0) {
        // The gap may fall short of rowGap by at most one unit. Comparing neighbours is enough,
        // since each box starts below the end of the one before it.
        EXPECT_GE(column[i]->y, column[i - 1]->y + column[i - 1]->height + options.rowGap - 1) << "overlap";
      }
      widest = std::max(widest, column[i]->width);
      EXPECT_LE(column[i]->y + column[i]->height, graph.height);
    }
    // The boxes of a column share their left edge, so the widest one sets the limit that the next
    // column must start beyond.
    right = x + widest;
    EXPECT_LE(right, graph.width);
  }
  for (const zephost::LayeredEdge& edge : graph.edges) {
    // Edge ends are indexes into graph.nodes. These two checks are fatal because the lines after
    // them index the vector with the same values.
    ASSERT_LT(edge.source, graph.nodes.size());
    ASSERT_LT(edge.target, graph.nodes.size());
    EXPECT_EQ(graph.nodes[edge.source].node, edge.edge->GetSourceNode());
    EXPECT_EQ(graph.nodes[edge.target].node, edge.edge->GetTargetNode());
  }
}

TEST_F(LayeredLayoutTest, LevelsBecomeColumnsOfBoxesThatLeaveRoomForPortsAndNeverOverlap) {
  ZEPPtr<IZEPGraph> graph = AddedGraph("mesh");
  // The standard fixes the number sequence of mt19937 for a given seed, and plain remainders are
  // used instead of library distributions, so the same mesh is built on each run.
  std::mt19937 random(7);
  std::vector<ZEPPtr<IZEPNode>> nodes;
  for (int i = 0; i < 240; ++i) {
    const std::string name = "n" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 17), 'x');
    nodes.push_back(Node(graph.Get(), name.c_str(), 1 + i % 4, 2 + i % 5));
  }
  // Mostly forward, some back (cycles), some long; the last ten nodes stay unconnected.
  for (int i = 0; i < 230; ++i) {
    for (int k = 0; k < 2; ++k) {
      // The target is 1 to 20 nodes ahead. About one draw in ten is then replaced by any node from
      // 0 to 229, which may lie behind i and close a cycle.
      int j = i + 1 + static_cast<int>(random() % 20);
      if (random() % 10 == 0) j = static_cast<int>(random() % 230);
      // Keeps the last ten nodes free of edges and drops self-loops: from i = 225 an offset of 10
      // gives 235, which is skipped.
      if (j >= 230 || j == i) continue;
      // Both port numbers stay in range by construction: a node has at least 2 outputs, so k may
      // be 0 or 1, and node j was made with 1 + j % 4 inputs, the same divisor as here.
      Connect(graph.Get(), nodes[static_cast<std::size_t>(i)].Get(), static_cast<std::uint32_t>(k),
              nodes[static_cast<std::size_t>(j)].Get(), static_cast<std::uint32_t>(random() % (1 + j % 4)));
    }
  }
  // A position the user placed stays in the custom properties.
  const ZEPPropertyValue custom = ZEPMakePropertyValue(std::int64_t{-77});
  ASSERT_EQ(nodes[3]->SetPropertyValue(Property("all::node", "custom_x_position"), &custom), S_OK);

  LayeredLayout layout;
  ASSERT_EQ(zephost::LayOutModel(host_.context.Get(), {}, layout), S_OK);
  ASSERT_EQ(layout.graphs.size(), 1u);
  const LayeredGraph& laid = layout.graphs[0];
  EXPECT_EQ(laid.graph, graph.Get());
  EXPECT_EQ(laid.holder, nullptr);
  ExpectSoundLayout(laid, SortLevels(graph.Get()), nodes.size());

  for (const LayeredNode& node : laid.nodes) {
    // The properties hold whole numbers, so the expected value drops the fraction as well: 12.75
    // would be stored as 12.
    EXPECT_EQ(Stored(node.node, "x_position"), static_cast<std::int64_t>(node.x));
    EXPECT_EQ(Stored(node.node, "y_position"), static_cast<std::int64_t>(node.y));
  }
  EXPECT_EQ(Stored(nodes[3].Get(), "custom_x_position"), -77);
  // Node 4 was never given a custom position, so the layout must not create one either.
  EXPECT_EQ(Value(nodes[4].Get(), "all::node", "custom_x_position"), "(none)");

  // Fewer crossings than in the sort's own order, and the same drawing every time.
  LayeredLayoutOptions unswept;
  unswept.sweeps = 0;
  // The comparison run fills its result without writing positions to the nodes.
  unswept.store = false;
  LayeredLayout first;
  ASSERT_EQ(zephost::LayOutGraph(host_.context.Get(), graph.Get(), unswept, first), S_OK);
  EXPECT_LT(zephost::CountLineCrossings(laid), zephost::CountLineCrossings(first.graphs[0]));
  LayeredLayout again;
  ASSERT_EQ(zephost::LayOutGraph(host_.context.Get(), graph.Get(), {}, again), S_OK);
  for (std::size_t i = 0; i < laid.nodes.size(); ++i) {
    EXPECT_EQ(again.graphs[0].nodes[i].node, laid.nodes[i].node);
    EXPECT_EQ(again.graphs[0].nodes[i].y, laid.nodes[i].y);
  }
}

TEST_F(LayeredLayoutTest, SweepsUntangleAnOrderThatCrossesEverywhere) {
  // Edges added in this order leave the sort with the sinks in the reverse order of their
  // sources: every pair of edges crosses.
  ZEPPtr<IZEPGraph> graph = AddedGraph("twisted");
  std::vector<ZEPPtr<IZEPNode>> a, b, c;
  for (int i = 0; i < 4; ++i) a.push_back(Node(graph.Get(), ("a" + std::to_string(i)).c_str(), 1, 1));
  for (int i = 0; i < 4; ++i) b.push_back(Node(graph.Get(), ("b" + std::to_string(i)).c_str(), 1, 1));
  for (int i = 0; i < 4; ++i) c.push_back(Node(graph.Get(), ("c" + std::to_string(i)).c_str(), 1, 1));
  // The two tables undo each other, so the edges form four separate chains that end at their own
  // number: a0 to b2 to c0, a1 to b0 to c1, a2 to b3 to c2, a3 to b1 to c3. With the middle column
  // ordered b2, b0, b3, b1 nothing crosses, which is why zero can be demanded below.
  const int toB[] = {2, 0, 3, 1};
  const int toC[] = {1, 3, 0, 2};
  for (int i = 0; i < 4; ++i) {
    Connect(graph.Get(), a[static_cast<std::size_t>(i)].Get(), 0, b[static_cast<std::size_t>(toB[i])].Get(), 0);
  }
  for (int i = 0; i < 4; ++i) {
    Connect(graph.Get(), b[static_cast<std::size_t>(i)].Get(), 0, c[static_cast<std::size_t>(toC[i])].Get(), 0);
  }

  LayeredLayoutOptions unswept;
  unswept.sweeps = 0;
  LayeredLayout before;
  ASSERT_EQ(zephost::LayOutGraph(host_.context.Get(), graph.Get(), unswept, before), S_OK);
  // Without a crossing here, the zero after the sweeps would prove nothing.
  ASSERT_GT(zephost::CountLineCrossings(before.graphs[0]), 0u) << "the sort's order should cross";

  LayeredLayout after;
  ASSERT_EQ(zephost::LayOutGraph(host_.context.Get(), graph.Get(), {}, after), S_OK);
  ExpectSoundLayout(after.graphs[0], SortLevels(graph.Get()), 12);
  EXPECT_EQ(zephost::CountLineCrossings(after.graphs[0]), 0u);
}

TEST_F(LayeredLayoutTest, GraphsHeldBySubgraphNodesAreLaidOutInTheirOwnCoordinates) {
  ZEPPtr<IZEPGraph> outer = AddedGraph("outer");
  ZEPPtr<IZEPGraph> inner = NewGraph("inner");
  ZEPPtr<IZEPNode> source = Node(outer.Get(), "source", 0, 1);
  ZEPPtr<IZEPNode> holder = SubgraphNode(outer.Get(), "holder", inner.Get());
  ZEPPtr<IZEPNode> first = Node(inner.Get(), "first", 1, 1);
  ZEPPtr<IZEPNode> second = Node(inner.Get(), "second", 1, 1);
  ZEPPtr<IZEPNode> third = Node(inner.Get(), "third", 1, 1);
  Connect(inner.Get(), first.Get(), 0, second.Get(), 0);
  Connect(inner.Get(), second.Get(), 0, third.Get(), 0);

  LayeredLayout layout;
  ASSERT_EQ(zephost::LayOutModel(host_.context.Get(), {}, layout), S_OK);
  // The outer graph comes first and the held one follows with its holder set; a graph of the model
  // itself has a null holder.
  ASSERT_EQ(layout.graphs.size(), 2u);
  EXPECT_EQ(layout.graphs[0].graph, outer.Get());
  const LayeredGraph& held = layout.graphs[1];
  EXPECT_EQ(held.graph, inner.Get());
  EXPECT_EQ(held.holder, holder.Get());
  EXPECT_EQ(held.levelCount, 3);
  ExpectSoundLayout(held, SortLevels(inner.Get()), 3);
  // The held graph starts at its own zero, wherever the holder stands in the outer graph.
  EXPECT_EQ(Stored(first.Get(), "x_position"), 0);
  EXPECT_LT(Stored(first.Get(), "x_position"), Stored(second.Get(), "x_position"));
  EXPECT_LT(Stored(second.Get(), "x_position"), Stored(third.Get(), "x_position"));
  // A straight chain stays on one line.
  EXPECT_EQ(Stored(first.Get(), "y_position"), Stored(third.Get(), "y_position"));

  LayeredLayoutOptions alone;
  alone.subgraphs = false;
  LayeredLayout top;
  ASSERT_EQ(zephost::LayOutModel(host_.context.Get(), alone, top), S_OK);
  EXPECT_EQ(top.graphs.size(), 1u);
}

TEST_F(LayeredLayoutTest, AsOneOfTheHostsLayouts) {
  ZEPPtr<IZEPGraph> graph = AddedGraph("chain");
  ZEPPtr<IZEPNode> a = Node(graph.Get(), "a", 0, 1);
  ZEPPtr<IZEPNode> b = Node(graph.Get(), "b", 1, 0);
  Connect(graph.Get(), a.Get(), 0, b.Get(), 0);

  ZEPPtr<IZEPLayout> layout = zephost::CreateLayeredLayout(host_.context.Get());
  EXPECT_EQ(layout->GetLayoutId(), zephost::kLayeredLayoutId);
  EXPECT_TRUE(layout->GetBoundingBox().empty);
  IZEPGuiAction* action = nullptr;
  EXPECT_EQ(layout->QueryGuiAction(&GUID_EF79EDD9, &action), E_NOINTERFACE);
  EXPECT_EQ(action, nullptr);
  ASSERT_EQ(layout->QueryGuiAction(&GUID_4B2C3452, &action), S_OK);
  // A successful QueryGuiAction adds a reference to the layout. Adopt takes that reference over
  // without adding another, so it is released when the test ends.
  const ZEPPtr<IZEPLayout> actionReference = ZEPPtr<IZEPLayout>::Adopt(layout.Get());
  EXPECT_EQ(Text(action->GetName()), "Layered Layout");
  EXPECT_EQ(action->GetExtraText(), nullptr);

  ASSERT_EQ(layout->Compute(), S_OK);
  // A second, direct run serves as the yardstick for the box, which relies on the layout giving
  // the same result for an unchanged graph.
  LayeredLayout direct;
  ASSERT_EQ(zephost::LayOutModel(host_.context.Get(), {}, direct), S_OK);
  const LayoutBox box = layout->GetBoundingBox();
  EXPECT_FALSE(box.empty);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, direct.graphs[0].width);
  EXPECT_EQ(box.bottom, direct.graphs[0].height);

  // One graph from an origin: the stored positions move, the layout's shape does not.
  const std::int64_t bx = Stored(b.Get(), "x_position"), by = Stored(b.Get(), "y_position");
  // Whole offsets keep the comparison exact: positions from zero upwards lose the same fraction
  // before and after the move, so b goes from (bx, by) to (bx + 100, by + 50).
  const LayoutPoint origin{100, 50};
  ASSERT_EQ(layout->ComputeGraph(graph.Get(), &origin), S_OK);
  EXPECT_EQ(Stored(b.Get(), "x_position"), bx + 100);
  EXPECT_EQ(Stored(b.Get(), "y_position"), by + 50);
  // The box describes the latest computation. Had it been joined with the one from Compute, its
  // left edge would still be 0.
  EXPECT_EQ(layout->GetBoundingBox().left, 100);
  EXPECT_EQ(layout->ComputeGraph(nullptr, &origin), E_INVALIDARG);
}

TEST_F(LayeredLayoutTest, EmptyGraphsAndFailures) {
  ZEPPtr<IZEPGraph> empty = AddedGraph("empty");
  LayeredLayout layout;
  // An empty graph is a success and still gets its entry in the result, with no nodes and no
  // width.
  ASSERT_EQ(zephost::LayOutGraph(host_.context.Get(), empty.Get(), {}, layout), S_OK);
  ASSERT_EQ(layout.graphs.size(), 1u);
  EXPECT_TRUE(layout.graphs[0].nodes.empty());
  EXPECT_EQ(layout.graphs[0].width, 0);

  EXPECT_EQ(zephost::LayOutGraph(host_.context.Get(), nullptr, {}, layout), E_INVALIDARG);
  EXPECT_EQ(zephost::LayOutModel(nullptr, {}, layout), E_INVALIDARG);

  // A context without the sort: the failure is said through its message sink.
  ZEPPtr<zephost::Context> bare = zephost::CreateContext();
  // The sink is the one service this context receives, so the lookup of the sort fails while the
  // message can still be recorded.
  ZEPPtr<zephost::RecordingDebugSink> messages = zephost::CreateRecordingDebugSink();
  ASSERT_EQ(zephost::RegisterService<IZEPDebugMessage>(bare.Get(), GUID_48846183, messages.Get()), S_OK);
  // The graph has no nodes, yet the call fails: the missing sort is reported even when there is
  // nothing to place.
  EXPECT_EQ(zephost::LayOutGraph(bare.Get(), empty.Get(), {}, layout), E_NOINTERFACE);
  EXPECT_TRUE(messages->Contains("Layered layout: the context holds no hierarchical sort.")) << messages->Count();
}

}  // namespace
}  // namespace analysistest
