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

// Calls `visit` with each node or edge of a graph in the order of Nodes and Edges, without
// collecting them first.
template <class Enum, class Item, class Visit>
void ForEach(Enum* items, Visit&& visit) {
  if (items == nullptr) return;
  Item* item = nullptr;
  for (ZEPResult r = items->GetFirst(&item); r == S_OK; r = items->GetNext(&item)) visit(item);
}
template <class Visit>
void ForEachNode(IZEPGraph* graph, Visit&& visit) {
  ZEPPtr<IZEPNodeEnum> nodes;
  const ZEPResult result = graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid());
  if (ZEPFailed(result)) Failure("cannot list the nodes of graph " + Text(graph->GetName()) + ": " + Why(result));
  ForEach<IZEPNodeEnum, IZEPNode>(nodes.Get(), visit);
}
template <class Visit>
void ForEachEdge(IZEPGraph* graph, Visit&& visit) {
  ZEPPtr<IZEPEdgeEnum> edges;
  const ZEPResult result = graph->CreateInstance(&GUID_F380EC33, edges.PutVoid());
  if (ZEPFailed(result)) Failure("cannot list the edges of graph " + Text(graph->GetName()) + ": " + Why(result));
  ForEach<IZEPEdgeEnum, IZEPEdge>(edges.Get(), visit);
}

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
// A whole number as the whole text, or nothing ("12", not "12 " or "1.5").
std::optional<std::int64_t> Integer(const std::optional<std::string>& text);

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
