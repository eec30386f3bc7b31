// Reading a model through its public interfaces: graphs, nodes, edges, ports and property texts
// as plain lists, the subgraph node that holds each graph, and enumerators over chosen items.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tool.h"
#include "zep/zep.h"
#include "zephost/counted.h"

namespace zepgraph {

// "" for a null text.
inline std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Every graph of the model in EnumGraphs order: top-level graphs, then the subgraphs.
std::vector<ZEPPtr<IZEPGraph>> AllGraphs(IZEPGraphModel* model);
// The top-level graphs, in GraphML-id order.
std::vector<ZEPPtr<IZEPGraph>> TopLevelGraphs(IZEPGraphModel* model);
// Nodes and edges of a graph, ascending id.
std::vector<ZEPPtr<IZEPNode>> Nodes(IZEPGraph* graph);
std::vector<ZEPPtr<IZEPEdge>> Edges(IZEPGraph* graph);

using zephost::Drain;

struct PropertyText {
  std::string nameSpace;
  std::string name;
  std::string fullName;
  std::int32_t dataType = ZEP_DATA_TYPE_UNSET;
  std::optional<std::string> value;  // empty when GetPropertyValueText fails
};

// The properties that hold a value in `container`, ascending property id.
std::vector<PropertyText> Properties(IZEPPropertyModel* container);
// One value as text, or nothing.
std::optional<std::string> PropertyValue(IZEPPropertyModel* container, const char* nameSpace, const char* name);

// The subgraph node that holds each subgraph of the model, and the graph that holds that node.
struct Holder {
  IZEPNode* node = nullptr;
  IZEPGraph* graph = nullptr;
};

class ModelIndex {
 public:
  explicit ModelIndex(IZEPGraphModel* model);

  const std::vector<ZEPPtr<IZEPGraph>>& Graphs() const { return graphs_; }
  // Null node when the graph is top-level (or not held by any node of the model).
  Holder HolderOf(IZEPGraph* graph) const;
  // "pipeline", "pipeline/subgraph_0": the names of the enclosing graphs and the graph.
  std::string PathOf(IZEPGraph* graph) const;

 private:
  std::vector<ZEPPtr<IZEPGraph>> graphs_;
  std::map<IZEPGraph*, Holder> holders_;
};

// The graph of that name: top-level graphs first, then subgraphs. Throws a usage error.
ZEPPtr<IZEPGraph> GraphByName(IZEPGraphModel* model, const std::string& name);
// The node or edge of that GraphML id in `graph`. Throws a usage error.
ZEPPtr<IZEPNode> NodeByGraphmlId(IZEPGraph* graph, const std::string& id);
ZEPPtr<IZEPEdge> EdgeByGraphmlId(IZEPGraph* graph, const std::string& id);

// "3 nodes", "1 node".
std::string Plural(std::size_t count, const char* one, const char* many);

// "n3 (blur_3)" for messages.
std::string Describe(IZEPNode* node);
// "e7 n1:0 -> n2:1".
std::string Describe(IZEPEdge* edge);

using NodeList = zephost::ItemEnum<IZEPNodeEnum, IZEPNode>;
using EdgeList = zephost::ItemEnum<IZEPEdgeEnum, IZEPEdge>;

}  // namespace zepgraph
