// render: a Graphviz picture of the model. The DOT text is written here; "dot" (from PATH) turns
// it into SVG or PNG.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "commands.h"
#include "model_access.h"
#include "run_process.h"

namespace zepgraph {

namespace {

constexpr const char* kLevel2Colour = "#c0392b";
constexpr const char* kLevel1Colour = "#e67e22";

// A DOT string: the lexer only needs quotes and backslashes escaped.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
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

struct Marks {
  std::uint32_t level = 0;
  std::set<std::string> rules;
};

std::string Tooltip(const Marks& marks) {
  std::string text;
  for (const std::string& rule : marks.rules) text += (text.empty() ? "" : "\n") + rule;
  return text;
}

class DotWriter {
 public:
  DotWriter(const ModelIndex& index, const std::map<IZEPReference*, Marks>& marks, IZEPHierarchicalSort* sort)
      : index_(index), marks_(marks), sort_(sort) {}

  std::string Write(IZEPGraphModel* model, const std::vector<ZEPPtr<IZEPGraph>>& graphs) {
    for (std::size_t i = 0; i < graphs.size(); ++i) clusters_[graphs[i].Get()] = i;
    out_ << "digraph " << Quote(Text(model->GetName())) << " {\n";
    out_ << "  graph [rankdir=TB, compound=true, newrank=true, fontname=\"Helvetica\", fontsize=11, labelloc=b,\n"
         << "         label=\"red: level-2 finding   orange: level-1 finding   rounded blue: subgraph node   "
            "dashed: the graph it holds\"];\n";
    out_ << "  node [shape=record, fontname=\"Helvetica\", fontsize=10, style=filled, fillcolor=\"#ffffff\"];\n";
    out_ << "  edge [fontname=\"Helvetica\", fontsize=9, color=\"#555555\"];\n";
    for (const ZEPPtr<IZEPGraph>& graph : graphs) WriteGraph(graph.Get());
    for (const std::string& line : holds_) out_ << line;
    out_ << "}\n";
    return out_.str();
  }

  std::size_t NodeCount() const { return nodes_; }

 private:
  std::string NodeId(IZEPGraph* graph, IZEPNode* node) const {
    return Quote(Concat("g", std::to_string(clusters_.at(graph)), ":", Text(node->GetGraphmlId())));
  }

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
      fields += Concat(fields.empty() ? "" : "|", "<", inputs ? "i" : "o", std::to_string(i), "> ",
                       Field(Concat(Text(port->GetName()), ": ", Text(port->GetDataType()))));
    }
    return fields;
  }

  void WriteNode(IZEPGraph* graph, IZEPNode* node) {
    ++nodes_;
    IZEPGraph* held = node->GetSubgraph();
    std::string title = Text(node->GetName()) + "\n" + Text(node->GetPlugin()) + "::" + Text(node->GetType());
    if (held != nullptr) title = Text(node->GetName()) + "\nholds graph " + Text(held->GetName());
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
      out_ << ", color=\"" << (marks->level >= 2 ? kLevel2Colour : kLevel1Colour) << "\", penwidth=2.5, tooltip="
           << Quote(Tooltip(*marks));
    }
    out_ << "];\n";
  }

  void WriteGraph(IZEPGraph* graph) {
    const std::size_t cluster = clusters_.at(graph);
    const std::string prefix = Concat("g", std::to_string(cluster), ":");
    std::string label = Text(graph->GetName());
    const Holder holder = index_.HolderOf(graph);
    if (holder.node != nullptr) label += "  (held by " + index_.PathOf(holder.graph) + "/" + Text(holder.node->GetGraphmlId()) + ")";
    out_ << "  subgraph " << Quote(Concat("cluster_", std::to_string(cluster))) << " {\n";
    out_ << "    label=" << Quote(label) << "; style=rounded; color=\"#999999\";\n";

    const std::vector<ZEPPtr<IZEPNode>> nodes = Nodes(graph);
    for (const ZEPPtr<IZEPNode>& node : nodes) WriteNode(graph, node.Get());

    // Levels of the hierarchical sort as ranks, held in order by an invisible chain.
    std::map<IZEPNode*, std::int32_t> levels;
    IZEPHierarchy* hierarchy = nullptr;
    if (sort_ != nullptr && !nodes.empty() && ZEPSucceeded(sort_->GetHierarchy(graph, &hierarchy)) && hierarchy != nullptr) {
      std::vector<std::vector<ZEPPtr<IZEPNode>>> placed(static_cast<std::size_t>(std::max(0, hierarchy->GetLevelCount())));
      for (std::size_t level = 0; level < placed.size(); ++level) {
        ZEPPtr<IZEPNodeEnum> atLevel;
        if (ZEPFailed(hierarchy->GetNodesAtLevel(static_cast<std::int32_t>(level), atLevel.GetAddressOf()))) continue;
        placed[level] = Drain<IZEPNodeEnum, IZEPNode>(atLevel.Get());
      }
      while (!placed.empty() && placed.back().empty()) placed.pop_back();  // a graph without edges places nothing
      for (std::size_t level = 0; level < placed.size(); ++level) {
        const std::string anchor = Quote(prefix + "rank" + std::to_string(level));
        out_ << "    " << anchor << " [shape=point, style=invis, width=0, height=0, label=\"\"];\n";
        if (level > 0) out_ << "    " << Quote(prefix + "rank" + std::to_string(level - 1)) << " -> " << anchor << " [style=invis];\n";
        out_ << "    { rank=same; " << anchor << ";";
        for (const ZEPPtr<IZEPNode>& node : placed[level]) {
          levels[node.Get()] = static_cast<std::int32_t>(level);
          out_ << " " << NodeId(graph, node.Get()) << ";";
        }
        out_ << " }\n";
      }
    }

    for (const ZEPPtr<IZEPEdge>& edge : Edges(graph)) {
      IZEPNode* source = edge->GetSourceNode();
      IZEPNode* target = edge->GetTargetNode();
      if (source == nullptr || target == nullptr || source->GetGraph() != graph || target->GetGraph() != graph) continue;
      out_ << "    " << NodeId(graph, source);
      if (source->GetOutputPort(static_cast<std::int32_t>(edge->GetSourcePortIndex())) != nullptr) {
        out_ << ":o" << edge->GetSourcePortIndex() << ":s";
      }
      out_ << " -> " << NodeId(graph, target);
      if (target->GetInputPort(static_cast<std::int32_t>(edge->GetTargetPortIndex())) != nullptr) {
        out_ << ":i" << edge->GetTargetPortIndex() << ":n";
      }
      std::vector<std::string> attributes;
      const auto from = levels.find(source);
      const auto to = levels.find(target);
      // Edges that go back up (those that close a cycle) must not fight the ranks.
      if (from != levels.end() && to != levels.end() && to->second <= from->second) attributes.push_back("constraint=false");
      std::string tooltip = Text(edge->GetGraphmlId());
      if (const Marks* marks = MarksOf(static_cast<IZEPReference*>(edge.Get()))) {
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
    out_ << "  }\n";

    // A subgraph node points at the cluster of the graph it holds, when that is drawn too.
    for (const ZEPPtr<IZEPNode>& node : nodes) {
      IZEPGraph* held = node->GetSubgraph();
      if (held == nullptr || clusters_.count(held) == 0) continue;
      const std::vector<ZEPPtr<IZEPNode>> inner = Nodes(held);
      if (inner.empty()) continue;
      holds_.push_back("  " + NodeId(graph, node.Get()) + " -> " + NodeId(held, inner.front().Get()) + " [lhead=" +
                       Quote(Concat("cluster_", std::to_string(clusters_.at(held)))) +
                       ", style=dashed, color=\"#5b7db1\", arrowhead=odiamond, constraint=false];\n");
    }
  }

  const ModelIndex& index_;
  const std::map<IZEPReference*, Marks>& marks_;
  IZEPHierarchicalSort* sort_;
  std::map<IZEPGraph*, std::size_t> clusters_;
  std::vector<std::string> holds_;
  std::ostringstream out_;
  std::size_t nodes_ = 0;
};

}  // namespace

int RunRender(const GlobalOptions& options, const RenderArgs& args) {
  const std::string extension = std::filesystem::path(args.out).extension().string();
  if (extension != ".dot" && extension != ".svg" && extension != ".png") {
    UsageError("the picture \"" + args.out + "\" must end in .dot, .svg or .png");
  }
  Session session(options);
  session.Load(args.file);
  session.GuardOutput(args.out);
  IZEPGraphModel* model = session.Model();

  std::vector<ZEPPtr<IZEPGraph>> graphs;
  if (args.graph.empty()) {
    graphs = AllGraphs(model);
  } else {
    graphs.push_back(GraphByName(model, args.graph));
  }

  // Findings of the rule check colour their nodes and edges.
  std::map<IZEPReference*, Marks> marks;
  const CheckOutcome outcome = RunRuleCheck(session.Context(), model, session.Findings());
  if (ZEPFailed(outcome.result) && !session.Quiet()) {
    std::fprintf(stderr, "zepgraph: warning: the rule check failed on graph %s (%s); findings are incomplete\n",
                 outcome.failedGraph.c_str(), ResultName(outcome.result).c_str());
  }
  for (const Finding& finding : outcome.findings) {
    Marks& entry = marks[finding.subject];
    entry.level = std::max(entry.level, finding.level);
    entry.rules.insert(session.Findings()->RuleTitle(finding.ruleId) + " (level " + std::to_string(finding.level) + ")");
  }

  ZEPPtr<IZEPHierarchicalSort> sort = zephost::QueryService<IZEPHierarchicalSort>(session.Context(), GUID_89C9E2A4);
  const ModelIndex index(model);
  DotWriter writer(index, marks, sort.Get());
  const std::string dot = writer.Write(model, graphs);

  if (extension == ".dot") {
    WriteFileAtomically(args.out, dot);
  } else {
    TemporaryFile picture(args.out);
    const ProcessOutcome run = RunProgram({"dot", "-T" + extension.substr(1), "-o", picture.Path()}, dot);
    if (!run.started) {
      if (run.startError == ENOENT) {
        Failure("Graphviz's \"dot\" program is not on PATH (Debian package graphviz); a .dot output needs no Graphviz");
      }
      Failure(std::string("cannot run Graphviz's \"dot\": ") + std::strerror(run.startError));
    }
    if (run.exitStatus != 0) Failure("Graphviz's \"dot\" failed (exit status " + std::to_string(run.exitStatus) + ")");
    std::error_code error;
    if (std::filesystem::file_size(picture.Path(), error) == 0 || error) Failure("Graphviz's \"dot\" wrote an empty picture");
    picture.Commit();
  }
  std::cout << "rendered: " << args.out << " (" << graphs.size() << " graphs, " << writer.NodeCount() << " nodes, "
            << outcome.findings.size() << " findings)\n";
  return kExitOk;
}

}  // namespace zepgraph
