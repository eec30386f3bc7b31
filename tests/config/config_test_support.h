// Shared pieces of the configuration tests: fixture paths, a manager on the reference host with
// a recording sink, and readers of what views and descriptors list.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/xml_config_manager.h"
#include "zep/config.h"
#include "zep/guids.h"
#include "zep/ptr.h"
#include "zephost/host.h"

namespace configtest {

inline std::string DataPath(const std::string& name) {
  return std::string(ZEP_CONFIG_DATA_DIR) + "/" + name;
}

// One recorded message as "[entry level] text", so that tests compare kind, level and text.
inline std::string Describe(const zephost::RecordedMessage& message) {
  return zephost::FormatMessageLine(message.entry, message.level, message.text);
}

inline std::vector<std::string> Lines(zephost::RecordingDebugSink* sink) {
  std::vector<std::string> lines;
  for (const zephost::RecordedMessage& message : sink->Messages()) lines.push_back(Describe(message));
  return lines;
}

// A configuration manager without model on a reference host that records its messages.
struct ManagerHost {
  ManagerHost() {
    zephost::ReferenceContextOptions options;
    options.messages = zephost::MessageSinkKind::Recording;
    options.progress = zephost::ProgressSinkKind::None;
    options.ruleResults = false;
    host = zephost::CreateReferenceContext(options);
    EXPECT_EQ(zep::CreateXMLConfigManager(host.context.Get(), nullptr, manager.GetAddressOf()), S_OK);
    host.messages->Clear();
  }

  ZEPResult Load(const std::string& file, IZEPXMLConfig** config = nullptr) {
    IZEPXMLConfig* ignored = nullptr;
    return manager->LoadConfigFile(DataPath(file).c_str(), config != nullptr ? config : &ignored);
  }

  IZEPXMLConfig* Config(const char* plugin) {
    IZEPXMLConfig* config = nullptr;
    manager->FindConfig(plugin, &config);
    return config;
  }

  std::vector<std::string> Messages() { return Lines(host.messages.Get()); }

  zephost::ReferenceContext host;
  ZEPPtr<IZEPXMLConfigManager> manager;
};

inline IZEPToolboxViewConfig* Toolbox(IZEPXMLConfig* config) {
  IZEPToolboxViewConfig* view = nullptr;
  config->GetToolboxViewConfig(&GUID_C9CBA3A2, &view);
  return view;
}

inline IZEPNodeDescriptor* Node(IZEPXMLConfig* config, const char* name) {
  IZEPNodeDescriptor* descriptor = nullptr;
  if (config != nullptr) config->GetNodeDescriptorByName(name, &descriptor);
  return descriptor;
}

inline IZEPPropertyDescriptor* Property(IZEPNodeDescriptor* node, const char* fullName) {
  IZEPPropertyDescriptor* descriptor = nullptr;
  if (node != nullptr) node->FindPropertyDescriptor(fullName, &descriptor);
  return descriptor;
}

// Category names, in order of creation.
inline std::vector<std::string> CategoryNames(IZEPToolboxViewConfig* toolbox) {
  std::vector<std::string> names;
  IZEPCategoryDescriptor* category = nullptr;
  for (ZEPResult r = toolbox->GetFirstCategory(&category); r == S_OK; r = toolbox->GetNextCategory(&category)) {
    names.emplace_back(category->GetName());
  }
  return names;
}

// Names of the node descriptors that a category lists, in order of addition.
inline std::vector<std::string> NodeNames(IZEPCategoryDescriptor* category) {
  std::vector<std::string> names;
  IZEPNodeDescriptor* node = nullptr;
  for (ZEPResult r = category->GetFirstNodeDescriptor(&node); r == S_OK; r = category->GetNextNodeDescriptor(&node)) {
    names.emplace_back(node->GetName());
  }
  return names;
}

// Names of the node descriptors of a configuration, in order of addition.
inline std::vector<std::string> NodeNames(IZEPXMLConfig* config) {
  std::vector<std::string> names;
  ZEPPtr<IZEPNodeDescriptorEnum> nodes;
  if (config->CreateInstance(&GUID_93D95989, nodes.PutVoid()) != S_OK) return names;
  IZEPNodeDescriptor* node = nullptr;
  for (ZEPResult r = nodes->GetFirst(&node); r == S_OK; r = nodes->GetNext(&node)) names.emplace_back(node->GetName());
  return names;
}

// "name expanded displayed" of each group, in order of creation.
inline std::vector<std::string> Groups(IZEPPropertyViewConfig* view) {
  std::vector<std::string> groups;
  IZEPGroupDescriptor* group = nullptr;
  for (ZEPResult r = view->GetFirstGroup(&group); r == S_OK; r = view->GetNextGroup(&group)) {
    groups.push_back(std::string(group->GetName()) + (group->IsExpanded() ? " expanded" : " collapsed") +
                     (group->IsDisplayed() ? " shown" : " hidden"));
  }
  return groups;
}

inline std::vector<std::string> MappedKeys(IZEPPropertyDescriptor* property) {
  std::vector<std::string> keys;
  const char* key = nullptr;
  for (ZEPResult r = property->GetFirstMappedStringKey(&key); r == S_OK; r = property->GetNextMappedStringKey(&key)) {
    keys.emplace_back(key);
  }
  return keys;
}

}  // namespace configtest
