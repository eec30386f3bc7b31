#include "properties/id_manager.h"

#include "foundation/guard.h"

namespace zep {

bool ZEPIdManager::IsReserved(std::int32_t id) { return id >= 0 && reserved_.count(id) != 0; }

ZEPResult ZEPIdManager::Reserve(std::int32_t id) {
  if (id < 0) return E_INVALIDARG;
  return Guard([&] { return reserved_.insert(id).second ? S_OK : ZEP_E_ALREADY_EXISTS; });
}

ZEPResult ZEPIdManager::Unreserve(std::int32_t id) {
  if (id < 0) return E_INVALIDARG;
  return reserved_.erase(id) != 0 ? S_OK : E_UNEXPECTED;
}

ZEPResult CreateIdManager(IZEPIdManager** out) noexcept {
  if (!ResetOut(out)) return E_INVALIDARG;
  return Guard([&] {
    *out = new ZEPIdManager();
    return S_OK;
  });
}

}  // namespace zep
