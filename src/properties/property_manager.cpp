/*
 * Files property definitions in a tree of namespaces, which owns them, and keeps two borrowed
 * indexes beside it, by name and by id. Creation and removal must keep all three in step. Look-ups
 * try the name index first, then a small memory of recent misses, and only then walk the tree,
 * which also resolves namespaces written with empty segments. Walking creates missing namespaces,
 * so even a failed look-up can extend the tree. The generation and removal counters tell when
 * remembered answers expire. Properties are returned without an added reference.
 */
#include "properties/property_manager.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <utility>

#include "foundation/guard.h"
#include "foundation/list_enum.h"

namespace zep {

namespace {

using PropertyEnum = ZEPListEnum<IZEPPropertyEnum, IZEPProperty>;

constexpr std::string_view kSeparator = "::";

// Calls `visit` for each non-empty "::" segment of `path`; stops early when it returns false.
template <class Visit>
bool ForEachSegment(std::string_view path, Visit&& visit) {
  while (!path.empty()) {
    const std::size_t end = path.find(kSeparator);
    const std::string_view segment = path.substr(0, end);
    if (!segment.empty() && !visit(segment)) return false;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + kSeparator.size());
  }
  return true;
}

// Lists a node's own properties in name order, then each child's subtree in segment order.
void AppendProperties(const ZEPPropertyNamespace& node, bool withDescendants, PropertyEnum::List& list) {
  for (const auto& [name, property] : node.properties) list.push_back(property.Get());
  if (!withDescendants) return;
  for (const auto& [segment, child] : node.children) AppendProperties(*child, true, list);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// NameIndex

std::size_t ZEPPropertyManager::NameIndex::Hash(std::string_view nameSpace, std::string_view name) noexcept {
  const std::size_t first = std::hash<std::string_view>()(nameSpace);
  // The multiplication makes the order of the two names matter; a plain xor would give 0 whenever
  // namespace and name are equal.
  return (first * 0x9E3779B97F4A7C15u) ^ std::hash<std::string_view>()(name);
}

ZEPProperty* ZEPPropertyManager::NameIndex::Find(std::string_view nameSpace, std::string_view name,
                                                 std::size_t hash) const noexcept {
  // Needed before the mask is computed: a table that was never filled has no slots, and 0 - 1
  // would wrap around.
  if (count_ == 0) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.property == nullptr) return nullptr;
    // The stored hash is compared first, so the names are rarely read for an entry that does not
    // match.
    if (slot.hash == hash && slot.property->NameView() == name && slot.property->NamespaceView() == nameSpace) {
      return slot.property;
    }
  }
}

void ZEPPropertyManager::NameIndex::Prepare() {
  // At most half full, so that probes stay short and a free slot always ends them.
  if (2 * (count_ + 1) <= slots_.size()) return;
  // The new table is allocated before anything changes, so a failure leaves the index intact. The
  // size goes from 0 to 16 and then doubles: 16 slots take 8 entries, and preparing for the ninth
  // makes 32. Entries are placed anew because the mask has changed.
  std::vector<Slot> old(std::max<std::size_t>(16, 2 * slots_.size()));
  old.swap(slots_);
  for (const Slot& slot : old) {
    if (slot.property != nullptr) Place(slot.hash, slot.property);
  }
}

// Expects a free slot and does not look for duplicates. The count is left to Insert, since Prepare
// also uses this to move entries already counted.
void ZEPPropertyManager::NameIndex::Place(std::size_t hash, ZEPProperty* property) noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (slots_[at].property != nullptr) at = (at + 1) & mask;
  slots_[at] = Slot{hash, property};
}

void ZEPPropertyManager::NameIndex::Insert(ZEPProperty* property) noexcept {
  Place(Hash(property->NamespaceView(), property->NameView()), property);
  ++count_;
}

// Must run while the property is alive, because its names are hashed to find the start of the
// probe.
void ZEPPropertyManager::NameIndex::Erase(ZEPProperty* property) noexcept {
  if (count_ == 0) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = Hash(property->NamespaceView(), property->NameView()) & mask;
  while (slots_[at].property != property) {
    if (slots_[at].property == nullptr) return;
    at = (at + 1) & mask;
  }
  // Later entries of the same probe run move up into the gap, so that no run is broken.
  for (std::size_t next = (at + 1) & mask; slots_[next].property != nullptr; next = (next + 1) & mask) {
    // With 16 slots and the gap at 14, an entry at 15 with home 14 moves to 14, and the gap
    // becomes 15. An entry at 0 with home 15 then moves to 15. An entry at 1 with home 1 stays,
    // since a search for it starts past the gap at 0.
    const std::size_t home = slots_[next].hash & mask;
    // The entry may fill the gap unless its home lies cyclically in (at, next].
    const bool stays = at <= next ? (home > at && home <= next) : (home > at || home <= next);
    if (stays) continue;
    slots_[at] = slots_[next];
    at = next;
  }
  slots_[at] = Slot{};
  --count_;
}

// ---------------------------------------------------------------------------------------------
// ZEPPropertyManager

ZEPPropertyManager::ZEPPropertyManager() { root_.idCounter = &idCounter_; }

// A first watch starts at 0, and asking again returns the writes counted since, so the caller
// compares two results. Slots are never given back: a fifth distinct id gets kUnwatched.
std::uint64_t ZEPPropertyManager::WatchValueWrites(std::int32_t id) noexcept {
  for (std::size_t k = 0; k < watchedCount_; ++k) {
    if (watched_[k].id == id) return watched_[k].writes;
  }
  if (watchedCount_ == kWatchedKept) return kUnwatched;
  watched_[watchedCount_++] = {id, 0};
  return 0;
}

ZEPPropertyManager::~ZEPPropertyManager() = default;

// Returns null for "" and "::", so the root is never handed out or kept among the recent nodes. If
// an allocation fails midway, the namespaces made so far remain as valid, empty nodes.
ZEPPropertyNamespace* ZEPPropertyManager::Walk(std::string_view path) {
  // Callers ask about a few namespaces many times over ("all::node" and "all::edge" for every
  // node and edge they read).
  for (std::size_t i = 0; i < kWalkedKept && walked_[i] != nullptr; ++i) {
    if (path == walked_[i]->path) {
      if (i > 0) std::rotate(walked_, walked_ + i, walked_ + i + 1);
      return walked_[0];
    }
  }
  ZEPPropertyNamespace* node = &root_;
  bool any = false;
  ForEachSegment(path, [&](std::string_view segment) {
    any = true;
    const auto found = node->children.find(segment);
    if (found != node->children.end()) {
      node = found->second.get();
      return true;
    }
    auto child = std::make_unique<ZEPPropertyNamespace>();
    child->segment.assign(segment);
    if (!node->path.empty()) child->path.append(node->path).append(kSeparator);
    child->path.append(segment);
    child->idCounter = &idCounter_;
    child->parent = node;
    ZEPPropertyNamespace* raw = child.get();
    // The key is copied from the child's own segment, which stays valid because moving the
    // unique_ptr does not move the node it owns.
    node->children.emplace(child->segment, std::move(child));
    node = raw;
    return true;
  });
  if (!any) return nullptr;
  // A path written otherwise may lead to a namespace kept already: it moves to the front.
  ZEPPropertyNamespace** drop = std::find(walked_, walked_ + kWalkedKept - 1, node);
  std::copy_backward(walked_, drop, drop + 1);
  walked_[0] = node;
  return node;
}

ZEPResult ZEPPropertyManager::CreateProperty(const char* nameSpace, const char* name,
                                             IZEPProperty** property) {
  if (!ResetOut(property) || nameSpace == nullptr || name == nullptr) return E_INVALIDARG;
  if (ZEPProperty* known = byName_.Find(nameSpace, name)) {
    *property = known;
    return ZEP_S_EXISTS;
  }
  return Guard([&]() -> ZEPResult {
    ZEPPropertyNamespace* node = Walk(nameSpace);
    if (node == nullptr) return ZEP_E_NOT_FOUND;
    const std::string_view key(name);
    // Catches a namespace spelled differently, which the name index misses although the property
    // exists.
    if (const auto found = node->properties.find(key); found != node->properties.end()) {
      *property = found->second.Get();
      return ZEP_S_EXISTS;
    }
    // Every allocation comes before the id is drawn, so that a failure leaves the counter alone.
    // The counter is never reset, so the id drawn is always the next index slot.
    auto created = ZEPPtr<ZEPProperty>::Adopt(new ZEPProperty(node->path.c_str(), name));
    std::string storedName(key);
    byName_.Prepare();
    byId_.push_back(nullptr);
    ZEPProperty* raw = created.Get();
    // The id slot is already appended, so it is taken back if filing fails. Past this block
    // nothing throws, and tree, index and counter advance together.
    try {
      node->properties.emplace(std::move(storedName), std::move(created));
    } catch (...) {
      byId_.pop_back();
      throw;
    }
    const std::int32_t id = idCounter_.Next();
    assert(static_cast<std::size_t>(id) + 1 == byId_.size());
    raw->SetId(id);
    byId_.back() = raw;
    byName_.Insert(raw);
    ++generation_;
    *property = raw;
    return S_OK;
  });
}

// Works by the names, not the pointer, so a clone given here removes the registered property of
// the same names.
ZEPResult ZEPPropertyManager::RemoveProperty(IZEPProperty* property) {
  if (property == nullptr) return E_INVALIDARG;
  return RemovePropertyByName(property->GetNamespace(), property->GetName());
}

ZEPResult ZEPPropertyManager::RemovePropertyByName(const char* nameSpace, const char* name) {
  if (nameSpace == nullptr || name == nullptr || *name == '\0') return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    ZEPPropertyNamespace* node = Walk(nameSpace);
    if (node == nullptr) return ZEP_E_NOT_FOUND;
    const auto found = node->properties.find(std::string_view(name));
    if (found == node->properties.end()) return E_UNEXPECTED;
    // Takes over the tree's reference, so that erasing the entry does not destroy the property
    // while the indexes still need it.
    ZEPProperty* property = found->second.Detach();
    node->properties.erase(found);
    byName_.Erase(property);
    ++removals_;
    const std::int32_t id = property->GetId();
    if (id >= 0 && static_cast<std::size_t>(id) < byId_.size() && byId_[static_cast<std::size_t>(id)] == property) {
      byId_[static_cast<std::size_t>(id)] = nullptr;
    } else {
      // Reached when SetId gave the property another id after registration; its slot is then found
      // by pointer.
      for (IZEPProperty*& entry : byId_) {
        if (entry == property) entry = nullptr;
      }
    }
    // S_FALSE means that someone else still holds a reference. The names may point into the
    // property itself, as they do from RemoveProperty, so they must not be read after this.
    return property->Release() == 0 ? S_OK : S_FALSE;
  });
}

ZEPResult ZEPPropertyManager::EnumNamespaceProperties(const char* nameSpace, bool withDescendants,
                                                      IZEPPropertyEnum** properties) {
  if (!ResetOut(properties)) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    // An unknown namespace is created by the walk and gives an empty list with S_OK; only a null
    // path or one without segments fails.
    ZEPPropertyNamespace* node = nameSpace != nullptr ? Walk(nameSpace) : nullptr;
    if (node == nullptr) return E_UNEXPECTED;
    PropertyEnum::List list;
    AppendProperties(*node, withDescendants, list);
    *properties = PropertyEnum::CreateSnapshot(std::move(list));
    return S_OK;
  });
}

ZEPResult ZEPPropertyManager::EnumAllProperties(IZEPPropertyEnum** properties) {
  if (!ResetOut(properties)) return E_INVALIDARG;
  return Guard([&] {
    PropertyEnum::List list;
    AppendProperties(root_, true, list);
    *properties = PropertyEnum::CreateSnapshot(std::move(list));
    return S_OK;
  });
}

ZEPResult ZEPPropertyManager::FindProperty(const char* nameSpace, const char* name, IZEPProperty** property) {
  if (!ResetOut(property) || nameSpace == nullptr || name == nullptr) return E_INVALIDARG;
  const std::string_view space(nameSpace);
  const std::string_view key(name);
  const std::size_t hash = NameIndex::Hash(space, key);
  if (ZEPProperty* known = byName_.Find(space, key, hash)) {
    *property = known;
    return ZEP_S_EXISTS;
  }
  // Each hash has one place, so a newer miss simply replaces an older one that shares it.
  Miss& miss = misses_[hash % kMissesKept];
  // Only a new property could be found where nothing was; the walk below made the namespace
  // already, if it was missing.
  if (miss.generation == generation_ && miss.hash == hash && miss.name == key && miss.nameSpace == space) {
    return ZEP_E_NOT_FOUND;
  }
  return Guard([&] {
    ZEPPropertyNamespace* node = Walk(space);
    if (node != nullptr) {
      const auto found = node->properties.find(key);
      if (found != node->properties.end()) {
        *property = found->second.Get();
        return ZEP_S_EXISTS;
      }
    }
    try {
      // Marks the entry empty while its texts change, since the live generation is never 0. If a
      // copy throws, no half-written entry can match.
      miss.generation = 0;
      miss.nameSpace.assign(space);
      miss.name.assign(key);
      miss.hash = hash;
      miss.generation = generation_;
    } catch (...) {
      // Not remembered; the answer stays the same.
    }
    return ZEP_E_NOT_FOUND;
  });
}

ZEPResult ZEPPropertyManager::FindPropertyById(std::int32_t id, IZEPProperty** property) {
  if (!ResetOut(property)) return E_INVALIDARG;
  // Ids are not reused, so the id of a removed property keeps giving this answer.
  if (id < 0 || static_cast<std::size_t>(id) >= byId_.size() || byId_[static_cast<std::size_t>(id)] == nullptr) {
    return ZEP_E_NOT_FOUND;
  }
  *property = byId_[static_cast<std::size_t>(id)];
  return S_OK;
}

ZEPResult CreatePropertyManager(IZEPPropertyManager** out) noexcept {
  if (!ResetOut(out)) return E_INVALIDARG;
  return Guard([&] {
    *out = new ZEPPropertyManager();
    return S_OK;
  });
}

}  // namespace zep
