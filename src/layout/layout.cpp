/*
 * Lays out the stale graphs of the context's model and writes the result into node properties.
 * Compute walks the model's graphs: for a stale one the implementation's ComputeGraph fills the
 * position map kept in graphs_, UpdateGraph turns that map into property values and a box, and
 * ComputeSubgraphs repeats both steps down through the subgraph nodes. The map has to be filled
 * before UpdateGraph runs, since nodes missing from it are written at (0, 0). Each box width moves
 * origin_ to the right for the next graph. GetBoundingBox reads the stored boxes until Compute or
 * ClearPositions empties graphs_.
 */
#include "layout/layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "foundation/for_each.h"
#include "foundation/guard.h"
#include "foundation/query.h"
#include "foundation/text.h"
#include "zep/guids.h"
#include "zep/property.h"

namespace zep {

namespace {

// A position truncated toward zero; values beyond the 64-bit range are held at its ends.
std::int64_t Truncated(double value) {
  // NaN fails both range tests below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // The largest 64-bit integer, 2^63 - 1, has no exact double; 2^63 is the first double out of
  // range, hence >= in the test.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// The box arithmetic of extreme positions overflows 64 bits.
__extension__ using Wide = __int128;

// The smallest rectangle around the positions written, in whole units.
struct Extent {
  // The limits start inverted, so the first Add sets all four: after Add(3, -2) both x limits are
  // 3 and both y limits are -2.
  std::int64_t minX = std::numeric_limits<std::int64_t>::max();
  std::int64_t minY = std::numeric_limits<std::int64_t>::max();
  std::int64_t maxX = std::numeric_limits<std::int64_t>::min();
  std::int64_t maxY = std::numeric_limits<std::int64_t>::min();
  bool placed = false;

  void Add(std::int64_t x, std::int64_t y) noexcept {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    placed = true;
  }
};

// The extent with a margin of a twentieth of its size on each side. A graph without a placed
// node has no extent: its box stays empty, so that it neither widens the union nor moves the
// origin.
LayoutBox BoxAround(const Extent& extent) noexcept {
  if (!extent.placed) return LayoutBox{0.0, 0.0, 0.0, 0.0, true};
  // Widened before the subtraction: from the lowest to the highest 64-bit value the width is 2^64
  // - 1, which a signed 64-bit difference can't hold.
  const Wide w = Wide{extent.maxX} - extent.minX;
  const Wide h = Wide{extent.maxY} - extent.minY;
  // Integer division: x from 0 to 100 gives a margin of 5 and a box from -5 to 105, while a width
  // below 20 gets no margin.
  const Wide dx = w / 20;
  const Wide dy = h / 20;
  const Wide left = extent.minX - dx;
  const Wide top = extent.minY - dy;
  // The right and bottom edges are counted from the already shifted left and top, so they add the
  // margin twice.
  return LayoutBox{static_cast<double>(left), static_cast<double>(top), static_cast<double>(left + w + 2 * dx),
                   static_cast<double>(top + h + 2 * dy), false};
}

// Writes the positions of `graph`'s nodes into the x and y properties and takes in the extent
// of those written.
ZEPResult WritePositions(IZEPGraph* graph, IZEPProperty* xProperty, IZEPProperty* yProperty,
                         std::unordered_map<std::uint32_t, LayoutPoint>& positions, Extent& extent) {
  ZEPPtr<IZEPNodeEnum> nodes;
  const ZEPResult step = graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid());
  if (ZEPFailed(step)) return step;
  return ForEach<IZEPNodeEnum, IZEPNode>(nodes.Get(), [&](IZEPNode* node) -> ZEPResult {
    // A node without a computed position goes to the origin.
    const LayoutPoint point = positions.try_emplace(node->GetId(), LayoutPoint{0.0, 0.0}).first->second;
    const std::int64_t x = Truncated(point.x);
    const std::int64_t y = Truncated(point.y);
    const ZEPPropertyValue xValue = ZEPMakePropertyValue(x);
    const ZEPPropertyValue yValue = ZEPMakePropertyValue(y);
    const ZEPResult xSet = node->SetPropertyValue(xProperty, &xValue);
    const ZEPResult ySet = node->SetPropertyValue(yProperty, &yValue);
    // A node whose x or y was refused stays out of the box, but the walk goes on with the next
    // node.
    if (ZEPSucceeded(xSet) && ZEPSucceeded(ySet)) extent.Add(x, y);
    return S_OK;
  });
}

}  // namespace

void UniteBoxes(LayoutBox& into, const LayoutBox& box) noexcept {
  if (box.empty) return;
  // An empty box still carries zeros; taking the minimum with them would stretch a box from 100 to
  // 200 into one from 0 to 200.
  if (into.empty) {
    into = box;
    return;
  }
  into.left = std::min(into.left, box.left);
  into.top = std::min(into.top, box.top);
  into.right = std::max(into.right, box.right);
  into.bottom = std::max(into.bottom, box.bottom);
}

ZEPLayout::ZEPLayout(IZEPContext* context, std::uint64_t layoutId, GuiActionTexts texts)
    : texts_(std::move(texts)), context_(context), layoutId_(layoutId) {}

ZEPLayout::~ZEPLayout() = default;

// Afterwards GetBoundingBox returns an empty box until a graph is laid out again; the texts, the
// context and the implementation stay.
void ZEPLayout::ClearPositions() noexcept {
  graphs_.clear();
  origin_ = LayoutPoint{0.0, 0.0};
}

// The reference outlives later insertions, since an unordered_map doesn't move its elements when
// it grows; clearing graphs_ ends it.
ZEPLayout::GraphLayout& ZEPLayout::LayoutOf(IZEPGraph* graph) { return graphs_[graph]; }

void ZEPLayout::ShowStatus(const char* prefix, IZEPGraph* graph) {
  if (!progress_) return;
  // The prefix brings the opening parenthesis, as in "Updating for graph (", and this adds the
  // closing one.
  const std::string text = std::string(prefix) + NameOf(graph) + ")";
  progress_->SetStatusText(text.c_str());
}

ZEPResult ZEPLayout::PropertyManagerFor(IZEPGraph* graph, const Messages& messages,
                                        ZEPPtr<IZEPPropertyManager>& manager) {
  ZEPPtr<IZEPGraphModel> model;
  ZEPResult step = context_ != nullptr ? Query(context_, GUID_D9C963FC, model) : E_UNEXPECTED;
  if (ZEPFailed(step)) {
    messages.Error("Unable to get IZEPGraphModel from the context.");
    return step;
  }
  IZEPGraphModel* owner = graph->GetGraphModel() != nullptr ? graph->GetGraphModel() : model.Get();
  step = QueryObject(owner, GUID_A37D412B, manager);
  if (ZEPFailed(step)) messages.Error("Unable to get IZEPPropertyManager in custom layouts.");
  return step;
}

ZEPResult ZEPLayout::PositionPropertiesFor(IZEPGraph* graph, const char* xName, const char* yName,
                                           PositionProperties& found) {
  const Messages messages = Messages::Of(context_);
  ZEPPtr<IZEPPropertyManager> manager;
  ZEPResult step = PropertyManagerFor(graph, messages, manager);
  if (ZEPFailed(step)) return step;
  for (auto [name, property] : {std::pair{xName, &found.x}, std::pair{yName, &found.y}}) {
    *property = nullptr;
    step = manager->FindProperty("all::node", name, property);
    // A look-up that succeeds without a property counts as a failure too, so after S_OK callers
    // use both pointers without a null check.
    if (ZEPFailed(step) || *property == nullptr) {
      messages.Error("Unable to get '%s' property in custom layouts.", name);
      return ZEPFailed(step) ? step : E_UNEXPECTED;
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZEPLayout

std::uint64_t ZEPLayout::GetLayoutId() { return layoutId_; }

// Covers top-level graphs and subgraphs alike. Compute empties graphs_ first, so a graph that
// wasn't stale in the last run adds nothing.
LayoutBox ZEPLayout::GetBoundingBox() {
  LayoutBox united{0.0, 0.0, 0.0, 0.0, true};
  for (const auto& [graph, layout] : graphs_) UniteBoxes(united, layout.box);
  return united;
}

ZEPResult ZEPLayout::Compute() {
  // Tested before anything is cleared: without an implementation the earlier results remain.
  if (implementation_ == nullptr) return E_UNEXPECTED;
  return Guard([&]() -> ZEPResult {
    origin_ = LayoutPoint{0.0, 0.0};
    graphs_.clear();
    if (context_ == nullptr) return E_UNEXPECTED;

    // The progress sink is optional and only held while Compute runs.
    struct HeldProgress {
      // The destructor drops the sink on each way out of the lambda, early returns and exceptions
      // included.
      ZEPPtr<IZEPProgressSink>& sink;
      ~HeldProgress() { sink.Reset(); }
    } held{progress_};
    Query(context_, GUID_D222C1CE, progress_);
    if (progress_) progress_->SetTitle(("Computing layout: " + texts_.name).c_str());

    ZEPPtr<IZEPGraphModel> model;
    ZEPResult result = Query(context_, GUID_D9C963FC, model);
    if (ZEPFailed(result)) return result;
    ZEPPtr<IZEPGraphEnum> graphs;
    result = model->CreateInstance(&GUID_BA947A57, graphs.PutVoid());
    if (ZEPFailed(result)) return result;

    const ZEPResult walked = ForEach<IZEPGraphEnum, IZEPGraph>(graphs.Get(), [&](IZEPGraph* graph) -> ZEPResult {
      ShowStatus("Computing for graph (", graph);
      // A graph that isn't stale keeps its node positions, but its subgraphs are still visited
      // below, as they carry flags of their own.
      if ((graph->GetFlags() & ZEP_GRAPH_FLAG_LAYOUT_STALE) != 0) {
        LayoutPoint origin = origin_;
        result = implementation_->ComputeGraph(graph, &origin);
        if (ZEPFailed(result)) return result;
        result = UpdateGraph(graph);
        if (ZEPSucceeded(result)) {
          const LayoutBox& box = LayoutOf(graph).box;
          // The next graph starts half a width beyond this one: a box from -5 to 105 is 110 wide
          // and moves the origin by 165. An empty box moves it by 0.
          origin_.x += 1.5 * (box.right - box.left);
        }
      }
      result = ComputeSubgraphs(graph);
      return result;
    });
    return ZEPFailed(walked) ? walked : result;
  });
}

ZEPResult ZEPLayout::QueryGuiAction(const GUID* iid, IZEPGuiAction** action) {
  if (!ResetOut(action)) return E_INVALIDARG;
  if (!ZEPIsGuid(iid, GUID_4B2C3452)) return E_NOINTERFACE;
  // This reference belongs to the caller, who releases it through the returned action.
  AddRef();
  *action = this;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The per-graph steps

ZEPResult ZEPLayout::ComputeSubgraphs(IZEPGraph* graph) {
  std::vector<IZEPGraph*> path;
  return Guard([&] { return ComputeSubgraphs(graph, path); });
}

// `path` holds the graphs from the top one down to the current one, which stops endless recursion.
// A subgraph shared by two sibling nodes isn't on the path at the second one and is walked again.
ZEPResult ZEPLayout::ComputeSubgraphs(IZEPGraph* graph, std::vector<IZEPGraph*>& path) {
  if (graph == nullptr) return E_INVALIDARG;
  path.push_back(graph);
  struct PathEntry {
    std::vector<IZEPGraph*>& path;
    // Built after the push, so each exit, a failed step or an exception too, removes exactly the
    // entry added above.
    ~PathEntry() { path.pop_back(); }
  } entry{path};

  ShowStatus("Computing for graph (", graph);
  ZEPPtr<IZEPNodeEnum> nodes;
  ZEPResult step = graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid());
  if (ZEPFailed(step)) return step;
  step = ForEach<IZEPNodeEnum, IZEPNode>(nodes.Get(), [&](IZEPNode* node) -> ZEPResult {
    const char* type = nullptr;
    // A node whose type can't be read is passed over like an ordinary node and doesn't end the
    // walk.
    if (ZEPFailed(node->GetPropertyValueText("all::node", "node_type", &type)) || type == nullptr) return S_OK;
    if (std::strcmp(type, "subgraph_node") != 0) return S_OK;
    IZEPGraph* subgraph = node->GetSubgraph();
    // A graph nested in itself is laid out once.
    if (subgraph != nullptr && std::find(path.begin(), path.end(), subgraph) != path.end()) return S_OK;
    if (subgraph != nullptr && (subgraph->GetFlags() & ZEP_GRAPH_FLAG_LAYOUT_STALE) != 0) {
      // A subgraph has its own coordinates, so origin_ neither shifts it nor is moved by its
      // width.
      const LayoutPoint origin{0.0, 0.0};
      const ZEPResult computed = implementation_->ComputeGraph(subgraph, &origin);
      if (ZEPFailed(computed)) return computed;
      const ZEPResult updated = UpdateGraph(subgraph);
      if (ZEPFailed(updated)) return updated;
    }
    // Without a subgraph this fails with E_INVALIDARG, which ends the walk.
    return ComputeSubgraphs(subgraph, path);
  });
  // Success codes other than S_OK are turned into S_OK.
  return ZEPFailed(step) ? step : S_OK;
}

ZEPResult ZEPLayout::UpdateGraph(IZEPGraph* graph) {
  if (graph == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    ShowStatus("Updating for graph (", graph);
    PositionProperties properties;
    ZEPResult step = PositionPropertiesFor(graph, "x_position", "y_position", properties);
    if (ZEPFailed(step)) return step;
    GraphLayout& layout = LayoutOf(graph);
    Extent extent;
    step = WritePositions(graph, properties.x, properties.y, layout.positions, extent);
    if (ZEPFailed(step)) return step;
    // Replaced only after the walk succeeded; if a step above fails, the entry keeps the box it
    // had.
    layout.box = BoxAround(extent);
    return S_OK;
  });
}

// ---------------------------------------------------------------------------------------------
// IZEPGuiAction

const char* ZEPLayout::GetName() { return TextOrNull(texts_.name); }
// The text getters read texts_, which only the constructor fills, so they don't depend on Compute.
const char* ZEPLayout::GetCategory() { return TextOrNull(texts_.category); }
const char* ZEPLayout::GetToolTip() { return TextOrNull(texts_.toolTip); }
const char* ZEPLayout::GetDescription() { return TextOrNull(texts_.description); }
const char* ZEPLayout::GetIconName() { return TextOrNull(texts_.iconName); }
const char* ZEPLayout::GetShortName() { return TextOrNull(texts_.shortName); }
const char* ZEPLayout::GetExtraText() { return TextOrNull(texts_.extraText); }

}  // namespace zep
