/*
 * Turns laid-out graphs into one SVG text held in memory. A first pass over the graphs stacks
 * their frames and sums up the size, since the root element needs width and height before anything
 * is drawn. A second pass writes each frame, then its edges, then its boxes, all through one text
 * buffer. Layout coordinates start anew for each graph, so an offset worked out per frame is
 * handed down to the node and edge writers. Rule findings are looked up by object pointer and
 * change the stroke and tooltip.
 */
#include "svg_picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "model_access.h"

namespace zepgraph {

namespace {

constexpr double kMargin = 40;
constexpr double kTitleHeight = 28;

// Appends without a stream: pictures of a million objects are written in seconds.
class Out {
 public:
  // Both text overloads append raw markup; anything taken from a model has to go through Escaped
  // instead.
  Out& operator<<(const char* text) {
    text_ += text;
    return *this;
  }
  Out& operator<<(const std::string& text) {
    text_ += text;
    return *this;
  }
  // Whole numbers, or one decimal where it matters.
  Out& operator<<(double value) {
    char buffer[32];
    // 12.34 becomes 123 and prints as 12.3; 40.0 prints as 40. to_chars ignores the locale, so the
    // decimal mark is a point, as SVG requires.
    const double rounded = std::round(value * 10) / 10;
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, rounded);
    text_.append(buffer, error == std::errc() ? end : buffer);
    return *this;
  }
  // Null writes nothing. The single quote is left as it is, so attribute values must stand in
  // double quotes.
  Out& Escaped(const char* text) {
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
      switch (*c) {
        case '<': text_ += "&lt;"; break;
        case '>': text_ += "&gt;"; break;
        case '&': text_ += "&amp;"; break;
        case '"': text_ += "&quot;"; break;
        default: text_ += *c;
      }
    }
    return *this;
  }
  Out& Escaped(const std::string& text) { return Escaped(text.c_str()); }
  // Empties the buffer into the result, so it has to be the last call.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// Null means the object has no findings. The pointer leads into the map and holds only while that
// entry exists.
const Marks* MarksOf(const std::map<IZEPReference*, Marks>& marks, IZEPReference* object) {
  const auto found = marks.find(object);
  return found != marks.end() ? &found->second : nullptr;
}

void WriteNode(Out& out, const zephost::LayeredNode& box, double dx, double dy, const Marks* marks, bool details) {
  IZEPNode* node = box.node;
  // A subgraph_node that holds no graph still gets the holder look, but its second line then shows
  // plugin and type.
  const bool holder = node->GetSubgraph() != nullptr || Text(node->GetType()) == "subgraph_node";
  const double x = box.x + dx, y = box.y + dy;
  out << "<g class=\"node\" data-id=\"";
  out.Escaped(node->GetGraphmlId()) << "\"><title>";
  // Piece by piece: escaping does not depend on what comes before.
  out.Escaped(node->GetGraphmlId()).Escaped(" ").Escaped(node->GetName()).Escaped("\n");
  out.Escaped(node->GetPlugin()).Escaped("::").Escaped(node->GetType());
  if (marks != nullptr) out.Escaped("\n").Escaped(Tooltip(*marks));
  out << "</title><rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << box.width << "\" height=\"" << box.height << "\"";
  if (holder) out << " rx=\"10\" class=\"holder\"";
  // An inline style outranks the style sheet's stroke. Having an entry is enough for a colour: any
  // level below 2 gets the level 1 one.
  if (marks != nullptr) out << " style=\"stroke:" << (marks->level >= 2 ? kLevel2Colour : kLevel1Colour) << ";stroke-width:2.5\"";
  out << "/><text x=\"" << x + 8 << "\" y=\"" << y + 15 << "\" class=\"name\">";
  out.Escaped(node->GetName()) << "</text><text x=\"" << x + 8 << "\" y=\"" << y + 29 << "\">";
  if (IZEPGraph* held = node->GetSubgraph()) {
    out.Escaped("holds graph ").Escaped(held->GetName());
  } else {
    out.Escaped(node->GetPlugin()).Escaped("::").Escaped(node->GetType());
  }
  out << "</text>";
  if (details) {
    for (std::uint32_t i = 0; i < box.inputs; ++i) {
      IZEPPort* port = node->GetInputPort(static_cast<std::int32_t>(i));
      // The index still advances, so the remaining ports keep their own rows.
      if (port == nullptr) continue;
      const zephost::LayeredPoint at = zephost::InputPortPoint(box, i);
      out << "<text x=\"" << at.x + dx + 6 << "\" y=\"" << at.y + dy + 4 << "\" class=\"port\">";
      out.Escaped(Text(port->GetName()) + ": " + Text(port->GetDataType())) << "</text>";
    }
    for (std::uint32_t i = 0; i < box.outputs; ++i) {
      IZEPPort* port = node->GetOutputPort(static_cast<std::int32_t>(i));
      if (port == nullptr) continue;
      const zephost::LayeredPoint at = zephost::OutputPortPoint(box, i);
      // The class "port out" anchors the text at its end, so the label grows leftwards from 6
      // inside the box edge.
      out << "<text x=\"" << at.x + dx - 6 << "\" y=\"" << at.y + dy + 4 << "\" class=\"port out\">";
      out.Escaped(Text(port->GetName())) << "</text>";
    }
  }
  out << "</g>\n";
}

// An edge's line, from its output port to its input port through its bends.
void WriteEdge(Out& out, const zephost::LayeredGraph& layout, const zephost::LayeredEdge& edge, double dx, double dy,
               const Marks* edgeMarks) {
  const std::vector<zephost::LayeredPoint> line = zephost::EdgeLine(layout, edge);
  // Needs at least one point in the line.
  out << "<path d=\"M" << line[0].x + dx << "," << line[0].y + dy;
  for (std::size_t k = 1; k < line.size(); ++k) {
    const zephost::LayeredPoint& from = line[k - 1];
    const zephost::LayeredPoint& to = line[k];
    if (from.y == to.y) {
      out << "L" << to.x + dx << "," << to.y + dy;
      continue;
    }
    // Curves with level tangents: an edge leaves its output to the right and enters its input
    // from the left, also when it runs back (a cycle); between bends it keeps its way.
    const double reach = std::max(40.0, std::abs(to.x - from.x) / 2);
    const double way = to.x >= from.x ? 1 : -1;
    const double out1 = k == 1 ? reach : way * reach;
    const double in2 = k + 1 == line.size() ? -reach : -way * reach;
    out << "C" << from.x + out1 + dx << "," << from.y + dy << " " << to.x + in2 + dx << "," << to.y + dy << " " << to.x + dx
        << "," << to.y + dy;
  }
  // Marker size scales with stroke width, so a marked edge also gets a larger arrowhead.
  out << "\" marker-end=\"url(#arrow)\"";
  if (edgeMarks != nullptr) {
    out << " style=\"stroke:" << (edgeMarks->level >= 2 ? kLevel2Colour : kLevel1Colour) << ";stroke-width:2.5\"><title>";
    out.Escaped(Text(edge.edge->GetGraphmlId()) + "\n" + Tooltip(*edgeMarks)) << "</title></path>\n";
  } else {
    out << "/>\n";
  }
}

}  // namespace

std::string Tooltip(const Marks& marks) {
  std::string text;
  // The set yields the rules sorted and without duplicates; the break goes before every rule but
  // the first.
  for (const std::string& rule : marks.rules) text += (text.empty() ? "" : "\n") + rule;
  return text;
}

std::string WriteSvgPicture(const std::string& title, const std::vector<PictureGraph>& graphs,
                            const std::map<IZEPReference*, Marks>& marks, bool details) {
  // Graphs one below the other, each in a frame with its title.
  double width = 0, height = kMargin;
  std::vector<double> tops;
  for (const PictureGraph& graph : graphs) {
    tops.push_back(height);
    width = std::max(width, graph.layout->width + 2 * kMargin);
    // The frame takes the title, the layout and one margin; the second margin is the gap below.
    // Layouts 100 and 50 high get tops 40 and 248, and the picture ends at 434.
    height += kTitleHeight + graph.layout->height + 2 * kMargin;
  }
  // Also gives a picture without graphs a usable width.
  width = std::max(width, 400.0);
  height += kTitleHeight;

  Out out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height << "\" viewBox=\"0 0 "
      << width << " " << height << "\">\n<title>";
  // The arrow's tip is its reference point, so it lands exactly on the path's end. Arrow and
  // background carry inline styles because the general path and rect rules would otherwise apply
  // to them.
  out.Escaped(title) << "</title>\n"
      << "<style>text{font:11px Helvetica,Arial,sans-serif;fill:#222}text.name{font-weight:bold}"
         "text.port{font-size:9px;fill:#555}text.port.out{text-anchor:end}text.frame{font-size:13px}"
         "rect{fill:#fff;stroke:#333}rect.holder{fill:#dde8f7}rect.frame{fill:none;stroke:#999}"
         "path{fill:none;stroke:#555;stroke-width:1}</style>\n"
      << "<defs><marker id=\"arrow\" viewBox=\"0 0 8 8\" refX=\"8\" refY=\"4\" markerWidth=\"6\" markerHeight=\"6\" "
         "orient=\"auto\"><path d=\"M0,0L8,4L0,8z\" style=\"fill:#555;stroke:none\"/></marker></defs>\n"
      << "<rect width=\"100%\" height=\"100%\" style=\"fill:#fff;stroke:none\"/>\n";
  for (std::size_t g = 0; g < graphs.size(); ++g) {
    // Each layout pointer must be set; it is dereferenced unchecked here and in the sizing loop.
    const zephost::LayeredGraph& layout = *graphs[g].layout;
    // Half a margin separates the frame from its content on each side: the frame starts at x 20,
    // the layout at x 40.
    const double dx = kMargin, dy = tops[g] + kTitleHeight + kMargin / 2;
    out << "<g class=\"graph\"><rect class=\"frame\" x=\"" << kMargin / 2 << "\" y=\"" << tops[g] << "\" width=\""
        << layout.width + kMargin << "\" height=\"" << kTitleHeight + layout.height + kMargin << "\" rx=\"8\"/>"
        << "<text class=\"frame\" x=\"" << kMargin << "\" y=\"" << tops[g] + 19 << "\">";
    out.Escaped(graphs[g].title) << "</text>\n";
    // SVG paints in document order, so edges come first and the boxes cover them where they cross.
    for (const zephost::LayeredEdge& edge : layout.edges) {
      // The map compares addresses, so its keys must be IZEPReference pointers obtained by the
      // same conversion.
      WriteEdge(out, layout, edge, dx, dy, MarksOf(marks, static_cast<IZEPReference*>(edge.edge)));
    }
    for (const zephost::LayeredNode& box : layout.nodes) {
      WriteNode(out, box, dx, dy, MarksOf(marks, static_cast<IZEPReference*>(box.node)), details);
    }
    out << "</g>\n";
  }
  out << "</svg>\n";
  return out.Take();
}

}  // namespace zepgraph
