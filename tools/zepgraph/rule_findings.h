// The rule result service of zepgraph: the reference host's service, with every finding also
// recorded in the order in which the rule check files it, across reports and child reports.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tool.h"
#include "zep/zep.h"
#include "zephost/host.h"

namespace zepgraph {

struct Finding {
  std::vector<std::string> reports;  // the top report's name, ..., the filing report's name
  std::uint32_t ruleId = 0;
  std::uint32_t level = 0;
  std::uint32_t kind = 0;
  IZEPReference* subject = nullptr;  // a node or an edge of the model, borrowed
};

class FilingService final : public Counted<IZEPRuleResultService> {
 public:
  static ZEPPtr<FilingService> Create();

  ZEPResult CreateReport(const char* graphName, IZEPRuleReport** report) override;
  ZEPResult RegisterRule(const char* title, const char* description, std::uint32_t* ruleId) override;
  ZEPResult PrepareCheck() override;

  const std::vector<Finding>& Findings() const { return findings_; }
  std::string RuleTitle(std::uint32_t ruleId) const;
  void ClearFindings();
  void Record(Finding finding) { findings_.push_back(std::move(finding)); }

 private:
  explicit FilingService(ZEPPtr<zephost::RuleResultService> inner) : inner_(std::move(inner)) {}

  ZEPPtr<zephost::RuleResultService> inner_;
  std::map<std::uint32_t, std::string> titles_;
  std::vector<Finding> findings_;
};

// What a finding is about, found among the nodes and edges of the model.
struct Subject {
  std::string kind;  // "node" or "edge"; empty when the subject is not part of the model
  std::string graph;
  std::string graphmlId;
  std::string name;
};

class SubjectIndex {
 public:
  explicit SubjectIndex(IZEPGraphModel* model);
  Subject Find(IZEPReference* subject) const;

 private:
  std::map<IZEPReference*, Subject> subjects_;
};

struct CheckOutcome {
  ZEPResult result = S_OK;
  std::string failedGraph;  // the graph whose check failed, when result is a failure
  std::vector<Finding> findings;
};

// Runs the semantic rule check of the context over every top-level graph (the check enters
// their subgraphs itself); stops at the first graph whose check fails.
CheckOutcome RunRuleCheck(IZEPContext* context, IZEPGraphModel* model, FilingService* service);

}  // namespace zepgraph
