// Shared helpers of the property tests.
#pragma once

#include <string>
#include <vector>

#include "properties/property_manager.h"
#include "zep/ptr.h"
#include "zep/property.h"

namespace zep_test {

// A manager with the standard properties, as a fresh graph model has it.
inline ZEPPtr<IZEPPropertyManager> MakeStandardManager() {
  ZEPPtr<IZEPPropertyManager> manager;
  if (zep::CreatePropertyManager(manager.GetAddressOf()) == S_OK) zep::RegisterStandardProperties(manager.Get());
  return manager;
}

// What an enumerator delivers, by full name, in order.
inline std::vector<std::string> FullNames(IZEPPropertyEnum* properties) {
  std::vector<std::string> names;
  if (properties == nullptr) return names;
  IZEPProperty* property = nullptr;
  for (ZEPResult r = properties->GetFirst(&property); r == S_OK; r = properties->GetNext(&property)) {
    names.emplace_back(property->GetFullName());
  }
  return names;
}

}  // namespace zep_test
