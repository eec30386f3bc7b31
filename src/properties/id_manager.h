// ZEPId, the atomic counter of consecutive ids, and ZEPIdManager, the register of taken ids.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "foundation/instance_counter.h"
#include "foundation/reference.h"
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

  // The ids come from one counter and are dense: each has a bit below a limit that grows with
  // the number of ids taken, so that a few large ids cannot make the table huge; ids beyond the
  // limit sit in the set. The table never shrinks: a cleared model hands the same ids out again.
  std::size_t Limit() const noexcept { return bits_.size() * 64; }
  // Extends the table over `id` when that keeps it within a few bits per id taken; throws
  // std::bad_alloc and then changes nothing.
  bool Cover(std::int32_t id);

  std::vector<std::uint64_t> bits_;
  std::set<std::int32_t> beyond_;
  std::size_t count_ = 0;
};

// A new identifier manager with count 1; E_INVALIDARG for a null out, E_OUTOFMEMORY.
ZEPResult CreateIdManager(IZEPIdManager** out) noexcept;

}  // namespace zep
