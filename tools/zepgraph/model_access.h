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

template <class Enum, class Item>
std::vector<ZEPPtr<Item>> Drain(Enum* items) {
  std::vector<ZEPPtr<Item>> out;
  if (items == nullptr) return out;
  out.reserve(static_cast<std::size_t>(items->GetCount()));
  Item* item = nullptr;
  for (ZEPResult r = items->GetFirst(&item); r == S_OK; r = items->GetNext(&item)) {
    out.push_back(ZEPPtr<Item>::Share(item));
  }
  return out;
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

// An enumerator over a list of items chosen by the program, for the operations that take one
// (collapse). It holds a reference to each item.
template <class Enum, class Item>
class ItemEnum final : public Counted<Enum> {
 public:
  static ZEPPtr<Enum> Create(std::vector<ZEPPtr<Item>> items) {
    return ZEPPtr<Enum>::Adopt(new ItemEnum(std::move(items), 0));
  }

  ZEPResult GetFirst(Item** item) override {
    if (item == nullptr) return E_POINTER;
    position_ = 0;
    return Deliver(item);
  }
  ZEPResult GetNext(Item** item) override {
    if (item == nullptr) return E_POINTER;
    position_ = position_ >= items_.size() ? 0 : position_ + 1;
    return Deliver(item);
  }
  ZEPResult Clone(Enum** clone) override {
    if (clone == nullptr) return E_POINTER;
    *clone = new ItemEnum(items_, position_);
    return S_OK;
  }
  std::uint64_t GetCount() override { return items_.size(); }

 private:
  ItemEnum(std::vector<ZEPPtr<Item>> items, std::size_t position) : items_(std::move(items)), position_(position) {}

  ZEPResult Deliver(Item** item) {
    *item = position_ < items_.size() ? items_[position_].Get() : nullptr;
    return *item != nullptr ? S_OK : S_FALSE;
  }

  std::vector<ZEPPtr<Item>> items_;
  std::size_t position_;
};

using NodeList = ItemEnum<IZEPNodeEnum, IZEPNode>;
using EdgeList = ItemEnum<IZEPEdgeEnum, IZEPEdge>;

}  // namespace zepgraph
