// The module's two exported factories: the graph model with its two analysis services, and the
// custom layout of the caller's context.
#include "zep/module.h"

#include "analysis/hierarchical_sort.h"
#include "analysis/semantic_rule_check.h"
#include "foundation/guard.h"
#include "foundation/query.h"
#include "layout/custom_layout.h"
#include "model/graph_model.h"
#include "zep/analysis.h"
#include "zep/guids.h"
#include "zep/host.h"
#include "zep/layout.h"
#include "zep/model.h"
#include "zep/ptr.h"

namespace {

struct ServiceOutcome {
  ZEPResult result;       // the query's result, a creation failure, or the registration's result
  bool creationFailed;    // a creation failure ends the factory
};

// Finds the service under `id`, or creates it with `create` and registers it. The module's own
// reference goes either way: the context keeps its own.
template <class Impl, class Interface, class Create>
ServiceOutcome EnsureService(IZEPContext* context, const GUID& id, Create create) {
  ZEPPtr<IZEPReference> existing;
  const ZEPResult query = zep::Query(context, id, existing);
  if (ZEPSucceeded(query)) return {query, false};

  Impl* raw = nullptr;
  ZEPResult constructed = S_OK;
  if (ZEPFailed(create(context, &raw, &constructed)) || raw == nullptr) return {E_OUTOFMEMORY, true};
  ZEPPtr<Interface> service = ZEPPtr<Interface>::Adopt(raw);
  if (ZEPFailed(constructed)) return {constructed, true};
  return {context->RegisterService(&id, static_cast<Interface*>(service.Get())), false};
}

}  // namespace

ZEP_EXPORT ZEPResult ZEPCreateGraphModel(IZEPContext* context, const GUID* iid, IZEPGraphModel** model) {
  if (model == nullptr) return E_INVALIDARG;
  *model = nullptr;
  if (context == nullptr) return E_INVALIDARG;
  if (!ZEPIsGuid(iid, GUID_D9C963FC)) return E_NOINTERFACE;

  return zep::Guard([&]() -> ZEPResult {
    zep::ZEPGraphModel* raw = nullptr;
    ZEPResult constructed = S_OK;
    if (ZEPFailed(zep::CreateGraphModel(context, "untitled.graphml", &raw, &constructed)) || raw == nullptr) {
      return E_OUTOFMEMORY;
    }
    auto created = ZEPPtr<IZEPGraphModel>::Adopt(raw);
    if (ZEPFailed(constructed)) return constructed;

    *model = created.Detach();  // the caller owns the first reference from here on
    const ZEPResult registered = context->RegisterService(&GUID_D9C963FC, *model);
    if (ZEPFailed(registered)) return registered;

    // The sort's registration result is not checked; the rule check's is the factory's result.
    const ServiceOutcome sort = EnsureService<zep::ZEPHierarchicalSort, IZEPHierarchicalSort>(
        context, GUID_89C9E2A4, zep::CreateHierarchicalSort);
    if (sort.creationFailed) return sort.result;
    return EnsureService<zep::ZEPSemanticRuleCheck, IZEPSemanticRuleCheck>(context, GUID_394D3585,
                                                                            zep::CreateSemanticRuleCheck)
        .result;
  });
}

ZEP_EXPORT ZEPResult ZEPCreateCustomLayout(IZEPContext* context, const GUID* iid, IZEPLayout** layout) {
  if (layout == nullptr) return E_INVALIDARG;
  *layout = nullptr;
  if (context == nullptr) return E_INVALIDARG;

  return zep::Guard([&]() -> ZEPResult {
    ZEPPtr<IZEPPluginRegistry> registry;
    const ZEPResult query = zep::Query(context, GUID_7B6ADF96, registry);
    if (ZEPFailed(query)) return query;
    if (!ZEPIsGuid(iid, GUID_EF79EDD9)) return E_NOINTERFACE;

    // One layout per context: a layout works through its own context only, so two hosts in one
    // process never lay out each other's models.
    ZEPPtr<zep::ZEPCustomLayout> own;
    const ZEPResult found = zep::CustomLayoutOf(context, own);
    if (ZEPFailed(found)) return found;
    *layout = own.Detach();  // the caller's reference
    return registry->Register("layouts", &GUID_EF79EDD9, *layout);
  });
}
