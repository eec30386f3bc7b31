// ZEPCreateInterfaceEnum: the enumerator of {kind, object} pairs that a paste hands out and that
// the plug-in registry's EnumRegistered returns.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/guard.h"
#include "foundation/reference.h"
#include "zep/common.h"
#include "zep/guids.h"

namespace {

// Handed out at the end of the enumeration, so that the caller's pair keeps no object from an
// earlier call.
constexpr ZEPInterfacePair kNoPair{};

class InterfaceEnum final : public zep::ZEPObject<IZEPInterfaceEnum> {
 public:
  InterfaceEnum(std::vector<ZEPInterfacePair> pairs, bool holdsReferences)
      : pairs_(std::move(pairs)), holdsReferences_(holdsReferences) {
    // Reads the member, because the parameter has been moved from by now.
    if (holdsReferences_) {
      for (const ZEPInterfacePair& pair : pairs_) {
        if (pair.object != nullptr) static_cast<IZEPReference*>(pair.object)->AddRef();
      }
    }
  }

  ZEPResult GetFirst(ZEPInterfacePair* pair) override {
    next_ = 0;
    return GetNext(pair);
  }

  // Delivers the pair without an AddRef of its own: a caller that keeps the object beyond the
  // enumerator must take a reference. With two pairs, the calls after GetFirst return S_OK, then
  // S_FALSE until GetFirst rewinds.
  ZEPResult GetNext(ZEPInterfacePair* pair) override {
    if (pair == nullptr) return E_POINTER;
    if (next_ >= pairs_.size()) {
      *pair = kNoPair;
      return S_FALSE;
    }
    *pair = pairs_[next_++];
    return S_OK;
  }

  std::uint64_t GetCount() override { return pairs_.size(); }

 private:
  ~InterfaceEnum() override {
    if (!holdsReferences_) return;
    for (const ZEPInterfacePair& pair : pairs_) {
      if (pair.object != nullptr) static_cast<IZEPReference*>(pair.object)->Release();
    }
  }

  const std::vector<ZEPInterfacePair> pairs_;
  // Fixed at construction, so that the destructor releases exactly what the constructor added;
  // when false, the objects must be kept alive elsewhere.
  const bool holdsReferences_;
  std::size_t next_ = 0;  // the pair that GetNext delivers next
};

}  // namespace

ZEPResult ZEPCreateInterfaceEnum(const ZEPInterfacePair* pairs, std::size_t count, bool addReferences,
                                 const GUID* iid, void** enumerator) {
  if (!zep::ResetOut(enumerator)) return E_INVALIDARG;
  if (pairs == nullptr && count != 0) return E_INVALIDARG;
  if (!ZEPIsGuid(iid, GUID_C07A4D82)) return E_NOINTERFACE;
  return zep::Guard([&] {
    // Null with a count of 0 gives an empty range, hence an enumerator whose first call returns
    // S_FALSE.
    std::vector<ZEPInterfacePair> copy(pairs, pairs + count);
    // Converted to the interface before it becomes a void pointer, since the caller casts it back
    // to that type.
    IZEPInterfaceEnum* created = new InterfaceEnum(std::move(copy), addReferences);
    *enumerator = created;
    return S_OK;
  });
}
