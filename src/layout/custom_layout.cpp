#include "layout/custom_layout.h"

#include "foundation/guard.h"
#include "zep/guids.h"
#include "zep/model.h"
#include "zep/property.h"

namespace zep {

namespace {

GuiActionTexts CustomTexts() {
  GuiActionTexts texts;
  texts.name = "Custom Layout";
  texts.category = "Layout";
  texts.toolTip = "Layout that tracks user's placement of nodes on the canvas";
  texts.description = "Remember the manual placement of nodes or changes made to other standard layout schemes.";
  texts.iconName = "custom.png";
  texts.shortName = "Custom";
  return texts;
}

}  // namespace

ZEPCustomLayout::ZEPCustomLayout(IZEPContext* context, ZEPResult* result)
    : ZEPLayout(context, kCustomLayoutId, CustomTexts()) {
  SetImplementation(this);
  if (result != nullptr) *result = S_OK;
}

ZEPCustomLayout::~ZEPCustomLayout() = default;

ZEPResult ZEPCustomLayout::ComputeGraph(IZEPGraph* graph, const LayoutPoint* /*origin*/) {
  if (graph == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    const ZEPPtr<IZEPDebugMessage> sink = MessageSink();
    ZEPPtr<IZEPPropertyManager> manager;
    ZEPResult step = PropertyManagerFor(graph, sink.Get(), manager);
    if (ZEPFailed(step)) return step;
    IZEPProperty* xProperty = nullptr;
    step = manager->FindProperty("all::node", "custom_x_position", &xProperty);
    if (ZEPFailed(step) || xProperty == nullptr) {
      if (sink) sink->ReportError("Unable to get 'custom_x_position' property in custom layouts.");
      return ZEPFailed(step) ? step : E_UNEXPECTED;
    }
    IZEPProperty* yProperty = nullptr;
    step = manager->FindProperty("all::node", "custom_y_position", &yProperty);
    if (ZEPFailed(step) || yProperty == nullptr) {
      if (sink) sink->ReportError("Unable to get 'custom_y_position' property in custom layouts.");
      return ZEPFailed(step) ? step : E_UNEXPECTED;
    }

    ZEPPtr<IZEPNodeEnum> nodes;
    step = graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid());
    if (ZEPFailed(step)) return step;
    // Computed afresh: a node that lost its custom position since the last call has none.
    auto& positions = LayoutOf(graph).positions;
    positions.clear();
    positions.reserve(static_cast<std::size_t>(nodes->GetCount()));
    IZEPNode* node = nullptr;
    for (step = nodes->GetFirst(&node); step == S_OK; step = nodes->GetNext(&node)) {
      ZEPPropertyValue x{};
      ZEPPropertyValue y{};
      if (ZEPFailed(node->GetPropertyValue(xProperty, &x)) || ZEPFailed(node->GetPropertyValue(yProperty, &y))) {
        continue;
      }
      if (x.valueKind != ZEP_VALUE_INT64 || y.valueKind != ZEP_VALUE_INT64) continue;
      positions[node->GetId()] = LayoutPoint{static_cast<double>(ZEPPropertyValueAs<std::int64_t>(x)),
                                             static_cast<double>(ZEPPropertyValueAs<std::int64_t>(y))};
    }
    return ZEPFailed(step) ? step : S_OK;
  });
}

ZEPResult CreateCustomLayout(IZEPContext* context, ZEPCustomLayout** layout,
                             ZEPResult* constructionResult) noexcept {
  if (!ResetOut(layout) || constructionResult == nullptr) return E_INVALIDARG;
  const ZEPResult created = Guard([&] {
    *layout = new ZEPCustomLayout(context, constructionResult);
    return S_OK;
  });
  if (ZEPFailed(created)) *constructionResult = created;
  return created;
}

}  // namespace zep
