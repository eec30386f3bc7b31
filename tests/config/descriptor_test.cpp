// Property descriptors, node descriptors and the view configurations, on their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_limits.h"
#include "config/node_descriptor.h"
#include "config/property_descriptor.h"
#include "config/view_config.h"
#include "config_test_support.h"
#include "zep/guids.h"
#include "zep/ptr.h"

namespace {

using configtest::MappedKeys;

// Passing null leaves the node without a namespace, which StartsEmpty uses to show that such a
// node cannot make property descriptors.
ZEPPtr<IZEPNodeDescriptor> MakeNode(const char* plugin = "P") {
  ZEPPtr<IZEPNodeDescriptor> node;
  EXPECT_EQ(zep::CreateNodeDescriptor(node.GetAddressOf()), S_OK);
  if (plugin != nullptr) node->SetNamespace(plugin);
  return node;
}

// The property is made through the node, so a later SetScope can build its namespace from the
// node's plugin and node type. The name is set here and the scope is left to the caller, because
// SetScope copies the name into the full name. If creation fails, the null check lets an empty
// pointer be returned.
ZEPPtr<IZEPPropertyDescriptor> MakeProperty(IZEPNodeDescriptor* node, const char* name) {
  ZEPPtr<IZEPPropertyDescriptor> property;
  EXPECT_EQ(node->CreatePropertyDescriptor(&GUID_92109FFA, property.GetAddressOf()), S_OK);
  if (property) property->SetName(name);
  return property;
}

// The plugin name is passed directly, since no node stands behind a graph property. Its scopes
// therefore resolve under "all::graph", and "node_specific" has no node type to draw on.
ZEPPtr<IZEPPropertyDescriptor> MakeGraphProperty(const char* plugin, const char* name) {
  ZEPPtr<IZEPPropertyDescriptor> property;
  EXPECT_EQ(zep::CreatePropertyDescriptor(plugin, ZEP_PROPERTY_DESCRIPTOR_GRAPH, nullptr, property.GetAddressOf()),
            S_OK);
  property->SetName(name);
  return property;
}

// Adds the node's "node_type" property with the default `nodeType`, required or not.
void AddNodeType(IZEPNodeDescriptor* node, const char* nodeType, bool required = true) {
  ZEPPtr<IZEPPropertyDescriptor> property = MakeProperty(node, "node_type");
  property->SetScope("global");
  // The required flag has to be set before the descriptor is added. The node files it as required
  // at the moment of AddPropertyDescriptor, and a later change is not picked up.
  property->SetRequired(required);
  property->SetDefaultValue(nodeType);
  // A failed ASSERT leaves this helper only; the calling test carries on after it.
  ASSERT_EQ(node->AddPropertyDescriptor(property.Get()), S_OK);
}

// The known scope words are expanded from the owner's kind, plugin and node type, with exact case.
// Any other text in the table becomes the namespace unchanged, and so does a node scope whose node
// type cannot be found.
TEST(PropertyDescriptor, ScopeGivesNamespaceAndFullName) {
  enum class Owner { NodeWithType, NodeWithoutType, NodeWithOptionalType, Graph };
  struct Case {
    Owner owner;
    const char* scope;
    const char* nameSpace;
  };
  // With plugin "P" and node type "T", "node_private" becomes "all::node::P::T::internal", and the
  // property "gain" gets the full name "all::node::P::T::internal::gain". Without a node type the
  // same word stays as it is, giving "node_private::gain".
  const Case cases[] = {
      {Owner::NodeWithType, "global", "all::node"},
      {Owner::NodeWithType, "plugin_specific", "all::node::P"},
      {Owner::NodeWithType, "plugin_private", "all::node::P::internal"},
      {Owner::NodeWithType, "node_specific", "all::node::P::T"},
      {Owner::NodeWithType, "node_private", "all::node::P::T::internal"},
      {Owner::NodeWithoutType, "node_specific", "node_specific"},
      {Owner::NodeWithoutType, "node_private", "node_private"},
      {Owner::NodeWithoutType, "plugin_specific", "all::node::P"},
      // Only a required "node_type" gives the node type.
      {Owner::NodeWithOptionalType, "node_specific", "node_specific"},
      {Owner::NodeWithType, "Global", "Global"},
      {Owner::NodeWithType, "all::node::elsewhere", "all::node::elsewhere"},
      {Owner::Graph, "global", "all::graph"},
      {Owner::Graph, "plugin_specific", "all::graph::P"},
      {Owner::Graph, "plugin_private", "all::graph::P::internal"},
      {Owner::Graph, "node_specific", "node_specific"},
      {Owner::Graph, "GLOBAL", "GLOBAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scope) + " -> " + c.nameSpace);
    // A new node for each case keeps a "node_type" added for one case from resolving the scopes of
    // the next.
    ZEPPtr<IZEPNodeDescriptor> node = MakeNode();
    // The node type is added before the property under test is scoped, because SetScope works out
    // the namespace from what the node holds at that time.
    if (c.owner == Owner::NodeWithType) AddNodeType(node.Get(), "T");
    if (c.owner == Owner::NodeWithOptionalType) AddNodeType(node.Get(), "T", false);
    ZEPPtr<IZEPPropertyDescriptor> property =
        c.owner == Owner::Graph ? MakeGraphProperty("P", "gain") : MakeProperty(node.Get(), "gain");
    // Until SetScope succeeds the full name is the placeholder "unknown", even though the name
    // "gain" is already set.
    EXPECT_STREQ(property->GetFullName(), "unknown");
    EXPECT_STREQ(property->GetNamespace(), "");
    ASSERT_EQ(property->SetScope(c.scope), S_OK);
    EXPECT_STREQ(property->GetScope(), c.scope);
    EXPECT_STREQ(property->GetNamespace(), c.nameSpace);
    EXPECT_EQ(std::string(property->GetFullName()), std::string(c.nameSpace) + "::gain");
  }
}

TEST(PropertyDescriptor, FullNameFollowsTheNameAtScopeTime) {
  ZEPPtr<IZEPPropertyDescriptor> property = MakeGraphProperty("P", "before");
  EXPECT_EQ(property->SetScope(nullptr), E_INVALIDARG);
  ASSERT_EQ(property->SetScope("global"), S_OK);
  // SetName after SetScope changes what GetName returns but not the full name, which SetScope
  // fixed earlier. Code that looks properties up by full name therefore still finds this one under
  // "before".
  ASSERT_EQ(property->SetName("after"), S_OK);
  EXPECT_STREQ(property->GetName(), "after");
  EXPECT_STREQ(property->GetFullName(), "all::graph::before");

  // A property cannot be made without a plugin name, and the output pointer stays empty on that
  // failure.
  ZEPPtr<IZEPPropertyDescriptor> none;
  EXPECT_EQ(zep::CreatePropertyDescriptor(nullptr, ZEP_PROPERTY_DESCRIPTOR_GRAPH, nullptr, none.GetAddressOf()),
            E_INVALIDARG);
  EXPECT_FALSE(none);
}

TEST(PropertyDescriptor, TextsFlagsAndBooleanEditor) {
  ZEPPtr<IZEPPropertyDescriptor> property = MakeGraphProperty("P", "x");
  EXPECT_EQ(property->GetDataType(), 4u);
  EXPECT_EQ(property->GetEditorType(), 0u);
  EXPECT_FALSE(property->HasDefaultValue());
  EXPECT_FALSE(property->HasTooltip());
  EXPECT_STREQ(property->GetDefaultValue(), "");

  // The refused null leaves the flag down and the accepted call raises it. HasDefaultValue thus
  // records that a default was set, whatever text it holds.
  EXPECT_EQ(property->SetDefaultValue(nullptr), E_INVALIDARG);
  EXPECT_FALSE(property->HasDefaultValue());
  EXPECT_EQ(property->SetDefaultValue(""), S_OK);
  EXPECT_TRUE(property->HasDefaultValue());
  EXPECT_EQ(property->SetTooltip("tip"), S_OK);
  EXPECT_TRUE(property->HasTooltip());
  EXPECT_STREQ(property->GetTooltip(), "tip");

  // Data type 1 leaves the editor at 0, while data type 0 also switches the editor to 4.
  EXPECT_EQ(property->SetDataType(1), S_OK);
  EXPECT_EQ(property->GetEditorType(), 0u);
  EXPECT_EQ(property->SetDataType(0), S_OK);
  EXPECT_EQ(property->GetEditorType(), 4u);
  // An editor chosen by hand is lost when data type 0 is set again, even though the type does not
  // change: 2 goes back to 4. A caller that wants its own editor must call SetEditorType last.
  EXPECT_EQ(property->SetEditorType(2), S_OK);
  EXPECT_EQ(property->SetDataType(0), S_OK);
  EXPECT_EQ(property->GetEditorType(), 4u);
}

TEST(PropertyDescriptor, MappedStrings) {
  ZEPPtr<IZEPPropertyDescriptor> property = MakeGraphProperty("P", "mode");
  EXPECT_EQ(property->AddMappedString(nullptr, "v"), E_INVALIDARG);
  ASSERT_EQ(property->AddMappedString("b", "same"), S_OK);
  ASSERT_EQ(property->AddMappedString("a", "same"), S_OK);
  // The second "b" replaces the value used for look-ups but is also appended to the visiting
  // order. That is why the count is 2 while a walk yields three keys.
  ASSERT_EQ(property->AddMappedString("b", "second"), S_OK);

  // A repeated key is one entry but is visited once per addition.
  EXPECT_EQ(property->GetMappedStringCount(), 2u);
  EXPECT_EQ(MappedKeys(property.Get()), (std::vector<std::string>{"b", "a", "b"}));

  // Starting from a non-null text proves that the failing call itself writes null to the output.
  const char* text = "untouched";
  // Look-ups answer only for enumerated properties.
  EXPECT_EQ(property->GetMappedStringValue("b", &text), E_UNEXPECTED);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(property->GetMappedStringKey("same", &text), E_UNEXPECTED);
  // Changing the type to 12 opens the look-ups, and the strings added earlier are still there. "b"
  // answers "second", its latest value.
  property->SetDataType(12);
  ASSERT_EQ(property->GetMappedStringValue("b", &text), S_OK);
  EXPECT_STREQ(text, "second");
  EXPECT_EQ(property->GetMappedStringValue("c", &text), ZEP_E_NOT_FOUND);
  EXPECT_EQ(property->GetMappedStringValue(nullptr, &text), E_INVALIDARG);
  // Both keys began with the value "same", but "b" has since moved to "second", so "a" is the one
  // match left.
  ASSERT_EQ(property->GetMappedStringKey("same", &text), S_OK);
  EXPECT_STREQ(text, "a");
  EXPECT_EQ(property->GetMappedStringKey("absent", &text), ZEP_E_NOT_FOUND);

  // Key look-up by value goes in byte order: "Z" (0x5A) before "a", "z" before "\xC3\xA9".
  ZEPPtr<IZEPPropertyDescriptor> order = MakeGraphProperty("P", "order");
  // "\xC3\xA9" is added first and "z" still wins, so the order of adding does not decide. The
  // bytes must be compared as unsigned: 0x7A is below 0xC3, whereas a signed comparison would make
  // 0xC3 negative and put it first.
  order->SetDataType(12);
  order->AddMappedString("\xC3\xA9", "v");
  order->AddMappedString("z", "v");
  ASSERT_EQ(order->GetMappedStringKey("v", &text), S_OK);
  EXPECT_STREQ(text, "z");
  // "Z" is added last and takes over from "a", since 0x5A is below 0x61. A comparison that ignored
  // case would answer "a" here.
  order->AddMappedString("a", "v");
  order->AddMappedString("Z", "v");
  ASSERT_EQ(order->GetMappedStringKey("v", &text), S_OK);
  EXPECT_STREQ(text, "Z");

  property->ClearMappedStrings();
  EXPECT_EQ(property->GetMappedStringCount(), 0u);
  // S_FALSE counts as success for a plain failed-or-not test, so callers walking the keys must
  // compare with S_OK or check the pointer for null.
  EXPECT_EQ(property->GetFirstMappedStringKey(&text), S_FALSE);
  EXPECT_EQ(text, nullptr);
  // The data type is still 12 after clearing, so the look-up runs and reports not found rather
  // than E_UNEXPECTED.
  EXPECT_EQ(property->GetMappedStringKey("same", &text), ZEP_E_NOT_FOUND);
}

TEST(NodeDescriptor, StartsEmpty) {
  ZEPPtr<IZEPNodeDescriptor> node = MakeNode(nullptr);
  EXPECT_EQ(node->GetTypeId(), -1);
  EXPECT_EQ(node->GetPortCount(ZEP_DESCRIPTOR_INPUT), 0);
  EXPECT_EQ(node->GetPortCount(ZEP_DESCRIPTOR_OUTPUT), 0);
  // A direction that does not exist answers -1, which keeps it apart from a valid direction with 0
  // ports.
  EXPECT_EQ(node->GetPortCount(2), -1);
  EXPECT_FALSE(node->IsPortCountEditable(2));
  EXPECT_FALSE(node->HasHelpText());
  // Unset help text and an unset name come back as null pointers, so callers must check before
  // using them as strings.
  EXPECT_EQ(node->GetHelpText(), nullptr);
  EXPECT_EQ(node->GetName(), nullptr);
  EXPECT_EQ(node->SetHelpText(nullptr), E_INVALIDARG);
  EXPECT_FALSE(node->HasHelpText());
  EXPECT_EQ(node->SetHelpText("help"), S_OK);
  EXPECT_TRUE(node->HasHelpText());

  // Property descriptors take the node's namespace as their plugin: none, none made.
  ZEPPtr<IZEPPropertyDescriptor> property;
  EXPECT_EQ(node->CreatePropertyDescriptor(&GUID_92109FFA, property.GetAddressOf()), E_INVALIDARG);
  // This node has a namespace, so the failure comes from the interface id that was asked for. The
  // two error codes tell the two causes apart.
  EXPECT_EQ(MakeNode()->CreatePropertyDescriptor(&GUID_982F322D, property.GetAddressOf()), E_NOINTERFACE);
  EXPECT_FALSE(property);
}

TEST(NodeDescriptor, PortEntriesByIndex) {
  ZEPPtr<IZEPNodeDescriptor> node = MakeNode();
  EXPECT_EQ(node->SetPortDataType(ZEP_DESCRIPTOR_INPUT, 0, "float"), E_INVALIDARG);  // count first
  ASSERT_EQ(node->SetPortCount(ZEP_DESCRIPTOR_INPUT, 2), S_OK);
  // A port created by raising the count has the data type "int" until one is set.
  EXPECT_STREQ(node->GetPortDataType(ZEP_DESCRIPTOR_INPUT, 1), "int");
  EXPECT_EQ(node->GetPortDataType(ZEP_DESCRIPTOR_INPUT, 2), nullptr);
  EXPECT_EQ(node->GetPortDataType(ZEP_DESCRIPTOR_INPUT, -1), nullptr);
  EXPECT_EQ(node->GetPortDataType(5, 0), nullptr);
  EXPECT_EQ(node->SetPortDataType(ZEP_DESCRIPTOR_INPUT, 2, "float"), E_INVALIDARG);
  EXPECT_EQ(node->SetPortDataType(ZEP_DESCRIPTOR_INPUT, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(node->SetPortDataType(5, 0, "float"), S_OK);
  ASSERT_EQ(node->SetPortDataType(ZEP_DESCRIPTOR_INPUT, 0, "float"), S_OK);
  EXPECT_STREQ(node->GetPortDataType(ZEP_DESCRIPTOR_INPUT, 0), "float");
  // The two directions are counted separately: two inputs have not added an output.
  EXPECT_EQ(node->GetPortCount(ZEP_DESCRIPTOR_OUTPUT), 0);

  // Entries beyond a smaller count stay and come back when the count grows.
  ASSERT_EQ(node->SetPortCount(ZEP_DESCRIPTOR_OUTPUT, 4), S_OK);
  ASSERT_EQ(node->SetPortForceMatch(ZEP_DESCRIPTOR_OUTPUT, 3, true), S_OK);
  ASSERT_EQ(node->SetPortDataType(ZEP_DESCRIPTOR_OUTPUT, 3, "double"), S_OK);
  // Lowering the count from 4 to 2 only hides index 3. Getters treat it as out of range and the
  // setter refuses it, so the attempt to store false changes nothing and the true set earlier
  // reappears below.
  ASSERT_EQ(node->SetPortCount(ZEP_DESCRIPTOR_OUTPUT, 2), S_OK);
  EXPECT_FALSE(node->IsPortForceMatch(ZEP_DESCRIPTOR_OUTPUT, 3));
  EXPECT_EQ(node->GetPortDataType(ZEP_DESCRIPTOR_OUTPUT, 3), nullptr);
  EXPECT_EQ(node->SetPortForceMatch(ZEP_DESCRIPTOR_OUTPUT, 3, false), E_INVALIDARG);
  ASSERT_EQ(node->SetPortCount(ZEP_DESCRIPTOR_OUTPUT, 4), S_OK);
  EXPECT_TRUE(node->IsPortForceMatch(ZEP_DESCRIPTOR_OUTPUT, 3));
  EXPECT_STREQ(node->GetPortDataType(ZEP_DESCRIPTOR_OUTPUT, 3), "double");
}

// The limit itself is accepted and one more is refused. Refused counts are not clamped: the last
// accepted count stays in force, as the final check shows.
TEST(NodeDescriptor, PortCountIsBounded) {
  ZEPPtr<IZEPNodeDescriptor> node = MakeNode();
  EXPECT_EQ(node->SetPortCount(ZEP_DESCRIPTOR_INPUT, zep::kMaxPortsPerDirection), S_OK);
  EXPECT_EQ(node->SetPortCount(ZEP_DESCRIPTOR_INPUT, zep::kMaxPortsPerDirection + 1), E_INVALIDARG);
  EXPECT_EQ(node->SetPortCount(ZEP_DESCRIPTOR_INPUT, 2000000000), E_INVALIDARG);
  EXPECT_EQ(node->SetPortCount(ZEP_DESCRIPTOR_INPUT, -1), E_INVALIDARG);
  EXPECT_EQ(node->GetPortCount(ZEP_DESCRIPTOR_INPUT), zep::kMaxPortsPerDirection);
}

TEST(NodeDescriptor, AddedPortsCarryTheEditableFlagOfThePortBefore) {
  ZEPPtr<IZEPNodeDescriptor> node = MakeNode();
  node->SetPortCount(ZEP_DESCRIPTOR_INPUT, 2);
  node->SetPortDataTypeEditable(ZEP_DESCRIPTOR_INPUT, 0, false);
  node->SetPortDataTypeEditable(ZEP_DESCRIPTOR_INPUT, 1, true);
  EXPECT_FALSE(node->IsPortDataTypeEditable(ZEP_DESCRIPTOR_INPUT, 0));
  // Only indices 0 and 1 were set. Asking for 2 takes the flag of 1, and asking for 3 then takes
  // the flag of 2. The getter remembers what it answers, so results depend on the order of the
  // questions, and swapping these lines would change them.
  EXPECT_TRUE(node->IsPortDataTypeEditable(ZEP_DESCRIPTOR_INPUT, 2));
  EXPECT_TRUE(node->IsPortDataTypeEditable(ZEP_DESCRIPTOR_INPUT, 3));
  // Asked first, a far index finds no flag before it.
  EXPECT_FALSE(node->IsPortDataTypeEditable(ZEP_DESCRIPTOR_INPUT, 7));
  EXPECT_FALSE(node->IsPortDataTypeEditable(ZEP_DESCRIPTOR_INPUT, -1));
  EXPECT_FALSE(node->IsPortDataTypeEditable(9, 0));

  ZEPPtr<IZEPNodeDescriptor> fresh = MakeNode();
  fresh->SetPortCount(ZEP_DESCRIPTOR_OUTPUT, 2);
  // The one true flag sits at index 1. Index 5 looks at index 4 and index 4 looks at index 3,
  // neither of which has a flag, so the true value is never reached.
  fresh->SetPortDataTypeEditable(ZEP_DESCRIPTOR_OUTPUT, 1, true);
  EXPECT_FALSE(fresh->IsPortDataTypeEditable(ZEP_DESCRIPTOR_OUTPUT, 5));
  // The flag was not carried to index 3 either: it is not copied backwards.
  EXPECT_FALSE(fresh->IsPortDataTypeEditable(ZEP_DESCRIPTOR_OUTPUT, 4));
}

TEST(NodeDescriptor, PropertyIndexAndRequiredList) {
  // The test compares with the number of live objects at its start, so descriptors alive elsewhere
  // do not disturb it. The inner block makes all smart pointers release before the final
  // comparison.
  const std::int64_t before = zep::ZEPPropertyDescriptor::LiveInstances();
  {
    ZEPPtr<IZEPNodeDescriptor> node = MakeNode();
    AddNodeType(node.Get(), "T");
    ZEPPtr<IZEPPropertyDescriptor> gain = MakeProperty(node.Get(), "gain");
    // Because the node type "T" was added first, this scope gives the full name
    // "all::node::P::T::gain", the key used for the look-up below. Without it the key would be
    // "node_specific::gain".
    gain->SetScope("node_specific");
    ASSERT_EQ(node->AddPropertyDescriptor(gain.Get()), S_OK);
    // Required only after it was added: not in the required list.
    gain->SetRequired(true);

    // The twin is a separate object with the same full name. The index refuses it and keeps the
    // first one, which the look-up then returns.
    ZEPPtr<IZEPPropertyDescriptor> twin = MakeProperty(node.Get(), "gain");
    twin->SetScope("node_specific");
    EXPECT_EQ(node->AddPropertyDescriptor(twin.Get()), ZEP_E_ALREADY_EXISTS);
    EXPECT_EQ(node->AddPropertyDescriptor(nullptr), E_INVALIDARG);

    // The pointer is borrowed and never released here. If the look-up added a reference, the live
    // count at the end would be too high.
    IZEPPropertyDescriptor* found = nullptr;
    ASSERT_EQ(node->FindPropertyDescriptor("all::node::P::T::gain", &found), S_OK);
    EXPECT_EQ(found, gain.Get());
    EXPECT_EQ(node->FindPropertyDescriptor("all::node::gain", &found), ZEP_E_NOT_FOUND);
    EXPECT_EQ(found, nullptr);

    ZEPPtr<IZEPPropertyDescriptorEnum> all;
    ZEPPtr<IZEPPropertyDescriptorEnum> required;
    ASSERT_EQ(node->EnumPropertyDescriptors(all.GetAddressOf()), S_OK);
    ASSERT_EQ(node->EnumRequiredPropertyDescriptors(required.GetAddressOf()), S_OK);
    EXPECT_EQ(all->GetCount(), 2u);
    ASSERT_EQ(required->GetCount(), 1u);
    ASSERT_EQ(required->GetFirst(&found), S_OK);
    EXPECT_STREQ(found->GetName(), "node_type");
  }
  // The node descriptor released every property descriptor it held.
  EXPECT_EQ(zep::ZEPPropertyDescriptor::LiveInstances(), before);
}

TEST(ViewConfig, ToolboxCategories) {
  const std::int64_t nodesBefore = zep::ZEPNodeDescriptor::LiveInstances();
  {
    // Adopt takes over the reference that the new object starts with. An extra reference would
    // keep the toolbox and its node descriptors alive past the block and fail the last check.
    auto toolbox = ZEPPtr<zep::ZEPToolboxViewConfig>::Adopt(new zep::ZEPToolboxViewConfig("P"));
    EXPECT_STREQ(toolbox->GetName(), "P");
    IZEPCategoryDescriptor* first = nullptr;
    IZEPCategoryDescriptor* again = nullptr;
    EXPECT_EQ(toolbox->GetFirstCategory(&first), S_FALSE);
    EXPECT_EQ(toolbox->FindCategory("Filters", &first), ZEP_E_NOT_FOUND);
    ASSERT_EQ(toolbox->GetOrAddCategory("Filters", &first), S_OK);
    ASSERT_EQ(toolbox->GetOrAddCategory("Sources", &again), S_OK);
    // Asking again for a known name returns the same category object, and the category keeps its
    // place in the order of first addition.
    ASSERT_EQ(toolbox->GetOrAddCategory("Filters", &again), S_OK);
    EXPECT_EQ(again, first);
    EXPECT_EQ(configtest::CategoryNames(toolbox.Get()), (std::vector<std::string>{"Filters", "Sources"}));
    // The helper has already walked the categories, and the position of that walk is kept in the
    // toolbox itself. Nothing is left for the next call, and two walks over one toolbox cannot be
    // nested.
    EXPECT_EQ(toolbox->GetNextCategory(&again), S_FALSE);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(toolbox->GetOrAddCategory(nullptr, &again), E_INVALIDARG);

    EXPECT_EQ(first->GetIcon(), nullptr);
    first->SetIcon("f.png");
    EXPECT_STREQ(first->GetIcon(), "f.png");
    // The category holds its own reference on each node descriptor it lists.
    first->AddNodeDescriptor(MakeNode().Get());
    EXPECT_EQ(zep::ZEPNodeDescriptor::LiveInstances(), nodesBefore + 1);
    EXPECT_EQ(first->GetFirstNodeDescriptor(nullptr), E_INVALIDARG);
  }
  EXPECT_EQ(zep::ZEPNodeDescriptor::LiveInstances(), nodesBefore);
}

TEST(ViewConfig, PropertyGroups) {
  auto view = ZEPPtr<zep::ZEPPropertyViewConfig>::Adopt(new zep::ZEPPropertyViewConfig());
  IZEPGroupDescriptor* group = nullptr;
  ASSERT_EQ(view->GetOrAddGroup("Basic", &group), S_OK);
  EXPECT_TRUE(group->IsExpanded());
  EXPECT_TRUE(group->IsDisplayed());
  // The change is made on the stored group, so it survives when the variable is pointed at
  // "Advanced" on the next line.
  group->SetExpanded(false);
  ASSERT_EQ(view->GetOrAddGroup("Advanced", &group), S_OK);
  EXPECT_EQ(configtest::Groups(view.Get()),
            (std::vector<std::string>{"Basic collapsed shown", "Advanced expanded shown"}));
  EXPECT_EQ(view->FindGroup("Missing", &group), ZEP_E_NOT_FOUND);
  EXPECT_EQ(group, nullptr);

  // The failed search above set the pointer to null, so the group has to be fetched again before
  // use.
  ASSERT_EQ(view->FindGroup("Advanced", &group), S_OK);
  ZEPPtr<IZEPPropertyDescriptor> property = MakeGraphProperty("P", "x");
  EXPECT_EQ(group->AddPropertyDescriptor(property.Get()), S_OK);
  IZEPPropertyDescriptor* listed = nullptr;
  ASSERT_EQ(group->GetFirstPropertyDescriptor(&listed), S_OK);
  EXPECT_EQ(listed, property.Get());
  // The two references are the test's own pointer and the one held by the group. The listed
  // pointer is borrowed and adds none.
  EXPECT_EQ(property->GetRefCount(), 2u);
  EXPECT_EQ(group->GetNextPropertyDescriptor(&listed), S_FALSE);
}

}  // namespace
