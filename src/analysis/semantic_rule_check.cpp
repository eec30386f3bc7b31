/*
 * Checks graphs, single nodes and single edges against rules registered by scope, a scope being
 * the name of a plugin or "global". CheckGraph, CheckNode and CheckEdge each copy the rule table
 * into a RuleSnapshot, get a report and pass it to the rules they call. A graph check calls itself
 * for nested subgraphs with the same snapshot, so one run applies one set of rules at every depth.
 * The first failed result of a rule ends the run over the rules and is handed back to the caller.
 */
#include "analysis/semantic_rule_check.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "analysis/generic_graph_rules.h"
#include "foundation/for_each.h"
#include "foundation/guard.h"
#include "foundation/query.h"
#include "foundation/text.h"
#include "zep/guids.h"
#include "zep/host.h"
#include "zep/model.h"

namespace zep {

namespace {

// AddRule receives this through data(), so it has to view a whole null-terminated literal and not
// a part of a longer text.
constexpr std::string_view kGlobalScope = "global";

// A null node, such as the source of an edge that has none, gives an empty name, so that ForPlugin
// still goes on to the "global" rules.
std::string_view PluginOf(IZEPNode* node) {
  return node != nullptr ? ViewOf(node->GetPlugin()) : std::string_view();
}

}  // namespace

class ZEPSemanticRuleCheck::RuleSnapshot {
 public:
  // Copying in the order of the multimap leaves entries_ sorted byte-wise by scope, which the
  // binary search in ForScope relies on. The scope text is copied as well, because a rule may
  // erase its map entry while the check runs.
  explicit RuleSnapshot(const std::multimap<std::string, IZEPGraphModelRule*, std::less<>>& rules) {
    entries_.reserve(rules.size());
    for (const auto& [scope, rule] : rules) entries_.push_back({scope, ZEPPtr<IZEPGraphModelRule>::Share(rule)});
  }

  // Every rule of every scope; the first failure ends the walk.
  template <class Run>
  ZEPResult ForAll(Run&& run) const {
    // A rule entered under two scopes runs twice here, once for each entry.
    for (const Entry& entry : entries_) {
      const ZEPResult result = run(entry.rule.Get());
      if (ZEPFailed(result)) return result;
    }
    return S_OK;
  }

  // The rules of the plugin's scope, then those of "global" (only once for a plugin that is
  // itself called "global").
  template <class Run>
  ZEPResult ForPlugin(std::string_view plugin, Run&& run) const {
    // With A1 and A2 under the plugin's scope and G under "global", the order is A1, A2, G; if A2
    // fails, G does not run.
    const ZEPResult own = ForScope(plugin, run);
    if (ZEPFailed(own) || plugin == kGlobalScope) return own;
    return ForScope(kGlobalScope, run);
  }

 private:
  struct Entry {
    std::string scope;
    ZEPPtr<IZEPGraphModelRule> rule;
  };

  template <class Run>
  ZEPResult ForScope(std::string_view scope, Run& run) const {
    // Finds the first entry not below `scope`, then walks the run of equal ones: in a, b, b,
    // global a search for b starts at index 1 and stops at 3. For a scope without rules the loop
    // ends at once and the result is S_OK.
    const auto first = std::lower_bound(entries_.begin(), entries_.end(), scope,
                                        [](const Entry& entry, std::string_view key) { return entry.scope.compare(key) < 0; });
    for (auto it = first; it != entries_.end() && it->scope == scope; ++it) {
      const ZEPResult result = run(it->rule.Get());
      if (ZEPFailed(result)) return result;
    }
    return S_OK;
  }

  std::vector<Entry> entries_;
};

// A failure still leaves an object, one without rules, and `result` is the only sign of it; with a
// null `result` the failure goes unreported.
ZEPSemanticRuleCheck::ZEPSemanticRuleCheck(IZEPContext* context, ZEPResult* result) : context_(context) {
  const ZEPResult constructed = Guard([&]() -> ZEPResult {
    if (context_ == nullptr) return E_INVALIDARG;
    ZEPResult rulesResult = S_OK;
    auto generic = ZEPPtr<ZEPGenericGraphRules>::Adopt(new ZEPGenericGraphRules(context_, &rulesResult));
    if (ZEPFailed(rulesResult)) return rulesResult;
    // Detach has to wait for the outcome: after a failed AddRule the smart pointer must still
    // release the rules, and after a successful one it must not, or the entry would lose its
    // reference.
    const ZEPResult added = AddRule(kGlobalScope.data(), generic.Get());
    if (ZEPSucceeded(added)) static_cast<void>(generic.Detach());  // the entry owns it now
    return added;
  });
  if (result != nullptr) *result = constructed;
}

ZEPSemanticRuleCheck::~ZEPSemanticRuleCheck() {
  for (auto& [scope, rule] : rules_) rule->Release();
}

// On success the caller's reference passes to the entry, without an AddRef; on failure it stays
// with the caller. Duplicates are accepted, and a rule entered twice under one scope runs twice.
ZEPResult ZEPSemanticRuleCheck::AddRule(const char* scope, IZEPGraphModelRule* rule) {
  if (scope == nullptr || rule == nullptr) return E_INVALIDARG;
  try {
    rules_.emplace(scope, rule);
  } catch (...) {
    return E_UNEXPECTED;
  }
  return S_OK;
}

// Takes out one entry only, the earliest added that matches by pointer, so a rule entered twice
// needs two calls.
ZEPResult ZEPSemanticRuleCheck::RemoveRule(const char* scope, IZEPGraphModelRule* rule) {
  if (scope == nullptr || rule == nullptr) return E_INVALIDARG;
  const auto [first, last] = rules_.equal_range(std::string_view(scope));
  for (auto it = first; it != last; ++it) {
    if (it->second == rule) {
      rules_.erase(it);  // the entry's reference goes back to the caller
      return S_OK;
    }
  }
  return ZEP_E_NOT_FOUND;
}

ZEPResult ZEPSemanticRuleCheck::CheckGraph(IZEPGraph* graph) {
  if (graph == nullptr) return E_INVALIDARG;
  return Guard([&] {
    const RuleSnapshot rules(rules_);
    std::vector<IZEPGraph*> path;
    return Check(graph, nullptr, rules, path);
  });
}

ZEPResult ZEPSemanticRuleCheck::Check(IZEPGraph* graph, IZEPRuleReport* parent, const RuleSnapshot& rules,
                                      std::vector<IZEPGraph*>& path) {
  path.push_back(graph);
  // Takes the graph off the path on every way out, early returns and exceptions included, so that
  // `path` holds just the graphs that enclose the current one.
  struct PathEntry {
    std::vector<IZEPGraph*>& path;
    ~PathEntry() { path.pop_back(); }
  } entry{path};

  ZEPPtr<IZEPRuleReport> report;
  ZEPResult step = S_OK;
  if (parent == nullptr) {
    if (context_ == nullptr) return E_UNEXPECTED;
    ZEPPtr<IZEPRuleResultService> results;
    step = Query(context_, GUID_DE6469ED, results);
    if (ZEPFailed(step)) return step;
    step = results->CreateReport(NameOf(graph), report.GetAddressOf());
  } else {
    step = parent->CreateChildReport(NameOf(graph), report.GetAddressOf());
  }
  if (ZEPFailed(step)) return step;
  if (!report) return E_UNEXPECTED;

  // No scope is chosen for the graph itself: rules of every plugin see it, even when it has no
  // node of that plugin.
  step = rules.ForAll([&](IZEPGraphModelRule* rule) { return rule->CheckGraph(graph, report.Get()); });
  if (ZEPFailed(step)) return step;

  ZEPPtr<IZEPNodeEnum> nodes;
  step = graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid());
  if (ZEPFailed(step)) return step;
  step = ForEach<IZEPNodeEnum, IZEPNode>(nodes.Get(), [&](IZEPNode* node) -> ZEPResult {
    const ZEPResult checked = rules.ForPlugin(
        PluginOf(node), [&](IZEPGraphModelRule* rule) { return rule->CheckNode(node, report.Get()); });
    if (ZEPFailed(checked)) return checked;
    // Type and subgraph are read after the node's rules have run, so a change made by a rule
    // counts here.
    const char* type = node->GetType();
    IZEPGraph* subgraph = node->GetSubgraph();
    if (type == nullptr || std::strcmp(type, "subgraph_node") != 0 || subgraph == nullptr) return S_OK;
    // Only enclosing graphs are skipped: if A holds B and B holds A, the inner A is left out, but
    // a subgraph shared by two sibling nodes is checked twice, with a child report each time.
    if (std::find(path.begin(), path.end(), subgraph) != path.end()) return S_OK;
    return Check(subgraph, report.Get(), rules, path);
  });
  if (ZEPFailed(step)) return step;

  ZEPPtr<IZEPEdgeEnum> edges;
  step = graph->CreateInstance(&GUID_F380EC33, edges.PutVoid());
  if (ZEPFailed(step)) return step;
  // The source node alone selects the rules: an edge from plugin a to plugin b meets the rules of
  // a and "global", not those of b.
  return ForEach<IZEPEdgeEnum, IZEPEdge>(edges.Get(), [&](IZEPEdge* edge) {
    return rules.ForPlugin(PluginOf(edge->GetSourceNode()),
                           [&](IZEPGraphModelRule* rule) { return rule->CheckEdge(edge, report.Get()); });
  });
}

// Success promises a report that is not null, which is why the callers test only the result before
// they pass the report to rules.
ZEPResult ZEPSemanticRuleCheck::SingleReport(IZEPGraph* graph, IZEPRuleReport** report) {
  if (context_ == nullptr) return E_UNEXPECTED;
  ZEPPtr<IZEPRuleResultService> results;
  const ZEPResult found = Query(context_, GUID_DE6469ED, results);
  if (ZEPFailed(found)) return found;
  results->PrepareCheck();
  // A node or edge outside any graph is reported under an empty graph name.
  const ZEPResult created = results->CreateReport(NameOf(graph), report);
  if (ZEPSucceeded(created) && *report == nullptr) return E_UNEXPECTED;
  return created;
}

// Unlike a graph check, this does not enter the node's subgraph.
ZEPResult ZEPSemanticRuleCheck::CheckNode(IZEPNode* node) {
  if (node == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    const RuleSnapshot rules(rules_);
    ZEPPtr<IZEPRuleReport> report;
    const ZEPResult created = SingleReport(node->GetGraph(), report.GetAddressOf());
    if (ZEPFailed(created)) return created;
    return rules.ForPlugin(PluginOf(node),
                           [&](IZEPGraphModelRule* rule) { return rule->CheckNode(node, report.Get()); });
  });
}

// An edge has no graph of its own here: the source node supplies both the graph name for the
// report and the plugin.
ZEPResult ZEPSemanticRuleCheck::CheckEdge(IZEPEdge* edge) {
  if (edge == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    const RuleSnapshot rules(rules_);
    IZEPNode* source = edge->GetSourceNode();
    ZEPPtr<IZEPRuleReport> report;
    const ZEPResult created = SingleReport(source != nullptr ? source->GetGraph() : nullptr, report.GetAddressOf());
    if (ZEPFailed(created)) return created;
    return rules.ForPlugin(PluginOf(source),
                           [&](IZEPGraphModelRule* rule) { return rule->CheckEdge(edge, report.Get()); });
  });
}

// The return value tells whether an object was made, `constructionResult` whether it was set up. A
// null context thus gives S_OK and an object, with E_INVALIDARG in `constructionResult`.
ZEPResult CreateSemanticRuleCheck(IZEPContext* context, ZEPSemanticRuleCheck** check,
                                  ZEPResult* constructionResult) noexcept {
  if (!ResetOut(check) || constructionResult == nullptr) return E_INVALIDARG;
  const ZEPResult created = Guard([&] {
    *check = new ZEPSemanticRuleCheck(context, constructionResult);
    return S_OK;
  });
  // When the allocation fails the constructor has not run and has written nothing, so the failure
  // is copied here.
  if (ZEPFailed(created)) *constructionResult = created;
  return created;
}

}  // namespace zep
