/*
 * Answers through a manager made for this one call, which the smart pointer releases on every path
 * out once it is held.
 */
#include "properties/user_defined_types.h"

#include "zep/common.h"
#include "zep/guids.h"
#include "zep/host.h"
#include "zep/ptr.h"

namespace zep {

ZEPResult IsUserDefinedTypeDefined(const char* typeName, bool* defined) noexcept {
  if (typeName == nullptr || defined == nullptr) return E_INVALIDARG;
  *defined = false;
  ZEPPtr<IZEPUserDefinedDataTypeManager> manager;
  const ZEPResult result = ZEPCreateUserDefinedDataTypeManager(nullptr, &GUID_E4DD7720, manager.PutVoid());
  if (ZEPFailed(result)) return result;
  // Creation can report success yet leave the pointer null.
  if (!manager) return E_UNEXPECTED;
  *defined = manager->IsDefined(typeName);
  return S_OK;
}

}  // namespace zep
