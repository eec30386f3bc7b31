// Standard GraphML into a graph model: the reader behind `zepgraph import`, for any host.
//
//   zephost::GraphmlImportOptions options;          // data keys "plugin" and "node_type"
//   zephost::GraphmlImportResult result =
//       zephost::ImportGraphmlFile(model.Get(), "from-networkx.graphml", options, messages);
//   if (ZEPFailed(result.code)) { ... result.message ... }
//   model->Save("model.graphml");                    // the native dialect
//
// It reads what networkx, igraph, yEd, Gephi and `zepgraph export` write: the GraphML namespace,
// typed keys (boolean, int, long, float, double, string), graphs with edgedefault, graphs nested
// in nodes, port elements and the edge attributes sourceport and targetport. The model is built
// through its public interfaces: each top-level graph of the file becomes a new top-level graph
// of the model, each nested graph the subgraph of a subgraph node. How data keys, ports and
// names are mapped is documented in docs/cli.md (command import).
//
// Input is bounded like the native reader's (2 GiB of text, 1 MiB per attribute, 1024 levels of
// elements, 64 levels of nested graphs, 4096 ports per direction of a node). A fault fails the
// import with a result code and a message that says where; what was built so far is not added
// to the model. Keys that carry no standard data (yEd's graphics, say) are skipped with one
// notice each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zep/model.h"
#include "zephost/host.h"

namespace zephost {

// What an undirected edge (edgedefault="undirected", directed="false") becomes.
enum class UndirectedEdges : std::uint8_t {
  Refuse,     // the import fails and says so
  AsWritten,  // from its source to its target, as the file lists them
};

struct GraphmlImportOptions {
  // The data keys (by attr.name) whose values give a node's plugin and node type; the full names
  // "all::node::plugin" and "all::node::node_type" are always understood as well.
  std::string pluginKey = "plugin";
  std::string typeKey = "node_type";
  // The type of a node without those data.
  std::string defaultPlugin = "graphml";
  std::string defaultType = "node";
  // The data key whose value names a node ("all::node::object_name" always does); without it
  // the value of "name" (igraph), else "label" (Gephi), else the node's id names it.
  std::string nameKey = "object_name";
  // The name of a top-level graph without id; empty: the file's name up to its first ".", or
  // "graph" for a text. Further graphs without id get "_1", "_2", ...
  std::string graphName;
  // The namespace segment below "all::graph", "all::node" and "all::edge" that receives the
  // data keys that are no property of the model.
  std::string nameSpace = "graphml";
  UndirectedEdges undirected = UndirectedEdges::Refuse;
};

struct GraphmlImportResult {
  ZEPResult code = S_OK;   // S_OK, or the failure: ZEP_E_INVALID_DATA for a malformed or refused file
  std::string message;     // what went wrong, for people; empty on success
  std::size_t graphs = 0;  // graphs built, subgraphs included
  std::size_t nodes = 0;
  std::size_t edges = 0;
  std::size_t ports = 0;
  std::size_t ignoredKeys = 0;  // keys skipped with a notice
};

// Reads a standard GraphML text into `model` (no NUL byte needed at its end). Notices and the
// failure go to `messages` when given. Never throws.
ZEPHOST_API GraphmlImportResult ImportGraphml(IZEPGraphModel* model, std::string_view text,
                                              const GraphmlImportOptions& options, IZEPDebugMessage* messages);
// The same from a file.
ZEPHOST_API GraphmlImportResult ImportGraphmlFile(IZEPGraphModel* model, const char* path,
                                                  const GraphmlImportOptions& options, IZEPDebugMessage* messages);

// True when the text (a file's first few kilobytes serve) starts a standard GraphML document:
// a "graphml" root element in the GraphML namespace. The native dialect has no namespace.
ZEPHOST_API bool LooksLikeStandardGraphml(std::string_view head);

}  // namespace zephost
