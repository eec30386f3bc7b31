// ZEPSemanticRuleCheck: runs rule sets over graphs, nodes and edges and lets each rule file its
// findings with the host's rule result service.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/reference.h"
#include "zep/analysis.h"
#include "zep/base.h"
#include "zep/ptr.h"

class IZEPContext;

namespace zep {

class ZEPSemanticRuleCheck final : public ZEPObject<IZEPSemanticRuleCheck> {
 public:
  // The context is borrowed; `result` receives the construction result: E_INVALIDARG for a null
  // context, else that of the generic graph rules, which the check enters under "global".
  ZEPSemanticRuleCheck(IZEPContext* context, ZEPResult* result);

  ZEPResult AddRule(const char* scope, IZEPGraphModelRule* rule) override;
  ZEPResult RemoveRule(const char* scope, IZEPGraphModelRule* rule) override;
  ZEPResult CheckGraph(IZEPGraph* graph) override;
  ZEPResult CheckNode(IZEPNode* node) override;
  ZEPResult CheckEdge(IZEPEdge* edge) override;

 private:
  ~ZEPSemanticRuleCheck() override;

  // The rules as they were when a check began, each held, in scope order and then in order of
  // addition: a rule that adds or removes rules while it runs changes the next check only.
  class RuleSnapshot;

  // Checks a graph with a new report, or with a child report of `parent` for a subgraph; `path`
  // holds the graphs being checked further up, so that a graph nested in itself is not entered
  // again.
  ZEPResult Check(IZEPGraph* graph, IZEPRuleReport* parent, const RuleSnapshot& rules,
                  std::vector<IZEPGraph*>& path);
  // A report for a single node or edge check, after PrepareCheck.
  ZEPResult SingleReport(IZEPGraph* graph, IZEPRuleReport** report);

  IZEPContext* context_;
  // Byte-wise scope order; equal scopes keep their order of addition. Each entry owns one
  // reference.
  std::multimap<std::string, IZEPGraphModelRule*, std::less<>> rules_;
};

// Creates a rule check with count 1; the same contract as CreateGraphModel.
ZEPResult CreateSemanticRuleCheck(IZEPContext* context, ZEPSemanticRuleCheck** check,
                                  ZEPResult* constructionResult) noexcept;

}  // namespace zep
