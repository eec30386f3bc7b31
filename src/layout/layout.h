// ZEPLayout: the common part of the module's layouts. It walks the graphs of the model, shows
// progress, writes the computed positions into the nodes ("x_position", "y_position") and keeps
// the bounding boxes; a derived class computes the positions of one graph (ComputeGraph).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/messages.h"
#include "foundation/reference.h"
#include "zep/base.h"
#include "zep/host.h"
#include "zep/layout.h"
#include "zep/model.h"
#include "zep/ptr.h"

namespace zep {

// The texts of a layout's GUI action, in the order of IZEPGuiAction.
struct GuiActionTexts {
  std::string name;
  std::string category;
  std::string toolTip;
  std::string description;
  std::string iconName;
  std::string shortName;
  std::string extraText;
};

class ZEPLayout : public ZEPObject<IZEPLayout, IZEPGuiAction> {
 public:
  // The context the layout reaches host services through; borrowed.
  IZEPContext* GetContext() const noexcept { return context_; }

  // Forgets the positions and boxes of the last Compute (the model does this when it is
  // cleared).
  void ClearPositions() noexcept;

  // IZEPLayout
  std::uint64_t GetLayoutId() override;
  LayoutBox GetBoundingBox() override;
  ZEPResult Compute() override;
  ZEPResult QueryGuiAction(const GUID* iid, IZEPGuiAction** action) override;

  // IZEPGuiAction
  const char* GetName() override;
  const char* GetCategory() override;
  const char* GetToolTip() override;
  const char* GetDescription() override;
  const char* GetIconName() override;
  const char* GetShortName() override;
  const char* GetExtraText() override;

 protected:
  ZEPLayout(IZEPContext* context, std::uint64_t layoutId, GuiActionTexts texts);
  ~ZEPLayout() override;

  // The object whose ComputeGraph lays out one graph: the derived object itself, set once its
  // construction is under way, and therefore not referenced. Without one Compute fails.
  void SetImplementation(IZEPLayout* implementation) noexcept { implementation_ = implementation; }

  // What the layout keeps for one graph.
  struct GraphLayout {
    std::unordered_map<std::uint32_t, LayoutPoint> positions;  // by node id
    LayoutBox box{0.0, 0.0, 0.0, 0.0, true};
  };

  // The entry of `graph`, made on first use.
  GraphLayout& LayoutOf(IZEPGraph* graph);
  // Shows a progress text when Compute holds a progress sink.
  void ShowStatus(const char* prefix, IZEPGraph* graph);
  // The property manager for `graph`'s nodes: the graph model is asked of the context (its
  // absence is reported and returned), the manager of the graph's own model is preferred, so
  // that properties never come from another model's manager.
  ZEPResult PropertyManagerFor(IZEPGraph* graph, const Messages& messages, ZEPPtr<IZEPPropertyManager>& manager);
  // The node properties ("all::node") that hold a position, named `xName` and `yName`, for
  // `graph`'s nodes; what is missing is reported and returned.
  struct PositionProperties {
    IZEPProperty* x = nullptr;
    IZEPProperty* y = nullptr;
  };
  ZEPResult PositionPropertiesFor(IZEPGraph* graph, const char* xName, const char* yName, PositionProperties& found);

  // Writes the positions of `graph`'s nodes and computes its box.
  ZEPResult UpdateGraph(IZEPGraph* graph);
  // Lays out the subgraphs held by `graph`'s subgraph nodes, from origin (0, 0), and theirs.
  ZEPResult ComputeSubgraphs(IZEPGraph* graph);

 private:
  ZEPResult ComputeSubgraphs(IZEPGraph* graph, std::vector<IZEPGraph*>& path);

  GuiActionTexts texts_;
  IZEPContext* const context_;
  LayoutPoint origin_{0.0, 0.0};
  std::uint64_t layoutId_;
  IZEPLayout* implementation_ = nullptr;
  // Keys are compared, never dereferenced.
  std::unordered_map<const IZEPGraph*, GraphLayout> graphs_;
  // Held during Compute only.
  ZEPPtr<IZEPProgressSink> progress_;
};

// Unites `box` into `into`: an empty box takes the other whole.
void UniteBoxes(LayoutBox& into, const LayoutBox& box) noexcept;

}  // namespace zep
