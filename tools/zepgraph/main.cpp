// zepgraph: loads a model of data-flow graphs with its plugin configuration, checks, sorts,
// lays out, edits, converts and draws it. Its manual is docs/cli.md.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "commands.h"

namespace {

using namespace zepgraph;

// Ends in the middle of a sentence: DeclareGlobalOptions appends the place of the manual and a
// full stop. The statuses listed here are plain text, so they have to be kept in step with the
// kExit constants by hand.
constexpr const char* kFooter =
    "Exit status: 0 success, 1 findings at or above the check threshold (diff: the models differ),\n2 usage error, "
    "3 a model or configuration that could not be loaded or saved, or a failed operation.\n"
    "Graphs are named by name or path (pipeline/subgraph_0), nodes and edges by GraphML id. The manual: ";

// Counts the insertions, deletions and replacements that turn a into b, keeping one row of the
// usual table instead of all of them. After round i, row[j] is the distance between the first i
// letters of a and the first j of b. Two swapped letters count as 2: "sotr" against "sort" gives
// 2.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous round's row[j - 1], which the inner loop has already overwritten when it
    // is needed; `above` saves the next one before row[j] changes.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Lowercase(std::string text) {
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // beyond ASCII can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// CLI11 only says that a command is required when the word is no command: name the word and,
// when one is near it (a slip of a letter or two, or of case), the command it is closest to.
void RequireKnownCommand(CLI::App& app, int argc, char** argv) {
  std::string word;
  // Finds the first argument that is neither an option nor the value of --config. An empty
  // argument counts as a word here but leaves `word` empty, so the search goes on.
  for (int i = 1; i < argc && word.empty(); ++i) {
    const std::string argument = argv[i];
    // Only the separate form needs the skip; "--config=dir" is a single argument that starts with
    // a dash and is passed over as an option.
    if (argument == "--config") ++i;  // its value
    else if (argument.empty() || argument[0] != '-') word = argument;
  }
  // Nothing to judge, as with --help or --version alone: the parse deals with it.
  if (word.empty()) return;
  std::string closest, names;
  std::size_t best = SIZE_MAX;
  // The filter that accepts everything is needed: without one, get_subcommands returns the
  // commands already parsed, and nothing has been parsed yet.
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    const std::string& name = command->get_name();
    // The comparison is exact, so "CHECK" is not accepted as a command, but its lowercase form has
    // distance 0 and "check" is suggested.
    if (name == word) return;
    names += (names.empty() ? "" : ", ") + name;
    const std::size_t distance = EditDistance(Lowercase(word), name);
    // With equal distances the command declared first stays the suggestion.
    if (distance < best) best = distance, closest = name;
  }
  // The second condition keeps very short words from matching by chance: "sr" is 2 edits from
  // "sort", but that is as many as it has letters, so nothing is suggested.
  const bool near = best <= 2 && best < word.size();
  UsageError("unknown command \"" + word + "\"" + (near ? "; did you mean \"" + closest + "\"?" : std::string()) +
             " (commands: " + names + ")");
}

// A whole number from `least` to `most`, in decimal digits. CLI11 alone reads "-5" given to an
// unsigned option as its wrap-around, "010" as octal and a number beyond 64 bits as the largest
// one, and answers a word with "not in range". The help shows a range narrower than 32 bits.
CLI::Validator WholeNumber(std::uint64_t least, std::uint64_t most) {
  // The full 32-bit range does not count as narrow, so --depth shows no range in the help while
  // --fail-on shows "UINT in [0 - 1000000]".
  const bool narrow = most < std::numeric_limits<std::uint32_t>::max();
  return CLI::Validator(
      [least, most](std::string& text) -> std::string {
        std::uint64_t value = 0;
        const char* end = text.data() + text.size();
        const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        const std::from_chars_result read = std::from_chars(text.data(), end, value);
        // An empty returned text tells CLI11 that the value is accepted, and any other text is the
        // error it reports. With bounds 1 and 100000000, "0" is read without error but refused as
        // below `least`.
        if (!digits || read.ec != std::errc() || read.ptr != end || value < least || value > most) {
          return "\"" + text + "\" is not a whole number from " + std::to_string(least) + " to " + std::to_string(most);
        }
        // Writing into the text works because the options attach this validator with transform;
        // check would discard the change. "010" goes on as "10" and is then read as ten.
        text = std::to_string(value);  // without leading zeros, which CLI11 reads as octal
        return std::string();
      },
      narrow ? "UINT in [" + std::to_string(least) + " - " + std::to_string(most) + "]" : std::string());
}

// As an upper bound this leaves only the limit of 64 bits, which from_chars enforces by reporting
// an error beyond it.
constexpr std::uint64_t kAnyNumber = std::numeric_limits<std::uint64_t>::max();

// Like the other functions of this kind, binds each option to a field by reference. The parse
// writes into the struct later, so the struct must stay where it is until the command has run.
void InfoOptions(CLI::App* command, InfoArgs& info) {
  command->add_option("FILE", info.file, "main .graphml document")->required();
  command->add_flag("--json", info.json, "JSON output");
}

void DumpOptions(CLI::App* command, DumpArgs& dump) {
  command->add_option("FILE", dump.file, "main .graphml document")->required();
  command->add_flag("--json", dump.json, "JSON output (the only form; accepted for symmetry)");
  command->add_option("-o,--output", dump.out, "where to write it; - (the default) is standard output");
}

void CheckOptions(CLI::App* command, CheckArgs& check) {
  command->add_option("FILE", check.file, "main .graphml document")->required();
  command->add_flag("--json", check.json, "JSON output");
  // The default also stands in CheckArgs; a change has to be made in both places.
  command->add_option("--fail-on", check.failOn, "exit 1 when a finding has this level or a higher one")
      ->default_val(2)
      ->transform(WholeNumber(0, 1000000));
}

void SortOptions(CLI::App* command, SortArgs& sort) {
  command->add_option("FILE", sort.file, "main .graphml document")->required();
  command->add_option("--graph", sort.graph, "only this graph (by name)");
  command->add_flag("--json", sort.json, "JSON output");
}

void LayoutOptions(CLI::App* command, LayoutArgs& layout) {
  command->add_option("FILE", layout.file, "main .graphml document")->required();
  command->add_option("-o,--output", layout.out, "save the laid-out model here (.graphml)");
  command->add_flag("--layered", layout.layered, "the layered layout: levels of the sort as columns, from left to right");
  command->add_flag("--json", layout.json, "JSON output");
}

void ConvertOptions(CLI::App* command, ConvertArgs& convert) {
  command->add_option("IN", convert.in, "main .graphml document")->required();
  command->add_option("OUT", convert.out, "where to save it (.graphml)")->required();
}

void CollapseOptions(CLI::App* command, CollapseArgs& collapse) {
  command->add_option("FILE", collapse.file, "main .graphml document")->required();
  command->add_option("--graph", collapse.graph, "the graph (by name)")->required();
  // The delimiter splits one argument into several ids: "n1,n2" fills the vector with two entries.
  // An id that contains a comma therefore cannot be given.
  command->add_option("--nodes", collapse.nodes, "GraphML ids of the nodes, comma-separated")
      ->required()
      ->delimiter(',');
  command->add_option("-o,--output", collapse.out, "where to save the result (.graphml)")->required();
}

void ExpandOptions(CLI::App* command, ExpandArgs& expand) {
  command->add_option("FILE", expand.file, "main .graphml document")->required();
  command->add_option("--graph", expand.graph, "the graph (by name)")->required();
  command->add_option("--node", expand.node, "GraphML id of the subgraph node")->required();
  command->add_option("-o,--output", expand.out, "where to save the result (.graphml)")->required();
}

void CopyOptions(CLI::App* command, CopyArgs& copy) {
  command->add_option("FILE", copy.file, "main .graphml document")->required();
  command->add_option("--graph", copy.graph, "the graph (by name)")->required();
  // Neither list is required, so the parse also accepts a copy command with no nodes and no edges.
  command->add_option("--nodes", copy.nodes, "GraphML ids of nodes, comma-separated")->delimiter(',');
  command->add_option("--edges", copy.edges, "GraphML ids of edges, comma-separated")->delimiter(',');
}

void PasteOptions(CLI::App* command, PasteArgs& paste) {
  command->add_option("FILE", paste.file, "main .graphml document")->required();
  command->add_option("--graph", paste.graph, "the graph (by name)")->required();
  command->add_option("--text-file", paste.textFile, "file holding the text; - reads standard input")
      ->default_val("-");
  command->add_option("-o,--output", paste.out, "where to save the result (.graphml)")->required();
}

void RenderOptions(CLI::App* command, RenderArgs& render) {
  command->add_option("FILE", render.file, "main .graphml document")->required();
  command->add_option("-o,--output", render.out, "the picture: .dot, .svg or .png")->required();
  command->add_option("--graph", render.graph, "only this graph (by name)");
  // Kept in a variable so that --depth and --across-subgraphs can be tied to it: giving either
  // without --around is a usage error instead of being silently ignored.
  CLI::Option* around = command->add_option("--around", render.around, "only the neighbourhood of this node (GraphML id)");
  command->add_option("--depth", render.depth, "with --around: how many edges away")
      ->default_val(1)
      ->transform(WholeNumber(0, std::numeric_limits<std::uint32_t>::max()))
      ->needs(around);
  command->add_flag("--across-subgraphs", render.acrossSubgraphs, "with --around: into held graphs and out to holders")->needs(around);
  command->add_option("--level", render.levels, "only the levels A..B of the sort (A.., ..B, A)");
  // The engine and the positions are taken as plain text, so a misspelt choice passes the parse
  // and reaches RunRender.
  command->add_option("--engine", render.engine, "auto (dot for small pictures), dot, or zepgraph (.svg)")->default_val("auto");
  command->add_option("--positions", render.positions, "zepgraph's pictures: layered, or the stored ones")->default_val("layered");
  command->add_option("--max-objects", render.maxObjects, "refuse a picture of more nodes and edges")
      ->default_val(600000)
      ->transform(WholeNumber(1, 100000000));
}

void ExportOptions(CLI::App* command, ExportArgs& exported) {
  command->add_option("FILE", exported.file, "main .graphml document")->required();
  command->add_option("-o,--output", exported.out, "the standard GraphML file; - is standard output")->required();
  command->add_option("--graph", exported.graph, "only this graph and what it holds (by name or path)");
  command->add_flag("--flatten", exported.flatten, "subgraph contents in their top-level graph, with a \"parent\" datum: the holder's id");
}

void ViewOptions(CLI::App* command, ViewArgs& view) {
  command->add_option("FILE", view.file, "main .graphml document")->required();
  command->add_option("-o,--output", view.out, "the page (.html)")->required();
}

void GenerateOptions(CLI::App* command, GenerateArgs& generate) {
  command->add_option("-o,--output", generate.out, "where to save it (.graphml)")->required();
  // Zero is accepted for nodes and edges alike, and no relation between the two counts is checked
  // at this point.
  command->add_option("--nodes", generate.nodes, "number of nodes")->required()->transform(WholeNumber(0, kAnyNumber));
  command->add_option("--edges", generate.edges, "number of edges")->required()->transform(WholeNumber(0, kAnyNumber));
  command->add_option("--seed", generate.seed, "seed of the generator")->default_val(1)->transform(WholeNumber(0, kAnyNumber));
}

void DiffOptions(CLI::App* command, DiffArgs& diff) {
  // The vector takes any number of files from one up, because --git needs seven arguments where a
  // plain comparison needs two. The parse does not check the count against the mode.
  command->add_option("A B", diff.files, "the two main .graphml documents")->required();
  command->add_flag("--json", diff.json, "JSON output");
  command->add_flag("--by-name", diff.byName, "match nodes by name and edges by their ends where GraphML ids differ");
  command->add_flag("--git", diff.git, "take the arguments git gives an external diff driver");
}

// A command with the arguments its options fill, which outlive the parse, and its runner.
struct Command {
  // Owned by the CLI::App it was added to, so a Command must not be used after that app is gone.
  CLI::App* app;
  std::function<int(const GlobalOptions&)> run;
};

// Args is deduced from the options function, which ties a command to its struct at compile time.
// The runner is a free template parameter because its signature varies: RunImport takes its
// arguments by value, the others by const reference.
template <typename Args, typename Runner>
Command Declare(CLI::App& app, const char* name, const char* description, void (*options)(CLI::App*, Args&), Runner run) {
  // Shared ownership keeps the struct at one address while Command objects are copied into the
  // vector. The options hold references into it and the runner below holds the pointer, so what
  // the parse writes is what the runner reads.
  auto args = std::make_shared<Args>();
  CLI::App* command = app.add_subcommand(name, description);
  options(command, *args);
  return Command{command, [args, run](const GlobalOptions& global) { return run(global, *args); }};
}

// In the order of the help.
std::vector<Command> DeclareCommands(CLI::App& app) {
  // To add a command, add an entry here with its options function and runner; Run finds it through
  // the vector. The order also decides how RequireKnownCommand lists the names and which of two
  // equally close ones it suggests.
  return {
      Declare(app, "info", "model name, load result, graphs, subgraph nodes, plugins and node types", InfoOptions, RunInfo),
      Declare(app, "dump", "the whole model as JSON", DumpOptions, RunDump),
      Declare(app, "check", "the semantic rule check of every top-level graph", CheckOptions, RunCheck),
      Declare(app, "sort", "the hierarchical sort: levels and cycle roots", SortOptions, RunSort),
      Declare(app, "layout", "the custom layout: boxes and node positions", LayoutOptions, RunLayout),
      Declare(app, "convert", "load a model and save it again", ConvertOptions, RunConvert),
      Declare(app, "collapse", "turn nodes of a graph into one subgraph node", CollapseOptions, RunCollapse),
      Declare(app, "expand", "put the content of a subgraph node back into its graph", ExpandOptions, RunExpand),
      Declare(app, "copy", "print the copy-and-paste text of nodes and edges", CopyOptions, RunCopy),
      Declare(app, "paste", "paste a copy-and-paste text into a graph", PasteOptions, RunPaste),
      Declare(app, "render", "draw the model (.dot, .svg or .png): Graphviz for small pictures, its own SVG for large ones",
              RenderOptions, RunRender),
      Declare(app, "export", "the model as standard GraphML for other tools", ExportOptions, RunExport),
      Declare(app, "view", "one self-contained HTML page to explore the model in a browser", ViewOptions, RunView),
      Declare(app, "generate", "a reproducible synthetic model", GenerateOptions, RunGenerate),
      Declare(app, "import", "standard GraphML (networkx, igraph, yEd) as a model", AddImportOptions, RunImport),
      Declare(app, "diff", "what was added, removed and changed between two models", DiffOptions, RunDiff),
  };
}

void DeclareGlobalOptions(CLI::App& app, GlobalOptions& global) {
  const std::string manual = ManualPath();
  app.footer(kFooter + (manual.empty() ? std::string("docs/cli.md of the source distribution") : manual) + ".");
  // Exactly one command has to be given; none or two make the parse fail.
  app.require_subcommand(1);
  // Subcommands inherit this setting when they are created, so it has to be set before
  // DeclareCommands adds them.
  app.fallthrough();  // the global options may also follow the command
  app.set_version_flag("--version", ZEPGRAPH_VERSION);
  app.add_option("--config", global.configDir,
                 "base directory of a plugin configuration (its \"plugins\" and \"data_types\")");
  CLI::Option* verbose = app.add_flag("-v,--verbose", global.verbose, "also show traces and detail messages");
  CLI::Option* quiet = app.add_flag("-q,--quiet", global.quiet, "show errors only");
  // Giving both -v and -q is a usage error, so at most one of the two flags is set when a command
  // runs.
  verbose->excludes(quiet);
}

// Declares the options, parses the arguments and hands over to the runner of the chosen command.
// The app, the global options and the commands all live here, so the references made while
// declaring stay valid through the parse and the run.
int Run(int argc, char** argv) {
  CLI::App app{"Loads, checks, sorts, lays out, edits, converts and draws models of data-flow graphs.", "zepgraph"};
  GlobalOptions global;
  DeclareGlobalOptions(app, global);
  const std::vector<Command> commands = DeclareCommands(app);

  // Comes after the commands are declared, since it compares against their names, and before the
  // parse, which would otherwise report the unknown word first in its own terms.
  RequireKnownCommand(app, argc, argv);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 also throws for --help and --version; exit prints the fitting text and returns 0 for
    // these. Its various error codes are all mapped to the one usage status.
    const int status = app.exit(error);
    return status == 0 ? kExitOk : kExitUsage;
  }
  for (const Command& command : commands) {
    if (command.app->parsed()) return command.run(global);
  }
  // The parse has already insisted on one command, so this is only a fallback that gives the
  // function a result on every path.
  return kExitUsage;
}

}  // namespace

// Turns every outcome of Run into an exit status. Errors go to standard error, which keeps them
// out of JSON or other results on standard output.
int main(int argc, char** argv) {
  try {
    const int status = Run(argc, argv);
    // Output may still sit in the buffer, and a full disk can show only when it is written.
    // Without the flush and the test after it, a truncated result could end with status 0.
    std::cout.flush();
    if (!std::cout) {
      std::fprintf(stderr, "zepgraph: cannot write the output\n");
      return kExitFailure;
    }
    return status;
  } catch (const ToolError& error) {
    // What the command wrote before it failed goes out first, ahead of the message.
    std::cout.flush();
    std::fprintf(stderr, "zepgraph: %s\n", error.what());
    // The error carries its own status, so a usage error found while a command runs can be told
    // from a failed operation.
    return error.Status();
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, the base class of bad_alloc,
    // which would otherwise catch it. The fixed message needs no string to be built when memory is
    // short.
    std::fprintf(stderr, "zepgraph: out of memory\n");
    return kExitFailure;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zepgraph: %s\n", error.what());
    return kExitFailure;
  }
}
