// ZEPReference: the one reference count of every counted object, and ZEPObject, the mix-in that
// binds the IZEPReference slots of every interface an object implements to that count.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>

#include "zep/base.h"

namespace zep {

class ZEPReference : public IZEPReference {
 public:
  ZEPReference(const ZEPReference&) = delete;
  ZEPReference& operator=(const ZEPReference&) = delete;

  std::uint32_t AddRef() override {
    // Taking a new reference needs no ordering: the caller already holds one.
    return count_.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  std::uint32_t Release() override {
    // Release/acquire so that every write made through other references happens before the
    // destructor runs on whichever thread drops the last one.
    const std::uint32_t before = count_.fetch_sub(1, std::memory_order_acq_rel);
    assert(before != 0 && "Release of an object that is already destroyed");
    if (before == 1) {
      delete this;  // never touch a member after this
      return 0;
    }
    return before - 1;
  }

  std::uint32_t GetRefCount() override { return count_.load(std::memory_order_relaxed); }

  // A new reference for a holder that keeps none of its own (a table of objects that remove
  // themselves when destroyed): false once the count has reached 0, when destruction is under
  // way and the object must not come back to life.
  bool TryAddRef() noexcept {
    std::uint32_t count = count_.load(std::memory_order_relaxed);
    while (count != 0) {
      if (count_.compare_exchange_weak(count, count + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }

 protected:
  // The creator owns the first reference.
  ZEPReference() noexcept = default;
  virtual ~ZEPReference() = default;

 private:
  std::atomic<std::uint32_t> count_{1};
};

// Implements every interface in `Interfaces` on the one count of ZEPReference.
//   class ZEPIdManager final : public ZEPObject<IZEPIdManager> { ... };
template <class... Interfaces>
class ZEPObject : public ZEPReference, public Interfaces... {
 public:
  std::uint32_t AddRef() override { return ZEPReference::AddRef(); }
  std::uint32_t Release() override { return ZEPReference::Release(); }
  std::uint32_t GetRefCount() override { return ZEPReference::GetRefCount(); }

 protected:
  ZEPObject() noexcept = default;
  ~ZEPObject() override = default;
};

}  // namespace zep
