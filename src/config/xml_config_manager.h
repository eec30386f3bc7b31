// ZEPXMLConfigManager: one plugin configuration per plugin name, filled from the plugins' node
// specification files.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/reference.h"
#include "model/model_internal.h"
#include "zep/config.h"
#include "zep/host.h"
#include "zep/property.h"
#include "zep/ptr.h"
#include "zep/xml.h"

namespace zep {

class ZEPXMLConfig;

// The editor kind codes by their names in specification files.
using EditorKindTable = std::map<std::string, std::uint32_t, std::less<>>;

class ZEPXMLConfigManager final : public ZEPObject<IZEPXMLConfigManager> {
 public:
  // `result` receives the construction result; the manager is usable only when it is not a
  // failure. The context and the model are borrowed; the model may be null (then no property
  // is registered for the descriptors).
  ZEPXMLConfigManager(IZEPContext* context, IGraphModelInternal* model, ZEPResult* result);

  ZEPResult LoadConfigFile(const char* path, IZEPXMLConfig** config) override;
  ZEPResult GetOrCreateConfig(const char* pluginName, IZEPXMLConfig** config) override;
  ZEPResult FindConfig(const char* pluginName, IZEPXMLConfig** config) override;
  ZEPResult RemoveConfig(const char* pluginName) override;
  ZEPResult GetFirstConfig(IZEPXMLConfig** config) override;
  ZEPResult GetNextConfig(IZEPXMLConfig** config) override;

 private:
  ~ZEPXMLConfigManager() override;

  ZEPResult LoadConfigFileLocked(const char* path, IZEPXMLConfig** config);
  ZEPXMLConfig* Find(const char* pluginName) const;
  // A new configuration, or null after reporting why; `result` tells.
  ZEPXMLConfig* NewConfig(const char* pluginName, ZEPResult* result);
  void Register(ZEPXMLConfig* config);

  IZEPContext* context_;
  Messages messages_;
  ZEPPtr<IZEPXMLParser> parser_;
  ZEPPtr<IZEPPropertyDataTypeTranslator> translator_;
  ZEPPtr<IZEPUserDefinedDataTypeManager> userTypes_;
  IGraphModelInternal* model_;
  // One reference per configuration, in creation order; the index borrows.
  std::vector<ZEPXMLConfig*> configs_;
  std::map<std::string, ZEPXMLConfig*, std::less<>> index_;
  std::size_t cursor_ = 0;
  // Set while a file is read; marks a load in progress.
  ZEPPtr<IZEPXMLDocument> document_;
  bool loading_ = false;
  EditorKindTable editorKinds_;
};

// Creates the configuration manager of `model` (which may be null) with count 1. E_INVALIDARG for
// a null context or out; a failed construction gives its result and null.
ZEPResult CreateXMLConfigManager(IZEPContext* context, IGraphModelInternal* model,
                                 IZEPXMLConfigManager** out) noexcept;

}  // namespace zep
