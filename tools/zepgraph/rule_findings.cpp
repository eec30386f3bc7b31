/*
 * Wraps the host's rule result service so that each accepted result also lands in one flat list of
 * findings. FilingService hands out FilingReport wrappers, which forward to the host's reports and
 * call back into Record, and child reports are wrapped in turn so that nested results are caught
 * as well. RunRuleCheck empties the list, runs the check and copies the list out; SubjectIndex
 * then translates a finding's subject pointer into names.
 */
#include "rule_findings.h"

#include "model_access.h"

namespace zepgraph {

namespace {

// A report of the host's service that also records what is filed in it.
class FilingReport final : public Counted<IZEPRuleReport> {
 public:
  // Holds a counted reference to the service, so a report can still record after its creator has
  // let go of the service.
  FilingReport(FilingService* service, ZEPPtr<IZEPRuleReport> inner, std::vector<std::string> path)
      : service_(ZEPPtr<FilingService>::Share(service)), inner_(std::move(inner)), path_(std::move(path)) {}

  ZEPResult CreateResult(IZEPRuleResult** result) override { return inner_->CreateResult(result); }

  ZEPResult AddResult(IZEPRuleResult* result) override {
    const ZEPResult filed = inner_->AddResult(result);
    // Recorded only once the host's report has accepted it, so both hold the same results.
    if (ZEPSucceeded(filed) && result != nullptr) {
      Finding finding;
      finding.reports = path_;
      finding.ruleId = result->GetRuleId();
      finding.level = result->GetLevel();
      finding.kind = result->GetResultKind();
      finding.subject = result->GetSubject();
      service_->Record(std::move(finding));
    }
    return filed;
  }

  ZEPResult CreateChildReport(const char* graphName, IZEPRuleReport** report) override {
    // The output is nulled before the inner call, so a failure never leaves a stale pointer with
    // the caller.
    if (report == nullptr) return E_INVALIDARG;
    *report = nullptr;
    ZEPPtr<IZEPRuleReport> child;
    const ZEPResult made = inner_->CreateChildReport(graphName, child.GetAddressOf());
    if (ZEPFailed(made)) return made;
    // Works on a copy, so siblings don't see each other's names: under {"pipeline"}, the child
    // "subgraph_0" gets {"pipeline", "subgraph_0"}.
    std::vector<std::string> path = path_;
    path.push_back(Text(graphName));
    *report = new FilingReport(service_.Get(), std::move(child), std::move(path));
    return made;
  }

 private:
  ZEPPtr<FilingService> service_;
  ZEPPtr<IZEPRuleReport> inner_;
  std::vector<std::string> path_;
};

}  // namespace

ZEPPtr<FilingService> FilingService::Create() {
  return ZEPPtr<FilingService>::Adopt(new FilingService(zephost::CreateRuleResultService()));
}

ZEPResult FilingService::CreateReport(const char* graphName, IZEPRuleReport** report) {
  if (report == nullptr) return E_INVALIDARG;
  *report = nullptr;
  ZEPPtr<IZEPRuleReport> inner;
  const ZEPResult made = inner_->CreateReport(graphName, inner.GetAddressOf());
  if (ZEPFailed(made)) return made;
  *report = new FilingReport(this, std::move(inner), {Text(graphName)});
  return made;
}

ZEPResult FilingService::RegisterRule(const char* title, const char* description, std::uint32_t* ruleId) {
  const ZEPResult registered = inner_->RegisterRule(title, description, ruleId);
  // Titles are kept here for RuleTitle; registering an id again replaces its title.
  if (ZEPSucceeded(registered) && ruleId != nullptr) titles_[*ruleId] = Text(title);
  return registered;
}

ZEPResult FilingService::PrepareCheck() { return inner_->PrepareCheck(); }

std::string FilingService::RuleTitle(std::uint32_t ruleId) const {
  const auto found = titles_.find(ruleId);
  return found != titles_.end() ? found->second : "rule " + std::to_string(ruleId);
}

void FilingService::ClearFindings() {
  findings_.clear();
  // Both stores are emptied together, while titles_ stays, so RuleTitle still answers after a new
  // run begins.
  inner_->Clear();
}

SubjectIndex::SubjectIndex(IZEPGraphModel* model) {
  for (const ZEPPtr<IZEPGraph>& graph : AllGraphs(model)) {
    const std::string graphName = Text(graph->GetName());
    for (const ZEPPtr<IZEPNode>& node : Nodes(graph.Get())) {
      // The key must be the IZEPReference base pointer, the type a Finding carries, since a cast
      // to a base may change the address.
      subjects_[static_cast<IZEPReference*>(node.Get())] =
          Subject{"node", graphName, Text(node->GetGraphmlId()), Text(node->GetName())};
    }
    for (const ZEPPtr<IZEPEdge>& edge : Edges(graph.Get())) {
      subjects_[static_cast<IZEPReference*>(edge.Get())] =
          Subject{"edge", graphName, Text(edge->GetGraphmlId()), Text(edge->GetName())};
    }
  }
}

Subject SubjectIndex::Find(IZEPReference* subject) const {
  const auto found = subjects_.find(subject);
  return found != subjects_.end() ? found->second : Subject{};
}

CheckOutcome RunRuleCheck(IZEPContext* context, IZEPGraphModel* model, FilingService* service) {
  ZEPPtr<IZEPSemanticRuleCheck> check = zephost::QueryService<IZEPSemanticRuleCheck>(context, GUID_394D3585);
  if (!check) Failure("the context holds no semantic rule check");
  // Drops what an earlier run left. The check must file into this same service, or the outcome has
  // no findings.
  service->ClearFindings();
  CheckOutcome outcome;
  for (const ZEPPtr<IZEPGraph>& graph : TopLevelGraphs(model)) {
    outcome.result = check->CheckGraph(graph.Get());
    if (ZEPFailed(outcome.result)) {
      outcome.failedGraph = Text(graph->GetName());
      // Findings filed before the failure are still returned. A model without graphs leaves result
      // at S_OK.
      break;
    }
  }
  // A copy, so clearing the service later leaves the outcome intact; the subjects in it still
  // point into the model.
  outcome.findings = service->Findings();
  return outcome;
}

}  // namespace zepgraph
