// Live-instance counts of a class, so that tests can prove that objects are destroyed when their
// last reference goes.
#pragma once

#include <atomic>
#include <cstdint>

namespace zep {

// Derive from ZEPInstanceCounter<Class>; Class::LiveInstances() is then the number alive.
template <class Tag>
class ZEPInstanceCounter {
 public:
  static std::int64_t LiveInstances() noexcept { return live_.load(std::memory_order_relaxed); }

 protected:
  ZEPInstanceCounter() noexcept { live_.fetch_add(1, std::memory_order_relaxed); }
  ZEPInstanceCounter(const ZEPInstanceCounter&) noexcept { live_.fetch_add(1, std::memory_order_relaxed); }
  ZEPInstanceCounter& operator=(const ZEPInstanceCounter&) noexcept = default;
  ~ZEPInstanceCounter() { live_.fetch_sub(1, std::memory_order_relaxed); }

 private:
  static inline std::atomic<std::int64_t> live_{0};
};

}  // namespace zep
