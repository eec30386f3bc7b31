// ZEPCustomLayout: the "Custom Layout", which restores the node positions that the user placed
// by hand ("custom_x_position", "custom_y_position"). The module keeps one instance for the
// whole process.
#pragma once

#include <cstdint>

#include "layout/layout.h"
#include "zep/base.h"
#include "zep/layout.h"

class IZEPContext;

namespace zep {

inline constexpr std::uint64_t kCustomLayoutId = 0x10000;

class ZEPCustomLayout final : public ZEPLayout {
 public:
  // The context is borrowed; `result` receives the construction result. The context is the one
  // of the latest ZEPCreateCustomLayout call (UseContext), so that a host that replaces its
  // context never leaves the process-wide layout with a destroyed one.
  ZEPCustomLayout(IZEPContext* context, ZEPResult* result);

  // Stores the custom position of every node of `graph` that has both as 64-bit integers; the
  // origin is not used.
  ZEPResult ComputeGraph(IZEPGraph* graph, const LayoutPoint* origin) override;

 private:
  ~ZEPCustomLayout() override;
};

// Creates a layout with count 1; the same contract as CreateGraphModel.
ZEPResult CreateCustomLayout(IZEPContext* context, ZEPCustomLayout** layout,
                             ZEPResult* constructionResult) noexcept;

}  // namespace zep
