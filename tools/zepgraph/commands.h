// The commands of zepgraph. Each takes the global options and its own arguments, writes its
// result to standard output and returns the exit status (or throws ToolError).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session.h"
#include "zephost/graphml_import.h"

namespace CLI {
class App;
}

namespace zepgraph {

struct InfoArgs {
  std::string file;
  bool json = false;
};
struct DumpArgs {
  std::string file;
  std::string out = "-";
  bool json = false;  // JSON is the only form; the flag is accepted for symmetry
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
  std::string graph;     // empty: every top-level graph
  bool flatten = false;  // subgraph contents in the top-level graph, with their holder as "parent"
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
struct DiffArgs {
  std::vector<std::string> files;  // A B, or with git: git's seven arguments of an external diff
  bool json = false;
  bool byName = false;  // what the ids do not match is matched by name (nodes) and ends (edges)
  bool git = false;
};

struct ImportArgs {
  std::string in;
  std::string out;
  std::string undirected = "refuse";
  zephost::GraphmlImportOptions options;
};
void AddImportOptions(CLI::App* command, ImportArgs& args);

int RunInfo(const GlobalOptions& options, const InfoArgs& args);
int RunDump(const GlobalOptions& options, const DumpArgs& args);
int RunCheck(const GlobalOptions& options, const CheckArgs& args);
int RunSort(const GlobalOptions& options, const SortArgs& args);
int RunLayout(const GlobalOptions& options, const LayoutArgs& args);
int RunConvert(const GlobalOptions& options, const ConvertArgs& args);
int RunCollapse(const GlobalOptions& options, const CollapseArgs& args);
int RunExpand(const GlobalOptions& options, const ExpandArgs& args);
int RunCopy(const GlobalOptions& options, const CopyArgs& args);
int RunPaste(const GlobalOptions& options, const PasteArgs& args);
int RunRender(const GlobalOptions& options, const RenderArgs& args);
int RunExport(const GlobalOptions& options, const ExportArgs& args);
int RunView(const GlobalOptions& options, const ViewArgs& args);
int RunGenerate(const GlobalOptions& options, const GenerateArgs& args);
int RunImport(const GlobalOptions& options, ImportArgs args);
int RunDiff(const GlobalOptions& options, const DiffArgs& args);

// The files a save wrote (Session::Save), the main document first.
std::vector<std::string> MainFirst(const std::vector<std::string>& files);
// Prints "saved: <file>" for each file a save wrote, the main document first.
void PrintSaved(const std::vector<std::string>& files);

}  // namespace zepgraph
