// ZEPCustomLayout: the "Custom Layout", which restores the node positions that the user placed
// by hand ("custom_x_position", "custom_y_position"). The module keeps one instance for the
// whole process.
#pragma once

#include <cstdint>

#include "layout/layout.h"
#include "zep/base.h"
#include "zep/layout.h"
#include "zep/ptr.h"

class IZEPContext;

namespace zep {

inline constexpr std::uint64_t kCustomLayoutId = 0x10000;

class ZEPCustomLayout final : public ZEPLayout {
 public:
  // The context is borrowed and never changes; `result` receives the construction result.
  ZEPCustomLayout(IZEPContext* context, ZEPResult* result);

  // Stores the custom position of every node of `graph` that has both as 64-bit integers; the
  // origin is not used.
  ZEPResult ComputeGraph(IZEPGraph* graph, const LayoutPoint* origin) override;

 private:
  ~ZEPCustomLayout() override;
};

// The custom layout of `context` with a new reference for the caller: the one that the context's
// holders still keep, or a new one. The table of layouts by context holds no references: the
// last release destroys a layout and takes it out, so that a layout never serves a context
// other than the one it was made for. Safe to call from several threads.
ZEPResult CustomLayoutOf(IZEPContext* context, ZEPPtr<ZEPCustomLayout>& layout) noexcept;

}  // namespace zep
