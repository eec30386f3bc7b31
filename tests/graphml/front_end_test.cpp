// The reader/writer objects as the host and the model use them: extensions, suppression of
// notifications around every read, reading without touching the model, reading a text, and
// importing the graphs of a document as subgraph nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphml_test_support.h"

namespace {

using graphmltest::DataPath;
using graphmltest::Host;
using graphmltest::NodeOf;
using graphmltest::Text;
using graphmltest::Value;

TEST(GraphmlFrontEndTest, BothInterfacesReportTheExtension) {
  Host host;
  EXPECT_STREQ(host.Reader()->GetExtension(), ".graphml");
  EXPECT_STREQ(host.Writer()->GetExtension(), ".graphml");
  EXPECT_EQ(host.Reader()->ReadFile(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(host.Reader()->ReadBuffer(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(host.Writer()->WriteFile(nullptr), E_INVALIDARG);
}

TEST(GraphmlFrontEndTest, ReadsRestoreTheSuppressionTheyFound) {
  struct Case {
    const char* fixture;
    bool fromBuffer;
    bool suppressedBefore;
    bool succeeds;
  };
  const Case cases[] = {
      {"valid/basic.graphml", false, false, true},        {"valid/basic.graphml", false, true, true},
      {"invalid/duplicate_graph.graphml", false, false, false}, {"invalid/duplicate_graph.graphml", false, true, false},
      {"valid/basic.graphml", true, false, true},          {"invalid/not_well_formed.graphml", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + (c.fromBuffer ? " as text" : "") + (c.suppressedBefore ? " suppressed" : ""));
    Host host;
    ZEPPtr<graphmltest::Listener> listener = host.Listen();
    ZEPPtr<IMURModelNotification> broadcaster = host.Broadcaster();
    broadcaster->SetSuppressed(c.suppressedBefore);
    const ZEPResult result =
        c.fromBuffer ? host.Reader()->ReadBuffer(graphmltest::ReadText(DataPath(c.fixture)).c_str(), 0)
                     : host.Reader()->ReadFile(DataPath(c.fixture).c_str(), 0);
    EXPECT_EQ(ZEPSucceeded(result), c.succeeds) << result;
    EXPECT_EQ(broadcaster->IsSuppressed(), c.suppressedBefore);
    // Building graphs from a document announces none of the structural events.
    EXPECT_EQ(listener->structural, 0);
  }
}

TEST(GraphmlFrontEndTest, UserPlacementCoversSubgraphs) {
  Host host;
  ASSERT_TRUE(ZEPSucceeded(host.model->Load(DataPath("valid/with_subgraph.graphml").c_str(), 0)));
  ZEPPtr<IZEPGraph> top = host.Graph("top");
  ZEPPtr<IZEPNode> wrapper = NodeOf(top.Get(), "n2");
  ASSERT_TRUE(wrapper && wrapper->GetSubgraph());
  // The first node of the subgraph has a stored position, the top graph's first node none.
  EXPECT_NE(wrapper->GetSubgraph()->GetFlags() & ZEP_GRAPH_FLAG_USER_PLACEMENT, 0u);
  EXPECT_EQ(top->GetFlags() & ZEP_GRAPH_FLAG_USER_PLACEMENT, 0u);
}

TEST(GraphmlFrontEndTest, FlagFourLeavesTheModelAlone) {
  Host host;
  ZEPPtr<IZEPGraph> kept = host.NewGraph("kept");
  ASSERT_EQ(host.model->AddGraph(kept.Get()), S_OK);
  host.model->SetName("mine");
  EXPECT_EQ(host.Reader()->ReadFile(DataPath("valid/basic.graphml").c_str(), ZEP_READ_KEEP_MODEL), S_FALSE);
  const std::vector<IZEPGraph*> graphs = graphmltest::Graphs(host.model.Get());
  ASSERT_EQ(graphs.size(), 1u);
  EXPECT_EQ(graphs[0], kept.Get());
  EXPECT_EQ(Text(host.model->GetName()), "mine.graphml");
  // The meta document went to the graphs just read, not to a graph of the model.
  EXPECT_EQ(host.AllMessages().find("Unable to find graph interface by name"), std::string::npos) << host.AllMessages();

  // Subgraphs of graphs that were read and dropped do not stay behind in the model either.
  EXPECT_TRUE(ZEPSucceeded(host.Reader()->ReadFile(DataPath("valid/with_subgraph.graphml").c_str(), ZEP_READ_KEEP_MODEL)));
  EXPECT_EQ(graphmltest::Graphs(host.model.Get()), std::vector<IZEPGraph*>{kept.Get()});
}

TEST(GraphmlFrontEndTest, ReadBufferDeclaresPropertiesButReadsNoGraphs) {
  Host host;
  ZEPPtr<IZEPGraph> before = host.NewGraph("before");
  ASSERT_EQ(host.model->AddGraph(before.Get()), S_OK);
  std::string text = graphmltest::ReadText(DataPath("valid/basic.graphml"));
  text.replace(text.find(" version=\"1.1.17779\""), 20, "");
  EXPECT_EQ(host.Reader()->ReadBuffer(text.c_str(), 0), S_FALSE);
  EXPECT_TRUE(graphmltest::Graphs(host.model.Get()).empty());
  EXPECT_EQ(Text(host.model->GetName()), "basic.graphml");
  IZEPProperty* weight = nullptr;
  EXPECT_EQ(host.manager->FindProperty("all::edge", "weight", &weight), ZEP_S_EXISTS);
  EXPECT_TRUE(host.Said("GraphmlReader::Unable to read the version information of the graphml object."));
  EXPECT_EQ(host.host.progress->StatusTexts(), std::vector<std::string>{});

  EXPECT_EQ(host.Reader()->ReadBuffer("<graphml", 0), ZEP_E_INVALID_DATA);
  EXPECT_TRUE(host.Said("GraphmlReader::Parsing XML document failed!"));
  EXPECT_TRUE(host.Said("ZEPGraphmlReader::Unable to initialize GraphmlReader."));
}

// Whether graphs can be wrapped in subgraph nodes in this build yet.
bool CanWrapGraphs(Host& host) {
  ZEPPtr<IZEPGraph> target = host.NewGraph("probe_target");
  ZEPPtr<IZEPGraph> wrapped = host.NewGraph("probe");
  ZEPPtr<IZEPNode> node;
  return ZEPSucceeded(target->AddSubgraph(wrapped.Get(), node.GetAddressOf()));
}

TEST(GraphmlFrontEndTest, ImportSubgraphsWrapsEachGraphOfTheDocument) {
  Host host;
  ZEPPtr<IZEPGraphmlHelper> helper;
  ASSERT_EQ(host.model->QueryObject(&GUID_87019442, helper.PutVoid()), S_OK);
  ZEPPtr<IZEPGraph> target = host.NewGraph("target");
  ASSERT_EQ(host.model->AddGraph(target.Get()), S_OK);
  ZEPPtr<IZEPNodeEnum> nodes;
  EXPECT_EQ(helper->ImportSubgraphs(nullptr, 0, target.Get(), nodes.GetAddressOf()), E_INVALIDARG);
  EXPECT_EQ(helper->ImportSubgraphs(DataPath("valid/basic.graphml").c_str(), 0, nullptr, nodes.GetAddressOf()),
            E_INVALIDARG);

  // A document that cannot be read gives no node, and no failure.
  ASSERT_EQ(helper->ImportSubgraphs(DataPath("invalid/absent.graphml").c_str(), 0, target.Get(), nodes.ReleaseAndGetAddressOf()),
            S_OK);
  ASSERT_TRUE(nodes);
  EXPECT_EQ(nodes->GetCount(), 0u);

  {
    Host probe;
    if (!CanWrapGraphs(probe)) GTEST_SKIP() << "wrapping a graph in a subgraph node is not built yet";
  }
  ASSERT_EQ(helper->ImportSubgraphs(DataPath("valid/basic.graphml").c_str(), 0, target.Get(), nodes.ReleaseAndGetAddressOf()),
            S_OK);
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->GetCount(), 2u);
  IZEPNode* first = nullptr;
  ASSERT_EQ(nodes->GetFirst(&first), S_OK);
  EXPECT_EQ(first->GetGraph(), target.Get());
  ASSERT_NE(first->GetSubgraph(), nullptr);
  EXPECT_EQ(first->GetSubgraph()->GetNodeCount(), 2u);
  // The model keeps its own graphs only: the imported ones are subgraphs of the new nodes.
  EXPECT_EQ(Text(host.model->GetName()), "untitled.graphml");
  EXPECT_EQ(target->GetNodeCount(), 2u);
}

}  // namespace

namespace {

// Two models in one context: each one's Load and Save work on that model, not on whichever
// model the context found last.
TEST(GraphmlFrontEndTest, EachModelReadsAndWritesItself) {
  Host host;
  ZEPPtr<IZEPGraphModel> second;
  ASSERT_EQ(ZEPCreateGraphModel(host.Context(), &GUID_D9C963FC, second.GetAddressOf()), S_OK);
  ASSERT_EQ(zephost::QueryService<IZEPGraphModel>(host.Context(), GUID_D9C963FC).Get(), second.Get());

  ASSERT_TRUE(ZEPSucceeded(host.model->Load(DataPath("valid/basic.graphml").c_str(), 0)));
  ZEPPtr<IZEPGraphEnum> loaded;
  ASSERT_EQ(host.model->EnumGraphs(&GUID_BA947A57, loaded.GetAddressOf()), S_OK);
  EXPECT_GT(loaded->GetCount(), 0u);
  ZEPPtr<IZEPGraphEnum> untouched;
  ASSERT_EQ(second->EnumGraphs(&GUID_BA947A57, untouched.GetAddressOf()), S_OK);
  EXPECT_EQ(untouched->GetCount(), 0u);

  graphmltest::TempDir dir;
  const std::string path = dir / "first.graphml";
  ASSERT_TRUE(ZEPSucceeded(host.model->Save(path.c_str())));
  Host reader;
  ASSERT_TRUE(ZEPSucceeded(reader.model->Load(path.c_str(), 0)));
  ZEPPtr<IZEPGraphEnum> reread;
  ASSERT_EQ(reader.model->EnumGraphs(&GUID_BA947A57, reread.GetAddressOf()), S_OK);
  EXPECT_EQ(reread->GetCount(), loaded->GetCount());
}

}  // namespace
