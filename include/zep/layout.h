// Layouts: plug-ins that compute node positions ("x_position", "y_position") for every graph of
// the model, registered with the host's plug-in registry as "layouts" (GUID_EF79EDD9).
#pragma once

#include <cstdint>

#include "zep/base.h"

class IZEPGraph;
class IZEPGuiAction;

struct LayoutPoint {
  double x;
  double y;
};

// United with another box, an empty box takes the other box whole; otherwise the union takes
// the smaller left and top and the larger right and bottom.
struct LayoutBox {
  double left;
  double top;
  double right;
  double bottom;
  bool empty;
};

class IZEPLayout : public IZEPReference {
 public:
  // 3-4: the union of the boxes of the graphs laid out by the last Compute.
  virtual std::uint64_t GetLayoutId() = 0;
  virtual LayoutBox GetBoundingBox() = 0;
  // 5-6: Compute lays out every graph that needs it, ComputeGraph one graph from `origin`.
  virtual ZEPResult Compute() = 0;
  virtual ZEPResult ComputeGraph(IZEPGraph* graph, const LayoutPoint* origin) = 0;
  // 7: the layout's menu texts (GUID_4B2C3452); adds a reference to the layout.
  virtual ZEPResult QueryGuiAction(const GUID* iid, IZEPGuiAction** action) = 0;

 protected:
  ~IZEPLayout() = default;
};

// The name, texts and icon of a layout for the host's menus. Not counted: a part of its layout,
// which it lives and dies with. Texts belong to the layout and are null when empty.
class IZEPGuiAction {
 public:
  // 0-6
  virtual const char* GetName() = 0;
  virtual const char* GetCategory() = 0;
  virtual const char* GetToolTip() = 0;
  virtual const char* GetDescription() = 0;
  virtual const char* GetIconName() = 0;
  virtual const char* GetShortName() = 0;
  virtual const char* GetExtraText() = 0;

 protected:
  ~IZEPGuiAction() = default;
};
