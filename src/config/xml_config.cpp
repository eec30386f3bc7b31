/*
 * Collects what is known about one plugin: its node descriptors, its graph properties and its
 * three views. New descriptors come from CreateInstance, are filled in by the caller and are then
 * handed to AddDescriptor, which enters them into the lists and lookup maps. The maps hold plain
 * pointers, while the lists carry the references that the destructor releases. When a graph model
 * is present, the properties of added descriptors are also registered with it. A descriptor's
 * name, type id, node type and full name are read when it is added, so they have to be set before
 * that.
 */
#include "config/xml_config.h"

#include <new>
#include <string_view>

#include "config/node_descriptor.h"
#include "config/property_descriptor.h"
#include "foundation/guard.h"
#include "foundation/list_enum.h"
#include "foundation/text.h"
#include "zep/guids.h"

namespace zep {

namespace {

using NodeDescriptorEnum = ZEPListEnum<IZEPNodeDescriptorEnum, IZEPNodeDescriptor>;
using PropertyDescriptorEnum = ZEPListEnum<IZEPPropertyDescriptorEnum, IZEPPropertyDescriptor>;

// The full name that SetScope builds for a node property called node_type with scope global:
// all::node, then the separator and the name.
constexpr const char* kNodeTypeProperty = "all::node::node_type";

}  // namespace

// The toolbox view is built from the pluginName_ member, which must therefore be declared ahead of
// it in the class, since members are initialized in declaration order.
ZEPXMLConfig::ZEPXMLConfig(const char* pluginName, IGraphModelInternal* model)
    : pluginName_(pluginName),
      nodePropertyView_(ZEPPtr<ZEPPropertyViewConfig>::Adopt(new ZEPPropertyViewConfig())),
      graphPropertyView_(ZEPPtr<ZEPPropertyViewConfig>::Adopt(new ZEPPropertyViewConfig())),
      toolboxView_(ZEPPtr<ZEPToolboxViewConfig>::Adopt(new ZEPToolboxViewConfig(pluginName_))),
      model_(model) {}

ZEPXMLConfig::~ZEPXMLConfig() {
  // One release for each list entry; the lookup maps hold no references of their own.
  for (IZEPNodeDescriptor* descriptor : nodes_) descriptor->Release();
  for (IZEPPropertyDescriptor* descriptor : graphProperties_) descriptor->Release();
}

const char* ZEPXMLConfig::GetName() {
  return TextOrNull(pluginName_);
}

// The view is handed out without an AddRef here and remains the configuration's; the other two
// view getters work the same way.
ZEPResult ZEPXMLConfig::GetNodePropertyViewConfig(const GUID* iid, IZEPPropertyViewConfig** view) {
  if (!ResetOut(view) || iid == nullptr) return E_INVALIDARG;
  if (!ZEPIsGuid(iid, GUID_A7570110)) return E_NOINTERFACE;
  *view = nodePropertyView_.Get();
  return S_OK;
}

ZEPResult ZEPXMLConfig::GetGraphPropertyViewConfig(const GUID* iid,
                                                   IZEPPropertyViewConfig** view) {
  if (!ResetOut(view) || iid == nullptr) return E_INVALIDARG;
  if (!ZEPIsGuid(iid, GUID_A7570110)) return E_NOINTERFACE;
  *view = graphPropertyView_.Get();
  return S_OK;
}

ZEPResult ZEPXMLConfig::GetToolboxViewConfig(const GUID* iid, IZEPToolboxViewConfig** view) {
  if (!ResetOut(view) || iid == nullptr) return E_INVALIDARG;
  if (!ZEPIsGuid(iid, GUID_C9CBA3A2)) return E_NOINTERFACE;
  *view = toolboxView_.Get();
  return S_OK;
}

ZEPResult ZEPXMLConfig::CreateInstance(const GUID* iid, void** object) {
  if (!ResetOut(object) || iid == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    // The enumerators get the address of the member list itself, unlike
    // FindNodeDescriptorsByNodeType, which passes a list to CreateSnapshot. The cast to the
    // interface comes before the conversion to void*, because the receiver can cast back correctly
    // just to that same type.
    if (*iid == GUID_93D95989) {
      *object = static_cast<IZEPNodeDescriptorEnum*>(NodeDescriptorEnum::CreateView(&nodes_));
      return S_OK;
    }
    if (*iid == GUID_965E4754) {
      *object = static_cast<IZEPPropertyDescriptorEnum*>(
          PropertyDescriptorEnum::CreateView(&graphProperties_));
      return S_OK;
    }
    // A new descriptor is not entered anywhere yet; that takes a later AddDescriptor with the same
    // id.
    if (*iid == GUID_982F322D) {
      IZEPNodeDescriptor* descriptor = nullptr;
      const ZEPResult result = CreateNodeDescriptor(&descriptor);
      *object = descriptor;
      return result;
    }
    // Created with the graph kind and no node, so its scopes resolve below all::graph.
    if (*iid == GUID_92109FFA) {
      IZEPPropertyDescriptor* descriptor = nullptr;
      const ZEPResult result = CreatePropertyDescriptor(pluginName_.c_str(),
                                                        ZEP_PROPERTY_DESCRIPTOR_GRAPH, nullptr,
                                                        &descriptor);
      *object = descriptor;
      return result;
    }
    return E_NOINTERFACE;
  });
}

ZEPResult ZEPXMLConfig::AddDescriptor(const GUID* iid, void* descriptor) {
  if (descriptor == nullptr || iid == nullptr) return E_INVALIDARG;
  // The id is the sole statement of what the void pointer is, so it must match the interface the
  // pointer was converted from.
  if (*iid == GUID_982F322D) {
    bool adopted = false;
    return AddNodeDescriptor(static_cast<IZEPNodeDescriptor*>(descriptor), &adopted);
  }
  if (*iid == GUID_92109FFA) {
    return AddGraphPropertyDescriptor(static_cast<IZEPPropertyDescriptor*>(descriptor));
  }
  return E_FAIL;
}

// Takes over the caller's reference instead of adding one. The flag tells whether that happened,
// and it can be true along with a failure result: once listed, the descriptor stays listed even if
// a later step fails.
ZEPResult ZEPXMLConfig::AddNodeDescriptor(IZEPNodeDescriptor* descriptor, bool* adopted) {
  *adopted = false;
  if (descriptor == nullptr) return E_INVALIDARG;
  const char* name = descriptor->GetName();
  if (name == nullptr) return E_INVALIDARG;
  const ZEPResult entered = Guard([&]() -> ZEPResult {
    // Checked before an id is drawn, so a duplicate name uses up no automatic type id.
    if (byName_.find(std::string_view(name)) != byName_.end()) return ZEP_E_ALREADY_EXISTS;
    if (descriptor->GetTypeId() == -1) descriptor->SetTypeId(autoIds_.Next());
    // With room reserved, the push_back below cannot throw, and the maps never name a descriptor
    // that the list lacks.
    nodes_.reserve(nodes_.size() + 1);
    const auto nameEntry = byName_.emplace(name, descriptor).first;
    try {
      // The latest descriptor wins a type id: if two share id 7, looking up 7 gives the second,
      // while both remain listed and findable by name.
      byTypeId_[descriptor->GetTypeId()] = descriptor;
    } catch (...) {
      // Undoes the name entry, so that a failed add does not leave a pointer to a descriptor the
      // caller still owns.
      byName_.erase(nameEntry);
      throw;
    }
    nodes_.push_back(descriptor);
    *adopted = true;
    return S_OK;
  });
  if (ZEPFailed(entered)) return entered;

  // Without a node type the descriptor stays listed but cannot be found by node type.
  IZEPPropertyDescriptor* nodeType = nullptr;
  const ZEPResult found = descriptor->FindPropertyDescriptor(kNodeTypeProperty, &nodeType);
  if (ZEPFailed(found)) return found;
  const ZEPResult indexed = Guard([&] {
    // Several descriptors may share a node type, so each type maps to a list in order of addition.
    byNodeType_[nodeType->GetDefaultValue()].push_back(descriptor);
    return S_OK;
  });
  if (ZEPFailed(indexed)) return indexed;

  if (model_ == nullptr) return S_OK;
  ZEPPtr<IZEPPropertyDescriptorEnum> properties;
  // A descriptor whose properties cannot be enumerated is still accepted; nothing is registered
  // for it.
  if (ZEPFailed(descriptor->EnumPropertyDescriptors(properties.GetAddressOf())) || !properties) {
    return S_OK;
  }
  IZEPPropertyDescriptor* property = nullptr;
  for (ZEPResult r = properties->GetFirst(&property); r == S_OK; r = properties->GetNext(&property)) {
    const ZEPResult registered = model_->RegisterDescriptorProperty(property);
    // Stops at the first failure; properties registered before it stay registered.
    if (ZEPFailed(registered)) return registered;
  }
  return S_OK;
}

ZEPResult ZEPXMLConfig::AddGraphPropertyDescriptor(IZEPPropertyDescriptor* descriptor) {
  if (descriptor == nullptr) return E_INVALIDARG;
  const char* fullName = descriptor->GetFullName();
  if (fullName == nullptr) return E_INVALIDARG;
  const ZEPResult entered = Guard([&]() -> ZEPResult {
    // The key is the full name, so SetScope has to come first. Two of our property descriptors
    // without a scope would both be called "unknown", and the second would be turned away.
    if (graphPropertyIndex_.find(std::string_view(fullName)) != graphPropertyIndex_.end()) {
      return ZEP_E_ALREADY_EXISTS;
    }
    graphProperties_.reserve(graphProperties_.size() + 1);
    graphPropertyIndex_.emplace(fullName, descriptor);
    graphProperties_.push_back(descriptor);
    // Here the caller keeps its own reference and the list gets a new one, in contrast to
    // AddNodeDescriptor. Nothing after the push_back can fail inside this block, so list and count
    // agree.
    descriptor->AddRef();
    return S_OK;
  });
  if (ZEPFailed(entered)) return entered;
  return model_ != nullptr ? model_->RegisterDescriptorProperty(descriptor) : S_OK;
}

ZEPResult ZEPXMLConfig::GetNodeDescriptorByTypeId(std::int32_t typeId,
                                                  IZEPNodeDescriptor** descriptor) {
  // Negative ids are refused as arguments; -1 marks a descriptor that has no id yet.
  if (!ResetOut(descriptor) || typeId < 0) return E_INVALIDARG;
  const auto it = byTypeId_.find(typeId);
  if (it == byTypeId_.end()) return ZEP_E_NOT_FOUND;
  *descriptor = it->second;
  return S_OK;
}

ZEPResult ZEPXMLConfig::GetNodeDescriptorByName(const char* name,
                                                IZEPNodeDescriptor** descriptor) {
  if (!ResetOut(descriptor) || name == nullptr) return E_INVALIDARG;
  const auto it = byName_.find(std::string_view(name));
  if (it == byName_.end()) return ZEP_E_NOT_FOUND;
  *descriptor = it->second;
  return S_OK;
}

ZEPResult ZEPXMLConfig::GetNodeDescriptorByNodeType(const char* nodeType,
                                                    IZEPNodeDescriptor** descriptor) {
  if (!ResetOut(descriptor) || nodeType == nullptr) return E_INVALIDARG;
  const auto it = byNodeType_.find(std::string_view(nodeType));
  // An empty list can exist: if the push_back in AddNodeDescriptor throws, the map entry made just
  // before it remains.
  if (it == byNodeType_.end() || it->second.empty()) return ZEP_E_NOT_FOUND;
  // The answer must be unique. With two descriptors of type add this returns ZEP_E_ALREADY_EXISTS
  // and null, and FindNodeDescriptorsByNodeType is the way to get both.
  if (it->second.size() != 1) return ZEP_E_ALREADY_EXISTS;
  *descriptor = it->second.front();
  return S_OK;
}

ZEPResult ZEPXMLConfig::FindNodeDescriptorsByNodeType(const char* nodeType,
                                                      IZEPNodeDescriptorEnum** descriptors) {
  if (!ResetOut(descriptors) || nodeType == nullptr) return E_INVALIDARG;
  const auto it = byNodeType_.find(std::string_view(nodeType));
  if (it == byNodeType_.end() || it->second.empty()) return ZEP_E_NOT_FOUND;
  return Guard([&] {
    *descriptors = NodeDescriptorEnum::CreateSnapshot(it->second);
    return S_OK;
  });
}

}  // namespace zep
