// Subgraph references on reading and saving: cycles (also through a symlink), the nesting
// bound, shared and missing documents, relative references resolved against the referencing
// document wherever the process runs, and saves that would write outside the target directory,
// through a symlink or twice to one file.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "hardening_support.h"

namespace {

using graphmltest::Host;
using graphmltest::TempDir;

// One file to lay out before a case loads. Missing parent directories of `path` are created, and a
// symlink stores `content` as it stands, so a relative target counts from the directory that holds
// the link.
struct File {
  std::string path;     // relative to the directory of the case
  std::string content;  // the document, or the target of a symlink
  bool symlink = false;
};

// Builds documents c0 to c(documents - 1) in which each refers to the next one and the last refers
// to none. Chain(3) gives c0 -> c1 -> c2, so the nesting below the main document is one less than
// `documents`.
std::vector<File> Chain(int documents) {
  std::vector<File> files;
  for (int i = 0; i < documents; ++i) {
    const std::string name = "c" + std::to_string(i) + ".graphml";
    const std::vector<std::string> next =
        i + 1 < documents ? std::vector<std::string>{"c" + std::to_string(i + 1) + ".graphml"} : std::vector<std::string>{};
    files.push_back({name, hardening::Document(name, next)});
  }
  return files;
}

// Replaces every occurrence of `from` and returns the text unchanged when there is none. `from`
// must not be empty, because an empty search text matches at every position and the loop would not
// end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that itself contains `from` is
  // not replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Each case is laid out in a directory of its own and loaded by a new host, so neither files nor
// graph names carry over from one case to the next.
TEST(SubgraphReferences, Reading) {
  using hardening::Document;
  struct Case {
    const char* name;
    std::vector<File> files;
    // Relative to the directory of the case. Its stem must equal the graph name that Document()
    // derives from the name it is given, since the graph is looked up by that stem after a
    // successful load.
    std::string load;     // the main document
    bool succeeds;
    // An empty text skips the check of the messages.
    std::string message;  // part of the messages; "{dir}" is the directory of the case
  };
  const std::string back = "refers back to a document that is being read";
  std::vector<File> atBound = Chain(65);  // the main document and 64 nested ones
  // One document more than the bound: c65 would sit at level 65, while the expected message allows
  // 64.
  std::vector<File> beyond = Chain(66);
  const Case cases[] = {
      {"self reference", {{"a.graphml", Document("a.graphml", {"a.graphml"})}}, "a.graphml", false, back},
      {"two-document cycle",
       {{"a.graphml", Document("a.graphml", {"b.graphml"})}, {"b.graphml", Document("b.graphml", {"a.graphml"})}},
       "a.graphml", false, back},
      {"three-document cycle",
       {{"a.graphml", Document("a.graphml", {"b.graphml"})},
        {"b.graphml", Document("b.graphml", {"c.graphml"})},
        {"c.graphml", Document("c.graphml", {"a.graphml"})}},
       "a.graphml", false, back},
      {"cycle through a symlink",
       {{"a.graphml", Document("a.graphml", {"link.graphml"})}, {"link.graphml", "a.graphml", true}},
       "a.graphml", false, back},
      {"a cycle spelled with another path", {{"x/a.graphml", Document("a.graphml", {"../x/./a.graphml"})}}, "x/a.graphml",
       false, back},
      {"chain at the nesting bound", atBound, "c0.graphml", true, ""},
      {"chain beyond the nesting bound", beyond, "c0.graphml", false, "nest deeper than 64 levels"},
      // Both would hold a graph of one name, which a model keeps unique; a save refuses the same.
      {"two nodes sharing one document",
       {{"a.graphml", Document("a.graphml", {"s.graphml", "s.graphml"})}, {"s.graphml", Document("s.graphml", {})}},
       "a.graphml", false, "Unable to attach the subgraph of node (n3)"},
      {"two nodes with documents of their own",
       {{"a.graphml", Document("a.graphml", {"s.graphml", "t.graphml"})},
        {"s.graphml", Document("s.graphml", {})},
        {"t.graphml", Document("t.graphml", {})}},
       "a.graphml", true, ""},
      {"missing document, named by its resolved path", {{"x/a.graphml", Document("a.graphml", {"gone.graphml"})}},
       "x/a.graphml", false, "({dir}/x/gone.graphml)"},
      {"relative reference with a separator, beside the document and not the working directory",
       {{"x/a.graphml", Document("a.graphml", {"parts/s.graphml"})}, {"x/parts/s.graphml", Document("s.graphml", {})}},
       "x/a.graphml", true, ""},
      {"relative reference out of the document's directory",
       {{"x/a.graphml", Document("a.graphml", {"../s.graphml"})}, {"s.graphml", Document("s.graphml", {})}}, "x/a.graphml",
       true, ""},
      {"missing relative reference with a separator", {{"x/a.graphml", Document("a.graphml", {"parts/none.graphml"})}},
       "x/a.graphml", false, "({dir}/x/parts/none.graphml)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    for (const File& file : c.files) {
      const std::filesystem::path path = temp / file.path;
      // Needed for paths such as "x/parts/s.graphml"; a directory that an earlier file of the case
      // created already is no error.
      std::filesystem::create_directories(path.parent_path());
      if (file.symlink) {
        std::filesystem::create_symlink(file.content, path);
      } else {
        graphmltest::WriteText(path.string(), file.content);
      }
    }
    Host host;
    const ZEPResult result = host.model->Load((temp / c.load).c_str(), 0);
    EXPECT_EQ(ZEPSucceeded(result), c.succeeds) << std::hex << result << "\n" << host.AllMessages();
    if (!c.message.empty()) {
      // The directory is known only once the case runs, so the table holds a placeholder for it.
      const std::string expected = Replace(c.message, "{dir}", temp.Path());
      EXPECT_NE(host.AllMessages().find(expected), std::string::npos) << expected << "\n" << host.AllMessages();
    }
    // What follows inspects the loaded graph, which a refused document is not expected to provide.
    if (!c.succeeds) continue;
    // Every subgraph node got its own graph.
    const std::string top = std::filesystem::path(c.load).stem().string();
    ZEPPtr<IZEPGraph> graph = host.Graph(top.c_str());
    ASSERT_TRUE(graph);
    std::vector<IZEPGraph*> subgraphs;
    // Document() gives n1 to the plain node and numbers the subgraph nodes from n2 without gaps,
    // so the first id that is not found ends the list. Two references give n2 and n3.
    for (int id = 2;; ++id) {
      ZEPPtr<IZEPNode> node = graphmltest::NodeOf(graph.Get(), ("n" + std::to_string(id)).c_str());
      if (!node) break;
      ASSERT_NE(node->GetSubgraph(), nullptr) << "n" << id;
      subgraphs.push_back(node->GetSubgraph());
    }
    // Every case that succeeds has at least one reference; without this check a lookup that found
    // no node at all would pass unnoticed.
    EXPECT_FALSE(subgraphs.empty());
    if (subgraphs.size() == 2) {
      EXPECT_NE(subgraphs[0], subgraphs[1]);
    }
  }
}

// The save goes to "work", with "outside" beside it under the same temporary directory, so a
// document that leaves the target still lands where the checks can see it.
TEST(SubgraphReferences, SavingStaysInTheTargetDirectory) {
  struct Case {
    const char* name;
    std::vector<const char*> references;  // one subgraph node each
    // Resolved from "work": "main.graphml" is the document being saved, and
    // "../outside/victim.graphml" is a file beyond the target directory.
    const char* link = nullptr;           // holder.graphml in the target directory links here
    bool succeeds;
    std::string message;
    const char* nested = nullptr;  // the reference of a subgraph node inside the first subgraph
  };
  const Case cases[] = {
      {"a reference out of the directory", {"../escape.graphml"}, nullptr, false, "leaves the directory"},
      {"a nested reference onto the meta document of the subgraph that holds it", {"s.graphml"}, nullptr, false,
       "names a document that this save writes already", "s.metaxml"},
      {"a reference into a subdirectory", {"nested/s.graphml"}, nullptr, false, "leaves the directory"},
      {"two nodes with one reference", {"s.graphml", "s.graphml"}, nullptr, false, "names a document that this save writes already"},
      {"a reference onto the main document through a symlink", {"holder.graphml"}, "main.graphml", false,
       "names a document that this save writes already"},
      {"a symlink pointing outside", {"holder.graphml"}, "../outside/victim.graphml", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    std::filesystem::create_directories(temp / "work");
    std::filesystem::create_directories(temp / "outside");
    graphmltest::WriteText(temp / "work/main.graphml", "previous main");
    graphmltest::WriteText(temp / "outside/victim.graphml", "not ours");
    if (c.link != nullptr) std::filesystem::create_symlink(c.link, temp / "work/holder.graphml");
    // Taken after the old files and the link are in place and before the save, so a refused save
    // can be compared with the exact starting state.
    const auto before = hardening::Snapshot(temp.Path());

    Host host;
    ZEPPtr<IZEPGraph> top = host.NewGraph("top");
    std::vector<ZEPPtr<IZEPGraph>> inners;
    // Each reference gets a holder node with a separate one-leaf graph, so two equal references
    // are two different graphs competing for one file name.
    for (const char* reference : c.references) {
      ZEPPtr<IZEPNode> holder = host.AddNode(top.Get(), nullptr, "zep", "subgraph_node");
      ZEPPtr<IZEPGraph> inner = host.NewGraph("inner");
      host.AddNode(inner.Get(), "leaf");
      ASSERT_EQ(holder->SetSubgraph(inner.Get()), S_OK);
      ASSERT_EQ(holder->SetPropertyValueText("all::node::zep::subgraph_node", "subgraph_reference", reference), S_OK);
      inners.push_back(inner);
    }
    if (c.nested != nullptr) {
      // front() relies on every case listing at least one reference. Here the outer subgraph is
      // saved as s.graphml with s.metaxml beside it, and the nested graph asks for s.metaxml as
      // well.
      ZEPPtr<IZEPNode> holder = host.AddNode(inners.front().Get(), nullptr, "zep", "subgraph_node");
      ZEPPtr<IZEPGraph> inner = host.NewGraph("deeper");
      host.AddNode(inner.Get(), "leaf");
      ASSERT_EQ(holder->SetSubgraph(inner.Get()), S_OK);
      ASSERT_EQ(holder->SetPropertyValueText("all::node::zep::subgraph_node", "subgraph_reference", c.nested), S_OK);
      inners.push_back(inner);
    }
    ASSERT_EQ(host.model->AddGraph(top.Get()), S_OK);
    const ZEPResult result = host.model->Save((temp / "work/main.graphml").c_str());
    EXPECT_EQ(ZEPSucceeded(result), c.succeeds) << std::hex << result << "\n" << host.AllMessages();
    // An empty message is found at position 0, so the case without one passes here without a
    // condition of its own.
    EXPECT_NE(host.AllMessages().find(c.message), std::string::npos) << host.AllMessages();
    // Nothing outside the target directory is ever written.
    EXPECT_EQ(graphmltest::ReadText(temp / "outside/victim.graphml"), "not ours");
    EXPECT_EQ(hardening::Snapshot(temp / "outside").size(), 1u);
    // This is where "../escape.graphml" leads when it is resolved from "work".
    EXPECT_FALSE(graphmltest::Exists(temp / "escape.graphml"));
    if (!c.succeeds) {
      // Covers the whole case directory: the old main document must keep its bytes and no
      // additional file may remain.
      EXPECT_EQ(hardening::Snapshot(temp.Path()), before);
    } else {
      // The link itself was replaced by the document.
      EXPECT_FALSE(std::filesystem::is_symlink(temp / "work/holder.graphml"));
      // Only the case with the link to the outside succeeds, so these checks can name
      // holder.graphml directly. Finding "<graphml" shows that the path now holds a saved document
      // and not the victim's text.
      EXPECT_NE(graphmltest::ReadText(temp / "work/holder.graphml").find("<graphml"), std::string::npos);
    }
  }
}

}  // namespace
