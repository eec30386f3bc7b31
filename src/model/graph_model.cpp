/*
 * Holds the model's graphs and the services they share. Top-level graphs and subgraphs sit in
 * separate pairs of indexes, by GraphML identifier and by name, and one reference covers both
 * entries of a pair. Ids run from NextObjectId through the graph to a reservation in the id
 * manager, and must be given back before the counter restarts. LoadConfiguration reads XML
 * configurations, whose descriptors become registered properties and later fill in the defaults of
 * new graphs and nodes, so it has to run before the objects it should affect are set up. Node
 * names of top-level graphs are counted so that numbered names can avoid them.
 */
#include "model/graph_model.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "config/node_descriptor.h"
#include "config/xml_config.h"
#include "config/xml_config_manager.h"
#include "foundation/for_each.h"
#include "foundation/guard.h"
#include "foundation/list_enum.h"
#include "foundation/ours.h"
#include "foundation/query.h"
#include "foundation/text.h"
#include "graphml/graphml_rw.h"
#include "layout/layout.h"
#include "model/edge.h"
#include "model/graph.h"
#include "model/model_notification.h"
#include "model/node.h"
#include "model/selection_serializer.h"
#include "properties/property_manager.h"
#include "properties/value_text.h"
#include "zep/common.h"
#include "zep/guids.h"
#include "zep/module.h"

namespace zep {

namespace {

using GraphEnum = ZEPListEnum<IZEPGraphEnum, IZEPGraph>;

// Serves both as the extension Load and Save ask the reader/writer for and as the suffix SetName
// takes off and puts back.
constexpr std::string_view kExtension = ".graphml";
// Raised when a graph or subgraph gets registered; RenameGraph and RemoveGraph raise the modified
// bit alone.
constexpr std::uint64_t kStructureChanged = ZEP_MODEL_FLAG_MODIFIED | ZEP_MODEL_FLAG_STRUCTURE;

// Whether the node's value of (nameSpace, name) reads as text, as GetPropertyValueText would
// tell; `property`, when known, is the one registered under them, whose value is checked without
// rendering it.
bool HasTextValue(IZEPNode* node, IZEPProperty* property, const char* nameSpace, const char* name) {
  // Without a registered property there is no data type to check against, so the lookup goes by
  // name and renders the text.
  if (property == nullptr) {
    const char* text = nullptr;
    return ZEPSucceeded(node->GetPropertyValueText(nameSpace, name, &text));
  }
  ZEPPropertyValue value{};
  // A success code other than S_OK also counts as having no value here.
  if (node->GetPropertyValue(property, &value) != S_OK) return false;
  const std::uint32_t kind = ValueKindOf(property->GetDataType());
  // The first test matters because a value that was never filled in could otherwise equal a data
  // type whose own kind is ZEP_VALUE_NONE.
  return kind != ZEP_VALUE_NONE && value.valueKind == kind;
}

}  // namespace

// Callers have to expect null for a model that is not a ZEPGraphModel, just as this code tests
// what Ours returns for graphs and nodes.
IGraphModelInternal* InternalOf(IZEPGraphModel* model) noexcept { return Ours<ZEPGraphModel>(model); }

// A failed Construct does not undo the object: it stays partly built, with the failure in
// `result`, and whoever created it still has to release it. That is why other methods and the
// destructor test members for null.
ZEPGraphModel::ZEPGraphModel(IZEPContext* context, const char* name, ZEPResult* result)
    : context_(context), name_(OrEmpty(name)) {
  const ZEPResult constructed = Guard([&] { return Construct(); });
  if (result != nullptr) *result = constructed;
}

// Builds the services in order of need and stops at a failure, which leaves the later members
// null. The property and id managers come first because graphs, nodes and the standard properties
// rely on them.
ZEPResult ZEPGraphModel::Construct() {
  if (context_ == nullptr) return E_INVALIDARG;

  ZEPResult result = CreatePropertyManager(propertyManager_.GetAddressOf());
  if (ZEPFailed(result)) return result;
  result = CreateIdManager(idManager_.GetAddressOf());
  if (ZEPFailed(result)) return result;
  // Registered ahead of any configuration: RegisterDescriptorProperty leaves a property that
  // exists already alone, so the settings made here win over a descriptor of the same property.
  RegisterStandardProperties(propertyManager_.Get());

  serializer_ = std::make_unique<ZEPSelectionSerializer>(this, &result);
  if (ZEPFailed(result)) return result;

  result = ZEPCreateUserDefinedDataTypeManager(context_, &GUID_E4DD7720, userTypes_.PutVoid());
  if (ZEPFailed(result)) return result;

  result = CreateXMLConfigManager(context_, this, configManager_.GetAddressOf());
  if (ZEPFailed(result)) return result;
  readerWriter_ = ZEPPtr<ZEPGraphMLRW>::Adopt(new ZEPGraphMLRW(context_, &result));
  if (ZEPFailed(result)) return result;
  // A plain back pointer to this model; the destructor sets it to null again.
  readerWriter_->BindModel(this);
  // The pointer is tested before `result`, because after a failed allocation the constructor never
  // ran and `result` still holds the previous success.
  helper_ = ZEPPtr<CGraphmlReaderWOUpdate>::Adopt(new (std::nothrow) CGraphmlReaderWOUpdate(context_, &result));
  if (!helper_) return E_OUTOFMEMORY;
  if (ZEPFailed(result)) return result;
  helper_->BindModel(this);

  ZEPPtr<IZEPPluginRegistry> registry;
  result = Query(context_, GUID_7B6ADF96, registry);
  if (ZEPFailed(result)) return result;
  registry->Register("readers", &GUID_0590C57D, static_cast<IZEPFileReader*>(readerWriter_.Get()));
  // A failure here is not returned at once. The broadcaster is still set up, the layout is then
  // skipped, and the failure comes back at the end of the method.
  result = registry->Register("writers", &GUID_B5F9C56F, static_cast<IZEPFileWriter*>(readerWriter_.Get()));

  MURModelNotification* broadcaster = nullptr;
  ZEPResult notification = S_OK;
  if (ZEPFailed(CreateModelNotification(context_, &broadcaster, &notification)) || broadcaster == nullptr) {
    return E_OUTOFMEMORY;
  }
  // Adopted before the construction result is looked at, so that an object whose construction
  // failed is released on the way out.
  auto created = ZEPPtr<MURModelNotification>::Adopt(broadcaster);
  if (ZEPFailed(notification)) return notification;
  // Takes a reference of its own; the one held by `created` ends with this method.
  broadcaster_ = ZEPPtr<IMURModelNotification>::Share(created.Get());

  if (ZEPSucceeded(result)) result = ZEPCreateCustomLayout(context_, &GUID_EF79EDD9, layout_.GetAddressOf());
  return result;
}

// The graphs have to be taken out of the indexes first, while the id manager is still there to
// take their ids back. Their references are dropped after the model's services; that works because
// a graph holds its own references on the id manager and the broadcaster.
ZEPGraphModel::~ZEPGraphModel() {
  std::vector<ZEPGraph*> graphs;
  GuardVoid([&] { graphs = TakeAllGraphs(); });
  idManager_.Reset();
  propertyManager_.Reset();
  configManager_.Reset();
  // The host's registry may keep the reader/writer alive beyond this model.
  if (readerWriter_) readerWriter_->BindModel(nullptr);
  // QueryObject hands out counted references to the helper, so it too can outlive the model and
  // must not keep pointing at it.
  if (helper_) helper_->BindModel(nullptr);
  readerWriter_.Reset();
  helper_.Reset();
  userTypes_.Reset();
  broadcaster_.Reset();
  layout_.Reset();
  serializer_.reset();
  // Gives back the reference that AddGraph or RegisterSubgraph took; graphs held elsewhere live on
  // unregistered.
  for (ZEPGraph* graph : graphs) graph->Release();
  messages_ = Messages();
}

// Empties the indexes and passes the model's references to the caller, who must release every
// element. Only the identifier indexes are walked, because the name indexes list graphs without a
// reference of their own. Two top-level graphs and one subgraph give three elements; a graph
// listed both ways appears twice, matching its two references.
std::vector<ZEPGraph*> ZEPGraphModel::TakeAllGraphs() {
  std::vector<ZEPGraph*> graphs;
  // Room is made up front so that push_back cannot throw halfway, when some graphs are already
  // marked as unregistered.
  graphs.reserve(graphsByGraphmlId_.size() + subgraphsByGraphmlId_.size());
  for (const GraphIndex* index : {&graphsByGraphmlId_, &subgraphsByGraphmlId_}) {
    for (const auto& [key, graph] : *index) {
      graph->SetRegistration(false, false);
      // The ids are handed out again from 0: a graph that lives on gives its reservation up.
      if (graph->IsIdReserved() && idManager_) {
        idManager_->Unreserve(static_cast<std::int32_t>(graph->GetId()));
        // Cleared at once, so that a graph met again in the second index does not give its id back
        // twice.
        graph->SetIdReserved(false);
      }
      graphs.push_back(graph);
    }
  }
  graphsByGraphmlId_.clear();
  graphsByName_.clear();
  subgraphsByGraphmlId_.clear();
  subgraphsByName_.clear();
  // The counts cover top-level graphs, and none is left, so they are dropped whole instead of name
  // by name.
  nodeNames_.Clear();
  return graphs;
}

// ---------------------------------------------------------------------------------------------
// IZEPModel

const char* ZEPGraphModel::GetName() { return TextOrNull(name_); }

ZEPResult ZEPGraphModel::Load(const char* path, std::uint32_t flags) {
  if (!readerWriter_) return E_UNEXPECTED;
  // The cast picks the reader's GetExtension, since the same object also has one as a writer.
  const char* extension = static_cast<IZEPFileReader*>(readerWriter_.Get())->GetExtension();
  // The extension compared is the reader's own, not that of `path`; the path goes to ReadFile
  // unexamined.
  if (extension == nullptr || extension != kExtension) return S_OK;
  return readerWriter_->ReadFile(path, flags);
}

ZEPResult ZEPGraphModel::Save(const char* path) {
  if (!readerWriter_) return E_UNEXPECTED;
  const char* extension = static_cast<IZEPFileWriter*>(readerWriter_.Get())->GetExtension();
  if (extension == nullptr || extension != kExtension) return S_OK;
  return readerWriter_->WriteFile(path);
}

// Makes an unattached graph, node or edge and hands its first reference to the caller. Nothing is
// indexed here and no id is reserved; a graph joins the model through AddGraph or
// RegisterSubgraph. The message sink is fetched anew on each call, and later messages of the model
// use it.
ZEPResult ZEPGraphModel::CreateInstance(const GUID* kind, void** object) {
  messages_ = Messages::Of(context_);
  if (!ResetOut(object)) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    ZEPResult constructed = S_OK;
    if (ZEPIsGuid(kind, GUID_B6F8548B)) {
      // The new object starts with a count of 1, which the pointer takes over, so an early return
      // on a failed construction releases it.
      auto graph = ZEPPtr<ZEPGraph>::Adopt(new ZEPGraph(this, propertyManager_.Get(), &constructed));
      if (ZEPFailed(constructed)) return constructed;
      // A default that cannot be set does not stop the creation. AddGraph and RegisterSubgraph
      // apply the defaults again while the graph's identifier is still "unset".
      ApplyGraphDefaults(graph.Get());
      *object = static_cast<IZEPGraph*>(graph.Detach());
      return S_OK;
    }
    if (ZEPIsGuid(kind, GUID_0E8D4F0A)) {
      auto node = ZEPPtr<ZEPNode>::Adopt(new ZEPNode(this, propertyManager_.Get(), &constructed));
      if (ZEPFailed(constructed)) return constructed;
      *object = static_cast<IZEPNode*>(node.Detach());
      return S_OK;
    }
    if (ZEPIsGuid(kind, GUID_E6C86024)) {
      auto edge = ZEPPtr<ZEPEdge>::Adopt(new ZEPEdge(this, propertyManager_.Get(), &constructed));
      if (ZEPFailed(constructed)) return constructed;
      *object = static_cast<IZEPEdge*>(edge.Detach());
      return S_OK;
    }
    if (ZEPIsGuid(kind, GUID_BA947A57)) {
      // Lists the top-level graphs alone, whereas EnumGraphs adds the subgraphs.
      GraphEnum::List list;
      list.reserve(graphsByGraphmlId_.size());
      for (const auto& [key, graph] : graphsByGraphmlId_) list.push_back(graph);
      IZEPGraphEnum* graphs = nullptr;
      const ZEPResult delivered = GraphEnum::Deliver(std::move(list), &graphs);
      *object = graphs;
      return delivered;
    }
    return E_NOINTERFACE;
  });
}

ZEPResult ZEPGraphModel::QueryObject(const GUID* iid, void** object) {
  if (!ResetOut(object)) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    IZEPReference* found = nullptr;
    void* delivered = nullptr;
    // Keeps the pointer in two forms: as the base needed for AddRef, and as the exact interface
    // passed in, turned into void*. The caller casts the void* back to that interface, so it must
    // not be made from the base pointer, whose address may differ under multiple inheritance.
    const auto offer = [&](auto* interface) {
      found = interface;
      delivered = interface;
    };
    if (ZEPIsGuid(iid, GUID_A37D412B)) {
      offer(propertyManager_.Get());
    } else if (ZEPIsGuid(iid, GUID_E4DD7720)) {
      offer(userTypes_.Get());
    } else if (ZEPIsGuid(iid, GUID_D75CB38A)) {
      offer(configManager_.Get());
    } else if (ZEPIsGuid(iid, GUID_0590C57D)) {
      offer(static_cast<IZEPFileReader*>(readerWriter_.Get()));
    } else if (ZEPIsGuid(iid, GUID_B5F9C56F)) {
      offer(static_cast<IZEPFileWriter*>(readerWriter_.Get()));
    } else if (ZEPIsGuid(iid, GUID_87019442)) {
      offer(static_cast<IZEPGraphmlHelper*>(helper_.Get()));
    } else if (ZEPIsGuid(iid, GUID_F9E67198)) {
      offer(idManager_.Get());
    } else if (ZEPIsGuid(iid, GUID_DD3EF7C7)) {
      offer(broadcaster_.Get());
    } else {
      return E_NOINTERFACE;
    }
    // An object that construction did not get to is not there to hand out.
    if (found == nullptr) return E_NOINTERFACE;
    found->AddRef();
    *object = delivered;
    return S_OK;
  });
}

// Returns the model to an empty state but keeps the loaded configurations, the registered
// properties and nameCounters_, so numbered names continue where they were while object ids start
// over. ModelCleared is sent once the indexes are empty and the model's references are gone.
ZEPResult ZEPGraphModel::Clear() {
  objectIds_.Reset();
  heldIds_.clear();
  // An assignment, not a mask: modified and structure bits are dropped, and nodes without a
  // descriptor are accepted again by InitializeNode.
  flags_ = ZEP_MODEL_FLAG_INITIAL | ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL;
  std::vector<ZEPGraph*> graphs;
  GuardVoid([&] { graphs = TakeAllGraphs(); });
  for (ZEPGraph* graph : graphs) graph->Release();
  if (broadcaster_) broadcaster_->ModelCleared(this);
  // The layout comes from this module's own ZEPCreateCustomLayout, so it is a ZEPLayout.
  if (layout_) static_cast<ZEPLayout*>(layout_.Get())->ClearPositions();
  return S_OK;
}

// Loads the user-defined data types, then every plugin file, registering the properties of each
// file as it goes. A missing plugin directory gives S_FALSE; otherwise the finder's code that
// ended the walk is returned.
ZEPResult ZEPGraphModel::LoadConfiguration(const char* directory) {
  if (directory == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    ZEPPtr<IZEPFileFinder> finder;
    ZEPResult result = Query(context_, GUID_3EFDA0FC, finder);
    if (ZEPFailed(result)) return result;

    const std::string dataTypes = std::string(directory) + "\\data_types";
    // Only this path has its slashes turned round: for "C:/cfg" the data types are sought in
    // "C:/cfg\data_types" and the plugins in "C:\cfg\plugins".
    std::string plugins = std::string(directory) + "\\plugins";
    for (char& c : plugins) {
      if (c == '/') c = '\\';
    }

    result = userTypes_ ? userTypes_->LoadDirectory(dataTypes.c_str()) : E_UNEXPECTED;
    // A missing data type directory is merely reported and the plugins are still loaded; other
    // failures end the method.
    if (result == ZEP_E_NO_DIRECTORY) {
      messages_.Message(0, "Data types directory does not exist or is empty (%s)..", dataTypes.c_str());
    } else if (ZEPFailed(result)) {
      return result;
    }

    result = finder->FindFiles(plugins.c_str(), "*.xml");
    if (result == ZEP_E_NO_DIRECTORY) {
      messages_.Message(0, "Plugin specification directory does not exist or is empty (%s)..", plugins.c_str());
      return S_FALSE;
    }
    if (ZEPFailed(result)) return result;

    const char* file = nullptr;
    result = finder->GetFirstFile(&file);
    while (result == S_OK) {
      const std::string path = plugins + "\\" + TextOf(file);
      IZEPXMLConfig* config = nullptr;
      const ZEPResult loaded = configManager_->LoadConfigFile(path.c_str(), &config);
      // Stops at the first file that fails; the configurations loaded before it, and their
      // properties, stay in place.
      if (ZEPFailed(loaded)) return loaded;
      RegisterConfigProperties(config);
      result = finder->GetNextFile(&file);
    }
    return result;
  });
}

// Registers the properties of the configuration's graph descriptors and of its node descriptors.
// The visitor answers S_OK whatever the registration returned, so one bad descriptor does not keep
// the rest out. When several node descriptors name the same property, the first one sets it up.
void ZEPGraphModel::RegisterConfigProperties(IZEPXMLConfig* config) {
  if (config == nullptr) return;
  const auto registerEach = [&](IZEPPropertyDescriptorEnum* descriptors) {
    ForEach<IZEPPropertyDescriptorEnum, IZEPPropertyDescriptor>(
        descriptors, [&](IZEPPropertyDescriptor* descriptor) {
          RegisterDescriptorProperty(descriptor);
          return S_OK;
        });
  };
  ZEPPtr<IZEPPropertyDescriptorEnum> graphProperties;
  if (ZEPSucceeded(config->CreateInstance(&GUID_965E4754, graphProperties.PutVoid()))) {
    registerEach(graphProperties.Get());
  }
  ZEPPtr<IZEPNodeDescriptorEnum> nodes;
  if (ZEPSucceeded(config->CreateInstance(&GUID_93D95989, nodes.PutVoid()))) {
    ForEach<IZEPNodeDescriptorEnum, IZEPNodeDescriptor>(nodes.Get(), [&](IZEPNodeDescriptor* node) {
      ZEPPtr<IZEPPropertyDescriptorEnum> properties;
      if (ZEPSucceeded(node->EnumPropertyDescriptors(properties.GetAddressOf()))) registerEach(properties.Get());
      return S_OK;
    });
  }
}

// Names the document and then renames its top-level graphs after it. "plan.graphml" gives the base
// "plan", the model name "plan.graphml" and graphs called "plan_g" followed by a number. Null is
// ignored.
void ZEPGraphModel::SetName(const char* fileName) {
  if (fileName == nullptr) return;
  GuardVoid([&] {
    std::string base(fileName);
    if (const std::size_t at = base.find(kExtension); at != std::string::npos) base.erase(at, kExtension.size());
    base = UniqueName(base.c_str());
    name_ = base + std::string(kExtension);

    // The graphs are numbered after the document; a listener may change the indexes meanwhile.
    std::vector<ZEPPtr<ZEPGraph>> graphs;
    graphs.reserve(graphsByGraphmlId_.size());
    // Shared references keep a graph alive even if a listener removes it during the renaming.
    for (const auto& [key, graph] : graphsByGraphmlId_) graphs.push_back(ZEPPtr<ZEPGraph>::Share(graph));
    const std::string prefix = base + "_g";
    // The counter belongs to the prefix and outlives this call, so naming the document "plan" a
    // second time continues the numbers instead of running into the graph names given before.
    ZEPId& counter = nameCounters_.try_emplace(prefix).first->second;
    for (const ZEPPtr<ZEPGraph>& graph : graphs) {
      const auto number = static_cast<std::uint32_t>(counter.Next());
      graph->SetName((prefix + std::to_string(number)).c_str());
    }
    flags_ |= ZEP_MODEL_FLAG_MODIFIED;
  });
}

ZEPResult ZEPGraphModel::Paste(const char* text, GUID* kind, void** object) {
  if (!serializer_) return E_UNEXPECTED;
  // What a paste skips is said to the host's sink, asked for anew as CreateInstance does.
  return serializer_->Paste(text, kind, object, Messages::Of(context_));
}

// ---------------------------------------------------------------------------------------------
// IZEPGraphModel

ZEPResult ZEPGraphModel::ApplyGraphDefaults(IZEPGraph* graph) {
  // Sets the default of each optional graph property that has one and that the graph does not
  // carry yet, over all configurations. Because present values are kept, it can be run repeatedly;
  // when two configurations describe the same property, the first to set it wins.
  if (!configManager_ || graph == nullptr) return S_OK;
  IZEPXMLConfig* config = nullptr;
  ZEPResult walk = configManager_->GetFirstConfig(&config);
  while (walk == S_OK && config != nullptr) {
    ZEPPtr<IZEPPropertyDescriptorEnum> descriptors;
    if (ZEPSucceeded(config->CreateInstance(&GUID_965E4754, descriptors.PutVoid()))) {
      const ZEPResult applied = ForEach<IZEPPropertyDescriptorEnum, IZEPPropertyDescriptor>(
          descriptors.Get(), [&](IZEPPropertyDescriptor* descriptor) -> ZEPResult {
            // Required properties are not filled in silently; InitializeProperty follows the same
            // rule for nodes.
            if (descriptor->IsRequired() || !descriptor->HasDefaultValue()) return S_OK;
            const char* present = nullptr;
            if (ZEPSucceeded(graph->GetPropertyValueText(descriptor->GetNamespace(), descriptor->GetName(), &present))) {
              return S_OK;
            }
            return graph->SetPropertyValueText(descriptor->GetNamespace(), descriptor->GetName(),
                                               descriptor->GetDefaultValue());
          });
      if (ZEPFailed(applied)) return applied;
    }
    walk = configManager_->GetNextConfig(&config);
  }
  return S_OK;
}

// Registers a top-level graph: defaults, a check for duplicates, an id, the index entries, then
// the model's reference and the registration. The graph must be one of this implementation.
ZEPResult ZEPGraphModel::AddGraph(IZEPGraph* graph) {
  if (graph == nullptr || graph->GetName() == nullptr) return E_INVALIDARG;
  auto* ours = Ours<ZEPGraph>(graph);
  if (ours == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    // "unset" is the identifier a graph is born with, so this is a graph that has not been given
    // one yet.
    if (TextOf(graph->GetGraphmlId()) == "unset") {
      const ZEPResult defaults = ApplyGraphDefaults(graph);
      if (ZEPFailed(defaults)) return defaults;
    }
    // Only the top-level indexes are checked, so being registered as a subgraph does not by itself
    // keep a graph out.
    if (graphsByGraphmlId_.find(TextOf(graph->GetGraphmlId())) != graphsByGraphmlId_.end() ||
        graphsByName_.find(TextOf(graph->GetName())) != graphsByName_.end()) {
      return ZEP_E_ALREADY_EXISTS;
    }
    if (graph->GetId() == ZEP_ID_UNASSIGNED) ours->AssignId(static_cast<std::uint32_t>(NextObjectId()));
    const ZEPResult reserved = idManager_->Reserve(static_cast<std::int32_t>(graph->GetId()));
    if (ZEPSucceeded(reserved)) {
      const std::string graphmlId = TextOf(graph->GetGraphmlId());
      const std::string name = TextOf(graph->GetName());
      graphsByGraphmlId_.emplace(graphmlId, ours);
      // A graph is in both indexes or in neither. If the second entry cannot be made the first is
      // taken back, and no reference or registration has been touched at that point.
      try {
        graphsByName_.emplace(name, ours);
      } catch (...) {
        graphsByGraphmlId_.erase(graphmlId);
        throw;
      }
      ours->AddRef();
      ours->SetIdReserved(true);
      ours->SetParent(&GUID_D9C963FC, static_cast<IZEPGraphModel*>(this));
      // From here on the graph announces its changes, so this follows the id, the index entries
      // and the parent.
      ours->SetRegistration(true, true);
      // Has to be mirrored when the graph leaves, or its node names would stay in use for
      // FreeNumberedName; RemoveGraph does so.
      CountGraphNodes(ours, true);
      flags_ |= kStructureChanged;
    }
    if (broadcaster_) broadcaster_->GraphAdded(graph);
    return reserved;
  });
}

ZEPResult ZEPGraphModel::FindGraphByGraphmlId(const char* graphmlId, IZEPGraph** graph) {
  if (!ResetOut(graph) || graphmlId == nullptr) return E_INVALIDARG;
  // Top-level graphs are searched first and so win over a subgraph with the same identifier.
  for (const GraphIndex* index : {&graphsByGraphmlId_, &subgraphsByGraphmlId_}) {
    if (const auto found = index->find(std::string_view(graphmlId)); found != index->end()) {
      DeliverShared<IZEPGraph>(found->second, graph);
      return S_OK;
    }
  }
  return ZEP_E_NOT_FOUND;
}

ZEPResult ZEPGraphModel::FindGraphByName(const char* name, IZEPGraph** graph) {
  if (!ResetOut(graph) || name == nullptr) return E_INVALIDARG;
  // AddGraph and RegisterSubgraph compare names within their own kind only, so a top-level graph
  // and a subgraph may share a name; the top-level one is then found.
  for (const GraphIndex* index : {&graphsByName_, &subgraphsByName_}) {
    if (const auto found = index->find(std::string_view(name)); found != index->end()) {
      DeliverShared<IZEPGraph>(found->second, graph);
      return S_OK;
    }
  }
  return ZEP_E_NOT_FOUND;
}

// Takes a graph off the top level. It must be listed under both its present identifier and its
// present name; otherwise the answer is ZEP_E_NOT_FOUND and nothing changes.
ZEPResult ZEPGraphModel::RemoveGraph(IZEPGraph* graph) {
  if (graph == nullptr || graph->GetGraphmlId() == nullptr || graph->GetName() == nullptr) return E_INVALIDARG;
  auto* ours = Ours<ZEPGraph>(graph);
  const auto byGraphmlId = graphsByGraphmlId_.find(std::string_view(graph->GetGraphmlId()));
  const auto byName = graphsByName_.find(std::string_view(graph->GetName()));
  // Entries of another graph under the same texts are not this graph's to remove.
  if (ours == nullptr || byGraphmlId == graphsByGraphmlId_.end() || byName == graphsByName_.end() ||
      byGraphmlId->second != ours || byName->second != ours) {
    return ZEP_E_NOT_FOUND;
  }
  // Done before the indexes are touched, because it is the step that can fail, and a failure then
  // leaves the graph fully registered.
  const ZEPResult unreserved = idManager_->Unreserve(static_cast<std::int32_t>(graph->GetId()));
  if (ZEPFailed(unreserved)) return unreserved;
  ours->SetIdReserved(false);
  graphsByGraphmlId_.erase(byGraphmlId);
  graphsByName_.erase(byName);
  CountGraphNodes(ours, false);
  const auto asSubgraph = subgraphsByGraphmlId_.find(TextOf(graph->GetGraphmlId()));
  // A graph that is also registered as a subgraph stays registered and goes on announcing changes;
  // it merely loses its top-level mark.
  ours->SetRegistration(false, asSubgraph != subgraphsByGraphmlId_.end() && asSubgraph->second == ours);
  flags_ |= ZEP_MODEL_FLAG_MODIFIED;
  if (broadcaster_) broadcaster_->GraphRemoved(graph);
  // Comes last because this may be the final reference, and the broadcaster still needs the graph.
  ours->Release();
  return S_OK;
}

void ZEPGraphModel::SetFlags(std::uint64_t bits) { flags_ |= bits; }

void ZEPGraphModel::ClearFlags(std::uint64_t bits) { flags_ &= ~bits; }

std::uint64_t ZEPGraphModel::GetFlags() { return flags_; }

// Accepts one kind only, and lists top-level graphs before subgraphs. A graph registered both ways
// appears twice.
ZEPResult ZEPGraphModel::EnumGraphs(const GUID* kind, IZEPGraphEnum** graphs) {
  if (!ResetOut(graphs) || !ZEPIsGuid(kind, GUID_BA947A57)) return E_INVALIDARG;
  return Guard([&] {
    GraphEnum::List list;
    list.reserve(graphsByGraphmlId_.size() + subgraphsByGraphmlId_.size());
    for (const GraphIndex* index : {&graphsByGraphmlId_, &subgraphsByGraphmlId_}) {
      for (const auto& [key, graph] : *index) list.push_back(graph);
    }
    return GraphEnum::Deliver(std::move(list), graphs);
  });
}

// ---------------------------------------------------------------------------------------------
// IGraphModelInternal

std::int32_t ZEPGraphModel::NextObjectId() {
  // Objects pasted from another model keep their ids when those are free, so the counter may
  // reach ids that are taken already: skip them, or a new object would collide with one.
  std::int32_t id = objectIds_.Next();
  // The erase both tests for a held id and uses it up, which is enough because the counter passes
  // each id once. With 5 held and 6 reserved, a counter at 5 drops the hold, skips both and
  // returns 7. A negative id ends the loop and is returned as it is.
  while (id >= 0 && ((idManager_ && idManager_->IsReserved(id)) || (!heldIds_.empty() && heldIds_.erase(id) != 0))) {
    id = objectIds_.Next();
  }
  return id;
}

void ZEPGraphModel::HoldPastedId(std::int32_t id) {
  // The counter only grows, so an id below it is never handed out again.
  if (id < 0) return;
  // NextObjectId removes the entry when the counter gets there; one for an id already passed
  // simply stays until Clear.
  GuardVoid([&] { heldIds_.insert(id); });
}

// Each text has its own counter, created on first use. Creating it also has an effect on
// UniqueName, which starts adding numbers to that text from then on.
std::uint32_t ZEPGraphModel::NextNameNumber(const char* text) {
  return GuardValue<std::uint32_t>(0, [&] {
    const std::string_view key = ViewOf(text);
    auto counter = nameCounters_.find(key);
    if (counter == nameCounters_.end()) counter = nameCounters_.try_emplace(std::string(key)).first;
    return static_cast<std::uint32_t>(counter->second.Next());
  });
}

// Returns the text unchanged as long as no counter exists for it, and does not create one, so
// repeated calls give the same answer. Once NextNameNumber has been called for "plan", the result
// is "plan" with the next number directly behind it. Names of existing graphs are not looked up.
std::string ZEPGraphModel::UniqueName(const char* text) {
  const std::string_view base = ViewOf(text);
  std::string name(base);
  if (nameCounters_.find(base) != nameCounters_.end()) name += std::to_string(NextNameNumber(name.c_str()));
  return name;
}

// Tries numbers until the name is used neither by a node of a top-level graph nor by a graph or
// subgraph. If the counter of "node" stands at 4 and "node_4" is taken, "node_5" is tried next. A
// refused number is spent, which is what moves the loop forward.
std::string ZEPGraphModel::FreeNumberedName(const char* text) {
  const std::string base = TextOf(text);
  for (;;) {
    std::string name = base + "_" + std::to_string(NextNameNumber(base.c_str()));
    if (IsNodeNameInUse(name)) continue;
    const std::string_view key(name);
    if (graphsByName_.find(key) == graphsByName_.end() && subgraphsByName_.find(key) == subgraphsByName_.end()) {
      return name;
    }
  }
}

// Moves the name entry of a top-level graph and must be called while the graph still has its old
// name, which is the key it is looked up by. The graph's own name is not changed here. Its current
// name as `newName` gives ZEP_E_ALREADY_EXISTS, and a graph known only as a subgraph gives
// ZEP_E_NOT_FOUND.
ZEPResult ZEPGraphModel::RenameGraph(IZEPGraph* graph, const char* newName) {
  if (graph == nullptr || newName == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    if (graphsByName_.find(std::string_view(newName)) != graphsByName_.end()) return ZEP_E_ALREADY_EXISTS;
    const auto current = graphsByName_.find(TextOf(graph->GetName()));
    if (current == graphsByName_.end() || static_cast<IZEPGraph*>(current->second) != graph) return ZEP_E_NOT_FOUND;
    ZEPGraph* ours = current->second;
    // The new entry is made before the old one goes, so an exception cannot leave the graph
    // without an entry.
    graphsByName_.emplace(std::string(newName), ours);
    graphsByName_.erase(current);
    flags_ |= ZEP_MODEL_FLAG_MODIFIED;
    return S_OK;
  });
}

// Unlike RenameGraph, this runs after the change: the graph already carries the new identifier and
// the old one comes as an argument.
void ZEPGraphModel::GraphmlIdChanged(IZEPGraph* changed, const std::string& oldGraphmlId) {
  auto* graph = Ours<ZEPGraph>(changed);
  if (graph == nullptr) return;
  GuardVoid([&] {
    const std::string newGraphmlId = TextOf(graph->GetGraphmlId());
    for (GraphIndex* index : {&graphsByGraphmlId_, &subgraphsByGraphmlId_}) {
      const auto old = index->find(oldGraphmlId);
      // An entry is left under its old key when it belongs to another graph or when the new
      // identifier is taken in that index. UnregisterSubgraph copes with such an entry by
      // searching for the graph itself.
      if (old == index->end() || old->second != graph || index->find(newGraphmlId) != index->end()) continue;
      index->emplace(newGraphmlId, graph);
      index->erase(old);
    }
  });
}

// Registers a graph as the content of a subgraph node. Doing so again under the same identifier
// returns S_OK without taking another reference, so one UnregisterSubgraph is enough. Node names
// of subgraphs are not counted here.
ZEPResult ZEPGraphModel::RegisterSubgraph(IZEPGraph* graph) {
  if (graph == nullptr) return E_INVALIDARG;
  auto* ours = Ours<ZEPGraph>(graph);
  if (ours == nullptr) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    const std::string graphmlId = TextOf(graph->GetGraphmlId());
    if (graphmlId != "unset") {
      const auto found = subgraphsByGraphmlId_.find(graphmlId);
      if (found != subgraphsByGraphmlId_.end() && found->second == ours) return S_OK;
    } else {
      const ZEPResult defaults = ApplyGraphDefaults(graph);
      if (ZEPFailed(defaults)) return defaults;
    }
    if (graph->GetId() == ZEP_ID_UNASSIGNED) ours->AssignId(static_cast<std::uint32_t>(NextObjectId()));
    // A refused reservation is not an error here. The mark is set only on success, so that an id
    // reserved by something else is not given back on this graph's behalf.
    if (ZEPSucceeded(idManager_->Reserve(static_cast<std::int32_t>(graph->GetId())))) ours->SetIdReserved(true);

    const std::string key = TextOf(graph->GetGraphmlId());
    const std::string name = TextOf(graph->GetName());
    // An identifier in use at the top level is refused even when it is this very graph that holds
    // it.
    if (graphsByGraphmlId_.find(key) != graphsByGraphmlId_.end()) return E_UNEXPECTED;
    if (subgraphsByGraphmlId_.find(key) != subgraphsByGraphmlId_.end() ||
        subgraphsByName_.find(name) != subgraphsByName_.end()) {
      return ZEP_E_ALREADY_EXISTS;
    }
    // As in AddGraph, both index entries are made or none, and the single reference is taken only
    // after that.
    subgraphsByGraphmlId_.emplace(key, ours);
    try {
      subgraphsByName_.emplace(name, ours);
    } catch (...) {
      subgraphsByGraphmlId_.erase(key);
      throw;
    }
    ours->AddRef();
    // Keeps the top-level mark as it was; being a subgraph only adds the registration.
    ours->SetRegistration(ours->IsTopLevel(), true);
    flags_ |= kStructureChanged;
    return S_OK;
  });
}

// Takes the graph out of the subgraph indexes and drops the reference that came with them. The
// reservation of its id is not touched here.
ZEPResult ZEPGraphModel::UnregisterSubgraph(IZEPGraph* graph) {
  if (graph == nullptr) return E_INVALIDARG;
  auto* ours = Ours<ZEPGraph>(graph);
  if (ours == nullptr) return ZEP_E_NOT_FOUND;
  // Found by the graph itself: its texts may have changed since it was registered.
  const auto entryOf = [&](GraphIndex& index, const char* key) {
    auto found = index.find(TextOf(key));
    if (found != index.end() && found->second == ours) return found;
    // The search by value is linear and runs only when the key misses or leads to another graph.
    for (found = index.begin(); found != index.end(); ++found) {
      if (found->second == ours) break;
    }
    return found;
  };
  const auto byGraphmlId = entryOf(subgraphsByGraphmlId_, graph->GetGraphmlId());
  if (byGraphmlId == subgraphsByGraphmlId_.end()) return ZEP_E_NOT_FOUND;
  subgraphsByGraphmlId_.erase(byGraphmlId);
  // The identifier entry decides whether the graph counts as registered; a missing name entry is
  // no failure.
  if (const auto byName = entryOf(subgraphsByName_, graph->GetName()); byName != subgraphsByName_.end()) {
    subgraphsByName_.erase(byName);
  }
  // A graph that is also top-level remains registered, since it is still in those indexes.
  ours->SetRegistration(ours->IsTopLevel(), ours->IsTopLevel());
  // Possibly the last reference, so the graph must not be used after this.
  ours->Release();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Node set-up from node descriptors

ZEPResult ZEPGraphModel::FindNodeDescriptor(IZEPNode* node, IZEPNodeDescriptor** descriptor) {
  *descriptor = nullptr;
  // Looks for the descriptor by the node's plugin, then its type, and finally by the values the
  // node carries. InitializeNode uses the outcome as borrowed and does not release it.
  const char* plugin = node->GetPlugin();
  const char* type = node->GetType();
  if (plugin == nullptr || type == nullptr || !configManager_) return ZEP_E_NOT_FOUND;
  IZEPXMLConfig* config = nullptr;
  if (ZEPFailed(configManager_->FindConfig(plugin, &config)) || config == nullptr) return ZEP_E_NOT_FOUND;
  // Every node is set up here: the usual single candidate of one of our configurations is found
  // without an enumerator.
  if (const ZEPXMLConfig* ours = Ours<ZEPXMLConfig>(config)) {
    const std::vector<IZEPNodeDescriptor*>* found = ours->NodeDescriptorsOfType(type);
    if (found == nullptr) return ZEP_E_NOT_FOUND;
    // A single candidate is taken without comparing its required values; only several of them need
    // telling apart below.
    if (found->size() == 1) {
      *descriptor = found->front();
      return *descriptor != nullptr ? S_OK : ZEP_E_NOT_FOUND;
    }
  }
  ZEPPtr<IZEPNodeDescriptorEnum> candidates;
  if (ZEPFailed(config->FindNodeDescriptorsByNodeType(type, candidates.GetAddressOf())) || !candidates) {
    return ZEP_E_NOT_FOUND;
  }
  if (candidates->GetCount() == 1) {
    candidates->GetFirst(descriptor);
    return *descriptor != nullptr ? S_OK : ZEP_E_NOT_FOUND;
  }
  // Several descriptors share the type: the first whose required values the node carries.
  ZEPResult outcome = ZEP_E_NOT_FOUND;
  // The visitor steers the walk by its return value: S_OK moves on to the next candidate and a
  // failure ends the walk, even after a match. The real answer therefore travels in `outcome`, and
  // the result of ForEach is ignored.
  ForEach<IZEPNodeDescriptorEnum, IZEPNodeDescriptor>(
      candidates.Get(), [&](IZEPNodeDescriptor* candidate) -> ZEPResult {
        IZEPPropertyDescriptor* nodeType = nullptr;
        if (ZEPFailed(candidate->FindPropertyDescriptor("all::node::node_type", &nodeType)) || nodeType == nullptr) {
          return S_OK;
        }
        // A candidate listed under a type it does not itself declare ends the whole search with
        // E_UNEXPECTED instead of being passed over.
        if (std::strcmp(nodeType->GetDefaultValue(), type) != 0) {
          outcome = E_UNEXPECTED;
          return E_UNEXPECTED;
        }
        ZEPPtr<IZEPPropertyDescriptorEnum> required;
        // A candidate without required properties matches at once, so the order of the descriptors
        // decides when such a one stands among stricter ones.
        bool matches = true;
        if (ZEPSucceeded(candidate->EnumRequiredPropertyDescriptors(required.GetAddressOf()))) {
          ForEach<IZEPPropertyDescriptorEnum, IZEPPropertyDescriptor>(
              required.Get(), [&](IZEPPropertyDescriptor* property) -> ZEPResult {
                const char* value = nullptr;
                // The default value of a required property is the value to match, compared as
                // exact text: with a default of "sum", a node holding "Sum" or nothing does not
                // fit.
                if (ZEPFailed(node->GetPropertyValueText(property->GetNamespace(), property->GetName(), &value)) ||
                    value == nullptr || std::strcmp(value, property->GetDefaultValue()) != 0) {
                  matches = false;
                  return E_FAIL;
                }
                return S_OK;
              });
        }
        if (!matches) return S_OK;
        *descriptor = candidate;
        outcome = S_OK;
        return E_FAIL;  // found: ends the walk
      });
  if (ZEPFailed(outcome)) *descriptor = nullptr;
  return outcome;
}

// Creates the ports of one direction as the descriptor lays them out, then gives each its data
// type and a name numbered from 0. InitializeNode calls it only for a side that has no ports yet.
ZEPResult ZEPGraphModel::InitializePorts(IZEPNode* node, IZEPNodeDescriptor* descriptor, std::uint32_t direction) {
  const bool input = direction == ZEP_PORT_INPUT;
  const std::uint32_t side = input ? ZEP_DESCRIPTOR_INPUT : ZEP_DESCRIPTOR_OUTPUT;
  const std::int32_t count = descriptor->GetPortCount(side);
  ZEPResult result = input ? node->SetInputPortCount(count) : node->SetOutputPortCount(count);
  if (ZEPFailed(result)) return result;
  const std::string_view prefix = input ? "input_port_" : "output_port_";
  char name[32];
  // The prefix is copied once and each round rewrites just the number behind it, so port 10
  // becomes "input_port_10". The longer prefix has 12 characters and a 32-bit index at most 10
  // digits, which with the terminator makes 23 of the 32 bytes. The terminator is written by hand
  // because to_chars adds none.
  std::memcpy(name, prefix.data(), prefix.size());
  for (std::int32_t i = 0; i < count; ++i) {
    IZEPPort* port = input ? node->GetInputPort(i) : node->GetOutputPort(i);
    if (port == nullptr) return E_UNEXPECTED;
    // A descriptor without a data type for the port leaves the port's own.
    if (const char* dataType = descriptor->GetPortDataType(side, i)) {
      result = port->SetDataType(dataType);
      if (ZEPFailed(result)) return result;
    }
    *std::to_chars(name + prefix.size(), name + sizeof name - 1, i).ptr = '\0';
    // A new port has this name already.
    const char* current = port->GetName();
    if (current != nullptr && std::strcmp(current, name) == 0) continue;
    result = port->SetName(name);
    if (ZEPFailed(result)) return result;
  }
  return S_OK;
}

// Sets a node up from its descriptor once. The node is marked only after everything succeeded, so
// one that failed or had no descriptor is tried again on the next call.
ZEPResult ZEPGraphModel::InitializeNode(IZEPNode* node) {
  if (node == nullptr) return E_INVALIDARG;
  INodeInternal* internal = Ours<ZEPNode>(node);
  if (internal == nullptr) return E_INVALIDARG;
  if (internal->IsInitialized()) return S_OK;
  return Guard([&]() -> ZEPResult {
    IZEPNodeDescriptor* descriptor = nullptr;
    // The result is not needed: the descriptor is null unless one was found, and each reason for
    // not finding one is treated alike.
    FindNodeDescriptor(node, &descriptor);
    if (descriptor == nullptr) {
      if ((flags_ & ZEP_MODEL_FLAG_DESCRIPTORS_OPTIONAL) == 0) return ZEP_E_INVALID_DATA;
      // The sink is tested first, so the node is not asked about its report when there is nowhere
      // to send it.
      if (messages_ && internal->FirstMissingDescriptorReport()) {
        messages_.Message(1, "Unable to initialize/validate node (%s): descriptor not available!", OrEmpty(node->GetType()));
      }
      return S_OK;
    }
    ZEPResult result = S_OK;
    // A side that already has ports is left alone, which preserves the count, names and data types
    // they have.
    if (node->GetInputPortCount() == 0) {
      result = InitializePorts(node, descriptor, ZEP_PORT_INPUT);
      if (ZEPFailed(result)) return result;
    }
    if (node->GetOutputPortCount() == 0) {
      result = InitializePorts(node, descriptor, ZEP_PORT_OUTPUT);
      if (ZEPFailed(result)) return result;
    }

    if (ZEPFailed(result = InitializeProperties(node, descriptor))) return result;
    internal->SetInitialized();
    return S_OK;
  });
}

ZEPResult ZEPGraphModel::InitializeProperties(IZEPNode* node, IZEPNodeDescriptor* descriptor) {
  const char* plugin = node->GetPlugin();
  const char* type = node->GetType();
  const auto initialize = [&](IZEPPropertyDescriptor* property) { return InitializeProperty(node, plugin, type, property); };
  if (const ZEPNodeDescriptor* ours = Ours<ZEPNodeDescriptor>(descriptor)) {
    // Our descriptor's own list, as its enumerator would walk it.
    const std::vector<IZEPPropertyDescriptor*>& properties = ours->PropertyDescriptors();
    // Counting by index and reading the size anew each round keeps the walk valid should the list
    // grow while a value is being set; iterators might not survive that.
    for (std::size_t i = 0; i < properties.size(); ++i) {
      if (properties[i] == nullptr) continue;
      if (const ZEPResult result = initialize(properties[i]); ZEPFailed(result)) return result;
    }
    return S_OK;
  }
  // A descriptor that lists no properties leaves the node as it is.
  ZEPPtr<IZEPPropertyDescriptorEnum> properties;
  if (ZEPFailed(descriptor->EnumPropertyDescriptors(properties.GetAddressOf())) || !properties) return S_OK;
  return ForEach<IZEPPropertyDescriptorEnum, IZEPPropertyDescriptor>(properties.Get(), initialize);
}

// First makes the property known to the manager and records which nodes it applies to, then gives
// the node the default. The first part happens for required properties too; only the default is
// withheld from them.
ZEPResult ZEPGraphModel::InitializeProperty(IZEPNode* node, const char* plugin, const char* type,
                                            IZEPPropertyDescriptor* property) {
  IZEPProperty* registered = nullptr;
  if (ZEPSucceeded(propertyManager_->CreateProperty(property->GetNamespace(), property->GetName(), &registered)) &&
      registered != nullptr) {
    const std::string_view scope = property->GetScope();
    // The scopes "node_specific" and "node_private", and one containing "::" such as "a::b", tie
    // the property to this plugin and type. Any other scope, for example "common", makes it
    // global.
    if (scope == "node_specific" || scope == "node_private" || scope.find("::") != std::string_view::npos) {
      registered->AddAppliesTo(plugin, type);
    } else {
      registered->SetGlobal(true);
    }
  }
  if (property->IsRequired() || !property->HasDefaultValue()) return S_OK;
  // A value the node already has is kept. `registered` may be null when the manager gave no
  // property, and the check then goes by name.
  if (HasTextValue(node, registered, property->GetNamespace(), property->GetName())) return S_OK;
  return node->SetPropertyValueText(property->GetNamespace(), property->GetName(), property->GetDefaultValue());
}

// Copies a descriptor's settings to a newly created property: data type, mapped strings, default
// value and view hints.
ZEPResult ZEPGraphModel::RegisterDescriptorProperty(IZEPPropertyDescriptor* descriptor) {
  if (descriptor == nullptr) return E_INVALIDARG;
  if (!propertyManager_) return E_UNEXPECTED;
  return Guard([&]() -> ZEPResult {
    IZEPProperty* property = nullptr;
    const ZEPResult created =
        propertyManager_->CreateProperty(descriptor->GetNamespace(), descriptor->GetName(), &property);
    // ZEP_S_EXISTS is a success code, so it needs its own test; returning here keeps a later
    // descriptor from overwriting the settings of an existing property.
    if (ZEPFailed(created) || created == ZEP_S_EXISTS) return created;
    property->SetDataType(static_cast<std::int32_t>(descriptor->GetDataType()));

    ZEPResult result = S_OK;
    if (descriptor->GetMappedStringCount() > 0) {
      const char* key = nullptr;
      ZEPResult walk = descriptor->GetFirstMappedStringKey(&key);
      while (walk == S_OK) {
        const char* value = nullptr;
        ZEPResult step = descriptor->GetMappedStringValue(key, &value);
        if (ZEPSucceeded(step)) step = property->AddMappedString(key, value);
        if (ZEPFailed(step)) return step;
        walk = descriptor->GetNextMappedStringKey(&key);
      }
      if (ZEPFailed(walk)) return walk;
      // Holds the success code other than S_OK that ended the walk, and it becomes this method's
      // result. A caller should therefore test for failure, not for S_OK.
      result = walk;
    }
    if (descriptor->HasDefaultValue()) property->SetDefaultValue(descriptor->GetDefaultValue());
    // The type definition has a meaning only for user-defined data types, so it is passed on for
    // those alone.
    if (descriptor->GetDataType() == static_cast<std::uint32_t>(ZEP_DATA_TYPE_USER_DEFINED)) {
      property->SetDataTypeDefinition(descriptor->GetDataTypeDefinition());
    }
    if (IZEPPropertyViewHints* hints = property->GetViewHints()) {
      hints->SetAlias(descriptor->GetAlias());
      hints->SetDisplayed(descriptor->IsDisplayed());
      hints->SetToolTip(descriptor->GetTooltip());
      hints->SetEditorKind(descriptor->GetEditorType());
      hints->SetGroup(descriptor->GetGroup());
    }
    return result;
  });
}

// ---------------------------------------------------------------------------------------------
// What every node refers to

ZEPResult ZEPGraphModel::FindNodeProperties(IZEPPropertyManager* manager, NodeProperties& properties) {
  // The model's own lookup members are used with the model's manager only. For a different
  // manager, temporary ones with the same namespace and name are built, so the members never meet
  // a second manager.
  const bool shared = manager == propertyManager_.Get();
  NodeProperties found;
  const std::pair<ZEPKnownProperty*, IZEPProperty**> lookups[] = {
      {&nodeTypeProperty_, &found.nodeType},
      {&pluginProperty_, &found.plugin},
      {&objectNameProperty_, &found.objectName},
      {&subgraphReferenceProperty_, &found.subgraphReference},
  };
  for (const auto& [known, property] : lookups) {
    const ZEPResult result = shared ? known->Find(manager, property)
                                    : ZEPKnownProperty(known->NameSpace(), known->Name()).Find(manager, property);
    if (ZEPFailed(result)) return result;
  }
  // Assigned only after every lookup succeeded, so on failure the caller's structure is left as it
  // was.
  properties = found;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Node names of the top-level graphs

bool ZEPGraphModel::IsNodeNameInUse(std::string_view name) const { return nodeNames_.Find(name) != nullptr; }

// Counts rather than just notes the name, because different top-level graphs may each have a node
// called the same.
void ZEPGraphModel::CountNodeName(std::string_view name) {
  if (std::uint32_t* count = nodeNames_.Find(name)) {
    ++*count;
  } else {
    nodeNames_.Insert(name, 1);
  }
}

void ZEPGraphModel::UncountNodeName(std::string_view name) {
  std::uint32_t* count = nodeNames_.Find(name);
  // An unknown name is ignored, which also keeps the unsigned count from wrapping below zero.
  if (count == nullptr) return;
  // The entry must go at zero, since IsNodeNameInUse tests for presence and not for the number.
  // With "a" in two graphs the count is 2; removing one graph leaves 1 and the name stays in use,
  // removing the other frees it.
  if (--*count == 0) nodeNames_.Erase(name);
}

// Adds or takes away one count for each node, so a graph has to be passed with true and false in
// turn for the totals to stay right.
void ZEPGraphModel::CountGraphNodes(ZEPGraph* graph, bool count) {
  graph->ForEachNodeName([&](std::string_view name) {
    if (count) {
      CountNodeName(name);
    } else {
      UncountNodeName(name);
    }
  });
}

// ---------------------------------------------------------------------------------------------

ZEPResult CreateGraphModel(IZEPContext* context, const char* name, ZEPGraphModel** model,
                           ZEPResult* constructionResult) noexcept {
  // Reports on two levels: the return value covers the arguments and the creation of the object,
  // `constructionResult` what Construct returned. S_OK together with a failed `constructionResult`
  // still delivers a model, which the caller must release.
  if (!ResetOut(model) || constructionResult == nullptr) return E_INVALIDARG;
  const ZEPResult created = Guard([&] {
    *model = new ZEPGraphModel(context, name, constructionResult);
    return S_OK;
  });
  // When no object came about, its constructor may not have written a result, so the creation
  // failure is stored there as well.
  if (ZEPFailed(created)) *constructionResult = created;
  return created;
}

}  // namespace zep
