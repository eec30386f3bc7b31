// ZEPId, the atomic counter of consecutive ids, and ZEPIdManager, the register of taken ids.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>

#include "foundation/reference.h"
#include "properties/instance_counter.h"
#include "zep/property.h"

namespace zep {

// Embedded in its owner (the property manager, the graph model); safe to use from any thread.
class ZEPId final : public IZEPId {
 public:
  ZEPId() noexcept = default;
  ZEPId(const ZEPId&) = delete;
  ZEPId& operator=(const ZEPId&) = delete;
  ~ZEPId() override = default;

  std::int32_t Next() override { return value_.fetch_add(1, std::memory_order_relaxed); }
  std::int32_t Reset() override { return value_.exchange(0, std::memory_order_relaxed); }
  void Set(std::int32_t value) override { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<std::int32_t> value_{0};
};

// Not synchronised: one thread at a time per model.
class ZEPIdManager final : public ZEPObject<IZEPIdManager>,
                           public ZEPInstanceCounter<ZEPIdManager> {
 public:
  ZEPIdManager() = default;

  bool IsReserved(std::int32_t id) override;
  ZEPResult Reserve(std::int32_t id) override;
  ZEPResult Unreserve(std::int32_t id) override;

 private:
  ~ZEPIdManager() override = default;

  std::set<std::int32_t> reserved_;
};

// A new identifier manager with count 1; E_INVALIDARG for a null out, E_OUTOFMEMORY.
ZEPResult CreateIdManager(IZEPIdManager** out) noexcept;

}  // namespace zep
