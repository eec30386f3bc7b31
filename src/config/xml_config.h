// ZEPXMLConfig: the node descriptors, graph property descriptors and views of one plugin.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/view_config.h"
#include "foundation/instance_counter.h"
#include "foundation/reference.h"
#include "model/model_internal.h"
#include "properties/id_manager.h"
#include "zep/config.h"
#include "zep/ptr.h"

namespace zep {

class ZEPXMLConfig final : public ZEPObject<IZEPXMLConfig>,
                           public ZEPInstanceCounter<ZEPXMLConfig> {
 public:
  // The model is borrowed and may be null (then descriptors register no property).
  // Throws std::bad_alloc.
  ZEPXMLConfig(const char* pluginName, IGraphModelInternal* model);

  const char* GetName() override;
  ZEPResult GetNodePropertyViewConfig(const GUID* iid, IZEPPropertyViewConfig** view) override;
  ZEPResult GetGraphPropertyViewConfig(const GUID* iid, IZEPPropertyViewConfig** view) override;
  ZEPResult GetToolboxViewConfig(const GUID* iid, IZEPToolboxViewConfig** view) override;
  ZEPResult CreateInstance(const GUID* iid, void** object) override;
  ZEPResult AddDescriptor(const GUID* iid, void* descriptor) override;
  ZEPResult GetNodeDescriptorByTypeId(std::int32_t typeId,
                                      IZEPNodeDescriptor** descriptor) override;
  ZEPResult GetNodeDescriptorByName(const char* name, IZEPNodeDescriptor** descriptor) override;
  ZEPResult GetNodeDescriptorByNodeType(const char* nodeType,
                                        IZEPNodeDescriptor** descriptor) override;
  ZEPResult FindNodeDescriptorsByNodeType(const char* nodeType,
                                          IZEPNodeDescriptorEnum** descriptors) override;

  // AddDescriptor of a node descriptor. `adopted` tells whether the configuration took over the
  // caller's reference: it does whenever the descriptor entered the list, also when a later
  // step (the node type, the property registration) fails.
  ZEPResult AddNodeDescriptor(IZEPNodeDescriptor* descriptor, bool* adopted);
  ZEPResult AddGraphPropertyDescriptor(IZEPPropertyDescriptor* descriptor);

  const std::string& PluginName() const { return pluginName_; }
  // The node descriptors of `nodeType` in order of addition, borrowed; null when there are none.
  // FindNodeDescriptorsByNodeType without the enumerator, for the model's set-up of every node.
  const std::vector<IZEPNodeDescriptor*>* NodeDescriptorsOfType(std::string_view nodeType) const noexcept {
    const auto it = byNodeType_.find(nodeType);
    return it == byNodeType_.end() || it->second.empty() ? nullptr : &it->second;
  }

 private:
  ~ZEPXMLConfig() override;

  std::string pluginName_;
  ZEPId autoIds_;
  ZEPPtr<ZEPPropertyViewConfig> nodePropertyView_;
  ZEPPtr<ZEPPropertyViewConfig> graphPropertyView_;
  ZEPPtr<ZEPToolboxViewConfig> toolboxView_;
  // One reference per node descriptor, in order of addition; the indexes borrow.
  std::vector<IZEPNodeDescriptor*> nodes_;
  std::map<std::int32_t, IZEPNodeDescriptor*> byTypeId_;
  std::map<std::string, IZEPNodeDescriptor*, std::less<>> byName_;
  std::map<std::string, std::vector<IZEPNodeDescriptor*>, std::less<>> byNodeType_;
  // One reference per graph property descriptor, in order of addition; the index borrows.
  std::vector<IZEPPropertyDescriptor*> graphProperties_;
  std::map<std::string, IZEPPropertyDescriptor*, std::less<>> graphPropertyIndex_;
  IGraphModelInternal* model_;
};

}  // namespace zep
