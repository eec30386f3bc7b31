/*
 * Keeps a registry of plugin configurations by name and fills them from XML documents. A load
 * parses the file, reads the plugin name from the root element's attribute, and then either
 * extends the configuration registered under that name or builds a new one, which is registered
 * only after its file was read successfully. The list holds the references and gives the
 * enumeration order while the index points at the same objects, so additions and removals must
 * change both. Enumeration uses one cursor inside the manager, so its callers share a single
 * position.
 */
#include "config/xml_config_manager.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "config/plugin_file_reader.h"
#include "config/xml_config.h"
#include "foundation/guard.h"
#include "foundation/query.h"
#include "zep/common.h"
#include "zep/guids.h"

namespace zep {

namespace {

// Clears the load-in-progress mark and the document however a load ends.
class LoadScope {
 public:
  LoadScope(bool& loading, ZEPPtr<IZEPXMLDocument>& document)
      : loading_(loading), document_(document) {
    loading_ = true;
  }
  ~LoadScope() {
    // The document goes first, while the mark is still set: a call that re-enters during its
    // release is still refused.
    document_.Reset();
    loading_ = false;
  }
  LoadScope(const LoadScope&) = delete;
  LoadScope& operator=(const LoadScope&) = delete;

 private:
  bool& loading_;
  ZEPPtr<IZEPXMLDocument>& document_;
};

}  // namespace

// A constructor returns nothing, so the outcome goes through `result`, which the creator must
// check before using the object. The sink is fetched before the services so that a missing service
// can be reported.
ZEPXMLConfigManager::ZEPXMLConfigManager(IZEPContext* context, IGraphModelInternal* model,
                                         ZEPResult* result)
    : context_(context), model_(model) {
  *result = Guard([&]() -> ZEPResult {
    if (context_ == nullptr) return E_INVALIDARG;
    // The sink is optional: without one the manager is silent.
    messages_ = Messages::Of(context_);
    ZEPResult r = Query(context_, GUID_53728FD3, parser_);
    if (ZEPFailed(r)) {
      messages_.Error("Unable to find XML parser to parse configuration files.");
      return r;
    }
    r = Query(context_, GUID_ACD82182, translator_);
    if (ZEPFailed(r)) {
      messages_.Error("Unable to find property data type translator interface.");
      return r;
    }
    r = ZEPCreateUserDefinedDataTypeManager(context_, &GUID_E4DD7720,
                                            userTypes_.PutVoid());
    // Success without an object counts as failure too, and both give E_UNEXPECTED, whereas the two
    // queries above pass on their own code.
    if (ZEPFailed(r) || !userTypes_) {
      messages_.Error("Unable to find user defined data type manager interface.");
      return E_UNEXPECTED;
    }
    // ReadPluginFile gets this table by address, so it must stay in place during a load.
    // "spin-box", for example, maps to 3.
    editorKinds_ = {{"single-line", 1}, {"multi-line", 2},    {"spin-box", 3},
                    {"boolean", 4},     {"multi-value", 5},   {"file-selector", 6},
                    {"code", 7},        {"hexadecimal", 8},   {"user-defined", 9}};
    return S_OK;
  });
}

ZEPXMLConfigManager::~ZEPXMLConfigManager() {
  for (ZEPXMLConfig* config : configs_) config->Release();
}

// `pluginName` must not be null, because a string_view cannot be built from a null pointer; the
// callers check first.
ZEPXMLConfig* ZEPXMLConfigManager::Find(const char* pluginName) const {
  const auto it = index_.find(std::string_view(pluginName));
  return it != index_.end() ? it->second : nullptr;
}

ZEPXMLConfig* ZEPXMLConfigManager::NewConfig(const char* pluginName, ZEPResult* result) {
  ZEPXMLConfig* config = nullptr;
  *result = Guard([&] {
    config = new ZEPXMLConfig(pluginName, model_);
    return S_OK;
  });
  return config;
}

// The name must not be registered yet, as emplace would keep the old entry; callers try Find
// first. Reserving up front means push_back cannot throw once the index has its entry, so the two
// never disagree. No reference is added: the caller's Detach afterwards leaves its own to the
// list.
void ZEPXMLConfigManager::Register(ZEPXMLConfig* config) {
  configs_.reserve(configs_.size() + 1);
  index_.emplace(config->PluginName(), config);
  configs_.push_back(config);
}

ZEPResult ZEPXMLConfigManager::LoadConfigFile(const char* path, IZEPXMLConfig** config) {
  if (path == nullptr || !ResetOut(config)) return E_INVALIDARG;
  // The held document marks a load under way; a call from inside it (a message sink, say)
  // must not start a second one.
  if (loading_) return E_UNEXPECTED;
  // The scope starts only after the check above. Started earlier, a refused nested call would drop
  // the outer load's document and clear its mark on return.
  LoadScope scope(loading_, document_);
  return Guard([&] { return LoadConfigFileLocked(path, config); });
}

ZEPResult ZEPXMLConfigManager::LoadConfigFileLocked(const char* path, IZEPXMLConfig** config) {
  // The host's sink as it is now, or silence when it has none.
  messages_ = Messages::Of(context_);

  ZEPResult result = parser_->LoadFile(path, document_.ReleaseAndGetAddressOf());
  // A parser that reports success but yields no document must not pass as a success, hence the
  // substitute code.
  if (ZEPFailed(result) || !document_) {
    messages_.Error("Unable to open file '%s' for read", path);
    return ZEPFailed(result) ? result : E_UNEXPECTED;
  }
  result = document_->Parse();
  if (ZEPFailed(result)) {
    messages_.Error("Unable to parse XML file '%s'", path);
    return result;
  }
  IZEPXMLElement* root = nullptr;
  result = document_->GetRootElement(&root);
  if (ZEPFailed(result)) return result;
  if (root == nullptr) return ZEP_E_INVALID_DATA;
  const char* plugin = nullptr;
  if (ZEPFailed(root->GetAttribute("plugin", &plugin)) || plugin == nullptr) {
    messages_.Error("Invalid XML configuration document (%s)", path);
    return ZEP_E_INVALID_DATA;
  }

  const PluginFileServices services{messages_, translator_.Get(), userTypes_.Get(), &editorKinds_};
  if (ZEPXMLConfig* existing = Find(plugin)) {
    // What the file added before a failure stays: earlier files made this configuration.
    result = ReadPluginFile(services, *existing, root);
    if (ZEPFailed(result)) return result;
    *config = existing;
    return S_OK;
  }

  // Until Detach, the smart pointer owns the configuration, so an early return or an exception
  // releases it.
  ZEPPtr<ZEPXMLConfig> created = ZEPPtr<ZEPXMLConfig>::Adopt(NewConfig(plugin, &result));
  if (ZEPFailed(result)) return result;
  if (!created) return E_OUTOFMEMORY;
  // A new configuration whose file fails is released whole: nothing of it stays registered.
  result = ReadPluginFile(services, *created, root);
  if (ZEPFailed(result)) return result;
  Register(created.Get());
  *config = created.Detach();
  return S_OK;
}

ZEPResult ZEPXMLConfigManager::GetOrCreateConfig(const char* pluginName, IZEPXMLConfig** config) {
  if (pluginName == nullptr || !ResetOut(config)) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    if (ZEPXMLConfig* existing = Find(pluginName)) {
      *config = existing;
      return S_OK;
    }
    ZEPResult result = S_OK;
    ZEPPtr<ZEPXMLConfig> created = ZEPPtr<ZEPXMLConfig>::Adopt(NewConfig(pluginName, &result));
    if (ZEPFailed(result)) return result;
    if (!created) return E_OUTOFMEMORY;
    Register(created.Get());
    *config = created.Detach();
    return S_OK;
  });
}

ZEPResult ZEPXMLConfigManager::FindConfig(const char* pluginName, IZEPXMLConfig** config) {
  if (pluginName == nullptr || !ResetOut(config)) return E_INVALIDARG;
  ZEPXMLConfig* found = Find(pluginName);
  if (found == nullptr) return ZEP_E_NOT_FOUND;
  *config = found;
  return S_OK;
}

// The manager lets go of the configuration; whoever still holds a reference keeps it alive.
ZEPResult ZEPXMLConfigManager::RemoveConfig(const char* pluginName) {
  if (pluginName == nullptr) return E_INVALIDARG;
  const auto entry = index_.find(std::string_view(pluginName));
  if (entry == index_.end()) return ZEP_E_NOT_FOUND;
  ZEPXMLConfig* config = entry->second;
  // The position in the list is needed as well as the index entry, because the shared cursor may
  // have to move.
  const auto position = std::find(configs_.begin(), configs_.end(), config);
  if (position != configs_.end()) {
    const auto at = static_cast<std::size_t>(position - configs_.begin());
    // Keeps an enumeration from skipping an element. With A, B, C and the cursor at 2, removing A
    // shifts C to position 1; the cursor drops to 1 and the next call returns C. Removing at or
    // after the cursor needs no change.
    if (at < cursor_) --cursor_;
    configs_.erase(position);
  }
  index_.erase(entry);
  // Released last, since this may destroy the configuration that both containers pointed to.
  config->Release();
  return S_OK;
}

ZEPResult ZEPXMLConfigManager::GetFirstConfig(IZEPXMLConfig** config) {
  if (!ResetOut(config)) return E_INVALIDARG;
  cursor_ = 0;
  return GetNextConfig(config);
}

ZEPResult ZEPXMLConfigManager::GetNextConfig(IZEPXMLConfig** config) {
  if (!ResetOut(config)) return E_INVALIDARG;
  // The end gives S_FALSE, not an error, so loops should test for S_OK. The cursor rests at the
  // size: after three configurations it is 3, and a fourth registered later is returned by the
  // next call.
  if (cursor_ >= configs_.size()) {
    cursor_ = configs_.size();
    return S_FALSE;
  }
  *config = configs_[cursor_++];
  return S_OK;
}

ZEPResult CreateXMLConfigManager(IZEPContext* context, IGraphModelInternal* model,
                                 IZEPXMLConfigManager** out) noexcept {
  // ResetOut is evaluated first, so `out` is reset even when the context is null.
  if (!ResetOut(out) || context == nullptr) return E_INVALIDARG;
  return Guard([&] {
    ZEPResult result = S_OK;
    // Adopted before the result is checked, so a manager whose construction reported a failure is
    // released on return.
    ZEPPtr<ZEPXMLConfigManager> manager =
        ZEPPtr<ZEPXMLConfigManager>::Adopt(new ZEPXMLConfigManager(context, model, &result));
    if (ZEPFailed(result)) return result;
    *out = manager.Detach();
    return S_OK;
  });
}

}  // namespace zep
