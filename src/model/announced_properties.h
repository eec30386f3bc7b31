// The property-store part that graphs, nodes and edges share: every change sets the model's
// modified flag, a change by name is announced before it happens (a listener's failure vetoes
// it), and a removal by name is announced afterwards, whatever its outcome.
#pragma once

#include "model/model_internal.h"
#include "properties/property_manager.h"
#include "properties/property_model.h"
#include "properties/value_text.h"
#include "zep/model.h"

namespace zep::announced {

// The order every change keeps: the modified flag, then `changing()`, which announces the change
// and returns the listeners' answer (S_OK when the object announces nothing), then `write()`
// unless a listener refused.
template <class Changing, class Write>
ZEPResult AnnouncedWrite(IGraphModelInternal* model, Changing&& changing, Write&& write) {
  model->SetFlags(ZEP_MODEL_FLAG_MODIFIED);
  const ZEPResult answer = changing();
  if (ZEPFailed(answer)) return answer;
  return write();
}

template <class Changing>
ZEPResult SetValueText(ZEPPropertyModel& store, IGraphModelInternal* model, const char* nameSpace, const char* name,
                       const char* text, Changing&& changing) {
  if (nameSpace == nullptr || name == nullptr || !IsVisibleText(text)) return E_INVALIDARG;
  return AnnouncedWrite(model, changing, [&] { return store.SetPropertyValueText(nameSpace, name, text); });
}

// The same for a property the caller holds already, announced under its namespace and name,
// without a look-up by name.
template <class Changing>
ZEPResult SetValueText(ZEPPropertyModel& store, IGraphModelInternal* model, IZEPProperty* property, const char* text,
                       Changing&& changing) {
  if (property == nullptr || !IsVisibleText(text)) return E_INVALIDARG;
  return AnnouncedWrite(model, changing, [&] { return store.SetValueText(property, text); });
}

// The same for a property known by its names, announced under them. It is found after the
// announcement, which may have removed it.
template <class Changing>
ZEPResult SetValueText(ZEPPropertyModel& store, IGraphModelInternal* model, ZEPKnownProperty& known, const char* text,
                       Changing&& changing) {
  if (!IsVisibleText(text)) return E_INVALIDARG;
  return AnnouncedWrite(model, changing, [&]() -> ZEPResult {
    IZEPPropertyManager* manager = store.GetPropertyManager();
    IZEPProperty* property = nullptr;
    if (manager == nullptr || ZEPFailed(known.Find(manager, &property)) || property == nullptr) return E_UNEXPECTED;
    return store.SetValueText(property, text);
  });
}

// `removed()` announces the removal.
template <class Removed>
ZEPResult RemoveValueByName(ZEPPropertyModel& store, IGraphModelInternal* model, const char* nameSpace,
                            const char* name, Removed&& removed) {
  if (nameSpace == nullptr || name == nullptr) return E_INVALIDARG;
  model->SetFlags(ZEP_MODEL_FLAG_MODIFIED);
  IZEPProperty* property = nullptr;
  IZEPPropertyManager* manager = store.GetPropertyManager();
  ZEPResult result = E_UNEXPECTED;
  if (manager != nullptr && ZEPSucceeded(manager->CreateProperty(nameSpace, name, &property))) {
    result = store.RemovePropertyValue(property);
  }
  removed();
  return result;
}

}  // namespace zep::announced

namespace zep {

// The IZEPPropertyModel slots of a graph, node or edge over its own store, written once.
// `Derived` (a friend) holds the store `properties_` and the model `model_`, and announces:
//   ZEPResult AnnounceChanging(const char* nameSpace, const char* name, const char* text);
//   void AnnounceRemoved(const char* nameSpace, const char* name);
// `Interface` is the public interface it implements, IZEPGraph, IZEPNode or IZEPEdge.
template <class Derived, class Interface>
class ZEPAnnouncedProperties : public Interface {
 public:
  ZEPResult SetPropertyValue(IZEPProperty* property, const ZEPPropertyValue* value) override {
    Self().model_->SetFlags(ZEP_MODEL_FLAG_MODIFIED);
    return Self().properties_.SetPropertyValue(property, value);
  }
  ZEPResult SetPropertyValueText(const char* nameSpace, const char* name, const char* text) override {
    return announced::SetValueText(Self().properties_, Self().model_, nameSpace, name, text,
                                   [&] { return Self().AnnounceChanging(nameSpace, name, text); });
  }
  ZEPResult GetPropertyValue(IZEPProperty* property, ZEPPropertyValue* value) override {
    return Self().properties_.GetPropertyValue(property, value);
  }
  ZEPResult GetPropertyValueText(const char* nameSpace, const char* name, const char** text) override {
    return Self().properties_.GetPropertyValueText(nameSpace, name, text);
  }
  ZEPResult RemovePropertyValue(IZEPProperty* property) override {
    Self().model_->SetFlags(ZEP_MODEL_FLAG_MODIFIED);
    return Self().properties_.RemovePropertyValue(property);
  }
  ZEPResult RemovePropertyValueByName(const char* nameSpace, const char* name) override {
    return announced::RemoveValueByName(Self().properties_, Self().model_, nameSpace, name,
                                        [&] { Self().AnnounceRemoved(nameSpace, name); });
  }
  ZEPResult EnumProperties(IZEPPropertyEnum** properties) override {
    return Self().properties_.EnumProperties(properties);
  }

 protected:
  ZEPAnnouncedProperties() noexcept = default;
  ~ZEPAnnouncedProperties() = default;

  // SetValueText for a property known by its names, announced under them.
  ZEPResult SetKnownText(ZEPKnownProperty& known, const char* text) {
    return announced::SetValueText(Self().properties_, Self().model_, known, text,
                                   [&] { return Self().AnnounceChanging(known.NameSpace(), known.Name(), text); });
  }

 private:
  Derived& Self() noexcept { return static_cast<Derived&>(*this); }
};

}  // namespace zep
