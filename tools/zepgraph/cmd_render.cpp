// render: a Graphviz picture of the model. The DOT text is written here; "dot" (from PATH) turns
// it into SVG or PNG.
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <algorithm>
#include <charconv>
#include <deque>
#include <set>
#include <sstream>

#include <unordered_set>

#include "commands.h"
#include "layered.h"
#include "svg_picture.h"
#include "model_access.h"
#include "run_process.h"

namespace zepgraph {

namespace {

// A DOT string: the lexer only needs quotes and backslashes escaped.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // The backslash goes in front of the character, which the last line of the loop then adds: a"b
    // becomes a\"b. A newline is handled apart, as it turns into the two characters \n that dot
    // shows as a line break.
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// A record label whose fields were escaped with Field already.
std::string QuoteLabel(const std::string& label) { return "\"" + label + "\""; }

// Text of one field of a record label; the record parser also reserves { } | < >.
std::string Field(const std::string& text) {
  // Also escapes quotes and backslashes, because the label is later put in quotes by QuoteLabel,
  // which escapes nothing. Passing this text through Quote instead would double each backslash and
  // dot would show them. For example a|b becomes a\|b.
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (std::strchr("{}|<>\"\\", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

// Builds the DOT text of one picture, with a cluster for each graph. Cluster numbers, text and
// pending links pile up in the members, so an object is meant for one call of Write. The index,
// the marks and the set of nodes are borrowed and must outlive it.
class DotWriter {
 public:
  // `only`: the nodes to draw (null: all).
  DotWriter(const ModelIndex& index, const std::map<IZEPReference*, Marks>& marks, IZEPHierarchicalSort* sort,
            const std::unordered_set<IZEPNode*>* only)
      : index_(index), marks_(marks), sort_(sort), only_(only) {}

  std::string Write(IZEPGraphModel* model, const std::vector<ZEPPtr<IZEPGraph>>& graphs) {
    // All graphs are numbered before the first is written, because a node may hold a graph that
    // comes later in the list; PointAtHeldGraphs would take an unnumbered one for a graph that is
    // not drawn.
    for (std::size_t i = 0; i < graphs.size(); ++i) clusters_[graphs[i].Get()] = i;
    out_ << "digraph " << Quote(Text(model->GetName())) << " {\n";
    // compound=true is what makes dot honour the lhead of the dashed links to held graphs; without
    // it they would run on to a node inside the cluster.
    out_ << "  graph [rankdir=TB, compound=true, newrank=true, fontname=\"Helvetica\", fontsize=11, labelloc=b,\n"
         << "         label=\"red: level-2 finding   orange: level-1 finding   rounded blue: subgraph node   "
            "dashed: the graph it holds\"];\n";
    out_ << "  node [shape=record, fontname=\"Helvetica\", fontsize=10, style=filled, fillcolor=\"#ffffff\"];\n";
    out_ << "  edge [fontname=\"Helvetica\", fontsize=9, color=\"#555555\"];\n";
    for (const ZEPPtr<IZEPGraph>& graph : graphs) WriteGraph(graph.Get());
    // Written at the end and outside the clusters' braces: dot puts a node into every subgraph
    // that names it, so naming an inner node within the holder's cluster would draw it into that
    // cluster too.
    for (const std::string& line : holds_) out_ << line;
    out_ << "}\n";
    return out_.str();
  }

  std::size_t NodeCount() const { return nodes_; }

 private:
  std::string NodeId(IZEPGraph* graph, IZEPNode* node) const {
    // The cluster number keeps nodes apart whose GraphML ids repeat between graphs: "g0:n1" and
    // "g1:n1". The quotes are needed because a bare colon would start a port name. at() throws for
    // a graph that Write did not number.
    return Quote(Concat("g", std::to_string(clusters_.at(graph)), ":", Text(node->GetGraphmlId())));
  }

  bool Drawn(IZEPNode* node) const { return only_ == nullptr || only_->count(node) != 0; }

  // Gives null for an object without findings; the pointer leads into the caller's map, which is
  // not changed while writing.
  const Marks* MarksOf(IZEPReference* object) const {
    const auto found = marks_.find(object);
    return found != marks_.end() ? &found->second : nullptr;
  }

  std::string Ports(IZEPNode* node, bool inputs) const {
    const std::uint32_t count = inputs ? node->GetInputPortCount() : node->GetOutputPortCount();
    std::string fields;
    for (std::uint32_t i = 0; i < count; ++i) {
      IZEPPort* port = inputs ? node->GetInputPort(static_cast<std::int32_t>(i)) : node->GetOutputPort(static_cast<std::int32_t>(i));
      if (port == nullptr) continue;
      // The field is named by the port's index and not by its place in the row, since WriteEdge
      // refers to it by that index. With ports 0 and 2 present and 1 missing, the fields are named
      // i0 and i2.
      fields += Concat(fields.empty() ? "" : "|", "<", inputs ? "i" : "o", std::to_string(i), "> ",
                       Field(Concat(Text(port->GetName()), ": ", Text(port->GetDataType()))));
    }
    return fields;
  }

  void WriteNode(IZEPGraph* graph, IZEPNode* node) {
    ++nodes_;
    IZEPGraph* held = node->GetSubgraph();
    std::string title = Text(node->GetName()) + "\n" + Text(node->GetPlugin()) + "::" + Text(node->GetType());
    // For a node that holds a graph, the graph's name takes the place of the plugin and type.
    if (held != nullptr) title = Text(node->GetName()) + "\nholds graph " + Text(held->GetName());
    // Each pair of braces turns the direction of a record: the outer pair stacks inputs, title and
    // outputs from top to bottom, and the inner pairs put the ports side by side. A node with one
    // port each way gives {{<i0> a: t}|title|{<o0> b: t}}. A side without ports is left out, as
    // empty braces would draw an empty field.
    std::string label = "{";
    const std::string inputs = Ports(node, true);
    const std::string outputs = Ports(node, false);
    if (!inputs.empty()) label += "{" + inputs + "}|";
    label += Field(title);
    if (!outputs.empty()) label += "|{" + outputs + "}";
    label += "}";

    out_ << "    " << NodeId(graph, node) << " [label=" << QuoteLabel(label);
    if (held != nullptr || Text(node->GetType()) == "subgraph_node") {
      out_ << ", shape=Mrecord, style=\"filled,bold\", fillcolor=\"#dde8f7\"";
    }
    if (const Marks* marks = MarksOf(static_cast<IZEPReference*>(node))) {
      // A finding changes the outline and not the fill, so a subgraph node with a finding keeps
      // its blue background.
      out_ << ", color=\"" << (marks->level >= 2 ? kLevel2Colour : kLevel1Colour) << "\", penwidth=2.5, tooltip="
           << Quote(Tooltip(*marks));
    }
    out_ << "];\n";
  }

  // The order matters: nodes are declared inside their cluster first, the ranks then give the
  // levels that the edges need, and the links to held graphs are collected last, for Write to put
  // after all clusters.
  void WriteGraph(IZEPGraph* graph) {
    const std::size_t cluster = clusters_.at(graph);
    const std::string prefix = Concat("g", std::to_string(cluster), ":");
    std::string label = Text(graph->GetName());
    const Holder holder = index_.HolderOf(graph);
    if (holder.node != nullptr) label += "  (held by " + index_.PathOf(holder.graph) + "/" + Text(holder.node->GetGraphmlId()) + ")";
    // dot draws a frame for a subgraph when its name begins with "cluster". PointAtHeldGraphs
    // builds the same name for lhead, so the two must change together.
    out_ << "  subgraph " << Quote(Concat("cluster_", std::to_string(cluster))) << " {\n";
    out_ << "    label=" << Quote(label) << "; style=rounded; color=\"#999999\";\n";

    std::vector<ZEPPtr<IZEPNode>> nodes = Nodes(graph);
    std::erase_if(nodes, [&](const ZEPPtr<IZEPNode>& node) { return !Drawn(node.Get()); });
    for (const ZEPPtr<IZEPNode>& node : nodes) WriteNode(graph, node.Get());

    const std::map<IZEPNode*, std::int32_t> levels = WriteRanks(graph, prefix, nodes);
    for (const ZEPPtr<IZEPEdge>& edge : Edges(graph)) WriteEdge(graph, edge.Get(), levels);
    out_ << "  }\n";
    PointAtHeldGraphs(graph, nodes);
  }

  // Levels of the hierarchical sort as ranks, held in order by an invisible chain; gives the
  // level of each node placed.
  std::map<IZEPNode*, std::int32_t> WriteRanks(IZEPGraph* graph, const std::string& prefix,
                                               const std::vector<ZEPPtr<IZEPNode>>& nodes) {
    // Fetches a hierarchy the sort already has and does not sort here. Without a sort or a
    // hierarchy the map stays empty, no ranks are written and dot ranks the nodes by their edges
    // alone.
    std::map<IZEPNode*, std::int32_t> levels;
    IZEPHierarchy* hierarchy = nullptr;
    if (sort_ != nullptr && !nodes.empty() && ZEPSucceeded(sort_->GetHierarchy(graph, &hierarchy)) && hierarchy != nullptr) {
      // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
      // size.
      std::vector<std::vector<ZEPPtr<IZEPNode>>> placed(static_cast<std::size_t>(std::max(0, hierarchy->GetLevelCount())));
      for (std::size_t level = 0; level < placed.size(); ++level) {
        ZEPPtr<IZEPNodeEnum> atLevel;
        if (ZEPFailed(hierarchy->GetNodesAtLevel(static_cast<std::int32_t>(level), atLevel.GetAddressOf()))) continue;
        placed[level] = Drain<IZEPNodeEnum, IZEPNode>(atLevel.Get());
      }
      // Levels without a drawn node get no rank (a part of a deep graph would carry thousands).
      for (std::vector<ZEPPtr<IZEPNode>>& level : placed) {
        std::erase_if(level, [&](const ZEPPtr<IZEPNode>& node) { return !Drawn(node.Get()); });
      }
      while (!placed.empty() && placed.back().empty()) placed.pop_back();  // a graph without edges places nothing
      std::string previous;
      for (std::size_t level = 0; level < placed.size(); ++level) {
        // In a part, an empty level is skipped and the chain joins its neighbours: with nodes on
        // levels 3 and 9, rank3 points straight at rank9. In a whole graph an empty level between
        // others keeps its anchor and so its distance.
        if (placed[level].empty() && only_ != nullptr) continue;
        const std::string anchor = Quote(prefix + "rank" + std::to_string(level));
        out_ << "    " << anchor << " [shape=point, style=invis, width=0, height=0, label=\"\"];\n";
        if (!previous.empty()) out_ << "    " << previous << " -> " << anchor << " [style=invis];\n";
        previous = anchor;
        out_ << "    { rank=same; " << anchor << ";";
        for (const ZEPPtr<IZEPNode>& node : placed[level]) {
          // Nodes that the hierarchy places on no level are missing from the map, and WriteEdge
          // then leaves their edges unrestricted.
          levels[node.Get()] = static_cast<std::int32_t>(level);
          out_ << " " << NodeId(graph, node.Get()) << ";";
        }
        out_ << " }\n";
      }
    }
    return levels;
  }

  void WriteEdge(IZEPGraph* graph, IZEPEdge* edge, const std::map<IZEPNode*, std::int32_t>& levels) {
    IZEPNode* source = edge->GetSourceNode();
    IZEPNode* target = edge->GetTargetNode();
    // An edge with an end in another graph is left out: NodeId would put this graph's number
    // before the other node's id, and dot would invent a node by that name in this cluster.
    if (source == nullptr || target == nullptr || source->GetGraph() != graph || target->GetGraph() != graph) return;
    if (!Drawn(source) || !Drawn(target)) return;
    out_ << "    " << NodeId(graph, source);
    // The port is named where the node has it, since dot complains about a port that the record
    // lacks. Edges leave at the bottom (:s) and enter at the top (:n), in keeping with the
    // downward direction of the picture.
    if (source->GetOutputPort(static_cast<std::int32_t>(edge->GetSourcePortIndex())) != nullptr) {
      out_ << ":o" << edge->GetSourcePortIndex() << ":s";
    }
    out_ << " -> " << NodeId(graph, target);
    if (target->GetInputPort(static_cast<std::int32_t>(edge->GetTargetPortIndex())) != nullptr) {
      out_ << ":i" << edge->GetTargetPortIndex() << ":n";
    }
    std::vector<std::string> attributes;
    // An edge from level 3 to level 1 gets constraint=false, and so does one within a level, a
    // loop included; one from level 1 to level 3 may still pull on the ranks.
    const auto from = levels.find(source);
    const auto to = levels.find(target);
    // Edges that go back up (those that close a cycle) must not fight the ranks.
    if (from != levels.end() && to != levels.end() && to->second <= from->second) attributes.push_back("constraint=false");
    // Added for every edge, with or without findings, so the attribute list below is never empty.
    std::string tooltip = Text(edge->GetGraphmlId());
    if (const Marks* marks = MarksOf(static_cast<IZEPReference*>(edge))) {
      attributes.push_back(std::string("color=\"") + (marks->level >= 2 ? kLevel2Colour : kLevel1Colour) + "\"");
      attributes.push_back("penwidth=2.5");
      tooltip += '\n';
      tooltip += Tooltip(*marks);
    }
    attributes.push_back(Concat("tooltip=", Quote(tooltip)));
    out_ << " [";
    for (std::size_t i = 0; i < attributes.size(); ++i) out_ << (i == 0 ? "" : ", ") << attributes[i];
    out_ << "];\n";
  }

  // A subgraph node points at the cluster of the graph it holds, when that is drawn too.
  void PointAtHeldGraphs(IZEPGraph* graph, const std::vector<ZEPPtr<IZEPNode>>& nodes) {
    for (const ZEPPtr<IZEPNode>& node : nodes) {
      IZEPGraph* held = node->GetSubgraph();
      // A held graph that is not in the picture has no number, and NodeId would throw for it.
      if (held == nullptr || clusters_.count(held) == 0) continue;
      std::vector<ZEPPtr<IZEPNode>> inner = Nodes(held);
      std::erase_if(inner, [&](const ZEPPtr<IZEPNode>& each) { return !Drawn(each.Get()); });
      // A dot edge has to end at a node and cannot end at a cluster. The first drawn node serves
      // as the end, and lhead cuts the line off at the frame, so a graph without drawn nodes
      // cannot be pointed at.
      if (inner.empty()) continue;
      holds_.push_back("  " + NodeId(graph, node.Get()) + " -> " + NodeId(held, inner.front().Get()) + " [lhead=" +
                       Quote(Concat("cluster_", std::to_string(clusters_.at(held)))) +
                       ", style=dashed, color=\"#5b7db1\", arrowhead=odiamond, constraint=false];\n");
    }
  }

  const ModelIndex& index_;
  const std::map<IZEPReference*, Marks>& marks_;
  IZEPHierarchicalSort* sort_;
  const std::unordered_set<IZEPNode*>* only_;
  // The number of each graph drawn, used in both node ids and cluster names; being in here is also
  // what counts as being drawn.
  std::map<IZEPGraph*, std::size_t> clusters_;
  // Finished lines that wait until all clusters are closed.
  std::vector<std::string> holds_;
  std::ostringstream out_;
  std::size_t nodes_ = 0;
};


// What Graphviz's dot draws in seconds; above it, dot takes minutes or runs out of memory.
constexpr std::size_t kDotNodes = 250;
constexpr std::size_t kDotEdges = 750;
// How long dot may take when it is asked for explicitly.
constexpr int kDotSeconds = 600;
constexpr const char* kPickAPart = "pick a part with --graph NAME, --around NODE --depth K or --level A..B";

// Both ends belong to the range; the default covers all levels from 0 up.
struct LevelRange {
  std::int32_t first = 0;
  std::int32_t last = INT32_MAX;
};

// "A..B", "A..", "..B" or "A".
LevelRange ParseLevels(const std::string& text) {
  // An absent side takes the fallback. Otherwise the whole of the part must be a number: "3x"
  // stops before the end, "-1" parses but is below 0, and a value beyond 32 bits gives an error,
  // so all three are refused.
  auto number = [&](std::string_view part, std::int32_t fallback) {
    if (part.empty()) return fallback;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || value < 0) {
      UsageError("--level wants A..B with levels from 0 (\"" + text + "\")");
    }
    return value;
  };
  const std::size_t dots = text.find("..");
  LevelRange range;
  // Without dots one level is meant: "4" is 4 to 4. With dots either side may be missing: "2.."
  // runs from 2 up, "..5" from 0 to 5, and ".." takes every level.
  if (dots == std::string::npos) {
    range.first = range.last = number(text, 0);
    if (text.empty()) UsageError("--level wants A..B with levels from 0");
  } else {
    range.first = number(std::string_view(text).substr(0, dots), 0);
    // Splits at the first pair of dots, so "1...3" leaves ".3" for this side, which is not a whole
    // number and is refused.
    range.last = number(std::string_view(text).substr(dots + 2), INT32_MAX);
  }
  if (range.first > range.last) UsageError("--level " + text + " is an empty range");
  return range;
}

// The node of that GraphML id among `graphs`; a usage error when none or several graphs have it.
std::pair<IZEPGraph*, ZEPPtr<IZEPNode>> FindNode(const std::vector<ZEPPtr<IZEPGraph>>& graphs, const std::string& id) {
  std::pair<IZEPGraph*, ZEPPtr<IZEPNode>> found{nullptr, nullptr};
  std::string where;
  for (const ZEPPtr<IZEPGraph>& graph : graphs) {
    ZEPPtr<IZEPNode> node;
    if (ZEPFailed(graph->GetNodeByGraphmlId(id.c_str(), node.GetAddressOf())) || !node) continue;
    where += (where.empty() ? "" : ", ") + Text(graph->GetName());
    // The first match is kept and later ones just lengthen the list of graphs, which goes into the
    // message when the id turns out to be ambiguous.
    if (found.first == nullptr) found = {graph.Get(), std::move(node)};
  }
  if (found.first == nullptr) UsageError("no node with GraphML id \"" + id + "\" in the graphs drawn");
  if (where.find(", ") != std::string::npos) UsageError("node \"" + id + "\" is in several graphs (" + where + "): name one with --graph");
  return found;
}

// The nodes at most `depth` edges away from `start` (edges either way); across subgraph
// boundaries a subgraph node and the nodes of the graph it holds are one step apart. Stops
// once more nodes than any picture may hold are found.
std::unordered_set<IZEPNode*> Neighbourhood(IZEPNode* start, std::uint32_t depth, bool across, const ModelIndex& index,
                                            std::size_t limit) {
  // A breadth-first search: seen holds what was reached and the queue what is still to be
  // expanded, each with its distance. The start counts as found, so a depth of 0 gives that node
  // alone.
  std::unordered_set<IZEPNode*> seen{start};
  std::deque<std::pair<IZEPNode*, std::uint32_t>> queue{{start, 0}};
  std::vector<ZEPPtr<IZEPNode>> next;
  // Tested before a node is expanded and not for each neighbour, so the result can go past the
  // limit: with a limit of 100 and 95 nodes found, a node with 20 new neighbours gives 115 and
  // ends the search.
  while (!queue.empty() && seen.size() <= limit) {
    // Copies the pair; a reference would dangle after the pop on the next line.
    const auto [node, distance] = queue.front();
    queue.pop_front();
    if (distance >= depth) continue;
    next.clear();
    for (const bool forward : {false, true}) {
      ZEPPtr<IZEPNodeEnum> neighbours;
      const ZEPResult listed = forward ? node->EnumSuccessors(neighbours.GetAddressOf()) : node->EnumPredecessors(neighbours.GetAddressOf());
      if (ZEPSucceeded(listed)) {
        for (ZEPPtr<IZEPNode>& each : Drain<IZEPNodeEnum, IZEPNode>(neighbours.Get())) next.push_back(std::move(each));
      }
    }
    if (across) {
      // Holding works both ways: from a subgraph node all nodes of its graph are one step away,
      // and from each of those the subgraph node is one step back.
      if (IZEPGraph* held = node->GetSubgraph()) {
        for (ZEPPtr<IZEPNode>& each : Nodes(held)) next.push_back(std::move(each));
      }
      if (IZEPNode* holder = index.HolderOf(node->GetGraph()).node) next.push_back(ZEPPtr<IZEPNode>::Share(holder));
    }
    for (const ZEPPtr<IZEPNode>& each : next) {
      // insert reports whether the node is new, so cycles come to an end. As nearer nodes are
      // expanded first, the distance at which a node is first reached is also its shortest.
      if (seen.insert(each.Get()).second) queue.emplace_back(each.Get(), distance + 1);
    }
  }
  return seen;
}

// The drawn nodes of a laid-out graph alone, each column re-stacked in its order and the empty
// columns left out; edges run straight between them.
zephost::LayeredGraph Part(const zephost::LayeredGraph& whole, const std::unordered_set<IZEPNode*>& drawn) {
  // Used for the gaps between boxes and columns. LayOutForPicture changes nothing but store in its
  // options, so a part is spaced like the whole.
  const zephost::LayeredLayoutOptions options;
  zephost::LayeredGraph part;
  part.graph = whole.graph;
  part.holder = whole.holder;
  // Maps a node's index in the whole graph to its index in the part; UINT32_MAX marks one that is
  // not drawn.
  std::vector<std::uint32_t> placeOf(whole.nodes.size(), UINT32_MAX);
  double x = 0, y = 0, widest = 0;
  std::int32_t level = -1;
  // Counts on the nodes being grouped by level, since a level that differs from the last one kept
  // opens a new column. Mixed levels would spread one level over several columns.
  for (std::size_t i = 0; i < whole.nodes.size(); ++i) {
    const zephost::LayeredNode& node = whole.nodes[i];
    if (drawn.count(node.node) == 0) continue;
    if (node.level != level) {
      // The level is -1 until a node is kept, so the first column drawn starts at 0 whatever its
      // level. After a column 100 wide with a gap of 40, the next starts at 140.
      if (level >= 0) x += widest + options.columnGap;
      level = node.level;
      y = widest = 0;
      ++part.levelCount;
    }
    placeOf[i] = static_cast<std::uint32_t>(part.nodes.size());
    zephost::LayeredNode box = node;
    box.x = x;
    box.y = y;
    box.order = static_cast<std::uint32_t>(part.nodes.size());
    y += box.height + options.rowGap;
    widest = std::max(widest, box.width);
    part.width = std::max(part.width, x + box.width);
    // Measured from the box and not from y, which already includes the gap below it: two boxes 30
    // high with a gap of 10 make 70 and not 80.
    part.height = std::max(part.height, box.y + box.height);
    part.nodes.push_back(box);
  }
  for (const zephost::LayeredEdge& edge : whole.edges) {
    // Edges name their ends by index into the node list, so one with a missing end cannot be kept,
    // and the others are given the new indices.
    if (placeOf[edge.source] == UINT32_MAX || placeOf[edge.target] == UINT32_MAX) continue;
    zephost::LayeredEdge kept = edge;
    kept.source = placeOf[edge.source];
    kept.target = placeOf[edge.target];
    // The bends are indices into the whole graph's list, which the part does not take over; a
    // count of 0 makes the line straight.
    kept.firstBend = kept.bendCount = 0;
    part.edges.push_back(kept);
  }
  return part;
}

// The positions stored in the nodes instead of the layered ones (where a node has both), moved so
// that the picture starts at (0, 0); edges run straight.
void UseStoredPositions(zephost::LayeredGraph& graph) {
  double left = 0, top = 0;
  // The first node sets the minimum. Starting from 0 would leave a blank margin whenever all
  // positions are positive: x values of 200 and 350 are to become 0 and 150.
  bool first = true;
  for (zephost::LayeredNode& node : graph.nodes) {
    const std::optional<std::string> x = PropertyValue(node.node, "all::node", "x_position");
    const std::optional<std::string> y = PropertyValue(node.node, "all::node", "y_position");
    double value = 0;
    // A missing value, or text that does not begin with a number, leaves the coordinate from the
    // layered layout in place.
    if (x && std::from_chars(x->data(), x->data() + x->size(), value).ec == std::errc()) node.x = value;
    if (y && std::from_chars(y->data(), y->data() + y->size(), value).ec == std::errc()) node.y = value;
    left = first ? node.x : std::min(left, node.x);
    top = first ? node.y : std::min(top, node.y);
    first = false;
  }
  // The old extent belongs to the layered positions. The shift needs the smallest coordinate of
  // all nodes, hence a second pass, which also measures the new extent.
  graph.width = graph.height = 0;
  for (zephost::LayeredNode& node : graph.nodes) {
    node.x -= left;
    node.y -= top;
    graph.width = std::max(graph.width, node.x + node.width);
    graph.height = std::max(graph.height, node.y + node.height);
  }
  // The bends were made for the layered columns and would lead the lines astray. The edges' counts
  // must be reset with them, or they would refer to entries that are gone.
  graph.bends.clear();
  for (zephost::LayeredEdge& edge : graph.edges) edge.firstBend = edge.bendCount = 0;
}

std::string SignalName(int signal) {
  // Gives the name without its prefix, or null for an unknown signal: 9 becomes "9 (SIGKILL)", and
  // an unnamed one stays a bare number.
  const char* name = sigabbrev_np(signal);
  return std::to_string(signal) + (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
}

[[noreturn]] void DotFailed(const ProcessOutcome& run) {
  std::string what = "Graphviz's \"dot\" ";
  // Asked before the signals, because a run stopped for taking too long may carry a signal as well
  // and would then be blamed on memory.
  if (run.timedOut) {
    what += "did not finish in " + std::to_string(kDotSeconds) + " s and was stopped: the model is too large for it";
  } else if (run.signal == SIGKILL) {
    what += "was killed by signal " + SignalName(run.signal) +
            ", most likely by the system for running out of memory (or by a time limit)";
  } else if (run.signal == SIGSEGV || run.signal == SIGBUS || run.signal == SIGABRT) {
    what += "crashed with signal " + SignalName(run.signal) + ", which it does when a large graph exhausts its memory or stack";
  } else if (run.signal == SIGXCPU) {
    what += "ran out of its CPU time (signal " + SignalName(run.signal) + ")";
  } else if (run.signal != 0) {
    what += "was ended by signal " + SignalName(run.signal);
  } else {
    what += "failed with exit status " + std::to_string(run.exitStatus) +
            " (its messages are above; on a large model it often runs out of memory)";
  }
  Failure(what + "; render .svg, which zepgraph draws itself for large models, or " + kPickAPart);
}

void CheckRenderArgs(const RenderArgs& args, const std::string& extension) {
  // The extension includes its dot and is compared by case, so "a.SVG" is refused. RunRender
  // passes ".dot" for standard output.
  if (extension != ".dot" && extension != ".svg" && extension != ".png") {
    UsageError("the picture \"" + args.out + "\" must end in .dot, .svg or .png");
  }
  if (args.engine != "auto" && args.engine != "dot" && args.engine != "zepgraph") {
    UsageError("--engine is auto, dot or zepgraph, not \"" + args.engine + "\"");
  }
  if (args.positions != "layered" && args.positions != "stored") {
    UsageError("--positions is layered or stored, not \"" + args.positions + "\"");
  }
  if (args.engine == "zepgraph" && extension != ".svg") UsageError("zepgraph draws .svg pictures only");
}

// Findings of the rule check colour their nodes and edges.
std::map<IZEPReference*, Marks> MarkFindings(Session& session, const CheckOutcome& outcome) {
  std::map<IZEPReference*, Marks> marks;
  // A failed rule check is a warning here, not an end as in RunCheck: the picture can still be
  // drawn with the findings made so far.
  if (ZEPFailed(outcome.result) && !session.Quiet()) {
    std::fprintf(stderr, "zepgraph: warning: the rule check failed on graph %s: %s; the findings are incomplete\n",
                 outcome.failedGraph.c_str(), Why(outcome.result).c_str());
  }
  for (const Finding& finding : outcome.findings) {
    Marks& entry = marks[finding.subject];
    // An object with several findings takes the highest level, so levels 1 and 2 on one node
    // colour it as level 2, while the titles of both rules are kept.
    entry.level = std::max(entry.level, finding.level);
    entry.rules.insert(session.Findings()->RuleTitle(finding.ruleId) + " (level " + std::to_string(finding.level) + ")");
  }
  return marks;
}

// Without the layered layout (a graph the sort cannot take), dot may still draw the model; a
// part by levels and zepgraph's own drawing need it.
ZEPResult LayOutForPicture(Session& session, const RenderArgs& args, bool byLevel, zephost::LayeredLayout& layout) {
  zephost::LayeredLayoutOptions layoutOptions;
  // Keeps the computed positions out of the model, where UseStoredPositions later looks for the
  // ones that came with the file.
  layoutOptions.store = false;
  const Stopwatch watch;
  const ZEPResult laid = zephost::LayOutModel(session.Context(), layoutOptions, layout);
  session.Timing("the layered layout", watch.Seconds());
  if (ZEPFailed(laid)) {
    if (byLevel || args.engine == "zepgraph") Failure("the layered layout failed: " + Why(laid));
    if (!session.Quiet()) {
      std::fprintf(stderr, "zepgraph: warning: the layered layout failed: %s; only Graphviz can draw this model\n",
                   Why(laid).c_str());
    }
  }
  return laid;
}

// The nodes of the part to draw (a neighbourhood, a range of levels, or both); `graphs` becomes
// the graphs that a neighbourhood is drawn in.
std::unordered_set<IZEPNode*> PartToDraw(const RenderArgs& args, const LevelRange* levels, IZEPGraphModel* model,
                                         const ModelIndex& index,
                                         const std::map<IZEPGraph*, const zephost::LayeredGraph*>& laidOut,
                                         std::vector<ZEPPtr<IZEPGraph>>& graphs) {
  // Stays empty when no part was asked for; callers must then go by their part flag and not read
  // the empty set as "draw nothing".
  std::unordered_set<IZEPNode*> drawn;
  if (!args.around.empty()) {
    const auto [graph, node] = FindNode(graphs, args.around);
    drawn = Neighbourhood(node.Get(), args.depth, args.acrossSubgraphs, index, args.maxObjects);
    // Across subgraph boundaries every graph the neighbourhood reaches is drawn; --graph only
    // says where the node is.
    graphs = args.acrossSubgraphs ? AllGraphs(model) : std::vector<ZEPPtr<IZEPGraph>>{ZEPPtr<IZEPGraph>::Share(graph)};
  }
  if (levels != nullptr) {
    // With both options the result is what they have in common: a neighbourhood on levels 0, 1 and
    // 2 with --level 1..2 keeps the nodes on 1 and 2. A graph without a layout has no levels and
    // adds nothing.
    std::unordered_set<IZEPNode*> inRange;
    for (const ZEPPtr<IZEPGraph>& graph : graphs) {
      const auto found = laidOut.find(graph.Get());
      if (found == laidOut.end()) continue;
      for (const zephost::LayeredNode& node : found->second->nodes) {
        if (node.level < levels->first || node.level > levels->last) continue;
        if (args.around.empty() || drawn.count(node.node) != 0) inRange.insert(node.node);
      }
    }
    drawn = std::move(inRange);
  }
  return drawn;
}

// The graphs a picture shows, the laid-out ones among them, and what they hold.
struct PictureContent {
  std::size_t nodeCount = 0;
  std::size_t edgeCount = 0;
  std::vector<zephost::LayeredGraph> pictured;
  std::vector<ZEPPtr<IZEPGraph>> drawnGraphs;
};

// `part`: only the nodes of `drawn` are shown.
PictureContent CollectPicture(const std::vector<ZEPPtr<IZEPGraph>>& graphs,
                              const std::map<IZEPGraph*, const zephost::LayeredGraph*>& laidOut, bool part,
                              const std::unordered_set<IZEPNode*>& drawn) {
  // A graph without a layout goes into drawnGraphs alone, where dot can still draw it; zepgraph's
  // own drawing uses pictured.
  PictureContent content;
  for (const ZEPPtr<IZEPGraph>& graph : graphs) {
    const auto found = laidOut.find(graph.Get());
    if (found == laidOut.end()) {
      // Counted from the model; edges to nodes outside a part count too, which errs on the safe side.
      std::size_t nodes = graph->GetNodeCount();
      // drawn may span several graphs, so just the nodes that belong to this one are counted.
      if (part) nodes = static_cast<std::size_t>(std::count_if(drawn.begin(), drawn.end(), [&](IZEPNode* node) { return node->GetGraph() == graph.Get(); }));
      if (nodes == 0 && part) continue;
      content.nodeCount += nodes;
      content.edgeCount += graph->GetEdgeCount();
      content.drawnGraphs.push_back(graph);
      continue;
    }
    // A copy even for a whole graph, so UseStoredPositions can later move its nodes without
    // touching the layout.
    zephost::LayeredGraph each = part ? Part(*found->second, drawn) : *found->second;
    // A part drops graphs in which it has no node, while a whole picture keeps even an empty
    // graph.
    if (part && each.nodes.empty()) continue;
    content.nodeCount += each.nodes.size();
    content.edgeCount += each.edges.size();
    content.pictured.push_back(std::move(each));
    content.drawnGraphs.push_back(graph);
  }
  return content;
}

// Whether dot draws the picture; refuses a picture beyond --max-objects, and a .png beyond what
// dot draws in time.
bool ChooseDot(const RenderArgs& args, const std::string& extension, const PictureContent& content) {
  const std::size_t nodeCount = content.nodeCount;
  const std::size_t edgeCount = content.edgeCount;
  // Nodes and edges count together: 300 nodes and 800 edges are 1100 objects. A .dot is exempt
  // because it is written as text and nothing is drawn.
  if (extension != ".dot" && nodeCount + edgeCount > args.maxObjects) {
    UsageError(Concat("the picture would hold ", std::to_string(nodeCount), " nodes and ", std::to_string(edgeCount),
                      " edges, more than the ", std::to_string(args.maxObjects), " objects a picture may hold (--max-objects): ",
                      kPickAPart));
  }
  // Both limits must hold: 100 nodes with 751 edges are already too many.
  const bool small = nodeCount <= kDotNodes && edgeCount <= kDotEdges;
  if (extension == ".png" && !small && args.engine != "dot") {
    UsageError(Concat("a .png is drawn by Graphviz's dot, which takes minutes or runs out of memory beyond ",
                      std::to_string(kDotNodes), " nodes or ", std::to_string(kDotEdges), " edges, and this picture holds ",
                      std::to_string(nodeCount), " nodes and ", std::to_string(edgeCount), " edges: render .svg, or ", kPickAPart));
  }
  // False for .dot, whose text RunRender writes without running dot. An .svg goes to dot when that
  // was asked for, or under auto when the picture is small.
  return extension == ".png" || (extension == ".svg" && (args.engine == "dot" || (args.engine == "auto" && small)));
}

// Runs dot on the DOT text into the picture; false when dot is missing and zepgraph may draw
// the picture itself instead.
bool DrawByDot(const RenderArgs& args, const std::string& extension, const std::string& dotText) {
  // dot writes to a temporary path, and Commit is reached after the exit status and the size have
  // been checked, so a failed run is not committed as the picture.
  TemporaryFile picture(args.out);
  const ProcessOutcome run = RunProgram({"dot", "-T" + extension.substr(1), "-o", picture.Path()}, dotText, kDotSeconds);
  // Falling back is allowed just for an .svg with the engine left to auto; someone who asked for
  // dot, or for a .png, is told that it is missing.
  if (!run.started && run.startError == ENOENT && extension == ".svg" && args.engine == "auto") return false;
  if (!run.started) {
    if (run.startError == ENOENT) {
      Failure("Graphviz's \"dot\" program is not on PATH (Debian package graphviz); a .dot output needs no Graphviz");
    }
    Failure(std::string("cannot run Graphviz's \"dot\": ") + std::strerror(run.startError));
  }
  if (run.exitStatus != 0) DotFailed(run);
  std::error_code error;
  // The size is asked for first, as that call sets error. On failure it returns a huge value and
  // not 0, so the error has to be tested as well.
  if (std::filesystem::file_size(picture.Path(), error) == 0 || error) Failure("Graphviz's \"dot\" wrote an empty picture");
  picture.Commit();
  return true;
}

// The findings the picture shows: those about its nodes and about the edges between them.
std::size_t FindingsShown(const CheckOutcome& outcome, const std::vector<ZEPPtr<IZEPGraph>>& drawnGraphs, bool part,
                          const std::unordered_set<IZEPNode*>& drawn) {
  std::unordered_set<IZEPReference*> shown;
  for (const ZEPPtr<IZEPGraph>& graph : drawnGraphs) {
    // Applied to both ends of an edge, with the same conditions as in WriteEdge, so the count does
    // not include findings on edges that DotWriter leaves out.
    auto inPicture = [&](IZEPNode* node) { return node != nullptr && node->GetGraph() == graph.Get() && (!part || drawn.count(node) != 0); };
    for (const ZEPPtr<IZEPNode>& node : Nodes(graph.Get())) {
      if (inPicture(node.Get())) shown.insert(static_cast<IZEPReference*>(node.Get()));
    }
    for (const ZEPPtr<IZEPEdge>& edge : Edges(graph.Get())) {
      if (inPicture(edge->GetSourceNode()) && inPicture(edge->GetTargetNode())) shown.insert(static_cast<IZEPReference*>(edge.Get()));
    }
  }
  // Counts findings and not objects: two findings on one node count twice.
  return static_cast<std::size_t>(std::count_if(
      outcome.findings.begin(), outcome.findings.end(), [&](const Finding& finding) { return shown.count(finding.subject) != 0; }));
}

}  // namespace

// Arguments are checked before the model is loaded, so a wrong one costs no time. Then the
// findings, the layout and the part wanted decide what is in the picture, its size decides who
// draws it, and a summary ends the run. Findings do not change the exit status here, unlike in
// RunCheck.
int RunRender(const GlobalOptions& options, const RenderArgs& args) {
  // "-" is the DOT text on standard output.
  const std::string extension = IsStandardOutput(args.out) ? ".dot" : std::filesystem::path(args.out).extension().string();
  CheckRenderArgs(args, extension);
  const bool byLevel = !args.levels.empty();
  const LevelRange levels = byLevel ? ParseLevels(args.levels) : LevelRange{};
  RequireOutputDirectory(args.out);
  Session session(options);
  session.Load(args.file);
  session.GuardOtherOutput(args.out);
  IZEPGraphModel* model = session.Model();

  std::vector<ZEPPtr<IZEPGraph>> graphs = args.graph.empty() ? AllGraphs(model) : std::vector{GraphByName(model, args.graph)};
  const ModelIndex index(model);
  const CheckOutcome outcome = RunRuleCheck(session.Context(), model, session.Findings());
  const std::map<IZEPReference*, Marks> marks = MarkFindings(session, outcome);

  zephost::LayeredLayout layout;
  const ZEPResult laid = LayOutForPicture(session, args, byLevel, layout);
  std::map<IZEPGraph*, const zephost::LayeredGraph*> laidOut;
  // Points into layout.graphs, so the layout must not be changed or moved from while this map is
  // in use.
  for (const zephost::LayeredGraph& graph : layout.graphs) laidOut[graph.graph] = &graph;
  const bool part = !args.around.empty() || byLevel;
  // May replace graphs, when a node's neighbourhood is wanted, so it has to come before
  // CollectPicture reads that list.
  const std::unordered_set<IZEPNode*> drawn = PartToDraw(args, byLevel ? &levels : nullptr, model, index, laidOut, graphs);
  PictureContent content = CollectPicture(graphs, laidOut, part, drawn);
  if (part && content.drawnGraphs.empty()) UsageError("the part asked for holds no node");
  bool byDot = ChooseDot(args, extension, content);

  // May be null; DotWriter then writes the graphs without ranks.
  ZEPPtr<IZEPHierarchicalSort> sort = zephost::QueryService<IZEPHierarchicalSort>(session.Context(), GUID_89C9E2A4);
  // Called where the text is needed, so a large picture that zepgraph draws itself is not first
  // written out as DOT.
  auto dotText = [&] {
    DotWriter writer(index, marks, sort.Get(), part ? &drawn : nullptr);
    return writer.Write(model, content.drawnGraphs);
  };
  const char* drawer = "zepgraph";
  if (extension == ".dot") {
    WriteTextOutput(args.out, dotText());
    drawer = nullptr;
  } else if (byDot) {
    // Without Graphviz, zepgraph draws the picture itself.
    byDot = DrawByDot(args, extension, dotText());
    if (byDot) drawer = "dot";
  }
  // Reached when ChooseDot decided against dot and also when dot turned out to be missing, since
  // byDot was then set back to false.
  if (extension == ".svg" && !byDot) {
    // dot can do without the layout, but this drawing takes every position from it.
    if (ZEPFailed(laid)) Failure("the layered layout failed: " + Why(laid) + "; and Graphviz's dot cannot draw a picture this size");
    std::vector<PictureGraph> frames;
    for (zephost::LayeredGraph& graph : content.pictured) {
      if (args.positions == "stored") UseStoredPositions(graph);
      // The frame keeps a pointer to the element, so content.pictured must not grow or shrink
      // until the picture is written.
      frames.push_back(PictureGraph{index.PathOf(graph.graph), &graph});
    }
    WriteFileAtomically(args.out, WriteSvgPicture(Text(model->GetName()), frames, marks, content.nodeCount <= 5000));
  }
  const std::size_t findingCount = FindingsShown(outcome, content.drawnGraphs, part, drawn);
  // With the picture on standard output the summary goes to standard error (none with -q).
  if (IsStandardOutput(args.out) && session.Quiet()) return kExitOk;
  (IsStandardOutput(args.out) ? std::cerr : std::cout) << "rendered: " << args.out << " (" << Plural(content.drawnGraphs.size(), "graph", "graphs") << ", "
            << Plural(content.nodeCount, "node", "nodes") << ", " << Plural(findingCount, "finding", "findings")
            << (drawer != nullptr ? std::string(", drawn by ") + drawer : std::string()) << ")\n";
  return kExitOk;
}

}  // namespace zepgraph
