// diff: what was added, removed and changed between two models: graphs, nodes, ports, edges and
// properties, matched by GraphML id (and, on request, by name where the ids differ). Every match
// is a hash look-up, so two large models compare in time proportional to their size.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <unordered_map>

#include "commands.h"
#include "json_out.h"
#include "model_access.h"

namespace fs = std::filesystem;

namespace zepgraph {

namespace {

// Ports carry no id here, because they are compared by their position in the node's list. The
// defaulted equality covers name, data type and flags, so a difference in any one of them counts
// as a change.
struct PortShot {
  std::string name, dataType;
  std::uint64_t flags = 0;
  bool operator==(const PortShot&) const = default;
};

using Values = std::map<std::string, Json>;  // full property name -> typed value

// Holds copies instead of model pointers, because the session that owns the model ends before the
// comparison starts. The held graph is recorded by path only; its contents are compared as a graph
// of their own.
struct NodeShot {
  std::string id, name, plugin, type, subgraph;  // subgraph: path of the held graph
  Values properties;
  std::vector<PortShot> inputs, outputs;
};

// The ends are GraphML ids of nodes in the edge's own model. They can be compared across models
// only after translation through the table of matched nodes. An end without a node is an empty
// string.
struct EdgeShot {
  std::string id, name, source, target;
  std::uint32_t sourcePort = 0, targetPort = 0;
  Values properties;
};

struct GraphShot {
  std::string path, name, id;
  Values properties;
  std::vector<NodeShot> nodes;
  std::vector<EdgeShot> edges;
};

// The GraphML id is what objects are matched by; as a value it would only repeat the match.
bool IsIdProperty(const std::string& fullName) {
  constexpr std::string_view kTail = "::graphml_id";
  // The length test comes first because the subtraction is unsigned and would wrap for a short
  // name. For "all::node::graphml_id", 21 characters less 12 gives position 9, where the tail
  // begins.
  return fullName.size() >= kTail.size() && fullName.compare(fullName.size() - kTail.size(), kTail.size(), kTail) == 0;
}

// The result is ordered by property name, which CompareValues relies on to walk two sets side by
// side. If a name occurs twice, the first value is kept.
Values ValuesOf(IZEPPropertyModel* container) {
  Values values;
  for (const PropertyText& property : Properties(container)) {
    if (!IsIdProperty(property.fullName)) values.emplace(property.fullName, TypedValue(property.dataType, property.value));
  }
  return values;
}

// Ports are appended in index order, and ComparePorts treats the position in this list as the
// port's identity.
std::vector<PortShot> PortsOf(IZEPNode* node, bool inputs) {
  std::vector<PortShot> ports;
  const std::uint32_t count = inputs ? node->GetInputPortCount() : node->GetOutputPortCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    IZEPPort* port = inputs ? node->GetInputPort(static_cast<std::int32_t>(i)) : node->GetOutputPort(static_cast<std::int32_t>(i));
    if (port == nullptr) continue;
    ports.push_back(PortShot{Text(port->GetName()), Text(port->GetDataType()), port->GetFlags()});
  }
  return ports;
}

std::vector<GraphShot> Snapshot(IZEPGraphModel* model) {
  const ModelIndex index(model);
  std::vector<GraphShot> graphs;
  graphs.reserve(index.Graphs().size());
  for (const ZEPPtr<IZEPGraph>& graph : index.Graphs()) {
    // The last two empty braces are the node and edge lists, which are filled in below before the
    // record is moved into the result.
    GraphShot shot{index.PathOf(graph.Get()), Text(graph->GetName()), Text(graph->GetGraphmlId()), ValuesOf(graph.Get()), {}, {}};
    shot.nodes.reserve(static_cast<std::size_t>(graph->GetNodeCount()));
    ForEachNode(graph.Get(), [&](IZEPNode* node) {
      // A node that holds no graph gets an empty path, so gaining or losing a subgraph later shows
      // as an ordinary change of this field.
      IZEPGraph* held = node->GetSubgraph();
      shot.nodes.push_back(NodeShot{Text(node->GetGraphmlId()), Text(node->GetName()), Text(node->GetPlugin()),
                                    Text(node->GetType()), held != nullptr ? index.PathOf(held) : std::string(),
                                    ValuesOf(node), PortsOf(node, true), PortsOf(node, false)});
    });
    shot.edges.reserve(static_cast<std::size_t>(graph->GetEdgeCount()));
    ForEachEdge(graph.Get(), [&](IZEPEdge* edge) {
      auto end = [](IZEPNode* node) { return node != nullptr ? Text(node->GetGraphmlId()) : std::string(); };
      shot.edges.push_back(EdgeShot{Text(edge->GetGraphmlId()), Text(edge->GetName()), end(edge->GetSourceNode()),
                                    end(edge->GetTargetNode()), edge->GetSourcePortIndex(), edge->GetTargetPortIndex(),
                                    ValuesOf(edge)});
    });
    graphs.push_back(std::move(shot));
  }
  return graphs;
}

// Pairs items of two lists: first by the key `primary` gives, then (when asked) the rest by the
// key `secondary` gives, where that key names one item on each side. Returns for each item of
// `a` the index of its partner in `b`, or npos.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The key function is called with true for items of `a` and false for items of `b`, which lets a
// key translate ids from one side to the other. The caller provides `bTaken` with one entry per
// item of `b`, and the pass both respects and updates it.
template <class Item, class Key>
std::vector<std::size_t> Match(const std::vector<Item>& a, const std::vector<Item>& b, Key&& primary,
                               std::vector<bool>& bTaken) {
  std::vector<std::size_t> partner(a.size(), kNone);
  std::unordered_map<std::string, std::size_t> byKey;
  byKey.reserve(b.size());
  for (std::size_t j = 0; j < b.size(); ++j) {
    // When several items share a key, emplace keeps the first of them and the later ones cannot be
    // found through it.
    if (!bTaken[j]) byKey.emplace(primary(b[j], false), j);
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto found = byKey.find(primary(a[i], true));
    // An item of `b` is given away once. With keys x, x in `a` and one x in `b`, the first pairs
    // and the second keeps kNone.
    if (found == byKey.end() || bTaken[found->second]) continue;
    partner[i] = found->second;
    bTaken[found->second] = true;
  }
  return partner;
}

// Adds to `partner` the pairs that `key` makes among the items still unmatched, where the key
// is unique on both sides (two nodes of one name pair with nothing).
template <class Item, class Key>
void MatchRest(const std::vector<Item>& a, const std::vector<Item>& b, Key&& key, std::vector<std::size_t>& partner,
               std::vector<bool>& bTaken) {
  std::unordered_map<std::string, std::size_t> bCount, aCount;
  std::unordered_map<std::string, std::size_t> bIndex;
  for (std::size_t j = 0; j < b.size(); ++j) {
    // Pairs from the first pass do not count towards uniqueness. If two nodes in `b` are named "f"
    // and one is already matched by id, the other can still pair by name.
    if (bTaken[j]) continue;
    const std::string k = key(b[j], false);
    ++bCount[k];
    // A repeated key overwrites the index, which does no harm because the index is used only when
    // the count is 1.
    bIndex[k] = j;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (partner[i] == kNone) ++aCount[key(a[i], true)];
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (partner[i] != kNone) continue;
    const std::string k = key(a[i], true);
    // Looking up a key that `b` lacks creates a count of 0, which fails the test like a duplicate
    // does. The counts must be complete before this loop starts, or a later duplicate in `a` would
    // be missed.
    if (aCount[k] != 1 || bCount[k] != 1) continue;
    partner[i] = bIndex[k];
    bTaken[bIndex[k]] = true;
  }
}

// Walks two snapshots from graphs down to properties and appends each difference to one list. The
// list is never cleared, so an object serves one comparison. The order of the calls is the order
// of the output.
class Differ {
 public:
  explicit Differ(bool byName) : byName_(byName) {}

  void Compare(const std::vector<GraphShot>& a, const std::vector<GraphShot>& b) {
    // One set of marks runs through both matching passes; whatever is still unmarked at the end
    // exists only in `b` and is reported as added.
    std::vector<bool> taken(b.size(), false);
    std::vector<std::size_t> partner = Match(a, b, [](const GraphShot& g, bool) { return g.id; }, taken);
    // Graphs fall back to their path, not their bare name.
    if (byName_) MatchRest(a, b, [](const GraphShot& g, bool) { return g.path; }, partner, taken);
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (partner[i] == kNone) {
        // A graph without a partner is a single change; its nodes and edges are not listed one by
        // one.
        Add("removed", "graph", a[i].path, a[i].id, a[i].name);
      } else {
        CompareGraphs(a[i], b[partner[i]]);
      }
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (!taken[j]) Add("added", "graph", b[j].path, b[j].id, b[j].name);
    }
  }

  const Json& Changes() const { return changes_; }

 private:
  // `owner` is what the change is on or in: "graph", "node" or "edge" (a port's owner is its node).
  void Add(const char* change, const char* kind, const std::string& graph, const std::string& id, const std::string& name,
           Json field = nullptr, Json before = nullptr, Json after = nullptr, const char* owner = nullptr) {
    // A property can sit on a graph, node or edge, so its callers have to pass the owner. Without
    // it the owner would be the word "property".
    if (owner == nullptr) owner = std::strcmp(kind, "port") == 0 ? "node" : kind;
    // Every change has the same nine keys, with null where one does not apply, so readers of the
    // JSON and PrintText can look up a key without testing for it.
    changes_.push_back(Json{{"change", change}, {"kind", kind}, {"owner", owner}, {"graph", graph}, {"id", id},
                            {"name", name}, {"field", std::move(field)}, {"before", std::move(before)},
                            {"after", std::move(after)}});
  }

  // For a changed object the id and name are those of the old side, while the graph path is that
  // of the new side.
  void Field(const char* kind, const std::string& graph, const std::string& id, const std::string& name, const char* field,
             const std::string& before, const std::string& after) {
    if (before != after) Add("changed", kind, graph, id, name, field, before, after);
  }

  void CompareValues(const char* owner, const std::string& graph, const std::string& id, const std::string& name,
                     const Values& a, const Values& b) {
    // Both maps are sorted by name, so one pass in step finds every difference. With p=1, q=2
    // against q=3, r=4 it reports p removed, q changed and r added.
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() || j != b.end()) {
      // The end of `b` is tested before its iterator is read, and the end of `a` likewise; the
      // loop condition ensures that at least one side still has an entry.
      if (j == b.end() || (i != a.end() && i->first < j->first)) {
        Add("removed", "property", graph, id, name, i->first, i->second, nullptr, owner);
        ++i;
      } else if (i == a.end() || j->first < i->first) {
        Add("added", "property", graph, id, name, j->first, nullptr, j->second, owner);
        ++j;
      } else {
        // The values are typed, so the number 1 and the string "1" count as different.
        if (i->second != j->second) Add("changed", "property", graph, id, name, i->first, i->second, j->second, owner);
        ++i;
        ++j;
      }
    }
  }

  static Json PortJson(const PortShot& port) {
    return Json{{"name", port.name}, {"data_type", port.dataType}, {"flags", port.flags}};
  }

  void ComparePorts(const std::string& graph, const NodeShot& node, const char* direction, const std::vector<PortShot>& a,
                    const std::vector<PortShot>& b) {
    // Ports pair by position alone. If x, y becomes n, x, y, the result is port 0 changed, port 1
    // changed and port 2 added, not one insertion.
    for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
      const std::string field = std::string(direction) + " " + std::to_string(k);
      if (k >= b.size()) {
        Add("removed", "port", graph, node.id, node.name, field, PortJson(a[k]), nullptr);
      } else if (k >= a.size()) {
        Add("added", "port", graph, node.id, node.name, field, nullptr, PortJson(b[k]));
      } else if (!(a[k] == b[k])) {
        Add("changed", "port", graph, node.id, node.name, field, PortJson(a[k]), PortJson(b[k]));
      }
    }
  }

  void CompareGraphs(const GraphShot& a, const GraphShot& b) {
    const std::string& path = b.path;
    // These two lines rarely both matter: a pair made by id can differ only in path, and a pair
    // made by path only in id.
    Field("graph", path, a.id, a.name, "graphml_id", a.id, b.id);
    Field("graph", path, a.id, a.name, "path", a.path, b.path);
    CompareValues("graph", path, a.id, a.name, a.properties, b.properties);
    // Nodes go first because the edges can be matched and compared only with the table of node ids
    // that this call returns.
    const NodeIds aToB = CompareNodes(path, a.nodes, b.nodes);
    CompareEdges(path, a.edges, b.edges, aToB);
  }

  // The ids in `b` of the nodes of `a` that have a partner there.
  using NodeIds = std::unordered_map<std::string, std::string>;

  // Joins a node id and a port index, for example "n1:0". The same form serves as matching key,
  // compared value and printed text.
  static std::string EndText(const std::string& node, std::uint32_t port) { return node + ":" + std::to_string(port); }

  static Json EndsJson(const EdgeShot& edge) {
    return Json{{"source", EndText(edge.source, edge.sourcePort)}, {"target", EndText(edge.target, edge.targetPort)}};
  }

  NodeIds CompareNodes(const std::string& path, const std::vector<NodeShot>& a, const std::vector<NodeShot>& b) {
    std::vector<bool> taken(b.size(), false);
    std::vector<std::size_t> partner = Match(a, b, [](const NodeShot& n, bool) { return n.id; }, taken);
    if (byName_) MatchRest(a, b, [](const NodeShot& n, bool) { return n.name; }, partner, taken);
    NodeIds aToB;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const NodeShot& node = a[i];
      if (partner[i] == kNone) {
        // Plugin and type travel with the change because PrintText sees only the change list, not
        // the snapshots.
        Add("removed", "node", path, node.id, node.name, nullptr, Json{{"plugin", node.plugin}, {"type", node.type}}, nullptr);
        continue;
      }
      const NodeShot& other = b[partner[i]];
      // Nodes whose id stayed the same are entered too, as n1 to n1. An id missing from the table
      // therefore means a node without a partner.
      aToB.emplace(node.id, other.id);
      CompareNode(path, node, other);
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
      const NodeShot& node = b[j];
      if (!taken[j]) Add("added", "node", path, node.id, node.name, nullptr, nullptr, Json{{"plugin", node.plugin}, {"type", node.type}});
    }
    return aToB;
  }

  void CompareNode(const std::string& path, const NodeShot& node, const NodeShot& other) {
    // Can differ only for a pair made by name, since the first pass pairs equal ids.
    Field("node", path, node.id, node.name, "graphml_id", node.id, other.id);
    Field("node", path, node.id, node.name, "name", node.name, other.name);
    Field("node", path, node.id, node.name, "plugin", node.plugin, other.plugin);
    Field("node", path, node.id, node.name, "type", node.type, other.type);
    Field("node", path, node.id, node.name, "subgraph", node.subgraph, other.subgraph);
    ComparePorts(path, node, "input", node.inputs, other.inputs);
    ComparePorts(path, node, "output", node.outputs, other.outputs);
    CompareValues("node", path, node.id, node.name, node.properties, other.properties);
  }

  // For each edge of `a` the index of its partner in `b`, or kNone; `taken` marks those of `b`.
  std::vector<std::size_t> MatchEdges(const std::vector<EdgeShot>& a, const std::vector<EdgeShot>& b, const NodeIds& aToB,
                                      std::vector<bool>& taken) const {
    auto byId = [](const EdgeShot& e, bool) { return e.id; };
    // Without name matching, the id alone decides: an edge that kept its id but was moved to other
    // nodes is a changed edge, and one with a new id is removed and added.
    if (!byName_) return Match(a, b, byId, taken);
    // Edge ids follow the model's numbering, which an edit elsewhere shifts on the next save:
    // an edge is first the connection of its ends (the matched nodes and their ports).
    auto ends = [&](const EdgeShot& e, bool fromA) {
      auto named = [&](const std::string& id) {
        // Keys are written in the ids of `b`, so only edges from `a` need translating.
        if (!fromA) return id;
        const auto found = aToB.find(id);
        // The prefix keeps such an end from equalling a plain id of `b`, so the edge does not pair
        // by its ends and is left to the id pass.
        return found != aToB.end() ? found->second : "\x01" + id;  // a node that has no partner
      };
      // If n2 was matched to n9, an edge of `a` from n1:0 to n2:1 gets the key "n1:0 n9:1", the
      // same as its counterpart in `b`.
      return EndText(named(e.source), e.sourcePort) + " " + EndText(named(e.target), e.targetPort);
    };
    std::vector<std::size_t> partner = Match(a, b, ends, taken);
    // Edges whose connection has no counterpart may still pair by id, if it is unique among those
    // left over. A rewired edge is then reported as a change of its ends instead of a removal and
    // an addition.
    MatchRest(a, b, byId, partner, taken);
    return partner;
  }

  void CompareEdges(const std::string& path, const std::vector<EdgeShot>& a, const std::vector<EdgeShot>& b,
                    const NodeIds& aToB) {
    std::vector<bool> taken(b.size(), false);
    const std::vector<std::size_t> partner = MatchEdges(a, b, aToB, taken);
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (partner[i] == kNone) {
        Add("removed", "edge", path, a[i].id, a[i].name, nullptr, EndsJson(a[i]), nullptr);
      } else {
        CompareEdge(path, a[i], b[partner[i]], aToB);
      }
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (!taken[j]) Add("added", "edge", path, b[j].id, b[j].name, nullptr, nullptr, EndsJson(b[j]));
    }
  }

  void CompareEdge(const std::string& path, const EdgeShot& edge, const EdgeShot& other, const NodeIds& aToB) {
    // Ends compare as nodes of `b`: renaming a node's id is the node's change, not the edge's.
    auto mapped = [&](const std::string& id) {
      // An id without a partner is used as it stands, because the text is shown to the user; the
      // marker that MatchEdges puts in front would appear in the output.
      const auto found = aToB.find(id);
      return found != aToB.end() ? found->second : id;
    };
    // Differs only when the pair was made by its ends, for example after the edges were
    // renumbered.
    Field("edge", path, edge.id, edge.name, "graphml_id", edge.id, other.id);
    Field("edge", path, edge.id, edge.name, "name", edge.name, other.name);
    // Node and port are compared as one text, so moving an edge to another port of the same node
    // also counts as a changed source.
    Field("edge", path, edge.id, edge.name, "source", EndText(mapped(edge.source), edge.sourcePort),
          EndText(other.source, other.sourcePort));
    Field("edge", path, edge.id, edge.name, "target", EndText(mapped(edge.target), edge.targetPort),
          EndText(other.target, other.targetPort));
    CompareValues("edge", path, edge.id, edge.name, edge.properties, other.properties);
  }

  bool byName_;
  // Starts as an empty array, so that two equal models give [] in the JSON and not null.
  Json changes_ = Json::array();
};

std::string Shown(const Json& value) {
  if (value.is_null()) return "(none)";
  if (value.is_string()) return value.get<std::string>();
  // Prints on a single line, to keep one line per change. The replace handler substitutes invalid
  // UTF-8, where the default handler would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void PrintText(const Json& changes) {
  for (const Json& c : changes) {
    const std::string change = c["change"].get<std::string>();
    const std::string kind = c["kind"].get<std::string>();
    const char sign = change == "added" ? '+' : change == "removed" ? '-' : '~';
    // A graph is named by its path alone, while a node or edge is the path of its graph followed
    // by a slash and its id.
    const bool ofGraph = c["owner"] == "graph";
    // Properties and ports are introduced by what they belong to, so a changed property of node n1
    // in graph front begins "~ node front/n1", followed by the node's name in brackets if it has
    // one.
    const std::string subject = kind == "property" || kind == "port" ? (ofGraph ? "graph " : c["owner"].get<std::string>() + " ") : kind + " ";
    std::string owner = ofGraph ? c["graph"].get<std::string>() : c["graph"].get<std::string>() + "/" + c["id"].get<std::string>();
    const std::string name = c["name"].get<std::string>();
    if (!ofGraph && !name.empty()) owner += " (" + name + ")";
    std::cout << sign << " " << subject << owner;
    if (kind == "property") {
      std::cout << ": " << c["field"].get<std::string>();
      if (change == "changed") std::cout << ": " << Shown(c["before"]) << " -> " << Shown(c["after"]);
      else std::cout << " = " << Shown(change == "added" ? c["after"] : c["before"]);
    } else if (kind == "port") {
      // Takes the side that exists, and for a changed port the new one; the old name and type
      // follow in brackets.
      const Json& port = change == "removed" ? c["before"] : c["after"];
      std::cout << ": " << c["field"].get<std::string>() << " " << port["name"].get<std::string>() << " "
                << port["data_type"].get<std::string>();
      if (change == "changed") {
        std::cout << " (was " << c["before"]["name"].get<std::string>() << " " << c["before"]["data_type"].get<std::string>() << ")";
      }
    } else if (change == "changed") {
      // Properties and ports are dealt with above, so what arrives here is a change that Field
      // recorded, with a field name and both values.
      std::cout << ": " << c["field"].get<std::string>() << ": " << Shown(c["before"]) << " -> " << Shown(c["after"]);
    } else if (kind == "node") {
      // Only additions and removals reach this point, and each fills just one side; the other is
      // null and has no plugin or type to read.
      const Json& node = change == "added" ? c["after"] : c["before"];
      std::cout << " " << node["plugin"].get<std::string>() << "::" << node["type"].get<std::string>();
    } else if (kind == "edge") {
      const Json& edge = change == "added" ? c["after"] : c["before"];
      std::cout << " " << edge["source"].get<std::string>() << " -> " << edge["target"].get<std::string>();
    }
    std::cout << "\n";
  }
}

// git hands a diff driver the main document alone, the old one as a temporary file. Each side
// is put in a directory of its own under the document's name, beside links to the other files
// of the working tree's directory (the subgraph documents it names); the meta documents stay
// out, so that both sides compare the same way. Their own changes show in their own diffs.
std::string StageForGit(const fs::path& scratch, const char* side, const std::string& repositoryPath,
                        const std::string& file) {
  // This path stands for a side that does not exist. The empty result makes RunDiff use an empty
  // snapshot, so the whole document shows as added or removed.
  if (file == "/dev/null") return {};
  const fs::path directory = scratch / side;
  const fs::path document(repositoryPath);
  const fs::path name = document.filename();
  // For a document model.graphml this gives model.metaxml, the name left out of the links below.
  const fs::path meta = fs::path(name).replace_extension(".metaxml");
  std::error_code error;
  fs::create_directories(directory, error);
  fs::copy_file(file, directory / name, error);
  // The copy fails if the directory could not be made, so one check after both calls is enough to
  // stop with a message.
  if (error) Failure("cannot read \"" + file + "\": " + error.message());
  // A document at the top of the tree has an empty parent path, which cannot be opened as a
  // directory, so the current one is named explicitly.
  const fs::path beside = document.parent_path().empty() ? fs::path(".") : document.parent_path();
  for (const fs::directory_entry& entry : fs::directory_iterator(beside, error)) {
    const fs::path other = entry.path().filename();
    // The document's own name is already taken by the copy of the requested version; a link there
    // would bring in the working tree's version instead.
    if (other == name || other == meta || !entry.is_regular_file(error)) continue;
    // The target has to be absolute, because a relative one would be resolved from the directory
    // that holds the link.
    fs::create_symlink(fs::absolute(entry.path(), error), directory / other, error);
  }
  return (directory / name).string();
}

}  // namespace

int RunDiff(const GlobalOptions& options, const DiffArgs& args) {
  std::string a, b, labelA, labelB;
  // A copy, so that git mode can change the quiet setting without touching the caller's options.
  GlobalOptions quiet = options;
  // Declared outside the git branch so that it lives until the function returns: the staged files
  // are loaded only further down. It stays null when two models are named directly.
  std::unique_ptr<ScratchDirectory> scratch;
  if (args.git) {
    // PATH OLD-FILE OLD-HEX OLD-MODE NEW-FILE NEW-HEX NEW-MODE [NEW-PATH HEADER] (git's order).
    if (args.files.size() != 7 && args.files.size() != 9) {
      UsageError("diff --git takes the seven (or nine) arguments git gives an external diff driver, not " +
                 std::to_string(args.files.size()));
    }
    std::error_code error;
    scratch = std::make_unique<ScratchDirectory>(fs::temp_directory_path(error), "zepgraph-diff-");
    const std::string& path = args.files[0];
    // The nine-argument form carries a second path, used for the new side; with seven arguments
    // both sides share one path.
    const std::string& newPath = args.files.size() == 9 ? args.files[7] : path;
    a = StageForGit(scratch->Path(), "a", path, args.files[1]);
    b = StageForGit(scratch->Path(), "b", newPath, args.files[4]);
    labelA = "a/" + path;
    labelB = "b/" + newPath;
    // In git mode sessions are quiet unless verbose output was requested, whatever the quiet
    // option says.
    quiet.quiet = !options.verbose;
  } else {
    if (args.files.size() != 2) UsageError("diff takes two models, A and B, not " + std::to_string(args.files.size()));
    a = labelA = args.files[0];
    b = labelB = args.files[1];
  }

  auto snapshot = [&](const std::string& file) {
    if (file.empty()) return std::vector<GraphShot>();  // an added or deleted document
    // Each file gets its own session, which ends when the lambda returns. This works because the
    // snapshot holds copies and nothing that points into the model.
    Session session(quiet);
    session.Load(file);
    return Snapshot(session.Model());
  };
  const std::vector<GraphShot> before = snapshot(a);
  const std::vector<GraphShot> after = snapshot(b);
  Differ differ(args.byName);
  // The order sets the direction: what only `after` contains is added, and what only `before`
  // contains is removed.
  differ.Compare(before, after);
  const Json& changes = differ.Changes();

  // The JSON document is written even when nothing differs, with equal set to true and an empty
  // list, whereas the text form then prints nothing.
  if (args.json) {
    Json document;
    document["a"] = labelA;
    document["b"] = labelB;
    document["matched_by"] = args.byName ? "id, then name" : "id";
    document["equal"] = changes.empty();
    document["changes"] = changes;
    JsonStream(std::cout).Value(document);
    std::cout << "\n";
  } else {
    // The header is for git's output, where several files follow one another, and is left out when
    // this document has no changes.
    if (args.git && !changes.empty()) std::cout << "zepgraph diff " << labelA << " " << labelB << "\n--- " << labelA << "\n+++ " << labelB << "\n";
    PrintText(changes);
  }
  // git takes any other status of a driver for a failure.
  if (args.git) return kExitOk;
  // Outside git mode the status tells a script whether the models differ, without reading the
  // output.
  return changes.empty() ? kExitOk : kExitFindings;
}

}  // namespace zepgraph
