// ZEPPropertyManager: the registry of property definitions of a graph model, filed in a tree of
// "::" namespaces, with an index by id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/instance_counter.h"
#include "foundation/ours.h"
#include "foundation/reference.h"
#include "properties/id_manager.h"
#include "properties/property.h"
#include "zep/ptr.h"
#include "zep/property.h"

namespace zep {

// One node of the namespace tree. Owns one reference on each of its properties and its children.
struct ZEPPropertyNamespace {
  std::map<std::string, ZEPPtr<ZEPProperty>, std::less<>> properties;
  std::map<std::string, std::unique_ptr<ZEPPropertyNamespace>, std::less<>> children;
  std::string segment;
  std::string path;
  ZEPId* idCounter = nullptr;  // the manager's, borrowed
  ZEPPropertyNamespace* parent = nullptr;
};

class ZEPPropertyManager final : public ZEPObject<IZEPPropertyManager>,
                                 public ZEPInstanceCounter<ZEPPropertyManager> {
 public:
  // Count 1, with the root namespace only.
  ZEPPropertyManager();

  ZEPResult CreateProperty(const char* nameSpace, const char* name, IZEPProperty** property) override;
  ZEPResult RemoveProperty(IZEPProperty* property) override;
  ZEPResult RemovePropertyByName(const char* nameSpace, const char* name) override;
  ZEPResult EnumNamespaceProperties(const char* nameSpace, bool withDescendants,
                                    IZEPPropertyEnum** properties) override;
  ZEPResult EnumAllProperties(IZEPPropertyEnum** properties) override;
  ZEPResult FindProperty(const char* nameSpace, const char* name, IZEPProperty** property) override;
  ZEPResult FindPropertyById(std::int32_t id, IZEPProperty** property) override;

  // Grow with every property removed and created: a property found before is still the one
  // filed under its names while Removals stays the same, and one not found is still missing
  // while Generation does.
  std::uint64_t Removals() const noexcept { return removals_; }
  std::uint64_t Generation() const noexcept { return generation_; }

  // How often values of the property of `id` have been set or removed through the value stores
  // of this manager since it was first watched, for an owner that remembers what it wrote
  // itself and must hear of anyone else's writes. A store's bulk write (SetCheckedValue) is not
  // counted: its caller answers for it. kUnwatched when no more ids can be watched.
  static constexpr std::uint64_t kUnwatched = ~std::uint64_t{0};
  std::uint64_t WatchValueWrites(std::int32_t id) noexcept;
  void CountValueWrite(std::int32_t id) noexcept {
    for (std::size_t k = 0; k < watchedCount_; ++k) {
      if (watched_[k].id == id) ++watched_[k].writes;
    }
  }

 private:
  ~ZEPPropertyManager() override;

  // The node of a "::" path, created segment by segment where missing; null for a path without
  // any segment. Allocates only for the nodes it creates.
  ZEPPropertyNamespace* Walk(std::string_view path);

  // Every property by its namespace and name as stored: graphs, nodes and edges look their
  // values up by name millions of times. A namespace written otherwise ("all::::node") is not
  // found here and goes through the tree, which remains the authority.
  class NameIndex {
   public:
    static std::size_t Hash(std::string_view nameSpace, std::string_view name) noexcept;
    ZEPProperty* Find(std::string_view nameSpace, std::string_view name) const noexcept {
      return Find(nameSpace, name, Hash(nameSpace, name));
    }
    ZEPProperty* Find(std::string_view nameSpace, std::string_view name, std::size_t hash) const noexcept;
    // Room for one more entry, so that the next Insert does not throw.
    void Prepare();
    void Insert(ZEPProperty* property) noexcept;
    void Erase(ZEPProperty* property) noexcept;

   private:
    struct Slot {
      std::size_t hash = 0;
      ZEPProperty* property = nullptr;  // null: free
    };
    void Place(std::size_t hash, ZEPProperty* property) noexcept;

    std::vector<Slot> slots_;  // open addressing, linear probing; the size is a power of two
    std::size_t count_ = 0;
  };

  // Look-ups by name that found nothing, until the next property is created: graphs, nodes and
  // edges ask for the same absent properties (a graph's counts) at every change.
  struct Miss {
    std::size_t hash = 0;
    std::uint64_t generation = 0;  // 0: empty
    std::string nameSpace;
    std::string name;
  };
  static constexpr std::size_t kMissesKept = 16;
  Miss misses_[kMissesKept];
  std::uint64_t generation_ = 1;  // grows with every property created
  std::uint64_t removals_ = 0;

  // Few owners watch (the hierarchical sort its "hierarchy"), and every value write looks here.
  struct Watched {
    std::int32_t id = 0;
    std::uint64_t writes = 0;
  };
  static constexpr std::size_t kWatchedKept = 4;
  Watched watched_[kWatchedKept];
  std::size_t watchedCount_ = 0;

  ZEPPropertyNamespace root_;
  // The namespaces walked last, newest first; namespaces are never removed.
  static constexpr std::size_t kWalkedKept = 8;
  ZEPPropertyNamespace* walked_[kWalkedKept] = {};
  std::vector<IZEPProperty*> byId_;  // borrowed; ids are dense, a removed one leaves null
  NameIndex byName_;                  // borrowed
  ZEPId idCounter_;
};

// A property that its owner looks up by the same names over and over, in the same manager. What
// a look-up in our manager found stays true until a property is removed, and what it did not
// find until a property is created. The names are borrowed (literals).
class ZEPKnownProperty {
 public:
  constexpr ZEPKnownProperty(const char* nameSpace, const char* name) noexcept : nameSpace_(nameSpace), name_(name) {}

  const char* NameSpace() const noexcept { return nameSpace_; }
  const char* Name() const noexcept { return name_; }

  // As manager->FindProperty(NameSpace(), Name(), property); `manager` is not null.
  ZEPResult Find(IZEPPropertyManager* manager, IZEPProperty** property) {
    const ZEPPropertyManager* ours = Ours<ZEPPropertyManager>(manager);
    if (ours != nullptr && ours == manager_) {
      if (found_ != nullptr && ours->Removals() == removals_) {
        *property = found_;
        return ZEP_S_EXISTS;
      }
      if (found_ == nullptr && ours->Generation() == generation_) {
        *property = nullptr;
        return ZEP_E_NOT_FOUND;
      }
    }
    manager_ = nullptr;
    const ZEPResult result = manager->FindProperty(nameSpace_, name_, property);
    if (ours != nullptr && (ZEPSucceeded(result) || result == ZEP_E_NOT_FOUND)) {
      manager_ = ours;
      found_ = ZEPSucceeded(result) ? *property : nullptr;
      removals_ = ours->Removals();
      generation_ = ours->Generation();
    }
    return result;
  }

 private:
  const char* nameSpace_;
  const char* name_;
  const ZEPPropertyManager* manager_ = nullptr;  // null: nothing known
  IZEPProperty* found_ = nullptr;                // null: known to be missing
  std::uint64_t removals_ = 0;
  std::uint64_t generation_ = 0;
};

// A new, empty property manager with count 1; E_INVALIDARG for a null out, E_OUTOFMEMORY.
ZEPResult CreatePropertyManager(IZEPPropertyManager** out) noexcept;

// Registers the standard properties of a graph model, in table order and with every column set;
// a registration that fails is skipped.
void RegisterStandardProperties(IZEPPropertyManager* manager) noexcept;

}  // namespace zep
