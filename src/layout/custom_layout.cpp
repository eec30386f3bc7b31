#include "layout/custom_layout.h"

#include <mutex>
#include <unordered_map>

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

// The custom layout of each context that has one. The entries are borrowed: a layout takes
// itself out when it is destroyed. Never destroyed, so that a layout released during the
// process's exit still finds it.
struct LayoutTable {
  std::mutex mutex;
  std::unordered_map<const IZEPContext*, ZEPCustomLayout*> byContext;
};

LayoutTable& Layouts() {
  static LayoutTable& table = *new LayoutTable;
  return table;
}

}  // namespace

ZEPCustomLayout::ZEPCustomLayout(IZEPContext* context, ZEPResult* result)
    : ZEPLayout(context, kCustomLayoutId, CustomTexts()) {
  SetImplementation(this);
  if (result != nullptr) *result = S_OK;
}

ZEPCustomLayout::~ZEPCustomLayout() {
  LayoutTable& table = Layouts();
  const std::lock_guard lock(table.mutex);
  // The entry may already be a newer layout of the same context, made while this one was dying.
  const auto entry = table.byContext.find(GetContext());
  if (entry != table.byContext.end() && entry->second == this) table.byContext.erase(entry);
}

ZEPResult ZEPCustomLayout::ComputeGraph(IZEPGraph* graph, const LayoutPoint* /*origin*/) {
  if (graph == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    PositionProperties properties;
    ZEPResult step = PositionPropertiesFor(graph, "custom_x_position", "custom_y_position", properties);
    if (ZEPFailed(step)) return step;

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
      if (ZEPFailed(node->GetPropertyValue(properties.x, &x)) || ZEPFailed(node->GetPropertyValue(properties.y, &y))) {
        continue;
      }
      if (x.valueKind != ZEP_VALUE_INT64 || y.valueKind != ZEP_VALUE_INT64) continue;
      positions[node->GetId()] = LayoutPoint{static_cast<double>(ZEPPropertyValueAs<std::int64_t>(x)),
                                             static_cast<double>(ZEPPropertyValueAs<std::int64_t>(y))};
    }
    return ZEPFailed(step) ? step : S_OK;
  });
}

ZEPResult CustomLayoutOf(IZEPContext* context, ZEPPtr<ZEPCustomLayout>& layout) noexcept {
  layout.Reset();
  if (context == nullptr) return E_INVALIDARG;
  // Declared before the lock: a layout that does not make it into the table is released after
  // the lock is given up, since its destructor takes the lock too.
  ZEPPtr<ZEPCustomLayout> created;
  return Guard([&]() -> ZEPResult {
    LayoutTable& table = Layouts();
    const std::lock_guard lock(table.mutex);
    const auto entry = table.byContext.find(context);
    // A layout whose last reference is gone is being destroyed: it must not come back.
    if (entry != table.byContext.end() && entry->second->TryAddRef()) {
      layout = ZEPPtr<ZEPCustomLayout>::Adopt(entry->second);
      return S_OK;
    }
    ZEPResult constructed = S_OK;
    created = ZEPPtr<ZEPCustomLayout>::Adopt(new ZEPCustomLayout(context, &constructed));
    if (ZEPFailed(constructed)) return constructed;
    table.byContext.insert_or_assign(context, created.Get());
    layout = std::move(created);
    return S_OK;
  });
}

}  // namespace zep
