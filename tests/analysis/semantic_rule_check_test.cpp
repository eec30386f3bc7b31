// The semantic rule check with the generic graph rules, through the service that
// ZEPCreateGraphModel registers and the reference host's recording rule result service.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "analysis/generic_graph_rules.h"
#include "analysis_test_support.h"
#include "foundation/reference.h"

namespace analysistest {
namespace {

// "rule:subject" per finding: the rule's index among the generic rules, and the node's name or,
// for an edge, "source>target".
std::vector<std::string> Findings(zephost::RuleResultService* service, zephost::RuleReport* report) {
  // Rule ids are whatever the service holds, so they are translated to positions in
  // kGenericRuleTexts by comparing titles. A rule whose title is not in that table gets no entry,
  // and its findings come out with "?" in place of the index.
  std::map<std::uint32_t, std::size_t> indexOf;
  for (const zephost::RuleInfo& rule : service->Rules()) {
    for (std::size_t i = 0; i < zep::kGenericRuleTexts.size(); ++i) {
      if (rule.title == zep::kGenericRuleTexts[i].title) indexOf[rule.id] = i;
    }
  }
  std::vector<std::string> found;
  for (const zephost::RuleFinding& finding : report->Findings()) {
    const auto index = indexOf.find(finding.ruleId);
    std::string subject = "?";
    // The subject pointer does not say what it points to, so the rule decides the cast: index 2,
    // the data type rule, reports edges, and the other generic rules report nodes. A new rule
    // about edges needs a branch here, or its subject is read as a node.
    if (index != indexOf.end() && index->second == 2) {
      auto* edge = static_cast<IZEPEdge*>(finding.subject);
      subject = Text(edge->GetSourceNode()->GetName()) + ">" + Text(edge->GetTargetNode()->GetName());
    } else if (finding.subject != nullptr) {
      subject = Text(static_cast<IZEPNode*>(finding.subject)->GetName());
    }
    // Kind and level follow from the rule.
    static const std::uint32_t kKind[] = {0, 0, 2, 1};
    // Both arrays are indexed by the rule's position, so they must keep the order of
    // kGenericRuleTexts. A type mismatch, index 2, has to carry kind 2 and level 2, while a cycle,
    // index 3, has to carry kind 1 and level 1.
    static const std::uint32_t kLevel[] = {1, 1, 2, 1};
    if (index != indexOf.end()) {
      EXPECT_EQ(finding.kind, kKind[index->second]);
      EXPECT_EQ(finding.level, kLevel[index->second]);
    }
    // A mismatch on the edge from A to B becomes "2:A>B", and an unconnected input of A becomes
    // "0:A". A finding without a subject keeps "?" after the colon.
    found.push_back((index != indexOf.end() ? std::to_string(index->second) : "?") + ":" + subject);
  }
  return found;
}

// A host rule set that records what it is asked, and answers `failOn` with E_FAIL.
class RecordingRule final : public zep::ZEPObject<IZEPGraphModelRule> {
 public:
  // The log is borrowed and has to outlive the checks that use the rule. Several rules can share
  // one log, and the tag then tells their entries apart.
  RecordingRule(std::string tag, std::vector<std::string>* log, std::string failOn = "")
      : tag_(std::move(tag)), log_(log), failOn_(std::move(failOn)) {}

  ZEPResult CheckGraph(IZEPGraph* graph, IZEPRuleReport*) override { return Note("graph", graph->GetName()); }
  // An edge is logged under the name of its source node, so the edge from A to B reads "P edge A"
  // for a rule tagged "P".
  ZEPResult CheckEdge(IZEPEdge* edge, IZEPRuleReport*) override {
    return Note("edge", edge->GetSourceNode()->GetName());
  }
  ZEPResult CheckNode(IZEPNode* node, IZEPRuleReport*) override { return Note("node", node->GetName()); }

 private:
  // The entry is written before the result is chosen, so a call that fails is still in the log, as
  // its last entry if the check stops there. The word in `what` must match `failOn` exactly for
  // E_FAIL.
  ZEPResult Note(const std::string& what, const char* name) {
    log_->push_back(tag_ + " " + what + " " + Text(name));
    return what == failOn_ ? E_FAIL : S_OK;
  }

  std::string tag_;
  std::vector<std::string>* log_;
  std::string failOn_;
};

class SemanticRuleCheckTest : public ::testing::Test, public AnalysisHost {
 protected:
  zephost::RuleResultService* Results() { return host_.ruleResults.Get(); }

  // Takes the last report of the service's list as the one the latest check produced. The result
  // is null as long as no check has made a report, so callers test it before use.
  zephost::RuleReport* LastReport() {
    const std::vector<zephost::RuleReport*> reports = Results()->Reports();
    return reports.empty() ? nullptr : reports.back();
  }

  // Enters a rule under `scope`, handing the check a reference of its own.
  void Add(const char* scope, IZEPGraphModelRule* rule) {
    // AddRule keeps the reference it is given and adds none. Without this AddRef the check would
    // hold the reference that belongs to the caller's ZEPPtr, and the rule would be released once
    // too often.
    rule->AddRef();
    ASSERT_EQ(check_->AddRule(scope, rule), S_OK);
  }

  void Remove(const char* scope, IZEPGraphModelRule* rule) {
    // A successful removal does not release the rule. With one owner the count goes from 1 to 2 in
    // Add, stays at 2 through RemoveRule and returns to 1 with the Release below. If the removal
    // fails, the ASSERT leaves before that Release.
    ASSERT_EQ(check_->RemoveRule(scope, rule), S_OK);
    rule->Release();  // the reference the check handed back
  }

  // Works on port 0 of each side, so the source needs an output port and the target an input port.
  // The cases below set the types before they connect the nodes.
  static void SetTypes(IZEPNode* source, const char* output, IZEPNode* target, const char* input) {
    EXPECT_EQ(source->GetOutputPort(0)->SetDataType(output), S_OK);
    EXPECT_EQ(target->GetInputPort(0)->SetDataType(input), S_OK);
  }
};

TEST_F(SemanticRuleCheckTest, TheFourRulesAreRegisteredVerbatim) {
  std::vector<std::pair<std::string, std::string>> registered;
  for (const zephost::RuleInfo& rule : Results()->Rules()) registered.emplace_back(rule.title, rule.description);
  // The texts are compared byte for byte, including the blanks around each "\n" and the double
  // blanks between sentences. Comparing whole vectors also fixes the number of rules and their
  // order.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Input port has no predecessors",
       "Some input ports have no connections: graph may not \n function unless connected to an external source."},
      {"Output port has no successors",
       "Some output ports have no connections: graph may not \n function unless connected to an external sink."},
      {"Source and target data types are mis-matched",
       "The data type of the output port of the source node \n for the edge differs from the data type of the input "
       "port \n of the target node for the edge"},
      {"Cycle Detected",
       "Cycles in a flow graph are supported.  However, you \n should confirm that the cycle will terminate.  "
       "Often \n multifunction_nodes are used to conditionally terminate \n a cycle in Lattik, for example."},
  };
  EXPECT_EQ(registered, expected);
}

TEST_F(SemanticRuleCheckTest, FindingsOfTheGenericRules) {
  // `build` receives the host as an argument, so the lambdas capture nothing and the table can be
  // filled before any graph exists. `findings` is compared in order, not as a set.
  struct Case {
    const char* name;
    std::function<void(AnalysisHost&, IZEPGraph*)> build;
    std::vector<std::string> findings;
  };
  const std::vector<Case> cases = {
      {"two unconnected inputs, no outputs: one finding",
       [](AnalysisHost& h, IZEPGraph* g) { h.Node(g, "A", 2, 0); },
       {"0:A"}},
      {"no ports: none", [](AnalysisHost& h, IZEPGraph* g) { h.Node(g, "A", 0, 0); }, {}},
      {"unconnected inputs and outputs: one finding each",
       [](AnalysisHost& h, IZEPGraph* g) { h.Node(g, "A", 1, 3); },
       {"0:A", "1:A"}},
      {"int against float",
       [](AnalysisHost& h, IZEPGraph* g) {
         // One output on A and one input on B, joined by the edge, leave no port unconnected.
         // Rules 0 and 1 therefore stay silent and the mismatch stands alone.
         auto a = h.Node(g, "A", 0, 1);
         auto b = h.Node(g, "B", 1, 0);
         SetTypes(a.Get(), "int", b.Get(), "float");
         h.Connect(g, a.Get(), 0, b.Get(), 0);
       },
       {"2:A>B"}},
      {"int against Int: the comparison is exact",
       [](AnalysisHost& h, IZEPGraph* g) {
         auto a = h.Node(g, "A", 0, 1);
         auto b = h.Node(g, "B", 1, 0);
         SetTypes(a.Get(), "int", b.Get(), "Int");
         h.Connect(g, a.Get(), 0, b.Get(), 0);
       },
       {"2:A>B"}},
      {"matching types",
       [](AnalysisHost& h, IZEPGraph* g) {
         // No data type is set here, so both ports keep the one they were created with, and these
         // compare as equal.
         auto a = h.Node(g, "A", 0, 1);
         auto b = h.Node(g, "B", 1, 0);
         h.Connect(g, a.Get(), 0, b.Get(), 0);
       },
       {}},
      {"a cycle: one finding for its root, before the node findings",
       [](AnalysisHost& h, IZEPGraph* g) {
         // A and B feed each other, which connects both ports of A and the input of B. Output 1 of
         // B stays free, hence "1:B" after the cycle finding for A.
         auto a = h.Node(g, "A", 1, 1);
         auto b = h.Node(g, "B", 1, 2);
         h.Connect(g, a.Get(), 0, b.Get(), 0);
         h.Connect(g, b.Get(), 0, a.Get(), 0);
       },
       {"3:A", "1:B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a graph of its own, which is removed from the model at the end of the pass so
    // that it does not stay there for the following cases.
    ZEPPtr<IZEPGraph> graph = AddedGraph("g");
    c.build(*this, graph.Get());
    // S_FALSE is the result of a check that ran to its end, whether or not it found something: the
    // cases without findings expect it as well.
    EXPECT_EQ(check_->CheckGraph(graph.Get()), S_FALSE);
    zephost::RuleReport* report = LastReport();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->Name(), "g");
    EXPECT_EQ(Findings(Results(), report), c.findings);
    EXPECT_TRUE(report->Children().empty());
    EXPECT_EQ(model_->RemoveGraph(graph.Get()), S_OK);
  }
  EXPECT_EQ(check_->CheckGraph(nullptr), E_INVALIDARG);
  // The full checks above have not raised the prepare count, in contrast to CheckNode and
  // CheckEdge, which raise it by one each in a later test.
  EXPECT_EQ(Results()->PrepareCount(), 0u);
}

TEST_F(SemanticRuleCheckTest, SubgraphsOfSubgraphNodesGetChildReports) {
  ZEPPtr<IZEPGraph> top = AddedGraph("top");
  ZEPPtr<IZEPGraph> inner = NewGraph("inner");
  // X has one input and no connection, which gives the single finding "0:X" expected in the child
  // report.
  Node(inner.Get(), "X", 1, 0);
  SubgraphNode(top.Get(), "holder", inner.Get());
  // A node that held a subgraph before its type changed is not entered.
  ZEPPtr<IZEPGraph> hidden = NewGraph("hidden");
  Node(hidden.Get(), "Y", 1, 0);
  ZEPPtr<IZEPNode> former = SubgraphNode(top.Get(), "former", hidden.Get());
  // After the type change GetSubgraph still returns the hidden graph, so the subgraph pointer
  // alone cannot decide whether a node is entered. The node's type has to count.
  ASSERT_EQ(former->SetType("test", "op"), S_OK);
  ASSERT_EQ(former->GetSubgraph(), hidden.Get());

  EXPECT_EQ(check_->CheckGraph(top.Get()), S_FALSE);
  zephost::RuleReport* report = LastReport();
  ASSERT_NE(report, nullptr);
  // Findings of a subgraph belong to its child report and are not repeated in the report of the
  // graph above it.
  EXPECT_EQ(Findings(Results(), report), std::vector<std::string>{});
  const std::vector<zephost::RuleReport*> children = report->Children();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]->Name(), "holder");  // the subgraph took its node's name
  EXPECT_EQ(Findings(Results(), children[0]), std::vector<std::string>{"0:X"});
  // The unconnected input of Y would raise this to 2 if the hidden graph were entered.
  EXPECT_EQ(Results()->FindingCount(), 1u);
}

TEST_F(SemanticRuleCheckTest, PluginRulesRunBeforeTheGlobalOnes) {
  std::vector<std::string> log;
  auto own = ZEPPtr<RecordingRule>::Adopt(new RecordingRule("P", &log));
  auto other = ZEPPtr<RecordingRule>::Adopt(new RecordingRule("O", &log));
  auto global = ZEPPtr<RecordingRule>::Adopt(new RecordingRule("G", &log));
  // The scopes "test" and "other" match the last argument given to the two nodes below, while
  // rules under "global" apply to both nodes. The shared log shows the order across scopes as one
  // sequence.
  Add("test", own.Get());
  Add("other", other.Get());
  Add("global", global.Get());

  ZEPPtr<IZEPGraph> graph = AddedGraph("g");
  ZEPPtr<IZEPNode> a = Node(graph.Get(), "A", 0, 1, "test");
  ZEPPtr<IZEPNode> b = Node(graph.Get(), "B", 1, 0, "other");
  ZEPPtr<IZEPEdge> ab = Connect(graph.Get(), a.Get(), 0, b.Get(), 0);

  EXPECT_EQ(check_->CheckGraph(graph.Get()), S_FALSE);
  // Graph rules of every scope in byte order of the scopes ("global" < "other" < "test").
  EXPECT_EQ(log, (std::vector<std::string>{"G graph g", "O graph g", "P graph g", "P node A", "G node A", "O node B",
                                           "G node B", "P edge A", "G edge A"}));

  // Single checks: PrepareCheck, a report named by the graph, only that object's rules.
  log.clear();
  // A single check that passes returns S_OK, unlike the full check with its S_FALSE.
  EXPECT_EQ(check_->CheckNode(b.Get()), S_OK);
  EXPECT_EQ(check_->CheckEdge(ab.Get()), S_OK);
  EXPECT_EQ(log, (std::vector<std::string>{"O node B", "G node B", "P edge A", "G edge A"}));
  EXPECT_EQ(Results()->PrepareCount(), 2u);
  EXPECT_EQ(LastReport()->Name(), "g");
  EXPECT_EQ(check_->CheckNode(nullptr), E_INVALIDARG);
  EXPECT_EQ(check_->CheckEdge(nullptr), E_INVALIDARG);

  // The first failure ends the whole check.
  auto failing = ZEPPtr<RecordingRule>::Adopt(new RecordingRule("F", &log, "node"));
  // This rule joins "P" in the scope "test" and runs after it, since rules of one scope run in the
  // order they were added.
  Add("test", failing.Get());
  log.clear();
  EXPECT_EQ(check_->CheckGraph(graph.Get()), E_FAIL);
  // "F" fails on nodes alone, so its graph call passes and the check goes on to node A. There it
  // fails, and neither "G node A" nor node B nor the edge is reached. The rule's own code, E_FAIL,
  // becomes the result of the check.
  EXPECT_EQ(log, (std::vector<std::string>{"G graph g", "O graph g", "P graph g", "F graph g", "P node A", "F node A"}));

  Remove("test", failing.Get());
  Remove("test", own.Get());
  Remove("other", other.Get());
  Remove("global", global.Get());
  // The count of 1 is the local ZEPPtr's reference, so the check has kept none.
  EXPECT_EQ(own->GetRefCount(), 1u);
  log.clear();
  // The check still completes without the recording rules, and the empty log shows that none of
  // them is called any more.
  EXPECT_EQ(check_->CheckGraph(graph.Get()), S_FALSE);
  EXPECT_TRUE(log.empty());
}

TEST_F(SemanticRuleCheckTest, AddAndRemoveRules) {
  std::vector<std::string> log;
  auto rule = ZEPPtr<RecordingRule>::Adopt(new RecordingRule("R", &log));
  EXPECT_EQ(check_->RemoveRule("global", rule.Get()), ZEP_E_NOT_FOUND);
  // No AddRef comes before this call because a rejected AddRule takes over no reference. The count
  // of 3 further down confirms it.
  EXPECT_EQ(check_->AddRule(nullptr, rule.Get()), E_INVALIDARG);
  EXPECT_EQ(check_->AddRule("global", nullptr), E_INVALIDARG);
  EXPECT_EQ(check_->RemoveRule(nullptr, rule.Get()), E_INVALIDARG);
  EXPECT_EQ(check_->RemoveRule("global", nullptr), E_INVALIDARG);

  // The same rule twice in a scope: each removal takes out one entry and hands its reference
  // back; a removal from another scope finds nothing.
  Add("p", rule.Get());
  Add("p", rule.Get());
  // One reference belongs to the local ZEPPtr and one to each of the two entries under "p".
  EXPECT_EQ(rule->GetRefCount(), 3u);
  EXPECT_EQ(check_->RemoveRule("q", rule.Get()), ZEP_E_NOT_FOUND);
  Remove("p", rule.Get());
  Remove("p", rule.Get());
  EXPECT_EQ(check_->RemoveRule("p", rule.Get()), ZEP_E_NOT_FOUND);
  EXPECT_EQ(rule->GetRefCount(), 1u);
}

// What the check may change: the "hierarchy" values and "cycle_root" marks of the sort (and the
// change bits the sort clears), in every graph of the model.
std::string Fingerprint(IZEPGraphModel* model) {
  // Writes the model as text so that two states can be compared as strings. Names, flags,
  // properties, port types, edge counts and edge ends go in, so a change to one of them shows up
  // as a difference.
  std::string text;
  const auto properties = [&](IZEPPropertyModel* owner) {
    ZEPPtr<IZEPPropertyEnum> all;
    EXPECT_EQ(owner->EnumProperties(all.GetAddressOf()), S_OK);
    IZEPProperty* property = nullptr;
    for (ZEPResult step = all->GetFirst(&property); step == S_OK; step = all->GetNext(&property)) {
      const std::string name = Text(property->GetName());
      // The property name alone decides what is skipped, whatever its namespace. Values that the
      // sort rewrites would otherwise make the two texts differ.
      if (name == "hierarchy" || name == "cycle_root") continue;
      text += " " + name + "=" + Value(owner, property->GetNamespace(), property->GetName());
    }
  };
  ZEPPtr<IZEPGraphEnum> graphs;
  EXPECT_EQ(model->EnumGraphs(&GUID_BA947A57, graphs.GetAddressOf()), S_OK);
  IZEPGraph* graph = nullptr;
  for (ZEPResult g = graphs->GetFirst(&graph); g == S_OK; g = graphs->GetNext(&graph)) {
    // The mask takes bits 4 and 5 out of the flags: 0x31 and 0x01 both print as 1. Its 64-bit type
    // keeps the upper bits set after the inversion, so the remaining flags are still compared.
    text += "\ngraph " + Text(graph->GetName()) + " flags " + std::to_string(graph->GetFlags() & ~std::uint64_t{0x30});
    properties(graph);
    ZEPPtr<IZEPNodeEnum> nodes;
    EXPECT_EQ(graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid()), S_OK);
    IZEPNode* node = nullptr;
    for (ZEPResult n = nodes->GetFirst(&node); n == S_OK; n = nodes->GetNext(&node)) {
      text += "\n node " + Text(node->GetName());
      properties(node);
      for (std::uint32_t i = 0; i < node->GetInputPortCount(); ++i) {
        IZEPPort* port = node->GetInputPort(static_cast<std::int32_t>(i));
        // The edge count per port reveals an edge that was attached or detached, even where the
        // list of edges itself looks the same.
        text += " in(" + Text(port->GetDataType()) + "," + std::to_string(port->GetEdgeCount()) + ")";
      }
      for (std::uint32_t i = 0; i < node->GetOutputPortCount(); ++i) {
        IZEPPort* port = node->GetOutputPort(static_cast<std::int32_t>(i));
        text += " out(" + Text(port->GetDataType()) + "," + std::to_string(port->GetEdgeCount()) + ")";
      }
    }
    ZEPPtr<IZEPEdgeEnum> edges;
    EXPECT_EQ(graph->CreateInstance(&GUID_F380EC33, edges.PutVoid()), S_OK);
    IZEPEdge* edge = nullptr;
    for (ZEPResult e = edges->GetFirst(&edge); e == S_OK; e = edges->GetNext(&edge)) {
      text += "\n edge " + Text(edge->GetName()) + " " + Text(edge->GetSourceNode()->GetName()) + ":" +
              std::to_string(edge->GetSourcePortIndex()) + ">" + Text(edge->GetTargetNode()->GetName()) + ":" +
              std::to_string(edge->GetTargetPortIndex());
      properties(edge);
    }
  }
  return text;
}

TEST_F(SemanticRuleCheckTest, ACheckChangesNothingButTheSortResultsOfEveryGraph) {
  // The graphs give the check something to find: a cycle between A and B, a free second input on B
  // and an int to float edge in the subgraph. The graph "second" is left unchecked on purpose to
  // see what happens to it.
  ZEPPtr<IZEPGraph> first = AddedGraph("first");
  ZEPPtr<IZEPNode> a = Node(first.Get(), "A", 1, 1);
  ZEPPtr<IZEPNode> b = Node(first.Get(), "B", 2, 1);
  Connect(first.Get(), a.Get(), 0, b.Get(), 0);
  Connect(first.Get(), b.Get(), 0, a.Get(), 0);
  ZEPPtr<IZEPGraph> inner = NewGraph("inner");
  ZEPPtr<IZEPNode> x = Node(inner.Get(), "X", 1, 1);
  ZEPPtr<IZEPNode> y = Node(inner.Get(), "Y", 1, 1);
  SetTypes(x.Get(), "int", y.Get(), "float");
  Connect(inner.Get(), x.Get(), 0, y.Get(), 0);
  SubgraphNode(first.Get(), "holder", inner.Get());
  ZEPPtr<IZEPGraph> second = AddedGraph("second");
  ZEPPtr<IZEPNode> c = Node(second.Get(), "C", 0, 1);
  ZEPPtr<IZEPNode> d = Node(second.Get(), "D", 1, 0);
  Connect(second.Get(), c.Get(), 0, d.Get(), 0);

  const std::string before = Fingerprint(model_.Get());
  EXPECT_EQ(check_->CheckGraph(first.Get()), S_FALSE);
  EXPECT_EQ(Fingerprint(model_.Get()), before);

  // These values are left out of the fingerprint, so they are tested directly. Y and D each sit
  // one edge behind the first node of their graph and therefore have hierarchy 1.
  EXPECT_EQ(Value(a.Get(), "all::node::internal", "cycle_root"), "true");
  EXPECT_EQ(Value(y.Get(), "all::node", "hierarchy"), "1");
  EXPECT_EQ(Value(d.Get(), "all::node", "hierarchy"), "1");  // a graph that was not checked
}

TEST(SemanticRuleCheckHost, NoRuleResultServiceNoRuleCheck) {
  zephost::ReferenceContextOptions options;
  options.messages = zephost::MessageSinkKind::Recording;
  options.progress = zephost::ProgressSinkKind::None;
  options.ruleResults = false;
  zephost::ReferenceContext host = zephost::CreateReferenceContext(options);
  ZEPPtr<IZEPGraphModel> model;
  // The missing service makes the creation of the whole model fail, not just that of the rule
  // check.
  EXPECT_EQ(ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, model.GetAddressOf()), E_NOINTERFACE);
  // The failed creation must not leave a rule check registered in the context.
  EXPECT_EQ(zephost::QueryService<IZEPSemanticRuleCheck>(host.context.Get(), GUID_394D3585), nullptr);
}

}  // namespace
}  // namespace analysistest
