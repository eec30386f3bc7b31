// Helpers for hosts that implement a few counted interfaces themselves (message sinks, rule
// result services, enumerators over items they chose) and that read the module's enumerators.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "zep/base.h"
#include "zep/ptr.h"

namespace zephost {

// The count of an object that a host hands to the library. The creator owns the first
// reference; the last Release deletes through the virtual destructor.
template <class Interface>
class Counted : public Interface {
 public:
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

  std::uint32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() override {
    const std::uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  std::uint32_t GetRefCount() override { return count_.load(std::memory_order_relaxed); }

 protected:
  Counted() = default;
  virtual ~Counted() = default;

 private:
  std::atomic<std::uint32_t> count_{1};
};

// Every item of one of the module's enumerators (IZEPNodeEnum, IZEPEdgeEnum, IZEPGraphEnum),
// each with a reference of its own.
template <class Enum, class Item>
std::vector<ZEPPtr<Item>> Drain(Enum* items) {
  std::vector<ZEPPtr<Item>> out;
  if (items == nullptr) return out;
  out.reserve(static_cast<std::size_t>(items->GetCount()));
  Item* item = nullptr;
  for (ZEPResult r = items->GetFirst(&item); r == S_OK; r = items->GetNext(&item)) {
    out.push_back(ZEPPtr<Item>::Share(item));
  }
  return out;
}

// An enumerator over a list of items chosen by the host, for the operations that take one
// (collapsing a selection into a subgraph). It holds a reference to each item.
template <class Enum, class Item>
class ItemEnum final : public Counted<Enum> {
 public:
  static ZEPPtr<Enum> Create(std::vector<ZEPPtr<Item>> items) {
    return ZEPPtr<Enum>::Adopt(new ItemEnum(std::move(items), 0));
  }

  ZEPResult GetFirst(Item** item) override {
    if (item == nullptr) return E_POINTER;
    position_ = 0;
    return Deliver(item);
  }
  ZEPResult GetNext(Item** item) override {
    if (item == nullptr) return E_POINTER;
    position_ = position_ >= items_.size() ? 0 : position_ + 1;
    return Deliver(item);
  }
  ZEPResult Clone(Enum** clone) override {
    if (clone == nullptr) return E_POINTER;
    *clone = new ItemEnum(items_, position_);
    return S_OK;
  }
  std::uint64_t GetCount() override { return items_.size(); }

 private:
  ItemEnum(std::vector<ZEPPtr<Item>> items, std::size_t position) : items_(std::move(items)), position_(position) {}

  ZEPResult Deliver(Item** item) {
    *item = position_ < items_.size() ? items_[position_].Get() : nullptr;
    return *item != nullptr ? S_OK : S_FALSE;
  }

  std::vector<ZEPPtr<Item>> items_;
  std::size_t position_;
};

}  // namespace zephost
