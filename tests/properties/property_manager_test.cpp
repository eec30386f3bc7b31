/*
 * Exercises the property manager through its interface: creating, finding, enumerating and
 * removing properties that are keyed by a namespace path and a name and also by a numeric id. Some
 * tests start from an empty manager, others from one filled with the 30 standard properties, whose
 * ids, columns and order are pinned here. Create and find deliver borrowed pointers, so a test
 * that needs a property beyond its removal or beyond the manager takes a reference first.
 * Live-instance counts then show when objects really go away.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "properties/property_manager.h"
#include "property_test_support.h"
#include "zep/ptr.h"

namespace {

using zep_test::FullNames;
using zep_test::MakeStandardManager;
using Names = std::vector<std::string>;

// Uses EXPECT and not ASSERT because a fatal assertion can only stand in a function that returns
// void.
ZEPPtr<IZEPPropertyManager> MakeEmptyManager() {
  ZEPPtr<IZEPPropertyManager> manager;
  EXPECT_EQ(zep::CreatePropertyManager(manager.GetAddressOf()), S_OK);
  return manager;
}

// Collects the full names in the order the enumerator delivers them, so comparing the result
// checks order as well as content.
Names Enumerate(IZEPPropertyManager* manager, const char* nameSpace, bool withDescendants) {
  ZEPPtr<IZEPPropertyEnum> properties;
  EXPECT_EQ(manager->EnumNamespaceProperties(nameSpace, withDescendants, properties.GetAddressOf()), S_OK);
  return FullNames(properties.Get());
}

Names Prefixed(const std::string& nameSpace, const Names& names) {
  Names result;
  for (const auto& name : names) result.push_back(nameSpace + "::" + name);
  return result;
}

// The 13 properties directly in "all::node", sorted by name. Enumeration follows this order, while
// ids follow the order of creation.
const Names kNodeNames = {"custom_x_position", "custom_y_position", "description", "graphml_id", "hierarchy",
                          "id", "node_type", "object_name", "plugin", "status", "weight", "x_position",
                          "y_position"};

TEST(PropertyManager, CreateFindAndIds) {
  auto manager = MakeEmptyManager();
  IZEPProperty* gain = nullptr;
  ASSERT_EQ(manager->CreateProperty("all::node::myplugin::mytype", "gain", &gain), S_OK);
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(gain->GetRefCount(), 1u);  // the manager's only; the caller borrows
  EXPECT_EQ(gain->GetId(), 0);
  EXPECT_STREQ(gain->GetNamespace(), "all::node::myplugin::mytype");
  EXPECT_STREQ(gain->GetFullName(), "all::node::myplugin::mytype::gain");

  IZEPProperty* again = nullptr;
  // Creating an existing name delivers the same object with a success code of its own. It draws no
  // id either: the next new property gets 1.
  EXPECT_EQ(manager->CreateProperty("all::node::myplugin::mytype", "gain", &again), ZEP_S_EXISTS);
  EXPECT_EQ(again, gain);
  IZEPProperty* level = nullptr;
  ASSERT_EQ(manager->CreateProperty("all::node::myplugin", "level", &level), S_OK);
  EXPECT_EQ(level->GetId(), 1);

  IZEPProperty* found = nullptr;
  EXPECT_EQ(manager->FindProperty("all::node::myplugin::mytype", "gain", &found), ZEP_S_EXISTS);
  EXPECT_EQ(found, gain);
  EXPECT_EQ(manager->FindProperty("all::node::myplugin::mytype", "loss", &found), ZEP_E_NOT_FOUND);
  // The pointer held the gain property before the call, so null shows that a failed look-up clears
  // the output.
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(manager->FindProperty("all::node::other", "gain", &found), ZEP_E_NOT_FOUND);
  // An empty namespace is a valid argument that names nothing, hence not found; a null one is an
  // invalid argument.
  EXPECT_EQ(manager->FindProperty("", "gain", &found), ZEP_E_NOT_FOUND);
  EXPECT_EQ(manager->FindProperty("all", "gain", nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->FindProperty(nullptr, "gain", &found), E_INVALIDARG);
  EXPECT_EQ(manager->FindProperty("all", nullptr, &found), E_INVALIDARG);

  EXPECT_EQ(manager->FindPropertyById(0, &found), S_OK);
  EXPECT_EQ(found, gain);
  EXPECT_EQ(manager->FindPropertyById(1, &found), S_OK);
  EXPECT_EQ(found, level);
  EXPECT_EQ(manager->FindPropertyById(2, &found), ZEP_E_NOT_FOUND);
  EXPECT_EQ(found, nullptr);
  // A negative id is simply unknown, as is one past the end; it must be turned away before it can
  // serve as an index.
  EXPECT_EQ(manager->FindPropertyById(-1, &found), ZEP_E_NOT_FOUND);
  EXPECT_EQ(manager->FindPropertyById(0, nullptr), E_INVALIDARG);

  // The namespaces created on the way hold their properties.
  EXPECT_EQ(Enumerate(manager.Get(), "all::node::myplugin", false), Names{"all::node::myplugin::level"});
  // A namespace lists its own properties before those of its children, so "level" comes before
  // "mytype::gain" although it was created later.
  EXPECT_EQ(Enumerate(manager.Get(), "all::node::myplugin", true),
            (Names{"all::node::myplugin::level", "all::node::myplugin::mytype::gain"}));
}

TEST(PropertyManager, NamespacePaths) {
  auto manager = MakeEmptyManager();
  IZEPProperty* property = nullptr;
  EXPECT_EQ(manager->CreateProperty("", "x", &property), ZEP_E_NOT_FOUND);
  EXPECT_EQ(property, nullptr);
  // Only separators, so every segment is empty and the path names no namespace, just like "".
  EXPECT_EQ(manager->CreateProperty("::", "x", &property), ZEP_E_NOT_FOUND);
  EXPECT_EQ(manager->CreateProperty(nullptr, "x", &property), E_INVALIDARG);
  EXPECT_EQ(manager->CreateProperty("all", nullptr, &property), E_INVALIDARG);
  EXPECT_EQ(manager->CreateProperty("all", "x", nullptr), E_INVALIDARG);

  // Empty segments are skipped, so these paths name one namespace.
  ASSERT_EQ(manager->CreateProperty("all::node", "x", &property), S_OK);
  for (const char* path : {"all::node::", "::all::node", "all::::node"}) {
    SCOPED_TRACE(path);
    IZEPProperty* same = nullptr;
    EXPECT_EQ(manager->CreateProperty(path, "x", &same), ZEP_S_EXISTS);
    EXPECT_EQ(same, property);
  }
  // A single colon is part of a segment.
  IZEPProperty* other = nullptr;
  ASSERT_EQ(manager->CreateProperty("all:node", "x", &other), S_OK);
  EXPECT_NE(other, property);
  // The full name is built from the path as one segment, "all:node", followed by "::" and the
  // name.
  EXPECT_STREQ(other->GetFullName(), "all:node::x");
  // A failed creation draws no id.
  IZEPProperty* next = nullptr;
  ASSERT_EQ(manager->CreateProperty("all", "y", &next), S_OK);
  // Ids 0 and 1 went to the two properties made above. The refused calls and the three repeated
  // creations left the counter alone.
  EXPECT_EQ(next->GetId(), 2);
}

TEST(PropertyManager, StandardPropertiesInTableOrder) {
  auto manager = MakeStandardManager();
  ASSERT_TRUE(manager);
  // The position in this list is the expected id. The order is that of creation and not of
  // namespaces: the copy_paste entries switch between edge and node.
  const Names byId = {
      "all::graph::graphml_id",
      "all::node::graphml_id",
      "all::node::node_type",
      "all::node::plugin",
      "all::node::object_name",
      "all::node::weight",
      "all::node::status",
      "all::node::x_position",
      "all::node::y_position",
      "all::node::custom_x_position",
      "all::node::custom_y_position",
      "all::node::description",
      "all::node::hierarchy",
      "all::node::id",
      "all::node::performance_metrics::node_avg_time",
      "all::node::performance_metrics::node_total_time",
      "all::node::performance_metrics::node_min_time",
      "all::node::performance_metrics::node_max_time",
      "all::node::performance_metrics::node_std_dev",
      "all::node::performance_metrics::node_variance",
      "all::node::performance_metrics::node_skewness",
      "all::node::performance_metrics::node_avg_concurrency",
      "all::node::performance_metrics::node_instances",
      "all::edge::internal::copy_paste::graph_graphml_id",
      "all::node::internal::copy_paste::graph_graphml_id",
      "all::node::internal::copy_paste::buffer_id",
      "all::edge::internal::copy_paste::source_id",
      "all::edge::internal::copy_paste::target_id",
      "all::edge::internal::copy_paste::source_port",
      "all::edge::internal::copy_paste::target_port",
  };
  for (std::int32_t id = 0; id < static_cast<std::int32_t>(byId.size()); ++id) {
    SCOPED_TRACE(id);
    IZEPProperty* property = nullptr;
    ASSERT_EQ(manager->FindPropertyById(id, &property), S_OK);
    EXPECT_EQ(property->GetFullName(), byId[static_cast<std::size_t>(id)]);
    EXPECT_EQ(property->GetId(), id);
  }
  IZEPProperty* none = nullptr;
  // With 30 entries the ids run from 0 to 29, so 30 is the first unknown one and no further
  // standard property exists.
  EXPECT_EQ(manager->FindPropertyById(static_cast<std::int32_t>(byId.size()), &none), ZEP_E_NOT_FOUND);
}

TEST(PropertyManager, StandardPropertyColumns) {
  // One expected property per row; a null text means that the property must report null and not an
  // empty string. EXPECT_STREQ treats two nulls as equal and null as different from "".
  struct Row {
    const char* nameSpace;
    const char* name;
    std::int32_t dataType;
    bool global;
    std::uint32_t storage;
    const char* alias;
    const char* group;
    bool displayed;
    std::uint32_t editor;
    const char* defaultValue;
  };
  const Row rows[] = {
      {"all::graph", "graphml_id", 1, true, 0, "Graphml ID", "Global", false, 0, nullptr},
      {"all::node", "graphml_id", 1, true, 0, "Graphml ID", "Global", true, 0, nullptr},
      {"all::node", "object_name", 1, true, 0, "Node Name", "Global", true, 1, nullptr},
      {"all::node", "weight", 11, true, 0, "Node Weight", "Global", true, 1, "0.0"},
      {"all::node", "status", 12, true, 0, "Node Status", "Global", true, 5, "true"},
      {"all::node", "x_position", 8, true, 1, nullptr, nullptr, false, 0, nullptr},
      {"all::node", "description", 1, true, 0, "Description", "Global", true, 2, nullptr},
      {"all::node", "hierarchy", 4, true, 0, "DFS Hierarchy", "Global", false, 0, nullptr},
      {"all::node::performance_metrics", "node_instances", 4, true, 1, "Instance Count", "Performance Metrics", false, 0, nullptr},
      {"all::node::performance_metrics", "node_std_dev", 11, true, 1, "Standard Deviation", "Performance Metrics", false, 0, nullptr},
      {"all::edge::internal::copy_paste", "graph_graphml_id", 1, false, 1, nullptr, "Copy/Paste", false, 0, nullptr},
      {"all::node::internal::copy_paste", "buffer_id", 4, true, 1, "Copy ID", nullptr, true, 0, nullptr},
      {"all::edge::internal::copy_paste", "target_port", 4, false, 1, "Target Port", nullptr, false, 0, nullptr},
  };
  auto manager = MakeStandardManager();
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.nameSpace << "::" << row.name);
    IZEPProperty* property = nullptr;
    ASSERT_EQ(manager->FindProperty(row.nameSpace, row.name, &property), ZEP_S_EXISTS);
    EXPECT_EQ(property->GetDataType(), row.dataType);
    EXPECT_EQ(property->IsGlobal(), row.global);
    EXPECT_EQ(property->GetStorage(), row.storage);
    EXPECT_FALSE(property->HasRange());
    // A plain borrowed pointer: nothing here releases it, and it is used only while the manager
    // keeps the property.
    IZEPPropertyViewHints* hints = property->GetViewHints();
    EXPECT_STREQ(hints->GetAlias(), row.alias);
    EXPECT_STREQ(hints->GetGroup(), row.group);
    EXPECT_EQ(hints->GetToolTip(), nullptr);
    EXPECT_EQ(hints->IsDisplayed(), row.displayed);
    EXPECT_EQ(hints->GetEditorKind(), row.editor);
    EXPECT_STREQ(property->GetDefaultValue(), row.defaultValue);
  }
  IZEPProperty* status = nullptr;
  ASSERT_EQ(manager->FindProperty("all::node", "status", &status), ZEP_S_EXISTS);
  EXPECT_EQ(status->GetMappedStringCount(), 2u);
  const char* key = nullptr;
  // GetFirst restarts the walk and GetNext continues it, so the walk's position is kept in the
  // property and the two calls belong together in this order.
  ASSERT_EQ(status->GetFirstMappedStringKey(&key), S_OK);
  EXPECT_STREQ(key, "Enabled");
  ASSERT_EQ(status->GetNextMappedStringKey(&key), S_OK);
  EXPECT_STREQ(key, "Disabled");
  // Looks up the other way round: from the mapped value "false" to the key shown for it,
  // "Disabled".
  ASSERT_EQ(status->GetMappedStringKey("false", &key), S_OK);
  EXPECT_STREQ(key, "Disabled");

  // Creating a standard property again delivers it unchanged.
  IZEPProperty* weight = nullptr;
  // The type and default checked next would be -1 and unset if the call had replaced the property
  // with a new one.
  ASSERT_EQ(manager->CreateProperty("all::node", "weight", &weight), ZEP_S_EXISTS);
  EXPECT_EQ(weight->GetDataType(), 11);
  EXPECT_STREQ(weight->GetDefaultValue(), "0.0");
}

TEST(PropertyManager, EnumerationOrder) {
  auto manager = MakeStandardManager();
  EXPECT_EQ(Enumerate(manager.Get(), "all::node", false), Prefixed("all::node", kNodeNames));

  // Built in the order a walk should take: the node's own names, then its child "internal", then
  // "performance_metrics". "internal" has no properties of its own and adds only those of its
  // copy_paste child. That makes 13 + 2 + 9 = 24 names.
  Names expected = Prefixed("all::node", kNodeNames);
  for (const auto& name : Prefixed("all::node::internal::copy_paste", {"buffer_id", "graph_graphml_id"})) {
    expected.push_back(name);
  }
  for (const auto& name : Prefixed("all::node::performance_metrics",
                                   {"node_avg_concurrency", "node_avg_time", "node_instances", "node_max_time",
                                    "node_min_time", "node_skewness", "node_std_dev", "node_total_time",
                                    "node_variance"})) {
    expected.push_back(name);
  }
  EXPECT_EQ(Enumerate(manager.Get(), "all::node", true), expected);

  // Everything: pre-order from the root, "edge" before "graph" before "node".
  ZEPPtr<IZEPPropertyEnum> all;
  ASSERT_EQ(manager->EnumAllProperties(all.GetAddressOf()), S_OK);
  const Names everything = FullNames(all.Get());
  ASSERT_EQ(everything.size(), 30u);
  EXPECT_EQ(everything.front(), "all::edge::internal::copy_paste::graph_graphml_id");
  // The edge branch holds 5 properties, at indexes 0 to 4, so the single graph property comes at
  // 5. The 24 of the node branch fill the rest: 5 + 1 + 24 = 30.
  EXPECT_EQ(everything[5], "all::graph::graphml_id");
  // The tail of the full listing must equal the listing of "all::node" alone, so a branch keeps
  // its order wherever the walk begins.
  EXPECT_EQ(Names(everything.end() - static_cast<std::ptrdiff_t>(expected.size()), everything.end()), expected);
  EXPECT_EQ(Enumerate(manager.Get(), "all", true), everything);

  // A namespace without own properties, and one that did not exist.
  EXPECT_EQ(Enumerate(manager.Get(), "all", false), Names{});
  // A namespace that does not exist is no error here: the call succeeds with an empty enumerator.
  // Only a path without any segment fails, as the next check shows.
  EXPECT_EQ(Enumerate(manager.Get(), "all::nothing::here", true), Names{});

  ZEPPtr<IZEPPropertyEnum> properties;
  EXPECT_EQ(manager->EnumNamespaceProperties("", true, properties.GetAddressOf()), E_UNEXPECTED);
  EXPECT_EQ(properties.Get(), nullptr);
  EXPECT_EQ(manager->EnumNamespaceProperties("all", true, nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->EnumAllProperties(nullptr), E_INVALIDARG);

  // A snapshot: later properties do not show up in it.
  ASSERT_EQ(manager->EnumNamespaceProperties("all::node", false, properties.ReleaseAndGetAddressOf()), S_OK);
  IZEPProperty* added = nullptr;
  ASSERT_EQ(manager->CreateProperty("all::node", "aaa", &added), S_OK);
  // The namespace now holds 14 properties, and "aaa" would sort first, but the enumerator taken
  // earlier still counts 13.
  EXPECT_EQ(properties->GetCount(), kNodeNames.size());
}

TEST(PropertyManager, RemoveProperty) {
  auto manager = MakeStandardManager();
  IZEPProperty* weight = nullptr;
  ASSERT_EQ(manager->FindProperty("all::node", "weight", &weight), ZEP_S_EXISTS);
  const std::int32_t weightId = weight->GetId();
  // Takes a second reference beside the manager's. Without it the removal below would destroy the
  // property, and the checks on it would read freed memory.
  auto held = ZEPPtr<IZEPProperty>::Share(weight);
  const auto live = zep::ZEPProperty::LiveInstances();

  // Still referenced by the caller: removed but alive.
  EXPECT_EQ(manager->RemoveProperty(weight), S_FALSE);
  EXPECT_EQ(zep::ZEPProperty::LiveInstances(), live);
  // The manager has dropped its reference, so only the one in `held` remains.
  EXPECT_EQ(held->GetRefCount(), 1u);
  EXPECT_STREQ(held->GetFullName(), "all::node::weight");
  IZEPProperty* found = nullptr;
  EXPECT_EQ(manager->FindProperty("all::node", "weight", &found), ZEP_E_NOT_FOUND);
  // Removal must clear both ways in, by name and by id; a leftover in either would hand out a
  // property the manager no longer keeps.
  EXPECT_EQ(manager->FindPropertyById(weightId, &found), ZEP_E_NOT_FOUND);
  held = nullptr;
  EXPECT_EQ(zep::ZEPProperty::LiveInstances(), live - 1);

  // Referenced by nobody else: removed and destroyed.
  EXPECT_EQ(manager->RemovePropertyByName("all::node", "status"), S_OK);
  EXPECT_EQ(zep::ZEPProperty::LiveInstances(), live - 2);
  // The results differ by cause: a known namespace without that name gives E_UNEXPECTED, a path
  // without segments gives ZEP_E_NOT_FOUND, and an empty or null name is an invalid argument.
  EXPECT_EQ(manager->RemovePropertyByName("all::node", "status"), E_UNEXPECTED);
  EXPECT_EQ(manager->RemovePropertyByName("", "status"), ZEP_E_NOT_FOUND);
  EXPECT_EQ(manager->RemovePropertyByName("all::node", ""), E_INVALIDARG);
  EXPECT_EQ(manager->RemovePropertyByName(nullptr, "x"), E_INVALIDARG);
  EXPECT_EQ(manager->RemovePropertyByName("all::node", nullptr), E_INVALIDARG);
  EXPECT_EQ(manager->RemoveProperty(nullptr), E_INVALIDARG);

  // A new property takes a new id: ids are never reused.
  IZEPProperty* created = nullptr;
  ASSERT_EQ(manager->CreateProperty("all::node", "weight", &created), S_OK);
  // The standard properties took 0 to 29. The old "weight" had id 5, but the new one gets 30, and
  // its type is -1, not 11, because nothing of the removed property is carried over.
  EXPECT_EQ(created->GetId(), 30);
  EXPECT_EQ(created->GetDataType(), -1);
}

// Many properties created, removed and created again in an interleaved order: every one left
// is found by its name, in the namespace as stored and as written otherwise, and no removed one
// is found (the test holds them all, so a stale look-up would hand one out).
TEST(PropertyManager, FindsByNameThroughManyRemovals) {
  auto manager = MakeEmptyManager();
  const char* spaces[] = {"all::node", "all::edge", "all::node::zep::subgraph_node", "all::graph::Input 3"};
  // Four namespaces of different depth, one with a space in a segment; the entries are spread over
  // them in turn.
  struct Made {
    std::string nameSpace;
    std::string name;
    ZEPPtr<IZEPProperty> property;
    bool removed = false;
  };
  std::vector<Made> made;
  // Names come from the running count over both calls, so the second batch starts at p600 and
  // repeats no earlier name. The lambda returns void because ASSERT_EQ needs that; a failure
  // leaves only the lambda, not the test.
  const auto create = [&](int count) {
    for (int i = 0; i < count; ++i) {
      Made entry;
      entry.nameSpace = spaces[made.size() % 4];
      char name[16];
      std::snprintf(name, sizeof name, "p%zu", made.size());
      entry.name = name;
      IZEPProperty* property = nullptr;
      ASSERT_EQ(manager->CreateProperty(entry.nameSpace.c_str(), entry.name.c_str(), &property), S_OK);
      // This added reference keeps a removed property alive, which is why each removal below
      // returns S_FALSE and not S_OK.
      entry.property = ZEPPtr<IZEPProperty>::Share(property);
      made.push_back(std::move(entry));
    }
  };
  create(600);
  // The step visits 0, 1, 3, 4, 6, 7 and so on, thus every index whose remainder by 3 is 0 or 1.
  // It removes 400 of the 600 and leaves 2, 5, 8 and so on.
  for (std::size_t i = 0; i < made.size(); i += (i % 3 == 0) ? 1 : 2) {
    ASSERT_EQ(manager->RemovePropertyByName(made[i].nameSpace.c_str(), made[i].name.c_str()), S_FALSE);
    made[i].removed = true;
  }
  // Adds 600 more on top of the gaps left by the removals, so 200 + 600 = 800 properties must be
  // found afterwards and 400 must not.
  create(600);
  for (const Made& entry : made) {
    SCOPED_TRACE(entry.nameSpace + "::" + entry.name);
    std::string spaced = "::";
    spaced.append(entry.nameSpace).append("::");
    // The second spelling, such as "::all::node::", adds only empty segments and must lead to the
    // same property as the stored one.
    for (const std::string& nameSpace : {entry.nameSpace, spaced}) {
      IZEPProperty* found = nullptr;
      const ZEPResult result = manager->FindProperty(nameSpace.c_str(), entry.name.c_str(), &found);
      if (entry.removed) {
        EXPECT_EQ(result, ZEP_E_NOT_FOUND);
        continue;
      }
      ASSERT_EQ(result, ZEP_S_EXISTS);
      EXPECT_EQ(found, entry.property.Get());
      IZEPProperty* again = nullptr;
      // Creation has to find the existing property too. A stale or missed entry would show here as
      // a second object under the same name.
      EXPECT_EQ(manager->CreateProperty(nameSpace.c_str(), entry.name.c_str(), &again), ZEP_S_EXISTS);
      EXPECT_EQ(again, found);
    }
  }

  // Names asked for while absent, again and again and in either spelling of the namespace, are
  // found once they are made; so is one that comes back after its removal.
  for (const char* name : {"no_of_nodes", "no_of_edges"}) {
    // "all::graph" already exists as the parent of "all::graph::Input 3", while "all::brand::new"
    // does not when it is first asked for. Both cases are covered, each with a second spelling
    // that adds empty segments.
    const std::pair<const char*, const char*> spellings[] = {{"all::graph", "::all::graph::"},
                                                             {"all::brand::new", "all::::brand::new"}};
    for (const auto& [nameSpace, spelled] : spellings) {
      SCOPED_TRACE(std::string(nameSpace) + " " + name);
      IZEPProperty* found = nullptr;
      // Repeating the miss in both spellings gives any remembered "not found" the chance to
      // settle. The creation that follows must override it for both.
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(manager->FindProperty(nameSpace, name, &found), ZEP_E_NOT_FOUND);
        EXPECT_EQ(manager->FindProperty(spelled, name, &found), ZEP_E_NOT_FOUND);
      }
      IZEPProperty* created = nullptr;
      ASSERT_EQ(manager->CreateProperty(spelled, name, &created), S_OK);
      EXPECT_EQ(manager->FindProperty(nameSpace, name, &found), ZEP_S_EXISTS);
      EXPECT_EQ(found, created);
      EXPECT_EQ(manager->FindProperty(spelled, name, &found), ZEP_S_EXISTS);
      // Nobody else holds a reference, so S_OK means destroyed. From here on `created` and `found`
      // point to a dead object and are not read until the calls below have written them again.
      ASSERT_EQ(manager->RemovePropertyByName(nameSpace, name), S_OK);
      EXPECT_EQ(manager->FindProperty(nameSpace, name, &found), ZEP_E_NOT_FOUND);
      // Created through one spelling and found through the other, so the name must come back for
      // both after its removal.
      ASSERT_EQ(manager->CreateProperty(nameSpace, name, &created), S_OK);
      EXPECT_EQ(manager->FindProperty(spelled, name, &found), ZEP_S_EXISTS);
    }
  }
}

TEST(PropertyManager, DestroysItsPropertiesWithIt) {
  // Counts are compared with these starting values and not with zero, so instances alive before
  // the test do not matter.
  const auto properties = zep::ZEPProperty::LiveInstances();
  const auto managers = zep::ZEPPropertyManager::LiveInstances();
  ZEPPtr<IZEPProperty> survivor;
  {
    auto manager = MakeStandardManager();
    EXPECT_EQ(zep::ZEPPropertyManager::LiveInstances(), managers + 1);
    EXPECT_EQ(zep::ZEPProperty::LiveInstances(), properties + 30);
    IZEPProperty* id = nullptr;
    ASSERT_EQ(manager->FindProperty("all::node", "id", &id), ZEP_S_EXISTS);
    // The added reference lives outside the block, so this property survives while the manager and
    // its other 29 properties are destroyed at the closing brace.
    survivor = ZEPPtr<IZEPProperty>::Share(id);
  }
  EXPECT_EQ(zep::ZEPPropertyManager::LiveInstances(), managers);
  // A property that a caller holds outlives the manager.
  EXPECT_EQ(zep::ZEPProperty::LiveInstances(), properties + 1);
  // The full name must still be readable, so a property may not depend on storage that goes away
  // with its manager.
  EXPECT_STREQ(survivor->GetFullName(), "all::node::id");
  survivor = nullptr;
  EXPECT_EQ(zep::ZEPProperty::LiveInstances(), properties);
}

}  // namespace
