// zepgraph render beyond Graphviz: the SVG that zepgraph draws itself, the threshold between it
// and dot, parts of a model (--around, --level), the size bounds, and what a failing dot says.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tool_runner.h"

namespace {

using namespace tooltest;

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class ZepgraphPicture : public ToolTest {
 protected:
  // A generated model of `nodes` nodes and twice as many edges.
  std::string Generated(std::uint64_t nodes) {
    const fs::path model = Scratch("generated") / "g.graphml";
    fs::create_directories(model.parent_path());
    const ToolRun run = RunTool({"-q", "generate", "-o", model.string(), "--nodes", std::to_string(nodes), "--edges",
                                 std::to_string(2 * nodes)});
    EXPECT_EQ(run.status, 0) << run.err;
    return model.string();
  }
};

TEST_F(ZepgraphPicture, ZepgraphDrawsEveryNodeEdgeAndFinding) {
  const fs::path svg = Scratch("demo.svg");
  const ToolRun run = RunTool(Example({"render", kExampleModel.string(), "-o", svg.string(), "--engine", "zepgraph"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("(3 graphs, 11 nodes, 8 findings, drawn by zepgraph)"), std::string::npos) << run.out;
  const std::string text = ReadFile(svg);
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_EQ(Occurrences(text, "<g class=\"node\""), 11u);
  EXPECT_EQ(Occurrences(text, "<g class=\"graph\""), 3u);
  EXPECT_NE(text.find("pipeline/subgraph_0"), std::string::npos);   // the held graph's frame
  EXPECT_NE(text.find("holds graph subgraph_0"), std::string::npos);
  EXPECT_NE(text.find("stroke:#c0392b"), std::string::npos);        // the type mismatch
  EXPECT_NE(text.find("stroke:#e67e22"), std::string::npos);        // unconnected ports, the cycle
  EXPECT_NE(text.find("vision$unsigned short"), std::string::npos);  // port rows of a small picture
  EXPECT_EQ(Occurrences(text, "<g"), Occurrences(text, "</g>"));
}

TEST_F(ZepgraphPicture, LargeModelsAreDrawnByZepgraphAndRefusedAsPng) {
  const std::string model = Generated(400);
  const fs::path svg = Scratch("large.svg");
  const ToolRun run = RunTool(Example({"render", model, "-o", svg.string()}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("400 nodes"), std::string::npos);
  EXPECT_NE(run.out.find("drawn by zepgraph"), std::string::npos) << run.out;
  EXPECT_EQ(Occurrences(ReadFile(svg), "<g class=\"node\""), 400u);

  const ToolRun png = RunTool(Example({"render", model, "-o", Scratch("large.png").string()}));
  EXPECT_EQ(png.status, 2);
  EXPECT_NE(png.err.find("--around NODE --depth K"), std::string::npos) << png.err;
  EXPECT_FALSE(fs::exists(Scratch("large.png")));

  // A part of it is small enough for dot again, and is a picture of its own.
  if (::access("/usr/bin/dot", X_OK) == 0) {
    const ToolRun part = RunTool(Example({"render", model, "-o", Scratch("part.svg").string(), "--level", "2..3"}));
    ASSERT_EQ(part.status, 0) << part.err;
    EXPECT_NE(part.out.find("drawn by dot"), std::string::npos) << part.out;
  }
}

TEST_F(ZepgraphPicture, PartsOfTheModel) {
  struct Case {
    std::vector<std::string> options;
    std::string summary;  // graphs, nodes and the findings about what is drawn
  };
  // pipeline: overlay and camera (level 0) feed subgraph_0 (1), which feeds preview; camera also
  // feeds mask (both sinks, level 2). subgraph_0 holds denoise -> mix. Findings: mask's open
  // output, the mismatched edge camera -> subgraph_0, denoise's open input, mix's open input and
  // output (and three in control, which no part here draws).
  const std::vector<Case> cases = {
      {{"--around", "n21"}, "(1 graph, 4 nodes, 1 finding,"},
      {{"--around", "n21", "--depth", "2"}, "(1 graph, 5 nodes, 2 findings,"},
      {{"--around", "n21", "--across-subgraphs"}, "(2 graphs, 6 nodes, 4 findings,"},
      {{"--around", "n3", "--across-subgraphs", "--depth", "2"}, "(2 graphs, 6 nodes, 4 findings,"},
      {{"--graph", "pipeline", "--around", "n21", "--across-subgraphs"}, "(2 graphs, 6 nodes, 4 findings,"},
      {{"--graph", "pipeline", "--level", "2..2"}, "(1 graph, 2 nodes, 1 finding,"},
      {{"--graph", "pipeline", "--level", "1.."}, "(1 graph, 3 nodes, 1 finding,"},
      {{"--around", "n1", "--level", "..0"}, "(1 graph, 1 node, 0 findings,"},
      {{"--graph", "control"}, "(1 graph, 4 nodes, 3 findings,"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& option : c.options) line += option + " ";
    SCOPED_TRACE(line);
    std::vector<std::string> args{"render", kExampleModel.string(), "-o", Scratch("part.svg").string(), "--engine", "zepgraph"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(Example(args));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.summary), std::string::npos) << run.out;
    const std::size_t nodes = std::stoul(c.summary.substr(c.summary.find(", ") + 2));
    EXPECT_EQ(Occurrences(ReadFile(Scratch("part.svg")), "<g class=\"node\""), nodes);
  }
  // The DOT text holds the part only.
  const ToolRun dot = RunTool(Example({"-q", "render", kExampleModel.string(), "-o", Scratch("part.dot").string(), "--around", "n4"}));
  ASSERT_EQ(dot.status, 0) << dot.err;
  const std::string text = ReadFile(Scratch("part.dot"));
  EXPECT_NE(text.find("g0:n4\""), std::string::npos);
  EXPECT_NE(text.find(":n1\""), std::string::npos);
  EXPECT_EQ(text.find(":n6\""), std::string::npos) << text;
}

// Pictures of the stored positions: those of a saved layered layout give the same boxes.
TEST_F(ZepgraphPicture, StoredPositions) {
  const fs::path laid = Scratch("laid") / "demo.graphml";
  fs::create_directories(laid.parent_path());
  ASSERT_EQ(RunTool(Example({"-q", "layout", "--layered", kExampleModel.string(), "-o", laid.string()})).status, 0);
  auto boxes = [&](const std::string& positions) {
    const fs::path svg = Scratch(positions + ".svg");
    const ToolRun run = RunTool(Example({"-q", "render", laid.string(), "-o", svg.string(), "--engine", "zepgraph", "--positions", positions}));
    EXPECT_EQ(run.status, 0) << run.err;
    std::string rects;
    const std::string text = ReadFile(svg);
    for (std::size_t at = text.find("</title><rect "); at != std::string::npos; at = text.find("</title><rect ", at + 1)) {
      rects += text.substr(at, text.find("/>", at) - at) + "\n";
    }
    return rects;
  };
  const std::string stored = boxes("stored");
  EXPECT_EQ(Occurrences(stored, "<rect"), 11u);
  EXPECT_EQ(stored, boxes("layered"));
}

TEST_F(ZepgraphPicture, BadOptions) {
  struct Case {
    std::vector<std::string> options;
    std::string inErr;
  };
  const std::vector<Case> cases = {
      {{"--level", "3..1"}, "empty range"},
      {{"--level", "a..b"}, "--level wants A..B"},
      {{"--depth", "2"}, "--depth requires --around"},
      {{"--around", "n404"}, "no node with GraphML id \"n404\""},
      {{"--engine", "neato"}, "--engine is auto, dot or zepgraph"},
      {{"--positions", "random"}, "--positions is layered or stored"},
      {{"--level", "9.."}, "holds no node"},
      {{"--max-objects", "10"}, "11 nodes and 9 edges, more than the 10 objects a picture may hold (--max-objects): pick a part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inErr);
    std::vector<std::string> args{"render", kExampleModel.string(), "-o", Scratch("bad.svg").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(Example(args));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
  }
}

// A dot that fails the way a real one does on a model too large for it.
TEST_F(ZepgraphPicture, AFailingDotSaysHowAndWhy) {
  struct Case {
    std::string script;
    std::string inErr;
  };
  const std::vector<Case> cases = {
      {"kill -KILL $$", "killed by signal 9 (SIGKILL), most likely by the system for running out of memory"},
      {"kill -SEGV $$", "crashed with signal 11 (SIGSEGV)"},
      {"exit 3", "failed with exit status 3"},
  };
  const fs::path bin = Scratch("bin");
  fs::create_directories(bin);
  const char* path = std::getenv("PATH");
  const std::string saved = path != nullptr ? path : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    {
      std::ofstream fake(bin / "dot");
      fake << "#!/bin/sh\ncat > /dev/null\n" << c.script << "\n";
    }
    ::chmod((bin / "dot").c_str(), 0755);
    ::setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    const ToolRun run = RunTool(Example({"render", kExampleModel.string(), "-o", Scratch("demo.svg").string(), "--engine", "dot"}));
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--level A..B"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Scratch("demo.svg")));
  }
}

}  // namespace
