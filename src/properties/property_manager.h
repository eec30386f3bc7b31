// ZEPPropertyManager: the registry of property definitions of a graph model, filed in a tree of
// "::" namespaces, with an index by id.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/reference.h"
#include "properties/id_manager.h"
#include "properties/instance_counter.h"
#include "properties/property.h"
#include "zep/ptr.h"
#include "zep/property.h"

namespace zep {

// One node of the namespace tree. Owns one reference on each of its properties and its children.
struct ZEPPropertyNamespace {
  std::map<std::string, ZEPPtr<ZEPProperty>, std::less<>> properties;
  std::map<std::string, std::unique_ptr<ZEPPropertyNamespace>, std::less<>> children;
  std::string segment;
  std::string path;
  ZEPId* idCounter = nullptr;  // the manager's, borrowed
  ZEPPropertyNamespace* parent = nullptr;
};

class ZEPPropertyManager final : public ZEPObject<IZEPPropertyManager>,
                                 public ZEPInstanceCounter<ZEPPropertyManager> {
 public:
  // Count 1, with the root namespace only.
  ZEPPropertyManager();

  ZEPResult CreateProperty(const char* nameSpace, const char* name, IZEPProperty** property) override;
  ZEPResult RemoveProperty(IZEPProperty* property) override;
  ZEPResult RemovePropertyByName(const char* nameSpace, const char* name) override;
  ZEPResult EnumNamespaceProperties(const char* nameSpace, bool withDescendants,
                                    IZEPPropertyEnum** properties) override;
  ZEPResult EnumAllProperties(IZEPPropertyEnum** properties) override;
  ZEPResult FindProperty(const char* nameSpace, const char* name, IZEPProperty** property) override;
  ZEPResult FindPropertyById(std::int32_t id, IZEPProperty** property) override;

 private:
  ~ZEPPropertyManager() override;

  // The node of a "::" path, created segment by segment where missing; null for a path without
  // any segment. Allocates only for the nodes it creates.
  ZEPPropertyNamespace* Walk(std::string_view path);

  ZEPPropertyNamespace root_;
  ZEPPropertyNamespace* lastWalked_ = nullptr;  // namespaces are never removed
  std::vector<IZEPProperty*> byId_;  // borrowed; ids are dense, a removed one leaves null
  ZEPId idCounter_;
};

// A new, empty property manager with count 1; E_INVALIDARG for a null out, E_OUTOFMEMORY.
ZEPResult CreatePropertyManager(IZEPPropertyManager** out) noexcept;

// Registers the standard properties of a graph model, in table order and with every column set;
// a registration that fails is skipped.
void RegisterStandardProperties(IZEPPropertyManager* manager) noexcept;

}  // namespace zep
