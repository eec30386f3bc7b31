/*
 * Writes graphs, nodes and edges as nested tagged text and builds new objects from such text. The
 * Render methods run the Append methods into a local string; Paste classifies a text, cuts it into
 * elements, decodes their items into records and creates the objects through the model. A node's
 * graph is pasted by a further serializer, while one PasteLimits carries the nesting depth, the
 * amount of looked-up text and the first failure reason through all levels. Within a graph the
 * nodes must come before the edges, because `pasteIds_` leads the old node ids in the edges to the
 * new ones.
 */
#include "model/selection_serializer.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "foundation/guard.h"
#include "foundation/query.h"
#include "foundation/text.h"
#include "model/model_internal.h"
#include "properties/value_text.h"
#include "zep/common.h"
#include "zep/guids.h"

namespace zep {

// The item list of a node element, decoded once: the GraphML id of its graph, its id, GraphML id,
// plugin, type and name, the GraphML id of the graph it names (or NULL), then for its inputs and
// its outputs a count and that many port records.
struct PastedPortRecord {
  // The texts here and in the two records below are views into the pasted text, so that text has
  // to outlive the record. The numbers may hold the unassigned value, which the text spells -2.
  std::uint32_t index, outer, aliasNode, aliasPort;
  std::string_view name, dataType;
};

struct PastedNodeRecord {
  std::string_view graphId;
  std::uint32_t id = 0;
  std::string_view graphmlId, plugin, type, name, subgraphId;
  // Inputs, then outputs; a side whose count the text lacks is left as the node type made it.
  std::vector<PastedPortRecord> ports[2];
  // Tells a count of 0 from a missing count: a listed side with no records is set to zero ports by
  // ApplyPortRecords, an unlisted one is not touched.
  bool listed[2] = {false, false};
};

// The item list of an edge element: the GraphML id of its graph, its id and GraphML id, the ids
// of its source and target nodes, its source and target port indices.
struct PastedEdgeRecord {
  std::string_view graphId;
  std::uint32_t id = 0;
  std::string_view graphmlId;
  std::uint32_t sourceId = 0, targetId = 0, sourcePort = 0, targetPort = 0;
};

namespace {

// A node's list goes on after its head with the input count, 6 items per input, the output count
// and 6 items per output. With 2 inputs, item 7 is the input count, items 8 to 19 are the records
// and item 20 is the output count.
constexpr std::size_t kNodeHeadItems = 7;
constexpr std::size_t kEdgeItems = 7;
constexpr std::size_t kPortRecordItems = 6;

// Written where an object belongs to no graph or a node names none; PasteNodeGraph compares with
// it to decide whether there is a graph to look up.
constexpr std::string_view kNull = "NULL";

// ---------------------------------------------------------------------------------------------
// Writing: every value in its tags, consecutive elements joined with ";".

class ElementWriter {
 public:
  // The opening tag is written here and the closing one by the destructor, so the scope of the
  // writer decides where the element ends. Nested writers close in reverse order of their
  // construction, which keeps the tags balanced. `tag` is only viewed and must outlive the writer.
  ElementWriter(std::string& out, std::string_view tag) : out_(out), tag_(tag) {
    out_.append("<").append(tag_).append(">");
  }
  ElementWriter(const ElementWriter&) = delete;
  ElementWriter& operator=(const ElementWriter&) = delete;
  ~ElementWriter() { out_.append("</").append(tag_).append(">"); }

  // Starts the next child element's place: ";" between siblings.
  void Next() {
    if (!first_) out_.push_back(';');
    first_ = false;
  }

 private:
  std::string& out_;
  std::string_view tag_;
  bool first_ = true;
};

void AppendWrapped(std::string& out, std::string_view tag, std::string_view value) {
  out.append("<").append(tag).append(">").append(value).append("</").append(tag).append(">");
}

// Numbers of ids and ports are written signed, so that the unassigned value reads -2.
std::string Signed(std::uint32_t value) { return std::to_string(static_cast<std::int32_t>(value)); }

class ItemList {
 public:
  // Constructing `logical_` already writes the opening tag. Callers put the list in a block of its
  // own, so that it is closed before the next sibling element starts.
  explicit ItemList(std::string& out) : logical_(out, "logical"), out_(out) {}
  void Add(std::string_view value) {
    logical_.Next();
    AppendWrapped(out_, "item", value);
  }

 private:
  ElementWriter logical_;
  std::string& out_;
};

// One property element per readable value of `owner` among `properties`.
template <class Properties>
void AppendProperties(std::string& out, IZEPPropertyModel* owner, const Properties& properties) {
  ElementWriter logical(out, "logical");
  for (IZEPProperty* property : properties) {
    const char* nameSpace = property->GetNamespace();
    const char* name = property->GetName();
    if (nameSpace == nullptr || name == nullptr) continue;
    const char* value = nullptr;
    // A property whose value cannot be read is left out. The separator is written only after this
    // check, so that a skipped property leaves no stray ";" behind.
    if (ZEPFailed(owner->GetPropertyValueText(nameSpace, name, &value)) || value == nullptr) continue;
    logical.Next();
    out.append("<property>").append(nameSpace).append(",").append(name).append(",").append(value).append("</property>");
  }
}

// The result holds plain pointers and takes no references. A null enumerator gives an empty list,
// and the walk ends at the first result other than S_OK.
std::vector<IZEPProperty*> ListOf(IZEPPropertyEnum* properties) {
  std::vector<IZEPProperty*> list;
  if (properties == nullptr) return list;
  list.reserve(properties->GetCount());
  IZEPProperty* property = nullptr;
  for (ZEPResult walk = properties->GetFirst(&property); walk == S_OK; walk = properties->GetNext(&property)) {
    if (property != nullptr) list.push_back(property);
  }
  return list;
}

// ---------------------------------------------------------------------------------------------
// Reading: the contents of the outermost elements of one tag, matched by nesting depth. Text
// between elements, unmatched closing tags and an element left open are ignored.

std::vector<std::string_view> ReadElements(std::string_view text, std::string_view tag) {
  // The views returned point into `text`, not into a copy. An opening tag counts only when it is
  // exactly the tag name between angle brackets.
  std::string open = "<";
  open.append(tag).append(">");
  std::string close = "</";
  close.append(tag).append(">");
  std::vector<std::string_view> contents;
  std::size_t nextOpen = text.find(open);
  std::size_t nextClose = text.find(close);
  std::size_t depth = 0;
  std::size_t start = 0;
  // Two cursors walk the openings and closings, and the nearer one is handled first. For tag
  // "node" in "<node>a<node>b</node></node>" the depth goes 1, 2, 1, 0, and the single result is
  // "a<node>b</node>". This is how a graph nested in a node stays whole inside its part.
  while (nextClose != std::string_view::npos) {
    if (nextOpen != std::string_view::npos && nextOpen < nextClose) {
      if (depth++ == 0) start = nextOpen + open.size();
      nextOpen = text.find(open, nextOpen + open.size());
      continue;
    }
    // A closing tag at depth 0 has no opening and only moves the cursor on.
    if (depth > 0 && --depth == 0) contents.push_back(text.substr(start, nextClose - start));
    nextClose = text.find(close, nextClose + close.size());
  }
  return contents;
}

enum class TextKind { kNone, kGraph, kSelection, kNode, kEdge };

TextKind Classify(std::string_view text) {
  // Only the first and last tags of the text decide, so a run of siblings such as
  // "<node>..</node>;<node>..</node>" counts as a node text. PasteSelection relies on this for its
  // groups. A run that starts with a node and ends with an edge is of no kind.
  const std::size_t firstOpen = text.find('<');
  if (firstOpen == std::string_view::npos) return TextKind::kNone;
  const std::size_t firstClose = text.find('>', firstOpen);
  const std::size_t lastOpen = text.rfind('<');
  const std::size_t lastClose = text.rfind('>');
  if (firstClose == std::string_view::npos || lastClose == std::string_view::npos || lastClose < lastOpen) {
    return TextKind::kNone;
  }
  const std::string_view first = text.substr(firstOpen, firstClose - firstOpen + 1);
  const std::string_view last = text.substr(lastOpen, lastClose - lastOpen + 1);
  const auto both = [&](std::string_view word) {
    return first.find(word) != std::string_view::npos && last.find(word) != std::string_view::npos;
  };
  // The words are searched anywhere inside the two tags, so the order of the tests settles a tag
  // that contains more than one of them.
  if (both("graph")) return TextKind::kGraph;
  if (both("selection")) return TextKind::kSelection;
  if (both("node")) return TextKind::kNode;
  if (both("edge")) return TextKind::kEdge;
  return TextKind::kNone;
}

// A 32-bit number as written by the rendering: signed or unsigned decimal, nothing else.
bool ParseNumber(std::string_view text, std::uint32_t& value) {
  std::int64_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // The whole text must be consumed: "12x" stops early and is refused, and an empty text fails in
  // from_chars.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // Parsing in 64 bits lets both spellings of a 32-bit value through: "-2" and "4294967294" give
  // the same number. Values below -2147483648 or above 4294967295 are refused.
  if (parsed < std::numeric_limits<std::int32_t>::min() || parsed > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

bool ParseCount(std::string_view text, std::size_t& count) {
  std::uint32_t value = 0;
  // Values with the top bit set, such as "-1" or 2147483648, are no counts. A count that passes
  // can later be cast to a signed 32-bit number unchanged.
  if (!ParseNumber(text, value) || (value & 0x80000000u) != 0) return false;
  count = value;
  return true;
}

// A text of the clipboard as a message shows it: in parentheses, cut short when long.
std::string Shown(std::string_view text) {
  constexpr std::size_t kShown = 64;
  std::string shown = "(";
  shown.append(text.substr(0, kShown)).append(text.size() > kShown ? "...)" : ")");
  return shown;
}

std::string Code(ZEPResult result) {
  // "0x", eight digits and the terminator take 11 of the 16 bytes.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

// "node (n3)": an element by its GraphML identifier, else by its id.
std::string Label(std::string_view kind, const std::vector<std::string_view>& items) {
  std::string label(kind);
  // Copes with lists that are too short, because PasteNode and PasteEdge build the label before
  // they check the number of items.
  const std::string_view name = items.size() > 2 && !items[2].empty() ? items[2] : items.size() > 1 ? items[1] : "";
  if (!name.empty()) label.append(" ").append(Shown(name));
  return label;
}

// Keeps the first reason found, which is the innermost one.
ZEPResult Refuse(std::string& why, ZEPResult code, std::string text) {
  // Returns the code it was given, so that a caller can record the reason and leave in one
  // statement. While a nested failure unwinds, later calls find `why` filled and leave it alone;
  // Skipped empties it for the next element.
  if (why.empty()) why = std::move(text);
  return code;
}

// Namespace, name and value of a property element; the value is all after the second comma,
// so that a value holding commas arrives whole. `why` names `label` and the fault on failure. A
// node that holds its pasted graph keeps the reference that linking gave it: the copied one names
// the original's document.
ZEPResult SetProperties(IZEPPropertyModel* owner, std::string_view part, bool required, const std::string& label,
                        std::string& why, bool keepReference = false) {
  const std::vector<std::string_view> properties = ReadElements(part, "property");
  // Nodes are pasted with `required` set and fail without a property; graphs and edges may come
  // without any.
  if (properties.empty()) return required ? Refuse(why, E_NOINTERFACE, label + ": it holds no property") : S_OK;
  for (std::string_view property : properties) {
    const std::size_t first = property.find(',');
    // For "a::b,color,1,2" the first two commas give the namespace "a::b", the name "color" and
    // the value "1,2".
    const std::size_t second = first == std::string_view::npos ? first : property.find(',', first + 1);
    if (second == std::string_view::npos) {
      return Refuse(why, E_INVALIDARG, label + ": the property " + Shown(property) + " lacks a namespace, name or value");
    }
    const std::string nameSpace(property.substr(0, first));
    const std::string name(property.substr(first + 1, second - first - 1));
    const std::string value(property.substr(second + 1));
    // Skipped for every owner. Nodes and graphs are named from their item lists, where a clash may
    // already have led to another name.
    if (name == "object_name") continue;
    if (keepReference && name == "subgraph_reference" && nameSpace == "all::node::zep::subgraph_node") continue;
    // The first refused value ends the run. Properties set before it stay on the object, so the
    // callers drop the whole object on failure.
    const ZEPResult set = owner->SetPropertyValueText(nameSpace.c_str(), name.c_str(), value.c_str());
    if (ZEPFailed(set)) {
      return Refuse(why, set, label + ": its property " + Shown(nameSpace + "::" + name) + " cannot take the value " +
                                  Shown(value) + " (" + Code(set) + ")");
    }
  }
  return S_OK;
}

// Every number and count is checked before anything is built from them.
ZEPResult DecodeNodeRecord(const std::vector<std::string_view>& items, const std::string& label, std::string& why,
                           PastedNodeRecord& record) {
  const auto refuse = [&](const std::string& fault) { return Refuse(why, ZEP_E_INVALID_DATA, label + ": " + fault); };
  // The caller has checked that at least kNodeHeadItems items exist, so the head is read without
  // further tests.
  if (!ParseNumber(items[1], record.id)) return refuse("its id " + Shown(items[1]) + " is not a 32-bit number");
  record.graphId = items[0];
  record.graphmlId = items[2];
  record.plugin = items[3];
  record.type = items[4];
  record.name = items[5];
  record.subgraphId = items[6];
  std::size_t at = kNodeHeadItems;
  for (int side = 0; side < 2; ++side) {
    // A list that ends after the head, or after the input records, is valid; the sides not reached
    // stay unlisted.
    if (at >= items.size()) break;
    const std::string direction = side == 0 ? "input" : "output";
    std::size_t count = 0;
    if (!ParseCount(items[at], count)) return refuse("its " + direction + " port count " + Shown(items[at]) + " is not a count");
    // `at` was below the size of the list, so the subtraction in the next check cannot wrap.
    // Dividing by the record size instead of multiplying the count avoids an overflow: 13 items
    // left allow 2 records.
    ++at;
    // A count may ask only for the records that the text holds.
    if (count > (items.size() - at) / kPortRecordItems) {
      return refuse("its " + direction + " port count (" + std::to_string(count) +
                    ") asks for more port records than the text holds");
    }
    record.ports[side].reserve(count);
    for (std::size_t i = 0; i < count; ++i, at += kPortRecordItems) {
      // The order is that of AppendNode: index, name, data type, outer index, alias node, alias
      // port.
      const std::string_view* fields = items.data() + at;
      PastedPortRecord port{};
      port.name = fields[1];
      port.dataType = fields[2];
      const std::pair<std::string_view, std::uint32_t*> numbers[] = {
          {fields[0], &port.index}, {fields[3], &port.outer}, {fields[4], &port.aliasNode}, {fields[5], &port.aliasPort}};
      for (const auto& [text, number] : numbers) {
        if (!ParseNumber(text, *number)) {
          return refuse("a number " + Shown(text) + " of its " + direction + " port record " + std::to_string(i) +
                        " is not a 32-bit number");
        }
      }
      record.ports[side].push_back(port);
    }
    // Set only after all records of the side were decoded. A bad number returns earlier, and
    // nothing has been changed on the node by then.
    record.listed[side] = true;
  }
  return S_OK;
}

// Marking the inner ports that had mirrors appends those mirrors to the node that holds `graph`.
void ExposeMirroredPorts(IZEPGraph* graph) {
  // `graph` must already be the subgraph of its node, because ZEPPort::SetFlags finds the node to
  // extend through the enclosing node of the inner one.
  ZEPPtr<IZEPNodeEnum> nodes;
  if (ZEPFailed(graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid()))) return;
  IZEPNode* inner = nullptr;
  for (ZEPResult walk = nodes->GetFirst(&inner); walk == S_OK; walk = nodes->GetNext(&inner)) {
    for (const bool input : {true, false}) {
      const std::uint32_t count = input ? inner->GetInputPortCount() : inner->GetOutputPortCount();
      for (std::uint32_t index = 0; index < count; ++index) {
        IZEPPort* port = input ? inner->GetInputPort(static_cast<std::int32_t>(index))
                               : inner->GetOutputPort(static_cast<std::int32_t>(index));
        // The outer index read from the text serves only as the sign that there was a mirror.
        // SetFlags then replaces it with the place that the new mirror gets on the enclosing node.
        if (port != nullptr && port->GetOuterPortIndex() != ZEP_ID_UNASSIGNED) port->SetFlags(ZEP_PORT_FLAG_EXPOSED);
      }
    }
  }
}

// Alias node ids name nodes of the node's own graph; `innerIds` renumbers those that its paste
// gave new ids.
ZEPResult ApplyPortRecords(IZEPNode* node, const PastedNodeRecord& record,
                           const std::map<std::uint32_t, std::uint32_t>& innerIds) {
  for (int side = 0; side < 2; ++side) {
    if (!record.listed[side]) continue;
    const bool input = side == 0;
    const auto count = static_cast<std::int32_t>(record.ports[side].size());
    // The count is set first, so that the ports named by the records exist when they are looked up
    // below.
    const ZEPResult counted = input ? node->SetInputPortCount(count) : node->SetOutputPortCount(count);
    if (ZEPFailed(counted)) return counted;
    for (const PastedPortRecord& port : record.ports[side]) {
      // An index with the top bit set would turn negative in the cast. Such a record is passed
      // over, as is one whose port the node does not have, and the others still apply.
      if ((port.index & 0x80000000u) != 0) continue;
      const auto index = static_cast<std::int32_t>(port.index);
      IZEPPort* target = input ? node->GetInputPort(index) : node->GetOutputPort(index);
      if (target == nullptr) continue;
      target->SetName(std::string(port.name).c_str());
      target->SetDataType(std::string(port.dataType).c_str());
      target->SetOuterPortIndex(port.outer);
      // If the inner node 5 was pasted as 12, `innerIds` maps 5 to 12 and the alias becomes 12. An
      // id that is not in the map is written as the text gave it.
      const auto renumbered = innerIds.find(port.aliasNode);
      target->SetAliasNodeId(renumbered != innerIds.end() ? renumbered->second : port.aliasNode);
      target->SetAliasPortIndex(port.aliasPort);
    }
  }
  return S_OK;
}

ZEPResult DecodeEdgeRecord(const std::vector<std::string_view>& items, const std::string& label, std::string& why,
                           PastedEdgeRecord& record) {
  struct Number {
    std::size_t item;
    const char* name;
    std::uint32_t* value;
  };
  // Items 0 and 2 are texts and are taken over below. PasteEdge has checked that there are exactly
  // kEdgeItems items, which covers these positions.
  const Number numbers[] = {{1, "id", &record.id},
                            {3, "source id", &record.sourceId},
                            {4, "target id", &record.targetId},
                            {5, "source port", &record.sourcePort},
                            {6, "target port", &record.targetPort}};
  for (const Number& number : numbers) {
    if (!ParseNumber(items[number.item], *number.value)) {
      return Refuse(why, ZEP_E_INVALID_DATA,
                    label + ": its " + number.name + " " + Shown(items[number.item]) + " is not a 32-bit number");
    }
  }
  record.graphId = items[0];
  record.graphmlId = items[2];
  return S_OK;
}

// An edge of a pasted selection stays unconnected: the host connects it to the copies of its ends,
// which these properties name.
void KeepSelectionEnds(IZEPEdge* edge, const PastedEdgeRecord& record) {
  const std::string graphId(record.graphId);
  if (IsVisibleText(graphId.c_str())) {
    edge->SetPropertyValueText("all::edge::internal::copy_paste", "graph_graphml_id", graphId.c_str());
  }
  const std::pair<const char*, std::uint32_t> ends[] = {{"source_id", record.sourceId},
                                                        {"target_id", record.targetId},
                                                        {"source_port", record.sourcePort},
                                                        {"target_port", record.targetPort}};
  // These are the old numbers from the text. A node copy that could not keep its id carries the
  // same old number in its `buffer_id` property, so the two can be matched.
  for (const auto& [name, value] : ends) {
    edge->SetPropertyValueText("all::edge::internal::copy_paste", name, Signed(value).c_str());
  }
}

// Takes a half-connected edge off its nodes again.
void Disconnect(IZEPEdge* edge) {
  // The nodes are reached through the edge's ends, so both sides are detached before ResetEnds
  // clears them.
  if (INodeInternal* source = InternalOf(edge->GetSourceNode())) source->DetachEdgeSide(ZEP_PORT_OUTPUT, edge);
  if (INodeInternal* target = InternalOf(edge->GetTargetNode())) target->DetachEdgeSide(ZEP_PORT_INPUT, edge);
  if (IEdgeInternal* internal = InternalOf(edge)) internal->ResetEnds();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ZEPSelectionSerializer::ZEPSelectionSerializer(IZEPGraphModel* model, ZEPResult* result) : model_(model) {
  // Without a model the result stays E_INVALIDARG. The id manager is required, since pasting uses
  // it without a test; a missing property manager does not fail the construction and only leaves
  // EdgeProperties with an empty list.
  ZEPResult constructed = E_INVALIDARG;
  if (model_ != nullptr) {
    constructed = QueryObject(model_, GUID_F9E67198, idManager_);
    if (ZEPSucceeded(constructed)) QueryObject(model_, GUID_A37D412B, propertyManager_);
  }
  if (result != nullptr) *result = constructed;
}

ZEPSelectionSerializer::~ZEPSelectionSerializer() = default;

// ---------------------------------------------------------------------------------------------
// Rendering

ZEPResult ZEPSelectionSerializer::RenderGraph(IZEPGraph* graph, std::string& text) {
  if (graph == nullptr) return E_INVALIDARG;
  return Guard([&] {
    // One listing of the edge properties serves all edges of a render. It is dropped here as well
    // as at the end, because a render that threw halfway would have left the old list marked as
    // current.
    edgePropertiesListed_ = false;
    // Built apart and moved over at the end, so that a failure leaves the caller's `text` as it
    // was.
    std::string out;
    AppendGraph(graph, out);
    text = std::move(out);
    edgePropertiesListed_ = false;
    return S_OK;
  });
}

ZEPResult ZEPSelectionSerializer::RenderNode(IZEPNode* node, bool embed, std::string& text) {
  // With `embed` the node's subgraph is written out inside the element; without it the element
  // only names that graph by its GraphML id.
  if (node == nullptr) return E_INVALIDARG;
  return Guard([&] {
    edgePropertiesListed_ = false;
    std::string out;
    AppendNode(node, embed, out);
    text = std::move(out);
    edgePropertiesListed_ = false;
    return S_OK;
  });
}

ZEPResult ZEPSelectionSerializer::RenderEdge(IZEPEdge* edge, std::string& text) {
  if (edge == nullptr) return E_INVALIDARG;
  return Guard([&] {
    edgePropertiesListed_ = false;
    std::string out;
    AppendEdge(edge, out);
    text = std::move(out);
    edgePropertiesListed_ = false;
    return S_OK;
  });
}

const std::vector<IZEPProperty*>& ZEPSelectionSerializer::EdgeProperties() {
  if (!edgePropertiesListed_) {
    ZEPPtr<IZEPPropertyEnum> properties;
    if (propertyManager_) propertyManager_->EnumNamespaceProperties("all::edge", true, properties.GetAddressOf());
    // Without a property manager the enumerator stays null and ListOf gives an empty list, which
    // is then kept for the rest of the render like any other.
    edgeProperties_ = ListOf(properties.Get());
    edgePropertiesListed_ = true;
  }
  return edgeProperties_;
}

void ZEPSelectionSerializer::AppendGraph(IZEPGraph* graph, std::string& out) {
  // Writes four sibling parts, items, properties, nodes and edges, which PasteGraph reads back by
  // position. Each block closes its part before Next() adds the separator.
  ElementWriter element(out, "graph");
  element.Next();
  {
    ItemList items(out);
    GUID parentKind{};
    void* parent = nullptr;
    graph->GetParent(&parentKind, &parent);
    // The two forms differ in length. Under a node the items are "node", the holder's id, its
    // graph's GraphML id, then this graph's name and GraphML id; under the model they are "model",
    // the model's name, then the same two. Items 2 and 3 are therefore the name and GraphML id
    // only in the model form, and PasteGraph uses them so only there.
    if (parentKind == GUID_0E8D4F0A && parent != nullptr) {
      auto* holder = static_cast<IZEPNode*>(parent);
      items.Add("node");
      items.Add(Signed(holder->GetId()));
      items.Add(holder->GetGraph() != nullptr ? ViewOf(holder->GetGraph()->GetGraphmlId()) : kNull);
    } else {
      items.Add("model");
      items.Add(ViewOf(model_->GetName()));
    }
    items.Add(ViewOf(graph->GetName()));
    items.Add(ViewOf(graph->GetGraphmlId()));
  }
  element.Next();
  {
    ZEPPtr<IZEPPropertyEnum> properties;
    graph->EnumProperties(properties.GetAddressOf());
    AppendProperties(out, graph, ListOf(properties.Get()));
  }
  element.Next();
  {
    // The part is written even if the nodes cannot be listed, so that the edges remain the fourth
    // part.
    ElementWriter logical(out, "logical");
    ZEPPtr<IZEPNodeEnum> nodes;
    if (ZEPSucceeded(graph->CreateInstance(&GUID_A5BC1201, nodes.PutVoid())) && nodes) {
      IZEPNode* node = nullptr;
      for (ZEPResult walk = nodes->GetFirst(&node); walk == S_OK; walk = nodes->GetNext(&node)) {
        AppendNode(node, false, out);
      }
    }
  }
  element.Next();
  {
    ElementWriter logical(out, "logical");
    ZEPPtr<IZEPEdgeEnum> edges;
    if (ZEPSucceeded(graph->CreateInstance(&GUID_F380EC33, edges.PutVoid())) && edges) {
      IZEPEdge* edge = nullptr;
      for (ZEPResult walk = edges->GetFirst(&edge); walk == S_OK; walk = edges->GetNext(&edge)) AppendEdge(edge, out);
    }
  }
}

void ZEPSelectionSerializer::AppendNode(IZEPNode* node, bool embed, std::string& out) {
  IZEPGraph* subgraph = node->GetSubgraph();
  ElementWriter element(out, "node");
  element.Next();
  {
    ItemList items(out);
    items.Add(node->GetGraph() != nullptr ? ViewOf(node->GetGraph()->GetGraphmlId()) : kNull);
    items.Add(Signed(node->GetId()));
    items.Add(ViewOf(node->GetGraphmlId()));
    items.Add(ViewOf(node->GetPlugin()));
    items.Add(ViewOf(node->GetType()));
    items.Add(ViewOf(node->GetName()));
    // An embedded graph is written as NULL here. PasteNodeGraph prefers a named graph to an
    // embedded one, so a name would make it ignore the third part.
    items.Add(subgraph == nullptr || embed ? kNull : ViewOf(subgraph->GetGraphmlId()));
    for (const std::uint32_t direction : {ZEP_PORT_INPUT, ZEP_PORT_OUTPUT}) {
      const bool input = direction == ZEP_PORT_INPUT;
      const std::uint32_t count = input ? node->GetInputPortCount() : node->GetOutputPortCount();
      // The list stops at a port whose index differs from its position; the count written is
      // that of the records that follow, so that the output count is found where it belongs.
      std::uint32_t listed = 0;
      while (listed < count) {
        IZEPPort* port = input ? node->GetInputPort(static_cast<std::int32_t>(listed))
                               : node->GetOutputPort(static_cast<std::int32_t>(listed));
        // The loop that writes the records covers only indices that passed here, so it can use
        // each port without a null test.
        if (port == nullptr || port->GetIndex() != listed) break;
        ++listed;
      }
      items.Add(std::to_string(listed));
      for (std::uint32_t index = 0; index < listed; ++index) {
        IZEPPort* port = input ? node->GetInputPort(static_cast<std::int32_t>(index))
                               : node->GetOutputPort(static_cast<std::int32_t>(index));
        items.Add(Signed(port->GetIndex()));
        items.Add(ViewOf(port->GetName()));
        items.Add(ViewOf(port->GetDataType()));
        items.Add(Signed(port->GetOuterPortIndex()));
        items.Add(Signed(port->GetAliasNodeId()));
        items.Add(Signed(port->GetAliasPortIndex()));
      }
    }
  }
  element.Next();
  {
    ZEPPtr<IZEPPropertyEnum> properties;
    node->EnumProperties(properties.GetAddressOf());
    AppendProperties(out, node, ListOf(properties.Get()));
  }
  // The embedded graph becomes the third logical part, the place where PasteNode looks for it.
  if (embed && subgraph != nullptr) {
    element.Next();
    ElementWriter logical(out, "logical");
    AppendGraph(subgraph, out);
  }
}

void ZEPSelectionSerializer::AppendEdge(IZEPEdge* edge, std::string& out) {
  ElementWriter element(out, "edge");
  // Writes exactly two logical parts and seven items; PasteEdge refuses any other number of
  // either.
  element.Next();
  {
    ItemList items(out);
    items.Add(edge->GetGraph() != nullptr ? ViewOf(edge->GetGraph()->GetGraphmlId()) : kNull);
    items.Add(Signed(edge->GetId()));
    items.Add(ViewOf(edge->GetGraphmlId()));
    // An end without a node is written as the unassigned id, -2.
    items.Add(Signed(edge->GetSourceNode() != nullptr ? edge->GetSourceNode()->GetId() : ZEP_ID_UNASSIGNED));
    items.Add(Signed(edge->GetTargetNode() != nullptr ? edge->GetTargetNode()->GetId() : ZEP_ID_UNASSIGNED));
    items.Add(Signed(edge->GetSourcePortIndex()));
    items.Add(Signed(edge->GetTargetPortIndex()));
  }
  element.Next();
  AppendProperties(out, edge, EdgeProperties());
}

// ---------------------------------------------------------------------------------------------
// Paste

ZEPResult ZEPSelectionSerializer::Paste(const char* text, GUID* kind, void** object, const Messages& messages) {
  // On success the caller gets one reference in `*object`. S_OK with a null object is possible
  // too, when the text does not hold exactly one outermost element of its kind.
  if (!ResetOut(object) || text == nullptr) return E_INVALIDARG;
  return Guard([&] {
    PasteLimits limits;
    limits.messages = messages;
    return PasteText(text, limits, kind, object);
  });
}

void ZEPSelectionSerializer::Skipped(PasteLimits& limits, std::string_view what, ZEPResult result) {
  // Inside an embedded graph the reason travels up to the element that holds it.
  if (limits.depth > 0) return;
  // The reason is emptied below whether or not there is a sink. Otherwise Refuse would keep it,
  // and the next skipped element would be reported with it.
  if (limits.messages) {
    const std::string why = !limits.why.empty() ? limits.why
                            : ZEPFailed(result) ? std::string("a ").append(what).append(" element (") + Code(result) + ")"
                                                : std::string("a ").append(what).append(" element that gave no object");
    limits.messages.Message(1, "Paste skipped %s", why.c_str());
  }
  limits.why.clear();
}

ZEPResult ZEPSelectionSerializer::PasteText(std::string_view text, PasteLimits& limits, GUID* kind, void** object) {
  // The map from old to new ids belongs to a single text.
  pasteIds_.clear();
  const TextKind textKind = Classify(text);
  if (textKind == TextKind::kNone) {
    // The result of a text of no kind stays what hosts know; the sink hears what it was.
    Refuse(limits.why, E_UNEXPECTED,
           text.empty() ? std::string("an empty text")
                        : "a text " + Shown(text) + " that is no graph, selection, node or edge element");
    Skipped(limits, "text", E_UNEXPECTED);
    return E_UNEXPECTED;
  }

  if (textKind == TextKind::kSelection) return PasteSelection(text, limits, kind, object);

  const std::string_view tag = textKind == TextKind::kGraph ? "graph" : textKind == TextKind::kNode ? "node" : "edge";
  const std::vector<std::string_view> elements = ReadElements(text, tag);
  // No element, or several outside a selection, is a success without an object. PasteNested turns
  // that into a failure, because a node needs its graph.
  if (elements.size() != 1) return S_OK;
  switch (textKind) {
    case TextKind::kGraph: {
      IZEPGraph* graph = nullptr;
      // The reference in `graph` passes straight to the caller, and `kind` is written only
      // together with an object. The node and edge cases below do the same.
      const ZEPResult pasted = PasteGraph(elements.front(), limits, &graph);
      if (ZEPFailed(pasted)) Skipped(limits, "graph", pasted);
      if (ZEPFailed(pasted) || graph == nullptr) return pasted;
      if (kind != nullptr) *kind = GUID_B6F8548B;
      *object = graph;
      return pasted;
    }
    case TextKind::kNode: {
      IZEPNode* node = nullptr;
      std::uint32_t oldId = 0;
      const ZEPResult pasted = PasteNode(elements.front(), limits, &node, &oldId);
      if (ZEPFailed(pasted)) Skipped(limits, "node", pasted);
      if (ZEPFailed(pasted) || node == nullptr) return pasted;
      if (kind != nullptr) *kind = GUID_0E8D4F0A;
      *object = node;
      return pasted;
    }
    default: {
      IZEPEdge* edge = nullptr;
      // A single edge is connected within a graph that already exists in the model, found by the
      // GraphML id in its items; hence no graph is passed.
      const ZEPResult pasted = PasteEdge(elements.front(), EdgeEnds::kSingle, nullptr, limits, &edge);
      if (ZEPFailed(pasted)) Skipped(limits, "edge", pasted);
      if (ZEPFailed(pasted) || edge == nullptr) return pasted;
      if (kind != nullptr) *kind = GUID_E6C86024;
      *object = edge;
      return pasted;
    }
  }
}

ZEPResult ZEPSelectionSerializer::PasteSelection(std::string_view text, PasteLimits& limits, GUID* kind, void** object) {
  // The pairs hold plain pointers, and the smart pointers in the loops end with each round. `held`
  // keeps the objects alive until the enumerator has been made.
  std::vector<ZEPPtr<IZEPReference>> held;
  std::vector<ZEPInterfacePair> pairs;
  for (std::string_view group : ReadElements(text, "selection")) {
    const TextKind groupKind = Classify(group);
    if (groupKind == TextKind::kNode) {
      for (std::string_view element : ReadElements(group, "node")) {
        ZEPPtr<IZEPNode> node;
        std::uint32_t oldId = 0;
        const ZEPResult pasted = PasteNode(element, limits, node.GetAddressOf(), &oldId);
        // A node that fails is reported and left out while the rest of the selection goes on.
        // Inside a graph it is different: there the first failure ends the paste of the whole
        // graph.
        if (ZEPFailed(pasted) || !node) {
          Skipped(limits, "node", pasted);
          continue;
        }
        pairs.push_back(ZEPInterfacePair{GUID_0E8D4F0A, node.Get()});
        held.push_back(ZEPPtr<IZEPReference>::Share(node.Get()));
      }
    } else if (groupKind == TextKind::kEdge) {
      for (std::string_view element : ReadElements(group, "edge")) {
        ZEPPtr<IZEPEdge> edge;
        const ZEPResult pasted = PasteEdge(element, EdgeEnds::kFromSelection, nullptr, limits, edge.GetAddressOf());
        if (ZEPFailed(pasted) || !edge) {
          Skipped(limits, "edge", pasted);
          continue;
        }
        pairs.push_back(ZEPInterfacePair{GUID_E6C86024, edge.Get()});
        held.push_back(ZEPPtr<IZEPReference>::Share(edge.Get()));
      }
    } else {
      limits.why = "a selection group " + Shown(group) + " that holds neither node nor edge elements";
      Skipped(limits, "selection", S_OK);
    }
  }
  // The enumerator takes its own references; ours go when `held` does.
  const ZEPResult made = ZEPCreateInterfaceEnum(pairs.data(), pairs.size(), true, &GUID_C07A4D82, object);
  if (ZEPFailed(made)) {
    *object = nullptr;
    return made;
  }
  if (kind != nullptr) *kind = GUID_C07A4D82;
  return made;
}

ZEPResult ZEPSelectionSerializer::PasteNested(std::string_view text, PasteLimits& limits, IZEPGraph** graph,
                                              std::map<std::uint32_t, std::uint32_t>& ids) {
  *graph = nullptr;
  // `depth` is 0 for the outermost text and goes up by one for each graph inside a node. The limit
  // also ends the recursion of a graph whose own node names that same graph.
  if (limits.depth + 1 > kMaxPasteNesting) {
    return Refuse(limits.why, ZEP_E_INVALID_DATA,
                  "graph elements nest more than " + std::to_string(kMaxPasteNesting) + " levels deep");
  }
  ZEPResult constructed = S_OK;
  // The nested text needs a serializer of its own: PasteText clears `pasteIds_`, and the
  // PasteGraph around this call may still be filling that map. `limits` is shared instead, so
  // depth, text total and reason carry on.
  ZEPSelectionSerializer fresh(model_, &constructed);
  if (ZEPFailed(constructed)) return constructed;
  ++limits.depth;
  GUID kind{};
  void* object = nullptr;
  const ZEPResult pasted = fresh.PasteText(text, limits, &kind, &object);
  --limits.depth;
  if (ZEPFailed(pasted)) return pasted;
  if (object == nullptr) return Refuse(limits.why, ZEP_E_INVALID_DATA, "it holds no single graph element");
  if (kind != GUID_B6F8548B) {
    // Only a graph can be the content of a node; anything else is let go.
    if (kind == GUID_0E8D4F0A) static_cast<IZEPNode*>(object)->Release();
    if (kind == GUID_E6C86024) static_cast<IZEPEdge*>(object)->Release();
    if (kind == GUID_C07A4D82) static_cast<IZEPReference*>(object)->Release();
    return Refuse(limits.why, ZEP_E_INVALID_DATA, "it holds no graph element");
  }
  *graph = static_cast<IZEPGraph*>(object);
  // Hands out the old and new node ids of the inner graph, with which ApplyPortRecords corrects
  // the aliases on the node that holds it.
  ids = std::move(fresh.pasteIds_);
  return pasted;
}

ZEPResult ZEPSelectionSerializer::PasteGraph(std::string_view content, PasteLimits& limits, IZEPGraph** out) {
  *out = nullptr;
  ZEPPtr<IZEPGraph> graph;
  ZEPResult result = model_->CreateInstance(&GUID_B6F8548B, graph.PutVoid());
  if (ZEPFailed(result)) return result;
  const std::vector<std::string_view> parts = ReadElements(content, "logical");
  // With fewer than four parts the call succeeds without a graph, and the one just created is
  // released with `graph`.
  if (parts.size() < 4) return S_OK;
  const std::vector<std::string_view> items = ReadElements(parts[0], "item");
  if (items.size() < 4) {
    return Refuse(limits.why, E_INVALIDARG,
                  "graph: it holds " + std::to_string(items.size()) + " items, at least 4 are needed");
  }
  const std::string label = "graph " + Shown(items[2]);
  IGraphInternal* internal = InternalOf(graph.Get());
  if (internal == nullptr) return E_UNEXPECTED;
  if (items[0] == "model") {
    const std::string name(items[2]);
    ZEPPtr<IZEPGraph> existing;
    // A failed lookup means that the name is free, and only then are the name and GraphML id of
    // the text taken over. If a graph of that name exists, the copy is called "untitled" and the
    // GraphML id of the text is not used.
    if (ZEPFailed(model_->FindGraphByName(name.c_str(), existing.GetAddressOf()))) {
      if (ZEPFailed(result = graph->SetName(name.c_str()))) return result;
      if (ZEPFailed(result = internal->SetGraphmlId(std::string(items[3]).c_str()))) return result;
    } else if (ZEPFailed(result = graph->SetName("untitled"))) {
      return result;
    }
  } else if (items[0] == "node") {
    if (ZEPFailed(result = graph->SetName("untitled"))) return result;
  } else {
    return Refuse(limits.why, E_UNEXPECTED, label + ": its first item " + Shown(items[0]) + " is neither model nor node");
  }
  if (ZEPFailed(result = SetProperties(graph.Get(), parts[1], false, label, limits.why))) return result;

  // All nodes are added before any edge is read, since ConnectPastedEdge looks up both ends in
  // this graph.
  for (std::string_view element : ReadElements(parts[2], "node")) {
    ZEPPtr<IZEPNode> node;
    std::uint32_t oldId = ZEP_ID_UNASSIGNED;
    if (ZEPFailed(result = PasteNode(element, limits, node.GetAddressOf(), &oldId))) return result;
    if (ZEPFailed(result = graph->AddNode(node.Get()))) {
      return Refuse(limits.why, result, label + ": its node " + Shown(ViewOf(node->GetGraphmlId())) +
                                            " cannot be added (" + Code(result) + ")");
    }
    // Recorded only after AddNode, because a node whose old id was taken gets its new one there.
    // If 5 was taken and the copy became 12, the entry 5 to 12 sends an edge that names node 5 to
    // node 12.
    pasteIds_[oldId] = node->GetId();
  }
  for (std::string_view element : ReadElements(parts[3], "edge")) {
    ZEPPtr<IZEPEdge> edge;
    if (ZEPFailed(result = PasteEdge(element, EdgeEnds::kInGraph, graph.Get(), limits, edge.GetAddressOf()))) return result;
    if (ZEPFailed(result = graph->AddEdge(edge.Get()))) {
      // PasteEdge has already attached the edge to both nodes, so an edge that the graph refuses
      // must be taken off them before it is let go.
      Disconnect(edge.Get());
      return Refuse(limits.why, result, label + ": its edge " + Shown(ViewOf(edge->GetGraphmlId())) +
                                            " cannot be added (" + Code(result) + ")");
    }
  }
  *out = graph.Detach();
  return S_OK;
}

ZEPResult ZEPSelectionSerializer::PasteNode(std::string_view content, PasteLimits& limits, IZEPNode** out,
                                            std::uint32_t* oldIdOut) {
  *out = nullptr;
  ZEPPtr<IZEPNode> node;
  ZEPResult result = model_->CreateInstance(&GUID_0E8D4F0A, node.PutVoid());
  if (ZEPFailed(result)) return result;
  const std::vector<std::string_view> parts = ReadElements(content, "logical");
  // Too few parts give a blank node and success. `*oldIdOut` is left as the caller set it.
  if (parts.size() < 2) {
    *out = node.Detach();
    return S_OK;
  }
  const std::vector<std::string_view> items = ReadElements(parts[0], "item");
  const std::string label = Label("node", items);
  // A list shorter than the head skips identity, type, graph and ports; the properties below are
  // still applied.
  if (items.size() >= kNodeHeadItems) {
    INodeInternal* internal = InternalOf(node.Get());
    IGraphModelInternal* modelInternal = InternalOf(model_);
    if (internal == nullptr || modelInternal == nullptr) return E_UNEXPECTED;
    PastedNodeRecord record;
    // Decoding comes before AssignNodeIdentity, so that a bad number ends the paste before an id
    // is reserved.
    if (ZEPFailed(result = DecodeNodeRecord(items, label, limits.why, record))) return result;
    if (oldIdOut != nullptr) *oldIdOut = record.id;
    AssignNodeIdentity(node.Get(), *internal, *modelInternal, record);
    // The type comes before the port records, because it makes ports itself and the records are
    // meant to override those.
    if (ZEPFailed(result = node->SetType(std::string(record.plugin).c_str(), std::string(record.type).c_str()))) {
      return Refuse(limits.why, result,
                    label + ": its type " + Shown(std::string(record.plugin) + "::" + std::string(record.type)) +
                        " cannot be set (" + Code(result) + ")");
    }
    std::map<std::uint32_t, std::uint32_t> innerIds;
    if (record.type == "subgraph_node") {
      const std::optional<std::string_view> embedded = parts.size() >= 3 ? std::optional(parts[2]) : std::nullopt;
      if (ZEPFailed(result = PasteNodeGraph(node.Get(), record, embedded, label, limits, innerIds))) return result;
    }
    if (IsVisibleText(std::string(record.graphId).c_str())) {
      node->SetPropertyValueText("all::node::internal::copy_paste", "graph_graphml_id", std::string(record.graphId).c_str());
    }
    // Comes after PasteNodeGraph, which fills `innerIds` and appends mirror ports to this node.
    // The records then settle the port counts, names and aliases.
    if (ZEPFailed(result = ApplyPortRecords(node.Get(), record, innerIds))) return result;
  }
  // By now a subgraph is linked if there was one, so its presence tells SetProperties to leave the
  // reference property alone.
  if (ZEPFailed(result = SetProperties(node.Get(), parts[1], true, label, limits.why, node->GetSubgraph() != nullptr))) {
    return result;
  }
  *out = node.Detach();
  return S_OK;
}

void ZEPSelectionSerializer::AssignNodeIdentity(IZEPNode* node, INodeInternal& internal,
                                                IGraphModelInternal& modelInternal, const PastedNodeRecord& record) {
  const std::string oldName(record.name);
  // Ids with the top bit set, the unassigned one included, are not offered to the id manager. If
  // Reserve accepts the id, the copy keeps its old id, GraphML id and name; otherwise it gets none
  // of the three unchanged by rule below.
  if ((record.id & 0x80000000u) == 0 && ZEPSucceeded(idManager_->Reserve(static_cast<std::int32_t>(record.id)))) {
    internal.AssignId(static_cast<std::int32_t>(record.id));
    if (!record.graphmlId.empty()) internal.SetGraphmlId(std::string(record.graphmlId).c_str());
    node->SetName(oldName.c_str());
    return;
  }
  // The id is taken: the copy draws a fresh one when added, and remembers the old for its edges.
  refusedIds_[record.id] = ZEP_ID_UNASSIGNED;
  node->SetPropertyValueText("all::node::internal::copy_paste", "buffer_id", Signed(record.id).c_str());
  internal.SetGraphmlId("unset");
  node->SetName(modelInternal.FreeNumberedName(oldName.c_str()).c_str());
}

ZEPResult ZEPSelectionSerializer::PasteNodeGraph(IZEPNode* node, const PastedNodeRecord& record,
                                                 std::optional<std::string_view> embedded, const std::string& label,
                                                 PasteLimits& limits, std::map<std::uint32_t, std::uint32_t>& innerIds) {
  ZEPPtr<IZEPGraph> innerGraph;
  ZEPResult result = S_OK;
  // A named graph is copied by way of its text and pasted anew, so that the node gets a graph of
  // its own instead of sharing the named one. `copy` has to live until PasteNested returns, as
  // everything in between reads views into it.
  if (record.subgraphId != kNull) {
    std::string copy;
    if (ZEPFailed(result = CopyNamedGraphText(record.subgraphId, label, limits, copy))) return result;
    result = PasteNested(copy, limits, innerGraph.GetAddressOf(), innerIds);
  } else if (embedded) {
    result = PasteNested(*embedded, limits, innerGraph.GetAddressOf(), innerIds);
  }
  if (ZEPFailed(result)) {
    // Named by the outermost node only, so that a deep nest does not make a long message.
    if (limits.why.empty()) {
      limits.why = label + ": its graph cannot be pasted (" + Code(result) + ")";
    } else if (limits.depth == 0) {
      // The result reads like "node (n1): in its graph, edge (e4): its source node (7) is not in
      // its graph": the outermost node and the innermost fault, with the levels between left out.
      limits.why = label + ": in its graph, " + limits.why;
    }
    return result;
  }
  if (!innerGraph) return S_OK;
  // The link comes first because ExposeMirroredPorts needs the enclosing node, and the alias
  // rebuild comes last so that it covers the mirrors just appended.
  if (ZEPFailed(result = node->SetSubgraph(innerGraph.Get()))) return result;
  ExposeMirroredPorts(innerGraph.Get());
  if (IGraphInternal* graphInternal = InternalOf(innerGraph.Get())) graphInternal->RebuildAliasInfo(node);
  return S_OK;
}

ZEPResult ZEPSelectionSerializer::CopyNamedGraphText(std::string_view graphmlId, const std::string& label,
                                                     PasteLimits& limits, std::string& copy) {
  ZEPPtr<IZEPGraph> source;
  ZEPResult result = model_->FindGraphByGraphmlId(std::string(graphmlId).c_str(), source.GetAddressOf());
  if (ZEPFailed(result)) {
    return Refuse(limits.why, result, label + ": the graph " + Shown(graphmlId) + " it names is not in the model");
  }
  const char* text = nullptr;
  if (ZEPFailed(result = source->GetText(&text)) || text == nullptr) return ZEPFailed(result) ? result : E_UNEXPECTED;
  // Copied at once, because `source` gives up its reference when this method returns and `text`
  // points to memory that is not ours.
  copy = text;
  // The sum runs over the whole paste, since all levels share `limits`. A graph counts each time
  // it is looked up: 3 MiB of text named by four nodes adds up to 12 MiB.
  limits.lookupText += copy.size();
  if (limits.lookupText > kMaxLookupText) {
    return Refuse(limits.why, ZEP_E_INVALID_DATA,
                  label + ": the graphs that the paste takes from the model exceed " +
                      std::to_string(kMaxLookupText >> 20) + " MiB of text");
  }
  return S_OK;
}

ZEPResult ZEPSelectionSerializer::PasteEdge(std::string_view content, EdgeEnds ends, IZEPGraph* graph,
                                            PasteLimits& limits, IZEPEdge** out) {
  *out = nullptr;
  ZEPPtr<IZEPEdge> edge;
  ZEPResult result = model_->CreateInstance(&GUID_E6C86024, edge.PutVoid());
  if (ZEPFailed(result)) return result;
  const std::vector<std::string_view> parts = ReadElements(content, "logical");
  if (parts.size() != 2) {
    return Refuse(limits.why, E_NOINTERFACE,
                  "edge: it holds " + std::to_string(parts.size()) + " logical parts, 2 are needed");
  }
  const std::vector<std::string_view> items = ReadElements(parts[0], "item");
  const std::string label = Label("edge", items);
  if (items.size() != kEdgeItems) {
    return Refuse(limits.why, E_NOINTERFACE, label + ": it holds " + std::to_string(items.size()) + " items, 7 are needed");
  }
  PastedEdgeRecord record;
  if (ZEPFailed(result = DecodeEdgeRecord(items, label, limits.why, record))) return result;
  IEdgeInternal* internal = InternalOf(edge.Get());
  if (internal == nullptr) return E_UNEXPECTED;
  // An id that is free is held in the model and given to the edge together with its GraphML id.
  // With an id that is taken or has the top bit set, neither is assigned and the edge stays as the
  // model created it.
  const bool taken = (record.id & 0x80000000u) != 0 || idManager_->IsReserved(static_cast<std::int32_t>(record.id));
  if (!taken) {
    if (IGraphModelInternal* modelInternal = InternalOf(model_)) modelInternal->HoldPastedId(static_cast<std::int32_t>(record.id));
    internal->AssignId(static_cast<std::int32_t>(record.id));
    if (!record.graphmlId.empty()) internal->SetGraphmlId(std::string(record.graphmlId).c_str());
  }

  // In a selection the ends may have been pasted under other ids and belong to no graph yet, so
  // they are only noted as properties. The other two modes connect the edge now.
  if (ends == EdgeEnds::kFromSelection) {
    KeepSelectionEnds(edge.Get(), record);
  } else if (ZEPFailed(result = ConnectPastedEdge(edge.Get(), record, ends, graph, label, limits))) {
    return result;
  }
  if (ZEPFailed(result = SetProperties(edge.Get(), parts[1], false, label, limits.why))) {
    // A connected edge is attached to its nodes by this point, and releasing our reference alone
    // would leave it on them.
    Disconnect(edge.Get());
    return result;
  }
  *out = edge.Detach();
  return S_OK;
}

ZEPResult ZEPSelectionSerializer::ConnectPastedEdge(IZEPEdge* edge, const PastedEdgeRecord& record, EdgeEnds ends,
                                                    IZEPGraph* graph, const std::string& label, PasteLimits& limits) {
  ZEPPtr<IZEPGraph> holder;
  std::uint32_t sourceId = record.sourceId;
  std::uint32_t targetId = record.targetId;
  if (ends == EdgeEnds::kInGraph) {
    holder = ZEPPtr<IZEPGraph>::Share(graph);
    // Only edges inside a pasted graph are renumbered. A single edge goes into an existing graph,
    // where the ids of the text are used as they stand.
    if (const auto found = pasteIds_.find(sourceId); found != pasteIds_.end()) sourceId = found->second;
    if (const auto found = pasteIds_.find(targetId); found != pasteIds_.end()) targetId = found->second;
  } else if (const ZEPResult found = model_->FindGraphByGraphmlId(std::string(record.graphId).c_str(), holder.GetAddressOf());
             ZEPFailed(found)) {
    return Refuse(limits.why, found, label + ": its graph " + Shown(record.graphId) + " is not in the model");
  }
  if (!holder) return E_UNEXPECTED;
  ZEPPtr<IZEPNode> endNodes[2];
  for (int side = 0; side < 2; ++side) {
    const std::uint32_t id = side == 0 ? sourceId : targetId;
    const ZEPResult found = holder->GetNodeById(id, endNodes[side].GetAddressOf());
    // The id of the node found is compared as well, so a lookup that returns a different node
    // counts as not found.
    if (ZEPFailed(found) || !endNodes[side] || endNodes[side]->GetId() != id) {
      return Refuse(limits.why, ZEPFailed(found) ? found : E_UNEXPECTED,
                    label + ": its " + (side == 0 ? "source" : "target") + " node (" + std::to_string(id) +
                        ") is not in its graph");
    }
  }
  ZEPResult result = edge->SetSource(endNodes[0].Get(), record.sourcePort);
  // Remembers which end failed for the message. The target is tried only after the source was set,
  // so a failed target leaves the source connected, and Disconnect takes that side off again.
  const bool sourceSet = ZEPSucceeded(result);
  if (sourceSet) result = edge->SetTarget(endNodes[1].Get(), record.targetPort);
  if (ZEPFailed(result)) {
    Disconnect(edge);
    return Refuse(limits.why, result,
                  label + ": its " + (sourceSet ? "target port " : "source port ") +
                      std::to_string(sourceSet ? record.targetPort : record.sourcePort) + " cannot be connected (" +
                      Code(result) + ")");
  }
  return S_OK;
}

}  // namespace zep
