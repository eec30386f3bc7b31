// Reading the root element of a node specification file into a plugin configuration.
#pragma once

#include "config/xml_config_manager.h"

namespace zep {

class ZEPXMLConfig;

// What the reading needs from the manager; all borrowed.
struct PluginFileServices {
  const Messages& messages;
  IZEPPropertyDataTypeTranslator* translator;
  IZEPUserDefinedDataTypeManager* userTypes;
  const EditorKindTable* editorKinds;
};

// Reads the views, graph properties and nodes of `root` (whose "plugin" attribute named
// `config`) into `config`. What was added before a failure stays in the configuration.
ZEPResult ReadPluginFile(const PluginFileServices& services, ZEPXMLConfig& config,
                            IZEPXMLElement* root) noexcept;

}  // namespace zep
