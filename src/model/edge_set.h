// EdgeSet: the ordered set of edges that arrive at or leave a node. Almost every node has a
// handful, so they sit in a small sorted vector; a node with many moves them to a tree, so that
// adding and removing stays logarithmic for nodes of any degree.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "zep/model.h"

namespace zep {

class EdgeSet {
 public:
  std::size_t Size() const noexcept { return tree_ ? tree_->size() : small_.size(); }

  bool Contains(IZEPEdge* edge) const {
    if (tree_) return tree_->count(edge) != 0;
    return std::binary_search(small_.begin(), small_.end(), edge);
  }

  // False when the edge is in the set already. Throws std::bad_alloc and then changes nothing.
  bool Insert(IZEPEdge* edge) {
    if (tree_) return tree_->insert(edge).second;
    const auto at = std::lower_bound(small_.begin(), small_.end(), edge);
    if (at != small_.end() && *at == edge) return false;
    if (small_.size() < kSmallLimit) {
      // Three pointers fit the smallest heap block anyway; this spares the next two growths.
      if (small_.capacity() == 0) {
        small_.reserve(kFirstCapacity);
        small_.push_back(edge);
        return true;
      }
      small_.insert(at, edge);
      return true;
    }
    auto tree = std::make_unique<std::set<IZEPEdge*>>(small_.begin(), small_.end());
    tree->insert(edge);
    tree_ = std::move(tree);
    std::vector<IZEPEdge*>().swap(small_);
    return true;
  }

  // False when the edge is not in the set.
  bool Erase(IZEPEdge* edge) noexcept {
    if (tree_) return tree_->erase(edge) != 0;
    const auto at = std::lower_bound(small_.begin(), small_.end(), edge);
    if (at == small_.end() || *at != edge) return false;
    small_.erase(at);
    return true;
  }

  // The edges in set order.
  std::vector<IZEPEdge*> Snapshot() const {
    if (tree_) return std::vector<IZEPEdge*>(tree_->begin(), tree_->end());
    return small_;
  }

  template <class Visit>
  void ForEach(Visit&& visit) const {
    if (tree_) {
      for (IZEPEdge* edge : *tree_) visit(edge);
    } else {
      for (IZEPEdge* edge : small_) visit(edge);
    }
  }

  // Empties the set and hands its edges out in set order.
  std::vector<IZEPEdge*> TakeAll() noexcept {
    std::vector<IZEPEdge*> all;
    if (tree_) {
      try {
        all.assign(tree_->begin(), tree_->end());
      } catch (...) {
        return all;
      }
      tree_.reset();
    } else {
      all.swap(small_);
    }
    return all;
  }

 private:
  static constexpr std::size_t kSmallLimit = 32;
  static constexpr std::size_t kFirstCapacity = 3;

  std::vector<IZEPEdge*> small_;
  std::unique_ptr<std::set<IZEPEdge*>> tree_;
};

}  // namespace zep
