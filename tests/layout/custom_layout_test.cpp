// The custom layout of the process and the steps that every layout shares: positions restored
// from the custom ones, boxes and their union, the walk over graphs and subgraphs with the
// origin moving right, progress texts, the GUI action, and the one layout of each context.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis_test_support.h"
#include "layout/custom_layout.h"
#include "layout/layout.h"
#include "zep/layout.h"

namespace analysistest {
namespace {

ZEPPtr<IZEPLayout> CustomLayout(IZEPContext* context) {
  ZEPPtr<IZEPLayout> layout;
  EXPECT_EQ(ZEPCreateCustomLayout(context, &GUID_EF79EDD9, layout.GetAddressOf()), S_OK);
  return layout;
}

void ExpectBox(const LayoutBox& box, double left, double top, double right, double bottom) {
  EXPECT_FALSE(box.empty);
  EXPECT_EQ(box.left, left);
  EXPECT_EQ(box.top, top);
  EXPECT_EQ(box.right, right);
  EXPECT_EQ(box.bottom, bottom);
}

class CustomLayoutTest : public ::testing::Test, public AnalysisHost {
 protected:
  CustomLayoutTest() : AnalysisHost(HostOptions{zephost::MessageSinkKind::Recording, zephost::ProgressSinkKind::Recording}) {}
};

TEST_F(CustomLayoutTest, RestoresCustomPositionsAndBoxesThem) {
  struct Placed {
    const char* name;
    std::optional<const char*> customX;
    std::optional<const char*> customY;
    const char* x;  // expected afterwards
    const char* y;
  };
  struct Case {
    const char* name;
    std::vector<Placed> nodes;
    std::optional<LayoutBox> box;  // none: empty
  };
  const std::vector<Case> cases = {
      {"two placed nodes",
       {{"A", "10", "20", "10", "20"}, {"B", "110", "70", "110", "70"}},
       LayoutBox{5, 18, 115, 72, false}},
      {"a node without custom position goes to the origin",
       {{"A", "10", "20", "10", "20"}, {"B", "110", "70", "110", "70"}, {"C", std::nullopt, std::nullopt, "0", "0"}},
       LayoutBox{-5, -3, 115, 73, false}},
      {"half a custom position is none", {{"A", "10", std::nullopt, "0", "0"}}, LayoutBox{0, 0, 0, 0, false}},
      {"no nodes: an empty box", {}, std::nullopt},
  };
  ZEPPtr<IZEPLayout> layout = CustomLayout(host_.context.Get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZEPPtr<IZEPGraph> graph = AddedGraph("g");
    std::vector<ZEPPtr<IZEPNode>> nodes;
    for (const Placed& placed : c.nodes) {
      nodes.push_back(Node(graph.Get(), placed.name, 0, 0));
      if (placed.customX) {
        EXPECT_EQ(nodes.back()->SetPropertyValueText("all::node", "custom_x_position", *placed.customX), S_OK);
      }
      if (placed.customY) {
        EXPECT_EQ(nodes.back()->SetPropertyValueText("all::node", "custom_y_position", *placed.customY), S_OK);
      }
    }
    graph->SetFlags(ZEP_GRAPH_FLAG_LAYOUT_STALE);  // adding nodes sets it; an empty graph needs it too
    EXPECT_EQ(layout->Compute(), S_OK);
    for (std::size_t i = 0; i < c.nodes.size(); ++i) {
      SCOPED_TRACE(c.nodes[i].name);
      EXPECT_EQ(Value(nodes[i].Get(), "all::node", "x_position"), c.nodes[i].x);
      EXPECT_EQ(Value(nodes[i].Get(), "all::node", "y_position"), c.nodes[i].y);
      ZEPPropertyValue value{};
      ASSERT_EQ(nodes[i]->GetPropertyValue(Property("all::node", "x_position"), &value), S_OK);
      EXPECT_EQ(value.valueKind, ZEP_VALUE_INT64);
    }
    const LayoutBox box = layout->GetBoundingBox();
    if (c.box) {
      ExpectBox(box, c.box->left, c.box->top, c.box->right, c.box->bottom);
    } else {
      EXPECT_TRUE(box.empty);
    }
    EXPECT_EQ(model_->RemoveGraph(graph.Get()), S_OK);
  }
}

// A layout that puts the nodes of a graph in a row from the origin, 100 apart, and notes where
// it was asked to start.
class RowLayout final : public zep::ZEPLayout {
 public:
  explicit RowLayout(IZEPContext* context) : ZEPLayout(context, 7, zep::GuiActionTexts{"Row", "", "", "", "", "", ""}) {
    SetImplementation(this);
  }

  ZEPResult ComputeGraph(IZEPGraph* graph, const LayoutPoint* origin) override {
    calls.push_back(Text(graph->GetName()) + "@" + std::to_string(static_cast<int>(origin->x)) + "," +
                    std::to_string(static_cast<int>(origin->y)));
    ZEPPtr<IZEPNodeEnum> nodes;
    EXPECT_EQ(graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid()), S_OK);
    double x = origin->x;
    IZEPNode* node = nullptr;
    for (ZEPResult step = nodes->GetFirst(&node); step == S_OK; step = nodes->GetNext(&node), x += 100) {
      LayoutOf(graph).positions[node->GetId()] = LayoutPoint{x, origin->y};
    }
    return S_OK;
  }

  std::vector<std::string> calls;

 private:
  ~RowLayout() override = default;
};

TEST_F(CustomLayoutTest, GraphsAreLaidOutSideBySideAndSubgraphsFromTheOrigin) {
  ZEPPtr<IZEPGraph> first = AddedGraph("g1");
  Node(first.Get(), "A", 0, 0);
  Node(first.Get(), "B", 0, 0);
  ZEPPtr<IZEPGraph> second = AddedGraph("g2");
  Node(second.Get(), "C", 0, 0);
  Node(second.Get(), "D", 0, 0);
  // Not laid out itself, but its subgraph is.
  ZEPPtr<IZEPGraph> third = AddedGraph("g3");
  ZEPPtr<IZEPGraph> inner = NewGraph("inner");
  ZEPPtr<IZEPNode> e = Node(inner.Get(), "E", 0, 0);
  ZEPPtr<IZEPNode> f = Node(inner.Get(), "F", 0, 0);
  SubgraphNode(third.Get(), "holder", inner.Get());
  third->ClearFlags(ZEP_GRAPH_FLAG_LAYOUT_STALE);

  auto layout = ZEPPtr<RowLayout>::Adopt(new RowLayout(host_.context.Get()));
  EXPECT_TRUE(layout->GetBoundingBox().empty);
  EXPECT_EQ(layout->Compute(), S_OK);
  // Each box is 110 wide (100 and a twentieth on either side); the next graph starts 1.5 box
  // widths further right.
  EXPECT_EQ(layout->calls, (std::vector<std::string>{"g1@0,0", "g2@165,0", "holder@0,0"}));
  EXPECT_EQ(Value(f.Get(), "all::node", "x_position"), "100");
  ExpectBox(layout->GetBoundingBox(), -5, 0, 270, 0);

  // A subgraph node without a subgraph ends the walk.
  Node(third.Get(), "orphan", 0, 0, "zep", "subgraph_node");
  EXPECT_EQ(layout->Compute(), E_INVALIDARG);
}

TEST_F(CustomLayoutTest, ProgressTextsGuiActionAndIdentity) {
  ZEPPtr<IZEPGraph> graph = AddedGraph("g");
  Node(graph.Get(), "A", 0, 0);
  ZEPPtr<IZEPLayout> layout = CustomLayout(host_.context.Get());
  host_.progress->Clear();
  EXPECT_EQ(layout->Compute(), S_OK);
  EXPECT_EQ(host_.progress->Titles(), std::vector<std::string>{"Computing layout: Custom Layout"});
  EXPECT_EQ(host_.progress->StatusTexts(),
            (std::vector<std::string>{"Computing for graph (g)", "Updating for graph (g)", "Computing for graph (g)"}));

  // Without a graph to lay out, the box is empty.
  graph->ClearFlags(ZEP_GRAPH_FLAG_LAYOUT_STALE);
  EXPECT_EQ(layout->Compute(), S_OK);
  EXPECT_TRUE(layout->GetBoundingBox().empty);

  EXPECT_EQ(layout->GetLayoutId(), 0x10000u);
  IZEPGuiAction* action = reinterpret_cast<IZEPGuiAction*>(0x1);
  EXPECT_EQ(layout->QueryGuiAction(&GUID_EF79EDD9, &action), E_NOINTERFACE);
  EXPECT_EQ(action, nullptr);
  EXPECT_EQ(layout->QueryGuiAction(&GUID_4B2C3452, nullptr), E_INVALIDARG);
  const std::uint32_t count = layout->GetRefCount();
  ASSERT_EQ(layout->QueryGuiAction(&GUID_4B2C3452, &action), S_OK);
  EXPECT_EQ(layout->GetRefCount(), count + 1);
  EXPECT_STREQ(action->GetName(), "Custom Layout");
  EXPECT_STREQ(action->GetCategory(), "Layout");
  EXPECT_STREQ(action->GetToolTip(), "Layout that tracks user's placement of nodes on the canvas");
  EXPECT_STREQ(action->GetDescription(),
               "Remember the manual placement of nodes or changes made to other standard layout schemes.");
  EXPECT_STREQ(action->GetIconName(), "custom.png");
  EXPECT_STREQ(action->GetShortName(), "Custom");
  EXPECT_EQ(action->GetExtraText(), nullptr);
  layout->Release();  // the reference QueryGuiAction added
  EXPECT_EQ(layout->ComputeGraph(nullptr, nullptr), E_INVALIDARG);
}

// A host of its own with one graph whose one node the user placed at (x, y), and the custom
// layout of its context.
class PlacedHost {
 public:
  PlacedHost(std::int64_t x, std::int64_t y) {
    Place(x, y);
    layout_ = CustomLayout(host_.host_.context.Get());
  }

  // Empties the model as a load does and places a new node at (x, y).
  void Place(std::int64_t x, std::int64_t y) {
    EXPECT_EQ(host_.model_->Clear(), S_OK);
    graph_ = host_.AddedGraph("g");
    node_ = host_.Node(graph_.Get(), "A", 0, 0);
    EXPECT_EQ(node_->SetPropertyValueText("all::node", "custom_x_position", std::to_string(x).c_str()), S_OK);
    EXPECT_EQ(node_->SetPropertyValueText("all::node", "custom_y_position", std::to_string(y).c_str()), S_OK);
  }

  // Where the canvas shows the node, "x,y".
  std::string Shown() {
    return Value(node_.Get(), "all::node", "x_position") + "," + Value(node_.Get(), "all::node", "y_position");
  }

  IZEPContext* Context() { return host_.host_.context.Get(); }
  IZEPLayout* Layout() { return layout_.Get(); }

 private:
  // Released in reverse order: the layout and the model's objects before the host.
  AnalysisHost host_;
  ZEPPtr<IZEPGraph> graph_;
  ZEPPtr<IZEPNode> node_;
  ZEPPtr<IZEPLayout> layout_;
};

IZEPContext* ContextOf(IZEPLayout* layout) { return static_cast<zep::ZEPCustomLayout*>(layout)->GetContext(); }

// Two hosts in one process: each lays out its own model only, in turn and from two threads at
// once, and one of them goes on after the other is gone.
TEST(CustomLayoutContext, EachContextLaysOutItsOwnModel) {
  PlacedHost first(10, 20);
  auto second = std::make_unique<PlacedHost>(-30, 45);
  ASSERT_NE(first.Layout(), second->Layout());
  EXPECT_EQ(ContextOf(first.Layout()), first.Context());
  EXPECT_EQ(ContextOf(second->Layout()), second->Context());

  const std::string secondBefore = second->Shown();
  ASSERT_EQ(first.Layout()->Compute(), S_OK);
  EXPECT_EQ(first.Shown(), "10,20");
  EXPECT_EQ(second->Shown(), secondBefore);
  ASSERT_EQ(second->Layout()->Compute(), S_OK);
  EXPECT_EQ(second->Shown(), "-30,45");
  EXPECT_EQ(first.Shown(), "10,20");

  // Each thread makes its host, so the models are made, cleared and laid out at the same time.
  std::atomic<int> misplaced{0};
  const auto work = [&misplaced](std::int64_t base) {
    PlacedHost host(base, -base);
    for (std::int64_t round = 0; round < 40; ++round) {
      host.Place(base + round, -base - round);
      if (ZEPFailed(host.Layout()->Compute()) ||
          host.Shown() != std::to_string(base + round) + "," + std::to_string(-base - round)) {
        ++misplaced;
      }
    }
  };
  std::thread one(work, 1000);
  std::thread two(work, 5000);
  one.join();
  two.join();
  EXPECT_EQ(misplaced.load(), 0);

  second.reset();
  first.Place(7, 8);
  ASSERT_EQ(first.Layout()->Compute(), S_OK);
  EXPECT_EQ(first.Shown(), "7,8");
  ZEPPtr<IZEPLayout> again = CustomLayout(first.Context());
  EXPECT_EQ(again.Get(), first.Layout());
}

// Layouts of one context taken and dropped from many threads: whichever thread drops the last
// reference, the next one asking never gets the layout that is being destroyed.
TEST(CustomLayoutContext, TakingAndDroppingFromThreadsNeverRevivesADyingLayout) {
  auto context = zephost::CreateContext();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 2000; ++round) {
        ZEPPtr<zep::ZEPCustomLayout> layout;
        if (ZEPFailed(zep::CustomLayoutOf(context.Get(), layout)) || !layout ||
            layout->GetContext() != context.Get() || layout->GetRefCount() == 0) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  ZEPPtr<zep::ZEPCustomLayout> last;
  ASSERT_EQ(zep::CustomLayoutOf(context.Get(), last), S_OK);
  EXPECT_EQ(last->GetRefCount(), 1u);
}

TEST_F(CustomLayoutTest, AMissingPositionPropertyIsReported) {
  struct Case {
    const char* removed;
    bool custom;  // the custom positions are read by ComputeGraph, the others written by Compute
  };
  // A model of its own for each case, since each loses a property.
  struct Fresh : AnalysisHost {
    Fresh() : AnalysisHost(HostOptions{zephost::MessageSinkKind::Recording, zephost::ProgressSinkKind::None}) {}
    using AnalysisHost::host_;
    using AnalysisHost::manager_;
  };
  for (const Case& c : {Case{"custom_x_position", true}, Case{"custom_y_position", true}, Case{"x_position", false},
                        Case{"y_position", false}}) {
    SCOPED_TRACE(c.removed);
    Fresh host;
    ZEPPtr<IZEPGraph> graph = host.AddedGraph("g");
    ZEPPtr<IZEPNode> node = host.Node(graph.Get(), "A", 0, 0);
    ASSERT_EQ(host.manager_->RemovePropertyByName("all::node", c.removed), S_OK);
    ZEPPtr<IZEPLayout> layout = CustomLayout(host.host_.context.Get());
    // Compute goes on to the subgraphs after a failed update, and answers for them.
    if (c.custom) {
      EXPECT_TRUE(ZEPFailed(layout->ComputeGraph(graph.Get(), nullptr)));
    } else {
      layout->Compute();
    }
    const std::string expected = std::string("Unable to get '") + c.removed + "' property in custom layouts.";
    EXPECT_TRUE(host.host_.messages->Contains(expected.c_str()));
  }
}

TEST(CustomLayoutContext, AContextWithoutAModelIsReported) {
  AnalysisHost other;
  ZEPPtr<IZEPGraph> graph = other.AddedGraph("g");
  auto context = zephost::CreateContext();
  auto registry = zephost::CreatePluginRegistry();
  auto sink = zephost::CreateRecordingDebugSink();
  ASSERT_EQ(zephost::RegisterService<IZEPPluginRegistry>(context.Get(), GUID_7B6ADF96, registry.Get()), S_OK);
  ASSERT_EQ(zephost::RegisterService<IZEPDebugMessage>(context.Get(), GUID_48846183, sink.Get()), S_OK);
  ZEPPtr<IZEPLayout> layout = CustomLayout(context.Get());
  EXPECT_EQ(layout->ComputeGraph(graph.Get(), nullptr), E_NOINTERFACE);
  EXPECT_TRUE(sink->Contains("Unable to get IZEPGraphModel from the context."));
  EXPECT_EQ(layout->Compute(), E_NOINTERFACE);
}

}  // namespace
}  // namespace analysistest
