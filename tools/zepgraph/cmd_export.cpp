// export: the model as plain GraphML that other tools open (networkx, igraph, Gephi, yEd): the
// GraphML namespace, only standard key types, one key per property full name, port elements,
// edges with sourceport/targetport, and each subgraph nested inside the node that holds it (or,
// flattened, its nodes and edges in the top-level graph with the holder's id as "parent").
// The document is built and saved through the host's XML parser.
#include <iostream>
#include <map>
#include <set>

#include "commands.h"
#include "json_out.h"
#include "model_access.h"

namespace zepgraph {

namespace {

constexpr const char* kGraphmlNamespace = "http://graphml.graphdrawing.org/xmlns";

// The standard GraphML type that holds every value text of a data type. Unsigned long long
// values may not fit "long", enumerations and the other text kinds are strings.
const char* StandardType(std::int32_t dataType) {
  switch (dataType) {
    case ZEP_DATA_TYPE_BOOLEAN: return "boolean";
    case ZEP_DATA_TYPE_CHAR:
    case ZEP_DATA_TYPE_UNSIGNED_CHAR:
    case ZEP_DATA_TYPE_SHORT:
    case ZEP_DATA_TYPE_UNSIGNED_SHORT:
    case ZEP_DATA_TYPE_INT: return "int";
    case ZEP_DATA_TYPE_UNSIGNED_INT:
    case ZEP_DATA_TYPE_LONG_LONG: return "long";
    case ZEP_DATA_TYPE_FLOAT: return "float";
    case ZEP_DATA_TYPE_DOUBLE: return "double";
    default: return "string";
  }
}

struct Key {
  std::string id;
  std::int32_t dataType = ZEP_DATA_TYPE_UNSET;
  std::set<std::string> owners;  // "graph", "node", "edge"
};

class Exporter {
 public:
  Exporter(IZEPGraphModel* model, IZEPXMLDocument* document, bool flatten)
      : index_(model), document_(document), flatten_(flatten) {}

  // Every top-level graph, or only `only` (any graph of the model) with what it holds.
  void Build(IZEPGraph* only) {
    std::vector<IZEPGraph*> roots;
    if (only != nullptr) {
      roots.push_back(only);
    } else {
      for (const ZEPPtr<IZEPGraph>& graph : index_.Graphs()) {
        // Graphs held by subgraph nodes go inside their nodes; any other graph is a root graph.
        if (index_.HolderOf(graph.Get()).node == nullptr) roots.push_back(graph.Get());
      }
    }
    for (IZEPGraph* root : roots) Include(root, 0);
    CollectKeysAndIds();
    IZEPXMLElement* root = Element("graphml");
    Attribute(root, "xmlns", kGraphmlNamespace);
    Attribute(root, "xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    Attribute(root, "xsi:schemaLocation",
              "http://graphml.graphdrawing.org/xmlns http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd");
    Check(document_->SetRootElement(root), "the root element");

    for (auto& [fullName, key] : keys_) {
      IZEPXMLElement* element = Element("key");
      Attribute(element, "id", key.id);
      Attribute(element, "for", key.owners.size() == 1 ? *key.owners.begin() : std::string("all"));
      Attribute(element, "attr.name", fullName);
      Attribute(element, "attr.type", StandardType(key.dataType));
      Append(root, element);
    }
    for (const PortKeyInfo& info : kPortKeys) {
      if (!flatten_ && std::string_view(info.name) == kParent) continue;
      IZEPXMLElement* element = Element("key");
      Attribute(element, "id", info.id);
      Attribute(element, "for", info.owner);
      Attribute(element, "attr.name", info.name);
      Attribute(element, "attr.type", info.type);
      Append(root, element);
    }

    for (IZEPGraph* graph : roots) Append(root, GraphElement(graph));
  }

  std::size_t Graphs() const { return graphsWritten_; }
  std::size_t NodesWritten() const { return nodesWritten_; }
  std::size_t EdgesWritten() const { return edgesWritten_; }
  std::size_t KeyCount() const { return keys_.size() + std::size(kPortKeys) - (flatten_ ? 0 : 2); }

 private:
  // What the model has of ports, in keys of their own: on the port elements, and again on the
  // nodes and edges for readers that drop ports (networkx, igraph).
  struct PortKeyInfo {
    const char* id;
    const char* owner;
    const char* name;
    const char* type;
  };
  static constexpr const char* kParent = "parent";
  static constexpr PortKeyInfo kPortKeys[] = {
      {"pd", "port", "port_direction", "string"},          {"pt", "port", "port_data_type", "string"},
      {"pi", "port", "port_index", "int"},                 {"pn", "port", "port_name", "string"},
      {"nic", "node", "input_port_count", "int"},          {"noc", "node", "output_port_count", "int"},
      {"esi", "edge", "source_port_index", "int"},         {"esn", "edge", "source_port_name", "string"},
      {"est", "edge", "source_port_data_type", "string"},  {"eti", "edge", "target_port_index", "int"},
      {"etn", "edge", "target_port_name", "string"},       {"ett", "edge", "target_port_data_type", "string"},
      // The names and data types of all of a node's ports, as JSON arrays of strings.
      {"nin", "node", "input_port_names", "string"},       {"non", "node", "output_port_names", "string"},
      {"nit", "node", "input_port_types", "string"},       {"not", "node", "output_port_types", "string"},
      // Flattened: the GraphML id of the subgraph node whose graph held the node or edge.
      {"np", "node", kParent, "string"},                   {"ep", "edge", kParent, "string"},
  };

  void Datum(IZEPXMLElement* parent, const char* key, const std::string& value) {
    IZEPXMLElement* data = Element("data");
    Attribute(data, "key", key);
    Check(data->SetText(value.c_str()), "a port value");
    Append(parent, data);
  }

  void Check(ZEPResult result, const std::string& what) {
    if (ZEPFailed(result)) Failure("cannot build the GraphML document (" + what + "): " + Why(result));
  }
  IZEPXMLElement* Element(const char* tag) {
    IZEPXMLElement* element = nullptr;  // belongs to the document
    Check(document_->CreateElement(tag, &element), tag);
    return element;
  }
  void Attribute(IZEPXMLElement* element, const char* name, const std::string& value) {
    Check(element->SetAttribute(name, value.c_str()), name);
  }
  void Append(IZEPXMLElement* parent, IZEPXMLElement* child) { Check(parent->AppendChild(child), "a child element"); }

  void Note(IZEPPropertyModel* container, const char* owner) {
    for (const PropertyText& property : Properties(container)) {
      if (!property.value) continue;
      Key& key = keys_[property.fullName];
      key.dataType = property.dataType;
      key.owners.insert(owner);
    }
  }

  // A graph to write and the graphs its subgraph nodes hold, in the model's order.
  void Include(IZEPGraph* graph, int depth) {
    if (depth > 64 || !included_.insert(graph).second) return;
    graphs_.push_back(graph);
    ForEachNode(graph, [&](IZEPNode* node) {
      if (IZEPGraph* held = node->GetSubgraph()) Include(held, depth + 1);
    });
  }

  // Ids must be unique in the whole document: a GraphML id that occurs in two graphs is
  // qualified with the graph's name.
  void CollectKeysAndIds() {
    std::map<std::string, std::size_t> nodeIds, edgeIds, graphIds;
    for (IZEPGraph* graph : graphs_) {
      Note(graph, "graph");
      ++graphIds[Text(graph->GetName())];
      for (const ZEPPtr<IZEPNode>& node : Nodes(graph)) {
        Note(node.Get(), "node");
        ++nodeIds[Text(node->GetGraphmlId())];
      }
      for (const ZEPPtr<IZEPEdge>& edge : Edges(graph)) {
        Note(edge.Get(), "edge");
        ++edgeIds[Text(edge->GetGraphmlId())];
      }
    }
    std::size_t counter = 0;
    for (auto& [fullName, key] : keys_) key.id = Concat("k", std::to_string(counter++));
    for (IZEPGraph* graph : graphs_) {
      const std::string graphName = Text(graph->GetName());
      graphIds_[graph] = graphIds[graphName] > 1 ? graphName + "#" + Text(graph->GetGraphmlId()) : graphName;
      for (const ZEPPtr<IZEPNode>& node : Nodes(graph)) {
        std::vector<IZEPPort*>& ports = ports_[node.Get()];
        portNames_[node.Get()] = PortNames(node.Get(), ports);
        const std::string id = Text(node->GetGraphmlId());
        const std::string own = id.empty() ? Concat("n", std::to_string(node->GetId())) : id;
        nodeIds_[node.Get()] = (nodeIds[id] > 1 || id.empty()) ? Concat(graphName, "/", own) : own;
      }
      for (const ZEPPtr<IZEPEdge>& edge : Edges(graph)) {
        const std::string id = Text(edge->GetGraphmlId());
        const std::string own = id.empty() ? Concat("e", std::to_string(edge->GetId())) : id;
        edgeIds_[edge.Get()] = (edgeIds[id] > 1 || id.empty()) ? Concat(graphName, "/", own) : own;
      }
    }
  }

  void WriteData(IZEPXMLElement* parent, IZEPPropertyModel* container) {
    for (const PropertyText& property : Properties(container)) {
      if (!property.value) continue;
      IZEPXMLElement* data = Element("data");
      Attribute(data, "key", keys_.at(property.fullName).id);
      Check(data->SetText(property.value->c_str()), "a value");
      Append(parent, data);
    }
  }

  // Port names as the edges refer to them: the port's name, or the direction and index when
  // the name is empty or used by another port of the node.
  static std::vector<std::string> PortNames(IZEPNode* node, std::vector<IZEPPort*>& ports) {
    std::map<std::string, std::size_t> used;
    for (std::uint32_t i = 0; i < node->GetInputPortCount(); ++i) ports.push_back(node->GetInputPort(static_cast<std::int32_t>(i)));
    for (std::uint32_t i = 0; i < node->GetOutputPortCount(); ++i) ports.push_back(node->GetOutputPort(static_cast<std::int32_t>(i)));
    for (IZEPPort* port : ports) {
      if (port != nullptr) ++used[Text(port->GetName())];
    }
    std::vector<std::string> names;
    for (IZEPPort* port : ports) {
      if (port == nullptr) {
        names.emplace_back();
        continue;
      }
      const std::string name = Text(port->GetName());
      const bool input = port->GetDirection() == ZEP_PORT_INPUT;
      names.push_back(name.empty() || used[name] > 1 ? std::string(input ? "input:" : "output:") + std::to_string(port->GetIndex())
                                                     : name);
    }
    return names;
  }

  std::string PortName(IZEPNode* node, bool input, std::uint32_t index) {
    const auto found = portNames_.find(node);
    if (found == portNames_.end()) return {};
    const std::size_t position = input ? index : node->GetInputPortCount() + index;
    return position < found->second.size() ? found->second[position] : std::string();
  }

  // The port of an edge end: index, name and data type ("es"/"et" and i, n, t).
  void WriteEnd(IZEPXMLElement* edgeElement, const std::string& prefix, IZEPNode* node, bool input, std::uint32_t index) {
    IZEPPort* port = input ? node->GetInputPort(static_cast<std::int32_t>(index)) : node->GetOutputPort(static_cast<std::int32_t>(index));
    if (port == nullptr) return;
    Datum(edgeElement, (prefix + "i").c_str(), std::to_string(index));
    Datum(edgeElement, (prefix + "n").c_str(), Text(port->GetName()));
    Datum(edgeElement, (prefix + "t").c_str(), Text(port->GetDataType()));
  }

  // A graph element with the graph's data and content.
  IZEPXMLElement* GraphElement(IZEPGraph* graph) {
    ++graphsWritten_;
    IZEPXMLElement* element = Element("graph");
    Attribute(element, "id", graphIds_.at(graph));
    Attribute(element, "edgedefault", "directed");
    WriteData(element, graph);
    WriteContent(element, graph, nullptr);
    return element;
  }

  // A JSON array of strings: the names or data types of a node's ports of one direction.
  static std::string PortList(const std::vector<IZEPPort*>& ports, std::size_t from, std::size_t to, bool types) {
    Json list = Json::array();
    for (std::size_t i = from; i < to; ++i) {
      list.push_back(ports[i] == nullptr ? std::string() : Text(types ? ports[i]->GetDataType() : ports[i]->GetName()));
    }
    // A text that is no UTF-8 (which no XML document can hold either) gets U+FFFD, not a throw.
    return list.dump(-1, ' ', false, Json::error_handler_t::replace);
  }

  // The nodes and edges of `graph` into `element`; `holder` is the subgraph node that holds the
  // graph when it is flattened into a top-level graph.
  void WriteContent(IZEPXMLElement* element, IZEPGraph* graph, IZEPNode* holder) {
    if (!written_.insert(graph).second) return;
    std::vector<IZEPNode*> flattened;  // subgraph nodes whose graphs follow this one's content
    for (const ZEPPtr<IZEPNode>& node : Nodes(graph)) {
      ++nodesWritten_;
      IZEPXMLElement* nodeElement = Element("node");
      Attribute(nodeElement, "id", nodeIds_.at(node.Get()));
      IZEPGraph* held = node->GetSubgraph();
      const bool nests = held != nullptr && graphIds_.count(held) != 0 && written_.count(held) == 0;
      // yEd's marker of a group node, which networkx also needs to read the nested graph.
      if (nests && !flatten_) Attribute(nodeElement, "yfiles.foldertype", "group");
      WriteData(nodeElement, node.Get());
      if (holder != nullptr) Datum(nodeElement, "np", nodeIds_.at(holder));
      const std::vector<IZEPPort*>& ports = ports_.at(node.Get());
      const std::size_t inputs = node->GetInputPortCount();
      Datum(nodeElement, "nic", std::to_string(inputs));
      Datum(nodeElement, "noc", std::to_string(node->GetOutputPortCount()));
      Datum(nodeElement, "nin", PortList(ports, 0, inputs, false));
      Datum(nodeElement, "non", PortList(ports, inputs, ports.size(), false));
      Datum(nodeElement, "nit", PortList(ports, 0, inputs, true));
      Datum(nodeElement, "not", PortList(ports, inputs, ports.size(), true));
      const std::vector<std::string>& names = portNames_.at(node.Get());
      for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i] == nullptr) continue;
        IZEPXMLElement* port = Element("port");
        Attribute(port, "name", names[i]);
        Datum(port, "pd", ports[i]->GetDirection() == ZEP_PORT_INPUT ? "input" : "output");
        Datum(port, "pt", Text(ports[i]->GetDataType()));
        Datum(port, "pi", std::to_string(ports[i]->GetIndex()));
        // The port's own name where the name attribute had to differ from it.
        if (names[i] != Text(ports[i]->GetName())) Datum(port, "pn", Text(ports[i]->GetName()));
        Append(nodeElement, port);
      }
      if (nests && flatten_) flattened.push_back(node.Get());
      if (nests && !flatten_) Append(nodeElement, GraphElement(held));
      Append(element, nodeElement);
    }

    for (const ZEPPtr<IZEPEdge>& edge : Edges(graph)) {
      IZEPNode* source = edge->GetSourceNode();
      IZEPNode* target = edge->GetTargetNode();
      if (source == nullptr || target == nullptr || nodeIds_.count(source) == 0 || nodeIds_.count(target) == 0) continue;
      ++edgesWritten_;
      IZEPXMLElement* edgeElement = Element("edge");
      Attribute(edgeElement, "id", edgeIds_.at(edge.Get()));
      Attribute(edgeElement, "source", nodeIds_.at(source));
      Attribute(edgeElement, "target", nodeIds_.at(target));
      const std::string sourcePort = PortName(source, false, edge->GetSourcePortIndex());
      const std::string targetPort = PortName(target, true, edge->GetTargetPortIndex());
      if (!sourcePort.empty()) Attribute(edgeElement, "sourceport", sourcePort);
      if (!targetPort.empty()) Attribute(edgeElement, "targetport", targetPort);
      WriteData(edgeElement, edge.Get());
      if (holder != nullptr) Datum(edgeElement, "ep", nodeIds_.at(holder));
      WriteEnd(edgeElement, "es", source, false, edge->GetSourcePortIndex());
      WriteEnd(edgeElement, "et", target, true, edge->GetTargetPortIndex());
      Append(element, edgeElement);
    }
    for (IZEPNode* node : flattened) WriteContent(element, node->GetSubgraph(), node);
  }

  ModelIndex index_;
  IZEPXMLDocument* document_;
  std::map<std::string, Key> keys_;
  std::map<IZEPGraph*, std::string> graphIds_;
  std::map<IZEPNode*, std::string> nodeIds_;
  std::map<IZEPEdge*, std::string> edgeIds_;
  std::map<IZEPNode*, std::vector<IZEPPort*>> ports_;  // inputs, then outputs
  std::map<IZEPNode*, std::vector<std::string>> portNames_;
  bool flatten_;
  std::set<IZEPGraph*> included_;
  std::vector<IZEPGraph*> graphs_;  // the graphs to write: the roots and what they hold
  std::set<IZEPGraph*> written_;
  std::size_t graphsWritten_ = 0;
  std::size_t nodesWritten_ = 0;
  std::size_t edgesWritten_ = 0;
};

}  // namespace

int RunExport(const GlobalOptions& options, const ExportArgs& args) {
  RequireOutputDirectory(args.out);
  Session session(options);
  session.Load(args.file);
  session.GuardOutput(args.out);

  ZEPPtr<IZEPXMLParser> parser = zephost::QueryService<IZEPXMLParser>(session.Context(), GUID_53728FD3);
  if (!parser) Failure("the context holds no XML parser");
  ZEPPtr<IZEPXMLDocument> document;
  const ZEPResult created = parser->CreateDocument(document.GetAddressOf());
  if (ZEPFailed(created) || !document) Failure("cannot create an XML document: " + Why(created));

  ZEPPtr<IZEPGraph> only;
  if (!args.graph.empty()) only = GraphByName(session.Model(), args.graph);
  Exporter exporter(session.Model(), document.Get(), args.flatten);
  exporter.Build(only.Get());
  WriteThroughFile(args.out, [&](const std::string& path) {
    const ZEPResult saved = document->SaveFile(path.c_str());
    if (ZEPFailed(saved)) {
      // The document says only that it failed: the reason is looked for where it was written.
      const std::string problem = WriteProblem(path);
      const std::string why = problem.empty() ? Why(saved) : problem + " [" + ResultName(saved) + "]";
      Failure("cannot save \"" + args.out + "\": " + why + "; nothing was replaced");
    }
  });
  // With the document on standard output, the summary goes to standard error.
  const bool toStandardOutput = IsStandardOutput(args.out);
  if (toStandardOutput && session.Quiet()) return kExitOk;
  (toStandardOutput ? std::cerr : std::cout) << "exported: " << args.out << " (" << Plural(exporter.Graphs(), "graph", "graphs") << ", "
            << Plural(exporter.NodesWritten(), "node", "nodes") << ", " << Plural(exporter.EdgesWritten(), "edge", "edges") << ", "
            << exporter.KeyCount() << " keys)\n";
  return kExitOk;
}

}  // namespace zepgraph
