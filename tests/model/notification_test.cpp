// The change broadcaster: forwarding to the registered listeners, the four ways of combining
// their answers, vetoed property changes and suppression.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "zep/guids.h"
#include "zep/xml.h"

namespace modeltest {
namespace {

// Lets tests raise events directly on the model's broadcaster as well as by changing the model.
// The XML document exists only to supply the element that BackwardCompatibility insists on.
class NotificationTest : public ModelTest {
 protected:
  NotificationTest() : broadcaster_(Query<IMURModelNotification>(GUID_DD3EF7C7)) {
    parser_ = zephost::CreateXmlParser();
    EXPECT_EQ(parser_->CreateDocument(document_.GetAddressOf()), S_OK);
    EXPECT_EQ(document_->CreateElement("graphml", &root_), S_OK);
  }

  ZEPPtr<IMURModelNotification> broadcaster_;
  ZEPPtr<IZEPXMLParser> parser_;
  ZEPPtr<IZEPXMLDocument> document_;
  // A plain pointer obtained from document_, which the fixture keeps for as long as the pointer is
  // used.
  IZEPXMLElement* root_ = nullptr;
};

TEST_F(NotificationTest, WithoutListenersEventsStillSucceed) {
  EXPECT_EQ(Text(broadcaster_->GetName()), "murSDK");
  auto graph = AddedGraph();
  // For events that can be vetoed, S_FALSE means that nobody objected. A caller must test for
  // failure and not for S_OK, or it would take this answer for a veto.
  EXPECT_EQ(broadcaster_->GraphPropertyChanging(graph.Get(), "all::graph", "no_of_nodes", "3"), S_FALSE);
  EXPECT_EQ(graph->SetPropertyValueText("all::graph", "no_of_nodes", "3"), S_OK);
  // The value 3 stands although the test added no node: text set by hand is kept as given.
  EXPECT_EQ(Value(graph.Get(), "all::graph", "no_of_nodes"), "3");
  EXPECT_EQ(broadcaster_->GraphCleared(graph.Get()), S_OK);
  EXPECT_EQ(broadcaster_->BackwardCompatibility(root_, 17779, 100), S_OK);
}

TEST_F(NotificationTest, AnswersCombineByKindOfEvent) {
  // Listeners are asked in the order they register, so first can keep an event from second but not
  // the other way round.
  auto first = Listen();
  auto second = Listen();
  auto graph = AddedGraph();
  const struct {
    const char* what;
    const char* event;
    ZEPResult firstAnswer;
    ZEPResult secondAnswer;
    std::function<ZEPResult()> raise;
    ZEPResult expected;
    // Tells whether the walk went on after the first answer. A veto of GraphRenamed gives 0, while
    // a failure from GraphCleared gives 1. For BackwardCompatibility the answer 6 is remembered
    // and the walk continues, so the result is 6 even if S_OK follows.
    std::size_t heardBySecond;
  } cases[] = {
      {"first failure: all agree", "GraphRenamed", S_OK, S_OK,
       [&] { return broadcaster_->GraphRenamed(graph.Get(), "a", "b"); }, S_FALSE, 1},
      {"first failure: a veto stops the walk", "GraphRenamed", E_FAIL, S_OK,
       [&] { return broadcaster_->GraphRenamed(graph.Get(), "a", "b"); }, E_FAIL, 0},
      {"first failure: the last listener's veto", "Event30", S_OK, ZEP_E_INVALID_DATA,
       [&] { return broadcaster_->Event30(nullptr, 1, 2, nullptr); }, ZEP_E_INVALID_DATA, 1},
      {"answers ignored", "GraphCleared", E_FAIL, E_UNEXPECTED,
       [&] { return broadcaster_->GraphCleared(graph.Get()); }, S_OK, 1},
      {"answers ignored: host event", "Event4", E_FAIL, E_FAIL, [&] { return broadcaster_->Event4(nullptr); }, S_OK, 1},
      {"compatibility: one listener took care", "BackwardCompatibility", S_OK, 6,
       [&] { return broadcaster_->BackwardCompatibility(root_, 17779, 100); }, 6, 1},
      {"compatibility: the first took care", "BackwardCompatibility", 6, S_OK,
       [&] { return broadcaster_->BackwardCompatibility(root_, 17779, 100); }, 6, 1},
      {"compatibility: nobody did", "BackwardCompatibility", S_OK, S_FALSE,
       [&] { return broadcaster_->BackwardCompatibility(root_, 17779, 100); }, S_OK, 1},
      {"compatibility: a failure wins", "BackwardCompatibility", E_FAIL, 6,
       [&] { return broadcaster_->BackwardCompatibility(root_, 17779, 100); }, E_FAIL, 0},
      {"compatibility: no document", "BackwardCompatibility", 6, 6,
       [&] { return broadcaster_->BackwardCompatibility(nullptr, 17779, 100); }, E_INVALIDARG, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The logs are emptied and the answers replaced as a whole for each row, so nothing set up for
    // one event can affect the next.
    first->events.clear();
    second->events.clear();
    first->answers = {{c.event, c.firstAnswer}};
    second->answers = {{c.event, c.secondAnswer}};
    EXPECT_EQ(c.raise(), c.expected);
    EXPECT_EQ(second->Only(c.event).size(), c.heardBySecond);
  }
  // The missing element is refused before any listener is asked, which is why even the first one
  // heard nothing.
  EXPECT_EQ(first->Only("BackwardCompatibility").size(), 0u);  // the last case reached nobody
  EXPECT_EQ(second->events.size(), 0u);
}

TEST_F(NotificationTest, AVetoKeepsThePropertyAsItWas) {
  auto graph = AddedGraph();
  auto a = AddedNode(graph.Get());
  auto b = AddedNode(graph.Get());
  auto edge = Connect(graph.Get(), a.Get(), 0, b.Get(), 0);
  Declare("all::edge", "label", ZEP_DATA_TYPE_STRING);
  // The starting values are set before the vetoing listener is registered; after that, these very
  // calls would be refused.
  ASSERT_EQ(a->SetPropertyValueText("all::node", "description", "before"), S_OK);
  ASSERT_EQ(edge->SetPropertyValueText("all::edge", "label", "before"), S_OK);
  ASSERT_EQ(graph->SetPropertyValueText("all::graph", "no_of_nodes", "7"), S_OK);

  auto vetoing = Listen();
  auto later = Listen();
  vetoing->answers = {{"NodePropertyChanging", E_FAIL}, {"EdgePropertyChanging", E_FAIL},
                      {"GraphPropertyChanging", E_FAIL}};
  const struct {
    const char* what;
    IZEPPropertyModel* owner;
    const char* nameSpace;
    const char* name;
    const char* before;
  } cases[] = {
      {"node", a.Get(), "all::node", "description", "before"},
      {"edge", edge.Get(), "all::edge", "label", "before"},
      {"graph", graph.Get(), "all::graph", "no_of_nodes", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The listener's own failure code reaches the caller unchanged, and the old value must still
    // be readable afterwards.
    EXPECT_EQ(c.owner->SetPropertyValueText(c.nameSpace, c.name, "after"), E_FAIL);
    EXPECT_EQ(Value(c.owner, c.nameSpace, c.name), c.before);
  }
  // One question per attempted change, and the second listener hears none of them, as the first
  // veto ends the walk.
  EXPECT_EQ(vetoing->events.size(), 3u);
  EXPECT_TRUE(later->events.empty());

  // A veto of the count stops neither the add nor the removal; the count just stays behind.
  vetoing->answers = {{"GraphPropertyChanging", E_FAIL}};
  auto c = AddedNode(graph.Get());
  // The number of nodes comes from the graph itself and rises from 2 to 3, while the property of
  // that name keeps the 7 set earlier. The property is therefore no dependable count.
  EXPECT_EQ(graph->GetNodeCount(), 3u);
  EXPECT_EQ(Value(graph.Get(), "all::graph", "no_of_nodes"), "7");
}

TEST_F(NotificationTest, RemovalByNameIsAnnouncedWhateverItsOutcome) {
  auto graph = AddedGraph();
  auto node = AddedNode(graph.Get());
  ASSERT_EQ(node->SetPropertyValueText("all::node", "description", "text"), S_OK);
  auto listener = Listen();
  const std::string n = NameOf(node.Get());
  const std::string g = NameOf(graph.Get());
  EXPECT_EQ(node->RemovePropertyValueByName("all::node", "description"), S_OK);
  // Nothing is left to remove, yet the event is sent again. A listener cannot conclude from it
  // that the property existed.
  EXPECT_EQ(node->RemovePropertyValueByName("all::node", "description"), ZEP_E_NOT_FOUND);
  EXPECT_EQ(graph->RemovePropertyValueByName("all::graph", "no_such"), ZEP_E_NOT_FOUND);
  // A null namespace is refused before the broadcast, so four calls leave three events.
  EXPECT_EQ(node->RemovePropertyValueByName(nullptr, "description"), E_INVALIDARG);
  EXPECT_EQ(listener->events, (std::vector<std::string>{
                                  "NodePropertyRemoved " + n + " all::node::description",
                                  "NodePropertyRemoved " + n + " all::node::description",
                                  "GraphPropertyRemoved " + g + " all::graph::no_such",
                              }));
}

TEST_F(NotificationTest, SuppressionSilencesStructuralAndPropertyEvents) {
  auto graph = AddedGraph();
  auto node = AddedNode(graph.Get());
  auto listener = Listen();
  broadcaster_->SetSuppressed(true);
  ASSERT_TRUE(broadcaster_->IsSuppressed());

  const struct {
    const char* event;
    std::function<ZEPResult()> raise;
    bool forwarded;
    // A silenced event that could be vetoed still returns S_FALSE, the answer for "nobody
    // objected", so changes go ahead. Events without a result are wrapped to return S_OK; for
    // those only the forwarding is tested.
    ZEPResult result;
  } cases[] = {
      {"Event4", [&] { return broadcaster_->Event4(nullptr); }, true, S_OK},
      {"Event7", [&] { return broadcaster_->Event7(nullptr); }, true, S_FALSE},
      {"SubgraphCreated", [&] { return broadcaster_->SubgraphCreated(node.Get()); }, true, S_OK},
      {"SubgraphExpanding", [&] { return broadcaster_->SubgraphExpanding(graph.Get()); }, true, S_OK},
      {"GraphAdded", [&] { broadcaster_->GraphAdded(graph.Get()); return S_OK; }, false, S_OK},
      {"NodeAdded", [&] { broadcaster_->NodeAdded(node.Get()); return S_OK; }, false, S_OK},
      {"Event12", [&] { broadcaster_->Event12(nullptr, 0, 0); return S_OK; }, false, S_OK},
      {"NodeRemoving", [&] { broadcaster_->NodeRemoving(node.Get()); return S_OK; }, false, S_OK},
      {"ModelCleared", [&] { return broadcaster_->ModelCleared(model_.Get()); }, true, S_OK},
      {"GraphCleared", [&] { return broadcaster_->GraphCleared(graph.Get()); }, true, S_OK},
      {"GraphRenamed", [&] { return broadcaster_->GraphRenamed(graph.Get(), "a", "b"); }, false, S_FALSE},
      {"Event23", [&] { return broadcaster_->Event23(nullptr, nullptr, nullptr); }, false, S_FALSE},
      {"NodePropertyChanging", [&] { return broadcaster_->NodePropertyChanging(node.Get(), "n", "p", "v"); }, false,
       S_FALSE},
      {"GraphPropertyRemoved", [&] { broadcaster_->GraphPropertyRemoved(graph.Get(), "n", "p"); return S_OK; }, false,
       S_OK},
      {"Event30", [&] { return broadcaster_->Event30(nullptr, 0, 0, nullptr); }, false, S_FALSE},
      {"BackwardCompatibility", [&] { return broadcaster_->BackwardCompatibility(root_, 2, 1); }, true, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    listener->events.clear();
    EXPECT_EQ(c.raise(), c.result);
    // Forwarded means exactly once. Clearing the log before each row keeps an event from an
    // earlier row out of this count.
    EXPECT_EQ(listener->Only(c.event).size(), c.forwarded ? 1u : 0u);
  }

  // The model goes on changing; only the silenced events are missing.
  listener->events.clear();
  // Three changes follow: a node added, the graph renamed, the graph cleared. Only the clearing is
  // heard, and it carries the name "quiet", which shows that the silenced rename took effect.
  auto quiet = AddedNode(graph.Get());
  ASSERT_EQ(graph->SetName("quiet"), S_OK);
  ASSERT_EQ(graph->Clear(), S_OK);
  EXPECT_EQ(listener->events, std::vector<std::string>{"GraphCleared quiet"});
  broadcaster_->SetSuppressed(false);
  EXPECT_FALSE(broadcaster_->IsSuppressed());
}

TEST_F(NotificationTest, TheBroadcasterIsNotItsOwnListener) {
  // Puts the broadcaster into the same registry that it reads its listeners from. If it did not
  // skip itself, forwarding an event would call it again without end.
  ASSERT_EQ(host_.registry->Register("listeners", &GUID_DD3EF7C7, broadcaster_.Get()), S_OK);
  auto listener = Listen();
  auto graph = AddedGraph();
  // The real listener beside it must still be served, and only once.
  EXPECT_EQ(listener->Only("GraphAdded").size(), 1u);
  // The registry and the broadcaster would hold each other for good.
  EXPECT_TRUE(host_.registry->Unregister("listeners", GUID_DD3EF7C7, broadcaster_.Get()));
}

}  // namespace
}  // namespace modeltest
