// OrderedIndex: the ordered maps by which graphs index their nodes and edges (by id, GraphML
// identifier and name) and the model counts node names. A B+ tree of small sorted arrays: a
// look-up touches a few cache lines where a red-black tree of a million entries touches twenty,
// and an entry costs its key and value plus a small share of its leaf instead of a node
// allocation of its own.
//
// Keys are unique. Erasing never rebalances: a leaf or inner node goes when it is empty, so the
// height stays that of the largest size the index had, which keeps every operation logarithmic.
// Every operation that can throw (std::bad_alloc) leaves the index as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "foundation/small_text.h"

namespace zep {

template <class Key>
struct IndexKey;

// Lookup: what callers pass; Probe: a look-up key prepared once for the comparisons of one walk.
template <>
struct IndexKey<std::uint32_t> {
  using Lookup = std::uint32_t;
  using Probe = std::uint32_t;
  static Lookup View(std::uint32_t key) noexcept { return key; }
  static std::uint32_t Make(Lookup key) noexcept { return key; }
  static Probe MakeProbe(Lookup key) noexcept { return key; }
  static int Compare(std::uint32_t key, Probe probe) noexcept { return key < probe ? -1 : key > probe ? 1 : 0; }
};

template <>
struct IndexKey<SmallText> {
  using Lookup = std::string_view;
  using Probe = SmallText::Probe;
  static Lookup View(const SmallText& key) noexcept { return key.View(); }
  static SmallText Make(Lookup key) { return SmallText(key); }
  static Probe MakeProbe(Lookup key) noexcept { return Probe(key); }
  static int Compare(const SmallText& key, const Probe& probe) noexcept { return key.Compare(probe); }
};

// `Value` is a trivially copyable value (a pointer or a count).
template <class Key, class Value>
class OrderedIndex {
  using Traits = IndexKey<Key>;
  using Probe = typename Traits::Probe;

 public:
  using Lookup = typename Traits::Lookup;

  OrderedIndex() = default;
  OrderedIndex(const OrderedIndex&) = delete;
  OrderedIndex& operator=(const OrderedIndex&) = delete;
  ~OrderedIndex() { Clear(); }

  std::size_t Size() const noexcept { return size_; }
  bool Empty() const noexcept { return size_ == 0; }

  // The stored value of `key`, or null.
  Value* Find(Lookup key) noexcept {
    const Probe probe = Traits::MakeProbe(key);
    // A key beyond the largest (a new id, say) is known to be absent without the walk.
    if (Beyond(probe)) return nullptr;
    Leaf* leaf = LeafFor(probe);
    if (leaf == nullptr) return nullptr;
    const int at = LowerBound(leaf, probe);
    return at < leaf->count && Traits::Compare(leaf->keys[at], probe) == 0 ? &leaf->values[at] : nullptr;
  }
  const Value* Find(Lookup key) const noexcept { return const_cast<OrderedIndex*>(this)->Find(key); }

  // False (and nothing changed) when the key is present.
  bool Insert(Lookup key, Value value) { return Put(key, value, false); }
  // True when the key was new.
  bool InsertOrAssign(Lookup key, Value value) { return Put(key, value, true); }

  bool Erase(Lookup key) noexcept { return Remove(key, nullptr); }
  // Erases the entry only when it holds `expected`.
  bool EraseIf(Lookup key, Value expected) noexcept { return Remove(key, &expected); }

  void Clear() noexcept {
    if (root_ != nullptr) Destroy(root_, height_);
    root_ = nullptr;
    last_ = nullptr;
    height_ = 0;
    size_ = 0;
  }

  // Calls visit(key, value) for every entry in key order. The index must not change meanwhile.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    if (root_ == nullptr) return;
    const void* node = root_;
    for (int level = height_; level > 0; --level) node = static_cast<const Inner*>(node)->children[0];
    for (const Leaf* leaf = static_cast<const Leaf*>(node); leaf != nullptr; leaf = leaf->next) {
      for (int i = 0; i < leaf->count; ++i) visit(Traits::View(leaf->keys[i]), leaf->values[i]);
    }
  }

 private:
  static constexpr int kCapacity = 32;
  static constexpr int kHalf = (kCapacity + 1) / 2;

  struct Leaf {
    int count = 0;
    Leaf* previous = nullptr;
    Leaf* next = nullptr;
    Key keys[kCapacity];
    Value values[kCapacity];
  };

  // children[0 .. count-1]; keys[i] is the smallest key that child i+1 may hold.
  struct Inner {
    int count = 0;
    Key keys[kCapacity - 1];
    void* children[kCapacity];
  };

  static int LowerBound(const Leaf* leaf, const Probe& key) noexcept {
    int low = 0;
    int high = leaf->count;
    while (low < high) {
      const int middle = (low + high) / 2;
      if (Traits::Compare(leaf->keys[middle], key) < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

  // The child whose range holds `key`: the number of separators not above it.
  static int ChildFor(const Inner* inner, const Probe& key) noexcept {
    int low = 0;
    int high = inner->count - 1;
    while (low < high) {
      const int middle = (low + high) / 2;
      if (Traits::Compare(inner->keys[middle], key) > 0) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return low;
  }

  // Whether `key` sorts after every key held.
  bool Beyond(const Probe& key) const noexcept {
    return last_ != nullptr && Traits::Compare(last_->keys[last_->count - 1], key) < 0;
  }

  Leaf* LeafFor(const Probe& key) const noexcept {
    void* node = root_;
    if (node == nullptr) return nullptr;
    for (int level = height_; level > 0; --level) {
      const auto* inner = static_cast<const Inner*>(node);
      node = inner->children[ChildFor(inner, key)];
    }
    return static_cast<Leaf*>(node);
  }

  // What an insertion into a subtree hands up: the right half of a split and its separator.
  struct Grown {
    bool inserted = false;
    void* right = nullptr;
    Key separator{};
  };

  bool Put(Lookup key, Value value, bool assign) {
    if (root_ == nullptr) {
      auto leaf = std::make_unique<Leaf>();
      leaf->keys[0] = Traits::Make(key);
      leaf->values[0] = value;
      leaf->count = 1;
      root_ = leaf.release();
      last_ = static_cast<Leaf*>(root_);
      size_ = 1;
      return true;
    }
    // Keys mostly come in ascending order (ids, numbered identifiers, names counted in order):
    // one beyond the largest goes straight into the last leaf while it has room, without the
    // walk from the root. The last leaf is the end of every level's path, so no separator
    // bounds it.
    const Probe probe = Traits::MakeProbe(key);
    if (last_->count < kCapacity && Beyond(probe)) {
      InsertAt(last_, last_->count, Traits::Make(key), value);
      ++size_;
      return true;
    }
    // Everything a split of the root may need is made before anything changes.
    std::unique_ptr<Inner> newRoot;
    if (NodeCount(root_, height_) == kCapacity) newRoot = std::make_unique<Inner>();
    Grown grown = PutInto(root_, height_, key, probe, value, assign);
    if (grown.right != nullptr) {
      newRoot->children[0] = root_;
      newRoot->children[1] = grown.right;
      newRoot->keys[0] = std::move(grown.separator);
      newRoot->count = 2;
      root_ = newRoot.release();
      ++height_;
    }
    if (grown.inserted) ++size_;
    return grown.inserted;
  }

  static int NodeCount(const void* node, int level) noexcept {
    return level == 0 ? static_cast<const Leaf*>(node)->count : static_cast<const Inner*>(node)->count;
  }

  Grown PutInto(void* node, int level, Lookup key, const Probe& probe, Value value, bool assign) {
    return level == 0 ? PutIntoLeaf(static_cast<Leaf*>(node), key, probe, value, assign)
                      : PutIntoInner(static_cast<Inner*>(node), level, key, probe, value, assign);
  }

  Grown PutIntoLeaf(Leaf* leaf, Lookup key, const Probe& probe, Value value, bool assign) {
    Grown grown;
    const int at = LowerBound(leaf, probe);
    if (at < leaf->count && Traits::Compare(leaf->keys[at], probe) == 0) {
      if (assign) leaf->values[at] = value;
      return grown;
    }
    Key made = Traits::Make(key);
    grown.inserted = true;
    if (leaf->count < kCapacity) {
      InsertAt(leaf, at, std::move(made), value);
      return grown;
    }
    auto right = std::make_unique<Leaf>();
    if (at == kCapacity && leaf->next == nullptr) {
      // A key beyond the last: keys mostly come in ascending order (ids), so the full leaf
      // stays full and the new one starts with the key, instead of two half-empty leaves.
      grown.separator = Key(made);
      right->keys[0] = std::move(made);
      right->values[0] = value;
      right->count = 1;
      right->previous = leaf;
      leaf->next = right.get();
      last_ = right.get();
      grown.right = right.release();
      return grown;
    }
    // Split: the left leaf keeps kHalf of the kCapacity + 1 entries.
    grown.separator = at == kHalf ? Key(made) : Key(leaf->keys[at < kHalf ? kHalf - 1 : kHalf]);
    const int moved = at < kHalf ? kHalf - 1 : kHalf;
    for (int i = moved; i < kCapacity; ++i) {
      right->keys[i - moved] = std::move(leaf->keys[i]);
      right->values[i - moved] = leaf->values[i];
    }
    right->count = kCapacity - moved;
    leaf->count = moved;
    if (at < kHalf) {
      InsertAt(leaf, at, std::move(made), value);
    } else {
      InsertAt(right.get(), at - kHalf, std::move(made), value);
    }
    right->next = leaf->next;
    if (right->next != nullptr) right->next->previous = right.get();
    right->previous = leaf;
    leaf->next = right.get();
    if (right->next == nullptr) last_ = right.get();
    grown.right = right.release();
    return grown;
  }

  // Keys are moved about as bytes: both key types are trivially relocatable. The slot that a
  // shift leaves behind holds a bitwise copy and is constructed over without being destroyed.
  static void InsertAt(Leaf* leaf, int at, Key&& key, Value value) noexcept {
    const auto moved = static_cast<std::size_t>(leaf->count - at);
    std::memmove(static_cast<void*>(leaf->keys + at + 1), static_cast<const void*>(leaf->keys + at),
                 moved * sizeof(Key));
    std::memmove(leaf->values + at + 1, leaf->values + at, moved * sizeof(Value));
    new (static_cast<void*>(leaf->keys + at)) Key(std::move(key));
    leaf->values[at] = value;
    ++leaf->count;
  }

  Grown PutIntoInner(Inner* inner, int level, Lookup key, const Probe& probe, Value value, bool assign) {
    std::unique_ptr<Inner> spare;
    if (inner->count == kCapacity) spare = std::make_unique<Inner>();
    const int child = ChildFor(inner, probe);
    Grown below = PutInto(inner->children[child], level - 1, key, probe, value, assign);
    Grown grown;
    grown.inserted = below.inserted;
    if (below.right == nullptr) return grown;
    if (inner->count < kCapacity) {
      InsertChild(inner, child, std::move(below.separator), below.right);
      return grown;
    }
    // Split: of the kCapacity + 1 children the left node keeps kHalf, and the separator between
    // the halves moves up.
    Inner* right = spare.get();
    InsertChildIntoFull(inner, right, child, std::move(below.separator), below.right, grown.separator);
    grown.right = spare.release();
    return grown;
  }

  static void InsertChild(Inner* inner, int child, Key&& separator, void* right) noexcept {
    for (int i = inner->count; i > child + 1; --i) inner->children[i] = inner->children[i - 1];
    for (int i = inner->count - 1; i > child; --i) inner->keys[i] = std::move(inner->keys[i - 1]);
    inner->children[child + 1] = right;
    inner->keys[child] = std::move(separator);
    ++inner->count;
  }

  // Inserts child `right` after `child` into the full `inner`, moving the upper half to `into`
  // and the middle separator to `up`.
  static void InsertChildIntoFull(Inner* inner, Inner* into, int child, Key&& separator, void* right,
                                  Key& up) noexcept {
    // The kCapacity + 1 children and kCapacity separators in order, as positions: the new child
    // sits at child + 1 and the new separator at child.
    const auto childAt = [&](int position) -> void* {
      if (position <= child) return inner->children[position];
      if (position == child + 1) return right;
      return inner->children[position - 1];
    };
    const auto separatorAt = [&](int position) -> Key&& {
      if (position < child) return std::move(inner->keys[position]);
      if (position == child) return std::move(separator);
      return std::move(inner->keys[position - 1]);
    };
    // Fill the right node first: its positions are above every position the left keeps.
    for (int position = kHalf; position <= kCapacity; ++position) into->children[position - kHalf] = childAt(position);
    for (int position = kHalf; position < kCapacity; ++position) into->keys[position - kHalf] = separatorAt(position);
    into->count = kCapacity + 1 - kHalf;
    up = separatorAt(kHalf - 1);
    // The left node keeps positions 0 .. kHalf-1, moved down into place from the top.
    for (int position = kHalf - 1; position > child; --position) inner->children[position] = childAt(position);
    for (int position = kHalf - 2; position >= child && position >= 0; --position) {
      inner->keys[position] = separatorAt(position);
    }
    for (int i = kHalf - 1; i < kCapacity - 1; ++i) inner->keys[i] = Key{};
    inner->count = kHalf;
  }

  // What an erasure from a subtree hands up.
  struct Shrunk {
    bool erased = false;
    bool empty = false;
  };

  bool Remove(Lookup key, const Value* expected) noexcept {
    if (root_ == nullptr) return false;
    const Shrunk shrunk = RemoveFrom(root_, height_, Traits::MakeProbe(key), expected);
    if (!shrunk.erased) return false;
    --size_;
    if (shrunk.empty) {
      Destroy(root_, height_);
      root_ = nullptr;
      height_ = 0;
      return true;
    }
    while (height_ > 0 && static_cast<Inner*>(root_)->count == 1) {
      auto* old = static_cast<Inner*>(root_);
      root_ = old->children[0];
      delete old;
      --height_;
    }
    return true;
  }

  Shrunk RemoveFrom(void* node, int level, const Probe& key, const Value* expected) noexcept {
    Shrunk shrunk;
    if (level == 0) {
      auto* leaf = static_cast<Leaf*>(node);
      const int at = LowerBound(leaf, key);
      if (at >= leaf->count || Traits::Compare(leaf->keys[at], key) != 0) return shrunk;
      if (expected != nullptr && !(leaf->values[at] == *expected)) return shrunk;
      leaf->keys[at].~Key();
      const auto moved = static_cast<std::size_t>(leaf->count - at - 1);
      std::memmove(static_cast<void*>(leaf->keys + at), static_cast<const void*>(leaf->keys + at + 1),
                   moved * sizeof(Key));
      std::memmove(leaf->values + at, leaf->values + at + 1, moved * sizeof(Value));
      --leaf->count;
      new (static_cast<void*>(leaf->keys + leaf->count)) Key();
      shrunk.erased = true;
      shrunk.empty = leaf->count == 0;
      return shrunk;
    }
    auto* inner = static_cast<Inner*>(node);
    const int child = ChildFor(inner, key);
    const Shrunk below = RemoveFrom(inner->children[child], level - 1, key, expected);
    shrunk.erased = below.erased;
    if (!below.empty) return shrunk;
    // The child is empty: it goes, and with it the separator that bounded it.
    Destroy(inner->children[child], level - 1);
    for (int i = child; i + 1 < inner->count; ++i) inner->children[i] = inner->children[i + 1];
    const int separator = child > 0 ? child - 1 : 0;
    for (int i = separator; i + 2 < inner->count; ++i) inner->keys[i] = std::move(inner->keys[i + 1]);
    if (inner->count >= 2) inner->keys[inner->count - 2] = Key{};
    --inner->count;
    shrunk.empty = inner->count == 0;
    return shrunk;
  }

  // Frees a subtree; a leaf is also unlinked from its neighbours.
  void Destroy(void* node, int level) noexcept {
    if (level == 0) {
      auto* leaf = static_cast<Leaf*>(node);
      if (leaf == last_) last_ = leaf->previous;
      if (leaf->previous != nullptr) leaf->previous->next = leaf->next;
      if (leaf->next != nullptr) leaf->next->previous = leaf->previous;
      delete leaf;
      return;
    }
    auto* inner = static_cast<Inner*>(node);
    for (int i = 0; i < inner->count; ++i) Destroy(inner->children[i], level - 1);
    delete inner;
  }

  void* root_ = nullptr;
  Leaf* last_ = nullptr;  // the leaf of the largest keys; null when empty
  int height_ = 0;
  std::size_t size_ = 0;
};

}  // namespace zep
