// The commands of zepgraph. Each takes the global options and its own arguments, writes its
// result to standard output and returns the exit status (or throws ToolError).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session.h"

namespace zepgraph {

struct InfoArgs {
  std::string file;
};
struct DumpArgs {
  std::string file;
};
struct CheckArgs {
  std::string file;
  bool json = false;
  std::uint32_t failOn = 2;
};
struct SortArgs {
  std::string file;
  std::string graph;  // empty: every graph
  bool json = false;
};
struct LayoutArgs {
  std::string file;
  std::string out;  // empty: print only
  bool layered = false;  // the reference host's layered layout instead of the custom layout
  bool json = false;
};
struct ConvertArgs {
  std::string in;
  std::string out;
};
struct CollapseArgs {
  std::string file;
  std::string graph;
  std::vector<std::string> nodes;
  std::string out;
};
struct ExpandArgs {
  std::string file;
  std::string graph;
  std::string node;
  std::string out;
};
struct CopyArgs {
  std::string file;
  std::string graph;
  std::vector<std::string> nodes;
  std::vector<std::string> edges;
};
struct PasteArgs {
  std::string file;
  std::string graph;
  std::string textFile = "-";
  std::string out;
};
struct RenderArgs {
  std::string file;
  std::string out;
  std::string graph;   // empty: every graph
  std::string around;  // GraphML id of a node: only its neighbourhood
  std::uint32_t depth = 1;
  bool acrossSubgraphs = false;
  std::string levels;  // "A..B"
  std::string engine = "auto";        // auto, dot or zepgraph
  std::string positions = "layered";  // layered or stored
  std::uint64_t maxObjects = 600'000;  // nodes and edges of the largest picture drawn
};
struct ExportArgs {
  std::string file;
  std::string out;
};
struct ViewArgs {
  std::string file;
  std::string out;
};
struct GenerateArgs {
  std::string out;
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  std::uint64_t seed = 1;
};

int RunInfo(const GlobalOptions& options, const InfoArgs& args);
int RunDump(const GlobalOptions& options, const DumpArgs& args);
int RunCheck(const GlobalOptions& options, const CheckArgs& args);
int RunSort(const GlobalOptions& options, const SortArgs& args);
int RunLayout(const GlobalOptions& options, const LayoutArgs& args);
int RunLayered(const GlobalOptions& options, const LayoutArgs& args);
int RunConvert(const GlobalOptions& options, const ConvertArgs& args);
int RunCollapse(const GlobalOptions& options, const CollapseArgs& args);
int RunExpand(const GlobalOptions& options, const ExpandArgs& args);
int RunCopy(const GlobalOptions& options, const CopyArgs& args);
int RunPaste(const GlobalOptions& options, const PasteArgs& args);
int RunRender(const GlobalOptions& options, const RenderArgs& args);
int RunExport(const GlobalOptions& options, const ExportArgs& args);
int RunView(const GlobalOptions& options, const ViewArgs& args);
int RunGenerate(const GlobalOptions& options, const GenerateArgs& args);

// Prints "saved: <file>" for each file a save wrote, the main document first.
void PrintSaved(const std::vector<std::string>& files);

}  // namespace zepgraph
