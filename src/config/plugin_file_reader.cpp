#include "config/plugin_file_reader.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_limits.h"
#include "config/number_text.h"
#include "config/xml_config.h"
#include "foundation/guard.h"
#include "zep/guids.h"

namespace zep {

namespace {

constexpr std::uint32_t kBooleanType = 0;
constexpr std::uint32_t kStringType = 1;
constexpr std::uint32_t kEnumType = 12;
constexpr std::uint32_t kUserDefinedType = 16;

constexpr std::uint32_t kSingleLineEditor = 1;
constexpr std::uint32_t kBooleanEditor = 4;
constexpr std::uint32_t kMultiValueEditor = 5;
constexpr std::uint32_t kUserDefinedEditor = 9;

constexpr const char* kAllNodes = "All Nodes";
constexpr const char* kUnknown = "Unknown";

// Flags are on only for exactly "true"; a direction is input only for exactly "input".
bool IsTrue(const char* text) { return text != nullptr && std::string_view(text) == "true"; }
std::uint32_t DirectionOf(const char* type) {
  return type != nullptr && std::string_view(type) == "input" ? ZEP_DESCRIPTOR_INPUT
                                                              : ZEP_DESCRIPTOR_OUTPUT;
}

// The direct children of `element` with `tag`; ZEP_E_NOT_FOUND when there is none.
ZEPResult Children(IZEPXMLElement* element, const char* tag, ZEPPtr<IZEPXMLElementList>& list) {
  const ZEPResult result = element->GetChildElements(tag, 0, 0, list.ReleaseAndGetAddressOf());
  if (ZEPSucceeded(result) && !list) return ZEP_E_NOT_FOUND;
  return result;
}

// An attribute or the element's text; a success without text counts as missing, so that every
// value read is a valid text.
ZEPResult Attribute(IZEPXMLElement* element, const char* name, const char** value) {
  const ZEPResult result = element->GetAttribute(name, value);
  if (ZEPSucceeded(result) && *value == nullptr) return ZEP_E_NOT_FOUND;
  return result;
}
ZEPResult TextOf(IZEPXMLElement* element, const char** text) {
  const ZEPResult result = element->GetText(text);
  if (ZEPSucceeded(result) && *text == nullptr) return ZEP_E_NOT_FOUND;
  return result;
}

// Walks an element list: for (auto e = First(list); e; e = Next(list)).
IZEPXMLElement* First(IZEPXMLElementList* list) {
  IZEPXMLElement* element = nullptr;
  return list->GetFirst(&element) == S_OK ? element : nullptr;
}
IZEPXMLElement* Next(IZEPXMLElementList* list) {
  IZEPXMLElement* element = nullptr;
  return list->GetNext(&element) == S_OK ? element : nullptr;
}

// A failure that carries no result of its own (a list without a first element).
ZEPResult FailureOr(ZEPResult result, ZEPResult fallback) {
  return ZEPFailed(result) ? result : fallback;
}

class PluginFileReader {
 public:
  PluginFileReader(const PluginFileServices& services, ZEPXMLConfig& config)
      : services_(services), config_(config) {}

  ZEPResult Read(IZEPXMLElement* root);

 private:
  // Messages: error reports, messages with a level, and the plain text with a level.
  template <class... Args>
  void Error(const char* format, Args... args) {
    if (services_.sink != nullptr) services_.sink->ReportError(format, args...);
  }
  template <class... Args>
  void Message(std::uint32_t level, const char* format, Args... args) {
    if (services_.sink != nullptr) services_.sink->Message(level, format, args...);
  }
  template <class... Args>
  void Trace(std::uint32_t level, const char* format, Args... args) {
    if (services_.sink != nullptr) services_.sink->Trace(level, format, args...);
  }

  ZEPResult ReadView(IZEPXMLElement* view);
  ZEPResult ReadGroups(IZEPXMLElement* view, IZEPPropertyViewConfig* target);
  ZEPResult ReadCategories(IZEPXMLElement* view);
  ZEPResult ReadGraph(IZEPXMLElement* graph);
  ZEPResult ReadNode(IZEPXMLElement* node);
  ZEPResult ReadPortGroups(IZEPXMLElementList* ports, IZEPNodeDescriptor* descriptor,
                           const char* nodeName);
  ZEPResult ReadPortList(IZEPXMLElementList* ports, IZEPNodeDescriptor* descriptor,
                         const char* nodeName);
  ZEPResult ReadPortData(IZEPXMLElement* port, std::uint32_t direction, bool strictIndex,
                         IZEPNodeDescriptor* descriptor, const char* nodeName);
  ZEPResult ReadProperty(IZEPXMLElement* element, IZEPNodeDescriptor* node, const char* nodeName);
  ZEPResult ReadPropertyFields(IZEPXMLElement* element, IZEPPropertyDescriptor* property,
                               IZEPNodeDescriptor* node, const char* nodeName);
  ZEPResult ReadDataType(IZEPXMLElement* element, IZEPPropertyDescriptor* property, bool isNode,
                         const char* nodeName);
  ZEPResult ReadEditor(IZEPXMLElement* element, IZEPPropertyDescriptor* property, bool isNode);
  ZEPResult ReadMappedStrings(IZEPXMLElement* element, IZEPPropertyDescriptor* property,
                              const char* nodeName);

  const PluginFileServices& services_;
  ZEPXMLConfig& config_;
  IZEPPropertyViewConfig* nodeView_ = nullptr;
  IZEPPropertyViewConfig* graphView_ = nullptr;
  IZEPToolboxViewConfig* toolbox_ = nullptr;
};

ZEPResult PluginFileReader::Read(IZEPXMLElement* root) {
  ZEPResult result = config_.GetNodePropertyViewConfig(&GUID_A7570110, &nodeView_);
  if (ZEPSucceeded(result)) result = config_.GetGraphPropertyViewConfig(&GUID_A7570110, &graphView_);
  if (ZEPFailed(result)) {
    Error("Unable to find property view config interface for nodes.");
    return result;
  }
  result = config_.GetToolboxViewConfig(&GUID_C9CBA3A2, &toolbox_);
  if (ZEPFailed(result)) {
    Error("Unable to find toolbox view config interface for nodes.");
    return result;
  }

  // Views first, then graph properties, then nodes, whatever their order in the document:
  // a node finds every category that its file declares.
  ZEPPtr<IZEPXMLElementList> list;
  result = Children(root, "view", list);
  if (ZEPSucceeded(result)) {
    for (IZEPXMLElement* view = First(list.Get()); view != nullptr; view = Next(list.Get())) {
      result = ReadView(view);
      if (ZEPFailed(result)) return result;
    }
  } else if (result != ZEP_E_NOT_FOUND) {
    return result;
  }

  result = Children(root, "graph", list);
  if (ZEPSucceeded(result)) {
    for (IZEPXMLElement* graph = First(list.Get()); graph != nullptr; graph = Next(list.Get())) {
      result = ReadGraph(graph);
      if (ZEPFailed(result)) return result;
    }
  } else if (result != ZEP_E_NOT_FOUND) {
    return result;
  }

  result = Children(root, "node", list);
  if (result == ZEP_E_NOT_FOUND) return S_OK;
  if (ZEPFailed(result)) return result;
  for (IZEPXMLElement* node = First(list.Get()); node != nullptr; node = Next(list.Get())) {
    result = ReadNode(node);
    if (ZEPFailed(result)) return result;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Views

ZEPResult PluginFileReader::ReadView(IZEPXMLElement* view) {
  const char* name = nullptr;
  if (ZEPFailed(Attribute(view, "name", &name))) {
    Error("Unable to find 'name' attribute for 'view' element.");
    return ZEP_E_INVALID_DATA;
  }
  const char* target = nullptr;
  if (ZEPFailed(Attribute(view, "for", &target))) {
    Error("Unable to find 'for' attribute for 'view' element.");
    return ZEP_E_INVALID_DATA;
  }
  const std::string_view kind(name);
  const std::string_view forWhat(target);
  // A failure inside the groups or categories ends only this view.
  if (kind == "property" && forWhat == "node") {
    ReadGroups(view, nodeView_);
  } else if (kind == "property" && forWhat == "graph") {
    ReadGroups(view, graphView_);
  } else if (kind == "toolbox") {
    ReadCategories(view);
  } else {
    Error("Unknown attribute 'name=\"%s\"' for 'view' element.", name);
    return ZEP_E_INVALID_DATA;
  }
  return S_OK;
}

ZEPResult PluginFileReader::ReadGroups(IZEPXMLElement* view, IZEPPropertyViewConfig* target) {
  ZEPPtr<IZEPXMLElementList> groupsList;
  if (ZEPFailed(Children(view, "groups", groupsList))) return S_OK;
  for (IZEPXMLElement* groups = First(groupsList.Get()); groups != nullptr;
       groups = Next(groupsList.Get())) {
    ZEPPtr<IZEPXMLElementList> values;
    if (ZEPFailed(Children(groups, "value", values))) continue;
    for (IZEPXMLElement* value = First(values.Get()); value != nullptr; value = Next(values.Get())) {
      const char* text = nullptr;
      if (ZEPFailed(TextOf(value, &text)) || text == nullptr) {
        Error("Text field in element 'value' not available.");
        return ZEP_E_INVALID_DATA;
      }
      IZEPGroupDescriptor* group = nullptr;
      const ZEPResult added = target->GetOrAddGroup(text, &group);
      if (ZEPFailed(added)) {
        Error("Unable to create new group for ViewConfig.");
        return added;
      }
      const char* expanded = nullptr;
      if (ZEPFailed(Attribute(value, "expanded", &expanded))) {
        Error("Element 'value' does not have attribute \"expanded\".");
        return ZEP_E_INVALID_DATA;
      }
      group->SetExpanded(IsTrue(expanded));
      const char* display = nullptr;
      if (ZEPFailed(Attribute(value, "display", &display))) {
        Error("Element 'value' does not have attribute \"display\".");
        return ZEP_E_INVALID_DATA;
      }
      group->SetDisplayed(IsTrue(display));
    }
  }
  return S_OK;
}

ZEPResult PluginFileReader::ReadCategories(IZEPXMLElement* view) {
  ZEPPtr<IZEPXMLElementList> categoriesList;
  if (ZEPFailed(Children(view, "categories", categoriesList))) return S_OK;
  for (IZEPXMLElement* categories = First(categoriesList.Get()); categories != nullptr;
       categories = Next(categoriesList.Get())) {
    ZEPPtr<IZEPXMLElementList> values;
    if (ZEPFailed(Children(categories, "value", values))) continue;
    for (IZEPXMLElement* value = First(values.Get()); value != nullptr; value = Next(values.Get())) {
      const char* text = nullptr;
      if (ZEPFailed(TextOf(value, &text)) || text == nullptr) {
        Error("Text field in element 'value' not available.");
        return ZEP_E_INVALID_DATA;
      }
      IZEPCategoryDescriptor* category = nullptr;
      const ZEPResult added = toolbox_->GetOrAddCategory(text, &category);
      if (ZEPFailed(added)) {
        Error("Unable to create new category for ToolboxViewConfig.");
        return added;
      }
      const char* icon = nullptr;
      if (ZEPFailed(Attribute(value, "icon", &icon))) {
        Message(1, "Element 'value' does not have attribute \"icon\".");
        return ZEP_E_INVALID_DATA;
      }
      category->SetIcon(icon);
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Graph properties

ZEPResult PluginFileReader::ReadGraph(IZEPXMLElement* graph) {
  ZEPPtr<IZEPXMLElementList> properties;
  if (ZEPFailed(Children(graph, "property", properties))) {
    Trace(5, "Graph properties not available for XML config.");
    return S_OK;
  }
  for (IZEPXMLElement* property = First(properties.Get()); property != nullptr;
       property = Next(properties.Get())) {
    const ZEPResult result = ReadProperty(property, nullptr, nullptr);
    if (ZEPFailed(result)) return result;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Nodes

ZEPResult PluginFileReader::ReadNode(IZEPXMLElement* node) {
  const char* tag = node->GetName();
  const char* id = nullptr;
  ZEPResult result = Attribute(node, "id", &id);
  if (ZEPFailed(result)) {
    Error("Unable to get attribute 'id' for element %s.", tag);
    return result;
  }
  const char* name = nullptr;
  result = Attribute(node, "name", &name);
  if (ZEPFailed(result)) {
    Error("Unable to get attribute 'name' for element '%s'.", tag);
    return result;
  }
  const char* tooltip = nullptr;
  result = Attribute(node, "tooltip", &tooltip);
  if (ZEPFailed(result)) {
    Error("Unable to get attribute 'tooltip' for element '%s'.", tag);
    return result;
  }

  ZEPPtr<IZEPNodeDescriptor> descriptor;
  result = config_.CreateInstance(&GUID_982F322D, descriptor.PutVoid());
  if (ZEPFailed(result)) {
    Error("Failed to create a new node descriptor for element '%s'", tag);
    return result;
  }
  result = descriptor->SetNamespace(config_.GetName());
  if (ZEPFailed(result)) {
    Error("Unable to set namespace for node descriptor '%s'", tag);
    return result;
  }
  if (std::string_view(id) != "auto") {
    std::int32_t typeId = 0;
    if (ParseLeadingInt32(id, &typeId) == NumberText::kOutOfRange) {
      Error("Node type id (%s) for element '%s' does not fit 32 bits.", id, tag);
      return ZEP_E_INVALID_DATA;
    }
    descriptor->SetTypeId(typeId);
  }

  IZEPToolboxViewConfig* toolbox = nullptr;
  result = config_.GetToolboxViewConfig(&GUID_C9CBA3A2, &toolbox);
  if (ZEPFailed(result)) {
    Error("Unable to get toolbox view configuration information.");
    return result;
  }
  const char* icon = nullptr;
  const bool hasIcon = ZEPSucceeded(Attribute(node, "icon", &icon)) && icon != nullptr;
  const char* categoryName = nullptr;
  if (ZEPFailed(Attribute(node, "category", &categoryName)) || categoryName == nullptr) {
    categoryName = kAllNodes;
  }
  IZEPCategoryDescriptor* category = nullptr;
  if (ZEPFailed(toolbox->FindCategory(categoryName, &category))) {
    if (std::string_view(categoryName) != kAllNodes) {
      Message(0, "Unable to find category '%s': Assigning node to \"Unknown\"", categoryName);
      categoryName = kUnknown;
    }
    result = toolbox->GetOrAddCategory(categoryName, &category);
    if (ZEPFailed(result)) return result;
  }

  result = descriptor->SetCategory(categoryName);
  if (ZEPFailed(result)) {
    Error("Internal error: Unable to set category information.");
    return result;
  }
  if (hasIcon) {
    result = descriptor->SetIcon(icon);
    if (ZEPFailed(result)) {
      Error("Internal error: Unable to set icon.");
      return result;
    }
  }
  result = descriptor->SetName(name);
  if (ZEPFailed(result)) {
    Error("Internal error: Unable to set name.");
    return result;
  }
  result = descriptor->SetAlias(tooltip);
  if (ZEPFailed(result)) {
    Error("Internal error: Unable to set alias string.");
    return result;
  }
  result = category->AddNodeDescriptor(descriptor.Get());
  if (ZEPFailed(result)) {
    Error("Internal error: Unable to add node (%s) descriptor.", name);
    return result;
  }

  ZEPPtr<IZEPXMLElementList> ports;
  result = Children(node, "port", ports);
  if (result == ZEP_E_NOT_FOUND) {
    Message(1, "Node (%s) has no ports", name);
  } else if (ZEPFailed(result)) {
    return result;
  } else {
    result = ports->GetCount() <= 2 ? ReadPortGroups(ports.Get(), descriptor.Get(), name)
                                    : ReadPortList(ports.Get(), descriptor.Get(), name);
    if (ZEPFailed(result)) return result;
  }

  ZEPPtr<IZEPXMLElementList> properties;
  if (ZEPFailed(Children(node, "property", properties))) {
    Error("Unable to get property element for node(%s).", name);
    return ZEP_E_INVALID_DATA;
  }
  for (IZEPXMLElement* property = First(properties.Get()); property != nullptr;
       property = Next(properties.Get())) {
    result = ReadProperty(property, descriptor.Get(), name);
    if (ZEPFailed(result)) {
      Error("Unable to read property element (%s) for node(%s).", property->GetName(), name);
      return result;
    }
  }

  ZEPPtr<IZEPXMLElementList> helps;
  if (ZEPSucceeded(Children(node, "help", helps))) {
    for (IZEPXMLElement* help = First(helps.Get()); help != nullptr; help = Next(helps.Get())) {
      ZEPPtr<IZEPXMLElementList> texts;
      if (ZEPFailed(Children(help, "text", texts))) continue;
      IZEPXMLElement* text = First(texts.Get());
      const char* helpText = nullptr;
      if (text == nullptr || ZEPFailed(TextOf(text, &helpText)) || helpText == nullptr) continue;
      descriptor->SetHelpText(helpText);
    }
  }

  bool adopted = false;
  result = config_.AddNodeDescriptor(descriptor.Get(), &adopted);
  if (adopted) static_cast<void>(descriptor.Detach());
  return result;
}

// One or two "port" elements: each describes a whole direction.
ZEPResult PluginFileReader::ReadPortGroups(IZEPXMLElementList* ports, IZEPNodeDescriptor* descriptor,
                                     const char* nodeName) {
  for (IZEPXMLElement* port = First(ports); port != nullptr; port = Next(ports)) {
    const char* type = nullptr;
    const char* edit = nullptr;
    ZEPResult result = Attribute(port, "type", &type);
    if (ZEPSucceeded(result)) result = Attribute(port, "edit", &edit);
    if (ZEPFailed(result)) return result;
    ZEPPtr<IZEPXMLElementList> counts;
    result = Children(port, "count", counts);
    if (ZEPFailed(result)) return result;
    IZEPXMLElement* countElement = First(counts.Get());
    if (countElement == nullptr) return ZEP_E_NOT_FOUND;
    const char* countText = nullptr;
    result = TextOf(countElement, &countText);
    if (ZEPFailed(result)) return result;
    if (countText == nullptr) return ZEP_E_NOT_FOUND;

    // Checked here, before the model ever creates that many ports for a node.
    std::int32_t count = 0;
    if (ParseLeadingInt32(countText, &count) == NumberText::kOutOfRange || count < 0 ||
        count > kMaxPortsPerDirection) {
      Error("Port count (%s) of node (%s) is outside 0 to %d.", countText, nodeName,
            static_cast<int>(kMaxPortsPerDirection));
      return ZEP_E_INVALID_DATA;
    }
    const std::uint32_t direction = DirectionOf(type);
    descriptor->SetPortCount(direction, count);
    descriptor->SetPortCountEditable(direction, IsTrue(edit));
    if (count == 0) continue;
    result = ReadPortData(port, direction, false, descriptor, nodeName);
    if (ZEPFailed(result)) return result;
  }
  return S_OK;
}

// Three or more "port" elements: each describes one port.
ZEPResult PluginFileReader::ReadPortList(IZEPXMLElementList* ports, IZEPNodeDescriptor* descriptor,
                                   const char* nodeName) {
  std::int32_t counts[2] = {0, 0};
  const char* editable[2] = {"false", "false"};
  for (IZEPXMLElement* port = First(ports); port != nullptr; port = Next(ports)) {
    const char* type = nullptr;
    const char* edit = nullptr;
    ZEPResult result = Attribute(port, "type", &type);
    if (ZEPSucceeded(result)) result = Attribute(port, "edit", &edit);
    if (ZEPFailed(result)) return result;
    const std::uint32_t direction = DirectionOf(type);
    if (++counts[direction] > kMaxPortsPerDirection) {
      Error("Node (%s) has more than %d ports of one direction.", nodeName,
            static_cast<int>(kMaxPortsPerDirection));
      return ZEP_E_INVALID_DATA;
    }
    editable[direction] = edit;
  }
  for (std::uint32_t direction : {ZEP_DESCRIPTOR_INPUT, ZEP_DESCRIPTOR_OUTPUT}) {
    descriptor->SetPortCount(direction, counts[direction]);
    descriptor->SetPortCountEditable(direction, IsTrue(editable[direction]));
  }
  for (IZEPXMLElement* port = First(ports); port != nullptr; port = Next(ports)) {
    const char* type = nullptr;
    ZEPResult result = Attribute(port, "type", &type);
    if (ZEPFailed(result)) return result;
    result = ReadPortData(port, DirectionOf(type), true, descriptor, nodeName);
    if (ZEPFailed(result)) return result;
  }
  return S_OK;
}

// The "data" children of a "port": data type and flags of single ports by index. An index
// outside the direction's ports is refused by the setters and leaves nothing behind.
ZEPResult PluginFileReader::ReadPortData(IZEPXMLElement* port, std::uint32_t direction, bool strictIndex,
                                   IZEPNodeDescriptor* descriptor, const char* nodeName) {
  ZEPPtr<IZEPXMLElementList> dataList;
  ZEPResult result = Children(port, "data", dataList);
  if (ZEPFailed(result)) return result;
  for (IZEPXMLElement* data = First(dataList.Get()); data != nullptr; data = Next(dataList.Get())) {
    const char* id = nullptr;
    const char* type = nullptr;
    const char* edit = nullptr;
    result = Attribute(data, "id", &id);
    if (ZEPSucceeded(result)) result = Attribute(data, "type", &type);
    if (ZEPSucceeded(result)) result = Attribute(data, "edit", &edit);
    if (ZEPFailed(result)) return result;
    std::int32_t index = 0;
    if (strictIndex) {
      if (!ParseWholeInt32(id, &index)) {
        Error("Port index (%s) of node (%s) is not a 32-bit decimal number.", id, nodeName);
        return ZEP_E_INVALID_DATA;
      }
    } else if (ParseLeadingInt32(id, &index) == NumberText::kOutOfRange) {
      continue;  // no port has such an index
    }
    const char* forceMatch = nullptr;
    if (ZEPSucceeded(Attribute(data, "force_match", &forceMatch)) && forceMatch != nullptr) {
      descriptor->SetPortForceMatch(direction, index, IsTrue(forceMatch));
    }
    descriptor->SetPortDataType(direction, index, type);
    descriptor->SetPortDataTypeEditable(direction, index, IsTrue(edit));
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Properties. `node` is null for a graph property; then only the messages that name a graph
// property are sent.

ZEPResult PluginFileReader::ReadProperty(IZEPXMLElement* element, IZEPNodeDescriptor* node,
                                   const char* nodeName) {
  ZEPPtr<IZEPPropertyDescriptor> property;
  ZEPResult result = node != nullptr
                         ? node->CreatePropertyDescriptor(&GUID_92109FFA, property.GetAddressOf())
                         : config_.CreateInstance(&GUID_92109FFA, property.PutVoid());
  if (ZEPFailed(result)) {
    if (node != nullptr) Error("Error creating property descriptor for node(%s)", nodeName);
    return result;
  }
  result = ReadPropertyFields(element, property.Get(), node, nodeName);
  if (ZEPFailed(result)) return result;
  return node != nullptr ? node->AddPropertyDescriptor(property.Get())
                         : config_.AddGraphPropertyDescriptor(property.Get());
}

ZEPResult PluginFileReader::ReadPropertyFields(IZEPXMLElement* element,
                                         IZEPPropertyDescriptor* property,
                                         IZEPNodeDescriptor* node, const char* nodeName) {
  const bool isNode = node != nullptr;
  // Sends a message of a node property only.
  const auto nodeError = [&](const char* format, auto... args) {
    if (isNode) Error(format, args...);
  };

  const char* name = nullptr;
  if (ZEPFailed(Attribute(element, "name", &name))) {
    if (isNode) {
      Error("Property name for node(%s) property missing.", nodeName);
    } else {
      Error("Attribute name for graph property missing", element->GetName());
    }
    return ZEP_E_INVALID_DATA;
  }
  ZEPResult result = property->SetName(name);
  if (ZEPFailed(result)) {
    if (isNode) {
      Error("Setting property name for node(%s) property descriptor failed.", nodeName);
    } else {
      Error("Setting name for graph property failed!");
    }
    return result;
  }

  const char* alias = nullptr;
  if (ZEPSucceeded(Attribute(element, "alias", &alias)) && alias != nullptr) {
    result = property->SetAlias(alias);
    if (ZEPFailed(result)) {
      nodeError("Setting property alias for node(%s) property descriptor failed.", nodeName);
      return result;
    }
  }

  // The name is set before the scope: the scope fixes the full name.
  const char* scope = nullptr;
  if (ZEPFailed(Attribute(element, "scope", &scope))) {
    nodeError("Unable to get property scope for node(%s)", nodeName);
    return ZEP_E_INVALID_DATA;
  }
  result = property->SetScope(scope);
  if (ZEPFailed(result)) {
    nodeError("Unable to set property scope for node(%s).", nodeName);
    return result;
  }

  const char* enforcement = nullptr;
  result = Attribute(element, "type", &enforcement);
  bool required = false;
  if (ZEPSucceeded(result)) {
    required = enforcement != nullptr && std::string_view(enforcement) == "enforced";
  } else if (result != ZEP_E_NOT_FOUND) {
    nodeError("Error parsing property enforcement type for node(%s).", nodeName);
    return ZEP_E_INVALID_DATA;
  }
  result = property->SetRequired(required);
  if (ZEPFailed(result)) {
    nodeError("Failed to set property required flag for node(%s).", nodeName);
    return result;
  }

  ZEPPtr<IZEPXMLElementList> list;
  result = Children(element, "display", list);
  if (ZEPSucceeded(result)) {
    IZEPXMLElement* display = First(list.Get());
    const char* text = nullptr;
    if (display == nullptr) {
      nodeError("Failed to parse property display flag for node(%s).", nodeName);
      return ZEP_E_INVALID_DATA;
    }
    if (ZEPFailed(TextOf(display, &text)) || text == nullptr) {
      nodeError("Property display flag read error for node(%s).", nodeName);
      return ZEP_E_INVALID_DATA;
    }
    if (ZEPFailed(property->SetDisplayed(IsTrue(text)))) {
      nodeError("Failed setting property display flag for node(%s).", nodeName);
      return ZEP_E_INVALID_DATA;
    }
  } else if (result != ZEP_E_NOT_FOUND) {
    nodeError("Property display flag error for node(%s).", nodeName);
    return ZEP_E_INVALID_DATA;
  }

  result = ReadDataType(element, property, isNode, nodeName);
  if (ZEPFailed(result)) return result;
  result = ReadEditor(element, property, isNode);
  if (ZEPFailed(result)) return result;

  const char* propertyName = property->GetName();
  result = Children(element, "tooltip", list);
  if (ZEPSucceeded(result)) {
    IZEPXMLElement* tooltip = First(list.Get());
    const char* text = nullptr;
    if (tooltip == nullptr) {
      nodeError("Failed to get tooltip for node.");
      return ZEP_E_INVALID_DATA;
    }
    if (ZEPFailed(TextOf(tooltip, &text)) || text == nullptr) {
      nodeError("Failed to get tooltip text for node.");
      return ZEP_E_INVALID_DATA;
    }
    result = property->SetTooltip(text);
    if (ZEPFailed(result)) {
      nodeError("Failed to set tooltip for property of node(%s).", nodeName);
      return result;
    }
  } else if (result != ZEP_E_NOT_FOUND) {
    nodeError("Unexpected error in reading property tooltip(%s).", propertyName);
    return ZEP_E_INVALID_DATA;
  }

  result = Children(element, "group", list);
  if (ZEPSucceeded(result)) {
    IZEPXMLElement* group = First(list.Get());
    const char* text = nullptr;
    if (group == nullptr) {
      nodeError("Unexpected error reading group for property(%s) of node(%s).", propertyName,
                nodeName);
      return ZEP_E_INVALID_DATA;
    }
    if (ZEPFailed(TextOf(group, &text)) || text == nullptr) {
      nodeError("Failed to get group field for property(%s) in node (%s).", propertyName,
                nodeName);
      return ZEP_E_INVALID_DATA;
    }
    result = property->SetGroup(text);
    if (ZEPFailed(result)) {
      nodeError("Failed to set group for property of node(%s).", nodeName);
      return result;
    }
  } else if (result != ZEP_E_NOT_FOUND) {
    nodeError("Unexpected error n reading property(%s) of node(%s).", propertyName, nodeName);
    return ZEP_E_INVALID_DATA;
  }

  result = Children(element, "default", list);
  if (ZEPSucceeded(result)) {
    IZEPXMLElement* value = First(list.Get());
    const char* text = nullptr;
    if (value == nullptr) {
      nodeError("Error while getting default value for property(%s) of node(%s).", propertyName,
                nodeName);
      return ZEP_E_INVALID_DATA;
    }
    if (ZEPFailed(TextOf(value, &text)) || text == nullptr) {
      nodeError("Failed to get default value for property(%s) of node(%s).", propertyName,
                nodeName);
      return ZEP_E_INVALID_DATA;
    }
    result = property->SetDefaultValue(text);
    if (ZEPFailed(result)) {
      nodeError("Failed to set default value for property(%s) of node(%s).", propertyName,
                nodeName);
      return result;
    }
  } else if (result != ZEP_E_NOT_FOUND) {
    nodeError("Unexpected failure in getting default value for property(%s) of node(%s).",
              propertyName, nodeName);
    return ZEP_E_INVALID_DATA;
  }

  if (property->GetDataType() == kEnumType) {
    return ReadMappedStrings(element, property, isNode ? nodeName : nullptr);
  }
  return S_OK;
}

ZEPResult PluginFileReader::ReadDataType(IZEPXMLElement* element, IZEPPropertyDescriptor* property,
                                   bool isNode, const char* nodeName) {
  ZEPPtr<IZEPXMLElementList> list;
  ZEPResult result = Children(element, "data", list);
  if (ZEPFailed(result)) {
    result = property->SetDataType(kStringType);
    if (ZEPFailed(result) && isNode) {
      Error("Failed to set property (%s) data type for node.", property->GetName());
    }
    return result;
  }
  IZEPXMLElement* data = First(list.Get());
  if (data == nullptr) return S_OK;  // the type stays int
  const char* typeName = nullptr;
  if (ZEPFailed(Attribute(data, "type", &typeName)) || typeName == nullptr) {
    if (isNode) Error("Error reading property data type for node(%s).", nodeName);
    return ZEP_E_INVALID_DATA;
  }
  const std::int32_t code =
      services_.translator != nullptr ? services_.translator->GetTypeCode(typeName) : -1;
  // A name the translator does not know would leave the property without a usable type.
  if (code < 0) {
    if (isNode) {
      Error("Unknown data type (%s) of property (%s) for node(%s).", typeName,
            property->GetName(), nodeName);
    } else {
      Error("Unknown data type (%s) of graph property (%s).", typeName, property->GetName());
    }
    return ZEP_E_INVALID_DATA;
  }
  result = property->SetDataType(static_cast<std::uint32_t>(code));
  if (ZEPFailed(result)) return result;
  if (static_cast<std::uint32_t>(code) != kUserDefinedType) return S_OK;

  const char* definition = nullptr;
  if (ZEPFailed(Attribute(data, "definition", &definition)) || definition == nullptr) {
    if (isNode) {
      Error("Attribute \"definition\" for user defined property not set for node(%s).", nodeName);
    }
    return ZEP_E_INVALID_DATA;
  }
  if (services_.userTypes == nullptr || !services_.userTypes->IsDefined(definition)) {
    if (isNode) {
      Error("User defined type (%s) not defined for node(%s) property missing.", definition,
            nodeName);
    }
    return ZEP_E_INVALID_DATA;
  }
  return property->SetDataTypeDefinition(definition);
}

ZEPResult PluginFileReader::ReadEditor(IZEPXMLElement* element, IZEPPropertyDescriptor* property,
                                 bool isNode) {
  const auto nodeError = [&](const char* format, auto... args) {
    if (isNode) Error(format, args...);
  };
  ZEPPtr<IZEPXMLElementList> list;
  ZEPResult result = Children(element, "editor", list);
  if (result == ZEP_E_NOT_FOUND) return S_OK;
  if (ZEPFailed(result)) {
    nodeError("Failed reading editor type for node.");
    return E_UNEXPECTED;
  }
  IZEPXMLElement* editor = First(list.Get());
  if (editor == nullptr) {
    std::uint32_t kind = kSingleLineEditor;
    switch (property->GetDataType()) {
      case kBooleanType: kind = kBooleanEditor; break;
      case kEnumType: kind = kMultiValueEditor; break;
      case kUserDefinedType: kind = kUserDefinedEditor; break;
      default: break;
    }
    result = property->SetEditorType(kind);
    if (ZEPFailed(result)) nodeError("Failed to set editor type for node.");
    return result;
  }
  const char* type = nullptr;
  result = Attribute(editor, "type", &type);
  if (ZEPFailed(result)) return result;
  if (type == nullptr) return ZEP_E_NOT_FOUND;
  const auto found = services_.editorKinds->find(std::string_view(type));
  if (found != services_.editorKinds->end()) {
    result = property->SetEditorType(found->second);
    if (ZEPFailed(result)) nodeError("Failed to set editor type (%s) for node.", type);
    return result;
  }
  result = property->SetEditorType(kSingleLineEditor);
  if (ZEPFailed(result)) nodeError("Failed to set default editor type for node.");
  return result;
}

// `nodeName` is null for a graph property, which sends none of these messages.
ZEPResult PluginFileReader::ReadMappedStrings(IZEPXMLElement* element, IZEPPropertyDescriptor* property,
                                        const char* nodeName) {
  const char* propertyName = property->GetName();
  const auto nodeError = [&](const char* format) {
    if (nodeName != nullptr) Error(format, propertyName, nodeName);
  };
  ZEPPtr<IZEPXMLElementList> list;
  if (ZEPFailed(Children(element, "mapped_string", list))) {
    nodeError("Failed to get mapped-string for property(%s) of node(%s).");
    return ZEP_E_INVALID_DATA;
  }
  IZEPXMLElement* mapped = nullptr;
  const ZEPResult first = list->GetFirst(&mapped);
  if (first != S_OK || mapped == nullptr) {
    nodeError("Failed to get mapped-string for property(%s) of node(%s).");
    return FailureOr(first, ZEP_E_INVALID_DATA);
  }
  property->ClearMappedStrings();
  ZEPPtr<IZEPXMLElementList> items;
  if (ZEPFailed(Children(mapped, "item", items))) {
    nodeError("Incorrect mapped-string definition for property(%s) of node(%s).");
    return ZEP_E_INVALID_DATA;
  }
  for (IZEPXMLElement* item = First(items.Get()); item != nullptr; item = Next(items.Get())) {
    const char* key = nullptr;
    const char* value = nullptr;
    ZEPResult result = Attribute(item, "key", &key);
    if (ZEPSucceeded(result)) result = Attribute(item, "value", &value);
    if (ZEPFailed(result) || key == nullptr || value == nullptr) {
      nodeError("Failed getting mapped-string attributes for property(%s) of node(%s).");
      return FailureOr(result, ZEP_E_INVALID_DATA);
    }
    result = property->AddMappedString(key, value);
    if (ZEPFailed(result)) return result;
  }
  return S_OK;
}

}  // namespace

ZEPResult ReadPluginFile(const PluginFileServices& services, ZEPXMLConfig& config,
                            IZEPXMLElement* root) noexcept {
  if (root == nullptr) return E_INVALIDARG;
  return Guard([&] { return PluginFileReader(services, config).Read(root); });
}

}  // namespace zep
