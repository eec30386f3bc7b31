// view: one self-contained HTML page of the model. The page's markup, style and script are built
// into the program (view_page.*); the model goes into a JSON block of the page, written straight
// to the file as the model is read, in columns (one array per field of a graph's nodes and
// edges, with tables for what many share) so that a node costs a few hundred bytes of page and
// the browser parses the whole in one go.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string_view>
#include <unordered_map>

#include "commands.h"
#include "layered.h"
#include "model_access.h"
#include "view_assets.h"

namespace zepgraph {

namespace {

// JSON text that is also safe inside a script element: "<", ">" and "&" are written as escapes,
// so no value can close the element or open a comment, and U+2028/U+2029 as escapes, which old
// script parsers took for line ends.
class JsonOut {
 public:
  explicit JsonOut(std::ostream& out) : out_(out) {}

  void String(std::string_view text) {
    out_.put('"');
    std::size_t run = 0;  // start of the bytes not written yet
    for (std::size_t i = 0; i < text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      char code[8];
      const char* escape = nullptr;
      std::size_t width = 1;
      if (c == '"') {
        escape = "\\\"";
      } else if (c == '\\') {
        escape = "\\\\";
      } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
        std::snprintf(code, sizeof code, "\\u%04x", c);
        escape = code;
      } else if (c == 0xE2 && text.substr(i, 3) == "\xE2\x80\xA8") {
        escape = "\\u2028";
        width = 3;
      } else if (c == 0xE2 && text.substr(i, 3) == "\xE2\x80\xA9") {
        escape = "\\u2029";
        width = 3;
      }
      if (escape == nullptr) continue;
      out_.write(text.data() + run, static_cast<std::streamsize>(i - run));
      out_ << escape;
      i += width - 1;
      run = i + 1;
    }
    out_.write(text.data() + run, static_cast<std::streamsize>(text.size() - run));
    out_.put('"');
  }
  void Text(const char* text) { String(text != nullptr ? std::string_view(text) : std::string_view()); }
  void Number(std::int64_t value) { out_ << value; }
  void Whole(double value) { out_ << static_cast<std::int64_t>(std::llround(value)); }
  void Raw(const char* text) { out_ << text; }
  // The separator before an item of an array or object: none before the first.
  void Next(bool& first) {
    if (!first) out_.put(',');
    first = false;
  }
  void Key(const char* key) { out_ << '"' << key << "\":"; }

  template <class Items, class Write>
  void Array(const Items& items, Write write) {
    out_.put('[');
    bool first = true;
    for (const auto& item : items) {
      Next(first);
      write(item);
    }
    out_.put(']');
  }

 private:
  std::ostream& out_;
};

struct Place {
  std::int64_t graph = -1;
  std::int64_t index = -1;
  std::int64_t kind = -1;  // 0 a node, 1 an edge, -1 not drawn
};

std::optional<double> Coordinate(IZEPNode* node, const char* name) {
  const std::optional<std::string> text = PropertyValue(node, "all::node", name);
  if (!text || text->empty()) return std::nullopt;
  double value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The positions a user or an earlier layout stored, when every node of the graph has both.
bool StoredPositions(const zephost::LayeredGraph& graph, std::vector<double>& xs, std::vector<double>& ys) {
  xs.clear();
  ys.clear();
  if (graph.nodes.empty()) return false;
  xs.reserve(graph.nodes.size());
  ys.reserve(graph.nodes.size());
  for (const zephost::LayeredNode& node : graph.nodes) {
    const std::optional<double> x = Coordinate(node.node, "x_position");
    const std::optional<double> y = x ? Coordinate(node.node, "y_position") : std::nullopt;
    if (!y) return false;
    xs.push_back(*x);
    ys.push_back(*y);
  }
  return true;
}

// Values of the properties of a list of containers (but those in `shown`, which the page has in
// columns of their own), one column per property in the order first seen: dense (a value or
// null for each container) when most containers hold it, else sparse (the values, then the
// places of the containers that hold them). Read property by property from the model, so that
// at most the values of one property are held at a time.
template <class Item>
void WritePropertyColumns(JsonOut& json, const std::vector<Item*>& items, std::initializer_list<std::string_view> shown) {
  struct Column {
    std::string nameSpace;
    std::string name;
    std::string fullName;
    std::size_t count = 0;
  };
  std::vector<Column> columns;
  std::unordered_map<std::string, std::size_t> byName;
  for (Item* item : items) {
    ZEPPtr<IZEPPropertyEnum> properties;
    if (ZEPFailed(item->EnumProperties(properties.GetAddressOf())) || !properties) continue;
    IZEPProperty* property = nullptr;
    for (ZEPResult r = properties->GetFirst(&property); r == S_OK; r = properties->GetNext(&property)) {
      std::string fullName = zepgraph::Text(property->GetFullName());
      if (std::find(shown.begin(), shown.end(), fullName) != shown.end()) continue;
      const auto [found, added] = byName.try_emplace(fullName, columns.size());
      if (added) {
        columns.push_back(Column{zepgraph::Text(property->GetNamespace()), zepgraph::Text(property->GetName()),
                                 std::move(fullName), 0});
      }
      ++columns[found->second].count;
    }
  }
  json.Array(columns, [&](const Column& column) {
    json.Raw("[");
    json.String(column.fullName);
    const bool dense = column.count * 2 >= items.size();
    if (dense) {
      json.Raw(",[");
      bool first = true;
      for (Item* item : items) {
        json.Next(first);
        const std::optional<std::string> value = PropertyValue(item, column.nameSpace.c_str(), column.name.c_str());
        value ? json.String(*value) : json.Raw("null");
      }
      json.Raw("]");
    } else {
      std::vector<std::uint32_t> holders;
      std::vector<std::string> values;  // of this one property only
      for (std::size_t i = 0; i < items.size(); ++i) {
        std::optional<std::string> value = PropertyValue(items[i], column.nameSpace.c_str(), column.name.c_str());
        if (!value) continue;
        holders.push_back(static_cast<std::uint32_t>(i));
        values.push_back(std::move(*value));
      }
      json.Raw(",");
      json.Array(values, [&](const std::string& value) { json.String(value); });
      json.Raw(",");
      json.Array(holders, [&](std::uint32_t holder) { json.Number(holder); });
    }
    json.Raw("]");
  });
}

class PageWriter {
 public:
  PageWriter(std::ostream& out, Session& session, const zephost::LayeredLayout& layout, const CheckOutcome& outcome)
      : json_(out), session_(session), layout_(layout), outcome_(outcome), index_(session.Model()) {
    for (std::size_t g = 0; g < layout_.graphs.size(); ++g) {
      const zephost::LayeredGraph& graph = layout_.graphs[g];
      graphs_[graph.graph] = static_cast<std::int64_t>(g);
      for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
        places_[static_cast<IZEPReference*>(graph.nodes[i].node)] = Place{static_cast<std::int64_t>(g), static_cast<std::int64_t>(i), 0};
      }
      for (std::size_t i = 0; i < graph.edges.size(); ++i) {
        places_[static_cast<IZEPReference*>(graph.edges[i].edge)] = Place{static_cast<std::int64_t>(g), static_cast<std::int64_t>(i), 1};
      }
    }
  }

  void Write() {
    json_.Raw("{");
    json_.Key("model");
    json_.Text(session_.Model()->GetName());
    json_.Raw(",");
    json_.Key("file");
    json_.String(std::filesystem::path(session_.InputPath()).filename().string());
    json_.Raw(",");
    // Said on the page too, so that a short list of findings is not taken for the whole.
    json_.Key("checkFailure");
    if (ZEPFailed(outcome_.result)) {
      json_.String("the rule check failed on graph " + outcome_.failedGraph + ": " + Why(outcome_.result) + "; the findings are incomplete");
    } else {
      json_.Raw("null");
    }
    json_.Raw(",");
    json_.Key("graphs");
    json_.Array(layout_.graphs, [&](const zephost::LayeredGraph& graph) { WriteGraph(graph); });
    json_.Raw(",");
    WriteFindings();
    // The tables the graphs refer to, known only once every graph is written.
    json_.Raw(",");
    json_.Key("types");
    json_.Array(types_, [&](const std::pair<std::string, std::string>& type) {
      json_.Raw("[");
      json_.String(type.first);
      json_.Raw(",");
      json_.String(type.second);
      json_.Raw("]");
    });
    json_.Raw(",");
    json_.Key("signatures");
    json_.Array(signatures_, [&](const std::vector<std::string>* signature) {
      json_.Array(*signature, [&](const std::string& text) { json_.String(text); });
    });
    json_.Raw(",");
    json_.Key("rules");
    json_.Array(rules_, [&](std::uint32_t rule) { json_.String(session_.Findings()->RuleTitle(rule)); });
    json_.Raw("}");
  }

 private:
  template <class Field>
  void Column(const char* key, const zephost::LayeredGraph& graph, Field field) {
    json_.Raw(",");
    json_.Key(key);
    json_.Array(graph.nodes, field);
  }
  template <class Field>
  void EdgeColumn(const char* key, const zephost::LayeredGraph& graph, Field field) {
    json_.Raw(",");
    json_.Key(key);
    json_.Array(graph.edges, field);
  }

  template <class Entry, class Item>
  void PropertyColumns(const char* key, const std::vector<Entry>& entries, Item* Entry::*item,
                       std::initializer_list<std::string_view> shown) {
    std::vector<Item*> items;
    items.reserve(entries.size());
    for (const Entry& entry : entries) items.push_back(entry.*item);
    json_.Raw(",");
    json_.Key(key);
    WritePropertyColumns(json_, items, shown);
  }

  // The plugin and type of a node as a place in the table of types.
  std::int64_t TypeOf(IZEPNode* node) {
    std::pair<std::string, std::string> type{Text(node->GetPlugin()), Text(node->GetType())};
    const auto [found, added] = typeIndex_.try_emplace(type, types_.size());
    if (added) types_.push_back(std::move(type));
    return static_cast<std::int64_t>(found->second);
  }

  // The names and data types of a node's ports as a place in the table of signatures:
  // [inputs, outputs, name, type, name, type, ...]. Nodes of one kind share theirs.
  std::int64_t SignatureOf(IZEPNode* node) {
    std::vector<std::string> signature;
    const std::uint32_t inputs = node->GetInputPortCount();
    const std::uint32_t outputs = node->GetOutputPortCount();
    signature.reserve(2 + 2 * (inputs + outputs));
    signature.push_back(std::to_string(inputs));
    signature.push_back(std::to_string(outputs));
    for (std::uint32_t i = 0; i < inputs + outputs; ++i) {
      IZEPPort* port = i < inputs ? node->GetInputPort(static_cast<std::int32_t>(i))
                                  : node->GetOutputPort(static_cast<std::int32_t>(i - inputs));
      signature.push_back(port != nullptr ? Text(port->GetName()) : std::string());
      signature.push_back(port != nullptr ? Text(port->GetDataType()) : std::string());
    }
    const auto [found, added] = signatureIndex_.try_emplace(std::move(signature), signatures_.size());
    if (added) signatures_.push_back(&found->first);
    return static_cast<std::int64_t>(found->second);
  }

  void WriteGraph(const zephost::LayeredGraph& graph) {
    json_.Raw("{");
    WriteGraphHead(graph);
    WriteNodeColumns(graph);
    WriteEdgeColumns(graph);
    json_.Raw("}");
  }

  // Name, path, holder (graph and node place), level count and properties.
  void WriteGraphHead(const zephost::LayeredGraph& graph) {
    json_.Key("name");
    json_.Text(graph.graph->GetName());
    json_.Raw(",");
    json_.Key("path");
    json_.String(index_.PathOf(graph.graph));
    json_.Raw(",");
    json_.Key("holder");
    const auto holder = graph.holder != nullptr ? places_.find(static_cast<IZEPReference*>(graph.holder)) : places_.end();
    if (holder != places_.end()) {
      json_.Raw("[");
      json_.Number(holder->second.graph);
      json_.Raw(",");
      json_.Number(holder->second.index);
      json_.Raw("]");
    } else {
      json_.Raw("null");
    }
    json_.Raw(",");
    json_.Key("levels");
    json_.Number(graph.levelCount);
    json_.Raw(",");
    json_.Key("properties");
    json_.Array(Properties(graph.graph), [&](const PropertyText& property) {
      json_.Raw("[");
      json_.String(property.fullName);
      json_.Raw(",");
      property.value ? json_.String(*property.value) : json_.Raw("null");
      json_.Raw("]");
    });
  }

  void WriteNodeColumns(const zephost::LayeredGraph& graph) {
    Column("nodeId", graph, [&](const zephost::LayeredNode& node) { json_.Text(node.node->GetGraphmlId()); });
    Column("nodeName", graph, [&](const zephost::LayeredNode& node) { json_.Text(node.node->GetName()); });
    Column("type", graph, [&](const zephost::LayeredNode& node) { json_.Number(TypeOf(node.node)); });
    Column("ports", graph, [&](const zephost::LayeredNode& node) { json_.Number(SignatureOf(node.node)); });
    Column("level", graph, [&](const zephost::LayeredNode& node) { json_.Number(node.level); });
    Column("x", graph, [&](const zephost::LayeredNode& node) { json_.Whole(node.x); });
    Column("y", graph, [&](const zephost::LayeredNode& node) { json_.Whole(node.y); });
    Column("w", graph, [&](const zephost::LayeredNode& node) { json_.Whole(node.width); });
    Column("h", graph, [&](const zephost::LayeredNode& node) { json_.Whole(node.height); });
    std::vector<double> xs, ys;
    if (StoredPositions(graph, xs, ys)) {
      json_.Raw(",");
      json_.Key("sx");
      json_.Array(xs, [&](double x) { json_.Whole(x); });
      json_.Raw(",");
      json_.Key("sy");
      json_.Array(ys, [&](double y) { json_.Whole(y); });
    }
    WriteHeld(graph);
    PropertyColumns("nodeProperties", graph.nodes, &zephost::LayeredNode::node,
                    {"all::node::graphml_id", "all::node::object_name", "all::node::plugin", "all::node::node_type"});
  }

  // Subgraph nodes and the graphs they hold, in pairs.
  void WriteHeld(const zephost::LayeredGraph& graph) {
    json_.Raw(",");
    json_.Key("held");
    json_.Raw("[");
    bool first = true;
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
      IZEPGraph* held = graph.nodes[i].node->GetSubgraph();
      const auto found = held != nullptr ? graphs_.find(held) : graphs_.end();
      if (found == graphs_.end()) continue;
      json_.Next(first);
      json_.Number(static_cast<std::int64_t>(i));
      json_.Raw(",");
      json_.Number(found->second);
    }
    json_.Raw("]");
  }

  void WriteEdgeColumns(const zephost::LayeredGraph& graph) {
    EdgeColumn("edgeId", graph, [&](const zephost::LayeredEdge& edge) { json_.Text(edge.edge->GetGraphmlId()); });
    EdgeColumn("source", graph, [&](const zephost::LayeredEdge& edge) { json_.Number(edge.source); });
    EdgeColumn("sourcePort", graph, [&](const zephost::LayeredEdge& edge) { json_.Number(edge.sourcePort); });
    EdgeColumn("target", graph, [&](const zephost::LayeredEdge& edge) { json_.Number(edge.target); });
    EdgeColumn("targetPort", graph, [&](const zephost::LayeredEdge& edge) { json_.Number(edge.targetPort); });
    EdgeColumn("bends", graph, [&](const zephost::LayeredEdge& edge) { json_.Number(edge.bendCount); });
    json_.Raw(",");
    json_.Key("bendPoints");
    json_.Raw("[");
    bool first = true;
    for (const zephost::LayeredEdge& edge : graph.edges) {
      for (std::uint32_t b = 0; b < edge.bendCount; ++b) {
        const zephost::LayeredPoint& point = graph.bends[edge.firstBend + b];
        json_.Next(first);
        json_.Whole(point.x);
        json_.Raw(",");
        json_.Whole(point.y);
      }
    }
    json_.Raw("]");
    PropertyColumns("edgeProperties", graph.edges, &zephost::LayeredEdge::edge, {"all::edge::graphml_id"});
  }

  // In columns: the rule (a place in "rules"), the level, the graph, 0 a node / 1 an edge / -1
  // not drawn, its place in the graph, and the report path (a place in "reports").
  void WriteFindings() {
    std::map<std::uint32_t, std::size_t> ruleIndex;
    std::map<std::string, std::size_t> reportIndex;
    std::vector<const std::string*> reports;
    std::vector<std::size_t> reportOf;
    std::vector<Place> places;
    reportOf.reserve(outcome_.findings.size());
    places.reserve(outcome_.findings.size());
    for (const Finding& finding : outcome_.findings) {
      if (ruleIndex.try_emplace(finding.ruleId, rules_.size()).second) rules_.push_back(finding.ruleId);
      std::string path;
      for (const std::string& report : finding.reports) path += (path.empty() ? "" : "/") + report;
      const auto [found, added] = reportIndex.try_emplace(std::move(path), reports.size());
      if (added) reports.push_back(&found->first);
      reportOf.push_back(found->second);
      const auto place = places_.find(finding.subject);
      places.push_back(place != places_.end() ? place->second : Place{});
    }
    json_.Key("findings");
    json_.Raw("{");
    json_.Key("rule");
    json_.Array(outcome_.findings, [&](const Finding& finding) { json_.Number(static_cast<std::int64_t>(ruleIndex[finding.ruleId])); });
    json_.Raw(",");
    json_.Key("level");
    json_.Array(outcome_.findings, [&](const Finding& finding) { json_.Number(finding.level); });
    json_.Raw(",");
    json_.Key("graph");
    json_.Array(places, [&](const Place& place) { json_.Number(place.graph); });
    json_.Raw(",");
    json_.Key("kind");
    json_.Array(places, [&](const Place& place) { json_.Number(place.kind); });
    json_.Raw(",");
    json_.Key("index");
    json_.Array(places, [&](const Place& place) { json_.Number(place.index); });
    json_.Raw(",");
    json_.Key("report");
    json_.Array(reportOf, [&](std::size_t report) { json_.Number(static_cast<std::int64_t>(report)); });
    json_.Raw("},");
    json_.Key("reports");
    json_.Array(reports, [&](const std::string* report) { json_.String(*report); });
  }

  JsonOut json_;
  Session& session_;
  const zephost::LayeredLayout& layout_;
  const CheckOutcome& outcome_;
  const ModelIndex index_;
  std::unordered_map<IZEPGraph*, std::int64_t> graphs_;
  std::unordered_map<IZEPReference*, Place> places_;
  std::map<std::pair<std::string, std::string>, std::size_t> typeIndex_;
  std::vector<std::pair<std::string, std::string>> types_;
  std::map<std::vector<std::string>, std::size_t> signatureIndex_;
  std::vector<const std::vector<std::string>*> signatures_;
  std::vector<std::uint32_t> rules_;
};

// The page template split at its two markers: before the data, between data and script, after.
void WritePage(std::ostream& out, PageWriter& writer) {
  const std::string_view page = kViewPageHtml;
  constexpr std::string_view kData = "<!--zep:data-->";
  constexpr std::string_view kScript = "<!--zep:script-->";
  constexpr std::string_view kStyle = "<!--zep:style-->";
  const std::size_t style = page.find(kStyle);
  const std::size_t data = page.find(kData);
  const std::size_t script = page.find(kScript);
  if (style == std::string_view::npos || data == std::string_view::npos || script == std::string_view::npos) {
    Failure("the page template of this program is damaged");
  }
  out << page.substr(0, style) << "<style>" << kViewPageCss << "</style>"
      << page.substr(style + kStyle.size(), data - style - kStyle.size());
  out << "<script type=\"application/json\" id=\"zep-data\">";
  writer.Write();
  out << "</script>" << page.substr(data + kData.size(), script - data - kData.size());
  out << "<script>" << kViewPageJs << "</script>" << page.substr(script + kScript.size());
}

}  // namespace

int RunView(const GlobalOptions& options, const ViewArgs& args) {
  const std::string extension = std::filesystem::path(args.out).extension().string();
  if (extension != ".html" && extension != ".htm") UsageError("the page \"" + args.out + "\" must end in .html or .htm");
  RequireOutputDirectory(args.out);
  Session session(options);
  session.Load(args.file);
  session.GuardOutput(args.out);

  const CheckOutcome outcome = RunRuleCheck(session.Context(), session.Model(), session.Findings());
  if (ZEPFailed(outcome.result) && !session.Quiet()) {
    std::fprintf(stderr, "zepgraph: warning: the rule check failed on graph %s: %s; the findings are incomplete\n",
                 outcome.failedGraph.c_str(), Why(outcome.result).c_str());
  }
  // Sizes and levels always come from the layered layout; the page takes a graph's stored
  // positions where it has them. Nothing is written into the model.
  const zephost::LayeredLayout layout = LayOutLayered(session, false);

  const Stopwatch watch;
  TemporaryFile page(args.out);
  {
    std::vector<char> buffer(1 << 20);
    std::ofstream out;
    out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.open(page.Path(), std::ios::binary | std::ios::trunc);
    if (!out) Failure("cannot write the page " + args.out);
    PageWriter writer(out, session, layout, outcome);
    WritePage(out, writer);
    out.flush();
    if (!out) Failure("cannot write the page " + args.out + " (disk full?)");
  }
  page.Commit();
  session.Timing("writing the page", watch.Seconds());

  std::size_t nodes = 0;
  for (const zephost::LayeredGraph& graph : layout.graphs) nodes += graph.nodes.size();
  std::cout << "page: " << args.out << " (" << Plural(layout.graphs.size(), "graph", "graphs") << ", "
            << Plural(nodes, "node", "nodes") << ", " << Plural(outcome.findings.size(), "finding", "findings") << ")\n";
  return kExitOk;
}

}  // namespace zepgraph
