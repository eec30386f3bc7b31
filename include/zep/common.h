// The host library zep_common, which the module imports: the user-defined data type manager and
// the interface enumerator, a list of {kind, object} pairs.
//
// Host-made enumerators (this one, the XML element list, the file finder) share one cursor rule:
// the cursor starts before the first item; GetFirst rewinds and delivers the first item; GetNext
// delivers the item after the one last delivered (so the first one on a fresh cursor); both
// answer S_OK while an item is delivered and S_FALSE once none is left, and GetNext keeps
// answering S_FALSE until GetFirst rewinds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zep/base.h"

class IZEPContext;

// One entry of an interface enumeration: the kind of the object and the object itself. The
// object is borrowed from the enumerator (which holds a reference to it when it was made with
// references) or from whoever owns it.
struct ZEPInterfacePair {
  GUID kind;
  void* object;
};

// Kind GUID_C07A4D82: the enumerator of a pasted selection, and of the plug-in registry's
// EnumRegistered.
class IZEPInterfaceEnum : public IZEPReference {
 public:
  // 3, 4: fill `pair` and answer S_OK, or clear it and answer S_FALSE at the end; E_POINTER for
  // a null pair.
  virtual ZEPResult GetFirst(ZEPInterfacePair* pair) = 0;
  virtual ZEPResult GetNext(ZEPInterfacePair* pair) = 0;
  // 5: the number of pairs.
  virtual std::uint64_t GetCount() = 0;

 protected:
  ~IZEPInterfaceEnum() = default;
};

// A user-defined data type manager (IZEPUserDefinedDataTypeManager*, zep/host.h, interface id
// GUID_E4DD7720) in *manager, count 1 for the caller. The context may be null; when given, load
// problems are reported through its debug message sink. Every manager of the process sees the
// same table of definitions, so a manager made without a context answers IsDefined for the types
// that any other manager loaded. E_INVALIDARG for a null out-pointer, E_NOINTERFACE for another
// interface id.
ZEP_EXPORT ZEPResult ZEPCreateUserDefinedDataTypeManager(IZEPContext* context, const GUID* iid, void** manager);

// An enumerator (IZEPInterfaceEnum*, kind GUID_C07A4D82) over a copy of `pairs`, in their order,
// in *enumerator, count 1 for the caller. With `addReferences` the enumerator holds a reference
// to every non-null object until it is destroyed; the objects must then be counted interfaces,
// that is pointers to an interface whose IZEPReference part sits at the same address (every
// IZEP... interface derived from IZEPReference first). E_INVALIDARG for a null out-pointer or null pairs with a non-zero count,
// E_NOINTERFACE for another interface id.
ZEP_EXPORT ZEPResult ZEPCreateInterfaceEnum(const ZEPInterfacePair* pairs, std::size_t count,
                                            bool addReferences, const GUID* iid, void** enumerator);
