// The reference host's context: services by GUID, one reference held on each.
#include <utility>
#include <vector>

#include "foundation/guard.h"
#include "foundation/reference.h"
#include "zephost/host.h"

namespace zephost {
namespace {

class HostContext final : public zep::ZEPObject<Context> {
 public:
  ZEPResult QueryService(const GUID* service, void** object) override {
    if (!zep::ResetOut(object) || service == nullptr) return E_INVALIDARG;
    for (const Entry& entry : entries_) {
      if (entry.service == *service) {
        Counted(entry.object)->AddRef();
        *object = entry.object;
        return S_OK;
      }
    }
    return E_NOINTERFACE;
  }

  ZEPResult RegisterService(const GUID* service, void* object) override {
    if (service == nullptr || object == nullptr) return E_INVALIDARG;
    return zep::Guard([&] {
      for (Entry& entry : entries_) {
        if (entry.service == *service) {
          // The newest registration wins. Release after the swap: the old object's destructor
          // may ask this context for services.
          Counted(object)->AddRef();
          void* old = std::exchange(entry.object, object);
          Counted(old)->Release();
          return S_OK;
        }
      }
      entries_.reserve(entries_.size() + 1);
      Counted(object)->AddRef();
      entries_.push_back({*service, object});
      return S_OK;
    });
  }

  bool RemoveService(const GUID& service) override {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->service == service) {
        void* old = it->object;
        entries_.erase(it);
        Counted(old)->Release();
        return true;
      }
    }
    return false;
  }

  std::size_t ServiceCount() override { return entries_.size(); }

 private:
  struct Entry {
    GUID service;
    void* object;
  };

  static IZEPReference* Counted(void* object) { return static_cast<IZEPReference*>(object); }

  ~HostContext() override {
    // Newest first; the services still registered stay reachable meanwhile.
    while (!entries_.empty()) {
      void* object = entries_.back().object;
      entries_.pop_back();
      Counted(object)->Release();
    }
  }

  std::vector<Entry> entries_;  // registration order; a handful of services, searched in order
};

}  // namespace

ZEPPtr<Context> CreateContext() { return ZEPPtr<Context>::Adopt(new HostContext); }

}  // namespace zephost
