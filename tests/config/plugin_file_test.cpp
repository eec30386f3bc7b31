// Reading node specification files: one small file per case, with its result, its messages
// (in order, exactly) and what it leaves in the configuration.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/node_descriptor.h"
#include "config/property_descriptor.h"
#include "config/xml_config.h"
#include "config_test_support.h"
#include "zep/common.h"
#include "zep/guids.h"

namespace {

using namespace configtest;

// Some failure, whichever the host reports.
constexpr ZEPResult kAnyFailure = ZEPMakeResult(0x8FFFFFFFu);

// The message list of a case; "{path}" stands for the fixture's path.
std::vector<std::string> Expand(const std::vector<std::string>& lines, const std::string& path) {
  // The result is a fresh list, so the case table keeps its placeholders. An empty input gives an
  // empty list, which is how a case states that loading must report nothing.
  std::vector<std::string> expanded;
  // Taken by value because the line may be altered below, while the table's own string is const.
  for (std::string line : lines) {
    const std::size_t at = line.find("{path}");
    // 6 is the length of "{path}". One occurrence per line is replaced, so a message that names
    // the path twice would keep its second placeholder and fail the comparison.
    if (at != std::string::npos) line.replace(at, 6, path);
    expanded.push_back(line);
  }
  return expanded;
}

// Must run before the cases are read: the reader rejects a user defined type that is not defined,
// as the "nowhere$int" case shows, while the property "sample" needs "cfgtest$unsigned short" to
// be known. The ASSERTs return from this helper alone, so after a failure here the calling test
// still goes on to its cases.
void LoadTestDataTypes() {
  ZEPPtr<IZEPUserDefinedDataTypeManager> types;
  ASSERT_EQ(ZEPCreateUserDefinedDataTypeManager(nullptr, &GUID_E4DD7720, types.PutVoid()), S_OK);
  ASSERT_EQ(types->LoadDirectory(DataPath("data_types").c_str()), S_OK);
}

// Collects the names in the order the enumerator delivers them, so callers can compare order as
// well as content. A node that gives no enumerator yields an empty list, which shows up as a
// failed comparison in the caller.
std::vector<std::string> FullNames(IZEPNodeDescriptor* node) {
  std::vector<std::string> names;
  ZEPPtr<IZEPPropertyDescriptorEnum> properties;
  if (node->EnumPropertyDescriptors(properties.GetAddressOf()) != S_OK) return names;
  IZEPPropertyDescriptor* property = nullptr;
  // Any result other than S_OK ends the walk, the end of the list and a failure alike.
  for (ZEPResult r = properties->GetFirst(&property); r == S_OK; r = properties->GetNext(&property)) {
    names.emplace_back(property->GetFullName());
  }
  return names;
}

// Starts from null so that a lookup which writes nothing gives null instead of an indeterminate
// pointer; the result code of the lookup itself is not looked at.
IZEPCategoryDescriptor* Category(IZEPXMLConfig* config, const char* name) {
  IZEPCategoryDescriptor* category = nullptr;
  Toolbox(config)->FindCategory(name, &category);
  return category;
}

// Goes with the two "Unable to find category" messages of its case. The nodes stray1 and stray2
// land in "Unknown", and the message about 'unknown' shows that category names are matched with
// their case: the lower-case spelling does not count as "Unknown". Neither stray fails the file.
void CheckDeclaredCategories(IZEPXMLConfig* config) {
  EXPECT_EQ(CategoryNames(Toolbox(config)), (std::vector<std::string>{"All Nodes", "Filters", "Unknown"}));
  EXPECT_EQ(NodeNames(Category(config, "All Nodes")), std::vector<std::string>{"plain"});
  EXPECT_STREQ(Category(config, "All Nodes")->GetIcon(), "all.png");
  EXPECT_EQ(NodeNames(Category(config, "Filters")), std::vector<std::string>{"filter"});
  EXPECT_EQ(NodeNames(Category(config, "Unknown")), (std::vector<std::string>{"stray1", "stray2"}));
  // Compared with nullptr and not with an empty string: a category without an icon has to report
  // null. The icon of a node does not pass to its category, since stray1 in this category has
  // "s.png".
  EXPECT_EQ(Category(config, "Unknown")->GetIcon(), nullptr);
  // The node reports the category it was put in, not the one that could not be found.
  EXPECT_STREQ(Node(config, "stray1")->GetCategory(), "Unknown");
  EXPECT_STREQ(Node(config, "stray1")->GetIcon(), "s.png");
  EXPECT_STREQ(Node(config, "plain")->GetCategory(), "All Nodes");
  EXPECT_STREQ(Node(config, "filter")->GetAlias(), "Filter");
  EXPECT_EQ(Node(config, "filter")->GetTypeId(), 3);
}

// A node without ports is accepted: the case expects S_OK together with the level 1 message that
// "plain" has none, and the count read here is 0. The single category has no icon, unlike the "All
// Nodes" of the declared case.
void CheckCategoriesOnDemand(IZEPXMLConfig* config) {
  EXPECT_EQ(CategoryNames(Toolbox(config)), std::vector<std::string>{"All Nodes"});
  EXPECT_EQ(Category(config, "All Nodes")->GetIcon(), nullptr);
  EXPECT_EQ(NodeNames(Category(config, "All Nodes")), std::vector<std::string>{"plain"});
  EXPECT_EQ(Node(config, "plain")->GetPortCount(ZEP_DESCRIPTOR_INPUT), 0);
}

// Checks the ports of two nodes. The second part changes the port count of "ranged" through the
// descriptor, so the checks of what the file itself set have to stand before that call.
void CheckPortGroups(IZEPXMLConfig* config) {
  IZEPNodeDescriptor* overridden = Node(config, "overridden");
  // An ASSERT in a check function leaves that function only. The remaining expectations would go
  // through a null pointer, while the loop over the cases can safely continue.
  ASSERT_NE(overridden, nullptr);
  // The second "port" of the same direction wins; the other direction keeps count 0.
  EXPECT_EQ(overridden->GetPortCount(ZEP_DESCRIPTOR_INPUT), 1);
  EXPECT_FALSE(overridden->IsPortCountEditable(ZEP_DESCRIPTOR_INPUT));
  EXPECT_STREQ(overridden->GetPortDataType(ZEP_DESCRIPTOR_INPUT, 0), "double");
  EXPECT_EQ(overridden->GetPortCount(ZEP_DESCRIPTOR_OUTPUT), 0);

  IZEPNodeDescriptor* ranged = Node(config, "ranged");
  ASSERT_NE(ranged, nullptr);
  EXPECT_EQ(ranged->GetPortCount(ZEP_DESCRIPTOR_INPUT), 2);
  EXPECT_TRUE(ranged->IsPortCountEditable(ZEP_DESCRIPTOR_INPUT));
  // Ports 0 and 1 differ in type and in both flags, so a setting applied to the wrong id, or to
  // the whole direction, would be noticed.
  EXPECT_STREQ(ranged->GetPortDataType(ZEP_DESCRIPTOR_INPUT, 0), "float");
  EXPECT_TRUE(ranged->IsPortForceMatch(ZEP_DESCRIPTOR_INPUT, 0));
  EXPECT_TRUE(ranged->IsPortDataTypeEditable(ZEP_DESCRIPTOR_INPUT, 0));
  EXPECT_STREQ(ranged->GetPortDataType(ZEP_DESCRIPTOR_INPUT, 1), "string");
  EXPECT_FALSE(ranged->IsPortForceMatch(ZEP_DESCRIPTOR_INPUT, 1));
  EXPECT_FALSE(ranged->IsPortDataTypeEditable(ZEP_DESCRIPTOR_INPUT, 1));
  // Out-of-range ids left nothing behind, not even after the count grows.
  ranged->SetPortCount(ZEP_DESCRIPTOR_INPUT, 6);
  // With a count of 6 the ids run from 0 to 5, so id 5, out of range at the count of 2, can now be
  // read. It has to look like a port the file said nothing about: type "int" and no forced match.
  EXPECT_STREQ(ranged->GetPortDataType(ZEP_DESCRIPTOR_INPUT, 5), "int");
  EXPECT_FALSE(ranged->IsPortForceMatch(ZEP_DESCRIPTOR_INPUT, 5));
  // Any type but "input" is output; "TRUE" is not true; an id without digits is 0.
  EXPECT_EQ(ranged->GetPortCount(ZEP_DESCRIPTOR_OUTPUT), 1);
  EXPECT_FALSE(ranged->IsPortCountEditable(ZEP_DESCRIPTOR_OUTPUT));
  EXPECT_STREQ(ranged->GetPortDataType(ZEP_DESCRIPTOR_OUTPUT, 0), "unsigned char");
}

// Ids are counted separately for the two directions: input 0 is "float" and output 0 is "string",
// so two inputs and one output use the ids 0, 1 and 0. The editable flag of a count belongs to one
// direction as well, and the output's stays false beside the input's true.
void CheckPortList(IZEPXMLConfig* config) {
  IZEPNodeDescriptor* listed = Node(config, "listed");
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->GetPortCount(ZEP_DESCRIPTOR_INPUT), 2);
  EXPECT_TRUE(listed->IsPortCountEditable(ZEP_DESCRIPTOR_INPUT));  // the last input's "edit"
  EXPECT_EQ(listed->GetPortCount(ZEP_DESCRIPTOR_OUTPUT), 1);
  EXPECT_FALSE(listed->IsPortCountEditable(ZEP_DESCRIPTOR_OUTPUT));
  EXPECT_STREQ(listed->GetPortDataType(ZEP_DESCRIPTOR_INPUT, 0), "float");
  EXPECT_TRUE(listed->IsPortDataTypeEditable(ZEP_DESCRIPTOR_INPUT, 0));
  EXPECT_STREQ(listed->GetPortDataType(ZEP_DESCRIPTOR_INPUT, 1), "double");
  EXPECT_STREQ(listed->GetPortDataType(ZEP_DESCRIPTOR_OUTPUT, 0), "string");
  EXPECT_TRUE(listed->IsPortForceMatch(ZEP_DESCRIPTOR_OUTPUT, 0));
}

// Follows the properties of one node from their full names through types, editors and flags to
// mapped strings, then reads the graph properties of the same file. The order of the blocks
// matters: later lookups rely on the loop over the table having found those names.
void CheckProperties(IZEPXMLConfig* config) {
  IZEPNodeDescriptor* filter = Node(config, "filter");
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->GetTypeId(), 0);
  EXPECT_STREQ(filter->GetNamespace(), "props");
  EXPECT_STREQ(filter->GetHelpText(), "Second help.");
  // The comparison covers the order too. The scope shapes the name: "shown", whose scope is
  // "plugin_specific", carries the plugin's "props" but not the node's "filter", while "plain"
  // carries both and "node_type" neither.
  EXPECT_EQ(FullNames(filter),
            (std::vector<std::string>{"all::node::node_type", "all::node::props::filter::plain",
                                      "all::node::props::filter::internal::hidden", "all::node::props::shown",
                                      "all::node::props::internal::flag", "all::node::props::filter::fancy",
                                      "all::node::props::filter::notes", "all::node::props::filter::mode",
                                      "all::node::props::filter::sample", "all::node::shared::elsewhere"}));
  // The type and editor are held as the plain numbers the getters return, so a renumbering of
  // either shows up here as a failure.
  struct Expected {
    const char* fullName;
    std::uint32_t dataType;
    std::uint32_t editor;
    bool displayed;
    bool required;
  };
  // Nine of the ten names above have a row; "all::node::shared::elsewhere" is checked by its name
  // alone. A row added here needs a full name that the list above also contains.
  const Expected expected[] = {
      {"all::node::node_type", 1, 0, false, true},
      {"all::node::props::filter::plain", 1, 0, false, false},  // no "data": string
      {"all::node::props::filter::internal::hidden", 1, 0, false, false},  // "TRUE" is not true
      {"all::node::props::shown", 4, 3, true, false},
      {"all::node::props::internal::flag", 0, 4, false, false},  // boolean brings its editor
      {"all::node::props::filter::fancy", 11, 1, false, false},  // unknown editor: single-line
      {"all::node::props::filter::notes", 1, 2, false, false},
      {"all::node::props::filter::mode", 12, 0, false, false},
      {"all::node::props::filter::sample", 16, 0, false, false},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.fullName);
    IZEPPropertyDescriptor* property = Property(filter, e.fullName);
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->GetDataType(), e.dataType);
    EXPECT_EQ(property->GetEditorType(), e.editor);
    EXPECT_EQ(property->IsDisplayed(), e.displayed);
    EXPECT_EQ(property->IsRequired(), e.required);
  }
  // Used without a null check because the loop has already asserted this name; had it been
  // missing, the function would have returned there. The same holds for "mode" and "sample" below.
  IZEPPropertyDescriptor* shown = Property(filter, "all::node::props::shown");
  EXPECT_STREQ(shown->GetTooltip(), "Shown to the user");
  EXPECT_STREQ(shown->GetGroup(), "Basic");
  EXPECT_STREQ(shown->GetDefaultValue(), "5");
  EXPECT_STREQ(shown->GetScope(), "plugin_specific");

  IZEPPropertyDescriptor* mode = Property(filter, "all::node::props::filter::mode");
  EXPECT_STREQ(mode->GetAlias(), "Mode");
  // The default is the key of a mapped string and not its value: it reads "Fast", and looking up
  // "Fast" gives "2".
  EXPECT_STREQ(mode->GetDefaultValue(), "Fast");
  EXPECT_EQ(mode->GetMappedStringCount(), 2u);  // only the first "mapped_string" counts
  EXPECT_EQ(MappedKeys(mode), (std::vector<std::string>{"Fast", "Slow", "Fast"}));
  const char* value = nullptr;
  ASSERT_EQ(mode->GetMappedStringValue("Fast", &value), S_OK);
  EXPECT_STREQ(value, "2");
  EXPECT_STREQ(Property(filter, "all::node::props::filter::sample")->GetDataTypeDefinition(),
               "cfgtest$unsigned short");

  // One string per property: full name, default and type number with single spaces between, then "
  // required" if set. An empty default leaves two spaces side by side, so "revision" with default
  // "" and type 5 becomes "all::graph::props::revision  5 required".
  std::vector<std::string> graphProperties;
  ZEPPtr<IZEPPropertyDescriptorEnum> graph;
  ASSERT_EQ(config->CreateInstance(&GUID_965E4754, graph.PutVoid()), S_OK);
  IZEPPropertyDescriptor* property = nullptr;
  for (ZEPResult r = graph->GetFirst(&property); r == S_OK; r = graph->GetNext(&property)) {
    // The default is joined to a std::string as a C string, so it must not be null. A graph
    // property without a default text has to deliver an empty string for this line to work.
    graphProperties.push_back(std::string(property->GetFullName()) + " " + property->GetDefaultValue() + " " +
                              std::to_string(property->GetDataType()) + (property->IsRequired() ? " required" : ""));
  }
  EXPECT_EQ(graphProperties,
            (std::vector<std::string>{"all::graph::author nobody 1", "all::graph::props::revision  5 required"}));
}

// The file loads with S_OK although its case expects an error message about a missing "expanded".
// A broken value therefore ends the view it stands in, keeps the groups added up to then and does
// not fail the file. A missing icon costs just a level 1 message.
void CheckViews(IZEPXMLConfig* config) {
  IZEPPropertyViewConfig* nodeView = nullptr;
  IZEPPropertyViewConfig* graphView = nullptr;
  ASSERT_EQ(config->GetNodePropertyViewConfig(&GUID_A7570110, &nodeView), S_OK);
  ASSERT_EQ(config->GetGraphPropertyViewConfig(&GUID_A7570110, &graphView), S_OK);
  // A group named again keeps its place and takes the new flags.
  EXPECT_EQ(Groups(nodeView), (std::vector<std::string>{"Basic expanded shown", "Advanced expanded hidden"}));
  // A group exists from the moment it is added; the view stops at the broken value.
  EXPECT_EQ(Groups(graphView), (std::vector<std::string>{"Document collapsed hidden", "Broken expanded shown"}));
  // "Sources" stands in the list once although its icon was given more than once: a later icon
  // changes the category in place and adds no second entry.
  EXPECT_EQ(CategoryNames(Toolbox(config)), (std::vector<std::string>{"Sources", "Sinks", "Tools"}));
  EXPECT_STREQ(Category(config, "Sources")->GetIcon(), "b.png");  // the later icon wins
  EXPECT_EQ(Category(config, "Sinks")->GetIcon(), nullptr);
}

// The last two members have defaults so that a failing row can stop after its messages. A row that
// expects success must give both: the loop compares the name with the plugin and calls the check,
// and calling an empty std::function throws.
struct Case {
  const char* file;
  ZEPResult result;
  std::vector<std::string> messages;
  const char* plugin = nullptr;                          // the configuration a success leaves
  std::function<void(IZEPXMLConfig*)> check = nullptr;  // for successes
};

// The closing message of many failures inside a property: the specific reason comes first, then
// this line. For a duplicate property it is the sole message. It fits these files because their
// node is called "n".
const std::string kReadFailed = "[error] Unable to read property element (property) for node(n).";

// Runs the table of files that load, followed by the files that must be refused. A new case needs
// its XML file and a row; the loop supplies the host and the checks that are common to the rows.
TEST(PluginFile, Files) {
  LoadTestDataTypes();
  // The numbers sit at limits. 4097 is one above the highest port count, and 2000000000 fits 32
  // bits but not the range. 99999999999999999999 exceeds 64 bits and is still quoted as written.
  // Port index 4294967296 is 2 to the power 32, the first value 32 bits cannot hold. Node id
  // 3000000000 would fit an unsigned 32-bit number but not a signed one, whose maximum is
  // 2147483647. The byte offset 57 depends on the exact bytes of not_well_formed.xml, so editing
  // that file, even its line ends, moves it.
  const Case cases[] = {
      {"valid/categories_declared.xml", S_OK,
       {"[message 0] Unable to find category 'Bogus': Assigning node to \"Unknown\"",
        "[message 0] Unable to find category 'unknown': Assigning node to \"Unknown\""},
       "cat", CheckDeclaredCategories},
      {"valid/categories_on_demand.xml", S_OK, {"[message 1] Node (plain) has no ports"}, "demand",
       CheckCategoriesOnDemand},
      {"valid/port_group.xml", S_OK, {}, "ports", CheckPortGroups},
      {"valid/port_list.xml", S_OK, {}, "ports", CheckPortList},
      {"valid/properties.xml", S_OK, {"[trace 5] Graph properties not available for XML config."}, "props",
       CheckProperties},
      {"valid/views.xml", S_OK,
       {"[error] Element 'value' does not have attribute \"expanded\".",
        "[message 1] Element 'value' does not have attribute \"icon\"."},
       "views", CheckViews},

      {"invalid/root_without_plugin.xml", ZEP_E_INVALID_DATA, {"[error] Invalid XML configuration document ({path})"}},
      {"invalid/not_well_formed.xml", ZEP_E_INVALID_DATA,
       {"[error] Malformed XML in '{path}' at byte offset 57: end tag </configuration> does not close <node>",
        "[error] Unable to parse XML file '{path}'"}},
      {"invalid/missing.xml", kAnyFailure, {"[error] Unable to open file '{path}' for read"}},
      {"invalid/view_without_name.xml", ZEP_E_INVALID_DATA,
       {"[error] Unable to find 'name' attribute for 'view' element."}},
      {"invalid/view_without_for.xml", ZEP_E_INVALID_DATA,
       {"[error] Unable to find 'for' attribute for 'view' element."}},
      {"invalid/view_unknown.xml", ZEP_E_INVALID_DATA,
       {"[error] Unknown attribute 'name=\"property\"' for 'view' element."}},
      {"invalid/graph_property_without_name.xml", ZEP_E_INVALID_DATA,
       {"[error] Attribute name for graph property missing"}},
      {"invalid/graph_enum_without_mapped_string.xml", ZEP_E_INVALID_DATA, {}},
      {"invalid/graph_property_empty_default.xml", ZEP_E_INVALID_DATA, {}},
      {"invalid/duplicate_graph_property.xml", ZEP_E_ALREADY_EXISTS, {}},
      {"invalid/node_without_id.xml", ZEP_E_NOT_FOUND, {"[error] Unable to get attribute 'id' for element node."}},
      {"invalid/node_without_tooltip.xml", ZEP_E_NOT_FOUND,
       {"[error] Unable to get attribute 'tooltip' for element 'node'."}},
      {"invalid/node_id_overflow.xml", ZEP_E_INVALID_DATA,
       {"[error] Node type id (3000000000) for element 'node' does not fit 32 bits."}},
      {"invalid/node_without_property.xml", ZEP_E_INVALID_DATA,
       {"[error] Unable to get property element for node(n)."}},
      {"invalid/no_node_type.xml", ZEP_E_NOT_FOUND, {}},
      {"invalid/duplicate_property.xml", ZEP_E_ALREADY_EXISTS, {kReadFailed}},
      {"invalid/property_without_scope.xml", ZEP_E_INVALID_DATA,
       {"[error] Unable to get property scope for node(n)", kReadFailed}},
      {"invalid/empty_display.xml", ZEP_E_INVALID_DATA,
       {"[error] Property display flag read error for node(n).", kReadFailed}},
      {"invalid/empty_tooltip.xml", ZEP_E_INVALID_DATA, {"[error] Failed to get tooltip text for node.", kReadFailed}},
      {"invalid/empty_group.xml", ZEP_E_INVALID_DATA,
       {"[error] Failed to get group field for property(gain) in node (n).", kReadFailed}},
      {"invalid/empty_default.xml", ZEP_E_INVALID_DATA,
       {"[error] Failed to get default value for property(gain) of node(n).", kReadFailed}},
      {"invalid/unknown_data_type.xml", ZEP_E_INVALID_DATA,
       {"[error] Unknown data type (integer) of property (gain) for node(n).", kReadFailed}},
      {"invalid/user_type_without_definition.xml", ZEP_E_INVALID_DATA,
       {"[error] Attribute \"definition\" for user defined property not set for node(n).", kReadFailed}},
      {"invalid/undefined_user_type.xml", ZEP_E_INVALID_DATA,
       {"[error] User defined type (nowhere$int) not defined for node(n) property missing.", kReadFailed}},
      {"invalid/enum_without_mapped_string.xml", ZEP_E_INVALID_DATA,
       {"[error] Failed to get mapped-string for property(mode) of node(n).", kReadFailed}},
      {"invalid/enum_without_items.xml", ZEP_E_INVALID_DATA,
       {"[error] Incorrect mapped-string definition for property(mode) of node(n).", kReadFailed}},
      {"invalid/enum_item_without_value.xml", ZEP_E_NOT_FOUND,
       {"[error] Failed getting mapped-string attributes for property(mode) of node(n).", kReadFailed}},
      // Port problems fail the node without a message of their own...
      {"invalid/port_group_without_data.xml", ZEP_E_NOT_FOUND, {}},
      {"invalid/port_group_without_count.xml", ZEP_E_NOT_FOUND, {}},
      // ... except numbers that no node may have.
      {"invalid/port_count_2000000000.xml", ZEP_E_INVALID_DATA,
       {"[error] Port count (2000000000) of node (n) is outside 0 to 4096."}},
      {"invalid/port_count_4097.xml", ZEP_E_INVALID_DATA, {"[error] Port count (4097) of node (n) is outside 0 to 4096."}},
      {"invalid/port_count_-1.xml", ZEP_E_INVALID_DATA, {"[error] Port count (-1) of node (n) is outside 0 to 4096."}},
      {"invalid/port_count_99999999999999999999.xml", ZEP_E_INVALID_DATA,
       {"[error] Port count (99999999999999999999) of node (n) is outside 0 to 4096."}},
      {"invalid/port_list_index_one.xml", ZEP_E_INVALID_DATA,
       {"[error] Port index (one) of node (n) is not a 32-bit decimal number."}},
      {"invalid/port_list_index_4294967296.xml", ZEP_E_INVALID_DATA,
       {"[error] Port index (4294967296) of node (n) is not a 32-bit decimal number."}},
      {"invalid/port_list_index_1_2.xml", ZEP_E_INVALID_DATA,
       {"[error] Port index (1 2) of node (n) is not a 32-bit decimal number."}},
      {"invalid/port_list_index_empty.xml", ZEP_E_INVALID_DATA,
       {"[error] Port index () of node (n) is not a 32-bit decimal number."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // A new host per case, so that messages and configurations of one file cannot show up in the
    // expectations of the next.
    ManagerHost host;
    // Counts are compared with their values before the load and not with zero, so objects that are
    // alive for other reasons do not disturb the check.
    const std::int64_t configsBefore = zep::ZEPXMLConfig::LiveInstances();
    const std::int64_t nodesBefore = zep::ZEPNodeDescriptor::LiveInstances();
    const std::int64_t propertiesBefore = zep::ZEPPropertyDescriptor::LiveInstances();
    IZEPXMLConfig* config = nullptr;
    const ZEPResult result = host.Load(c.file, &config);
    // kAnyFailure is a marker and not a code to compare with: a file that cannot be opened may
    // give different codes on different hosts. Failure codes are negative, hence the test of the
    // sign. The marker has to be a failure value itself, or the branch for successes below would
    // be taken.
    if (c.result == kAnyFailure) {
      EXPECT_LT(result, 0);
    } else {
      EXPECT_EQ(result, c.result);
    }
    // Compared before the check function runs, so messages caused by the check's own calls do not
    // count. The whole list must match, which makes an extra message a failure too.
    EXPECT_EQ(host.Messages(), Expand(c.messages, DataPath(c.file)));
    // Decided by the expected result, not the actual one. A valid file that fails to load thus
    // reaches the ASSERT, which ends the whole test, since the lines after it need the
    // configuration.
    if (ZEPSucceeded(c.result)) {
      ASSERT_NE(config, nullptr);
      // The pointer handed out by the load has to be the very object the host finds under the
      // plugin's name, not a copy.
      EXPECT_EQ(config, host.Config(c.plugin));
      EXPECT_STREQ(config->GetName(), c.plugin);
      c.check(config);
      // Skips the leak checks: after a success the configuration and its nodes are meant to be
      // alive still.
      continue;
    }
    // A failed file leaves no configuration behind and nothing of it alive...
    EXPECT_EQ(config, nullptr);
    EXPECT_EQ(host.Config("bad"), nullptr);
    IZEPXMLConfig* any = nullptr;
    // The lookup above covers one name. S_FALSE from the first step of the enumeration covers a
    // configuration registered under any other name.
    EXPECT_EQ(host.manager->GetFirstConfig(&any), S_FALSE);
    // These three comparisons must stay ahead of the final load, which puts a live configuration
    // with a node into the same host.
    EXPECT_EQ(zep::ZEPXMLConfig::LiveInstances(), configsBefore);
    EXPECT_EQ(zep::ZEPNodeDescriptor::LiveInstances(), nodesBefore);
    EXPECT_EQ(zep::ZEPPropertyDescriptor::LiveInstances(), propertiesBefore);
    // ... and the manager goes on reading.
    EXPECT_EQ(host.Load("valid/categories_on_demand.xml"), S_OK);
  }
}

}  // namespace
