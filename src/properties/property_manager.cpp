#include "properties/property_manager.h"

#include <cassert>
#include <utility>

#include "foundation/guard.h"
#include "foundation/list_enum.h"

namespace zep {

namespace {

using PropertyEnum = ZEPListEnum<IZEPPropertyEnum, IZEPProperty>;

constexpr std::string_view kSeparator = "::";

// Calls `visit` for each non-empty "::" segment of `path`; stops early when it returns false.
template <class Visit>
bool ForEachSegment(std::string_view path, Visit&& visit) {
  while (!path.empty()) {
    const std::size_t end = path.find(kSeparator);
    const std::string_view segment = path.substr(0, end);
    if (!segment.empty() && !visit(segment)) return false;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + kSeparator.size());
  }
  return true;
}

void AppendProperties(const ZEPPropertyNamespace& node, bool withDescendants, PropertyEnum::List& list) {
  for (const auto& [name, property] : node.properties) list.push_back(property.Get());
  if (!withDescendants) return;
  for (const auto& [segment, child] : node.children) AppendProperties(*child, true, list);
}

}  // namespace

ZEPPropertyManager::ZEPPropertyManager() { root_.idCounter = &idCounter_; }

ZEPPropertyManager::~ZEPPropertyManager() = default;

ZEPPropertyNamespace* ZEPPropertyManager::Walk(std::string_view path) {
  // Callers tend to ask about one namespace many times in a row ("all::node" for every node).
  if (lastWalked_ != nullptr && path == lastWalked_->path) return lastWalked_;
  ZEPPropertyNamespace* node = &root_;
  bool any = false;
  ForEachSegment(path, [&](std::string_view segment) {
    any = true;
    const auto found = node->children.find(segment);
    if (found != node->children.end()) {
      node = found->second.get();
      return true;
    }
    auto child = std::make_unique<ZEPPropertyNamespace>();
    child->segment.assign(segment);
    if (!node->path.empty()) child->path.append(node->path).append(kSeparator);
    child->path.append(segment);
    child->idCounter = &idCounter_;
    child->parent = node;
    ZEPPropertyNamespace* raw = child.get();
    node->children.emplace(child->segment, std::move(child));
    node = raw;
    return true;
  });
  if (!any) return nullptr;
  lastWalked_ = node;
  return node;
}

ZEPResult ZEPPropertyManager::CreateProperty(const char* nameSpace, const char* name,
                                             IZEPProperty** property) {
  if (!ResetOut(property) || nameSpace == nullptr || name == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    ZEPPropertyNamespace* node = Walk(nameSpace);
    if (node == nullptr) return ZEP_E_NOT_FOUND;
    const std::string_view key(name);
    if (const auto found = node->properties.find(key); found != node->properties.end()) {
      *property = found->second.Get();
      return ZEP_S_EXISTS;
    }
    // Every allocation comes before the id is drawn, so that a failure leaves the counter alone.
    // The counter is never reset, so the id drawn is always the next index slot.
    auto created = ZEPPtr<ZEPProperty>::Adopt(new ZEPProperty(node->path.c_str(), name));
    std::string storedName(key);
    byId_.push_back(nullptr);
    ZEPProperty* raw = created.Get();
    try {
      node->properties.emplace(std::move(storedName), std::move(created));
    } catch (...) {
      byId_.pop_back();
      throw;
    }
    const std::int32_t id = idCounter_.Next();
    assert(static_cast<std::size_t>(id) + 1 == byId_.size());
    raw->SetId(id);
    byId_.back() = raw;
    *property = raw;
    return S_OK;
  });
}

ZEPResult ZEPPropertyManager::RemoveProperty(IZEPProperty* property) {
  if (property == nullptr) return E_INVALIDARG;
  return RemovePropertyByName(property->GetNamespace(), property->GetName());
}

ZEPResult ZEPPropertyManager::RemovePropertyByName(const char* nameSpace, const char* name) {
  if (nameSpace == nullptr || name == nullptr || *name == '\0') return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    ZEPPropertyNamespace* node = Walk(nameSpace);
    if (node == nullptr) return ZEP_E_NOT_FOUND;
    const auto found = node->properties.find(std::string_view(name));
    if (found == node->properties.end()) return E_UNEXPECTED;
    ZEPProperty* property = found->second.Detach();
    node->properties.erase(found);
    const std::int32_t id = property->GetId();
    if (id >= 0 && static_cast<std::size_t>(id) < byId_.size() && byId_[static_cast<std::size_t>(id)] == property) {
      byId_[static_cast<std::size_t>(id)] = nullptr;
    } else {
      for (IZEPProperty*& entry : byId_) {
        if (entry == property) entry = nullptr;
      }
    }
    return property->Release() == 0 ? S_OK : S_FALSE;
  });
}

ZEPResult ZEPPropertyManager::EnumNamespaceProperties(const char* nameSpace, bool withDescendants,
                                                      IZEPPropertyEnum** properties) {
  if (!ResetOut(properties)) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    ZEPPropertyNamespace* node = nameSpace != nullptr ? Walk(nameSpace) : nullptr;
    if (node == nullptr) return E_UNEXPECTED;
    PropertyEnum::List list;
    AppendProperties(*node, withDescendants, list);
    *properties = PropertyEnum::CreateSnapshot(std::move(list));
    return S_OK;
  });
}

ZEPResult ZEPPropertyManager::EnumAllProperties(IZEPPropertyEnum** properties) {
  if (!ResetOut(properties)) return E_INVALIDARG;
  return Guard([&] {
    PropertyEnum::List list;
    AppendProperties(root_, true, list);
    *properties = PropertyEnum::CreateSnapshot(std::move(list));
    return S_OK;
  });
}

ZEPResult ZEPPropertyManager::FindProperty(const char* nameSpace, const char* name, IZEPProperty** property) {
  if (!ResetOut(property) || nameSpace == nullptr || name == nullptr) return E_INVALIDARG;
  return Guard([&] {
    ZEPPropertyNamespace* node = Walk(nameSpace);
    if (node == nullptr) return ZEP_E_NOT_FOUND;
    const auto found = node->properties.find(std::string_view(name));
    if (found == node->properties.end()) return ZEP_E_NOT_FOUND;
    *property = found->second.Get();
    return ZEP_S_EXISTS;
  });
}

ZEPResult ZEPPropertyManager::FindPropertyById(std::int32_t id, IZEPProperty** property) {
  if (!ResetOut(property)) return E_INVALIDARG;
  if (id < 0 || static_cast<std::size_t>(id) >= byId_.size() || byId_[static_cast<std::size_t>(id)] == nullptr) {
    return ZEP_E_NOT_FOUND;
  }
  *property = byId_[static_cast<std::size_t>(id)];
  return S_OK;
}

ZEPResult CreatePropertyManager(IZEPPropertyManager** out) noexcept {
  if (!ResetOut(out)) return E_INVALIDARG;
  return Guard([&] {
    *out = new ZEPPropertyManager();
    return S_OK;
  });
}

}  // namespace zep
