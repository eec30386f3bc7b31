// Result codes, GUIDs and the counted root interface shared by every interface of the module
// and its host.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Result codes: 32-bit signed, negative is failure. Callers test the sign; a few rely on the exact
// positive values (S_FALSE ends every enumeration, ZEP_S_EXISTS tells "found" from "created").

using ZEPResult = std::int32_t;

constexpr ZEPResult ZEPMakeResult(std::uint32_t bits) noexcept { return static_cast<ZEPResult>(bits); }
constexpr bool ZEPSucceeded(ZEPResult result) noexcept { return result >= 0; }
constexpr bool ZEPFailed(ZEPResult result) noexcept { return result < 0; }

inline constexpr ZEPResult S_OK = 0;
inline constexpr ZEPResult S_FALSE = 1;
inline constexpr ZEPResult ZEP_S_EXISTS = 5;
inline constexpr ZEPResult E_INVALIDARG = ZEPMakeResult(0x80070057u);
inline constexpr ZEPResult E_POINTER = ZEPMakeResult(0x80004003u);
inline constexpr ZEPResult E_NOINTERFACE = ZEPMakeResult(0x80004002u);
inline constexpr ZEPResult E_FAIL = ZEPMakeResult(0x80004005u);
inline constexpr ZEPResult E_OUTOFMEMORY = ZEPMakeResult(0x8007000Eu);
inline constexpr ZEPResult E_UNEXPECTED = ZEPMakeResult(0x8000FFFFu);
inline constexpr ZEPResult ZEP_E_ALREADY_EXISTS = ZEPMakeResult(0x80004007u);
inline constexpr ZEPResult ZEP_E_NOT_FOUND = ZEPMakeResult(0x80004008u);
inline constexpr ZEPResult ZEP_E_INVALID_DATA = ZEPMakeResult(0x80004009u);
inline constexpr ZEPResult ZEP_E_PORT_MISMATCH = ZEPMakeResult(0x8000400Au);
inline constexpr ZEPResult ZEP_E_INCOMPLETE = ZEPMakeResult(0x8000400Bu);
inline constexpr ZEPResult ZEP_E_TYPE_MISMATCH = ZEPMakeResult(0x8000400Cu);
inline constexpr ZEPResult ZEP_E_NO_DIRECTORY = ZEPMakeResult(0x8007000Au);
inline constexpr ZEPResult ZEP_E_NOT_SUBGRAPH_NODE = ZEPMakeResult(0x80070008u);

// ---------------------------------------------------------------------------------------------
// GUIDs: 16-byte identifiers of services, interfaces and object kinds, passed by pointer and
// compared field by field. The table of values is in zep/guids.h.

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};

constexpr bool operator==(const GUID& a, const GUID& b) noexcept {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

// True when `guid` is non-null and equals `expected`.
constexpr bool ZEPIsGuid(const GUID* guid, const GUID& expected) noexcept {
  return guid != nullptr && *guid == expected;
}

// ---------------------------------------------------------------------------------------------
// The counting root of every counted interface: slots 0 to 2 of each of them.
//
// Interfaces have no virtual destructor unless their slot table lists one; the protected
// destructor keeps callers from deleting through an interface pointer.

class IZEPReference {
 public:
  virtual std::uint32_t AddRef() = 0;       // 0: returns the count after the increment
  virtual std::uint32_t Release() = 0;      // 1: returns the new count; destroys the object at 0
  virtual std::uint32_t GetRefCount() = 0;  // 2: the current count

 protected:
  ~IZEPReference() = default;
};

// Marks the two factories and the host libraries' entry points for export from a shared
// library built with hidden visibility.
#define ZEP_EXPORT extern "C" __attribute__((visibility("default")))
