// The configurations that ship with the project: the base configuration of every host and the
// example plugin set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_test_support.h"
#include "zep/common.h"
#include "zep/guids.h"

namespace {

using namespace configtest;

// The root of the source tree, given by the build as a string literal. The tests read the shipped
// files in place, so an edit to one of them is tested directly. A std::string lets the relative
// paths be appended with +.
const std::string kSource = ZEP_SOURCE_DIR;

// The node starts without inputs, but both port counts are editable. An empty message list is
// expected, so a level 1 remark would fail this test as well as an error.
TEST(ShippedConfig, BaseConfigurationDeclaresTheSubgraphNode) {
  ManagerHost host;
  IZEPXMLConfig* config = nullptr;
  ASSERT_EQ(host.manager->LoadConfigFile((kSource + "/host/config/plugins/zep.xml").c_str(), &config), S_OK);
  EXPECT_EQ(host.Messages(), std::vector<std::string>{});
  EXPECT_STREQ(config->GetName(), "zep");
  IZEPNodeDescriptor* subgraph = nullptr;
  ASSERT_EQ(config->GetNodeDescriptorByNodeType("subgraph_node", &subgraph), S_OK);
  EXPECT_STREQ(subgraph->GetName(), "subgraph_node");
  EXPECT_EQ(subgraph->GetPortCount(ZEP_DESCRIPTOR_INPUT), 0);
  EXPECT_TRUE(subgraph->IsPortCountEditable(ZEP_DESCRIPTOR_INPUT));
  EXPECT_TRUE(subgraph->IsPortCountEditable(ZEP_DESCRIPTOR_OUTPUT));
  IZEPPropertyDescriptor* reference = Property(subgraph, "all::node::zep::subgraph_node::subgraph_reference");
  ASSERT_NE(reference, nullptr);
  EXPECT_STREQ(reference->GetNamespace(), "all::node::zep::subgraph_node");
  EXPECT_EQ(reference->GetDataType(), 1u);
  // Asks whether a default exists at all, which an empty default text would not tell apart.
  EXPECT_FALSE(reference->HasDefaultValue());
}

// The data types are loaded ahead of the plugin files because a property with an undefined user
// type makes its file fail.
TEST(ShippedConfig, ExamplePluginsLoadWithoutComplaint) {
  ZEPPtr<IZEPUserDefinedDataTypeManager> types;
  ASSERT_EQ(ZEPCreateUserDefinedDataTypeManager(nullptr, &GUID_E4DD7720, types.PutVoid()), S_OK);
  ASSERT_EQ(types->LoadDirectory((kSource + "/examples/config/data_types").c_str()), S_OK);

  ManagerHost host;
  // In the order in which a plugins directory is read: byte-wise by name.
  for (const char* file : {"imaging_base.xml", "imaging_filters.xml", "imaging_io.xml", "math.xml"}) {
    SCOPED_TRACE(file);
    IZEPXMLConfig* config = nullptr;
    EXPECT_EQ(host.manager->LoadConfigFile((kSource + "/examples/config/plugins/" + file).c_str(), &config), S_OK);
  }
  // Checked once after the loop: the four files share one host, so its list gathers what any of
  // them reported.
  EXPECT_EQ(host.Messages(), std::vector<std::string>{});

  // Four files are read, but two configurations are looked up. The node lists are compared in
  // order, so they depend on the reading order above.
  IZEPXMLConfig* imaging = host.Config("imaging");
  IZEPXMLConfig* math = host.Config("math");
  ASSERT_NE(imaging, nullptr);
  ASSERT_NE(math, nullptr);
  EXPECT_EQ(NodeNames(imaging),
            (std::vector<std::string>{"blur", "threshold", "blend", "camera", "file_reader", "display"}));
  EXPECT_EQ(CategoryNames(Toolbox(imaging)), (std::vector<std::string>{"Sources", "Filters", "Sinks"}));
  EXPECT_EQ(NodeNames(math), (std::vector<std::string>{"add", "multiply", "round", "constant"}));
  IZEPNodeDescriptor* round = Node(math, "round");
  EXPECT_EQ(round->GetPortCount(ZEP_DESCRIPTOR_INPUT), 1);
  EXPECT_EQ(round->GetPortCount(ZEP_DESCRIPTOR_OUTPUT), 2);
  IZEPPropertyDescriptor* rounding = Property(round, "all::node::math::round::rounding");
  ASSERT_NE(rounding, nullptr);
  const char* key = nullptr;
  // The reverse of looking up a value: the value "floor" leads back to the key "Down".
  ASSERT_EQ(rounding->GetMappedStringKey("floor", &key), S_OK);
  EXPECT_STREQ(key, "Down");
}

}  // namespace
