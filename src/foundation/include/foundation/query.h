// Typed queries of the host's services and of the graph model's objects, through the smart
// pointer: each answers the query's result, or E_UNEXPECTED for an answer of success without an
// object, so that a caller checks one result instead of the result and the pointer.
#pragma once

#include "zep/base.h"
#include "zep/host.h"
#include "zep/ptr.h"

namespace zep {

namespace detail {

template <class I, class Ask>
ZEPResult Received(ZEPPtr<I>& out, Ask&& ask) noexcept {
  void* raw = nullptr;
  const ZEPResult result = ask(&raw);
  if (ZEPFailed(result)) return result;
  if (raw == nullptr) return E_UNEXPECTED;
  out.Attach(static_cast<I*>(raw));
  return result;
}

}  // namespace detail

// The service of `guid` as interface I in `out`; the query's result (E_POINTER for a null
// context, E_UNEXPECTED for a service that answers success without an object).
template <class I>
ZEPResult Query(IZEPContext* context, const GUID& guid, ZEPPtr<I>& out) noexcept {
  out.Reset();
  if (context == nullptr) return E_POINTER;
  return detail::Received(out, [&](void** raw) { return context->QueryService(&guid, raw); });
}

// The object of `iid` from the graph model's QueryObject as interface I in `out`.
template <class I, class Model>
ZEPResult QueryObject(Model* model, const GUID& iid, ZEPPtr<I>& out) noexcept {
  out.Reset();
  if (model == nullptr) return E_POINTER;
  return detail::Received(out, [&](void** raw) { return model->QueryObject(&iid, raw); });
}

}  // namespace zep
