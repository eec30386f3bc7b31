// ZEPGenericGraphRules: the library's own rule set: unconnected input ports, unconnected output
// ports, mismatched port data types on an edge, and cycles.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/reference.h"
#include "zep/analysis.h"
#include "zep/base.h"
#include "zep/host.h"
#include "zep/ptr.h"

namespace zep {

// The four rules in the order of their ids.
enum class GenericRule : std::uint8_t { UnconnectedInput, UnconnectedOutput, DataTypeMismatch, Cycle };

struct GenericRuleText {
  const char* title;
  const char* description;
};

// The titles and descriptions that the rules register with the rule result service.
extern const std::array<GenericRuleText, 4> kGenericRuleTexts;

class ZEPGenericGraphRules final : public ZEPObject<IZEPGraphModelRule> {
 public:
  // The context is borrowed; `result` receives the construction result: E_INVALIDARG for a null
  // context, else the failure of finding the rule result service or the sort service.
  ZEPGenericGraphRules(IZEPContext* context, ZEPResult* result);

  // One finding per cycle root of the graph, after every graph of the model has been sorted.
  ZEPResult CheckGraph(IZEPGraph* graph, IZEPRuleReport* report) override;
  // One finding when the ports at the edge's ends have different data type texts.
  ZEPResult CheckEdge(IZEPEdge* edge, IZEPRuleReport* report) override;
  // At most one finding each for unconnected input ports and unconnected output ports.
  ZEPResult CheckNode(IZEPNode* node, IZEPRuleReport* report) override;

 private:
  ~ZEPGenericGraphRules() override;

  // Files one finding; the result is that of CreateResult.
  ZEPResult File(IZEPRuleReport* report, IZEPReference* subject, GenericRule rule, std::uint32_t kind,
                 std::uint32_t level);

  IZEPContext* context_;
  std::array<std::uint32_t, 4> ruleIds_{};
  ZEPPtr<IZEPRuleResultService> results_;
  ZEPPtr<IZEPHierarchicalSort> sort_;
};

}  // namespace zep
