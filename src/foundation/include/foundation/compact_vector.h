// CompactVector: a vector in 16 bytes, a pointer and two 32-bit counts, for the small stores that
// a model holds by the million (std::vector's third pointer would be 8 bytes more each). Only for
// element types whose moves never throw, so that growing and inserting change nothing when the
// allocation fails.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace zep {

template <class T>
class CompactVector {
  static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>);

 public:
  CompactVector() noexcept = default;
  CompactVector(const CompactVector&) = delete;
  CompactVector& operator=(const CompactVector&) = delete;
  ~CompactVector() {
    clear();
    ::operator delete(data_);
  }

  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  T& operator[](std::size_t index) noexcept { return data_[index]; }
  const T& operator[](std::size_t index) const noexcept { return data_[index]; }

  // Room for `count` elements in all. Throws std::bad_alloc and then changes nothing.
  void reserve(std::size_t count) {
    if (count > capacity_) Relocate(count);
  }

  // Inserts `value` before `at` and gives its place. Throws std::bad_alloc and then changes
  // nothing.
  T* insert(T* at, T&& value) {
    const std::size_t offset = static_cast<std::size_t>(at - data_);
    if (size_ == capacity_) Relocate(capacity_ == 0 ? 1 : std::size_t{2} * capacity_);
    T* place = data_ + offset;
    T* last = data_ + size_;
    if (place == last) {
      ::new (static_cast<void*>(last)) T(std::move(value));
    } else {
      ::new (static_cast<void*>(last)) T(std::move(*(last - 1)));
      std::move_backward(place, last - 1, last);
      *place = std::move(value);
    }
    ++size_;
    return place;
  }

  // Removes the element at `at`; the later ones move down by one.
  T* erase(T* at) noexcept {
    std::move(at + 1, end(), at);
    --size_;
    std::destroy_at(data_ + size_);
    return at;
  }

  void clear() noexcept {
    std::destroy(begin(), end());
    size_ = 0;
  }

 private:
  void Relocate(std::size_t capacity) {
    if (capacity > UINT32_MAX) throw std::bad_alloc();
    T* moved = static_cast<T*>(::operator new(capacity * sizeof(T)));
    std::uninitialized_move(begin(), end(), moved);
    std::destroy(begin(), end());
    ::operator delete(data_);
    data_ = moved;
    capacity_ = static_cast<std::uint32_t>(capacity);
  }

  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
};

}  // namespace zep
