// A host that registers no debug message sink: the model it makes works as one with a sink
// and says nothing, on the paths that succeed and on those that would send a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../graphml/graphml_test_support.h"
#include "zep/zep.h"

namespace {

using graphmltest::Graphs;
using graphmltest::Text;

std::string Data(const std::string& name) { return std::string(ZEP_TESTS_DATA_DIR) + "/" + name; }

// Each node's name and hierarchy level, graph by graph.
std::vector<std::string> Levels(IZEPGraphModel* model) {
  std::vector<std::string> lines;
  for (IZEPGraph* graph : Graphs(model)) {
    ZEPPtr<IZEPNodeEnum> nodes;
    if (ZEPFailed(graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid()))) continue;
    IZEPNode* node = nullptr;
    for (ZEPResult r = nodes->GetFirst(&node); r == S_OK; r = nodes->GetNext(&node)) {
      const char* level = nullptr;
      node->GetPropertyValueText("all::node", "hierarchy", &level);
      lines.push_back(Text(graph->GetName()) + "/" + Text(node->GetName()) + " " + Text(level));
    }
  }
  return lines;
}

// What a host sees of one session: every result and what the services were left with.
struct Session {
  std::vector<std::string> steps;
  std::vector<std::string> said;  // what a recording sink received
};

void Step(Session& session, const std::string& what, ZEPResult result) {
  session.steps.push_back(what + " " + std::to_string(result));
}

// Loads configurations (one without plugins, one refused), fails to load a missing document,
// loads a model, fails to save it into a missing folder, saves and reads it back, checks every graph, sorts, lays out and sorts again
// with a graph that cannot be sorted.
Session RunSession(zephost::MessageSinkKind messages, const graphmltest::TempDir& folder) {
  zephost::ReferenceContextOptions options;
  options.messages = messages;
  options.progress = zephost::ProgressSinkKind::None;
  zephost::ReferenceContext host = zephost::CreateReferenceContext(options);
  Session session;
  ZEPPtr<IZEPGraphModel> model;
  const ZEPResult created = ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, model.GetAddressOf());
  Step(session, "create", created);
  if (!model) return session;

  Step(session, "configuration", model->LoadConfiguration(ZEP_HOST_CONFIG_DIR));
  Step(session, "plugins", model->LoadConfiguration(graphmltest::DataPath("config").c_str()));
  Step(session, "no plugins", model->LoadConfiguration(Data("config/model/no_plugins").c_str()));
  Step(session, "refused plugin", model->LoadConfiguration(Data("config/model/huge").c_str()));
  Step(session, "missing", model->Load(graphmltest::DataPath("valid/no_such_document.graphml").c_str(), 0));
  Step(session, "load", model->Load(graphmltest::DataPath("valid/basic.graphml").c_str(), 0));
  Step(session, "save nowhere", model->Save((folder / "absent/basic.graphml").c_str()));
  const std::string saved = folder / "basic.graphml";
  Step(session, "save", model->Save(saved.c_str()));
  Step(session, "reload", model->Load(saved.c_str(), 0));
  session.steps.push_back("graphs " + std::to_string(Graphs(model.Get()).size()));

  auto check = zephost::QueryService<IZEPSemanticRuleCheck>(host.context.Get(), GUID_394D3585);
  auto sort = zephost::QueryService<IZEPHierarchicalSort>(host.context.Get(), GUID_89C9E2A4);
  if (!check || !sort) return session;
  for (IZEPGraph* graph : Graphs(model.Get())) Step(session, "check " + Text(graph->GetName()), check->CheckGraph(graph));
  session.steps.push_back("findings " + std::to_string(host.ruleResults->FindingCount()));
  Step(session, "sort", sort->SortAllGraphs());
  for (const std::string& line : Levels(model.Get())) session.steps.push_back(line);

  for (const auto& entry : host.registry->InCategory("layouts")) {
    Step(session, "layout", static_cast<IZEPLayout*>(entry.object)->Compute());
  }

  // A graph whose edge joins nodes of another graph cannot be sorted, which is reported.
  ZEPPtr<IZEPGraph> elsewhere, broken;
  ZEPPtr<IZEPNode> p, q, own;
  ZEPPtr<IZEPEdge> edge;
  model->CreateInstance(&GUID_B6F8548B, elsewhere.PutVoid());
  model->CreateInstance(&GUID_B6F8548B, broken.PutVoid());
  model->CreateInstance(&GUID_0E8D4F0A, p.PutVoid());
  model->CreateInstance(&GUID_0E8D4F0A, q.PutVoid());
  model->CreateInstance(&GUID_0E8D4F0A, own.PutVoid());
  model->CreateInstance(&GUID_E6C86024, edge.PutVoid());
  for (IZEPNode* node : {p.Get(), q.Get(), own.Get()}) {
    Step(session, "node", node->SetType("test", "op"));
    Step(session, "node", (node == own.Get() ? broken : elsewhere)->AddNode(node));
  }
  Step(session, "edge", edge->SetSource(p.Get(), 0));
  Step(session, "edge", edge->SetTarget(q.Get(), 0));
  Step(session, "edge", broken->AddEdge(edge.Get()));
  Step(session, "add broken", model->AddGraph(broken.Get()));
  Step(session, "sort broken", sort->SortAllGraphs());

  if (host.messages) {
    for (const zephost::RecordedMessage& message : host.messages->Messages()) session.said.push_back(message.text);
  }
  return session;
}

TEST(SilentHost, AModelWithoutAMessageSinkWorksAsOneWithASinkAndSaysNothing) {
  graphmltest::TempDir heard;
  graphmltest::TempDir silent;
  const Session withSink = RunSession(zephost::MessageSinkKind::Recording, heard);
  // The paths that send messages are taken.
  const auto said = [&](const std::string& text) {
    return std::find(withSink.said.begin(), withSink.said.end(), text) != withSink.said.end();
  };
  EXPECT_TRUE(said("Port count (2000000000) of node (huge) is outside 0 to 4096."));
  EXPECT_TRUE(said("Hierarchical sort aborted..."));
  ASSERT_FALSE(withSink.steps.empty());
  EXPECT_EQ(withSink.steps.front(), "create 0");

  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const Session withoutSink = RunSession(zephost::MessageSinkKind::None, silent);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(withoutSink.steps, withSink.steps);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

}  // namespace
