// EdgeSet: the ordered set of edges that arrive at or leave a node. Almost every node has a
// handful, so they sit in a small sorted array, the first two in the set itself (a data-flow node
// mostly has one or two each way, and a heap block for them would cost as much as the set); a
// node with many moves them to a tree, so that adding and removing stays logarithmic for nodes
// of any degree. The array, its place in the set and the tree share 16 bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "zep/model.h"

namespace zep {

class EdgeSet {
 public:
  EdgeSet() noexcept = default;
  EdgeSet(const EdgeSet&) = delete;
  EdgeSet& operator=(const EdgeSet&) = delete;
  ~EdgeSet() {
    if (IsTree()) {
      delete tree_;
    } else {
      FreeArray();
    }
  }

  std::size_t Size() const noexcept { return IsTree() ? tree_->size() : size_; }

  bool Contains(IZEPEdge* edge) const {
    if (IsTree()) return tree_->count(edge) != 0;
    return std::binary_search(Begin(), End(), edge);
  }

  // False when the edge is in the set already. Throws std::bad_alloc and then changes nothing.
  bool Insert(IZEPEdge* edge) {
    if (IsTree()) return tree_->insert(edge).second;
    IZEPEdge** at = std::lower_bound(Begin(), End(), edge);
    if (at != End() && *at == edge) return false;
    if (size_ < kSmallLimit) {
      if (size_ == capacity_) at = Grow(at);
      std::copy_backward(at, End(), End() + 1);
      *at = edge;
      ++size_;
      return true;
    }
    auto tree = std::make_unique<std::set<IZEPEdge*>>(Begin(), End());
    tree->insert(edge);
    FreeArray();
    tree_ = tree.release();
    capacity_ = kTree;
    size_ = 0;
    return true;
  }

  // False when the edge is not in the set.
  bool Erase(IZEPEdge* edge) noexcept {
    if (IsTree()) return tree_->erase(edge) != 0;
    IZEPEdge** at = std::lower_bound(Begin(), End(), edge);
    if (at == End() || *at != edge) return false;
    std::copy(at + 1, End(), at);
    --size_;
    return true;
  }

  // The edges in set order.
  std::vector<IZEPEdge*> Snapshot() const {
    if (IsTree()) return std::vector<IZEPEdge*>(tree_->begin(), tree_->end());
    return std::vector<IZEPEdge*>(Begin(), End());
  }

  template <class Visit>
  void ForEach(Visit&& visit) const {
    if (IsTree()) {
      for (IZEPEdge* edge : *tree_) visit(edge);
    } else {
      for (IZEPEdge* const* at = Begin(); at != End(); ++at) visit(*at);
    }
  }

  // Empties the set, then calls visit(edge) for every edge it held, in set order: the visits
  // may change the set again.
  template <class Visit>
  void TakeAll(Visit&& visit) noexcept {
    if (IsTree()) {
      const std::unique_ptr<std::set<IZEPEdge*>> tree(tree_);
      capacity_ = kInline;
      size_ = 0;
      for (IZEPEdge* edge : *tree) visit(edge);
      return;
    }
    IZEPEdge* inlineCopy[kInline];
    IZEPEdge** array = nullptr;
    IZEPEdge** first = inlineCopy;
    const std::uint32_t size = size_;
    if (capacity_ > kInline) {
      array = heap_;
      first = array;
    } else {
      std::copy(inline_, inline_ + size, inlineCopy);
    }
    size_ = 0;
    capacity_ = kInline;
    for (std::uint32_t i = 0; i < size; ++i) visit(first[i]);
    delete[] array;
  }

 private:
  static constexpr std::uint32_t kSmallLimit = 32;
  static constexpr std::uint32_t kInline = 2;
  // The capacity of a set that has moved to its tree.
  static constexpr std::uint32_t kTree = 0;

  bool IsTree() const noexcept { return capacity_ == kTree; }

  IZEPEdge** Begin() noexcept { return capacity_ > kInline ? heap_ : inline_; }
  IZEPEdge* const* Begin() const noexcept { return capacity_ > kInline ? heap_ : inline_; }
  IZEPEdge** End() noexcept { return Begin() + size_; }
  IZEPEdge* const* End() const noexcept { return Begin() + size_; }

  // Doubles the room and gives the place of `at` in it. Throws std::bad_alloc and then changes
  // nothing.
  IZEPEdge** Grow(IZEPEdge** at) {
    const std::uint32_t capacity = 2 * capacity_;
    auto* array = new IZEPEdge*[capacity];
    const std::ptrdiff_t offset = at - Begin();
    std::copy(Begin(), End(), array);
    FreeArray();
    heap_ = array;
    capacity_ = capacity;
    return array + offset;
  }

  // Back to the inline room; the caller sets size_.
  void FreeArray() noexcept {
    if (capacity_ > kInline) delete[] heap_;
    capacity_ = kInline;
  }

  // Which one is in use follows from capacity_: kTree, kInline or more.
  union {
    IZEPEdge* inline_[kInline] = {};
    IZEPEdge** heap_;
    std::set<IZEPEdge*>* tree_;
  };
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInline;
};

}  // namespace zep
