// ZEPListEnum: the one enumerator behind every enumerator interface of the module.
//
// An enumerator walks a list of borrowed item pointers, either a snapshot that it owns or a live
// view of a list that another object owns. The walk is circular through an end mark: GetNext
// after the end starts again at the first item, and a new enumerator's first GetNext (without
// GetFirst) delivers the second item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "foundation/guard.h"
#include "foundation/reference.h"

namespace zep {

template <class IEnum, class IItem>
class ZEPListEnum final : public ZEPObject<IEnum> {
 public:
  using List = std::vector<IItem*>;
  struct Span {
    IItem* const* items;
    std::size_t size;
  };
  // What a live view of an owner's list calls at every step.
  using Reader = Span (*)(const void* owner) noexcept;

  // A snapshot: the enumerator owns its copy of the list (never the items).
  static ZEPListEnum* CreateSnapshot(List items) { return new ZEPListEnum(std::move(items)); }

  // A live view: sees later changes of `list`, which must outlive the enumerator.
  static ZEPListEnum* CreateView(const List* list) { return new ZEPListEnum(list, 0); }
  // A live view of an array that its owner may move: `*items` and `*count` are read at every
  // step; the owner must outlive the enumerator.
  static ZEPListEnum* CreateView(IItem* const* const* items, const std::uint32_t* count) {
    return new ZEPListEnum(Array{items, count}, 0);
  }
  // A live view of a list that its owner keeps in a form of its own: `read(owner)` gives the
  // items at every step; the owner must outlive the enumerator.
  static ZEPListEnum* CreateView(const void* owner, Reader read) { return new ZEPListEnum(Owned{owner, read}, 0); }

  // Builds a snapshot and hands it out with count 1; E_OUTOFMEMORY when it cannot be made.
  static ZEPResult Deliver(List items, IEnum** out) noexcept {
    if (!ResetOut(out)) return E_POINTER;
    return Guard([&] {
      *out = CreateSnapshot(std::move(items));
      return S_OK;
    });
  }

  ZEPResult GetFirst(IItem** out) override {
    if (!ResetOut(out)) return E_POINTER;
    position_ = 0;
    return Current(out);
  }

  ZEPResult GetNext(IItem** out) override {
    if (!ResetOut(out)) return E_POINTER;
    const std::size_t size = Items().size;
    position_ = position_ >= size ? 0 : position_ + 1;
    return Current(out);
  }

  ZEPResult Clone(IEnum** out) override {
    if (!ResetOut(out)) return E_POINTER;
    if (view_ == nullptr && array_.items == nullptr && reader_.read == nullptr && !owns_) return E_POINTER;
    return Guard([&] {
      *out = owns_                       ? new ZEPListEnum(List(owned_), position_)
             : view_ != nullptr          ? new ZEPListEnum(view_, position_)
             : reader_.read != nullptr   ? new ZEPListEnum(reader_, position_)
                                         : new ZEPListEnum(array_, position_);
      return S_OK;
    });
  }

  std::uint64_t GetCount() override { return Items().size; }

 private:
  struct Array {
    IItem* const* const* items = nullptr;
    const std::uint32_t* count = nullptr;
  };
  struct Owned {
    const void* owner = nullptr;
    Reader read = nullptr;
  };

  explicit ZEPListEnum(List items) : owned_(std::move(items)), owns_(true) {}
  ZEPListEnum(List items, std::size_t position)
      : owned_(std::move(items)), position_(position), owns_(true) {}
  ZEPListEnum(const List* view, std::size_t position) : view_(view), position_(position) {}
  ZEPListEnum(Array array, std::size_t position) : array_(array), position_(position) {}
  ZEPListEnum(Owned reader, std::size_t position) : reader_(reader), position_(position) {}

  Span Items() const {
    if (owns_) return {owned_.data(), owned_.size()};
    if (view_ != nullptr) return {view_->data(), view_->size()};
    if (array_.items != nullptr) return {*array_.items, *array_.count};
    if (reader_.read != nullptr) return reader_.read(reader_.owner);
    return {nullptr, 0};
  }

  // The item at the position, S_FALSE at the end mark. A live list may have shrunk under us.
  ZEPResult Current(IItem** out) {
    const Span items = Items();
    if (position_ >= items.size) {
      position_ = items.size;
      return S_FALSE;
    }
    *out = items.items[position_];
    return S_OK;
  }

  List owned_;
  const List* view_ = nullptr;
  Array array_;
  Owned reader_;
  std::size_t position_ = 0;
  bool owns_ = false;
};

}  // namespace zep
