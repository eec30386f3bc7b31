// Reading a node specification file of a plugins directory into the model's configuration, then
// giving a node every node kind it declared (which builds the ports that the file asks for).
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "harness_support.h"
#include "zep/config.h"

// Writes each input as a plug-in file into the scratch directory, loads that directory into a new
// model, then walks the model's configurations and the node descriptors of each. Every named
// descriptor gets a node of its own, typed with the configuration's name and the descriptor's
// name. The results of loading and typing are ignored, so a rejected file simply ends the run with
// 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string base = [] {
    std::error_code ignored;
    std::filesystem::create_directories(zepfuzz::ScratchPath("config/plugins"), ignored);
    return zepfuzz::ScratchPath("config");
  }();
  // The path is the same for each input and the file is truncated on opening, so nothing of the
  // previous input remains in it.
  zepfuzz::WriteFile(base + "/plugins/fuzz.xml", std::string_view(reinterpret_cast<const char*>(data), size));

  const zephost::ReferenceContext host = zepfuzz::SilentHost();
  // Made directly, since ConfiguredModel would also load the base, test and lab kinds.
  ZEPPtr<IZEPGraphModel> model;
  if (ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, model.GetAddressOf()) != S_OK) return 0;
  (void)model->LoadConfiguration(base.c_str());

  ZEPPtr<IZEPXMLConfigManager> manager;
  if (ZEPFailed(model->QueryObject(&GUID_D75CB38A, manager.PutVoid())) || !manager) return 0;
  IZEPXMLConfig* config = nullptr;
  for (ZEPResult c = manager->GetFirstConfig(&config); c == S_OK && config != nullptr; c = manager->GetNextConfig(&config)) {
    const std::string plugin = config->GetName() != nullptr ? config->GetName() : "";
    ZEPPtr<IZEPNodeDescriptorEnum> descriptors;
    if (config->CreateInstance(&GUID_93D95989, descriptors.PutVoid()) != S_OK || !descriptors) continue;
    IZEPNodeDescriptor* descriptor = nullptr;
    for (ZEPResult d = descriptors->GetFirst(&descriptor); d == S_OK; d = descriptors->GetNext(&descriptor)) {
      if (descriptor == nullptr || descriptor->GetName() == nullptr) continue;
      ZEPPtr<IZEPNode> node;
      if (ZEPFailed(model->CreateInstance(&GUID_0E8D4F0A, node.PutVoid())) || !node) continue;
      (void)node->SetType(plugin.c_str(), descriptor->GetName());
    }
  }
  return 0;
}
