// Standard GraphML into a graph model through the model's public interfaces.
//
// The file is read in three sweeps over the parsed tree: first every key, graph, node, port and
// edge is collected (node ids are global in GraphML and an edge may come before its nodes); then
// the nodes are built and given their ports (port elements, then the ports that edges name);
// then the edges are connected, nested graphs are linked to their subgraph nodes from the
// innermost out, and the top-level graphs join the model last, so that nothing of a failed
// import is left in it.
#include "zephost/graphml_import.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "../common/host_support.h"
#include "foundation/guard.h"
#include "zep/guids.h"
#include "zep/ptr.h"

namespace zephost {
namespace {

constexpr std::string_view kGraphmlNamespace = "http://graphml.graphdrawing.org/xmlns";
// As deep as the native reader follows subgraph documents.
constexpr std::size_t kMaxGraphDepth = 64;
// As many ports per direction as a node kind may declare.
constexpr std::uint32_t kMaxPortsPerDirection = 4096;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Nodes with up to this many ports of a direction find a port by name without an index.
constexpr std::uint32_t kScannedPorts = 16;

struct Fault {
  ZEPResult code;
  std::string message;
};

[[noreturn]] void Fail(std::string message, ZEPResult code = ZEP_E_INVALID_DATA) { throw Fault{code, std::move(message)}; }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string At(const pugi::xml_node& node) { return " (byte offset " + std::to_string(node.offset_debug()) + ")"; }

std::string Code(ZEPResult result) {
  char text[16];
  const auto done = std::to_chars(text, text + sizeof text, static_cast<std::uint32_t>(result), 16);
  return "0x" + std::string(text, done.ptr);
}

std::string_view Attribute(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute attribute = node.attribute(name);
  return attribute ? std::string_view(attribute.value()) : std::string_view();
}

bool HasAttribute(const pugi::xml_node& node, const char* name) { return static_cast<bool>(node.attribute(name)); }

// Whether an element has that tag; the first letter decides most of the time.
bool IsTag(const pugi::xml_node& node, const char* tag) {
  const char* name = node.name();
  return name[0] == tag[0] && std::strcmp(name, tag) == 0;
}

// A text of the model equal to `name`, without measuring it first.
bool SameText(const char* text, std::string_view name) {
  return std::strncmp(text, name.data(), name.size()) == 0 && text[name.size()] == '\0';
}

// "edge "e3"", or "the edge from "a" to "b"" for one without id (networkx and igraph write none).
std::string EdgeName(const pugi::xml_node& edge) {
  if (HasAttribute(edge, "id")) return "edge " + Quoted(Attribute(edge, "id"));
  return "the edge from " + Quoted(Attribute(edge, "source")) + " to " + Quoted(Attribute(edge, "target"));
}

// What an element is, for messages: "node "n3"", "graph "g"", "edge "e3"".
std::string Describe(const pugi::xml_node& element) {
  const std::string_view tag = element.name();
  if (tag == "edge") return EdgeName(element);
  return std::string(tag) + " " + Quoted(Attribute(element, tag == "port" ? "name" : "id"));
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<std::uint32_t> Index(std::string_view text) {
  text = Trimmed(text);
  std::uint32_t value = 0;
  const auto done = std::from_chars(text.data(), text.data() + text.size(), value);
  if (done.ec != std::errc() || done.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Appends the code point to UTF-8 text.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A JSON array of strings (["float", "", "image"]) read item by item; an item with escapes is
// decoded into the scratch text `item`, so that a list allocates nothing once that has grown.
class StringListReader {
 public:
  StringListReader(std::string_view text, std::string& item) : text_(text), item_(item) {}

  // Calls visit(index, item) for each item in order. False when the text is no such array
  // (visit may have been called for the items before the fault).
  template <class Visit>
  bool Read(Visit&& visit) {
    Skip();
    if (at_ >= text_.size() || text_[at_++] != '[') return false;
    Skip();
    if (at_ < text_.size() && text_[at_] == ']') return Close();
    for (std::uint32_t index = 0;; ++index) {
      std::string_view value;
      if (!Item(value)) return false;
      visit(index, value);
      Skip();
      if (at_ >= text_.size()) return false;
      if (text_[at_] == ']') return Close();
      if (text_[at_++] != ',') return false;
      Skip();
    }
  }

 private:
  void Skip() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n')) ++at_;
  }

  // The closing bracket, after which only white space may follow.
  bool Close() {
    ++at_;
    Skip();
    return at_ == text_.size();
  }

  // A quoted string; one without escapes is a view of the text.
  bool Item(std::string_view& value) {
    if (at_ >= text_.size() || text_[at_++] != '"') return false;
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\\') ++at_;
    value = text_.substr(start, at_ - start);
    if (at_ < text_.size() && text_[at_] == '\\') {
      item_.assign(value);
      while (at_ < text_.size() && text_[at_] != '"') {
        if (text_[at_] != '\\') {
          item_ += text_[at_++];
        } else if (!Escape()) {
          return false;
        }
      }
      value = item_;
    }
    if (at_ >= text_.size()) return false;
    ++at_;  // the closing quote
    return true;
  }

  // The escape at the backslash, decoded onto `item_`.
  bool Escape() {
    if (++at_ >= text_.size()) return false;
    const char escape = text_[at_++];
    switch (escape) {
      case '"': case '\\': case '/': item_ += escape; return true;
      case 'b': item_ += '\b'; return true;
      case 'f': item_ += '\f'; return true;
      case 'n': item_ += '\n'; return true;
      case 'r': item_ += '\r'; return true;
      case 't': item_ += '\t'; return true;
      case 'u': return CodePoint();
      default: return false;
    }
  }

  // The four hex digits after "\u", with the low half of a surrogate pair that follows.
  bool CodePoint() {
    std::uint32_t code = 0;
    if (!Hex(code)) return false;
    std::uint32_t low = 0;
    if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
      at_ += 2;
      if (!Hex(low) || low < 0xDC00 || low >= 0xE000) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(item_, code);
    return true;
  }

  bool Hex(std::uint32_t& code) {
    if (at_ + 4 > text_.size()) return false;
    code = 0;
    for (std::size_t end = at_ + 4; at_ < end; ++at_) {
      const char c = text_[at_];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      code = code * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  std::string_view text_;
  std::string& item_;
  std::size_t at_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Keys

enum Owner : std::uint8_t { kGraph, kNode, kEdge, kPort, kOwners };
constexpr const char* kOwnerBase[] = {"all::graph", "all::node", "all::edge", ""};
constexpr const char* kOwnerWord[] = {"graph", "node", "edge", "port"};

// What a data element of a key does on one kind of element.
enum class Role : std::uint8_t {
  Property,         // a property value
  Plugin,           // the node's plugin
  Type,             // the node's type
  Name,             // the node's name
  XPosition,        // "x_position": also "custom_x_position", as the native reader does
  YPosition,
  Derived,          // the model keeps it itself (GraphML ids, custom positions, alias texts)
  AliasNode,        // the alias information of a subgraph: rebuilt from the file's ids
  AliasPort,
  PortDirection,    // port data
  PortDataType,
  PortIndex,
  PortName,
  SourcePortIndex,  // edge data of zepgraph export, for files whose ports a tool dropped
  TargetPortIndex,
  SourceDataType,
  TargetDataType,
  SourcePortName,
  TargetPortName,
  InputPortCount,   // node data of zepgraph export
  OutputPortCount,
  InputPortNames,   // node data of zepgraph export: JSON arrays of strings
  OutputPortNames,
  InputPortTypes,
  OutputPortTypes,
  Ignored,          // nothing of the model: one notice, then skipped
};

// Keys that are no property: what they say of a node's type, name and ports, as zepgraph export
// writes them.
struct SpecialKey {
  Owner owner;
  std::string_view name;
  Role role;
};
constexpr SpecialKey kSpecialKeys[] = {
    {kPort, "port_direction", Role::PortDirection},         {kPort, "port_data_type", Role::PortDataType},
    {kPort, "port_index", Role::PortIndex},                 {kPort, "port_name", Role::PortName},
    {kNode, "all::node::plugin", Role::Plugin},             {kNode, "all::node::node_type", Role::Type},
    {kNode, "all::node::object_name", Role::Name},          {kNode, "input_port_count", Role::InputPortCount},
    {kNode, "output_port_count", Role::OutputPortCount},    {kEdge, "source_port_index", Role::SourcePortIndex},
    {kEdge, "target_port_index", Role::TargetPortIndex},    {kEdge, "source_port_data_type", Role::SourceDataType},
    {kEdge, "target_port_data_type", Role::TargetDataType}, {kEdge, "source_port_name", Role::SourcePortName},
    {kEdge, "target_port_name", Role::TargetPortName},      {kNode, "input_port_names", Role::InputPortNames},
    {kNode, "output_port_names", Role::OutputPortNames},    {kNode, "input_port_types", Role::InputPortTypes},
    {kNode, "output_port_types", Role::OutputPortTypes},
};

struct Binding {
  bool ready = false;
  Role role = Role::Ignored;
  std::string nameSpace;
  std::string name;
  std::uint32_t direction = 0;  // alias roles: ZEP_PORT_INPUT or ZEP_PORT_OUTPUT
  std::uint32_t portNumber = 0;
};

struct Key {
  std::string_view id;
  std::string_view name;  // attr.name, or the id
  std::string_view type;  // attr.type
  std::string_view yfilesType;
  bool standardType = false;
  std::int32_t dataType = ZEP_DATA_TYPE_STRING;
  bool boolean = false;
  std::array<bool, kOwners> applies{};
  std::optional<std::string_view> defaultValue;
  std::array<Binding, kOwners> bindings;
  bool noticed = false;
  std::size_t ordinal = 0;   // place among the file's keys
  std::uint64_t seenIn = 0;  // the element whose data had it last
};

std::int32_t DataTypeOf(std::string_view type) {
  if (type == "boolean") return ZEP_DATA_TYPE_BOOLEAN;
  if (type == "int") return ZEP_DATA_TYPE_INT;
  if (type == "long") return ZEP_DATA_TYPE_LONG_LONG;
  if (type == "float") return ZEP_DATA_TYPE_FLOAT;
  if (type == "double") return ZEP_DATA_TYPE_DOUBLE;
  return ZEP_DATA_TYPE_STRING;
}

bool IsStandardType(std::string_view type) {
  return type == "boolean" || type == "int" || type == "long" || type == "float" || type == "double" || type == "string";
}

// ---------------------------------------------------------------------------------------------
// What the first sweep collects

struct GraphRecord {
  pugi::xml_node xml;
  std::string_view id;
  bool undirected = false;
  std::uint32_t holder = kNone;  // the node record whose element holds this graph
  std::size_t depth = 0;
  ZEPPtr<IZEPGraph> graph;
  // Alias information found in the graph's data: (direction, outer port) to (inner id, port),
  // one entry per datum; LinkSubgraph joins the two of a port.
  struct Alias {
    std::uint32_t direction;
    std::uint32_t outer;
    std::string_view node;
    std::optional<std::uint32_t> port;
  };
  std::vector<Alias> aliases;
};

struct PortRecord {
  pugi::xml_node xml;
  std::string_view name;
};

struct NodeRecord {
  pugi::xml_node xml;
  std::string_view id;
  std::uint32_t graph = 0;
  std::uint32_t nested = kNone;  // the graph record this node holds
  ZEPPtr<IZEPNode> node;
  std::uint32_t firstPort = 0;  // into the port records
  std::uint32_t portCount = 0;
  std::array<std::uint32_t, 2> portsAtLeast{};  // port counts the node's data give
  std::array<std::string_view, 2> portNames;    // the node data's lists of port names and types,
  std::array<std::string_view, 2> portTypes;    // by direction
  std::array<bool, 2> indexed{};                // its port names are in the index, by direction
};

struct EdgeRecord {
  pugi::xml_node xml;
  std::uint32_t graph = 0;
  std::uint32_t source = kNone;
  std::uint32_t target = kNone;
};

// (node record, direction, port name): the look-up of the ports that edges name.
struct PortName {
  std::uint32_t node;
  std::uint32_t direction;
  std::string_view name;
  bool operator==(const PortName& other) const {
    return node == other.node && direction == other.direction && name == other.name;
  }
};
struct PortNameHash {
  std::size_t operator()(const PortName& key) const noexcept {
    return std::hash<std::string_view>()(key.name) ^ (std::size_t{key.node} * 0x9E3779B97F4A7C15ull) ^ key.direction;
  }
};

// What an edge's data say of one of its ends.
struct EndData {
  std::optional<std::uint32_t> index;
  std::optional<std::string_view> name;
  std::optional<std::string_view> dataType;
};

// Where a direction's entry is in the per-direction arrays.
std::size_t Slot(std::uint32_t direction) { return direction == ZEP_PORT_INPUT ? 0 : 1; }

// ---------------------------------------------------------------------------------------------

class Importer {
 public:
  Importer(IZEPGraphModel* model, const GraphmlImportOptions& options, IZEPDebugMessage* messages)
      : model_(model), options_(options), messages_(messages) {}

  GraphmlImportResult Run(char* text, std::size_t size) {
    GraphmlImportResult result;
    const ZEPResult code = zep::Guard([&]() -> ZEPResult {
      try {
        Parse(text, size);
        Collect();
        BuildNodes();
        BuildPorts();
        BuildEdges();
        LinkSubgraphs();
        AddGraphs();
        return S_OK;
      } catch (const Fault& fault) {
        result.message = fault.message;
        return fault.code;
      }
    });
    result.code = code;
    if (ZEPFailed(code)) {
      if (result.message.empty()) result.message = code == E_OUTOFMEMORY ? "out of memory" : "unexpected failure " + Code(code);
      if (messages_ != nullptr) messages_->ReportError("GraphmlImport::%s", result.message.c_str());
      return result;
    }
    result.graphs = graphs_.size();
    result.nodes = nodes_.size();
    result.edges = edges_.size();
    result.ports = ports_;
    result.ignoredKeys = ignoredKeys_;
    return result;
  }

 private:
  // -------------------------------------------------------------------------------------------
  // Parsing and the first sweep

  void Parse(char* text, std::size_t size) {
    size_ = size;
    if (model_ == nullptr) Fail("no graph model to import into", E_INVALIDARG);
    if (ZEPFailed(model_->QueryObject(&GUID_A37D412B, manager_.PutVoid())) || !manager_) {
      Fail("the model has no property manager", E_UNEXPECTED);
    }
    if (size > detail::kXmlLimits.maxDocumentBytes) Fail("the file is larger than 2 GiB");
    std::string problem;
    const ZEPResult parsed = detail::ParseXml(tree_, text, size, problem, pugi::parse_embed_pcdata);
    if (parsed == E_OUTOFMEMORY) Fail("out of memory", E_OUTOFMEMORY);
    if (ZEPFailed(parsed)) Fail("the file is not well-formed XML: " + problem);
    const pugi::xml_node root = tree_.document_element();
    if (std::strcmp(root.name(), "graphml") != 0) {
      Fail("not GraphML: the root element is " + Quoted(root.name()) + ", not \"graphml\"");
    }
    if (Attribute(root, "xmlns") != kGraphmlNamespace) {
      Fail("not standard GraphML: the root element lacks the GraphML namespace " + std::string(kGraphmlNamespace) +
           (HasAttribute(root, "version") && !HasAttribute(root, "xmlns") ? " (this is a model of the native dialect, which loads as it is)"
                                                                          : ""));
    }
  }

  void Collect() {
    const pugi::xml_node root = tree_.document_element();
    // A node takes a hundred bytes of a file at the least: room for that many ids at once saves
    // rehashing a large table several times over.
    nodeIds_.reserve(std::min<std::size_t>(size_ / 512, std::size_t{1} << 22));
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view tag = child.name();
      if (tag == "key") CollectKey(child);
    }
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      if (std::string_view(child.name()) == "graph") CollectGraph(child, kNone, 0);
    }
    if (graphs_.empty()) Fail("the file holds no graph");
  }

  void CollectKey(const pugi::xml_node& element) {
    Key key;
    key.ordinal = keys_.size();
    key.id = Attribute(element, "id");
    if (key.id.empty()) Fail("a key without id" + At(element));
    key.name = HasAttribute(element, "attr.name") ? Attribute(element, "attr.name") : key.id;
    key.type = HasAttribute(element, "attr.type") ? Attribute(element, "attr.type") : std::string_view("string");
    key.yfilesType = Attribute(element, "yfiles.type");
    key.standardType = key.yfilesType.empty() && IsStandardType(key.type);
    key.dataType = DataTypeOf(key.type);
    key.boolean = key.type == "boolean";
    const std::string_view owner = HasAttribute(element, "for") ? Attribute(element, "for") : std::string_view("all");
    for (int kind = 0; kind < kOwners; ++kind) key.applies[kind] = owner == "all" || owner == kOwnerWord[kind];
    if (const pugi::xml_node fallback = element.child("default")) key.defaultValue = std::string_view(fallback.text().get());
    const auto [entry, fresh] = keys_.emplace(key.id, std::move(key));
    if (!fresh) Fail("key " + Quoted(element.attribute("id").value()) + " is declared twice" + At(element));
    // Extension data (yEd's graphics, say) are said once, where they are declared.
    Key& declared = entry->second;
    if (!declared.standardType) {
      IgnoreKey(declared, declared.yfilesType.empty() ? "its attr.type " + Quoted(declared.type) + " is none of GraphML's"
                                                      : "it holds yEd's " + std::string(declared.yfilesType) + " extension data");
    }
  }

  void CollectGraph(const pugi::xml_node& element, std::uint32_t holder, std::size_t depth) {
    if (depth >= kMaxGraphDepth) Fail("graphs nest deeper than " + std::to_string(kMaxGraphDepth) + " levels" + At(element));
    const auto index = static_cast<std::uint32_t>(graphs_.size());
    GraphRecord& graph = graphs_.emplace_back();
    graph.xml = element;
    graph.id = Attribute(element, "id");
    graph.holder = holder;
    graph.depth = depth;
    const std::string_view edgeDefault = Attribute(element, "edgedefault");
    if (!edgeDefault.empty() && edgeDefault != "directed" && edgeDefault != "undirected") {
      Fail("graph " + Quoted(graph.id) + " has edgedefault " + Quoted(edgeDefault) + ", neither \"directed\" nor \"undirected\"" +
           At(element));
    }
    graph.undirected = edgeDefault == "undirected";
    const bool undirected = graph.undirected;
    if (undirected && options_.undirected == UndirectedEdges::Refuse) RefuseUndirected(element, graph.id);

    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view tag = child.name();
      if (tag == "node") {
        CollectNode(child, index, depth);
      } else if (tag == "edge") {
        EdgeRecord& edge = edges_.emplace_back();
        edge.xml = child;
        edge.graph = index;
        const std::string_view directed = Attribute(child, "directed");
        const bool edgeUndirected = directed.empty() ? undirected : directed == "false";
        if (edgeUndirected && options_.undirected == UndirectedEdges::Refuse) {
          Fail(EdgeName(child) + " of graph " + Quoted(graphs_[index].id) + " is undirected" + At(child) +
               "; the model's edges run from an output port to an input port: --undirected as-written takes each edge from its "
               "source to its target as the file lists them");
        }
      } else if (tag == "hyperedge") {
        Fail("graph " + Quoted(graphs_[index].id) + " holds a hyperedge" + At(child) +
             "; the model has no hyperedges (an edge joins one output port to one input port)");
      }
    }
  }

  [[noreturn]] void RefuseUndirected(const pugi::xml_node& element, std::string_view id) {
    Fail("graph " + Quoted(id) + " is undirected (edgedefault=\"undirected\")" + At(element) +
         "; the model's edges run from an output port to an input port: --undirected as-written takes each edge from its "
         "source to its target as the file lists them");
  }

  void CollectNode(const pugi::xml_node& element, std::uint32_t graph, std::size_t depth) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    NodeRecord& record = nodes_.emplace_back();
    record.xml = element;
    record.id = Attribute(element, "id");
    record.graph = graph;
    if (!HasAttribute(element, "id")) Fail("a node of graph " + Quoted(graphs_[graph].id) + " has no id" + At(element));
    if (!nodeIds_.emplace(record.id, index).second) Fail("node id " + Quoted(record.id) + " is used twice" + At(element));
    record.firstPort = static_cast<std::uint32_t>(portRecords_.size());
    pugi::xml_node nested;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const std::string_view tag = child.name();
      if (tag == "port") {
        CollectPort(child, depth);
      } else if (tag == "graph") {
        if (nested) Fail("node " + Quoted(record.id) + " holds more than one graph" + At(child));
        nested = child;
      }
    }
    nodes_[index].portCount = static_cast<std::uint32_t>(portRecords_.size()) - nodes_[index].firstPort;
    if (nested) {
      nodes_[index].nested = static_cast<std::uint32_t>(graphs_.size());
      CollectGraph(nested, index, depth + 1);
    }
  }

  // Ports of ports (GraphML allows them) are the node's ports too.
  void CollectPort(const pugi::xml_node& element, std::size_t depth) {
    if (!HasAttribute(element, "name")) Fail("a port without name" + At(element));
    portRecords_.push_back(PortRecord{element, Attribute(element, "name")});
    for (pugi::xml_node inner = element.child("port"); inner; inner = inner.next_sibling("port")) CollectPort(inner, depth);
  }

  // -------------------------------------------------------------------------------------------
  // Keys, bound to what they set on each kind of element

  // The key of a data element. Elements of one kind tend to list their data in one order, so the
  // key found at the same place last time is tried first.
  Key* FindKey(const pugi::xml_node& data, Owner owner, std::size_t position) {
    const pugi::xml_attribute attribute = data.attribute("key");
    std::vector<Key*>& recent = recentKeys_[owner];
    if (attribute && position < recent.size() && recent[position] != nullptr && SameText(attribute.value(), recent[position]->id)) {
      return recent[position];
    }
    const std::string_view id = attribute ? std::string_view(attribute.value()) : std::string_view();
    const auto found = keys_.find(id);
    if (found != keys_.end()) {
      if (position < 64) {
        if (recent.size() <= position) recent.resize(position + 1, nullptr);
        recent[position] = &found->second;
      }
      return &found->second;
    }
    if (undeclared_.insert(id).second) {
      ++ignoredKeys_;
      Notice("data of the undeclared key " + Quoted(id) + " are ignored" + At(data));
    }
    return nullptr;
  }

  void Notice(const std::string& text) {
    if (messages_ != nullptr) messages_->Notice("GraphmlImport::%s", text.c_str());
  }

  Binding& Bind(Key& key, Owner owner) {
    Binding& binding = key.bindings[owner];
    if (binding.ready) return binding;
    binding.ready = true;
    binding.role = Role::Ignored;
    if (!key.standardType) return binding;
    binding.role = NamedRole(key.name, owner);
    if (binding.role != Role::Ignored) return binding;
    if (owner == kPort) {
      IgnoreKey(key, "ports have no properties");
      return binding;
    }
    std::string nameSpace;
    std::string shortName;
    PropertyNameOf(key.name, owner, nameSpace, shortName);
    if (shortName.empty()) {
      IgnoreKey(key, "its name " + Quoted(key.name) + " names no property");
      return binding;
    }
    binding.nameSpace = nameSpace;
    binding.name = shortName;
    if (IsDerived(nameSpace, shortName)) {
      binding.role = Role::Derived;
      return binding;
    }
    if (owner == kGraph && BindAlias(binding)) return binding;
    binding.role = Role::Property;
    if (owner == kNode && nameSpace == "all::node") {
      if (shortName == "x_position") binding.role = Role::XPosition;
      if (shortName == "y_position") binding.role = Role::YPosition;
    }
    IZEPProperty* property = nullptr;
    const ZEPResult created = manager_->CreateProperty(binding.nameSpace.c_str(), binding.name.c_str(), &property);
    if (ZEPFailed(created) || property == nullptr) {
      Fail("key " + Quoted(key.id) + " (" + std::string(key.name) + ") cannot become a property: " + Code(created));
    }
    if (created == S_OK) property->SetDataType(key.dataType);
    return binding;
  }

  // The roles that the import's options and the well-known keys give by name.
  Role NamedRole(std::string_view name, Owner owner) const {
    if (owner == kNode) {
      if (name == options_.pluginKey) return Role::Plugin;
      if (name == options_.typeKey) return Role::Type;
      if (name == options_.nameKey) return Role::Name;
    }
    for (const SpecialKey& special : kSpecialKeys) {
      if (special.owner == owner && special.name == name) return special.role;
    }
    return Role::Ignored;
  }

  // A full name ("all::...") is taken as it is; a short one lands in the owner's base namespace
  // when it names a standard property there, else below the import's own namespace segment.
  void PropertyNameOf(std::string_view name, Owner owner, std::string& nameSpace, std::string& shortName) const {
    const std::size_t split = name.rfind("::");
    if (name.substr(0, 5) == "all::" && split != std::string_view::npos && split > 3) {
      nameSpace = std::string(name.substr(0, split));
      shortName = std::string(name.substr(split + 2));
      return;
    }
    shortName = std::string(name);
    nameSpace = kOwnerBase[owner];
    IZEPProperty* standard = nullptr;
    const bool known = ZEPSucceeded(manager_->FindProperty(nameSpace.c_str(), shortName.c_str(), &standard)) && standard != nullptr;
    // Values the model computes itself are no standard property when a file names them:
    // igraph, say, keeps the ids of the file it read in a key "id".
    const bool computed = shortName == "id" || shortName == "hierarchy" || IsDerived(nameSpace, shortName);
    if (!known || computed) nameSpace += "::" + options_.nameSpace;
  }

  // A subgraph's alias information: "Alias Node" or "Alias Port" of its "Input N" or "Output N".
  static bool BindAlias(Binding& binding) {
    const std::string& nameSpace = binding.nameSpace;
    const std::string& shortName = binding.name;
    if (shortName != "Alias Node" && shortName != "Alias Port") return false;
    if (nameSpace.compare(0, 12, "all::graph::") != 0) return false;
    const std::string_view rest = std::string_view(nameSpace).substr(std::min<std::size_t>(nameSpace.size(), 12));
    const bool input = rest.substr(0, 6) == "Input ";
    const bool output = rest.substr(0, 7) == "Output ";
    const std::optional<std::uint32_t> number = input || output ? Index(rest.substr(input ? 6 : 7)) : std::optional<std::uint32_t>();
    if (!number) return false;
    binding.role = shortName == "Alias Node" ? Role::AliasNode : Role::AliasPort;
    binding.direction = input ? ZEP_PORT_INPUT : ZEP_PORT_OUTPUT;
    binding.portNumber = *number;
    return true;
  }

  // Values that the model derives itself, or that this import rebuilds from the file's ids.
  static bool IsDerived(std::string_view nameSpace, std::string_view name) {
    const bool base = nameSpace == "all::node" || nameSpace == "all::graph" || nameSpace == "all::edge";
    if (name == "graphml_id" || name == "custom_x_position" || name == "custom_y_position") return base;
    if (nameSpace == "all::node::zep::subgraph_node") {
      return name == "subgraph_reference" || name.substr(0, 6) == "Input " || name.substr(0, 7) == "Output ";
    }
    return false;
  }

  void IgnoreKey(Key& key, const std::string& why) {
    if (key.noticed) return;
    key.noticed = true;
    ++ignoredKeys_;
    Notice("key " + Quoted(key.id) + (key.name != key.id ? " (" + std::string(key.name) + ")" : std::string()) +
           " is ignored: " + why);
  }

  // The data of an element and the defaults of the keys it lacks, in document order.
  template <class Visit>
  void ForEachData(const pugi::xml_node& element, Owner owner, Visit&& visit) {
    const bool defaults = HasDefaults(owner);
    ++element_;
    std::size_t position = 0;
    for (pugi::xml_node data = element.first_child(); data; data = data.next_sibling()) {
      if (!IsTag(data, "data")) continue;
      Key* key = FindKey(data, owner, position++);
      if (key == nullptr) continue;
      if (!key->applies[owner]) {
        IgnoreKey(*key, std::string("it is not declared for ") + kOwnerWord[owner] + "s");
        continue;
      }
      key->seenIn = element_;
      Binding& binding = Bind(*key, owner);
      // An empty element is no value, as for the native reader (igraph writes one for every
      // element that lacks a text attribute).
      const std::string_view text = data.text().get();
      if (binding.role == Role::Ignored || text.empty()) continue;
      visit(*key, binding, text, data);
    }
    if (!defaults) return;
    for (Key* key : defaulted_[owner]) {
      if (key->seenIn == element_) continue;
      Binding& binding = Bind(*key, owner);
      if (binding.role != Role::Ignored) visit(*key, binding, *key->defaultValue, element);
    }
  }

  bool HasDefaults(Owner owner) {
    if (!defaultsReady_) {
      defaultsReady_ = true;
      for (auto& [id, key] : keys_) {
        if (!key.defaultValue) continue;
        for (int kind = 0; kind < kOwners; ++kind) {
          if (key.applies[kind]) defaulted_[kind].push_back(&key);
        }
      }
      // In the order of the file, whatever the order of the table.
      for (std::vector<Key*>& keys : defaulted_) {
        std::sort(keys.begin(), keys.end(), [](const Key* a, const Key* b) { return a->ordinal < b->ordinal; });
      }
    }
    return !defaulted_[owner].empty();
  }

  // A value in the text form the model reads: GraphML booleans may also be 1 and 0.
  std::string_view ValueText(const Key& key, std::string_view text) {
    if (key.dataType == ZEP_DATA_TYPE_STRING) return text;
    text = Trimmed(text);
    if (key.boolean) {
      if (text == "1" || text == "True" || text == "TRUE") return "true";
      if (text == "0" || text == "False" || text == "FALSE") return "false";
    }
    return text;
  }

  // Sets the binding's property, or another of its namespace (`name`).
  // `where` is the data element, or the element itself for a key's default.
  void SetValue(IZEPPropertyModel* owner, const Binding& binding, const Key& key, std::string_view text,
                const pugi::xml_node& where, const char* name = nullptr) {
    if (name == nullptr) name = binding.name.c_str();
    scratch_.assign(ValueText(key, text));
    const ZEPResult set = owner->SetPropertyValueText(binding.nameSpace.c_str(), name, scratch_.c_str());
    if (ZEPFailed(set)) {
      Fail(Describe(IsTag(where, "data") ? where.parent() : where) + ": the value " + Quoted(scratch_) + " of key " + Quoted(key.id) + " (" + std::string(key.name) + ", " +
           std::string(key.type) + ") does not fit the property " + binding.nameSpace + "::" + name + At(where));
    }
  }

  // -------------------------------------------------------------------------------------------
  // Building

  void BuildNodes() {
    for (GraphRecord& record : graphs_) {
      if (ZEPFailed(model_->CreateInstance(&GUID_B6F8548B, record.graph.PutVoid())) || !record.graph) {
        Fail("cannot create a graph", E_UNEXPECTED);
      }
      if (record.holder == kNone) {
        const std::string name = record.id.empty() ? UnnamedGraph() : std::string(record.id);
        ZEPPtr<IZEPGraph> existing;
        if (ZEPSucceeded(model_->FindGraphByName(name.c_str(), existing.GetAddressOf())) && existing) {
          Fail("the model already has a graph named " + Quoted(name));
        }
        const ZEPResult named = record.graph->SetName(name.c_str());
        if (ZEPFailed(named)) Fail("graph " + Quoted(name) + " cannot take its name: " + Code(named) + At(record.xml));
      }
      ForEachData(record.xml, kGraph, [&](const Key& key, const Binding& binding, std::string_view text, const pugi::xml_node& where) {
        if (binding.role == Role::AliasNode || binding.role == Role::AliasPort) {
          GraphRecord::Alias& alias = record.aliases.emplace_back(GraphRecord::Alias{binding.direction, binding.portNumber, {}, {}});
          if (binding.role == Role::AliasNode) alias.node = Trimmed(text);
          else alias.port = Index(text);
          return;
        }
        if (binding.role == Role::Property) SetValue(record.graph.Get(), binding, key, text, where);
      });
    }

    for (std::uint32_t i = 0; i < nodes_.size(); ++i) BuildNode(i);
  }

  void BuildNode(std::uint32_t index) {
    NodeRecord& record = nodes_[index];
    GraphRecord& graph = graphs_[record.graph];
    ZEPPtr<IZEPNode>& node = record.node;
    if (ZEPFailed(graph.graph->CreateInstance(&GUID_0E8D4F0A, node.PutVoid())) || !node) Fail("cannot create a node", E_UNEXPECTED);
    const NodeData data = ReadNodeData(record);
    SetNodeType(record, data);
    const auto name = std::find_if(data.names.begin(), data.names.end(), [](const auto& candidate) { return candidate.has_value(); });
    scratch_.assign(name != data.names.end() ? **name : record.id);
    if (!scratch_.empty()) node->SetName(scratch_.c_str());
    for (const Pending& value : pending_) {
      SetValue(node.Get(), *value.binding, *value.key, value.text, value.where);
      if (value.binding->role == Role::XPosition || value.binding->role == Role::YPosition) {
        SetValue(node.Get(), *value.binding, *value.key, value.text, value.where,
                 value.binding->role == Role::XPosition ? "custom_x_position" : "custom_y_position");
      }
    }
    const ZEPResult result = graph.graph->AddNode(node.Get());
    if (ZEPFailed(result)) Fail(Describe(record.xml) + " cannot join graph " + Quoted(graph.id) + ": " + Code(result) + At(record.xml));
  }

  // What a node's data say of its type, name and ports; its property values wait in `pending_`
  // until its type has given it its properties.
  struct NodeData {
    std::string_view plugin, type;
    // The name: the name key's value, else that of "name" (igraph), else "label" (Gephi), else the id.
    std::array<std::optional<std::string_view>, 3> names;
  };

  NodeData ReadNodeData(NodeRecord& record) {
    NodeData data;
    pending_.clear();
    ForEachData(record.xml, kNode, [&](const Key& key, const Binding& binding, std::string_view text, const pugi::xml_node& where) {
      switch (binding.role) {
        case Role::Plugin: data.plugin = Trimmed(text); break;
        case Role::Type: data.type = Trimmed(text); break;
        case Role::Name: data.names[0] = text; break;
        case Role::Property:
          if (key.name == "name" || key.name == "label") data.names[key.name == "name" ? 1 : 2] = text;
          [[fallthrough]];
        case Role::XPosition:
        case Role::YPosition: pending_.push_back(Pending{&key, &binding, text, where}); break;
        case Role::InputPortCount:
        case Role::OutputPortCount: {
          const std::optional<std::uint32_t> count = Index(text);
          if (!count) Fail(Describe(record.xml) + ": the port count " + Quoted(text) + " is no number" + At(where));
          record.portsAtLeast[binding.role == Role::InputPortCount ? 0 : 1] = *count;
          break;
        }
        case Role::InputPortNames: record.portNames[0] = text; break;
        case Role::OutputPortNames: record.portNames[1] = text; break;
        case Role::InputPortTypes: record.portTypes[0] = text; break;
        case Role::OutputPortTypes: record.portTypes[1] = text; break;
        default: break;
      }
    });
    return data;
  }

  // The plugin and type of the data, the defaults for a node without them; a node that holds a
  // graph is a subgraph node.
  void SetNodeType(const NodeRecord& record, const NodeData& data) {
    std::string_view plugin = data.plugin, type = data.type;
    if (record.nested != kNone) {
      if ((!plugin.empty() && plugin != "zep") || (!type.empty() && type != "subgraph_node")) {
        Fail(Describe(record.xml) + " holds a graph, but its type is " + std::string(plugin) + "::" + std::string(type) +
             "; only subgraph nodes (zep::subgraph_node) hold graphs" + At(record.xml));
      }
      plugin = "zep";
      type = "subgraph_node";
    }
    if (plugin.empty() != type.empty()) {
      Fail(Describe(record.xml) + " has a " + (plugin.empty() ? "type but no plugin" : "plugin but no type") + " (keys " +
           Quoted(options_.pluginKey) + " and " + Quoted(options_.typeKey) + ")" + At(record.xml));
    }
    pluginText_.assign(plugin.empty() ? std::string_view(options_.defaultPlugin) : plugin);
    typeText_.assign(type.empty() ? std::string_view(options_.defaultType) : type);
    const ZEPResult result = record.node->SetType(pluginText_.c_str(), typeText_.c_str());
    if (ZEPFailed(result)) {
      Fail(Describe(record.xml) + " cannot take the type " + pluginText_ + "::" + typeText_ + ": " + Code(result) + At(record.xml));
    }
  }

  // A top-level graph without id is named after the file ("graph" for a text), numbered from
  // the second on.
  std::string UnnamedGraph() {
    const std::string base = options_.graphName.empty() ? std::string("graph") : options_.graphName;
    return unnamed_++ == 0 ? base : base + "_" + std::to_string(unnamed_ - 1);
  }

  struct Pending {
    const Key* key;
    const Binding* binding;
    std::string_view text;
    pugi::xml_node where;
  };

  // -------------------------------------------------------------------------------------------
  // Ports: a node keeps the ports its type gives it; port elements name, type and add ports;
  // the ports that edges name and the node does not have are appended; an edge without a port
  // uses port 0.

  IZEPPort* Port(IZEPNode* node, std::uint32_t direction, std::uint32_t index) {
    return direction == ZEP_PORT_INPUT ? node->GetInputPort(static_cast<std::int32_t>(index))
                                       : node->GetOutputPort(static_cast<std::int32_t>(index));
  }
  static std::uint32_t Count(IZEPNode* node, std::uint32_t direction) {
    return direction == ZEP_PORT_INPUT ? node->GetInputPortCount() : node->GetOutputPortCount();
  }
  static const char* Word(std::uint32_t direction) { return direction == ZEP_PORT_INPUT ? "input" : "output"; }

  // Makes sure the node has port `index` of that direction.
  IZEPPort* Grow(std::uint32_t nodeIndex, std::uint32_t direction, std::uint32_t index, const pugi::xml_node& where) {
    NodeRecord& record = nodes_[nodeIndex];
    IZEPNode* node = record.node.Get();
    if (index >= kMaxPortsPerDirection) {
      Fail("node " + Quoted(record.id) + " would get more than " + std::to_string(kMaxPortsPerDirection) + " " + Word(direction) +
           " ports" + At(where));
    }
    std::uint32_t count = Count(node, direction);
    while (count <= index) {
      const ZEPResult added = node->AddPort(direction);
      if (ZEPFailed(added)) Fail("node " + Quoted(record.id) + " cannot get another port: " + Code(added) + At(where));
      ++ports_;
      Enter(nodeIndex, direction, Port(node, direction, count));
      ++count;
    }
    return Port(node, direction, index);
  }

  // The port of that name: the first of the node's ports that has it, else one that a port
  // element of that name became. Most nodes have a few ports, which are compared one by one; a
  // node with many gets an index of its names at the first look-up.
  std::optional<std::uint32_t> FindPort(std::uint32_t nodeIndex, std::uint32_t direction, std::string_view name) {
    NodeRecord& record = nodes_[nodeIndex];
    IZEPNode* node = record.node.Get();
    const std::uint32_t count = Count(node, direction);
    if (count <= kScannedPorts) {
      for (std::uint32_t p = 0; p < count; ++p) {
        IZEPPort* port = Port(node, direction, p);
        const char* text = port != nullptr ? port->GetName() : nullptr;
        if (text != nullptr && SameText(text, name)) return p;
      }
    } else {
      bool& indexed = record.indexed[Slot(direction)];
      if (!indexed) {
        indexed = true;
        for (std::uint32_t p = 0; p < count; ++p) Enter(nodeIndex, direction, Port(node, direction, p));
      }
      if (const auto found = portNames_.find(PortName{nodeIndex, direction, name}); found != portNames_.end()) return found->second;
    }
    if (!aliases_.empty()) {
      if (const auto found = aliases_.find(PortName{nodeIndex, direction, name}); found != aliases_.end()) return found->second;
    }
    return std::nullopt;
  }

  // Enters a port of an indexed node under its name (the first port of a name keeps it).
  void Enter(std::uint32_t nodeIndex, std::uint32_t direction, IZEPPort* port) {
    if (port == nullptr || port->GetName() == nullptr) return;
    if (!nodes_[nodeIndex].indexed[Slot(direction)]) return;
    portNames_.emplace(PortName{nodeIndex, direction, port->GetName()}, port->GetIndex());
  }

  void Name(std::uint32_t nodeIndex, std::uint32_t direction, IZEPPort* port, std::string_view name) {
    if (port == nullptr) return;
    const char* old = port->GetName();
    if (old != nullptr && name == old) return;
    if (old != nullptr && nodes_[nodeIndex].indexed[Slot(direction)]) {
      const auto found = portNames_.find(PortName{nodeIndex, direction, old});
      if (found != portNames_.end() && found->second == port->GetIndex()) portNames_.erase(found);
    }
    scratch_.assign(name);
    port->SetName(scratch_.c_str());
    Enter(nodeIndex, direction, port);
  }

  void BuildPorts() {
    for (EdgeRecord& edge : edges_) ResolveEnds(edge);
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
      NodeRecord& record = nodes_[i];
      IZEPNode* node = record.node.Get();
      for (std::uint32_t d : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
        ListedPorts(i, d, record.portNames[Slot(d)], false);
        ListedPorts(i, d, record.portTypes[Slot(d)], true);
      }
      for (std::uint32_t p = 0; p < record.portCount; ++p) BuildPort(i, portRecords_[record.firstPort + p]);
      for (std::uint32_t d : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
        const std::uint32_t count = record.portsAtLeast[Slot(d)];
        if (count > Count(node, d)) Grow(i, d, count - 1, record.xml);
      }
    }
  }

  // The names or data types that a node's data list for its ports of one direction (readers
  // that drop port elements keep these): each listed port is made, and named or typed unless
  // the item is empty.
  void ListedPorts(std::uint32_t nodeIndex, std::uint32_t direction, std::string_view list, bool types) {
    if (list.empty()) return;
    const pugi::xml_node& where = nodes_[nodeIndex].xml;
    const bool read = StringListReader(list, listItem_).Read([&](std::uint32_t index, std::string_view item) {
      IZEPPort* port = Grow(nodeIndex, direction, index, where);
      if (port == nullptr || item.empty()) return;
      if (!types) {
        Name(nodeIndex, direction, port, item);
      } else if (port->GetDataType() == nullptr || !SameText(port->GetDataType(), item)) {
        scratch_.assign(item);
        port->SetDataType(scratch_.c_str());
      }
    });
    if (!read) {
      Fail("node " + Quoted(nodes_[nodeIndex].id) + ": its " + Word(direction) + "_port_" + (types ? "types" : "names") + " " +
           Quoted(list.substr(0, 80)) + " is no JSON array of strings" + At(where));
    }
  }

  void BuildPort(std::uint32_t nodeIndex, const PortRecord& port) {
    std::uint32_t direction = 0;
    std::optional<std::uint32_t> index;
    std::optional<std::string_view> dataType;
    std::optional<std::string_view> name;
    ForEachData(port.xml, kPort, [&](const Key&, const Binding& binding, std::string_view text, const pugi::xml_node& where) {
      text = Trimmed(text);
      switch (binding.role) {
        case Role::PortDirection:
          if (text == "input" || text == "in") direction = ZEP_PORT_INPUT;
          else if (text == "output" || text == "out") direction = ZEP_PORT_OUTPUT;
          else Fail("port " + Quoted(port.name) + " of node " + Quoted(nodes_[nodeIndex].id) + " has the direction " + Quoted(text) +
                    ", neither \"input\" nor \"output\"" + At(where));
          break;
        case Role::PortIndex:
          index = Index(text);
          if (!index) Fail("port " + Quoted(port.name) + " of node " + Quoted(nodes_[nodeIndex].id) + " has the index " + Quoted(text) +
                           ", not a number" + At(where));
          break;
        case Role::PortDataType: dataType = text; break;
        case Role::PortName: name = text; break;
        default: break;
      }
    });
    std::array<std::uint32_t, 2> directions{direction, 0};
    if (direction == 0) {
      // Used by edges as a source: an output; as a target: an input; both: one of each; none: an input.
      NoteUsedPorts();
      const bool out = used_.count(PortName{nodeIndex, ZEP_PORT_OUTPUT, port.name}) != 0;
      const bool in = used_.count(PortName{nodeIndex, ZEP_PORT_INPUT, port.name}) != 0;
      directions = {in || !out ? ZEP_PORT_INPUT : ZEP_PORT_OUTPUT, in && out ? ZEP_PORT_OUTPUT : 0};
    }
    for (std::uint32_t d : directions) {
      if (d == 0) continue;
      IZEPNode* node = nodes_[nodeIndex].node.Get();
      IZEPPort* target = nullptr;
      if (index) {
        target = Grow(nodeIndex, d, *index, port.xml);
      } else if (const std::optional<std::uint32_t> found = FindPort(nodeIndex, d, port.name)) {
        target = Port(node, d, *found);
      } else {
        target = Grow(nodeIndex, d, Count(node, d), port.xml);
      }
      if (target == nullptr) continue;
      Name(nodeIndex, d, target, name.value_or(port.name));
      // The element's own name also finds the port, when port_name renamed it.
      if (name && *name != port.name) aliases_.emplace(PortName{nodeIndex, d, port.name}, target->GetIndex());
      if (dataType && (target->GetDataType() == nullptr || !SameText(target->GetDataType(), *dataType))) {
        scratch_.assign(*dataType);
        target->SetDataType(scratch_.c_str());
      }
    }
  }

  void ResolveEnds(EdgeRecord& edge) {
    const std::string_view source = Attribute(edge.xml, "source");
    const std::string_view target = Attribute(edge.xml, "target");
    const auto what = [&] { return EdgeName(edge.xml); };
    if (!HasAttribute(edge.xml, "source") || !HasAttribute(edge.xml, "target")) Fail(what() + " lacks its source or target" + At(edge.xml));
    const auto s = nodeIds_.find(source);
    const auto t = nodeIds_.find(target);
    if (s == nodeIds_.end()) Fail(what() + ": its source " + Quoted(source) + " is no node of the file" + At(edge.xml));
    if (t == nodeIds_.end()) Fail(what() + ": its target " + Quoted(target) + " is no node of the file" + At(edge.xml));
    edge.source = s->second;
    edge.target = t->second;
    if (nodes_[edge.source].graph != nodes_[edge.target].graph) {
      Fail(what() + " joins " + Quoted(source) + " of graph " + Quoted(graphs_[nodes_[edge.source].graph].id) + " and " + Quoted(target) +
           " of graph " + Quoted(graphs_[nodes_[edge.target].graph].id) + At(edge.xml) +
           "; the model keeps each edge inside one graph (a subgraph node's ports lead into its graph)");
    }
  }

  // Which way the edges use the ports they name, for port elements without direction data.
  void NoteUsedPorts() {
    if (usedNoted_) return;
    usedNoted_ = true;
    for (const EdgeRecord& edge : edges_) {
      if (HasAttribute(edge.xml, "sourceport")) used_.insert(PortName{edge.source, ZEP_PORT_OUTPUT, Attribute(edge.xml, "sourceport")});
      if (HasAttribute(edge.xml, "targetport")) used_.insert(PortName{edge.target, ZEP_PORT_INPUT, Attribute(edge.xml, "targetport")});
    }
  }

  // The port an edge end names: a port of that name, else the index in the edge's data, else a
  // new port of that name, else port 0.
  std::uint32_t EndPort(std::uint32_t nodeIndex, std::uint32_t direction, const pugi::xml_node& edge, const char* attribute,
                        const EndData& data) {
    const std::optional<std::uint32_t>& indexDatum = data.index;
    IZEPNode* node = nodes_[nodeIndex].node.Get();
    const bool named = HasAttribute(edge, attribute);
    const std::string_view name = Attribute(edge, attribute);
    IZEPPort* port = nullptr;
    // Where the edge's data give the index too (as export writes them), the port there is the
    // one named, most of the time: one port to look at instead of all of them.
    if (named && indexDatum && *indexDatum < Count(node, direction)) {
      IZEPPort* there = Port(node, direction, *indexDatum);
      if (there != nullptr && there->GetName() != nullptr && SameText(there->GetName(), name)) port = there;
    }
    if (named && port == nullptr) {
      if (const std::optional<std::uint32_t> found = FindPort(nodeIndex, direction, name)) port = Port(node, direction, *found);
    }
    const std::uint32_t before = Count(node, direction);
    if (port == nullptr) port = Grow(nodeIndex, direction, indexDatum ? *indexDatum : named ? before : 0, edge);
    if (port == nullptr) Fail(EdgeName(edge) + " finds no port" + At(edge), E_UNEXPECTED);
    const bool fresh = port->GetIndex() >= before;
    if (fresh && (named || data.name)) Name(nodeIndex, direction, port, named ? name : *data.name);
    // The file's word on a port's data type stands over the port's type's.
    if (data.dataType && port->GetDataType() != nullptr && !SameText(port->GetDataType(), *data.dataType)) {
      scratch_.assign(*data.dataType);
      port->SetDataType(scratch_.c_str());
    }
    return port->GetIndex();
  }

  void BuildEdges() {
    for (EdgeRecord& record : edges_) {
      GraphRecord& graph = graphs_[nodes_[record.source].graph];
      const auto what = [&] { return EdgeName(record.xml); };
      ZEPPtr<IZEPEdge> edge;
      if (ZEPFailed(graph.graph->CreateInstance(&GUID_E6C86024, edge.PutVoid())) || !edge) Fail("cannot create an edge", E_UNEXPECTED);
      EndData source, target;
      pending_.clear();
      ForEachData(record.xml, kEdge, [&](const Key& key, const Binding& binding, std::string_view text, const pugi::xml_node& where) {
        switch (binding.role) {
          case Role::SourcePortIndex: source.index = Index(text); break;
          case Role::TargetPortIndex: target.index = Index(text); break;
          case Role::SourceDataType: source.dataType = Trimmed(text); break;
          case Role::TargetDataType: target.dataType = Trimmed(text); break;
          case Role::SourcePortName: source.name = text; break;
          case Role::TargetPortName: target.name = text; break;
          case Role::Property: pending_.push_back(Pending{&key, &binding, text, where}); break;
          default: break;
        }
      });
      const std::uint32_t sourcePort = EndPort(record.source, ZEP_PORT_OUTPUT, record.xml, "sourceport", source);
      const std::uint32_t targetPort = EndPort(record.target, ZEP_PORT_INPUT, record.xml, "targetport", target);
      ZEPResult result = edge->SetSource(nodes_[record.source].node.Get(), sourcePort);
      if (ZEPSucceeded(result)) result = edge->SetTarget(nodes_[record.target].node.Get(), targetPort);
      if (ZEPFailed(result)) Fail(what() + " cannot be connected: " + Code(result) + At(record.xml));
      for (const Pending& value : pending_) SetValue(edge.Get(), *value.binding, *value.key, value.text, value.where);
      result = graph.graph->AddEdge(edge.Get());
      if (ZEPFailed(result)) {
        Fail(what() + " cannot join graph " + Quoted(graph.id) + ": " + Code(result) +
             (result == ZEP_E_ALREADY_EXISTS ? " (another edge joins the same ports)" : "") + At(record.xml));
      }
    }
  }

  // -------------------------------------------------------------------------------------------
  // Subgraphs, innermost first: the inner ports that the file's alias information names are
  // marked before the link (so that no mirror port is appended), then the mirror numbers and the
  // alias texts are written with the ids the model gave the inner nodes.

  void LinkSubgraphs() {
    std::vector<std::uint32_t> nested;
    for (std::uint32_t g = 0; g < graphs_.size(); ++g) {
      if (graphs_[g].holder != kNone) nested.push_back(g);
    }
    std::stable_sort(nested.begin(), nested.end(), [&](std::uint32_t a, std::uint32_t b) { return graphs_[a].depth > graphs_[b].depth; });
    for (std::uint32_t g : nested) LinkSubgraph(graphs_[g]);
  }

  struct Mirror {
    std::uint32_t direction;
    std::uint32_t outer;
    IZEPNode* inner;
    std::uint32_t port;
  };

  void LinkSubgraph(GraphRecord& graph) {
    NodeRecord& holder = nodes_[graph.holder];
    std::vector<GraphRecord::Alias>& data = graph.aliases;
    std::stable_sort(data.begin(), data.end(), [](const GraphRecord::Alias& a, const GraphRecord::Alias& b) {
      return a.direction != b.direction ? a.direction < b.direction : a.outer < b.outer;
    });
    std::vector<GraphRecord::Alias> joined;
    for (const GraphRecord::Alias& alias : data) {
      if (joined.empty() || joined.back().direction != alias.direction || joined.back().outer != alias.outer) joined.push_back(alias);
      if (!alias.node.empty()) joined.back().node = alias.node;
      if (alias.port) joined.back().port = alias.port;
    }
    std::vector<Mirror> mirrors;
    for (const GraphRecord::Alias& alias : joined) {
      if (alias.node.empty() || !alias.port) continue;
      // export qualifies an id that two graphs use with the graph's name.
      const auto here = static_cast<std::uint32_t>(&graph - graphs_.data());
      auto found = nodeIds_.find(alias.node);
      if (found == nodeIds_.end() || nodes_[found->second].graph != here) {
        scratch_.assign(graph.id);
        scratch_ += '/';
        scratch_.append(alias.node);
        found = nodeIds_.find(scratch_);
      }
      if (found == nodeIds_.end() || nodes_[found->second].graph != here) continue;
      IZEPNode* inner = nodes_[found->second].node.Get();
      IZEPPort* port = Port(inner, alias.direction, *alias.port);
      if (port == nullptr || alias.outer >= kMaxPortsPerDirection) continue;
      port->SetFlags(ZEP_PORT_FLAG_EXPOSED);
      mirrors.push_back(Mirror{alias.direction, alias.outer, inner, *alias.port});
    }
    const ZEPResult linked = holder.node->SetSubgraph(graph.graph.Get());
    linked_.push_back(graph.holder);
    if (ZEPFailed(linked)) Fail("node " + Quoted(holder.id) + " cannot hold its graph: " + Code(linked) + At(graph.xml));
    std::sort(mirrors.begin(), mirrors.end(),
              [](const Mirror& a, const Mirror& b) { return a.direction != b.direction ? a.direction < b.direction : a.outer < b.outer; });
    for (const Mirror& mirror : mirrors) {
      IZEPPort* outer = Grow(graph.holder, mirror.direction, mirror.outer, graph.xml);
      IZEPPort* inner = Port(mirror.inner, mirror.direction, mirror.port);
      outer->SetAliasNodeId(mirror.inner->GetId());
      outer->SetAliasPortIndex(mirror.port);
      inner->SetOuterPortIndex(mirror.outer);
      const std::string word = std::string(mirror.direction == ZEP_PORT_INPUT ? "Input " : "Output ") + std::to_string(mirror.outer);
      const std::string graphSpace = "all::graph::" + word;
      const std::string innerId = mirror.inner->GetGraphmlId() != nullptr ? mirror.inner->GetGraphmlId() : "unset";
      AliasText(graph.graph.Get(), graphSpace, "Alias Node", innerId, "Alias Information::" + word);
      AliasText(graph.graph.Get(), graphSpace, "Alias Port", std::to_string(mirror.port), "Alias Information::" + word);
      IZEPProperty* property = AliasText(holder.node.Get(), "all::node::zep::subgraph_node", word,
                                         innerId + ":" + std::to_string(mirror.port), "Alias Information");
      property->AddAppliesTo("zep", "subgraph_node");
    }
  }

  IZEPProperty* AliasText(IZEPPropertyModel* owner, const std::string& nameSpace, const std::string& name, const std::string& value,
                          const std::string& group) {
    IZEPProperty* property = nullptr;
    const ZEPResult created = manager_->CreateProperty(nameSpace.c_str(), name.c_str(), &property);
    if (ZEPFailed(created) || property == nullptr) Fail("the alias information " + nameSpace + "::" + name + " cannot be kept", created);
    property->SetDataType(ZEP_DATA_TYPE_STRING);
    if (IZEPPropertyViewHints* hints = property->GetViewHints()) {
      hints->SetDisplayed(true);
      hints->SetGroup(group.c_str());
    }
    const ZEPResult set = owner->SetPropertyValueText(nameSpace.c_str(), name.c_str(), value.c_str());
    if (ZEPFailed(set)) Fail("the alias information " + nameSpace + "::" + name + " cannot be kept", set);
    return property;
  }

  void AddGraphs() {
    for (GraphRecord& record : graphs_) {
      if (record.holder != kNone) continue;
      const ZEPResult added = model_->AddGraph(record.graph.Get());
      if (ZEPFailed(added)) {
        Fail("graph " + Quoted(record.id) + " cannot join the model: " + Code(added) + At(record.xml));
      }
      added_.push_back(record.graph);
    }
    added_.clear();
    linked_.clear();
  }

 public:
  // A failed import leaves the model as it was: graphs that joined it leave again.
  void Undo() {
    for (const ZEPPtr<IZEPGraph>& graph : added_) model_->RemoveGraph(graph.Get());
    added_.clear();
    // A subgraph joined the model when its node took it; it leaves with the node.
    for (auto holder = linked_.rbegin(); holder != linked_.rend(); ++holder) {
      NodeRecord& record = nodes_[*holder];
      if (IZEPGraph* graph = record.node->GetGraph()) graph->RemoveNode(record.node.Get());
    }
    linked_.clear();
  }

 private:
  IZEPGraphModel* model_;
  const GraphmlImportOptions& options_;
  IZEPDebugMessage* messages_;
  ZEPPtr<IZEPPropertyManager> manager_;
  pugi::xml_document tree_;

  std::unordered_map<std::string_view, Key> keys_;
  std::unordered_set<std::string_view> undeclared_;
  bool defaultsReady_ = false;
  std::array<std::vector<Key*>, kOwners> defaulted_;
  std::uint64_t element_ = 0;  // counts the elements whose data were read
  std::array<std::vector<Key*>, kOwners> recentKeys_;

  std::vector<GraphRecord> graphs_;
  std::vector<NodeRecord> nodes_;
  std::vector<PortRecord> portRecords_;
  std::vector<EdgeRecord> edges_;
  std::unordered_map<std::string_view, std::uint32_t> nodeIds_;
  std::unordered_map<PortName, std::uint32_t, PortNameHash> portNames_;
  std::unordered_map<PortName, std::uint32_t, PortNameHash> aliases_;  // port element names that port_name replaced
  std::unordered_set<PortName, PortNameHash> used_;
  bool usedNoted_ = false;
  std::vector<Pending> pending_;
  std::vector<ZEPPtr<IZEPGraph>> added_;
  std::vector<std::uint32_t> linked_;  // node records holding a linked subgraph
  std::string scratch_;
  std::string listItem_;
  std::string pluginText_;
  std::string typeText_;
  std::size_t ports_ = 0;
  std::size_t unnamed_ = 0;
  std::size_t size_ = 0;  // of the text
  std::size_t ignoredKeys_ = 0;
};

GraphmlImportResult Import(IZEPGraphModel* model, detail::TextBuffer& text, const GraphmlImportOptions& options,
                           IZEPDebugMessage* messages) {
  Importer importer(model, options, messages);
  GraphmlImportResult result = importer.Run(text.data() != nullptr ? text.data() : const_cast<char*>(""), text.size());
  if (ZEPFailed(result.code)) importer.Undo();
  return result;
}

GraphmlImportResult Refused(ZEPResult code, std::string message, IZEPDebugMessage* messages) {
  GraphmlImportResult result;
  result.code = code;
  result.message = std::move(message);
  if (messages != nullptr) messages->ReportError("GraphmlImport::%s", result.message.c_str());
  return result;
}

}  // namespace

GraphmlImportResult ImportGraphml(IZEPGraphModel* model, std::string_view text, const GraphmlImportOptions& options,
                                  IZEPDebugMessage* messages) {
  try {
    if (text.size() > detail::kXmlLimits.maxDocumentBytes) return Refused(ZEP_E_INVALID_DATA, "the text is larger than 2 GiB", messages);
    detail::TextBuffer buffer;
    if (!buffer.Reserve(text.size() + 1)) return Refused(E_OUTOFMEMORY, "out of memory", messages);
    if (!text.empty()) std::memcpy(buffer.data(), text.data(), text.size());
    buffer.SetSize(text.size());
    return Import(model, buffer, options, messages);
  } catch (const std::bad_alloc&) {
    return GraphmlImportResult{E_OUTOFMEMORY, "out of memory"};
  }
}

GraphmlImportResult ImportGraphmlFile(IZEPGraphModel* model, const char* path, const GraphmlImportOptions& options,
                                      IZEPDebugMessage* messages) {
  try {
    if (path == nullptr) return Refused(E_INVALIDARG, "no file named", messages);
    detail::TextBuffer buffer;
    const ZEPResult read = detail::ReadWholeFile(detail::NativePath(path), buffer, detail::kXmlLimits.maxDocumentBytes);
    if (read == ZEP_E_NOT_FOUND) return Refused(read, std::string("no such file: ") + path, messages);
    if (ZEPFailed(read)) return Refused(read, std::string("cannot read ") + path, messages);
    if (buffer.size() > detail::kXmlLimits.maxDocumentBytes) return Refused(ZEP_E_INVALID_DATA, std::string(path) + " is larger than 2 GiB", messages);
    if (!options.graphName.empty()) return Import(model, buffer, options, messages);
    GraphmlImportOptions named = options;
    std::string_view stem(path);
    stem = stem.substr(stem.find_last_of("/\\") == std::string_view::npos ? 0 : stem.find_last_of("/\\") + 1);
    stem = stem.substr(0, stem.find('.'));
    named.graphName = stem.empty() ? "graph" : std::string(stem);
    return Import(model, buffer, named, messages);
  } catch (const std::bad_alloc&) {
    return GraphmlImportResult{E_OUTOFMEMORY, "out of memory"};
  }
}

bool LooksLikeStandardGraphml(std::string_view head) {
  // The root element: the first tag that is no declaration, comment or doctype.
  std::size_t at = 0;
  while ((at = head.find('<', at)) != std::string_view::npos) {
    if (at + 1 < head.size() && (head[at + 1] == '?' || head[at + 1] == '!')) {
      ++at;
      continue;
    }
    const std::size_t end = head.find('>', at);
    const std::string_view tag = head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (tag.substr(0, 8) != "<graphml") return false;
    return tag.find("xmlns=\"http://graphml.graphdrawing.org/xmlns\"") != std::string_view::npos ||
           tag.find("xmlns='http://graphml.graphdrawing.org/xmlns'") != std::string_view::npos;
  }
  return false;
}

}  // namespace zephost
