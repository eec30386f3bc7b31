// ZEPPtr: the owning smart pointer that callers (hosts, tools, tests) use for counted interfaces
// instead of hand-written AddRef/Release pairs.
//
//   ZEPPtr<IZEPGraph> graph;
//   model->CreateInstance(&GUID_B6F8548B, graph.PutVoid());   // adopts the creation reference
//   auto shared = ZEPPtr<IZEPNode>::Share(borrowedNode);      // adds a reference of its own
#pragma once

#include <cstddef>
#include <utility>

#include "zep/base.h"

template <class T>
class ZEPPtr {
 public:
  ZEPPtr() noexcept = default;
  ZEPPtr(std::nullptr_t) noexcept {}
  ZEPPtr(const ZEPPtr& other) noexcept : ptr_(other.ptr_) { InternalAddRef(); }
  ZEPPtr(ZEPPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ~ZEPPtr() { InternalRelease(); }

  ZEPPtr& operator=(const ZEPPtr& other) noexcept {
    ZEPPtr(other).Swap(*this);
    return *this;
  }
  ZEPPtr& operator=(ZEPPtr&& other) noexcept {
    ZEPPtr(std::move(other)).Swap(*this);
    return *this;
  }
  ZEPPtr& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  // Takes over a reference that the caller already owns (a creation reference).
  static ZEPPtr Adopt(T* raw) noexcept {
    ZEPPtr result;
    result.ptr_ = raw;
    return result;
  }
  // Adds a reference of its own to a borrowed pointer.
  static ZEPPtr Share(T* raw) noexcept {
    ZEPPtr result;
    result.ptr_ = raw;
    result.InternalAddRef();
    return result;
  }

  T* Get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  T& operator*() const noexcept { return *ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  // For out-parameters of operations that deliver a new reference. The pointer must be empty.
  T** GetAddressOf() noexcept { return &ptr_; }
  // Releases what is held first, then hands out the slot.
  T** ReleaseAndGetAddressOf() noexcept {
    Reset();
    return &ptr_;
  }
  // For the `void**` out-parameters of CreateInstance and QueryObject.
  void** PutVoid() noexcept { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

  void Attach(T* raw) noexcept {
    InternalRelease();
    ptr_ = raw;
  }
  [[nodiscard]] T* Detach() noexcept { return std::exchange(ptr_, nullptr); }
  void Reset() noexcept {
    InternalRelease();
    ptr_ = nullptr;
  }
  void Swap(ZEPPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

  // Hands out a new reference, as an operation with an out-pointer does.
  ZEPResult CopyTo(T** out) const noexcept {
    if (out == nullptr) return E_POINTER;
    *out = ptr_;
    InternalAddRef();
    return S_OK;
  }

  friend bool operator==(const ZEPPtr& a, const ZEPPtr& b) noexcept { return a.ptr_ == b.ptr_; }
  friend bool operator==(const ZEPPtr& a, std::nullptr_t) noexcept { return a.ptr_ == nullptr; }

 private:
  void InternalAddRef() const noexcept {
    if (ptr_ != nullptr) ptr_->AddRef();
  }
  void InternalRelease() noexcept {
    if (T* raw = std::exchange(ptr_, nullptr)) raw->Release();
  }

  T* ptr_ = nullptr;
};
