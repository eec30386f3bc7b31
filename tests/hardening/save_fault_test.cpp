// Saving a document set when the file system fails part way: a full disk (a file size limit in
// a child process) while the main, the meta or a subgraph document is written, a read-only
// directory, a directory where a document belongs, a rename refused or the process killed at
// any rename. Afterwards every previous file must be byte-identical and nothing temporary may
// be left; a killed save is undone or finished by the next load or save.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "hardening_support.h"

namespace renamefault {

// The rename that fails (or kills the process), counted from 1 once armed; 0: none.
std::atomic<long> countdown{0};
std::atomic<bool> kill{false};

void Arm(long position, bool killProcess) {
  kill = killProcess;
  countdown = position;
}

// Whether the armed rename was reached; disarms.
bool Disarm() { return countdown.exchange(0) < 0; }

// A removal of a file whose name holds this text kills the process; null: none.
std::atomic<const char*> killAtUnlink{nullptr};

}  // namespace renamefault

extern "C" __attribute__((visibility("default"))) int unlink(const char* path) noexcept {
  const char* text = renamefault::killAtUnlink;
  if (text != nullptr && std::strstr(path, text) != nullptr) ::raise(SIGKILL);
  return ::unlinkat(AT_FDCWD, path, 0);
}

// Every rename of this program comes here, the host's, the library's and std::filesystem's
// alike: the executable's definition comes before the C library's.
extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) noexcept {
  if (renamefault::countdown > 0 && --renamefault::countdown == 0) {
    renamefault::countdown = -1;
    if (renamefault::kill) ::raise(SIGKILL);
    errno = EIO;
    return -1;
  }
  return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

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

// The documents of a changed model saved into a directory of their own: what a complete save
// of it leaves.
std::map<std::string, std::string> SavedBytes(Host& host) {
  TempDir elsewhere;
  EXPECT_TRUE(ZEPSucceeded(host.model->Save((elsewhere / "main.graphml").c_str())));
  return hardening::Snapshot(elsewhere.Path());
}

// A saved set whose model has changed in every document since.
struct ChangedSet {
  ChangedSet() : set(host) {
    EXPECT_TRUE(ZEPSucceeded(host.model->Save(path.c_str())));
    for (IZEPNode* node : {set.plain.Get(), set.leaf.Get()}) {
      for (const char* name : {"note", "note_meta"}) EXPECT_EQ(node->SetPropertyValueText("all::node", name, "changed"), S_OK);
    }
    before = hardening::Snapshot(temp.Path());
    entries = temp.Entries();
    after = SavedBytes(host);
    EXPECT_NE(before, after);
  }
  TempDir temp;
  Host host;
  SavedSet set;
  const std::string path = temp / "main.graphml";
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
  std::vector<std::string> entries;
};

// Each rename of a save in turn is refused: the documents written so far (the host's own
// renames) or put in place already (the set's) go back, and the save fails.
TEST(SaveUnderFault, ARefusedRenameAnywhereLeavesThePreviousSet) {
  long position = 1;
  for (;; ++position) {
    SCOPED_TRACE(position);
    ChangedSet changed;
    renamefault::Arm(position, false);
    const ZEPResult result = changed.host.model->Save(changed.path.c_str());
    if (!renamefault::Disarm()) {
      // Beyond the last rename: the save went through.
      EXPECT_TRUE(ZEPSucceeded(result));
      EXPECT_EQ(hardening::Snapshot(changed.temp.Path()), changed.after);
      break;
    }
    EXPECT_TRUE(ZEPFailed(result));
    EXPECT_EQ(hardening::Snapshot(changed.temp.Path()), changed.before);
    EXPECT_EQ(changed.temp.Entries(), changed.entries);
    EXPECT_TRUE(ZEPSucceeded(changed.host.model->Save(changed.path.c_str())));
    EXPECT_EQ(hardening::Snapshot(changed.temp.Path()), changed.after);
  }
  // Four documents, each written by the host and then put in place.
  EXPECT_GT(position, 8);
}

// A save killed at each rename in turn: before the set is replaced, the previous documents are
// untouched; after that, the next load finds what the save left, puts the previous documents
// back (or, once all new ones were in place, finishes) and says so.
TEST(SaveUnderFault, ASaveKilledAtAnyRenameIsUndoneOrFinishedByTheNextLoad) {
  bool replacing = false;  // whether some kill came while the set was being replaced
  for (long position = 1;; ++position) {
    SCOPED_TRACE(position);
    ChangedSet changed;
    const int status = hardening::InChild(0, [&] {
      renamefault::Arm(position, true);
      return ZEPSucceeded(changed.host.model->Save(changed.path.c_str()));
    });
    if (status == 0) break;  // beyond the last rename
    ASSERT_EQ(status, 128 + SIGKILL);
    const bool journal = std::filesystem::exists(changed.temp / ".main.graphml.saving");
    replacing = replacing || journal;

    Host next;
    ASSERT_TRUE(ZEPSucceeded(next.model->Load(changed.path.c_str(), 0)));
    const auto now = hardening::Snapshot(changed.temp.Path());
    std::map<std::string, std::string> visible;
    for (const auto& [name, bytes] : now) {
      if (name[0] != '.') visible[name] = bytes;
    }
    EXPECT_TRUE(visible == changed.before || visible == changed.after);
    EXPECT_FALSE(std::filesystem::exists(changed.temp / ".main.graphml.saving"));
    if (journal) {
      EXPECT_EQ(now, visible);  // no backup is left either
      const std::string undone = "An interrupted save of '" + changed.path + "' was undone: the previous documents are back";
      const std::string finished = "An interrupted save of '" + changed.path + "' was finished: its documents were all in place";
      EXPECT_TRUE(next.host.messages->Contains(visible == changed.before ? undone : finished));
    } else {
      EXPECT_EQ(visible, changed.before);
    }
  }
  EXPECT_TRUE(replacing);
}

// Killed once every new document is in place, while the previous ones kept beside them are
// removed: the next load finishes the save.
TEST(SaveUnderFault, ASaveKilledAfterItsLastRenameIsFinishedByTheNextLoad) {
  ChangedSet changed;
  ASSERT_EQ(hardening::InChild(0,
                               [&] {
                                 renamefault::killAtUnlink = ".previous-";
                                 return ZEPSucceeded(changed.host.model->Save(changed.path.c_str()));
                               }),
            128 + SIGKILL);
  Host next;
  ASSERT_TRUE(ZEPSucceeded(next.model->Load(changed.path.c_str(), 0)));
  EXPECT_TRUE(next.host.messages->Contains("An interrupted save of '" + changed.path +
                                           "' was finished: its documents were all in place"));
  EXPECT_EQ(hardening::Snapshot(changed.temp.Path()), changed.after);
  EXPECT_EQ(changed.temp.Entries(), changed.entries);
}

// A journal that no save of ours wrote (malformed, with absurd counts, naming a backup that is
// not the document's own) moves no document; one that another user owns is left alone, and
// said so.
TEST(SaveUnderFault, AJournalThatNoSaveWroteMovesNothing) {
  ChangedSet changed;
  const TempDir& temp = changed.temp;
  const std::string& path = changed.path;
  const std::string other = temp / "other.txt";
  graphmltest::WriteText(other, "not a document");
  struct stat main {};
  ASSERT_EQ(::stat(path.c_str(), &main), 0);
  // An entry that would put `backup` in place of the main document, were it believed.
  const auto entry = [&](const std::string& backup) {
    const auto field = [](const std::string& text) { return std::to_string(text.size()) + ":" + text + "\n"; };
    return "zep file set 1\n1\n" + field(path) + field(backup) + field(temp / "staged") + std::to_string(main.st_dev) +
           " " + std::to_string(main.st_ino) + "\n";
  };
  const std::string journal = temp / ".main.graphml.saving";
  struct Case {
    const char* kind;
    std::string text;
  };
  const Case cases[] = {
      {"not a journal", "<graphml/>"},
      {"an absurd count", "zep file set 1\n99999999999999999999\n"},
      {"more entries counted than held", "zep file set 1\n4000000000\n"},
      {"a backup that is not the document's", entry(other)},
      {"a backup that leaves the document's directory", entry(temp / ".main.graphml.previous-/../other.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto before = hardening::Snapshot(temp.Path());
    graphmltest::WriteText(journal, c.text);
    Host next;
    EXPECT_TRUE(ZEPSucceeded(next.model->Load(path.c_str(), 0)));
    EXPECT_EQ(hardening::Snapshot(temp.Path()), before);
  }

  if (::geteuid() != 0) return;  // only root can give a file to another user
  graphmltest::WriteText(journal, entry(temp / ".main.graphml.previous-1"));
  ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
  const auto before = hardening::Snapshot(temp.Path());
  Host next;
  EXPECT_TRUE(ZEPSucceeded(next.model->Load(path.c_str(), 0)));
  EXPECT_TRUE(next.host.messages->Contains("An interrupted save of '" + path + "' cannot be undone: " + journal +
                                           " belongs to another user and is left alone"));
  EXPECT_EQ(hardening::Snapshot(temp.Path()), before);
}

// The next save, too, finds what a killed one left and undoes it before it saves.
TEST(SaveUnderFault, ASaveKilledWhileReplacingIsUndoneByTheNextSave) {
  ChangedSet changed;
  // The host's four renames, then the set's: killed after two documents are in place.
  ASSERT_EQ(hardening::InChild(0,
                               [&] {
                                 renamefault::Arm(7, true);
                                 return ZEPSucceeded(changed.host.model->Save(changed.path.c_str()));
                               }),
            128 + SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(changed.temp / ".main.graphml.saving"));
  EXPECT_TRUE(ZEPSucceeded(changed.host.model->Save(changed.path.c_str())));
  EXPECT_TRUE(changed.host.host.messages->Contains("An interrupted save of '" + changed.path +
                                                   "' was undone: the previous documents are back"));
  EXPECT_EQ(hardening::Snapshot(changed.temp.Path()), changed.after);
  EXPECT_EQ(changed.temp.Entries(), changed.entries);
}

}  // namespace
