// The zepgraph program, run as a user runs it: exit statuses, the JSON documents of dump, check
// and sort, round trips through convert, collapse/expand and copy/paste, pictures, the safety
// of its outputs, and the generator.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "tool_runner.h"

namespace {

using namespace tooltest;
using nlohmann::json;

const std::string kSmall = (kData / "small.graphml").string();
const std::string kChain = (kData / "chain.graphml").string();
const std::string kBroken = (kData / "broken.graphml").string();

// The connections of a graph: (source, source port, target, target port) by GraphML id.
using Connection = std::tuple<std::string, std::uint32_t, std::string, std::uint32_t>;

const json& GraphNamed(const json& dump, const std::string& name) {
  for (const json& graph : dump["graphs"]) {
    if (graph["name"] == name) return graph;
  }
  static const json none;
  ADD_FAILURE() << "no graph " << name;
  return none;
}

std::set<Connection> Connections(const json& graph) {
  std::set<Connection> connections;
  for (const json& edge : graph["edges"]) {
    connections.emplace(edge["source"].get<std::string>(), edge["source_port"].get<std::uint32_t>(),
                        edge["target"].get<std::string>(), edge["target_port"].get<std::uint32_t>());
  }
  return connections;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "";
  for (std::size_t start = 0; start <= directories.size();) {
    const std::size_t end = std::min(directories.find(':', start), directories.size());
    const fs::path candidate = fs::path(directories.substr(start, end - start)) / program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

json Dump(const std::vector<std::string>& args) {
  const ToolRun run = RunTool(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.status == 0 ? json::parse(run.out) : json();
}

// --- exit statuses and messages

TEST(ZepgraphExit, StatusesAndMessages) {
  const std::string missing = (kData / "absent.graphml").string();
  const std::string directory = kData.string();
  const fs::path noSpecifications = fs::temp_directory_path() / ("zepgraph-no-specifications-" + std::to_string(::getpid()));
  fs::create_directories(noSpecifications / "plugins");
  const fs::path words = noSpecifications / "words.txt";
  const fs::path empty = noSpecifications / "empty.txt";
  std::ofstream(words) << "just words\n";
  std::ofstream{empty};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string inErr;  // a text standard error must hold
  };
  const std::vector<Case> cases = {
      // Loading fails: the library says why, the program adds the reason.
      {{"info", missing}, 3, "Unable to load XML document"},
      {{"dump", missing}, 3, "no such file"},
      {{"check", kBroken}, 3, "Parsing XML document failed!"},
      {{"info", kBroken}, 3, "Malformed XML in '" + kBroken + "' at byte offset 210: start tag <key> is not closed"},
      {{"sort", kBroken}, 3, "malformed"},
      {{"render", kBroken, "-o", "/tmp/never.dot"}, 3, "cannot load"},
      {{"export", kBroken, "-o", "/tmp/never.graphml"}, 3, "cannot load"},
      {{"layout", directory}, 3, "it is a directory"},
      {{"--config", (kData / "absent").string(), "info", kSmall}, 3, "no such directory"},
      {{"--config", kSmall, "info", kSmall}, 3, "\": it is not a directory"},
      {{"--config", directory, "info", kSmall}, 3, "\"" + directory + "\": it has no plugins directory"},
      {{"--config", noSpecifications.string(), "info", kSmall}, 3, "plugins holds no node specification file"},
      // An output directory that does not exist is said before the (here missing) input is read.
      {{"dump", missing, "-o", "/nonexistent-dir/dump.json"}, 3, "the directory /nonexistent-dir does not exist"},
      {{"export", missing, "-o", "/nonexistent-dir/x.graphml"}, 3, "the directory /nonexistent-dir does not exist"},
      {{"collapse", missing, "--graph", "g", "--nodes", "n1", "-o", "/nonexistent-dir/x.graphml"}, 3,
       "the directory /nonexistent-dir does not exist"},
      {{"paste", kChain, "--graph", "line", "--text-file", missing, "-o", "/tmp/never.graphml"}, 3, "cannot read"},
      // A text file that is a directory or a device is refused before it is read (/dev/zero never ends).
      {{"paste", kChain, "--graph", "line", "--text-file", directory, "-o", "/tmp/never.graphml"}, 3, "it is a directory"},
      {{"paste", kChain, "--graph", "line", "--text-file", "/dev/zero", "-o", "/tmp/never.graphml"}, 3, "not a regular file"},
      // A text of no kind is the text's fault, and the library says what it was.
      {{"paste", kChain, "--graph", "line", "--text-file", words.string(), "-o", "/tmp/never.graphml"}, 3,
       "Paste skipped a text (just words\n) that is no graph, selection, node or edge element"},
      {{"paste", kChain, "--graph", "line", "--text-file", words.string(), "-o", "/tmp/never.graphml"}, 3,
       "zepgraph: the text cannot be pasted: it is no selection, node, edge or graph element [E_UNEXPECTED"},
      {{"paste", kChain, "--graph", "line", "--text-file", empty.string(), "-o", "/tmp/never.graphml"}, 3,
       "the text cannot be pasted: it is empty"},
      // Usage errors.
      {{}, 2, "A subcommand is required"},
      {{"frobnicate", kSmall}, 2, "unknown command \"frobnicate\""},
      {{"--config", directory, "dumb", kSmall}, 2, "unknown command \"dumb\"; did you mean \"dump\"?"},
      {{"-q", "CHECK", kSmall}, 2, "unknown command \"CHECK\"; did you mean \"check\"?"},
      // A word far from every command gets the list without a guess.
      {{"help"}, 2, "zepgraph: unknown command \"help\" (commands: info, dump, check,"},
      // Numbers are whole, decimal and within their range; the message names the option.
      {{"generate", "-o", "/tmp/never.graphml", "--nodes", "-5", "--edges", "1"}, 2,
       "--nodes: \"-5\" is not a whole number from 0 to 18446744073709551615"},
      {{"generate", "-o", "/tmp/never.graphml", "--nodes", "2", "--edges", "1", "--seed", "-1"}, 2, "--seed: \"-1\" is not a whole number"},
      {{"generate", "-o", "/tmp/never.graphml", "--nodes", "2", "--edges", "1", "--seed", "99999999999999999999"}, 2,
       "--seed: \"99999999999999999999\" is not a whole number"},
      {{"generate", "-o", "/tmp/never.graphml", "--nodes", "0x10", "--edges", "1"}, 2, "--nodes: \"0x10\" is not a whole number"},
      {{"check", kSmall, "--fail-on", "abc"}, 2, "--fail-on: \"abc\" is not a whole number from 0 to 1000000"},
      {{"check", kSmall, "--fail-on", "1000001"}, 2, "--fail-on: \"1000001\" is not a whole number from 0 to 1000000"},
      {{"render", kSmall, "-o", "/tmp/never.svg", "--around", "n1", "--depth", "-1"}, 2, "--depth: \"-1\" is not a whole number"},
      {{"render", kSmall, "-o", "/tmp/never.svg", "--max-objects", "0"}, 2, "--max-objects: \"0\" is not a whole number from 1"},
      {{"info"}, 2, "FILE is required"},
      {{"-v", "-q", "info", kSmall}, 2, "excludes"},
      {{"sort", kSmall, "--graph", "nowhere"}, 2, "no graph named \"nowhere\""},
      {{"copy", kSmall, "--graph", "front", "--nodes", "n1,n99"}, 2, "no node with GraphML id \"n99\""},
      {{"copy", kSmall, "--graph", "front", "--edges", "e404"}, 2, "no edge with GraphML id \"e404\""},
      {{"render", kSmall, "-o", "/tmp/picture.gif"}, 2, "must end in .dot, .svg or .png"},
      {{"convert", kSmall, "/tmp/out.xml"}, 2, "must end in .graphml"},
      {{"dump", kSmall, "-o", kSmall}, 2, "refusing to overwrite"},
      {{"generate", "-o", "/tmp/g.graphml", "--nodes", "2", "--edges", "9"}, 2, "at most 8 edges"},
      {{"generate", "-o", "/tmp/never.graphml", "--nodes", "3000000000", "--edges", "1"}, 2,
       "generate makes at most 5000000 nodes and edges together (about 13 GB of memory); --nodes 3000000000 and --edges 1 ask"},
      {{"generate", "-o", "/tmp/never.graphml", "--nodes", "1", "--edges", "5000000"}, 2, "at most 5000000 nodes and edges together"},
      // Findings against the threshold: small.graphml has level-1 and level-2 findings.
      {{"check", kSmall}, 1, "at level 2 or above"},
      {{"check", kSmall, "--fail-on", "3"}, 0, ""},
      {{"check", kSmall, "--fail-on", "1"}, 1, ""},
      {{"-q", "check", kSmall}, 1, ""},
      {{"info", kSmall}, 0, ""},
      {{"--help"}, 0, ""},
      // A subgraph goes by the path info and check show.
      {Example({"sort", kExampleModel.string(), "--graph", "pipeline/subgraph_0"}), 0, ""},
      {Example({"sort", kExampleModel.string(), "--graph", "pipeline/nothing"}), 2, "pipeline/subgraph_0)"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
  }
  fs::remove_all(noSpecifications);
}

// A text on standard input that never ends, or holds a NUL byte where the library would see the
// text end, stops the paste at the first such byte.
TEST(ZepgraphExit, APastedTextWithANulByteIsRefused) {
  const std::string text = std::string("<selection>") + '\0' + "</selection>";
  const ToolRun run = RunTool({"paste", kChain, "--graph", "line", "-o", "/tmp/never.graphml"}, text);
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("cannot read standard input: it holds a NUL byte at byte offset 11"), std::string::npos) << run.err;
}

// --help names the manual by a path that holds it: beside the program in the build tree (the
// install test checks the installed one).
TEST(ZepgraphExit, HelpNamesTheManualWhereItIs) {
  const ToolRun run = RunTool({"--help"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string marker = "The manual: ";
  const std::size_t at = run.out.find(marker);
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::size_t start = at + marker.size();
  const std::string path = run.out.substr(start, run.out.find(".\n", start) - start);
  EXPECT_EQ(ReadFile(path), ReadFile(kSource / "docs" / "cli.md")) << path;
}

// A document the user may not read (as root, the program runs without root's capabilities).
TEST(ZepgraphExit, AnUnreadableDocumentIsAFailureToLoad) {
  const std::vector<std::string> launcher = Unprivileged();
  ASSERT_EQ(RunToolUnder(launcher, {"--version"}).status, 0) << "setpriv cannot drop the capabilities here";
  const fs::path copy = fs::temp_directory_path() / ("zepgraph-unreadable-" + std::to_string(::getpid()) + ".graphml");
  fs::copy_file(kSmall, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::none);
  const ToolRun run = RunToolUnder(launcher, {"info", copy.string()});
  fs::remove(copy);
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
}

// A message that comes once per node is shown five times and then counted; -v shows all, -q
// none (it is a warning, level 1).
TEST(ZepgraphExit, RepeatedMessagesAreFolded) {
  const std::string notice = "descriptor not available!";
  struct Case {
    std::vector<std::string> args;
    std::size_t shown;
    bool summary;
  };
  const std::vector<Case> cases = {
      // The example model without its configuration: ten nodes, each said once.
      {{"info", kExampleModel.string()}, 5, true},
      {{"-v", "info", kExampleModel.string()}, 10, false},
      {{"-v", "info", kChain}, 5, false},
      {{"-q", "info", kChain}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const ToolRun run = RunTool(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::size_t shown = 0;
    for (std::size_t at = run.err.find(notice); at != std::string::npos; at = run.err.find(notice, at + 1)) ++shown;
    const bool summary = run.err.find("5 more like this not shown") != std::string::npos;
    EXPECT_EQ(shown, c.shown + (summary ? 1 : 0)) << run.err;  // the summary quotes the message once
    EXPECT_EQ(summary, c.summary) << run.err;
  }
}

// --- the JSON documents

TEST(ZepgraphJson, OutputsMatchTheExpectedDocuments) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"-q", "dump", kSmall, "--json"}, "small_dump.json"},
      {{"-q", "check", kSmall, "--json", "--fail-on", "9"}, "small_check.json"},
      {{"-q", "sort", kChain, "--json"}, "chain_sort.json"},
      {Example({"-q", "check", kExampleModel.string(), "--json", "--fail-on", "9"}), "demo_check.json"},
      {Example({"-q", "sort", kExampleModel.string(), "--json"}), "demo_sort.json"},
      {Example({"-q", "info", kExampleModel.string(), "--json"}), "demo_info.json"},
      {Example({"-q", "layout", kExampleModel.string(), "--json"}), "demo_layout.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const ToolRun run = RunTool(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Ordered documents: the keys must also come in the same order.
    const nlohmann::ordered_json expected = nlohmann::ordered_json::parse(ReadFile(kData / "expected" / c.expected));
    const nlohmann::ordered_json actual = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(actual, expected) << actual.dump(2);
  }
}

TEST(ZepgraphJson, DumpKeysComeInTheDocumentedOrder) {
  const ToolRun run = RunTool({"-q", "dump", kSmall});
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::ordered_json dump = nlohmann::ordered_json::parse(run.out);
  auto keys = [](const nlohmann::ordered_json& object) {
    std::vector<std::string> names;
    for (const auto& [key, value] : object.items()) names.push_back(key);
    return names;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(keys(dump), (Names{"model", "graphs"}));
  EXPECT_EQ(keys(dump["model"]), (Names{"name", "flags", "result"}));
  const auto& graph = dump["graphs"][1];
  EXPECT_EQ(keys(graph), (Names{"name", "graphml_id", "id", "flags", "subgraph_of", "properties", "nodes", "edges"}));
  EXPECT_EQ(keys(graph["nodes"][0]),
            (Names{"id", "graphml_id", "name", "plugin", "type", "subgraph", "properties", "inputs", "outputs"}));
  EXPECT_EQ(keys(graph["nodes"][0]["outputs"][0]), (Names{"index", "name", "data_type", "flags", "alias_node_id",
                                                          "alias_port_index", "outer_port_index", "edges", "connections"}));
  EXPECT_EQ(keys(graph["edges"][0]),
            (Names{"id", "graphml_id", "name", "source", "source_port", "target", "target_port", "properties"}));
}

// --- round trips

class ZepgraphRoundTrip : public ToolTest {};

// The example model is itself written by the program and settled, so loading and saving it
// once more changes nothing that dump shows (the copy keeps the file name, which is the model's
// name). A hand-written document settles after its first save: ids are renumbered once.
TEST_F(ZepgraphRoundTrip, ConvertKeepsTheDump) {
  auto convert = [&](const fs::path& from, const std::string& step) {
    const fs::path to = Scratch(step) / from.filename();
    fs::create_directories(to.parent_path());
    const ToolRun run = RunTool(Example({"-q", "convert", from.string(), to.string()}));
    EXPECT_EQ(run.status, 0) << run.err;
    return to;
  };
  const json example = Dump(Example({"-q", "dump", kExampleModel.string()}));
  EXPECT_EQ(Dump(Example({"-q", "dump", convert(kExampleModel, "example").string()})), example);

  const fs::path once = convert(kSmall, "once");
  const fs::path twice = convert(once, "twice");
  const json settled = Dump(Example({"-q", "dump", twice.string()}));
  EXPECT_EQ(Dump(Example({"-q", "dump", convert(twice, "thrice").string()})), settled);
  EXPECT_EQ(Connections(GraphNamed(settled, "front")),
            Connections(GraphNamed(Dump(Example({"-q", "dump", kSmall})), "front")));
}

TEST_F(ZepgraphRoundTrip, CollapseThenExpandGivesBackTheConnections) {
  const json original = Dump({"-q", "dump", kChain});
  const fs::path collapsed = Scratch("collapsed.graphml");
  const ToolRun collapse = RunTool({"-q", "collapse", kChain, "--graph", "line", "--nodes", "n2,n3", "-o", collapsed.string()});
  ASSERT_EQ(collapse.status, 0) << collapse.err;
  EXPECT_NE(collapse.out.find("created subgraph node"), std::string::npos) << collapse.out;

  const json middle = Dump({"-q", "dump", collapsed.string()});
  const json& line = GraphNamed(middle, "line");
  std::string subgraphNode;
  for (const json& node : line["nodes"]) {
    if (node["type"] == "subgraph_node") subgraphNode = node["graphml_id"].get<std::string>();
  }
  ASSERT_FALSE(subgraphNode.empty()) << middle.dump(2);
  EXPECT_EQ(line["nodes"].size(), 4u);  // a, d, e and the subgraph node
  // Outer inputs are numbered in the order of the boundary edges: b's input, then c's second.
  EXPECT_EQ(Connections(line),
            (std::set<Connection>{{"n1", 0, subgraphNode, 0}, {"n5", 0, subgraphNode, 1}, {subgraphNode, 0, "n4", 0}}));
  const json& inner = GraphNamed(middle, "subgraph_0");
  EXPECT_EQ(inner["subgraph_of"], subgraphNode);
  EXPECT_EQ(Connections(inner), (std::set<Connection>{{"n2", 0, "n3", 0}}));

  const fs::path expanded = Scratch("expanded.graphml");
  const ToolRun expand = RunTool({"-q", "expand", collapsed.string(), "--graph", "line", "--node", subgraphNode, "-o", expanded.string()});
  ASSERT_EQ(expand.status, 0) << expand.err;
  const json after = Dump({"-q", "dump", expanded.string()});
  EXPECT_EQ(Connections(GraphNamed(after, "line")), Connections(GraphNamed(original, "line")));
  EXPECT_EQ(GraphNamed(after, "line")["nodes"].size(), 5u);
  EXPECT_EQ(after["graphs"].size(), 1u);  // the subgraph is gone with its node
}

TEST_F(ZepgraphRoundTrip, CopyThenPasteAddsConnectedCopies) {
  const ToolRun copy = RunTool({"-q", "copy", kChain, "--graph", "line", "--nodes", "n2,n3"});
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(copy.out.rfind("<selection>", 0), 0u) << copy.out;

  // Into the same model: the ids are taken, so the copies get new ones and keep the old ones
  // in "buffer_id"; the copied edge joins the copies, not the originals.
  const fs::path pasted = Scratch("pasted.graphml");
  const ToolRun paste = RunTool({"-q", "paste", kChain, "--graph", "line", "-o", pasted.string()}, copy.out);
  ASSERT_EQ(paste.status, 0) << paste.err;
  const json before = GraphNamed(Dump({"-q", "dump", kChain}), "line");
  const json after = GraphNamed(Dump({"-q", "dump", pasted.string()}), "line");
  ASSERT_EQ(after["nodes"].size(), before["nodes"].size() + 2);
  ASSERT_EQ(after["edges"].size(), before["edges"].size() + 1);
  std::set<std::string> old;
  for (const json& node : before["nodes"]) old.insert(node["graphml_id"].get<std::string>());
  std::map<std::string, std::string> copies;  // new GraphML id -> name
  for (const json& node : after["nodes"]) {
    if (old.count(node["graphml_id"].get<std::string>()) == 0) copies[node["graphml_id"]] = node["name"];
  }
  ASSERT_EQ(copies.size(), 2u);
  std::set<Connection> added;
  for (const Connection& connection : Connections(after)) {
    if (Connections(before).count(connection) == 0) added.insert(connection);
  }
  ASSERT_EQ(added.size(), 1u);
  const auto& [source, sourcePort, target, targetPort] = *added.begin();
  EXPECT_TRUE(copies.count(source) != 0 && copies.count(target) != 0) << source << " -> " << target;
  EXPECT_EQ(copies[source].rfind("b_", 0), 0u);  // the copy of b, named after it
  EXPECT_EQ(sourcePort, 0u);
  EXPECT_EQ(targetPort, 0u);

  // Into a model that has none of these ids: the copies keep ids, GraphML ids and names.
  const fs::path blank = Scratch("blank.graphml");
  const ToolRun intoBlank = RunTool({"-q", "paste", (kData / "blank.graphml").string(), "--graph", "blank", "-o", blank.string()}, copy.out);
  ASSERT_EQ(intoBlank.status, 0) << intoBlank.err;
  const json pastedGraph = GraphNamed(Dump({"-q", "dump", blank.string()}), "blank");
  EXPECT_EQ(Connections(pastedGraph), (std::set<Connection>{{"n2", 0, "n3", 0}}));
  std::set<std::string> names;
  for (const json& node : pastedGraph["nodes"]) names.insert(node["name"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"b", "c"}));
}

// Nothing a paste leaves out goes unsaid: the library names each skipped element and its fault,
// the program warns of the edges it cannot connect, and the summary counts them all.
TEST_F(ZepgraphRoundTrip, APasteSaysWhatItSkippedAndCountsIt) {
  const ToolRun copy = RunTool({"-q", "copy", kChain, "--graph", "line", "--nodes", "n2,n3"});
  ASSERT_EQ(copy.status, 0) << copy.err;
  const auto item = [](const std::vector<std::string>& items) {
    std::string text = "<logical>";
    for (const std::string& each : items) text += (text.size() > 9 ? ";<item>" : "<item>") + each + "</item>";
    return text + "</logical>";
  };
  const std::string absurd = "<node>" + item({"line", "900", "n900", "lab", "filter", "x", "NULL", "4000000000", "0"}) +
                             ";<logical><property>all::node,weight,1</property></logical></node>";
  const std::string wide = "<edge>" + item({"line", "901", "e901", "1", "2", "4294967296", "0"}) + ";<logical></logical></edge>";
  const std::string beyond = "<edge>" + item({"line", "902", "e902", "1", "2", "5", "0"}) + ";<logical></logical></edge>";
  std::string text = copy.out.substr(0, copy.out.find_last_not_of('\n') + 1);
  text.insert(text.find("</node></selection>") + 7, ";" + absurd);
  text.insert(text.size() - std::string("</selection>").size(), ";" + wide + ";" + beyond);

  struct Case {
    const char* what;
    std::string text;
    int status;
    std::vector<std::string> inOut, inErr;
  };
  const std::vector<Case> cases = {
      {"some arrive", text, 0, {"pasted 2 nodes and 1 edge into graph line; skipped 1 node, 2 edges"},
       {"Paste skipped node (n900): its input port count (4000000000) is not a count",
        "Paste skipped edge (e901): its source port (4294967296) is not a 32-bit number",
        "edge e902 cannot be connected"}},
      {"none arrives", "<selection>" + absurd + "</selection>", 3, {},
       {"Paste skipped node (n900): its input port count (4000000000) is not a count",
        "nothing could be pasted into graph line (skipped 1 node)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun paste = RunTool({"paste", kChain, "--graph", "line", "-o", Scratch("skipped.graphml").string()}, c.text);
    EXPECT_EQ(paste.status, c.status) << paste.err;
    for (const std::string& said : c.inOut) EXPECT_NE(paste.out.find(said), std::string::npos) << paste.out;
    for (const std::string& said : c.inErr) EXPECT_NE(paste.err.find(said), std::string::npos) << paste.err;
  }
}

// A copied subgraph node brings a copy of its graph, kept in a document of its own: the copy must
// not refer to the original's document (the save would refuse two nodes claiming it).
TEST_F(ZepgraphRoundTrip, APastedSubgraphNodeGetsItsOwnGraphAndDocument) {
  const ToolRun copy = RunTool(Example({"-q", "copy", kExampleModel.string(), "--graph", "pipeline", "--nodes", "n21"}));
  ASSERT_EQ(copy.status, 0) << copy.err;
  const fs::path pasted = Scratch("demo.graphml");
  const ToolRun paste = RunTool(Example({"-q", "paste", kExampleModel.string(), "--graph", "pipeline", "-o", pasted.string()}), copy.out);
  ASSERT_EQ(paste.status, 0) << paste.err;
  const json after = Dump(Example({"-q", "dump", pasted.string()}));
  std::map<std::string, std::string> held;  // subgraph node -> the graph it holds
  for (const json& node : GraphNamed(after, "pipeline")["nodes"]) {
    if (node["type"] == "subgraph_node") held[node["graphml_id"]] = node["subgraph"].get<std::string>();
  }
  ASSERT_EQ(held.size(), 2u) << after.dump(2);
  ASSERT_EQ(held.count("n21"), 1u);
  std::string copied;
  for (const auto& [node, graph] : held) {
    if (node != "n21") copied = graph;
  }
  EXPECT_NE(copied, held["n21"]);
  EXPECT_EQ(GraphNamed(after, copied)["nodes"].size(), 2u);
  EXPECT_TRUE(fs::exists(Scratch(copied + ".graphml")));
}

// --- pictures

class ZepgraphRender : public ToolTest {};

TEST_F(ZepgraphRender, DotMarksFindingsSubgraphNodesAndPorts) {
  const fs::path dot = Scratch("demo.dot");
  const ToolRun run = RunTool(Example({"-q", "render", kExampleModel.string(), "-o", dot.string()}));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = ReadFile(dot);
  EXPECT_NE(text.find("shape=Mrecord"), std::string::npos);            // the subgraph node
  EXPECT_NE(text.find("color=\"#c0392b\""), std::string::npos);        // the type mismatch
  EXPECT_NE(text.find("color=\"#e67e22\""), std::string::npos);        // unconnected ports, the cycle
  EXPECT_NE(text.find(":o0:s -> "), std::string::npos);                // edges from port to port
  EXPECT_NE(text.find("rank=same"), std::string::npos);                // levels of the sort
  EXPECT_NE(text.find("lhead="), std::string::npos);                   // the node points at its graph
}

TEST_F(ZepgraphRender, SvgThroughGraphviz) {
  if (!OnPath("dot")) GTEST_SKIP() << "Graphviz's dot is not installed (Debian package graphviz)";
  const fs::path svg = Scratch("demo.svg");
  const ToolRun run = RunTool(Example({"-q", "render", kExampleModel.string(), "-o", svg.string()}));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = ReadFile(svg);
  EXPECT_GT(text.size(), 1000u);
  EXPECT_NE(text.find("<svg"), std::string::npos);
}

// --- the safety of outputs

class ZepgraphOutput : public ToolTest {};

TEST_F(ZepgraphOutput, TheInputIsOverwrittenOnlyWhenAskedFor) {
  const fs::path models = Scratch("models");
  CopyModel(kExampleModel, models);
  const fs::path input = models / "demo.graphml";
  std::map<fs::path, std::string> original;
  for (const fs::directory_entry& entry : fs::directory_iterator(models)) original[entry.path()] = ReadFile(entry.path());

  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::vector<Case> refused = {
      // Another name in the same directory would replace the input's subgraph documents.
      {Example({"-q", "convert", input.string(), (models / "copy.graphml").string()}), 2},
      // The meta document of the input is one of its documents.
      {Example({"-q", "export", input.string(), "-o", (models / "demo.metaxml").string()}), 2},
  };
  for (const Case& c : refused) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find("refusing to overwrite"), std::string::npos) << run.err;
  }
  for (const auto& [path, bytes] : original) EXPECT_EQ(ReadFile(path), bytes) << path;
  EXPECT_FALSE(fs::exists(models / "copy.graphml"));

  // Asked for by name, the input is updated in place.
  const ToolRun inPlace = RunTool(Example({"-q", "layout", input.string(), "-o", input.string()}));
  EXPECT_EQ(inPlace.status, 0) << inPlace.err;
  // Nothing is left behind by the saves.
  for (const fs::directory_entry& entry : fs::directory_iterator(models)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

// "-" is standard output for the text outputs (a picture's: its DOT text); a file output holds the
// same bytes, and the summary line moves to standard error so that the document stays clean.
TEST_F(ZepgraphOutput, DashIsStandardOutput) {
  const std::string model = kExampleModel.string();
  struct Case {
    std::string command;
    std::string file;
  };
  for (const Case& c : std::vector<Case>{{"dump", "dump.json"}, {"export", "export.graphml"}, {"render", "picture.dot"}}) {
    SCOPED_TRACE(c.command);
    const std::string file = Scratch(c.file).string();
    const ToolRun toFile = RunTool(Example({"-q", c.command, model, "-o", file}));
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    const ToolRun toOutput = RunTool(Example({c.command, model, "-o", "-"}));
    ASSERT_EQ(toOutput.status, 0) << toOutput.err;
    EXPECT_EQ(toOutput.out, ReadFile(file));
    EXPECT_FALSE(fs::exists("-"));
  }
  const ToolRun exported = RunTool(Example({"export", model, "-o", "-"}));
  EXPECT_NE(exported.err.find("exported: - (3 graphs"), std::string::npos) << exported.err;
  const ToolRun rendered = RunTool(Example({"render", model, "-o", "-"}));
  EXPECT_EQ(rendered.out.rfind("digraph ", 0), 0u) << rendered.out;
  EXPECT_NE(rendered.err.find("rendered: - (3 graphs"), std::string::npos) << rendered.err;
}

TEST_F(ZepgraphOutput, AFailedSaveLeavesTheOldFiles) {
  const fs::path out = Scratch("out.graphml");
  ASSERT_EQ(RunTool({"-q", "convert", kSmall, out.string()}).status, 0);
  const std::string before = ReadFile(out);
  // The meta document cannot be put in place: a directory holds its name.
  fs::remove(Scratch("out.metaxml"));
  fs::create_directory(Scratch("out.metaxml"));
  const ToolRun run = RunTool({"-q", "convert", kChain, out.string()});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(ReadFile(out), before);

  const ToolRun nowhere = RunTool({"-q", "convert", kSmall, Scratch("no/such/dir/out.graphml").string()});
  EXPECT_EQ(nowhere.status, 3);
  EXPECT_NE(nowhere.err.find("does not exist"), std::string::npos) << nowhere.err;
}

// An output that cannot be written says why, as the system says it, and nothing is written.
TEST_F(ZepgraphOutput, AnUnwritableOutputSaysWhy) {
  const fs::path readOnly = Scratch("read-only");
  fs::create_directories(readOnly);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path taken = Scratch("taken.graphml");  // a directory where the file would go
  fs::create_directories(taken);
  struct Case {
    std::vector<std::string> args;
    std::string inErr;
  };
  const std::vector<Case> cases = {
      {{"export", kSmall, "-o", (readOnly / "x.graphml").string()}, "into the directory " + readOnly.string() + ": Permission denied"},
      {{"convert", kSmall, (readOnly / "x.graphml").string()}, ": Permission denied"},
      {{"dump", kSmall, "-o", (readOnly / "x.json").string()}, ": Permission denied"},
      {{"render", kSmall, "-o", (readOnly / "x.dot").string()}, ": Permission denied"},
      {{"export", kSmall, "-o", taken.string()}, "cannot save \"" + taken.string() + "\": it is a directory [E_INVALIDARG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "-q");
    const ToolRun run = RunToolUnder(Unprivileged(), args);
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
  }
  EXPECT_TRUE(fs::is_empty(readOnly));
  EXPECT_TRUE(fs::is_empty(taken));
  fs::permissions(readOnly, fs::perms::owner_all);
}

// A FIFO as the main document or as a subgraph document is refused at once: nothing waits for a
// writer. Should the program wait all the same, a writer comes after a while, so that the test
// fails instead of hanging.
TEST_F(ZepgraphOutput, AFifoIsRefusedWithoutWaiting) {
  const fs::path models = Scratch("models");
  CopyModel(kExampleModel, models);
  const fs::path subgraph = models / "subgraph_0.graphml";
  fs::remove(subgraph);
  ASSERT_EQ(::mkfifo(subgraph.c_str(), 0600), 0);
  const fs::path main = Scratch("main.graphml");
  ASSERT_EQ(::mkfifo(main.c_str(), 0600), 0);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int tick = 0; !done; ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (tick < 400) continue;
      for (const fs::path& fifo : {subgraph, main}) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
    }
  });
  const ToolRun ofMain = RunTool({"info", main.string()});
  const ToolRun ofSubgraph = RunTool(Example({"info", (models / "demo.graphml").string()}));
  done = true;
  writer.join();
  EXPECT_EQ(ofMain.status, 3) << ofMain.err;
  EXPECT_NE(ofMain.err.find("Cannot read '" + main.string() + "': it is not a regular file"), std::string::npos)
      << ofMain.err;
  EXPECT_NE(ofMain.err.find("cannot load \"" + main.string() + "\": it is not a regular file"), std::string::npos)
      << ofMain.err;
  EXPECT_NE(ofSubgraph.err.find("Cannot read '" + subgraph.string() + "': it is not a regular file"), std::string::npos)
      << ofSubgraph.err;
}

// The files of `directory` (name -> bytes); hidden ones only with `hidden`, and folders as "/".
std::map<std::string, std::string> FilesOf(const fs::path& directory, bool hidden) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (!hidden && name[0] == '.') continue;
    files[name] = entry.is_directory() ? "/" : ReadFile(entry.path());
  }
  return files;
}

// zepgraph killed at each rename of a save in turn (the host's, the library's in the staging
// folder, then its own into place): the next load finds the previous documents, and says that it
// put them back where the kill came while they were being replaced; the next save removes the
// staging folder that the killed one left.
TEST_F(ZepgraphOutput, ASaveKilledAtAnyRenameIsUndoneAndCleanedUp) {
  const fs::path out = Scratch("out.graphml");
  ASSERT_EQ(RunTool({"-q", "convert", kSmall, out.string()}).status, 0);
  const auto before = FilesOf(scratch_, true);
  const char* asan = std::getenv("ASAN_OPTIONS");
  // A preloaded library comes before the sanitizer's runtime in the suite built with one.
  const std::string asanOptions = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  bool undone = false;
  bool cleaned = false;
  int position = 1;
  for (;; ++position) {
    SCOPED_TRACE(position);
    ::setenv("LD_PRELOAD", ZEP_KILL_AT_RENAME_LIBRARY, 1);
    ::setenv("ZEP_KILL_AT_RENAME", std::to_string(position).c_str(), 1);
    ::setenv("ASAN_OPTIONS", asanOptions.c_str(), 1);
    const ToolRun killed = RunTool({"-q", "convert", kChain, out.string()});
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("ZEP_KILL_AT_RENAME");
    if (asan != nullptr) {
      ::setenv("ASAN_OPTIONS", asan, 1);
    } else {
      ::unsetenv("ASAN_OPTIONS");
    }
    if (killed.status == 0) break;  // beyond the last rename
    ASSERT_EQ(killed.status, -1) << killed.err;

    const ToolRun load = RunTool({"info", out.string()});
    EXPECT_EQ(load.status, 0) << load.err;
    undone = undone || load.err.find("An interrupted save of '" + out.string() +
                                     "' was undone: the previous documents are back") != std::string::npos;
    std::map<std::string, std::string> visible;
    for (const auto& [name, bytes] : before) {
      if (name[0] != '.') visible[name] = bytes;
    }
    EXPECT_EQ(FilesOf(scratch_, false), visible);

    const ToolRun save = RunTool({"convert", kSmall, out.string()});
    EXPECT_EQ(save.status, 0) << save.err;
    cleaned = cleaned || save.err.find("Removed 1 staging folder(s) that interrupted saves left in") != std::string::npos;
    EXPECT_EQ(FilesOf(scratch_, true), before);
  }
  EXPECT_TRUE(undone);
  EXPECT_TRUE(cleaned);
  // Two documents, each written by the host, put in place in the staging folder and moved out.
  EXPECT_GT(position, 6);
}

// --- the generator

class ZepgraphGenerate : public ToolTest {};

TEST_F(ZepgraphGenerate, IsReproducibleAndKeepsItsCounts) {
  auto generate = [&](const std::string& name, const std::string& seed) {
    const fs::path out = Scratch(name) / "g.graphml";
    fs::create_directories(out.parent_path());
    const ToolRun run = RunTool({"-q", "generate", "-o", out.string(), "--nodes", "60", "--edges", "150", "--seed", seed});
    EXPECT_EQ(run.status, 0) << run.err;
    return Dump({"-q", "dump", out.string()});
  };
  const json first = generate("a", "7");
  EXPECT_EQ(generate("b", "7"), first);
  EXPECT_NE(generate("c", "8"), first);
  // Numbers are decimal: a leading zero does not make one octal.
  EXPECT_EQ(generate("d", "010"), generate("e", "10"));

  ASSERT_EQ(first["graphs"].size(), 1u);
  const json& graph = first["graphs"][0];
  EXPECT_EQ(graph["nodes"].size(), 60u);
  EXPECT_EQ(graph["edges"].size(), 150u);
  EXPECT_EQ(Connections(graph).size(), 150u);  // no duplicate connection
  std::set<std::string> plugins;
  for (const json& node : graph["nodes"]) {
    plugins.insert(node["plugin"].get<std::string>());
    EXPECT_EQ(node["inputs"].size(), 2u);
    EXPECT_EQ(node["outputs"].size(), 2u);
    // A value of each storage class survives the save: weight (main), node_avg_time (meta).
    EXPECT_TRUE(node["properties"].contains("all::node::weight"));
    EXPECT_TRUE(node["properties"].contains("all::node::performance_metrics::node_avg_time"));
  }
  EXPECT_EQ(plugins, (std::set<std::string>{"imaging", "math"}));
}

// An output that cannot be saved is refused before the model is built; the counts are words.
TEST_F(ZepgraphGenerate, RefusesAnUnwritableOutputBeforeBuilding) {
  const fs::path readOnly = Scratch("read-only");
  fs::create_directories(readOnly);
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    std::string out;
    int status;
    std::string inErr;
  };
  const std::vector<Case> cases = {
      {Scratch("g.txt").string(), 2, "must end in .graphml"},
      {(Scratch("absent") / "g.graphml").string(), 3, "the directory " + Scratch("absent").string() + " does not exist"},
      {(readOnly / "g.graphml").string(), 3, "into the directory " + readOnly.string() + ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const ToolRun run = RunToolUnder(Unprivileged(), {"-q", "generate", "-o", c.out, "--nodes", "2000", "--edges", "1"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");  // nothing was generated
  }
  fs::permissions(readOnly, fs::perms::owner_all);

  const ToolRun one = RunTool({"-q", "generate", "-o", Scratch("one.graphml").string(), "--nodes", "2", "--edges", "1"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.substr(0, one.out.find(" (")), "generated: 2 nodes, 1 edge");
}

}  // namespace
