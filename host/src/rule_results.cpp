// The reference host's rule result service: reports of rule checks with their findings.
#include <string>
#include <vector>

#include "foundation/guard.h"
#include "foundation/reference.h"
#include "zephost/host.h"

namespace zephost {
namespace {

// Collects the findings of rule checks in a tree: the service owns top-level reports, a report
// owns its results and child reports, and a result holds a reference to its subject. A checker
// registers its rules for ids, creates a report, asks it for a result, fills that in and hands it
// back with AddResult, since creating a result does not file it. Readers then walk down from
// Reports, or take the total from FindingCount. Nothing here locks, so checking and reading from
// different threads must be kept apart by the caller.
class HostRuleResult final : public zep::ZEPObject<IZEPRuleResult> {
 public:
  ZEPResult SetRuleId(std::uint32_t ruleId) override {
    ruleId_ = ruleId;
    return S_OK;
  }
  ZEPResult SetLevel(std::uint32_t level) override {
    level_ = level;
    return S_OK;
  }
  ZEPResult SetSubject(IZEPReference* subject) override {
    // The result shares ownership, so the subject stays alive as long as it is set here; setting
    // another gives up the former.
    subject_ = ZEPPtr<IZEPReference>::Share(subject);
    return S_OK;
  }
  ZEPResult SetResultKind(std::uint32_t kind) override {
    kind_ = kind;
    return S_OK;
  }
  std::uint32_t GetRuleId() override { return ruleId_; }
  std::uint32_t GetLevel() override { return level_; }
  // The pointer is borrowed: no reference is added for the caller, and it may dangle once the
  // subject is replaced or the result is gone.
  IZEPReference* GetSubject() override { return subject_.Get(); }
  std::uint32_t GetResultKind() override { return kind_; }

 private:
  ~HostRuleResult() override = default;

  std::uint32_t ruleId_ = 0;
  std::uint32_t level_ = 0;
  std::uint32_t kind_ = 0;
  ZEPPtr<IZEPReference> subject_;
};

class HostRuleReport final : public zep::ZEPObject<RuleReport> {
 public:
  // A null name is stored as an empty one, because a std::string must not be built from a null
  // pointer.
  explicit HostRuleReport(const char* name) : name_(name != nullptr ? name : "") {}

  ZEPResult CreateResult(IZEPRuleResult** result) override {
    if (!zep::ResetOut(result)) return E_INVALIDARG;
    return zep::Guard([&] {
      *result = new HostRuleResult;
      return S_OK;
    });
  }

  ZEPResult AddResult(IZEPRuleResult* result) override {
    if (result == nullptr) return E_INVALIDARG;
    // Any implementation of the interface is read back through its getters.
    return zep::Guard([&] {
      // The result is shared, not copied, so values set on it after filing still show in Findings.
      // Filing the same result twice lists and counts it twice.
      results_.push_back(ZEPPtr<IZEPRuleResult>::Share(result));
      return S_OK;
    });
  }

  ZEPResult CreateChildReport(const char* graphName, IZEPRuleReport** report) override {
    if (!zep::ResetOut(report)) return E_INVALIDARG;
    return zep::Guard([&] {
      // Adopt takes over the new child's first reference, so the child is freed if the list cannot
      // grow.
      auto child = ZEPPtr<HostRuleReport>::Adopt(new HostRuleReport(graphName));
      // The list takes its own reference before Detach hands the other to the caller, so the child
      // outlives whichever of the two lets go first.
      children_.push_back(child);
      *report = child.Detach();
      return S_OK;
    });
  }

  std::string Name() override { return name_; }

  std::vector<RuleFinding> Findings() override {
    std::vector<RuleFinding> findings;
    findings.reserve(results_.size());
    for (const auto& result : results_) {
      findings.push_back({result->GetRuleId(), result->GetLevel(), result->GetResultKind(), result->GetSubject()});
    }
    return findings;
  }

  std::vector<RuleReport*> Children() override {
    std::vector<RuleReport*> children;
    children.reserve(children_.size());
    // These are borrowed pointers, good only while this report keeps its children.
    for (const auto& child : children_) children.push_back(child.Get());
    return children;
  }

  std::size_t FindingCount() {
    std::size_t count = results_.size();
    // Counts the whole subtree by recursion: two results here and children with three and one give
    // six.
    for (const auto& child : children_) count += child->FindingCount();
    return count;
  }

 private:
  ~HostRuleReport() override = default;

  const std::string name_;
  std::vector<ZEPPtr<IZEPRuleResult>> results_;  // filing order
  std::vector<ZEPPtr<HostRuleReport>> children_;
};

class HostRuleResultService final : public zep::ZEPObject<RuleResultService> {
 public:
  ZEPResult CreateReport(const char* graphName, IZEPRuleReport** report) override {
    if (!zep::ResetOut(report)) return E_INVALIDARG;
    return zep::Guard([&] {
      auto created = ZEPPtr<HostRuleReport>::Adopt(new HostRuleReport(graphName));
      reports_.push_back(created);
      *report = created.Detach();
      return S_OK;
    });
  }

  ZEPResult RegisterRule(const char* title, const char* description, std::uint32_t* ruleId) override {
    if (ruleId == nullptr) return E_INVALIDARG;
    *ruleId = 0;
    return zep::Guard([&] {
      const std::string titleText = title != nullptr ? title : "";
      const std::string descriptionText = description != nullptr ? description : "";
      for (const RuleInfo& rule : rules_) {
        // Both texts must match for an id to be reused; the same title with another description is
        // a new rule. A checker that registers its rules again therefore gets its earlier ids.
        if (rule.title == titleText && rule.description == descriptionText) {
          *ruleId = rule.id;
          return S_OK;
        }
      }
      // Ids are positions counted from one, so the third rule gets 3 and 0 never names a rule.
      // They stay unique because rules are never removed.
      const auto id = static_cast<std::uint32_t>(rules_.size() + 1);
      rules_.push_back({id, titleText, descriptionText});
      *ruleId = id;
      return S_OK;
    });
  }

  ZEPResult PrepareCheck() override {
    ++prepareCount_;
    return S_OK;
  }

  std::vector<RuleReport*> Reports() override {
    std::vector<RuleReport*> reports;
    reports.reserve(reports_.size());
    // Borrowed pointers again: after Clear they are valid only for reports that someone else still
    // holds.
    for (const auto& report : reports_) reports.push_back(report.Get());
    return reports;
  }

  std::vector<RuleInfo> Rules() override { return rules_; }

  std::size_t FindingCount() override {
    std::size_t count = 0;
    for (const auto& report : reports_) count += report->FindingCount();
    return count;
  }

  std::size_t PrepareCount() override { return prepareCount_; }

  // Rules and the prepare count stay, so ids given out earlier keep their meaning. A report that a
  // caller still holds lives on but is no longer listed or counted.
  void Clear() override { reports_.clear(); }

 private:
  ~HostRuleResultService() override = default;

  std::vector<ZEPPtr<HostRuleReport>> reports_;  // creation order
  std::vector<RuleInfo> rules_;                  // id order
  std::size_t prepareCount_ = 0;
};

}  // namespace

ZEPPtr<RuleResultService> CreateRuleResultService() {
  return ZEPPtr<RuleResultService>::Adopt(new HostRuleResultService);
}

}  // namespace zephost
