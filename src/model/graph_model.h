// ZEPGraphModel: the root of a document, the registry of its graphs and the factory of graphs,
// nodes and edges.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/instance_counter.h"
#include "foundation/messages.h"
#include "foundation/ordered_index.h"
#include "foundation/reference.h"
#include "foundation/small_text.h"
#include "model/model_internal.h"
#include "properties/id_manager.h"
#include "properties/property_manager.h"
#include "zep/base.h"
#include "zep/config.h"
#include "zep/graphml.h"
#include "zep/host.h"
#include "zep/layout.h"
#include "zep/model.h"
#include "zep/notification.h"
#include "zep/property.h"
#include "zep/ptr.h"

class IZEPContext;

namespace zep {

class ZEPGraph;
class ZEPGraphMLRW;
class CGraphmlReaderWOUpdate;
class ZEPSelectionSerializer;

class ZEPGraphModel final : public ZEPObject<IZEPGraphModel>,
                            public IGraphModelInternal,
                            public ZEPInstanceCounter<ZEPGraphModel> {
 public:
  // `result` receives the construction result; the model is usable only when it is not a
  // failure. The context is borrowed: the host keeps it alive longer than the model.
  ZEPGraphModel(IZEPContext* context, const char* name, ZEPResult* result);

  // IZEPModel
  const char* GetName() override;
  ZEPResult Load(const char* path, std::uint32_t flags) override;
  ZEPResult Save(const char* path) override;
  ZEPResult CreateInstance(const GUID* kind, void** object) override;
  ZEPResult QueryObject(const GUID* iid, void** object) override;
  ZEPResult Clear() override;
  ZEPResult LoadConfiguration(const char* directory) override;
  void SetName(const char* fileName) override;
  ZEPResult Paste(const char* text, GUID* kind, void** object) override;

  // IZEPGraphModel
  ZEPResult AddGraph(IZEPGraph* graph) override;
  ZEPResult FindGraphByGraphmlId(const char* graphmlId, IZEPGraph** graph) override;
  ZEPResult FindGraphByName(const char* name, IZEPGraph** graph) override;
  ZEPResult RemoveGraph(IZEPGraph* graph) override;
  void SetFlags(std::uint64_t bits) override;
  void ClearFlags(std::uint64_t bits) override;
  std::uint64_t GetFlags() override;
  ZEPResult EnumGraphs(const GUID* kind, IZEPGraphEnum** graphs) override;

  // IGraphModelInternal
  std::int32_t NextObjectId() override;
  void HoldPastedId(std::int32_t id) override;
  std::uint32_t NextNameNumber(const char* text) override;
  std::string UniqueName(const char* text) override;
  std::string FreeNumberedName(const char* text) override;
  ZEPResult RenameGraph(IZEPGraph* graph, const char* newName) override;
  ZEPResult RegisterSubgraph(IZEPGraph* graph) override;
  ZEPResult UnregisterSubgraph(IZEPGraph* graph) override;
  ZEPResult InitializeNode(IZEPNode* node) override;
  ZEPResult RegisterDescriptorProperty(IZEPPropertyDescriptor* descriptor) override;

  IZEPGraphModel* GraphModel() noexcept override { return this; }
  IZEPPropertyManager* PropertyManager() const noexcept override { return propertyManager_.Get(); }
  IMURModelNotification* Broadcaster() const noexcept override { return broadcaster_.Get(); }
  ZEPResult FindNodeProperties(IZEPPropertyManager* manager, NodeProperties& properties) override;
  ZEPKnownProperty& NodeGraphmlIdProperty() noexcept override { return nodeGraphmlIdProperty_; }
  ZEPKnownProperty& EdgeGraphmlIdProperty() noexcept override { return edgeGraphmlIdProperty_; }
  bool IsNodeNameInUse(std::string_view name) const override;
  void CountNodeName(std::string_view name) override;
  void UncountNodeName(std::string_view name) override;
  void GraphmlIdChanged(IZEPGraph* graph, const std::string& oldGraphmlId) override;

  IZEPIdManager* IdManager() const noexcept { return idManager_.Get(); }

 private:
  ~ZEPGraphModel() override;

  // Construction steps that can fail; the first failure is the construction result.
  ZEPResult Construct();
  // Sets the graph property defaults of every plugin configuration on `graph` where it has no
  // value yet.
  ZEPResult ApplyGraphDefaults(IZEPGraph* graph);
  // The node descriptor of a typed node, borrowed from its configuration.
  ZEPResult FindNodeDescriptor(IZEPNode* node, IZEPNodeDescriptor** descriptor);
  ZEPResult InitializePorts(IZEPNode* node, IZEPNodeDescriptor* descriptor, std::uint32_t direction);
  // Registers the descriptor's properties for the node's type and gives the node their defaults.
  ZEPResult InitializeProperties(IZEPNode* node, IZEPNodeDescriptor* descriptor);
  ZEPResult InitializeProperty(IZEPNode* node, const char* plugin, const char* type, IZEPPropertyDescriptor* property);
  // Registers the properties of every descriptor of a configuration just loaded.
  void RegisterConfigProperties(IZEPXMLConfig* config);
  // A top-level graph's nodes enter or leave the name count.
  void CountGraphNodes(ZEPGraph* graph, bool count);
  // Takes the graphs out of the indexes (the caller releases them).
  std::vector<ZEPGraph*> TakeAllGraphs();

  using GraphIndex = std::map<std::string, ZEPGraph*, std::less<>>;

  IZEPContext* context_;
  std::string name_;
  ZEPPtr<IZEPPropertyManager> propertyManager_;
  // The top-level graphs; the GraphML-id index holds the model's reference.
  GraphIndex graphsByName_;
  GraphIndex graphsByGraphmlId_;
  // Graphs held by subgraph nodes; the GraphML-id index holds the model's reference.
  GraphIndex subgraphsByName_;
  GraphIndex subgraphsByGraphmlId_;
  std::uint64_t flags_ = ZEP_MODEL_FLAG_INITIAL | ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL;
  ZEPId objectIds_;
  // Ids that pasted edges kept and that the counter has not passed yet (see HoldPastedId).
  std::unordered_set<std::int32_t> heldIds_;
  std::unique_ptr<ZEPSelectionSerializer> serializer_;
  ZEPPtr<IZEPUserDefinedDataTypeManager> userTypes_;
  ZEPPtr<IZEPXMLConfigManager> configManager_;
  ZEPPtr<IZEPIdManager> idManager_;
  ZEPPtr<ZEPGraphMLRW> readerWriter_;
  ZEPPtr<IMURModelNotification> broadcaster_;
  ZEPPtr<IZEPLayout> layout_;
  Messages messages_;
  ZEPPtr<CGraphmlReaderWOUpdate> helper_;
  // Counters of numbered unique names, by base text.
  std::map<std::string, ZEPId, std::less<>> nameCounters_;
  ZEPKnownProperty nodeTypeProperty_{"all::node", "node_type"};
  ZEPKnownProperty pluginProperty_{"all::node", "plugin"};
  ZEPKnownProperty objectNameProperty_{"all::node", "object_name"};
  ZEPKnownProperty subgraphReferenceProperty_{"all::node::zep::subgraph_node", "subgraph_reference"};
  ZEPKnownProperty nodeGraphmlIdProperty_{"all::node", "graphml_id"};
  ZEPKnownProperty edgeGraphmlIdProperty_{"all::edge", "graphml_id"};
  // How many nodes of the top-level graphs carry each name.
  OrderedIndex<SmallText, std::uint32_t> nodeNames_;
};

// Creates a model with count 1. S_OK with the model in `model` whenever an object exists, also
// when its construction failed: `constructionResult` tells, and the caller releases a model
// whose construction failed. E_OUTOFMEMORY and null when no object could be made.
ZEPResult CreateGraphModel(IZEPContext* context, const char* name, ZEPGraphModel** model,
                           ZEPResult* constructionResult) noexcept;

}  // namespace zep
