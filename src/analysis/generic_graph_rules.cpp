/*
 * Turns conditions found in a model graph into findings on a report. The constructor registers the
 * rule texts with the result service and keeps the ids it gets back, so it has to succeed before a
 * check can file a usable finding. Node and edge checks read ports directly, while the graph check
 * relies on the hierarchical sort to find cycles. All three checks file through one helper, which
 * stamps the finding with the id kept for its rule.
 */
#include "analysis/generic_graph_rules.h"

#include <string_view>

#include "foundation/guard.h"
#include "foundation/query.h"
#include "foundation/text.h"
#include "zep/guids.h"
#include "zep/model.h"

namespace zep {

// The order must match GenericRule, because position links a text to its id: GenericRule::Cycle
// has the value 3, so File reads ruleIds_[3], which was registered with the fourth entry.
const std::array<GenericRuleText, 4> kGenericRuleTexts = {{
    {"Input port has no predecessors",
     "Some input ports have no connections: graph may not \n function unless connected to an external source."},
    {"Output port has no successors",
     "Some output ports have no connections: graph may not \n function unless connected to an external sink."},
    {"Source and target data types are mis-matched",
     "The data type of the output port of the source node \n for the edge differs from the data type of the input "
     "port \n of the target node for the edge"},
    {"Cycle Detected",
     "Cycles in a flow graph are supported.  However, you \n should confirm that the cycle will terminate.  Often \n "
     "multifunction_nodes are used to conditionally terminate \n a cycle in Lattik, for example."},
}};

ZEPGenericGraphRules::ZEPGenericGraphRules(IZEPContext* context, ZEPResult* result) : context_(context) {
  const ZEPResult constructed = Guard([&]() -> ZEPResult {
    if (context_ == nullptr) return E_INVALIDARG;
    // A failure here returns before the sort service is queried, so sort_ stays empty and
    // CheckGraph answers E_UNEXPECTED.
    const ZEPResult service = Query(context_, GUID_DE6469ED, results_);
    if (ZEPFailed(service)) return service;
    for (std::size_t i = 0; i < kGenericRuleTexts.size(); ++i) {
      results_->RegisterRule(kGenericRuleTexts[i].title, kGenericRuleTexts[i].description, &ruleIds_[i]);
    }
    return Query(context_, GUID_89C9E2A4, sort_);
  });
  if (result != nullptr) *result = constructed;
}

ZEPGenericGraphRules::~ZEPGenericGraphRules() = default;

ZEPResult ZEPGenericGraphRules::File(IZEPRuleReport* report, IZEPReference* subject, GenericRule rule,
                                     std::uint32_t kind, std::uint32_t level) {
  ZEPPtr<IZEPRuleResult> finding;
  const ZEPResult created = report->CreateResult(finding.GetAddressOf());
  // A success code without an object also ends here, so the caller sees success although nothing
  // was added to the report.
  if (ZEPFailed(created) || !finding) return created;
  finding->SetSubject(subject);
  finding->SetResultKind(kind);
  finding->SetLevel(level);
  finding->SetRuleId(ruleIds_[static_cast<std::size_t>(rule)]);
  report->AddResult(finding.Get());
  return created;
}

ZEPResult ZEPGenericGraphRules::CheckNode(IZEPNode* node, IZEPRuleReport* report) {
  if (node == nullptr || report == nullptr) return E_INVALIDARG;
  return Guard([&] {
    // Stops at the first port without edges, so a node with three unconnected inputs yields one
    // input finding. Null ports are skipped.
    const auto unconnected = [&](std::uint32_t count, auto portAt) {
      for (std::uint32_t i = 0; i < count; ++i) {
        IZEPPort* port = portAt(static_cast<std::int32_t>(i));
        if (port != nullptr && port->GetEdgeCount() == 0) return true;
      }
      return false;
    };
    ZEPResult result = S_OK;
    if (unconnected(node->GetInputPortCount(), [&](std::int32_t i) { return node->GetInputPort(i); })) {
      result = File(report, node, GenericRule::UnconnectedInput, 0, 1);
    }
    if (unconnected(node->GetOutputPortCount(), [&](std::int32_t i) { return node->GetOutputPort(i); })) {
      result = File(report, node, GenericRule::UnconnectedOutput, 0, 1);
    }
    return result;
  });
}

ZEPResult ZEPGenericGraphRules::CheckEdge(IZEPEdge* edge, IZEPRuleReport* report) {
  if (edge == nullptr || report == nullptr) return E_INVALIDARG;
  return Guard([&] {
    IZEPNode* source = edge->GetSourceNode();
    IZEPNode* target = edge->GetTargetNode();
    if (source == nullptr || target == nullptr) return S_OK;
    IZEPPort* output = source->GetOutputPort(static_cast<std::int32_t>(edge->GetSourcePortIndex()));
    IZEPPort* input = target->GetInputPort(static_cast<std::int32_t>(edge->GetTargetPortIndex()));
    // An edge lacking an end node or a port has no pair of types to compare, so it passes without
    // a finding.
    if (output == nullptr || input == nullptr) return S_OK;
    const char* produced = output->GetDataType();
    const char* consumed = input->GetDataType();
    if (ViewOf(produced) != ViewOf(consumed)) {
      File(report, edge, GenericRule::DataTypeMismatch, 2, 2);
    }
    return S_OK;
  });
}

ZEPResult ZEPGenericGraphRules::CheckGraph(IZEPGraph* graph, IZEPRuleReport* report) {
  if (graph == nullptr || report == nullptr) return E_INVALIDARG;
  if (!sort_) return E_UNEXPECTED;
  return Guard([&]() -> ZEPResult {
    // Success may arrive as S_FALSE, so only ZEPFailed can tell whether to stop.
    ZEPResult step = sort_->SortAllGraphs();
    if (ZEPFailed(step)) return step;
    // Borrowed: the sort's cache owns the hierarchy, so it is not released here.
    IZEPHierarchy* hierarchy = nullptr;
    step = sort_->GetHierarchy(graph, &hierarchy);
    if (ZEPFailed(step)) return step;
    if (hierarchy == nullptr) return E_UNEXPECTED;
    ZEPPtr<IZEPNodeEnum> roots;
    // The sort lists a node once however many back arcs reach it, so two loops closing on the same
    // node give one finding.
    step = hierarchy->EnumCycleRoots(roots.GetAddressOf());
    if (ZEPFailed(step)) return step;
    IZEPNode* root = nullptr;
    for (step = roots->GetFirst(&root); step == S_OK; step = roots->GetNext(&root)) {
      File(report, root, GenericRule::Cycle, 1, 1);
    }
    return S_OK;
  });
}

}  // namespace zep
