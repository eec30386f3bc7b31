/*
 * Passes each model event on to the listeners registered with the host context, so that code
 * raising an event needs to know only this one object. The constructor fetches the registry from
 * the context, and every event method hands a small lambda to Forward, directly or through
 * ForwardVoid, which calls it on one listener after another. How the answers become one result
 * depends on the Combine value the method passes. A shared suppression flag silences part of the
 * events, while the others go out regardless. Objects come from CreateModelNotification, which
 * reports the creation and the construction separately.
 */
#include "model/model_notification.h"

#include "foundation/guard.h"
#include "foundation/query.h"
#include "zep/common.h"
#include "zep/guids.h"

namespace zep {

// A constructor cannot return a result, so the outcome goes to `result`, which may be null. A null
// context gives E_INVALIDARG, and a failed query gives its own code. In both cases the object
// still exists but did not get its name here.
MURModelNotification::MURModelNotification(IZEPContext* context, ZEPResult* result) {
  ZEPResult constructed = E_INVALIDARG;
  if (context != nullptr) {
    constructed = Query(context, GUID_7B6ADF96, registry_);
    if (ZEPSucceeded(constructed)) name_ = "murSDK";
  }
  if (result != nullptr) *result = constructed;
}

// Walks the listeners in the registry's order and calls `call` on each. The broadcaster itself
// is skipped should the host have registered it as a listener, so an event cannot loop back.
template <class Call>
ZEPResult MURModelNotification::Forward(Combine combine, Call&& call) {
  // The whole walk runs inside Guard, listener calls included, so every return in the lambda
  // becomes the result of Forward.
  return Guard([&]() -> ZEPResult {
    // Without a registry, as after a failed construction, no event can be delivered. This result
    // comes back for every Combine value, kIgnore included.
    if (!registry_) return E_UNEXPECTED;
    ZEPPtr<IZEPInterfaceEnum> listeners;
    const ZEPResult enumerated = registry_->EnumRegistered(&GUID_DD3EF7C7, listeners.GetAddressOf());
    if (ZEPFailed(enumerated)) return enumerated;
    // The look-up succeeded but gave no enumerator: nobody is called, and the caller gets a
    // success code other than S_OK.
    if (!listeners) return S_FALSE;
    bool handled = false;
    ZEPInterfacePair pair{};
    ZEPResult walk = listeners->GetFirst(&pair);
    // Only exactly S_OK means that `pair` holds an entry. Any other code ends the walk, whether it
    // is a failure or a success such as S_FALSE.
    while (walk == S_OK) {
      auto* listener = static_cast<IMURModelNotification*>(pair.object);
      if (listener != nullptr && listener != static_cast<IMURModelNotification*>(this)) {
        const ZEPResult answer = call(listener);
        // A failure stops the walk at once unless answers are ignored. With three listeners of
        // which the second fails, the third is not called under kFirstFailure or kCompatibility,
        // but it is under kIgnore.
        if (combine != Combine::kIgnore && ZEPFailed(answer)) return answer;
        if (answer == ZEP_S_COMPATIBILITY_HANDLED) handled = true;
      }
      walk = listeners->GetNext(&pair);
    }
    switch (combine) {
      case Combine::kIgnore:
        return S_OK;
      case Combine::kFirstFailure:
        // This is the code that ended the loop, so it is not S_OK even when every listener agreed.
        // Callers have to test for failure rather than compare with S_OK.
        return walk;
      case Combine::kCompatibility:
        // One listener that handled the document is enough, whatever the others answered, provided
        // none failed: a failure has already returned above, even after an earlier listener
        // reported success.
        return handled ? ZEP_S_COMPATIBILITY_HANDLED : S_OK;
    }
    return S_OK;
  });
}

// For events whose listener method returns nothing. The flag is read once before the walk, so a
// listener that sets it during the event does not keep the remaining listeners from being called.
// The result of Forward is dropped, so a missing registry goes unnoticed here.
template <class Call>
void MURModelNotification::ForwardVoid(Call&& call) {
  if (suppressed_) return;
  Forward(Combine::kIgnore, [&](IMURModelNotification* listener) {
    call(listener);
    // Forward needs an answer from each call, and a void method has none to give.
    return S_OK;
  });
}

const char* MURModelNotification::GetName() { return name_; }

// Not subject to suppression, and a failing listener neither stops the others nor reaches the
// caller.
ZEPResult MURModelNotification::Event4(void* object) {
  return Forward(Combine::kIgnore, [&](IMURModelNotification* l) { return l->Event4(object); });
}
// Also sent while suppressed, but here the first failing listener ends the walk and its code goes
// back to the caller. The next two events work the same way.
ZEPResult MURModelNotification::Event5(void* object) {
  return Forward(Combine::kFirstFailure, [&](IMURModelNotification* l) { return l->Event5(object); });
}
ZEPResult MURModelNotification::Event6(void* object) {
  return Forward(Combine::kFirstFailure, [&](IMURModelNotification* l) { return l->Event6(object); });
}
ZEPResult MURModelNotification::Event7(void* object) {
  return Forward(Combine::kFirstFailure, [&](IMURModelNotification* l) { return l->Event7(object); });
}

// The subgraph events ignore the suppression flag, and listeners cannot refuse them.
ZEPResult MURModelNotification::SubgraphCreated(IZEPNode* subgraphNode) {
  return Forward(Combine::kIgnore, [&](IMURModelNotification* l) { return l->SubgraphCreated(subgraphNode); });
}
ZEPResult MURModelNotification::SubgraphExpanding(IZEPGraph* subgraph) {
  return Forward(Combine::kIgnore, [&](IMURModelNotification* l) { return l->SubgraphExpanding(subgraph); });
}

// From here to NodeRemoving the events go through ForwardVoid: they are dropped while suppressed,
// and the caller learns nothing of the delivery.
void MURModelNotification::GraphAdded(IZEPGraph* graph) {
  ForwardVoid([&](IMURModelNotification* l) { l->GraphAdded(graph); });
}
void MURModelNotification::EdgeAdded(IZEPEdge* edge) {
  ForwardVoid([&](IMURModelNotification* l) { l->EdgeAdded(edge); });
}
void MURModelNotification::Event12(void* object, std::uint32_t value, std::uint64_t data) {
  ForwardVoid([&](IMURModelNotification* l) { l->Event12(object, value, data); });
}
void MURModelNotification::NodeAdded(IZEPNode* node) {
  ForwardVoid([&](IMURModelNotification* l) { l->NodeAdded(node); });
}
void MURModelNotification::GraphRemoved(IZEPGraph* graph) {
  ForwardVoid([&](IMURModelNotification* l) { l->GraphRemoved(graph); });
}
void MURModelNotification::EdgeRemoving(IZEPEdge* edge) {
  ForwardVoid([&](IMURModelNotification* l) { l->EdgeRemoving(edge); });
}
void MURModelNotification::Event16(void* object, std::uint32_t value, std::uint64_t data) {
  ForwardVoid([&](IMURModelNotification* l) { l->Event16(object, value, data); });
}
void MURModelNotification::NodeRemoving(IZEPNode* node) {
  ForwardVoid([&](IMURModelNotification* l) { l->NodeRemoving(node); });
}

// Clearing is announced even while suppressed, unlike the adding and removing of single objects.
ZEPResult MURModelNotification::ModelCleared(IZEPGraphModel* model) {
  return Forward(Combine::kIgnore, [&](IMURModelNotification* l) { return l->ModelCleared(model); });
}
ZEPResult MURModelNotification::GraphCleared(IZEPGraph* graph) {
  return Forward(Combine::kIgnore, [&](IMURModelNotification* l) { return l->GraphCleared(graph); });
}

// While suppressed no listener is asked and S_FALSE comes back, which is not a failure, so a
// caller testing for failure carries on as if nobody had objected. Otherwise the first failing
// listener decides. The events up to Event23 follow the same pattern.
ZEPResult MURModelNotification::GraphRenamed(IZEPGraph* graph, const char* oldName, const char* newName) {
  if (suppressed_) return S_FALSE;
  return Forward(Combine::kFirstFailure,
                 [&](IMURModelNotification* l) { return l->GraphRenamed(graph, oldName, newName); });
}
ZEPResult MURModelNotification::Event21(void* object, const char* first, const char* second) {
  if (suppressed_) return S_FALSE;
  return Forward(Combine::kFirstFailure, [&](IMURModelNotification* l) { return l->Event21(object, first, second); });
}
ZEPResult MURModelNotification::Event22(void* object, const char* first, const char* second) {
  if (suppressed_) return S_FALSE;
  return Forward(Combine::kFirstFailure, [&](IMURModelNotification* l) { return l->Event22(object, first, second); });
}
ZEPResult MURModelNotification::Event23(void* object, void* first, void* second) {
  if (suppressed_) return S_FALSE;
  return Forward(Combine::kFirstFailure, [&](IMURModelNotification* l) { return l->Event23(object, first, second); });
}

// A listener can answer with a failure, which reaches the caller unchanged and keeps later
// listeners from hearing of the value. Listeners called earlier have been told by then and get no
// second call from here.
ZEPResult MURModelNotification::GraphPropertyChanging(IZEPGraph* graph, const char* nameSpace, const char* name,
                                                      const char* value) {
  if (suppressed_) return S_FALSE;
  return Forward(Combine::kFirstFailure,
                 [&](IMURModelNotification* l) { return l->GraphPropertyChanging(graph, nameSpace, name, value); });
}
ZEPResult MURModelNotification::EdgePropertyChanging(IZEPEdge* edge, const char* nameSpace, const char* name,
                                                     const char* value) {
  if (suppressed_) return S_FALSE;
  return Forward(Combine::kFirstFailure,
                 [&](IMURModelNotification* l) { return l->EdgePropertyChanging(edge, nameSpace, name, value); });
}
ZEPResult MURModelNotification::NodePropertyChanging(IZEPNode* node, const char* nameSpace, const char* name,
                                                     const char* value) {
  if (suppressed_) return S_FALSE;
  return Forward(Combine::kFirstFailure,
                 [&](IMURModelNotification* l) { return l->NodePropertyChanging(node, nameSpace, name, value); });
}

// The removal events carry no answer, unlike the changing events above, so a listener cannot
// object through them.
void MURModelNotification::EdgePropertyRemoved(IZEPEdge* edge, const char* nameSpace, const char* name) {
  ForwardVoid([&](IMURModelNotification* l) { l->EdgePropertyRemoved(edge, nameSpace, name); });
}
void MURModelNotification::NodePropertyRemoved(IZEPNode* node, const char* nameSpace, const char* name) {
  ForwardVoid([&](IMURModelNotification* l) { l->NodePropertyRemoved(node, nameSpace, name); });
}
void MURModelNotification::GraphPropertyRemoved(IZEPGraph* graph, const char* nameSpace, const char* name) {
  ForwardVoid([&](IMURModelNotification* l) { l->GraphPropertyRemoved(graph, nameSpace, name); });
}

ZEPResult MURModelNotification::Event30(void* object, std::uint32_t value, std::uint64_t data, void* pointer) {
  if (suppressed_) return S_FALSE;
  return Forward(Combine::kFirstFailure,
                 [&](IMURModelNotification* l) { return l->Event30(object, value, data, pointer); });
}

// The suppression flag is not consulted. The result is ZEP_S_COMPATIBILITY_HANDLED when at least
// one listener gave that answer, S_OK when none did, or the first failure.
ZEPResult MURModelNotification::BackwardCompatibility(IZEPXMLElement* documentRoot, std::uint32_t currentBuild,
                                                      std::uint32_t documentBuild) {
  if (documentRoot == nullptr) return E_INVALIDARG;
  return Forward(Combine::kCompatibility, [&](IMURModelNotification* l) {
    return l->BackwardCompatibility(documentRoot, currentBuild, documentBuild);
  });
}

// A plain switch, not a counter: after two calls with true, a single call with false resumes the
// events.
void MURModelNotification::SetSuppressed(bool suppressed) { suppressed_ = suppressed; }

bool MURModelNotification::IsSuppressed() { return suppressed_; }

// S_OK means only that an object was made. `constructionResult` tells whether it got its registry,
// so a caller has to check both; with a null context, for example, this returns S_OK with an
// object in `out` and E_INVALIDARG in `constructionResult`.
ZEPResult CreateModelNotification(IZEPContext* context, MURModelNotification** out,
                                  ZEPResult* constructionResult) noexcept {
  if (!ResetOut(out) || constructionResult == nullptr) return E_INVALIDARG;
  const ZEPResult created = Guard([&] {
    *out = new MURModelNotification(context, constructionResult);
    return S_OK;
  });
  // When the allocation fails the constructor never runs and writes no result, so the creation
  // failure is copied there and both results agree.
  if (ZEPFailed(created)) *constructionResult = created;
  return created;
}

}  // namespace zep
