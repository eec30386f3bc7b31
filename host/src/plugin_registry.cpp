// The reference host's plug-in registry: objects by category and interface id.
#include <string>
#include <utility>
#include <vector>

#include "foundation/guard.h"
#include "foundation/reference.h"
#include "zep/guids.h"
#include "zephost/host.h"

namespace zephost {
namespace {

// Keeps raw object pointers under a category and an interface id, holding one counted reference
// for each entry until it is unregistered or the registry is destroyed. Register and Unregister
// change the list, and the other calls answer from what it holds at that moment. Objects arrive as
// void pointers and are cast straight to IZEPReference, so the address passed in must be valid as
// that interface. The list has no lock, so threads that share a registry must take turns.
IZEPReference* Counted(void* object) { return static_cast<IZEPReference*>(object); }

class HostPluginRegistry final : public zep::ZEPObject<PluginRegistry> {
 public:
  ZEPResult EnumRegistered(const GUID* iface, IZEPInterfaceEnum** enumerator) override {
    if (!zep::ResetOut(enumerator)) return E_POINTER;
    if (iface == nullptr) return E_INVALIDARG;
    return zep::Guard([&] {
      std::vector<ZEPInterfacePair> pairs;
      for (const Registration& entry : entries_) {
        if (entry.iface == *iface) pairs.push_back({entry.iface, entry.object});
      }
      // The enumerator holds the listeners, so one that unregisters during a walk stays alive.
      void* created = nullptr;
      const ZEPResult result =
          ZEPCreateInterfaceEnum(pairs.data(), pairs.size(), true, &GUID_C07A4D82, &created);
      if (ZEPSucceeded(result)) *enumerator = static_cast<IZEPInterfaceEnum*>(created);
      return result;
    });
  }

  ZEPResult Reserved4() override { return E_FAIL; }

  ZEPResult Register(const char* category, const GUID* iface, void* object) override {
    if (category == nullptr || iface == nullptr || object == nullptr) return E_INVALIDARG;
    return zep::Guard([&] {
      for (const Registration& entry : entries_) {
        // A repeated registration succeeds without a second entry or reference, so one Unregister
        // undoes it. The same object under another category or interface id is a separate entry
        // with its own reference.
        if (entry.object == object && entry.iface == *iface && entry.category == category) return S_OK;
      }
      entries_.push_back({category, *iface, object});
      // The reference is taken after the entry is stored: if push_back throws, there is none to
      // give back.
      Counted(object)->AddRef();
      return S_OK;
    });
  }

  std::vector<Registration> All() override { return entries_; }

  std::vector<Registration> InCategory(std::string_view category) override {
    std::vector<Registration> found;
    for (const Registration& entry : entries_) {
      if (entry.category == category) found.push_back(entry);
    }
    return found;
  }

  bool Unregister(std::string_view category, const GUID& iface, void* object) override {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->object == object && it->iface == iface && it->category == category) {
        // The entry goes before the reference: Release may destroy the object, and code run by
        // that must not find it still listed.
        entries_.erase(it);
        Counted(object)->Release();
        return true;
      }
    }
    return false;
  }

 private:
  ~HostPluginRegistry() override {
    while (!entries_.empty()) {
      // Entries go newest first. The pointer is copied out before pop_back destroys the entry that
      // holds it.
      void* object = entries_.back().object;
      entries_.pop_back();
      Counted(object)->Release();
    }
  }

  std::vector<Registration> entries_;  // registration order
};

}  // namespace

ZEPPtr<PluginRegistry> CreatePluginRegistry() { return ZEPPtr<PluginRegistry>::Adopt(new HostPluginRegistry); }

}  // namespace zephost
