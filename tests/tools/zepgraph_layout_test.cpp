// zepgraph layout --layered: the positions as JSON and text, what is saved, and the custom
// layout's JSON.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tool_runner.h"

namespace {

using namespace tooltest;
using nlohmann::json;

class ZepgraphLayered : public ToolTest {};

// Records a failed run together with its standard error and returns an empty object, so that the
// output of such a run is not parsed; json::parse throws on text that is not JSON.
json Parsed(const ToolRun& run) {
  EXPECT_EQ(run.status, 0) << run.err;
  return run.status == 0 ? json::parse(run.out) : json::object();
}

// Checks the printed geometry graph by graph, then dumps the saved file and compares its positions
// with the printed ones.
TEST_F(ZepgraphLayered, ColumnsInLevelOrderWithoutOverlapsAndTheSavedPositions) {
  const fs::path out = Scratch("laid") / "demo.graphml";
  // The directory must exist before the run that writes into it.
  fs::create_directories(out.parent_path());
  const json layout = Parsed(RunTool(Example({"-q", "layout", "--layered", "--json", kExampleModel.string(), "-o", out.string()})));
  ASSERT_EQ(layout["layout"], "layered");

  std::map<std::string, json> graphs;
  for (const json& graph : layout["graphs"]) graphs[graph["path"].get<std::string>()] = graph;
  // The map merges equal paths, so the count also shows that the three paths are distinct.
  ASSERT_EQ(graphs.size(), 3u) << layout.dump();
  ASSERT_TRUE(graphs.count("pipeline/subgraph_0"));
  EXPECT_EQ(graphs["pipeline/subgraph_0"]["holder"], "n21");
  EXPECT_TRUE(graphs["pipeline"]["holder"].is_null());

  std::map<std::string, std::pair<long, long>> positions;  // "graph/node id" -> (x, y)
  for (const auto& [path, graph] : graphs) {
    SCOPED_TRACE(path);
    // Ordered by level, so the loop below goes from left to right; within a level the nodes keep
    // the order in which they were printed.
    std::map<int, std::vector<json>> columns;
    for (const json& node : graph["nodes"]) {
      columns[node["level"].get<int>()].push_back(node);
      positions[graph["name"].get<std::string>() + "/" + node["graphml_id"].get<std::string>()] = {node["x"].get<long>(), node["y"].get<long>()};
    }
    // Holds only if no counted level is empty.
    EXPECT_EQ(static_cast<int>(columns.size()), graph["level_count"].get<int>());
    // Lets the first column start at x 0, since each column must lie strictly to the right of this
    // value.
    long right = -1;
    for (const auto& [level, column] : columns) {
      long widest = 0;
      for (std::size_t i = 0; i < column.size(); ++i) {
        EXPECT_EQ(column[i]["order"], i);
        EXPECT_EQ(column[i]["x"], column[0]["x"]);
        EXPECT_GT(column[i]["x"].get<long>(), right) << "level " << level;
        if (i > 0) {
          // Nodes of a column may touch but not overlap: after one at y 0 with height 40 the next
          // may start at 40.
          EXPECT_GE(column[i]["y"].get<long>(), column[i - 1]["y"].get<long>() + column[i - 1]["height"].get<long>());
        }
        widest = std::max(widest, column[i]["width"].get<long>());
      }
      // All nodes of a column share their x, so the widest one sets its right edge. A column at 0
      // with widest node 100 forces the next to 101 or more.
      right = column[0]["x"].get<long>() + widest;
    }
    // An edge leaves its source on the right and arrives on the left of its target.
    std::map<std::string, json> byId;
    for (const json& node : graph["nodes"]) byId[node["graphml_id"].get<std::string>()] = node;
    for (const json& edge : graph["edges"]) {
      // Both references stay valid even if a lookup inserts an entry, because std::map does not
      // move its elements.
      const json& source = byId[edge["source"].get<std::string>()];
      const json& target = byId[edge["target"].get<std::string>()];
      // Fatal, since front and back need a point to exist. Index 0 of a point is its x.
      ASSERT_GE(edge["points"].size(), 2u);
      EXPECT_EQ(edge["points"].front()[0], source["x"].get<long>() + source["width"].get<long>());
      EXPECT_EQ(edge["points"].back()[0], target["x"]);
    }
  }

  // What was saved is what was printed.
  const json dump = Parsed(RunTool(Example({"dump", out.string()})));
  // Each dumped node must have a printed position; the equal count at the end shows the reverse,
  // and that an empty dump does not pass.
  std::size_t compared = 0;
  for (const json& graph : dump["graphs"]) {
    for (const json& node : graph["nodes"]) {
      const std::string key = graph["name"].get<std::string>() + "/" + node["graphml_id"].get<std::string>();
      ASSERT_TRUE(positions.count(key)) << key;
      EXPECT_EQ(node["properties"]["all::node::x_position"], positions[key].first) << key;
      EXPECT_EQ(node["properties"]["all::node::y_position"], positions[key].second) << key;
      ++compared;
    }
  }
  EXPECT_EQ(compared, positions.size());
}

// Without an output file the layered run still succeeds and says on standard error that nothing
// was saved.
TEST_F(ZepgraphLayered, TextAndTheCustomLayoutKeepsItsMeaning) {
  const ToolRun layered = RunTool(Example({"layout", "--layered", kExampleModel.string()}));
  ASSERT_EQ(layered.status, 0) << layered.err;
  EXPECT_NE(layered.out.find("layered layout: 3 graphs"), std::string::npos) << layered.out;
  EXPECT_NE(layered.out.find("graph pipeline/subgraph_0: 2 levels"), std::string::npos) << layered.out;
  EXPECT_NE(layered.err.find("the positions were not saved"), std::string::npos);

  // The custom layout still puts every node where the user placed it.
  const json custom = Parsed(RunTool(Example({"-q", "layout", "--json", kExampleModel.string()})));
  EXPECT_EQ(custom["layout"], "Custom Layout");
  const json dump = Parsed(RunTool(Example({"dump", kExampleModel.string()})));
  // Keyed by node id alone, unlike the positions above, so the ids must be unique across the
  // graphs of the model.
  std::map<std::string, long> stored;
  for (const json& graph : dump["graphs"]) {
    for (const json& node : graph["nodes"]) {
      // The property the user's placement is kept in, distinct from the x_position that the
      // layered layout saves.
      stored[node["graphml_id"].get<std::string>()] = node["properties"]["all::node::custom_x_position"].get<long>();
    }
  }
  std::size_t nodes = 0;
  for (const json& graph : custom["graphs"]) {
    for (const json& node : graph["nodes"]) {
      EXPECT_EQ(node["x"].get<long>(), stored[node["graphml_id"].get<std::string>()]);
      ++nodes;
    }
  }
  // Keeps the loop from passing without having compared a node.
  EXPECT_GT(nodes, 0u);
}

// Boxes of nodes at the ends of the 64-bit range are wider than 64 bits: each side beyond it is
// held at its end, in the JSON and in the text alike.
TEST_F(ZepgraphLayered, BoxesBeyondTheSixtyFourBitRangeAreHeldAtItsEnds) {
  // Run without Example, so no configuration is passed.
  const std::string fixture = (kData / "far_positions.graphml").string();
  const json layout = Parsed(RunTool({"-q", "layout", "--json", fixture}));
  const json held = {{"left", INT64_MIN}, {"top", INT64_MIN}, {"right", INT64_MAX}, {"bottom", INT64_MAX}};
  // The box around the whole layout; the boxes of the single graphs are checked by name below.
  EXPECT_EQ(layout["bounding_box"], held);
  std::map<std::string, json> boxes;
  for (const json& graph : layout["graphs"]) boxes[graph["name"].get<std::string>()] = graph["box"];
  EXPECT_EQ(boxes["both"], held);
  // Only the right side is beyond the range: the margin of a twentieth is kept on the left.
  const json one = {{"left", -461168601842738790}, {"top", -5}, {"right", INT64_MAX}, {"bottom", 105}};
  // A height of 100 gives a margin of 100 / 20 = 5, hence -5 and 105. The left side is INT64_MAX /
  // 20 rounded down, 461168601842738790, below zero; the same margin on the right would pass
  // INT64_MAX, so that side stays there.
  EXPECT_EQ(boxes["one"], one);

  const ToolRun text = RunTool({"-q", "layout", fixture});
  ASSERT_EQ(text.status, 0) << text.err;
  // The same two limits written out in decimal, as the text form prints them.
  EXPECT_NE(text.out.find("graph both: box left -9223372036854775808 top -9223372036854775808 right 9223372036854775807 bottom "
                          "9223372036854775807"),
            std::string::npos)
      << text.out;
}

}  // namespace
