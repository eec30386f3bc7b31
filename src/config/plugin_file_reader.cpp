/*
 * Turns the XML tree of a node specification into views, graph properties and node descriptors in
 * a ZEPXMLConfig. ReadPluginFile makes one PluginFileReader per call, whose Read fetches the view
 * configurations and then passes over the children of the root once for each kind of element.
 * Regular parts are driven by constant tables that pair an attribute or a child tag with a setter
 * and its messages; ports, data types and editors have their own code. Node and graph properties
 * share one path, where a null node name marks the graph. The first failure in a graph or node
 * ends the reading, and nothing here takes back what earlier elements added.
 */
#include "config/plugin_file_reader.h"

#include <cstdint>
#include <span>
#include <string_view>

#include "config/config_limits.h"
#include "config/number_text.h"
#include "config/xml_config.h"
#include "foundation/guard.h"
#include "foundation/messages.h"
#include "xml/xml_seam.h"
#include "zep/guids.h"

namespace zep {

namespace {

// These have to agree with the codes that the translator returns, because ReadDataType compares
// its answer with kUserDefinedType. Codes not listed here pass through to SetDataType without
// special treatment.
constexpr std::uint32_t kBooleanType = 0;
constexpr std::uint32_t kStringType = 1;
constexpr std::uint32_t kEnumType = 12;
constexpr std::uint32_t kUserDefinedType = 16;

// Used where the file gives no editor that can be looked up; editors named in the file get their
// code from services_.editorKinds.
constexpr std::uint32_t kSingleLineEditor = 1;
constexpr std::uint32_t kBooleanEditor = 4;
constexpr std::uint32_t kMultiValueEditor = 5;
constexpr std::uint32_t kUserDefinedEditor = 9;

// ReadCategory compares this by content, so a file that writes "All Nodes" itself is treated like
// one that names no category.
constexpr const char* kAllNodes = "All Nodes";
constexpr const char* kUnknown = "Unknown";

// Flags are on only for exactly "true"; a direction is input only for exactly "input".
bool IsTrue(const char* text) { return text != nullptr && std::string_view(text) == "true"; }
std::uint32_t DirectionOf(const char* type) {
  return type != nullptr && std::string_view(type) == "input" ? ZEP_DESCRIPTOR_INPUT
                                                              : ZEP_DESCRIPTOR_OUTPUT;
}

// The "type" and "edit" attributes of a "port"; a port without either fails its node.
ZEPResult PortAttributes(XmlNode port, const char*& type, const char*& edit) {
  ZEPResult result = port.Attribute("type", &type);
  // "edit" is only looked for once "type" was found, so the result is that of the first missing
  // attribute.
  if (ZEPSucceeded(result)) result = port.Attribute("edit", &edit);
  return result;
}

// A failure that carries no result of its own (a list without a first element).
ZEPResult FailureOr(ZEPResult result, ZEPResult fallback) {
  // A list that merely ends may give a result that is neither S_OK nor a failure. Passing it on
  // would look like success to ZEPFailed, so the fallback takes its place.
  return ZEPFailed(result) ? result : fallback;
}

// ---------------------------------------------------------------------------------------------
// What a "value" of a view's "groups" or "categories" carries.

// An attribute of a "value", handed to the descriptor that the value names.
template <class Descriptor>
struct ValueAttribute {
  const char* name;
  // Returns nothing, so a setter cannot end the view; only a missing attribute can.
  void (*set)(Descriptor& descriptor, const char* value);
  const char* missing;
};

// One kind of view list: the element holding the "value" elements, the message when a value's
// descriptor cannot be made, and the value's attributes. A missing attribute ends the view; it
// is an error report, or a message of level 1 where `missingIsError` is false.
template <class Descriptor>
struct ViewList {
  const char* tag;
  const char* addFailed;
  bool missingIsError;
  // The span copies nothing: the array behind it must live as long as the list, which the
  // namespace constants below do.
  std::span<const ValueAttribute<Descriptor>> attributes;
};

// ReadViewValues applies the rows in this order and sets each as soon as it is found. A value with
// "expanded" but without "display" therefore leaves a group whose expanded flag is already set.
constexpr ValueAttribute<IZEPGroupDescriptor> kGroupAttributes[] = {
    {"expanded", [](IZEPGroupDescriptor& group, const char* value) { group.SetExpanded(IsTrue(value)); },
     "Element 'value' does not have attribute \"expanded\"."},
    {"display", [](IZEPGroupDescriptor& group, const char* value) { group.SetDisplayed(IsTrue(value)); },
     "Element 'value' does not have attribute \"display\"."},
};
constexpr ViewList<IZEPGroupDescriptor> kGroups{"groups", "Unable to create new group for ViewConfig.", true,
                                                kGroupAttributes};

constexpr ValueAttribute<IZEPCategoryDescriptor> kCategoryAttributes[] = {
    {"icon", [](IZEPCategoryDescriptor& category, const char* value) { category.SetIcon(value); },
     "Element 'value' does not have attribute \"icon\"."},
};
constexpr ViewList<IZEPCategoryDescriptor> kCategories{
    "categories", "Unable to create new category for ToolboxViewConfig.", false, kCategoryAttributes};

// ---------------------------------------------------------------------------------------------
// What a "property" element carries. Messages of a graph property are only those in the
// `graph…` fields; a node property's messages name the node.

using PropertySetter = ZEPResult (*)(IZEPPropertyDescriptor& property, const char* text);

enum class Presence {
  kRequired,   // a property without it is refused
  kOptional,   // without it nothing is set
  kDefaulted,  // without it the setter gets null; a read that fails otherwise is refused
};

// A null message means that nothing is sent, while the failure still counts. The node messages may
// hold one %s for the node name; the graph messages must hold none, because they are sent with a
// null name.
struct PropertyAttribute {
  const char* name;
  Presence presence;
  PropertySetter set;
  const char* missing;
  const char* setFailed;
  const char* graphMissing;
  const char* graphSetFailed;
};

// The name comes before the scope: the scope fixes the full name.
constexpr PropertyAttribute kPropertyAttributes[] = {
    {"name", Presence::kRequired,
     [](IZEPPropertyDescriptor& property, const char* text) { return property.SetName(text); },
     "Property name for node(%s) property missing.", "Setting property name for node(%s) property descriptor failed.",
     "Attribute name for graph property missing", "Setting name for graph property failed!"},
    {"alias", Presence::kOptional,
     [](IZEPPropertyDescriptor& property, const char* text) { return property.SetAlias(text); }, nullptr,
     "Setting property alias for node(%s) property descriptor failed.", nullptr, nullptr},
    {"scope", Presence::kRequired,
     [](IZEPPropertyDescriptor& property, const char* text) { return property.SetScope(text); },
     "Unable to get property scope for node(%s)", "Unable to set property scope for node(%s).", nullptr, nullptr},
    {"type", Presence::kDefaulted,
     [](IZEPPropertyDescriptor& property, const char* text) {
       // Only the exact text "enforced" makes a property required. An absent attribute arrives as
       // null and gives false, as does any other text.
       return property.SetRequired(text != nullptr && std::string_view(text) == "enforced");
     },
     "Error parsing property enforcement type for node(%s).", "Failed to set property required flag for node(%s).",
     nullptr, nullptr},
};

// A node property's message and the names it is given: the node's alone (also for a text that
// names nothing), or the property's and then the node's.
enum class Names { kNode, kPropertyThenNode };
// The format may use fewer %s than the names that go with it, but never more, and in the order
// given by `names`.
struct NodeNote {
  Names names;
  const char* format;
};

// A child element of "property" whose first text reaches the descriptor; without it nothing is
// set. Its messages are sent for node properties only.
struct PropertyText {
  const char* tag;
  PropertySetter set;
  // The four notes follow the steps of ReadPropertyText: the list cannot be opened, it has no
  // first element, that element has no text, the setter refuses the text.
  NodeNote listFailed;
  NodeNote noElement;
  NodeNote noText;
  NodeNote setFailed;
};

// Read before the data type and the editor.
constexpr PropertyText kDisplayText = {
    "display",
    [](IZEPPropertyDescriptor& property, const char* text) {
      // Whatever failure SetDisplayed gives, the caller sees ZEP_E_INVALID_DATA. The rows of
      // kLaterTexts pass on the result of their setter instead.
      return ZEPFailed(property.SetDisplayed(IsTrue(text))) ? ZEP_E_INVALID_DATA : S_OK;
    },
    {Names::kNode, "Property display flag error for node(%s)."},
    {Names::kNode, "Failed to parse property display flag for node(%s)."},
    {Names::kNode, "Property display flag read error for node(%s)."},
    {Names::kNode, "Failed setting property display flag for node(%s)."}};

// Read after the data type and the editor.
constexpr PropertyText kLaterTexts[] = {
    {"tooltip", [](IZEPPropertyDescriptor& property, const char* text) { return property.SetTooltip(text); },
     {Names::kPropertyThenNode, "Unexpected error in reading property tooltip(%s)."},
     {Names::kNode, "Failed to get tooltip for node."},
     {Names::kNode, "Failed to get tooltip text for node."},
     {Names::kNode, "Failed to set tooltip for property of node(%s)."}},
    {"group", [](IZEPPropertyDescriptor& property, const char* text) { return property.SetGroup(text); },
     {Names::kPropertyThenNode, "Unexpected error n reading property(%s) of node(%s)."},
     {Names::kPropertyThenNode, "Unexpected error reading group for property(%s) of node(%s)."},
     {Names::kPropertyThenNode, "Failed to get group field for property(%s) in node (%s)."},
     {Names::kNode, "Failed to set group for property of node(%s)."}},
    {"default", [](IZEPPropertyDescriptor& property, const char* text) { return property.SetDefaultValue(text); },
     {Names::kPropertyThenNode, "Unexpected failure in getting default value for property(%s) of node(%s)."},
     {Names::kPropertyThenNode, "Error while getting default value for property(%s) of node(%s)."},
     {Names::kPropertyThenNode, "Failed to get default value for property(%s) of node(%s)."},
     {Names::kPropertyThenNode, "Failed to set default value for property(%s) of node(%s)."}},
};

// Made for a single Read. It keeps references to the services and the configuration, so both must
// outlive it, and its view pointers are null until Read has fetched them.
class PluginFileReader {
 public:
  PluginFileReader(const PluginFileServices& services, ZEPXMLConfig& config)
      : services_(services), config_(config), messages_(services.messages) {}

  ZEPResult Read(XmlNode root);

 private:
  // Reads every `tag` child of `parent` in order; none is no failure, the first failure ends it.
  ZEPResult ReadEach(XmlNode parent, const char* tag, ZEPResult (PluginFileReader::*read)(XmlNode));

  ZEPResult ReadView(XmlNode view);
  // `add` finds or makes the descriptor for the text of a value. The pointer it gives back is used
  // as it is and not released here.
  template <class Descriptor, class Add>
  ZEPResult ReadViewValues(XmlNode view, const ViewList<Descriptor>& list, Add add);
  ZEPResult ReadGraph(XmlNode graph);
  ZEPResult ReadNode(XmlNode node);
  // The attributes that every "node" element carries.
  struct NodeAttributes {
    // Plain pointers into what the element handed out; they are neither copied nor freed here.
    const char* id = nullptr;
    const char* name = nullptr;
    const char* tooltip = nullptr;
  };
  ZEPResult ReadNodeAttributes(XmlNode node, NodeAttributes& attributes);
  ZEPResult SetNodeFields(XmlNode node, const NodeAttributes& attributes, IZEPNodeDescriptor* descriptor);
  // `tag` serves the messages only; `id` decides the type id.
  ZEPResult NewNodeDescriptor(const char* tag, const char* id, ZEPPtr<IZEPNodeDescriptor>& descriptor);
  // Both outputs change together: when the node lands in another category than the file names,
  // `categoryName` is that other name, and SetNodeFields writes it into the descriptor.
  ZEPResult ReadCategory(XmlNode node, const char*& categoryName, IZEPCategoryDescriptor*& category);
  ZEPResult ReadPorts(XmlNode node, IZEPNodeDescriptor* descriptor, const char* nodeName);
  ZEPResult ReadPortGroups(ChildList& ports, IZEPNodeDescriptor* descriptor, const char* nodeName);
  ZEPResult ReadPortList(ChildList& ports, IZEPNodeDescriptor* descriptor, const char* nodeName);
  // `strictIndex` is true for a port list and false for port groups. With an id of "3x" the first
  // refuses the node, while the second reads index 3.
  ZEPResult ReadPortData(XmlNode port, std::uint32_t direction, bool strictIndex, IZEPNodeDescriptor* descriptor,
                         const char* nodeName);
  ZEPResult ReadNodeProperties(XmlNode node, IZEPNodeDescriptor* descriptor, const char* nodeName);
  // Returns nothing because help is optional: whatever goes wrong in it, the node is still added.
  void ReadHelp(XmlNode node, IZEPNodeDescriptor* descriptor);
  ZEPResult ReadProperty(XmlNode element, IZEPNodeDescriptor* node, const char* nodeName);
  ZEPResult ReadPropertyFields(XmlNode element, IZEPPropertyDescriptor& property, const char* nodeName);
  ZEPResult ReadPropertyAttribute(XmlNode element, const PropertyAttribute& row, IZEPPropertyDescriptor& property,
                                  const char* nodeName);
  ZEPResult ReadPropertyText(XmlNode element, const PropertyText& row, IZEPPropertyDescriptor& property,
                             const char* nodeName);
  ZEPResult ReadDataType(XmlNode element, IZEPPropertyDescriptor& property, const char* nodeName);
  ZEPResult ReadEditor(XmlNode element, IZEPPropertyDescriptor& property, const char* nodeName);
  ZEPResult ReadMappedStrings(XmlNode element, IZEPPropertyDescriptor& property, const char* nodeName);

  const PluginFileServices& services_;
  ZEPXMLConfig& config_;
  const Messages messages_;
  // The three view pointers are set once at the start of Read and are not released by this class.
  IZEPPropertyViewConfig* nodeView_ = nullptr;
  IZEPPropertyViewConfig* graphView_ = nullptr;
  IZEPToolboxViewConfig* toolbox_ = nullptr;
};

ZEPResult PluginFileReader::Read(XmlNode root) {
  // All three view configurations are fetched before any element is read, because ReadView uses
  // the pointers without a check.
  ZEPResult result = config_.GetNodePropertyViewConfig(&GUID_A7570110, &nodeView_);
  if (ZEPSucceeded(result)) result = config_.GetGraphPropertyViewConfig(&GUID_A7570110, &graphView_);
  if (ZEPFailed(result)) {
    messages_.Error("Unable to find property view config interface for nodes.");
    return result;
  }
  result = config_.GetToolboxViewConfig(&GUID_C9CBA3A2, &toolbox_);
  if (ZEPFailed(result)) {
    messages_.Error("Unable to find toolbox view config interface for nodes.");
    return result;
  }

  // Views first, then graph properties, then nodes, whatever their order in the document:
  // a node finds every category that its file declares.
  result = ReadEach(root, "view", &PluginFileReader::ReadView);
  // A pass without any such element gives S_OK as well, so a file that holds only nodes still
  // reaches the last pass.
  if (ZEPSucceeded(result)) result = ReadEach(root, "graph", &PluginFileReader::ReadGraph);
  if (ZEPSucceeded(result)) result = ReadEach(root, "node", &PluginFileReader::ReadNode);
  return result;
}

ZEPResult PluginFileReader::ReadEach(XmlNode parent, const char* tag, ZEPResult (PluginFileReader::*read)(XmlNode)) {
  ChildList children;
  // Absence has its own result, ZEP_E_NOT_FOUND, and counts as success; any other failure to open
  // the list goes to the caller.
  const ZEPResult opened = children.Open(parent, tag);
  if (opened == ZEP_E_NOT_FOUND) return S_OK;
  if (ZEPFailed(opened)) return opened;
  for (XmlNode child; children.Next(child) == S_OK;) {
    const ZEPResult result = (this->*read)(child);
    if (ZEPFailed(result)) return result;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Views

ZEPResult PluginFileReader::ReadView(XmlNode view) {
  const char* name = nullptr;
  if (ZEPFailed(view.Attribute("name", &name))) {
    messages_.Error("Unable to find 'name' attribute for 'view' element.");
    return ZEP_E_INVALID_DATA;
  }
  const char* target = nullptr;
  // Required for a "toolbox" view too, although its value only matters for a "property" view.
  if (ZEPFailed(view.Attribute("for", &target))) {
    messages_.Error("Unable to find 'for' attribute for 'view' element.");
    return ZEP_E_INVALID_DATA;
  }
  // A string_view must not be built from null, so both attributes have to be read successfully
  // before this point.
  const std::string_view kind(name);
  const std::string_view forWhat(target);
  const auto addGroupTo = [](IZEPPropertyViewConfig* owner) {
    // The closure outlives this call, so it has to hold `owner` by value; a reference to the
    // parameter would dangle.
    return [owner](const char* text, IZEPGroupDescriptor** group) { return owner->GetOrAddGroup(text, group); };
  };
  // A failure inside the groups or categories ends only this view.
  if (kind == "property" && forWhat == "node") {
    ReadViewValues(view, kGroups, addGroupTo(nodeView_));
  } else if (kind == "property" && forWhat == "graph") {
    ReadViewValues(view, kGroups, addGroupTo(graphView_));
  } else if (kind == "toolbox") {
    ReadViewValues(view, kCategories, [this](const char* text, IZEPCategoryDescriptor** category) {
      return toolbox_->GetOrAddCategory(text, category);
    });
  } else {
    // Also reached by name="property" with a "for" other than "node" or "graph"; the message then
    // shows only the name. Unlike a failure inside a list, this one goes back through ReadEach and
    // ends the whole reading.
    messages_.Error("Unknown attribute 'name=\"%s\"' for 'view' element.", name);
    return ZEP_E_INVALID_DATA;
  }
  return S_OK;
}

template <class Descriptor, class Add>
ZEPResult PluginFileReader::ReadViewValues(XmlNode view, const ViewList<Descriptor>& list, Add add) {
  ChildList holders;
  // A view without the holding element is an empty view and no failure; a holder without "value"
  // children is likewise passed over below.
  if (ZEPFailed(holders.Open(view, list.tag))) return S_OK;
  for (XmlNode holder; holders.Next(holder) == S_OK;) {
    ChildList values;
    if (ZEPFailed(values.Open(holder, "value"))) continue;
    for (XmlNode value; values.Next(value) == S_OK;) {
      const char* text = value.Text();
      if (text == nullptr) {
        messages_.Error("Text field in element 'value' not available.");
        return ZEP_E_INVALID_DATA;
      }
      Descriptor* descriptor = nullptr;
      ZEPResult added = add(text, &descriptor);
      // The descriptor is dereferenced further down, so a success that delivers no pointer is
      // turned into a failure here.
      if (ZEPSucceeded(added) && descriptor == nullptr) added = E_UNEXPECTED;
      if (ZEPFailed(added)) {
        // The table text goes through "%s" and is not used as a format itself, unlike the messages
        // of the property tables.
        messages_.Error("%s", list.addFailed);
        return added;
      }
      // The descriptor exists by now and each attribute is set when found, so a return from this
      // loop leaves the value partly applied and skips the values after it.
      for (const ValueAttribute<Descriptor>& attribute : list.attributes) {
        const char* found = value.Attribute(attribute.name);
        if (found == nullptr) {
          if (list.missingIsError) {
            messages_.Error("%s", attribute.missing);
          } else {
            // Only the kind of message differs: a category without "icon" ends its view with the
            // same result as an incomplete group.
            messages_.Message(1, "%s", attribute.missing);
          }
          return ZEP_E_INVALID_DATA;
        }
        attribute.set(*descriptor, found);
      }
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Graph properties

ZEPResult PluginFileReader::ReadGraph(XmlNode graph) {
  ChildList properties;
  // Each failure to open the list counts as having no graph properties, not just ZEP_E_NOT_FOUND.
  if (ZEPFailed(properties.Open(graph, "property"))) {
    messages_.Trace(5, "Graph properties not available for XML config.");
    return S_OK;
  }
  for (XmlNode property; properties.Next(property) == S_OK;) {
    // The two nulls mark a graph property for all the methods below: the configuration creates and
    // receives it, and messages meant for nodes stay unsent.
    const ZEPResult result = ReadProperty(property, nullptr, nullptr);
    if (ZEPFailed(result)) return result;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Nodes

ZEPResult PluginFileReader::ReadNode(XmlNode node) {
  NodeAttributes attributes;
  // Read before anything is created, so a node that lacks one of these attributes leaves no trace
  // in the configuration.
  ZEPResult result = ReadNodeAttributes(node, attributes);
  if (ZEPFailed(result)) return result;
  ZEPPtr<IZEPNodeDescriptor> descriptor;
  result = NewNodeDescriptor(node.Name(), attributes.id, descriptor);
  if (ZEPFailed(result)) return result;
  result = SetNodeFields(node, attributes, descriptor.Get());
  if (ZEPFailed(result)) return result;

  result = ReadPorts(node, descriptor.Get(), attributes.name);
  if (ZEPFailed(result)) return result;
  // The order of these steps decides which failure is reported first. Ports may be absent, but a
  // node without a property is refused.
  result = ReadNodeProperties(node, descriptor.Get(), attributes.name);
  if (ZEPFailed(result)) return result;
  // Comes after every step that can refuse the node, and has no result to check.
  ReadHelp(node, descriptor.Get());

  bool adopted = false;
  result = config_.AddNodeDescriptor(descriptor.Get(), &adopted);
  // When the configuration has taken the descriptor over, Detach gives up the hold of the smart
  // pointer so that it is not released a second time at the end of the scope. The flag decides and
  // not the result, so ownership is followed even where the call reports a failure.
  if (adopted) static_cast<void>(descriptor.Detach());
  return result;
}

ZEPResult PluginFileReader::ReadNodeAttributes(XmlNode node, NodeAttributes& attributes) {
  // Each row points at the field it fills. The message is used as a format and takes the name of
  // the element as its one argument.
  const struct {
    const char* attribute;
    const char** value;
    const char* missing;
  } required[] = {
      {"id", &attributes.id, "Unable to get attribute 'id' for element %s."},
      {"name", &attributes.name, "Unable to get attribute 'name' for element '%s'."},
      {"tooltip", &attributes.tooltip, "Unable to get attribute 'tooltip' for element '%s'."},
  };
  for (const auto& field : required) {
    // The first missing attribute ends the loop, so one incomplete node gives one message, in the
    // order id, name, tooltip.
    const ZEPResult result = node.Attribute(field.attribute, field.value);
    if (ZEPFailed(result)) {
      messages_.Error(field.missing, node.Name());
      return result;
    }
  }
  return S_OK;
}

// The toolbox category, icon, name and alias of the node; the descriptor joins its category.
ZEPResult PluginFileReader::SetNodeFields(XmlNode node, const NodeAttributes& attributes,
                                          IZEPNodeDescriptor* descriptor) {
  const char* categoryName = nullptr;
  IZEPCategoryDescriptor* category = nullptr;
  // Done first because it settles both the name that is written into the descriptor and the
  // category that the descriptor joins at the end.
  ZEPResult result = ReadCategory(node, categoryName, category);
  if (ZEPFailed(result)) return result;
  // An absent icon is left unset.
  const struct {
    // A pointer to member lets one loop run the four setters with the same checks. The "tooltip"
    // attribute of the node ends up in SetAlias.
    ZEPResult (IZEPNodeDescriptor::*set)(const char*);
    const char* value;
    const char* failed;
  } fields[] = {
      {&IZEPNodeDescriptor::SetCategory, categoryName, "Internal error: Unable to set category information."},
      {&IZEPNodeDescriptor::SetIcon, node.Attribute("icon"), "Internal error: Unable to set icon."},
      {&IZEPNodeDescriptor::SetName, attributes.name, "Internal error: Unable to set name."},
      {&IZEPNodeDescriptor::SetAlias, attributes.tooltip, "Internal error: Unable to set alias string."},
  };
  for (const auto& field : fields) {
    if (field.value == nullptr) continue;
    result = (descriptor->*field.set)(field.value);
    if (ZEPFailed(result)) {
      messages_.Error("%s", field.failed);
      return result;
    }
  }
  // Joined last, so a node whose fields could not be set appears in no category.
  result = category->AddNodeDescriptor(descriptor);
  if (ZEPFailed(result)) messages_.Error("Internal error: Unable to add node (%s) descriptor.", attributes.name);
  return result;
}

// A descriptor in this configuration's namespace, with the type id unless `id` is "auto".
ZEPResult PluginFileReader::NewNodeDescriptor(const char* tag, const char* id, ZEPPtr<IZEPNodeDescriptor>& descriptor) {
  // Creation goes through the configuration, and `descriptor` owns the new object from here on, so
  // the early returns below need no cleanup.
  ZEPResult result = config_.CreateInstance(&GUID_982F322D, descriptor.PutVoid());
  if (ZEPFailed(result)) {
    messages_.Error("Failed to create a new node descriptor for element '%s'", tag);
    return result;
  }
  result = descriptor->SetNamespace(config_.GetName());
  if (ZEPFailed(result)) {
    messages_.Error("Unable to set namespace for node descriptor '%s'", tag);
    return result;
  }
  // With "auto" SetTypeId is not called at all, and the descriptor keeps the type id that it was
  // created with.
  if (std::string_view(id) != "auto") {
    std::int32_t typeId = 0;
    // Only overflow is refused. "17abc" gives 17 and a text without digits gives 0, while
    // "4294967296" ends the node instead of being cut down to 32 bits.
    if (ParseLeadingInt32(id, &typeId) == NumberText::kOutOfRange) {
      messages_.Error("Node type id (%s) for element '%s' does not fit 32 bits.", id, tag);
      return ZEP_E_INVALID_DATA;
    }
    descriptor->SetTypeId(typeId);
  }
  return S_OK;
}

// A node needs at least one "property"; the first that fails ends the node.
ZEPResult PluginFileReader::ReadNodeProperties(XmlNode node, IZEPNodeDescriptor* descriptor, const char* nodeName) {
  ChildList properties;
  if (ZEPFailed(properties.Open(node, "property"))) {
    messages_.Error("Unable to get property element for node(%s).", nodeName);
    return ZEP_E_INVALID_DATA;
  }
  for (XmlNode property; properties.Next(property) == S_OK;) {
    const ZEPResult result = ReadProperty(property, descriptor, nodeName);
    if (ZEPFailed(result)) {
      // Adds the context of the node to whatever message the property has already sent, and it is
      // also sent for failures that had none.
      messages_.Error("Unable to read property element (%s) for node(%s).", property.Name(), nodeName);
      return result;
    }
  }
  return S_OK;
}

// The toolbox category that the node names, or "All Nodes" when it names none; a name the
// toolbox does not list puts the node under "Unknown".
ZEPResult PluginFileReader::ReadCategory(XmlNode node, const char*& categoryName, IZEPCategoryDescriptor*& category) {
  IZEPToolboxViewConfig* toolbox = nullptr;
  ZEPResult result = config_.GetToolboxViewConfig(&GUID_C9CBA3A2, &toolbox);
  if (ZEPFailed(result)) {
    messages_.Error("Unable to get toolbox view configuration information.");
    return result;
  }
  categoryName = node.Attribute("category");
  if (categoryName == nullptr) categoryName = kAllNodes;
  category = nullptr;
  // The normal case: the views were read before the nodes, so a category declared anywhere in the
  // file is found here.
  if (ZEPSucceeded(toolbox->FindCategory(categoryName, &category))) return S_OK;
  // "All Nodes" is created under its own name without a message. Another unlisted name, say
  // "Maths", is reported and replaced by "Unknown".
  if (std::string_view(categoryName) != kAllNodes) {
    messages_.Message(0, "Unable to find category '%s': Assigning node to \"Unknown\"", categoryName);
    categoryName = kUnknown;
  }
  // Finds or creates, so the second node with an unlisted category joins the "Unknown" entry that
  // the first one brought in.
  return toolbox->GetOrAddCategory(categoryName, &category);
}

ZEPResult PluginFileReader::ReadPorts(XmlNode node, IZEPNodeDescriptor* descriptor, const char* nodeName) {
  ChildList ports;
  const ZEPResult result = ports.Open(node, "port");
  // Told apart from other failures, because a node without ports is valid and one whose ports
  // cannot be read is not.
  if (result == ZEP_E_NOT_FOUND) {
    messages_.Message(1, "Node (%s) has no ports", nodeName);
    return S_OK;
  }
  if (ZEPFailed(result)) return result;
  // The number of elements picks the format. Two elements with a count of 2 each, one per
  // direction, describe four ports; three elements describe three ports. A node with just two
  // ports therefore still has to give a "count" in each element.
  return ports.Count() <= 2 ? ReadPortGroups(ports, descriptor, nodeName) : ReadPortList(ports, descriptor, nodeName);
}

// One or two "port" elements: each describes a whole direction.
ZEPResult PluginFileReader::ReadPortGroups(ChildList& ports, IZEPNodeDescriptor* descriptor, const char* nodeName) {
  for (XmlNode port; ports.Next(port) == S_OK;) {
    const char* type = nullptr;
    const char* edit = nullptr;
    ZEPResult result = PortAttributes(port, type, edit);
    if (ZEPFailed(result)) return result;
    ChildList counts;
    result = counts.Open(port, "count");
    // The "count" is required in this form; without it the node fails, and no message is sent from
    // here.
    if (ZEPFailed(result)) return result;
    XmlNode countElement;
    // The result of Next may not be a failure code, so an explicit one is returned.
    if (counts.Next(countElement) != S_OK) return ZEP_E_NOT_FOUND;
    const char* countText = nullptr;
    result = countElement.Text(&countText);
    if (ZEPFailed(result)) return result;

    // Checked here, before the model ever creates that many ports for a node.
    std::int32_t count = 0;
    // The overflow test cannot be left to the bounds: "99999999999" gives kOutOfRange with count
    // 0, which would pass both of them. A text without digits is accepted and means 0 ports.
    if (ParseLeadingInt32(countText, &count) == NumberText::kOutOfRange || count < 0 ||
        count > kMaxPortsPerDirection) {
      messages_.Error("Port count (%s) of node (%s) is outside 0 to %d.", countText, nodeName,
                      static_cast<int>(kMaxPortsPerDirection));
      return ZEP_E_INVALID_DATA;
    }
    const std::uint32_t direction = DirectionOf(type);
    // The count has to be set before ReadPortData runs, since the port setters refuse an index
    // outside the ports that exist.
    descriptor->SetPortCount(direction, count);
    descriptor->SetPortCountEditable(direction, IsTrue(edit));
    // Without ports there is nothing to describe, and ReadPortData would fail the node if the
    // "data" children were absent.
    if (count == 0) continue;
    // The lenient index is used here: an id too large for 32 bits is passed over and does not end
    // the node.
    result = ReadPortData(port, direction, false, descriptor, nodeName);
    if (ZEPFailed(result)) return result;
  }
  return S_OK;
}

// Three or more "port" elements: each describes one port.
ZEPResult PluginFileReader::ReadPortList(ChildList& ports, IZEPNodeDescriptor* descriptor, const char* nodeName) {
  // Indexed by direction, so ZEP_DESCRIPTOR_INPUT and ZEP_DESCRIPTOR_OUTPUT must be 0 and 1 in
  // some order. The ports are counted in a first pass because the counts must be set before any
  // single port can be.
  std::int32_t counts[2] = {0, 0};
  // A direction that has no port element keeps "false"; otherwise the last element of that
  // direction decides for all its ports.
  const char* editable[2] = {"false", "false"};
  for (XmlNode port; ports.Next(port) == S_OK;) {
    const char* type = nullptr;
    const char* edit = nullptr;
    ZEPResult result = PortAttributes(port, type, edit);
    if (ZEPFailed(result)) return result;
    const std::uint32_t direction = DirectionOf(type);
    // The port is counted before the test, so exactly kMaxPortsPerDirection ports pass and the
    // next one is refused.
    if (++counts[direction] > kMaxPortsPerDirection) {
      messages_.Error("Node (%s) has more than %d ports of one direction.", nodeName,
                      static_cast<int>(kMaxPortsPerDirection));
      return ZEP_E_INVALID_DATA;
    }
    editable[direction] = edit;
  }
  // Both directions are written even when one has no ports: two inputs and one output give counts
  // of 2 and 1, three inputs give 3 and 0.
  for (std::uint32_t direction : {ZEP_DESCRIPTOR_INPUT, ZEP_DESCRIPTOR_OUTPUT}) {
    descriptor->SetPortCount(direction, counts[direction]);
    descriptor->SetPortCountEditable(direction, IsTrue(editable[direction]));
  }
  // The counting pass has used up the list; without this the second pass would see no ports.
  ports.Rewind();
  for (XmlNode port; ports.Next(port) == S_OK;) {
    const char* type = nullptr;
    ZEPResult result = port.Attribute("type", &type);
    if (ZEPFailed(result)) return result;
    // The index comes from the "id" of the "data" child and not from the position of the port in
    // the list.
    result = ReadPortData(port, DirectionOf(type), true, descriptor, nodeName);
    if (ZEPFailed(result)) return result;
  }
  return S_OK;
}

// The "data" children of a "port": data type and flags of single ports by index. An index
// outside the direction's ports is refused by the setters and leaves nothing behind.
ZEPResult PluginFileReader::ReadPortData(XmlNode port, std::uint32_t direction, bool strictIndex,
                                         IZEPNodeDescriptor* descriptor, const char* nodeName) {
  ChildList dataList;
  ZEPResult result = dataList.Open(port, "data");
  // "data" is required here: a port without it fails the node.
  if (ZEPFailed(result)) return result;
  for (XmlNode data; dataList.Next(data) == S_OK;) {
    const char* id = nullptr;
    const char* type = nullptr;
    const char* edit = nullptr;
    result = data.Attribute("id", &id);
    // A chain of reads in which the first failure sticks; all three attributes must be there,
    // while "force_match" below is optional.
    if (ZEPSucceeded(result)) result = data.Attribute("type", &type);
    if (ZEPSucceeded(result)) result = data.Attribute("edit", &edit);
    if (ZEPFailed(result)) return result;
    std::int32_t index = 0;
    if (strictIndex) {
      // The whole text must be a number, so "1a" or an empty id fails the node, where the lenient
      // form would take 1 and 0.
      if (!ParseWholeInt32(id, &index)) {
        messages_.Error("Port index (%s) of node (%s) is not a 32-bit decimal number.", id, nodeName);
        return ZEP_E_INVALID_DATA;
      }
    } else if (ParseLeadingInt32(id, &index) == NumberText::kOutOfRange) {
      continue;  // no port has such an index
    }
    // Set only when the attribute is there; otherwise the port keeps the setting that it already
    // has.
    if (const char* forceMatch = data.Attribute("force_match")) {
      descriptor->SetPortForceMatch(direction, index, IsTrue(forceMatch));
    }
    // The results are not looked at. With a port count of 2, an id of "5" has no effect and the
    // loop goes on to the next "data".
    descriptor->SetPortDataType(direction, index, type);
    descriptor->SetPortDataTypeEditable(direction, index, IsTrue(edit));
  }
  return S_OK;
}

// The first "text" of each "help"; the last one read stays.
void PluginFileReader::ReadHelp(XmlNode node, IZEPNodeDescriptor* descriptor) {
  ChildList helps;
  if (ZEPFailed(helps.Open(node, "help"))) return;
  for (XmlNode help; helps.Next(help) == S_OK;) {
    ChildList texts;
    XmlNode text;
    // A "help" without a "text" child is passed over, and the help set by an earlier one stays.
    if (ZEPFailed(texts.Open(help, "text")) || texts.Next(text) != S_OK) continue;
    if (const char* helpText = text.Text()) descriptor->SetHelpText(helpText);
  }
}

// ---------------------------------------------------------------------------------------------
// Properties. `node` and `nodeName` are null for a graph property; then only the messages that
// name a graph property are sent.

ZEPResult PluginFileReader::ReadProperty(XmlNode element, IZEPNodeDescriptor* node, const char* nodeName) {
  ZEPPtr<IZEPPropertyDescriptor> property;
  // The owner makes its own kind: a node creates the descriptor of a node property, the
  // configuration that of a graph property. The same split decides below who receives it.
  ZEPResult result = node != nullptr ? node->CreatePropertyDescriptor(&GUID_92109FFA, property.GetAddressOf())
                                     : config_.CreateInstance(&GUID_92109FFA, property.PutVoid());
  if (ZEPFailed(result)) {
    if (node != nullptr) messages_.Error("Error creating property descriptor for node(%s)", nodeName);
    return result;
  }
  // All fields are filled before the descriptor is handed on, so a property that fails part of the
  // way is never added to a node or to the graph.
  result = ReadPropertyFields(element, *property, node != nullptr ? nodeName : nullptr);
  if (ZEPFailed(result)) return result;
  return node != nullptr ? node->AddPropertyDescriptor(property.Get())
                         : config_.AddGraphPropertyDescriptor(property.Get());
}

ZEPResult PluginFileReader::ReadPropertyFields(XmlNode element, IZEPPropertyDescriptor& property,
                                               const char* nodeName) {
  ZEPResult result = S_OK;
  for (const PropertyAttribute& row : kPropertyAttributes) {
    result = ReadPropertyAttribute(element, row, property, nodeName);
    if (ZEPFailed(result)) return result;
  }
  // ReadEditor must follow ReadDataType, because its default editor is chosen from the data type
  // that the property has by then.
  result = ReadPropertyText(element, kDisplayText, property, nodeName);
  if (ZEPSucceeded(result)) result = ReadDataType(element, property, nodeName);
  if (ZEPSucceeded(result)) result = ReadEditor(element, property, nodeName);
  if (ZEPFailed(result)) return result;
  for (const PropertyText& row : kLaterTexts) {
    result = ReadPropertyText(element, row, property, nodeName);
    if (ZEPFailed(result)) return result;
  }
  // Asks the property and not the file, as the type may also come from a default. An enum property
  // without a usable "mapped_string" is refused; for other types that element is not read.
  if (property.GetDataType() == kEnumType) return ReadMappedStrings(element, property, nodeName);
  return S_OK;
}

ZEPResult PluginFileReader::ReadPropertyAttribute(XmlNode element, const PropertyAttribute& row,
                                                  IZEPPropertyDescriptor& property, const char* nodeName) {
  const bool isNode = nodeName != nullptr;
  const char* text = nullptr;
  // For a "type" that is absent, `read` is ZEP_E_NOT_FOUND and the row is kDefaulted, so both
  // tests below let it through and the setter runs with null. For an absent "name" the row is
  // kRequired and the property is refused.
  const ZEPResult read = element.Attribute(row.name, &text);
  if (ZEPFailed(read)) {
    if (row.presence == Presence::kOptional) return S_OK;
    if (row.presence == Presence::kRequired || read != ZEP_E_NOT_FOUND) {
      // The rows for scope and type have no graph message, so a graph property without a scope is
      // refused silently.
      if (const char* missing = isNode ? row.missing : row.graphMissing) messages_.Error(missing, nodeName);
      return ZEP_E_INVALID_DATA;
    }
  }
  // `text` may be null here only for a kDefaulted row, so the setter of such a row has to accept
  // null.
  const ZEPResult result = row.set(property, text);
  if (ZEPFailed(result)) {
    if (const char* failed = isNode ? row.setFailed : row.graphSetFailed) messages_.Error(failed, nodeName);
  }
  return result;
}

ZEPResult PluginFileReader::ReadPropertyText(XmlNode element, const PropertyText& row,
                                             IZEPPropertyDescriptor& property, const char* nodeName) {
  const auto say = [&](const NodeNote& note) {
    // Keeps all the failures of this method silent for a graph property; the results are the same
    // as for a node.
    if (nodeName == nullptr) return;
    if (note.names == Names::kNode) {
      messages_.Error(note.format, nodeName);
    } else {
      // The name is known by now, since the attributes are read before any of these texts.
      messages_.Error(note.format, property.GetName(), nodeName);
    }
  };
  ChildList list;
  const ZEPResult opened = list.Open(element, row.tag);
  // An absent element is fine and sets nothing, but once the element exists it must have a text:
  // the later steps refuse the property if it does not.
  if (opened == ZEP_E_NOT_FOUND) return S_OK;
  if (ZEPFailed(opened)) {
    say(row.listFailed);
    return ZEP_E_INVALID_DATA;
  }
  XmlNode child;
  // Only the first element with this tag is read; further ones have no effect.
  if (list.Next(child) != S_OK) {
    say(row.noElement);
    return ZEP_E_INVALID_DATA;
  }
  const char* text = child.Text();
  if (text == nullptr) {
    say(row.noText);
    return ZEP_E_INVALID_DATA;
  }
  const ZEPResult result = row.set(property, text);
  if (ZEPFailed(result)) say(row.setFailed);
  return result;
}

ZEPResult PluginFileReader::ReadDataType(XmlNode element, IZEPPropertyDescriptor& property, const char* nodeName) {
  const bool isNode = nodeName != nullptr;
  ChildList list;
  ZEPResult result = list.Open(element, "data");
  if (ZEPFailed(result)) {
    // A property without a "data" child is a string. This holds for every failure to open the
    // list, not only for an absent element.
    result = property.SetDataType(kStringType);
    if (ZEPFailed(result) && isNode) {
      messages_.Error("Failed to set property (%s) data type for node.", property.GetName());
    }
    return result;
  }
  XmlNode data;
  if (list.Next(data) != S_OK) return S_OK;  // the type stays int
  const char* typeName = data.Attribute("type");
  if (typeName == nullptr) {
    if (isNode) messages_.Error("Error reading property data type for node(%s).", nodeName);
    return ZEP_E_INVALID_DATA;
  }
  // Without a translator no name can be known, so the code becomes -1 and takes the same path as
  // an unknown name.
  const std::int32_t code = services_.translator != nullptr ? services_.translator->GetTypeCode(typeName) : -1;
  // A name the translator does not know would leave the property without a usable type.
  if (code < 0) {
    if (isNode) {
      messages_.Error("Unknown data type (%s) of property (%s) for node(%s).", typeName, property.GetName(),
                      nodeName);
    } else {
      // Sent for a graph property as well, unlike the other messages of this method.
      messages_.Error("Unknown data type (%s) of graph property (%s).", typeName, property.GetName());
    }
    return ZEP_E_INVALID_DATA;
  }
  // The code is not negative here, so the cast keeps its value.
  result = property.SetDataType(static_cast<std::uint32_t>(code));
  if (ZEPFailed(result)) return result;
  // For other types a "definition" attribute is neither needed nor read.
  if (static_cast<std::uint32_t>(code) != kUserDefinedType) return S_OK;

  const char* definition = data.Attribute("definition");
  if (definition == nullptr) {
    if (isNode) {
      messages_.Error("Attribute \"definition\" for user defined property not set for node(%s).", nodeName);
    }
    return ZEP_E_INVALID_DATA;
  }
  // Without a registry of user types no definition counts as known, and the property is refused.
  if (services_.userTypes == nullptr || !services_.userTypes->IsDefined(definition)) {
    if (isNode) {
      messages_.Error("User defined type (%s) not defined for node(%s) property missing.", definition, nodeName);
    }
    return ZEP_E_INVALID_DATA;
  }
  return property.SetDataTypeDefinition(definition);
}

ZEPResult PluginFileReader::ReadEditor(XmlNode element, IZEPPropertyDescriptor& property, const char* nodeName) {
  const bool isNode = nodeName != nullptr;
  ChildList list;
  ZEPResult result = list.Open(element, "editor");
  // Without an "editor" element nothing is set, not even the default for the data type.
  if (result == ZEP_E_NOT_FOUND) return S_OK;
  if (ZEPFailed(result)) {
    if (isNode) messages_.Error("Failed reading editor type for node.");
    return E_UNEXPECTED;
  }
  XmlNode editor;
  // The list opened but has no first element: the editor then follows the data type. A data type
  // of 12 gives editor 5, and a type without a case of its own gets the single-line editor.
  if (list.Next(editor) != S_OK) {
    std::uint32_t kind = kSingleLineEditor;
    switch (property.GetDataType()) {
      case kBooleanType: kind = kBooleanEditor; break;
      case kEnumType: kind = kMultiValueEditor; break;
      case kUserDefinedType: kind = kUserDefinedEditor; break;
      default: break;
    }
    result = property.SetEditorType(kind);
    if (ZEPFailed(result) && isNode) messages_.Error("Failed to set editor type for node.");
    return result;
  }
  const char* type = nullptr;
  result = editor.Attribute("type", &type);
  if (ZEPFailed(result)) return result;
  // Unlike the translator and the user types, the editor table is used without a null check, so
  // the services must always supply it.
  const auto found = services_.editorKinds->find(std::string_view(type));
  if (found != services_.editorKinds->end()) {
    result = property.SetEditorType(found->second);
    if (ZEPFailed(result) && isNode) messages_.Error("Failed to set editor type (%s) for node.", type);
    return result;
  }
  // An editor name that the table does not hold is no failure: the property gets the single-line
  // editor and no message tells of it.
  result = property.SetEditorType(kSingleLineEditor);
  if (ZEPFailed(result) && isNode) messages_.Error("Failed to set default editor type for node.");
  return result;
}

// `nodeName` is null for a graph property, which sends none of these messages.
ZEPResult PluginFileReader::ReadMappedStrings(XmlNode element, IZEPPropertyDescriptor& property,
                                              const char* nodeName) {
  const char* propertyName = property.GetName();
  // Every format given to this must hold two %s, the property first and then the node.
  const auto nodeError = [&](const char* format) {
    if (nodeName != nullptr) messages_.Error(format, propertyName, nodeName);
  };
  ChildList list;
  if (ZEPFailed(list.Open(element, "mapped_string"))) {
    nodeError("Failed to get mapped-string for property(%s) of node(%s).");
    return ZEP_E_INVALID_DATA;
  }
  XmlNode mapped;
  const ZEPResult first = list.Next(mapped);
  if (first != S_OK) {
    nodeError("Failed to get mapped-string for property(%s) of node(%s).");
    // A real failure from Next is kept; a list that only ended becomes ZEP_E_INVALID_DATA, because
    // an enum property needs its strings.
    return FailureOr(first, ZEP_E_INVALID_DATA);
  }
  // Cleared only once a "mapped_string" was found, and before its items are read, so the property
  // ends up with the items of this element alone. Only the first "mapped_string" is used.
  property.ClearMappedStrings();
  ChildList items;
  if (ZEPFailed(items.Open(mapped, "item"))) {
    nodeError("Incorrect mapped-string definition for property(%s) of node(%s).");
    return ZEP_E_INVALID_DATA;
  }
  // Pairs are added in document order. The first item without "key" or "value" ends the property,
  // and what becomes of repeated keys is up to AddMappedString.
  for (XmlNode item; items.Next(item) == S_OK;) {
    const char* key = nullptr;
    const char* value = nullptr;
    ZEPResult result = item.Attribute("key", &key);
    if (ZEPSucceeded(result)) result = item.Attribute("value", &value);
    if (ZEPFailed(result)) {
      nodeError("Failed getting mapped-string attributes for property(%s) of node(%s).");
      return result;
    }
    result = property.AddMappedString(key, value);
    if (ZEPFailed(result)) return result;
  }
  return S_OK;
}

}  // namespace

// The function is noexcept, so an exception that left it would end the program; all the reading
// therefore runs inside Guard. A null root is refused before a reader is made, and the
// configuration is then still untouched.
ZEPResult ReadPluginFile(const PluginFileServices& services, ZEPXMLConfig& config, IZEPXMLElement* root) noexcept {
  if (root == nullptr) return E_INVALIDARG;
  return Guard([&] { return PluginFileReader(services, config).Read(XmlNode(root)); });
}

}  // namespace zep
