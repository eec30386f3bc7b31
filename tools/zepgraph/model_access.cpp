/*
 * Turns the model's enumerators and lookups into vectors, strings and optionals for the rest of
 * the program. Lists of graphs, nodes and edges end in Failure when the model refuses them, a name
 * or id that matches nothing ends in UsageError, and a property that cannot be read is just an
 * empty optional. ModelIndex walks the whole model once, and its paths serve GraphByName when the
 * model's own lookup finds nothing.
 */
#include "model_access.h"

#include <charconv>

namespace zepgraph {

namespace {

std::vector<ZEPPtr<IZEPGraph>> GraphsOf(IZEPGraphModel* model, bool withSubgraphs) {
  ZEPPtr<IZEPGraphEnum> graphs;
  // Both calls fill the same kind of enumerator; only EnumGraphs brings in the subgraphs.
  const ZEPResult result = withSubgraphs ? model->EnumGraphs(&GUID_BA947A57, graphs.GetAddressOf())
                                         : model->CreateInstance(&GUID_BA947A57, graphs.PutVoid());
  if (ZEPFailed(result)) Failure("cannot list the graphs of the model: " + Why(result));
  return Drain<IZEPGraphEnum, IZEPGraph>(graphs.Get());
}

}  // namespace

std::vector<ZEPPtr<IZEPGraph>> AllGraphs(IZEPGraphModel* model) { return GraphsOf(model, true); }
std::vector<ZEPPtr<IZEPGraph>> TopLevelGraphs(IZEPGraphModel* model) { return GraphsOf(model, false); }

std::vector<ZEPPtr<IZEPNode>> Nodes(IZEPGraph* graph) {
  std::vector<ZEPPtr<IZEPNode>> nodes;
  nodes.reserve(static_cast<std::size_t>(graph->GetNodeCount()));
  // The visitor gets a raw pointer from the enumerator, so Share gives the list a counted
  // reference of its own that outlasts the enumeration.
  ForEachNode(graph, [&](IZEPNode* node) { nodes.push_back(ZEPPtr<IZEPNode>::Share(node)); });
  return nodes;
}

std::vector<ZEPPtr<IZEPEdge>> Edges(IZEPGraph* graph) {
  std::vector<ZEPPtr<IZEPEdge>> edges;
  edges.reserve(static_cast<std::size_t>(graph->GetEdgeCount()));
  ForEachEdge(graph, [&](IZEPEdge* edge) { edges.push_back(ZEPPtr<IZEPEdge>::Share(edge)); });
  return edges;
}

std::vector<PropertyText> Properties(IZEPPropertyModel* container) {
  std::vector<PropertyText> out;
  ZEPPtr<IZEPPropertyEnum> properties;
  // A container that cannot enumerate reads as one without properties, unlike the graph, node and
  // edge lists, which stop the program.
  if (ZEPFailed(container->EnumProperties(properties.GetAddressOf())) || !properties) return out;
  out.reserve(static_cast<std::size_t>(properties->GetCount()));
  IZEPProperty* property = nullptr;
  for (ZEPResult r = properties->GetFirst(&property); r == S_OK; r = properties->GetNext(&property)) {
    PropertyText entry;
    // The names are copied before the value is asked for, and the copies are what PropertyValue
    // receives, so a null namespace is passed on as "".
    entry.nameSpace = Text(property->GetNamespace());
    entry.name = Text(property->GetName());
    entry.fullName = Text(property->GetFullName());
    entry.dataType = property->GetDataType();
    // The text lives until the next conversion on this container: copy it at once.
    entry.value = PropertyValue(container, entry.nameSpace.c_str(), entry.name.c_str());
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<std::string> PropertyValue(IZEPPropertyModel* container, const char* nameSpace, const char* name) {
  const char* text = nullptr;
  // Failure gives nullopt, while success with a null text gives an engaged "", so callers can tell
  // the two apart.
  if (ZEPFailed(container->GetPropertyValueText(nameSpace, name, &text))) return std::nullopt;
  return Text(text);
}

// graphs_ keeps counted references, but each Holder keeps raw pointers and the node list of an
// iteration dies with it. The model must therefore outlive the index.
ModelIndex::ModelIndex(IZEPGraphModel* model) : graphs_(AllGraphs(model)) {
  for (const ZEPPtr<IZEPGraph>& graph : graphs_) {
    for (const ZEPPtr<IZEPNode>& node : Nodes(graph.Get())) {
      // A subgraph held by several nodes keeps the last one visited.
      if (IZEPGraph* held = node->GetSubgraph()) holders_[held] = Holder{node.Get(), graph.Get()};
    }
  }
}

Holder ModelIndex::HolderOf(IZEPGraph* graph) const {
  const auto found = holders_.find(graph);
  return found != holders_.end() ? found->second : Holder{};
}

std::string ModelIndex::PathOf(IZEPGraph* graph) const {
  // Built from the inside out: "subgraph_0" becomes "pipeline/subgraph_0" after one step, and the
  // next step finds no holder and stops.
  std::string path = Text(graph->GetName());
  // Bounded, so that a model whose holders form a loop cannot hang the program.
  for (std::size_t depth = 0; depth < graphs_.size(); ++depth) {
    // Among n graphs a chain without a loop has at most n - 1 holders, so the bound never shortens
    // a real path.
    const Holder holder = HolderOf(graph);
    if (holder.graph == nullptr) break;
    graph = holder.graph;
    path = Text(graph->GetName()) + "/" + path;
  }
  return path;
}

ZEPPtr<IZEPGraph> GraphByName(IZEPGraphModel* model, const std::string& name) {
  ZEPPtr<IZEPGraph> graph;
  // The index is built only when this lookup fails, as it visits every node of the model.
  if (ZEPSucceeded(model->FindGraphByName(name.c_str(), graph.GetAddressOf())) && graph) return graph;
  // A subgraph also goes by its path, as info and check show it: "pipeline/subgraph_0".
  const ModelIndex index(model);
  std::string known;
  for (const ZEPPtr<IZEPGraph>& each : index.Graphs()) {
    const std::string path = index.PathOf(each.Get());
    if (path == name) return each;
    // Collected along the way so that the error can list each valid path.
    known += (known.empty() ? "" : ", ") + path;
  }
  // UsageError throws, so no return follows it.
  UsageError("the model has no graph named \"" + name + "\" (graphs: " + (known.empty() ? "none" : known) + ")");
}

ZEPPtr<IZEPNode> NodeByGraphmlId(IZEPGraph* graph, const std::string& id) {
  ZEPPtr<IZEPNode> node;
  // A call that succeeds but yields no node counts as not found too.
  if (ZEPFailed(graph->GetNodeByGraphmlId(id.c_str(), node.GetAddressOf())) || !node) {
    UsageError("graph " + Text(graph->GetName()) + " has no node with GraphML id \"" + id + "\"");
  }
  return node;
}

ZEPPtr<IZEPEdge> EdgeByGraphmlId(IZEPGraph* graph, const std::string& id) {
  ZEPPtr<IZEPEdge> edge;
  if (ZEPFailed(graph->GetEdgeByGraphmlId(id.c_str(), edge.GetAddressOf())) || !edge) {
    UsageError("graph " + Text(graph->GetName()) + " has no edge with GraphML id \"" + id + "\"");
  }
  return edge;
}

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Describe(IZEPNode* node) {
  if (node == nullptr) return "(none)";
  return Text(node->GetGraphmlId()) + " (" + Text(node->GetName()) + ")";
}

std::string Describe(IZEPEdge* edge) {
  auto end = [](IZEPNode* node, std::uint32_t port) {
    // A missing end shows as "?", as in "e7 n1:0 -> ?:1".
    return (node != nullptr ? Text(node->GetGraphmlId()) : std::string("?")) + ":" + std::to_string(port);
  };
  return Text(edge->GetGraphmlId()) + " " + end(edge->GetSourceNode(), edge->GetSourcePortIndex()) + " -> " +
         end(edge->GetTargetNode(), edge->GetTargetPortIndex());
}

std::optional<std::int64_t> Integer(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  const char* begin = text->data();
  const char* end = begin + text->size();
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Empty text, a leading blank or "+", and a value beyond 64 bits set error; trailing characters
  // leave stop short of end. "-5" is accepted.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::string Why(ZEPResult result) { return ResultMeaning(result) + " [" + ResultName(result) + "]"; }

}  // namespace zepgraph
