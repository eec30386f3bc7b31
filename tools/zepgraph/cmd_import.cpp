// import: standard GraphML (networkx, igraph, yEd, Gephi, zepgraph export) read by the reference
// host's importer into a new model, saved in the native dialect. The mapping is in docs/cli.md.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

#include "commands.h"
#include "model_access.h"
#include "zephost/graphml_import.h"

namespace zepgraph {

// Takes the import command from its options to a saved model. The defaults shown for the options
// are the values already in the ImportArgs passed in, and parsing writes back into that same
// object, so it must outlive the parse. RunImport then turns the undirected word into the
// importer's enum, rejects an unusable output path before the input is read, imports into the
// session's model and saves it once the import has succeeded.
void AddImportOptions(CLI::App* command, ImportArgs& args) {
  command->add_option("IN", args.in, "the standard GraphML file")->required();
  command->add_option("-o,--output", args.out, "where to save the model (.graphml)")->required();
  command->add_option("--plugin-key", args.options.pluginKey, "data key (attr.name) of a node's plugin")
      ->default_val(args.options.pluginKey);
  command->add_option("--type-key", args.options.typeKey, "data key (attr.name) of a node's type")
      ->default_val(args.options.typeKey);
  command->add_option("--name-key", args.options.nameKey, "data key (attr.name) of a node's name; without it name, then label, then the id")
      ->default_val(args.options.nameKey);
  command->add_option("--default-plugin", args.options.defaultPlugin, "plugin of nodes without plugin data")
      ->default_val(args.options.defaultPlugin);
  command->add_option("--default-type", args.options.defaultType, "type of nodes without type data")
      ->default_val(args.options.defaultType);
  command->add_option("--namespace", args.options.nameSpace,
                      "namespace segment (below all::node, all::edge, all::graph) of the other data keys")
      ->default_val(args.options.nameSpace);
  command->add_option("--undirected", args.undirected, "undirected edges: refuse, or as-written (source to target)")
      ->default_val(args.undirected)
      ->check(CLI::IsMember({"refuse", "as-written"}));
}

int RunImport(const GlobalOptions& options, ImportArgs args) {
  // The option's check admits just two words, so whatever is not "as-written" means refuse. args
  // is a copy, so setting the enum in it does not reach the caller.
  args.options.undirected =
      args.undirected == "as-written" ? zephost::UndirectedEdges::AsWritten : zephost::UndirectedEdges::Refuse;
  std::error_code error;
  // Compares the files themselves, not the spelling: "m.graphml" and "./m.graphml" are the same
  // file. exists comes first because a new output has nothing to compare with; with the error_code
  // overloads a missing input gives false here and is left to the importer to report.
  if (std::filesystem::exists(args.out, error) && std::filesystem::equivalent(args.in, args.out, error)) {
    UsageError("refusing to overwrite the input \"" + args.in + "\" with the imported model");
  }
  // Said before the file is read: an import of a large file is not spent on an output that
  // cannot be written.
  const std::filesystem::path directory = std::filesystem::absolute(args.out).parent_path();
  // The path was made absolute first because the parent of a bare "m.graphml" is empty, which
  // would not count as a directory; made absolute, it is the current directory.
  if (!std::filesystem::is_directory(directory, error)) {
    Failure("cannot save \"" + args.out + "\": the directory " + directory.string() + " does not exist");
  }
  Session session(options);
  const ZEPPtr<IZEPDebugMessage> messages = zephost::QueryService<IZEPDebugMessage>(session.Context(), GUID_48846183);
  const Stopwatch stopwatch;
  const zephost::GraphmlImportResult result =
      zephost::ImportGraphmlFile(session.Model(), args.in.c_str(), args.options, messages.Get());
  // The time is reported before the result is looked at, so a failed import is timed too.
  session.Timing("importing " + args.in, stopwatch.Seconds());
  if (ZEPFailed(result.code)) {
    Failure("cannot import \"" + args.in + "\": " + result.message + " [" + ResultName(result.code) + "]");
  }
  std::cout << "imported: " << args.in << " (" << Plural(result.graphs, "graph", "graphs") << ", "
            << Plural(result.nodes, "node", "nodes") << ", " << Plural(result.edges, "edge", "edges") << ", "
            << Plural(result.ports, "port", "ports") << " added";
  if (result.ignoredKeys != 0) std::cout << ", " << Plural(result.ignoredKeys, "key", "keys") << " ignored";
  std::cout << ")\n";
  PrintSaved(session.Save(args.out));
  return kExitOk;
}

}  // namespace zepgraph
