// The configuration manager and the plugin configurations: construction, several files of one
// plugin, identifiers and node types, the configuration list and the descriptor kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/node_descriptor.h"
#include "config/xml_config.h"
#include "config_test_support.h"
#include "foundation/reference.h"
#include "properties/property_data_type_translator.h"
#include "zep/guids.h"

namespace {

using namespace configtest;

// Gives the tests that build their context by hand a translator to register. The construction test
// can then leave it out for one case.
ZEPPtr<IZEPPropertyDataTypeTranslator> MakeTranslator() {
  ZEPPtr<IZEPPropertyDataTypeTranslator> translator;
  EXPECT_EQ(zep::CreatePropertyDataTypeTranslator(translator.GetAddressOf()), S_OK);
  return translator;
}

TEST(ConfigManager, ConstructionNeedsItsServicesButNotTheMessageSink) {
  struct Case {
    // The three flags say which services the context offers, and `messages` lists what the sink
    // must have recorded by the end of the construction.
    bool sink, parser, translator;
    ZEPResult result;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {false, true, true, S_OK, {}},
      {true, false, true, E_NOINTERFACE, {"[error] Unable to find XML parser to parse configuration files."}},
      {true, true, false, E_NOINTERFACE, {"[error] Unable to find property data type translator interface."}},
      {true, true, true, S_OK, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sink << c.parser << c.translator);
    // The context is put together by hand because ManagerHost would bring every service along.
    ZEPPtr<zephost::Context> context = zephost::CreateContext();
    ZEPPtr<zephost::RecordingDebugSink> sink = zephost::CreateRecordingDebugSink();
    // The sink exists in each case but is registered only on request, so its lines can be read
    // either way and are empty where it was not registered.
    if (c.sink) zephost::RegisterService<IZEPDebugMessage>(context.Get(), GUID_48846183, sink.Get());
    // The parser's ZEPPtr is a temporary that ends with this statement, so the context has to hold
    // a reference of its own for the manager to find the parser later.
    if (c.parser) zephost::RegisterService(context.Get(), GUID_53728FD3, zephost::CreateXmlParser().Get());
    if (c.translator) zephost::RegisterService(context.Get(), GUID_ACD82182, MakeTranslator().Get());
    ZEPPtr<IZEPXMLConfigManager> manager;
    EXPECT_EQ(zep::CreateXMLConfigManager(context.Get(), nullptr, manager.GetAddressOf()), c.result);
    // A failed creation must leave the output pointer empty, not hand out a manager that is half
    // built.
    EXPECT_EQ(bool(manager), ZEPSucceeded(c.result));
    EXPECT_EQ(Lines(sink.Get()), c.messages);
  }
  ZEPPtr<IZEPXMLConfigManager> manager;
  EXPECT_EQ(zep::CreateXMLConfigManager(nullptr, nullptr, manager.GetAddressOf()), E_INVALIDARG);
}

TEST(ConfigManager, EachLoadUsesTheSinkTheContextHoldsThen) {
  ManagerHost host;
  EXPECT_EQ(host.Load("invalid/root_without_plugin.xml"), ZEP_E_INVALID_DATA);
  // ManagerHost clears the messages after creating the manager, so this one message comes from the
  // load.
  EXPECT_EQ(host.Messages().size(), 1u);
  // A sink the host took away is not used again; loads go on without one.
  host.host.messages->Clear();
  // The host struct still holds the sink after its removal from the context, so Messages() stays
  // usable below. An empty list then proves that the manager did not hold on to the old sink.
  ASSERT_TRUE(static_cast<zephost::Context*>(host.host.context.Get())->RemoveService(GUID_48846183));
  EXPECT_EQ(host.Load("invalid/root_without_plugin.xml"), ZEP_E_INVALID_DATA);
  EXPECT_EQ(host.Load("valid/categories_on_demand.xml"), S_OK);
  EXPECT_TRUE(host.Messages().empty());
}

TEST(ConfigManager, FilesOfOnePluginMerge) {
  ManagerHost host;
  IZEPXMLConfig* first = nullptr;
  IZEPXMLConfig* second = nullptr;
  ASSERT_EQ(host.Load("merge/a_declares.xml", &first), S_OK);
  ASSERT_EQ(host.Load("merge/b_uses.xml", &second), S_OK);
  // Both files name the same plugin, so the second load extends the configuration of the first and
  // returns the same object.
  EXPECT_EQ(first, second);
  EXPECT_EQ(NodeNames(first), (std::vector<std::string>{"first", "second", "third"}));
  // A category of an earlier file counts; one that only a later file declares does not.
  IZEPCategoryDescriptor* shared = nullptr;
  ASSERT_EQ(Toolbox(first)->FindCategory("Shared", &shared), S_OK);
  EXPECT_EQ(NodeNames(shared), (std::vector<std::string>{"first", "second"}));
  // The category is looked up when the node is read, so a category that is still undeclared at
  // that point sends the node to "Unknown" with a message and does not fail the load.
  EXPECT_STREQ(Node(first, "third")->GetCategory(), "Unknown");
  EXPECT_EQ(host.Messages(),
            std::vector<std::string>{"[message 0] Unable to find category 'Later': Assigning node to \"Unknown\""});
  EXPECT_EQ(Node(first, "second")->GetTypeId(), 1);

  // A node name that an earlier file took fails this file; the earlier nodes stay, and so does
  // what this file added before the failure.
  IZEPXMLConfig* third = nullptr;
  EXPECT_EQ(host.Load("merge/c_duplicate.xml", &third), ZEP_E_ALREADY_EXISTS);
  // The failed load returns no configuration through its output, although the one it was extending
  // still exists and is found by name below.
  EXPECT_EQ(third, nullptr);
  EXPECT_EQ(host.Config("merged"), first);
  // Nothing is rolled back: "fourth" was added before the duplicate stopped the file and stays in
  // the list.
  EXPECT_EQ(NodeNames(first), (std::vector<std::string>{"first", "second", "third", "fourth"}));
  // The rejected duplicate has not overwritten the descriptor that already had the name.
  EXPECT_STREQ(Node(first, "first")->GetAlias(), "First");
  // "Unknown" stands before "Later" because the list follows the order of creation, and the
  // fallback was needed before the third file was loaded.
  EXPECT_EQ(CategoryNames(Toolbox(first)), (std::vector<std::string>{"Shared", "Unknown", "Later", "All Nodes"}));
}

TEST(ConfigManager, AutomaticIdsMayCollideWithExplicitOnes) {
  ManagerHost host;
  IZEPXMLConfig* config = nullptr;
  ASSERT_EQ(host.Load("merge/auto_ids.xml", &config), S_OK);
  struct Expected {
    const char* name;
    std::int32_t typeId;
  };
  // Type ids need not be unique: 1 belongs to both explicit_one and auto_b, and 0 to both auto_a
  // and blank. Automatic numbering does not step over an id that was given explicitly.
  for (const Expected& e : {Expected{"explicit_one", 1}, {"auto_a", 0}, {"auto_b", 1}, {"atoi", 7}, {"blank", 0}}) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(Node(config, e.name)->GetTypeId(), e.typeId);
  }
  // The id index keeps the later descriptor of an id.
  IZEPNodeDescriptor* found = nullptr;
  ASSERT_EQ(config->GetNodeDescriptorByTypeId(1, &found), S_OK);
  EXPECT_STREQ(found->GetName(), "auto_b");
  ASSERT_EQ(config->GetNodeDescriptorByTypeId(0, &found), S_OK);
  EXPECT_STREQ(found->GetName(), "blank");
  // An unused id and a negative one fail with different codes. After both calls the output is null
  // and no longer holds the descriptor of the previous lookup.
  EXPECT_EQ(config->GetNodeDescriptorByTypeId(5, &found), ZEP_E_NOT_FOUND);
  EXPECT_EQ(config->GetNodeDescriptorByTypeId(-1, &found), E_INVALIDARG);
  EXPECT_EQ(found, nullptr);
}

TEST(ConfigManager, SeveralDescriptorsOfOneNodeType) {
  ManagerHost host;
  IZEPXMLConfig* config = nullptr;
  ASSERT_EQ(host.Load("merge/duplicate_node_types.xml", &config), S_OK);
  IZEPNodeDescriptor* found = nullptr;
  // With two descriptors of type "blur" the single lookup refuses to pick one and returns null.
  // Callers that can handle several candidates use the enumerator below.
  EXPECT_EQ(config->GetNodeDescriptorByNodeType("blur", &found), ZEP_E_ALREADY_EXISTS);
  EXPECT_EQ(found, nullptr);
  ZEPPtr<IZEPNodeDescriptorEnum> candidates;
  ASSERT_EQ(config->FindNodeDescriptorsByNodeType("blur", candidates.GetAddressOf()), S_OK);
  ASSERT_EQ(candidates->GetCount(), 2u);
  ASSERT_EQ(candidates->GetFirst(&found), S_OK);
  EXPECT_STREQ(found->GetName(), "blur_fast");
  ASSERT_EQ(candidates->GetNext(&found), S_OK);
  EXPECT_STREQ(found->GetName(), "blur_slow");

  ASSERT_EQ(config->GetNodeDescriptorByNodeType("sharpen", &found), S_OK);
  EXPECT_STREQ(found->GetName(), "sharpen");
  EXPECT_EQ(config->GetNodeDescriptorByNodeType("none", &found), ZEP_E_NOT_FOUND);
  // ReleaseAndGetAddressOf drops the earlier enumerator before the call, so the pointer is empty
  // when the search finds nothing.
  EXPECT_EQ(config->FindNodeDescriptorsByNodeType("none", candidates.ReleaseAndGetAddressOf()), ZEP_E_NOT_FOUND);
  EXPECT_FALSE(candidates);
}

TEST(ConfigManager, ConfigurationList) {
  ManagerHost host;
  IZEPXMLConfigManager* manager = host.manager.Get();
  IZEPXMLConfig* a = nullptr;
  IZEPXMLConfig* again = nullptr;
  // FindConfig does not create what it misses, while GetOrCreateConfig creates on the first call
  // and returns the same object on the second.
  EXPECT_EQ(manager->FindConfig("a", &a), ZEP_E_NOT_FOUND);
  ASSERT_EQ(manager->GetOrCreateConfig("a", &a), S_OK);
  ASSERT_EQ(manager->GetOrCreateConfig("a", &again), S_OK);
  EXPECT_EQ(a, again);
  EXPECT_EQ(manager->GetOrCreateConfig(nullptr, &again), E_INVALIDARG);
  ASSERT_EQ(manager->GetOrCreateConfig("b", &again), S_OK);
  ASSERT_EQ(manager->GetOrCreateConfig("c", &again), S_OK);

  IZEPXMLConfig* config = nullptr;
  // The manager itself keeps the position of the walk, so a GetFirstConfig anywhere starts it over
  // for everyone who uses this manager.
  ASSERT_EQ(manager->GetFirstConfig(&config), S_OK);
  EXPECT_STREQ(config->GetName(), "a");
  ASSERT_EQ(manager->GetNextConfig(&config), S_OK);
  EXPECT_STREQ(config->GetName(), "b");
  // Removing an earlier configuration does not disturb a walk under way.
  const std::int64_t live = zep::ZEPXMLConfig::LiveInstances();
  // The list is a, b, c and the walk stands behind b, with c at index 2. Once a is gone, c is at
  // index 1, so a position that was not adjusted would pass over it.
  ASSERT_EQ(manager->RemoveConfig("a"), S_OK);
  // The instance count drops by one, so the removal destroyed the configuration. The raw pointer
  // `a` must not be used from here on.
  EXPECT_EQ(zep::ZEPXMLConfig::LiveInstances(), live - 1);
  ASSERT_EQ(manager->GetNextConfig(&config), S_OK);
  EXPECT_STREQ(config->GetName(), "c");
  // The end of the walk is S_FALSE with a null pointer, which is why loops over such lists
  // continue while the result is S_OK.
  EXPECT_EQ(manager->GetNextConfig(&config), S_FALSE);
  EXPECT_EQ(config, nullptr);
  EXPECT_EQ(manager->RemoveConfig("a"), ZEP_E_NOT_FOUND);
  EXPECT_EQ(manager->FindConfig("a", &config), ZEP_E_NOT_FOUND);
  ASSERT_EQ(manager->GetFirstConfig(&config), S_OK);
  EXPECT_STREQ(config->GetName(), "b");
}

TEST(ConfigManager, DescriptorKinds) {
  ManagerHost host;
  IZEPXMLConfig* config = nullptr;
  ASSERT_EQ(host.manager->GetOrCreateConfig("kinds", &config), S_OK);

  struct Case {
    const GUID* iid;
    ZEPResult result;
  };
  for (const Case& c : {Case{&GUID_93D95989, S_OK}, {&GUID_965E4754, S_OK}, {&GUID_982F322D, S_OK},
                        {&GUID_92109FFA, S_OK}, {&GUID_D9C963FC, E_NOINTERFACE}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.iid->Data1);
    void* object = nullptr;
    EXPECT_EQ(config->CreateInstance(c.iid, &object), c.result);
    EXPECT_EQ(object != nullptr, c.result == S_OK);
    // CreateInstance hands its caller a reference, whichever kind of descriptor or enumerator was
    // asked for, and it has to be released here.
    if (object != nullptr) static_cast<IZEPReference*>(object)->Release();
  }
  IZEPToolboxViewConfig* toolbox = nullptr;
  IZEPPropertyViewConfig* view = nullptr;
  // A view is returned for its own interface id, and another id is refused.
  EXPECT_EQ(config->GetToolboxViewConfig(&GUID_A7570110, &toolbox), E_NOINTERFACE);
  EXPECT_EQ(config->GetNodePropertyViewConfig(&GUID_C9CBA3A2, &view), E_NOINTERFACE);
  ASSERT_EQ(config->GetToolboxViewConfig(&GUID_C9CBA3A2, &toolbox), S_OK);
  EXPECT_STREQ(toolbox->GetName(), "kinds");

  // The node list is a live view: an enumerator made before an addition sees it.
  ZEPPtr<IZEPNodeDescriptorEnum> nodes;
  ASSERT_EQ(config->CreateInstance(&GUID_93D95989, nodes.PutVoid()), S_OK);
  EXPECT_EQ(nodes->GetCount(), 0u);

  ZEPPtr<IZEPNodeDescriptor> unnamed;
  ASSERT_EQ(config->CreateInstance(&GUID_982F322D, unnamed.PutVoid()), S_OK);
  // A descriptor needs a name before it can be added. The rejected one stays with its ZEPPtr,
  // which releases it.
  EXPECT_EQ(config->AddDescriptor(&GUID_982F322D, unnamed.Get()), E_INVALIDARG);
  EXPECT_EQ(config->AddDescriptor(&GUID_D9C963FC, unnamed.Get()), E_FAIL);
  EXPECT_EQ(config->AddDescriptor(&GUID_982F322D, nullptr), E_INVALIDARG);

  // Without a "node_type" property: listed by name and id, but under no node type. The
  // configuration took over the creation reference.
  IZEPNodeDescriptor* typeless = nullptr;
  // A raw pointer is used because AddDescriptor takes over this reference. A ZEPPtr would release
  // it a second time.
  ASSERT_EQ(config->CreateInstance(&GUID_982F322D, reinterpret_cast<void**>(&typeless)), S_OK);
  typeless->SetName("typeless");
  // The error code does not mean that the descriptor was refused: it is in the list afterwards and
  // now belongs to the configuration.
  EXPECT_EQ(config->AddDescriptor(&GUID_982F322D, typeless), ZEP_E_NOT_FOUND);
  // The enumerator was created when the count was 0 and now reports 1 without being made again.
  EXPECT_EQ(nodes->GetCount(), 1u);
  EXPECT_EQ(Node(config, "typeless"), typeless);
  EXPECT_EQ(typeless->GetTypeId(), 0);
  EXPECT_EQ(typeless->GetRefCount(), 1u);

  ZEPPtr<IZEPPropertyDescriptor> graphProperty;
  ZEPPtr<IZEPPropertyDescriptor> twin;
  ASSERT_EQ(config->CreateInstance(&GUID_92109FFA, graphProperty.PutVoid()), S_OK);
  ASSERT_EQ(config->CreateInstance(&GUID_92109FFA, twin.PutVoid()), S_OK);
  // The same name and scope give both properties the same full name, which makes the second one a
  // duplicate.
  for (IZEPPropertyDescriptor* property : {graphProperty.Get(), twin.Get()}) {
    property->SetName("title");
    property->SetScope("plugin_specific");
  }
  // The scope "plugin_specific" is replaced by the name of the configuration, here "kinds", when
  // the full name is formed.
  EXPECT_STREQ(graphProperty->GetFullName(), "all::graph::kinds::title");
  EXPECT_EQ(config->AddDescriptor(&GUID_92109FFA, graphProperty.Get()), S_OK);
  EXPECT_EQ(config->AddDescriptor(&GUID_92109FFA, twin.Get()), ZEP_E_ALREADY_EXISTS);
  // Unlike a node descriptor, an added property gets an extra reference: one for the ZEPPtr and
  // one for the configuration. The refused twin stays at 1.
  EXPECT_EQ(graphProperty->GetRefCount(), 2u);
  EXPECT_EQ(twin->GetRefCount(), 1u);
}

// A sink that tries to start a second load from inside the first one.
class ReentrantSink final : public zep::ZEPObject<IZEPDebugMessage> {
 public:
  // The format is recorded before the nested load starts, so the outer error comes first in the
  // list. The arguments are not expanded, and tests compare the bare format.
  void ReportError(const char* format, ...) override {
    formats.emplace_back(format);
    if (manager == nullptr) return;
    IZEPXMLConfig* config = nullptr;
    nestedResults.push_back(manager->LoadConfigFile(DataPath("valid/categories_on_demand.xml").c_str(), &config));
  }
  void Trace(std::uint32_t, const char* format, ...) override { formats.emplace_back(format); }
  void Report(const char* format, ...) override { formats.emplace_back(format); }
  void Message(std::uint32_t, const char* format, ...) override { formats.emplace_back(format); }
  void Notice(const char* format, ...) override { formats.emplace_back(format); }

  // Borrowed, without a reference. While it is null the sink merely records.
  IZEPXMLConfigManager* manager = nullptr;
  std::vector<std::string> formats;
  std::vector<ZEPResult> nestedResults;
};

TEST(ConfigManager, LoadIsNotReentrant) {
  ZEPPtr<zephost::Context> context = zephost::CreateContext();
  auto sink = ZEPPtr<ReentrantSink>::Adopt(new ReentrantSink());
  zephost::RegisterService<IZEPDebugMessage>(context.Get(), GUID_48846183, sink.Get());
  zephost::RegisterService(context.Get(), GUID_53728FD3, zephost::CreateXmlParser().Get());
  zephost::RegisterService(context.Get(), GUID_ACD82182, MakeTranslator().Get());
  ZEPPtr<IZEPXMLConfigManager> manager;
  ASSERT_EQ(zep::CreateXMLConfigManager(context.Get(), nullptr, manager.GetAddressOf()), S_OK);

  // Set after the manager exists, so the nested load can start only from an error of a later load.
  sink->manager = manager.Get();
  IZEPXMLConfig* config = nullptr;
  // The outer load still returns its own error, and the refusal of the nested one does not replace
  // it.
  EXPECT_EQ(manager->LoadConfigFile(DataPath("invalid/root_without_plugin.xml").c_str(), &config),
            ZEP_E_INVALID_DATA);
  EXPECT_EQ(sink->nestedResults, std::vector<ZEPResult>{E_UNEXPECTED});
  // One entry means that the refused load reported nothing. A report from it would have called
  // this sink again and started another nested load.
  EXPECT_EQ(sink->formats, std::vector<std::string>{"Invalid XML configuration document (%s)"});

  // The mark goes with the load that set it.
  sink->manager = nullptr;
  // The previous load ended in an error, so this success shows that the mark is cleared on the
  // failure path too.
  EXPECT_EQ(manager->LoadConfigFile(DataPath("valid/categories_on_demand.xml").c_str(), &config), S_OK);
  EXPECT_EQ(manager->LoadConfigFile(nullptr, &config), E_INVALIDARG);
  EXPECT_EQ(manager->LoadConfigFile("x.xml", nullptr), E_INVALIDARG);
}

}  // namespace
