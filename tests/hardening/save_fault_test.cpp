// Saving a document set when the file system fails part way: a full disk (a file size limit in
// a child process) while the main, the meta or a subgraph document is written, a read-only
// directory, a directory where a document belongs. Afterwards every previous file must be
// byte-identical and nothing temporary may be left.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "hardening_support.h"

namespace {

using graphmltest::Host;
using graphmltest::TempDir;

// A top-level graph with a plain node and a subgraph node whose graph holds a leaf: saved as
// main.graphml, main.metaxml, holder.graphml and holder.metaxml.
struct SavedSet {
  explicit SavedSet(Host& host) {
    for (const auto& [name, storage] : {std::pair{"note", 0u}, std::pair{"note_meta", 1u}}) {
      IZEPProperty* property = host.Property("all::node", name);
      property->SetDataType(ZEP_DATA_TYPE_STRING);
      property->SetStorage(storage);
    }
    top = host.NewGraph("top");
    plain = host.AddNode(top.Get(), "plain");
    holder = host.AddNode(top.Get(), "holder", "zep", "subgraph_node");
    inner = host.NewGraph("inner");
    leaf = host.AddNode(inner.Get(), "leaf");
    EXPECT_EQ(holder->SetSubgraph(inner.Get()), S_OK);
    EXPECT_EQ(host.model->AddGraph(top.Get()), S_OK);
  }
  ZEPPtr<IZEPGraph> top;
  ZEPPtr<IZEPNode> plain;
  ZEPPtr<IZEPNode> holder;
  ZEPPtr<IZEPGraph> inner;
  ZEPPtr<IZEPNode> leaf;
};

constexpr rlim_t kLimit = 64 * 1024;

TEST(SaveUnderFault, PreviousFilesSurviveEveryFailure) {
  struct Case {
    const char* name;
    // Makes the document that is to fail large, or breaks the file system; false: skip.
    std::function<bool(SavedSet&, const std::string& directory)> arrange;
    rlim_t limit;
  };
  const std::string big(4 * kLimit, 'x');
  const Case cases[] = {
      {"full disk during the main document",
       [&](SavedSet& set, const std::string&) { return set.plain->SetPropertyValueText("all::node", "note", big.c_str()) == S_OK; },
       kLimit},
      {"full disk during the meta document",
       [&](SavedSet& set, const std::string&) {
         return set.plain->SetPropertyValueText("all::node", "note_meta", big.c_str()) == S_OK;
       },
       kLimit},
      {"full disk during a subgraph document",
       [&](SavedSet& set, const std::string&) { return set.leaf->SetPropertyValueText("all::node", "note", big.c_str()) == S_OK; },
       kLimit},
      {"full disk during a subgraph's meta document",
       [&](SavedSet& set, const std::string&) {
         return set.leaf->SetPropertyValueText("all::node", "note_meta", big.c_str()) == S_OK;
       },
       kLimit},
      {"a directory where the subgraph's meta document belongs",
       [&](SavedSet&, const std::string& directory) {
         std::filesystem::remove(directory + "/holder.metaxml");
         return std::filesystem::create_directory(directory + "/holder.metaxml");
       },
       0},
      {"a directory where the main document belongs",
       [&](SavedSet&, const std::string& directory) {
         std::filesystem::rename(directory + "/main.graphml", directory + "/kept.graphml");
         return std::filesystem::create_directory(directory + "/main.graphml");
       },
       0},
      {"a read-only directory",
       [&](SavedSet&, const std::string& directory) { return ::chmod(directory.c_str(), 0555) == 0; },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool readOnly = std::string(c.name) == "a read-only directory";
    TempDir temp;
    Host host;
    SavedSet set(host);
    const std::string path = temp / "main.graphml";
    ASSERT_TRUE(ZEPSucceeded(host.model->Save(path.c_str())));
    ASSERT_EQ(temp.Entries(), (std::vector<std::string>{"holder.graphml", "holder.metaxml", "main.graphml", "main.metaxml"}));
    // Every document of the set changes, so that one replaced before the failure would show.
    for (IZEPNode* node : {set.plain.Get(), set.leaf.Get()}) {
      for (const char* name : {"note", "note_meta"}) ASSERT_EQ(node->SetPropertyValueText("all::node", name, "changed"), S_OK);
    }
    ASSERT_TRUE(c.arrange(set, temp.Path()));
    const auto before = hardening::Snapshot(temp.Path());
    const auto entriesBefore = temp.Entries();

    // Exit status 0: the save reported its failure. Permissions do not stop root, so a child
    // running as root saves as an unprivileged user.
    EXPECT_EQ(hardening::InChild(c.limit,
                                 [&] {
                                   if (readOnly && ::geteuid() == 0 && !hardening::BecomeUnprivileged()) return false;
                                   return ZEPFailed(host.model->Save(path.c_str()));
                                 }),
              0);
    if (readOnly) ::chmod(temp.Path().c_str(), 0755);
    EXPECT_EQ(hardening::Snapshot(temp.Path()), before);
    EXPECT_EQ(temp.Entries(), entriesBefore);

    // Without the fault the same save goes through, so the fault was what stopped it.
    if (c.limit != 0) {
      EXPECT_TRUE(ZEPSucceeded(host.model->Save(path.c_str())));
      EXPECT_NE(hardening::Snapshot(temp.Path()), before);
      EXPECT_EQ(temp.Entries(), entriesBefore);
    }
  }
}

// Documents are staged beside their targets and renamed over them; what they replace keeps its
// permissions, as with the host's own save.
TEST(SaveUnderFault, ReplacedDocumentsKeepTheirPermissions) {
  TempDir temp;
  Host host;
  SavedSet set(host);
  const std::string path = temp / "main.graphml";
  ASSERT_TRUE(ZEPSucceeded(host.model->Save(path.c_str())));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(::chmod((temp / "holder.graphml").c_str(), 0600), 0);
  ASSERT_EQ(set.leaf->SetPropertyValueText("all::node", "note", "changed"), S_OK);
  ASSERT_TRUE(ZEPSucceeded(host.model->Save(path.c_str())));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat((temp / "holder.graphml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(graphmltest::ReadText(temp / "holder.graphml").find("changed"), std::string::npos);
}

}  // namespace
