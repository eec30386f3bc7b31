/*
 * Checks the manager of user-defined data types and the enumerator over interface pairs through
 * the functions that create them, each asked for by interface id. Definitions read from a
 * directory go into a set that all managers in the process share, so the tests use type names of
 * their own to keep out of each other's way. A recording host context catches the messages a load
 * reports. The enumerator tests follow its cursor and use probes that log their destruction to
 * show who holds references.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "host_test_support.h"
#include "zep/common.h"
#include "zep/guids.h"
#include "zep/host.h"
#include "zephost/host.h"

namespace {

using hosttest::IProbe;
using hosttest::Probe;
using hosttest::TempDir;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If creation fails,
// the caller gets an empty pointer.
ZEPPtr<IZEPUserDefinedDataTypeManager> Manager(IZEPContext* context = nullptr) {
  ZEPPtr<IZEPUserDefinedDataTypeManager> manager;
  EXPECT_EQ(ZEPCreateUserDefinedDataTypeManager(context, &GUID_E4DD7720, manager.PutVoid()), S_OK);
  return manager;
}

// ---------------------------------------------------------------------------------------------
// User-defined data types

TEST(UserDefinedTypesTest, CreationChecksItsArguments) {
  // A non-null start value makes the null check below prove that the failing call cleared the
  // pointer.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(ZEPCreateUserDefinedDataTypeManager(nullptr, &GUID_C07A4D82, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ZEPCreateUserDefinedDataTypeManager(nullptr, nullptr, &out), E_NOINTERFACE);
  EXPECT_EQ(ZEPCreateUserDefinedDataTypeManager(nullptr, &GUID_E4DD7720, nullptr), E_INVALIDARG);
  auto manager = Manager();
  ASSERT_TRUE(manager);
  // The single reference is the one creation handed out, now held by the smart pointer.
  EXPECT_EQ(manager->GetRefCount(), 1u);
  EXPECT_EQ(manager->LoadDirectory(nullptr), E_INVALIDARG);
  EXPECT_FALSE(manager->IsDefined(nullptr));
}

TEST(UserDefinedTypesTest, DefinitionsLoadedByOneManagerAreSeenByEvery) {
  const auto context = zephost::CreateReferenceContext({zephost::MessageSinkKind::Recording});
  auto loader = Manager(context.context.Get());
  // Asked before the load, so that the later answers must come from it. This holds only while
  // nothing earlier in the process has loaded vision$float.
  EXPECT_FALSE(Manager()->IsDefined("vision$float"));
  // The model builds the path with a backslash.
  const std::string path = std::string(ZEP_HOST_TEST_DATA_DIR) + "\\data_types";
  ASSERT_EQ(loader->LoadDirectory(path.c_str()), S_OK);
  EXPECT_EQ(context.messages->Count(), 0u);
  loader = nullptr;  // definitions outlive the manager that loaded them

  auto asker = Manager();  // as a property asks: without context
  struct Case {
    const char* name;
    bool defined;
  };
  // The full name must match exactly: vision$double is unknown although vision and double both
  // occur in defined names, and neither a capital letter nor a trailing space is forgiven. A bare
  // base type does not count as user-defined.
  const Case cases[] = {
      {"vision$unsigned short", true}, {"vision$float", true},   {"audio.v2$double", true},
      {"audio_pcm-24$int", true},      {"vision$double", false}, {"Vision$float", false},
      {"vision$float ", false},        {"notes$int", false},     {"unsigned short", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(asker->IsDefined(c.name), c.defined);
  }
}

TEST(UserDefinedTypesTest, MissingOrEmptyDirectoriesGiveNoDirectory) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_EQ(::mkdir((dir / "empty").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "other").c_str(), 0755), 0);
  // The content is a valid definition, so only the file's extension can keep it from being loaded.
  hosttest::WriteText(dir / "other/types.txt", "<data_types><type name=\"other$int\"/></data_types>");
  auto manager = Manager();
  for (const std::string& path : {dir / "missing", dir / "empty", dir / "other"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(manager->LoadDirectory(path.c_str()), ZEP_E_NO_DIRECTORY);
  }
  EXPECT_FALSE(manager->IsDefined("other$int"));
}

TEST(UserDefinedTypesTest, MalformedFilesDefineNothingAndFailTheLoad) {
  struct Case {
    const char* what;
    const char* text;
  };
  // Each bad file names its own valid type first, which must not become defined.
  const Case cases[] = {
      {"not well-formed", "<data_types><type name=\"bad0$int\"/>"},
      {"wrong root", "<types><type name=\"bad1$int\"/></types>"},
      {"unknown element", "<data_types><type name=\"bad2$int\"/><typ name=\"x$int\"/></data_types>"},
      {"type without name", "<data_types><type name=\"bad3$int\"/><type/></data_types>"},
      {"no dollar", "<data_types><type name=\"bad4$int\"/><type name=\"int\"/></data_types>"},
      {"empty prefix", "<data_types><type name=\"bad5$int\"/><type name=\"$int\"/></data_types>"},
      {"unknown base type", "<data_types><type name=\"bad6$int\"/><type name=\"p$integer\"/></data_types>"},
      {"user-defined base", "<data_types><type name=\"bad7$int\"/><type name=\"p$user-defined\"/></data_types>"},
      {"space in prefix", "<data_types><type name=\"bad8$int\"/><type name=\"a b$int\"/></data_types>"},
      {"two dollars", "<data_types><type name=\"bad9$int\"/><type name=\"a$b$int\"/></data_types>"},
      {"entity in name", "<!DOCTYPE d [<!ENTITY e \"int\">]><data_types><type name=\"bad10$int\"/>"
                         "<type name=\"p$&e;\"/></data_types>"},
  };
  // The index must equal the number in the row's bad name: row 3 holds bad3$int. A row added with
  // another number would make the IsDefined check below ask for a name its file does not contain,
  // and pass for nothing.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string good = "good" + std::to_string(index) + "$short";
    hosttest::WriteText(dir / "a_bad.xml", c.text);
    // The good file shows that one bad file fails the result without stopping the others from
    // being loaded.
    hosttest::WriteText(dir / "b_good.xml", "<data_types><type name=\"" + good + "\"/></data_types>");

    // A new context for each case keeps the message count to this case alone.
    const auto host = zephost::CreateReferenceContext({zephost::MessageSinkKind::Recording});
    auto manager = Manager(host.context.Get());
    EXPECT_EQ(manager->LoadDirectory(dir.Path().c_str()), ZEP_E_INVALID_DATA);
    EXPECT_FALSE(manager->IsDefined(("bad" + std::to_string(index) + "$int").c_str()));
    EXPECT_TRUE(manager->IsDefined(good.c_str()));
    // The problem is reported, naming the file.
    const auto messages = host.messages->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].entry, zephost::MessageEntry::ReportError);
    EXPECT_NE(messages[0].text.find(dir / "a_bad.xml"), std::string::npos) << messages[0].text;
    ++index;
  }
}

// ---------------------------------------------------------------------------------------------
// Interface enumerator

ZEPPtr<IZEPInterfaceEnum> Enumerator(const std::vector<ZEPInterfacePair>& pairs, bool addReferences) {
  ZEPPtr<IZEPInterfaceEnum> enumerator;
  // Callers pass a temporary vector that is gone once this helper's caller has its result, so
  // creation has to copy the pairs.
  EXPECT_EQ(ZEPCreateInterfaceEnum(pairs.data(), pairs.size(), addReferences, &GUID_C07A4D82, enumerator.PutVoid()),
            S_OK);
  return enumerator;
}

TEST(InterfaceEnumTest, CreationChecksItsArguments) {
  const ZEPInterfacePair pair{GUID_0E8D4F0A, nullptr};
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(ZEPCreateInterfaceEnum(&pair, 1, true, &GUID_E4DD7720, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ZEPCreateInterfaceEnum(&pair, 1, true, nullptr, &out), E_NOINTERFACE);
  // A null array is refused only with a count above zero; with zero it gives a valid, empty
  // enumerator, as below.
  EXPECT_EQ(ZEPCreateInterfaceEnum(nullptr, 2, true, &GUID_C07A4D82, &out), E_INVALIDARG);
  EXPECT_EQ(ZEPCreateInterfaceEnum(&pair, 1, true, &GUID_C07A4D82, nullptr), E_INVALIDARG);
  ASSERT_EQ(ZEPCreateInterfaceEnum(nullptr, 0, true, &GUID_C07A4D82, &out), S_OK);
  auto empty = ZEPPtr<IZEPInterfaceEnum>::Adopt(static_cast<IZEPInterfaceEnum*>(out));
  ZEPInterfacePair got{GUID_0E8D4F0A, reinterpret_cast<void*>(0x1)};
  EXPECT_EQ(empty->GetCount(), 0u);
  EXPECT_EQ(empty->GetFirst(&got), S_FALSE);
  EXPECT_EQ(got.object, nullptr);
  EXPECT_EQ(empty->GetNext(nullptr), E_POINTER);
}

TEST(InterfaceEnumTest, WalksPairsInOrder) {
  std::vector<int> destroyed;
  auto node = ZEPPtr<IProbe>::Adopt(new Probe(1, &destroyed));
  auto edge = ZEPPtr<IProbe>::Adopt(new Probe(2, &destroyed));
  auto enumerator = Enumerator({{GUID_0E8D4F0A, node.Get()}, {GUID_E6C86024, edge.Get()}}, false);
  EXPECT_EQ(enumerator->GetCount(), 2u);
  struct Step {
    bool first;
    int id;  // 0: S_FALSE
  };
  // GetNext works without a GetFirst before it, the end stays the end when asked twice, and
  // GetFirst both returns pair 1 and moves the cursor, so the next call gives 2.
  const Step steps[] = {{false, 1}, {false, 2}, {false, 0}, {false, 0}, {true, 1}, {false, 2}};
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    ZEPInterfacePair pair{};
    const ZEPResult r = step.first ? enumerator->GetFirst(&pair) : enumerator->GetNext(&pair);
    if (step.id == 0) {
      EXPECT_EQ(r, S_FALSE);
      EXPECT_EQ(pair.object, nullptr);
      continue;
    }
    ASSERT_EQ(r, S_OK);
    EXPECT_EQ(static_cast<IProbe*>(pair.object)->Id(), step.id);
    EXPECT_EQ(pair.kind, step.id == 1 ? GUID_0E8D4F0A : GUID_E6C86024);
  }
}

TEST(InterfaceEnumTest, HoldsReferencesOnlyWhenAsked) {
  for (bool addReferences : {true, false}) {
    SCOPED_TRACE(addReferences);
    std::vector<int> destroyed;
    auto node = ZEPPtr<IProbe>::Adopt(new Probe(1, &destroyed));
    auto edge = ZEPPtr<IProbe>::Adopt(new Probe(2, &destroyed));
    // The third pair has a null object, which creation must accept and the reference counting must
    // skip.
    auto enumerator =
        Enumerator({{GUID_0E8D4F0A, node.Get()}, {GUID_E6C86024, edge.Get()}, {GUID_E6C86024, nullptr}}, addReferences);
    EXPECT_EQ(node->GetRefCount(), addReferences ? 2u : 1u);
    EXPECT_EQ(edge->GetRefCount(), addReferences ? 2u : 1u);
    if (addReferences) {
      node = nullptr;
      edge = nullptr;
      EXPECT_TRUE(destroyed.empty());  // the enumerator keeps them
      ZEPInterfacePair pair{};
      // The object is handed out without a reference for the caller. If GetFirst added one, probe
      // 1 would survive the enumerator and the log below would hold only 2.
      ASSERT_EQ(enumerator->GetFirst(&pair), S_OK);
      EXPECT_EQ(static_cast<IProbe*>(pair.object)->Id(), 1);
      enumerator = nullptr;
      EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
    } else {
      enumerator = nullptr;
      EXPECT_EQ(node->GetRefCount(), 1u);
      EXPECT_EQ(edge->GetRefCount(), 1u);
    }
  }
}

}  // namespace
