// zepgraph view: the data the page carries (read back from the written page), its escaping and
// the usage errors. The page itself is driven in a browser by view_page_test.py.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tool_runner.h"

namespace {

using namespace tooltest;
using nlohmann::json;

// The helper runs the tool, then reads the result back from the file it wrote rather than from its
// standard output, so the tests built on it see the page as a browser would load it.
class ZepgraphView : public ToolTest {
 protected:
  // The page, and the model data between its markers.
  json Page(const std::vector<std::string>& args, const fs::path& out, std::string* html = nullptr) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string text = ReadFile(out);
    if (html != nullptr) *html = text;
    const std::string open = "<script type=\"application/json\" id=\"zep-data\">";
    const std::size_t begin = text.find(open);
    const std::size_t end = text.find("</script>", begin);
    // gtest's ASSERT macros work only in functions returning void, so a missing block is recorded
    // with ADD_FAILURE and the function returns an empty object. If the opening tag is missing,
    // the search for the closing one starts at npos and finds nothing either.
    if (begin == std::string::npos || end == std::string::npos) {
      ADD_FAILURE() << "no data block in the page";
      return json::object();
    }
    return json::parse(text.substr(begin + open.size(), end - begin - open.size()));
  }
};

// Keys the graphs by path so that the tests need not depend on their order in the page. Index
// references inside the data still count positions in the original array, not in this map.
std::map<std::string, json> ByPath(const json& data) {
  std::map<std::string, json> graphs;
  for (const json& graph : data["graphs"]) graphs[graph["path"].get<std::string>()] = graph;
  return graphs;
}

TEST_F(ZepgraphView, TheExampleModelsGraphsNodesPortsAndFindings) {
  const fs::path out = Scratch("demo.html");
  std::string html;
  const json data = Page(Example({"-q", "view", kExampleModel.string(), "-o", out.string()}), out, &html);
  // Self-contained: nothing names another document or address.
  for (const char* outside : {"http:", "https:", "src=", "href=", "@import", "url("}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }

  std::map<std::string, json> graphs = ByPath(data);
  ASSERT_EQ(graphs.size(), 3u);
  // Indexing the map with a path that is absent inserts a null value, whose size is 0, so a wrong
  // path is caught by the node count below.
  const json& pipeline = graphs["pipeline"];
  const json& inner = graphs["pipeline/subgraph_0"];
  ASSERT_EQ(pipeline["nodeId"].size(), 5u);
  EXPECT_EQ(inner["nodeId"].size(), 2u);
  // Every node column has one entry per node, every edge column one per edge.
  for (const auto& [path, graph] : graphs) {
    // The columns are parallel arrays: entry i of each one describes the same node. The look-ups
    // further down take a position found in nodeId and use it in the other columns.
    for (const char* column : {"nodeName", "type", "ports", "level", "x", "y", "w", "h", "sx", "sy"}) {
      EXPECT_EQ(graph[column].size(), graph["nodeId"].size()) << path << " " << column;
    }
    for (const char* column : {"source", "sourcePort", "target", "targetPort", "bends"}) {
      EXPECT_EQ(graph[column].size(), graph["edgeId"].size()) << path << " " << column;
    }
  }

  // The subgraph node n21 holds the inner graph, and the inner graph names it as its holder.
  std::size_t n21 = 0;
  while (n21 < pipeline["nodeId"].size() && pipeline["nodeId"][n21] != "n21") ++n21;
  // The search stops at the size when n21 is absent, and the position is used as an expected value
  // below, so the test must end here in that case.
  ASSERT_LT(n21, pipeline["nodeId"].size());
  std::size_t innerIndex = 0;
  while (data["graphs"][innerIndex]["path"] != "pipeline/subgraph_0") ++innerIndex;
  std::size_t pipelineIndex = 0;
  while (data["graphs"][pipelineIndex]["path"] != "pipeline") ++pipelineIndex;
  // The two links store their pairs in opposite order: held is node position then graph position,
  // holder is graph position then node position. Both are positions in arrays, not GraphML ids.
  EXPECT_EQ(pipeline["held"], json::array({n21, innerIndex}));
  EXPECT_EQ(inner["holder"], json::array({pipelineIndex, n21}));

  // The camera: its type, its output port's data type, its stored position and a property.
  std::size_t camera = 0;
  while (pipeline["nodeId"][camera] != "n1") ++camera;
  // Types are stored once in a shared table and each node carries an index into it. The port
  // signatures below work the same way.
  EXPECT_EQ(data["types"][pipeline["type"][camera].get<std::size_t>()], json::array({"imaging", "camera"}));
  const json& signature = data["signatures"][pipeline["ports"][camera].get<std::size_t>()];
  // The expected values are strings, so a JSON number 0 or 1 in these places would not compare
  // equal.
  EXPECT_EQ(signature[0], "0");
  EXPECT_EQ(signature[1], "1");
  EXPECT_EQ(signature[3], "vision$unsigned short");
  EXPECT_EQ(pipeline["sx"][camera], 0);
  bool blackLevel = false;
  for (const json& column : pipeline["nodeProperties"]) {
    // The id already has its own column, so it must not appear a second time among the properties.
    EXPECT_NE(column[0], "all::node::graphml_id") << "shown from the id column";
    if (column[0] != "all::node::imaging::camera::black_level") continue;
    blackLevel = true;
    // Sparse: the values, then the places of the nodes that hold them.
    ASSERT_EQ(column.size(), 3u);
    // The last element lists node positions, and the expected array has one entry: the camera is
    // the only node of this graph that holds the property.
    EXPECT_EQ(column[2], json::array({camera}));
  }
  EXPECT_TRUE(blackLevel);

  // The findings are those of check, in its order, each on its node or edge.
  const ToolRun check = RunTool(Example({"-q", "check", "--json", kExampleModel.string()}));
  const json expected = json::parse(check.out)["findings"];
  const json& findings = data["findings"];
  // The loop indexes both sides by the same i, so unequal lengths have to end the test first.
  ASSERT_EQ(findings["rule"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(data["rules"][findings["rule"][i].get<std::size_t>()], expected[i]["rule"]);
    EXPECT_EQ(findings["level"][i], expected[i]["level"]);
    const json& graph = data["graphs"][findings["graph"][i].get<std::size_t>()];
    // Kind is stored as a number, with 0 for a node and anything else read as an edge. It decides
    // whether the finding's index is looked up in nodeId or in edgeId.
    const std::string kind = findings["kind"][i] == 0 ? "node" : "edge";
    EXPECT_EQ(kind, expected[i]["subject"]["kind"]);
    EXPECT_EQ(graph[kind == "node" ? "nodeId" : "edgeId"][findings["index"][i].get<std::size_t>()],
              expected[i]["subject"]["graphml_id"]);
    EXPECT_EQ(graph["name"], expected[i]["subject"]["graph"]);
  }
}

TEST_F(ZepgraphView, StoredPositionsWhereAGraphHasThemAndAlwaysTheLayeredLayout) {
  // small.metaxml stores the positions of the graph "front" and none for "back".
  const fs::path model = kData / "small.graphml";
  const fs::path out = Scratch("small.html");
  const std::map<std::string, json> graphs = ByPath(Page({"-q", "view", model.string(), "-o", out.string()}, out));
  // The layout command serves as the reference: the page has to carry the same levels and
  // coordinates, for the same nodes in the same order, as this run reports.
  const ToolRun layered = RunTool({"-q", "layout", "--layered", "--json", model.string()});
  ASSERT_EQ(layered.status, 0) << layered.err;
  const json expected = json::parse(layered.out)["graphs"];
  ASSERT_EQ(graphs.size(), expected.size());
  for (const json& laid : expected) {
    const std::string path = laid["path"].get<std::string>();
    SCOPED_TRACE(path);
    // The map is const, so the look-up below uses at, which throws for an unknown path; this check
    // turns that into an ordinary test failure.
    ASSERT_TRUE(graphs.count(path));
    const json& graph = graphs.at(path);
    // This works in both directions: front must have the stored columns, and any other graph must
    // lack the key altogether, not just hold an empty array.
    EXPECT_EQ(graph.contains("sx"), path == "front");
    EXPECT_EQ(graph["levels"], laid["level_count"]);
    ASSERT_EQ(graph["nodeId"].size(), laid["nodes"].size());
    for (std::size_t i = 0; i < laid["nodes"].size(); ++i) {
      EXPECT_EQ(graph["nodeId"][i], laid["nodes"][i]["graphml_id"]);
      EXPECT_EQ(graph["x"][i], laid["nodes"][i]["x"]);
      EXPECT_EQ(graph["y"][i], laid["nodes"][i]["y"]);
      EXPECT_EQ(graph["level"][i], laid["nodes"][i]["level"]);
    }
  }
  const json& front = graphs.at("front");
  std::map<std::string, std::pair<long, long>> stored;
  for (std::size_t i = 0; i < front["nodeId"].size(); ++i) {
    stored[front["nodeId"][i].get<std::string>()] = {front["sx"][i].get<long>(), front["sy"][i].get<long>()};
  }
  // The extra parentheses keep the preprocessor from taking the commas inside the braces and
  // template arguments as separators of macro arguments.
  EXPECT_EQ(stored, (std::map<std::string, std::pair<long, long>>{{"n1", {10, 20}}, {"n2", {110, 70}}}));
}

TEST_F(ZepgraphView, ModelTextCannotEndTheDataBlock) {
  // A node name and a property value that try to close the script element, open a comment and
  // break a line in old script parsers.
  const std::string hostile = "</script><script>alert(1)</script><!-- & \xE2\x80\xA8 \xE2\x80\xA9 \"q\" \\";
  // The test rewrites the model, so it works on a copy and leaves the shared test data unchanged.
  CopyModel(kData / "small.graphml", Scratch("model"));
  std::string model = ReadFile(Scratch("model") / "small.graphml");
  // Escapes the text for XML so that the document stays well formed and the loader gets the raw
  // characters back. For example, "</script>" is written as "&lt;/script&gt;".
  auto xml = [](const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
  };
  const std::string name = "<data key=\"d2\">source</data>";
  // Replacing at npos would throw, so the test first makes sure that the text to be replaced is
  // there.
  ASSERT_NE(model.find(name), std::string::npos);
  model.replace(model.find(name), name.size(), "<data key=\"d2\">" + xml(hostile) + "</data>");
  // A string-typed property of the graph carries the same text.
  const std::string note = "<data key=\"d4\">the first graph</data>";
  ASSERT_NE(model.find(note), std::string::npos);
  model.replace(model.find(note), note.size(), "<data key=\"d4\">" + xml(hostile) + "</data>");
  {
    // The enclosing block closes the stream, and so flushes it, before the tool opens the file.
    std::ofstream file(Scratch("model") / "small.graphml", std::ios::binary | std::ios::trunc);
    file << model;
  }

  const fs::path out = Scratch("hostile.html");
  std::string html;
  const json data = Page({"-q", "view", (Scratch("model") / "small.graphml").string(), "-o", out.string()}, out, &html);
  // The page has closing script tags of its own, so the search is for one that directly follows
  // the injected text.
  EXPECT_EQ(html.find("alert(1)</script>"), std::string::npos);
  EXPECT_EQ(html.find("<!-- &"), std::string::npos);
  EXPECT_EQ(html.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(html.find("\xE2\x80\xA9"), std::string::npos);
  // ...and the text comes back whole.
  const std::map<std::string, json> graphs = ByPath(data);
  ASSERT_TRUE(graphs.count("front"));
  const json& front = graphs.at("front");
  // Parsing the JSON undoes the page's escaping, so the comparison is with the raw text, not with
  // an escaped form.
  EXPECT_EQ(front["nodeName"][0], hostile);
  bool noted = false;
  for (const json& property : front["properties"]) noted = noted || (property[0] == "all::graph::note" && property[1] == hostile);
  EXPECT_TRUE(noted) << front["properties"].dump();
}

TEST_F(ZepgraphView, UsageErrorsAndFailures) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    // A substring expected in the error output. An empty string is found in any text, so the case
    // that uses it checks only the status.
    const char* message;
  };
  const Case cases[] = {
      {"not a page", Example({"view", kExampleModel.string(), "-o", Scratch("demo.svg").string()}), 2, "must end in .html"},
      {"no output", Example({"view", kExampleModel.string()}), 2, "--output"},
      {"no model", {"view", Scratch("missing.graphml").string(), "-o", Scratch("x.html").string()}, 3, "cannot load"},
      {"no directory", Example({"view", kExampleModel.string(), "-o", Scratch("none/x.html").string()}), 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The refused output name must not leave a file behind.
  EXPECT_FALSE(fs::exists(Scratch("demo.svg")));
}

}  // namespace
