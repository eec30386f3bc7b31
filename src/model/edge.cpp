/*
 * Keeps one edge's identity, its two end nodes with their port indexes, and its link to the owning
 * graph. Setting an end stores a counted reference here and then attaches the edge to the node's
 * side, while the graph and model pointers are only borrowed. The graph links the edge, gives it
 * an id and then indexes it. Changes of ends are reported to the graph, and property changes go
 * through the model's broadcaster once the edge or its graph has an id.
 */
#include "model/edge.h"

#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/guard.h"
#include "foundation/ours.h"
#include "model/node.h"
#include "model/selection_serializer.h"
#include "properties/value_text.h"
#include "zep/guids.h"

namespace zep {

IEdgeInternal* InternalOf(IZEPEdge* edge) noexcept { return Ours<ZEPEdge>(edge); }

ZEPEdge::ZEPEdge(IGraphModelInternal* model, IZEPPropertyManager* manager, ZEPResult* result)
    : properties_(manager), model_(model) {
  // Stays E_INVALIDARG when the model or the manager is null; a constructor can only report this
  // through `result`.
  ZEPResult constructed = E_INVALIDARG;
  // The rendering serialiser is made on first use: most edges are never rendered.
  if (model_ != nullptr && manager != nullptr) {
    // What a property change is announced to; the model keeps it, not every edge.
    constructed = model_->Broadcaster() != nullptr ? S_OK : E_NOINTERFACE;
  }
  if (result != nullptr) *result = constructed;
}

ZEPEdge::~ZEPEdge() { ResetEnds(); }

bool ZEPEdge::Announces() const noexcept {
  // The model's broadcaster, as long as the edge was made complete (in a model with a manager).
  if (model_ == nullptr || properties_.GetPropertyManager() == nullptr || model_->Broadcaster() == nullptr) return false;
  // An edge without an id still announces if its graph has one; with neither, property changes
  // pass silently.
  return id_ != ZEP_ID_UNASSIGNED || (graph_ != nullptr && graph_->Graph()->GetId() != ZEP_ID_UNASSIGNED);
}

// ---------------------------------------------------------------------------------------------
// IZEPEdge

std::uint32_t ZEPEdge::GetId() { return id_; }
const char* ZEPEdge::GetGraphmlId() { return graphmlId_.empty() ? nullptr : graphmlId_.c_str(); }
const char* ZEPEdge::GetName() { return name_.empty() ? nullptr : name_.c_str(); }
std::uint64_t ZEPEdge::GetUserData() { return userData_; }
IZEPNode* ZEPEdge::GetSourceNode() { return source_; }
IZEPNode* ZEPEdge::GetTargetNode() { return target_; }
std::uint32_t ZEPEdge::GetSourcePortIndex() { return sourcePortIndex_; }
std::uint32_t ZEPEdge::GetTargetPortIndex() { return targetPortIndex_; }
IZEPGraph* ZEPEdge::GetGraph() { return graph_ != nullptr ? graph_->Graph() : nullptr; }

// The text belongs to the edge: the pointer holds until the next GetText renders over it or the
// edge is destroyed.
ZEPResult ZEPEdge::GetText(const char** text) {
  if (!ResetOut(text)) return E_INVALIDARG;
  return Guard([&]() -> ZEPResult {
    if (!rendering_) {
      auto rendering = std::make_unique<Rendering>();
      ZEPResult constructed = S_OK;
      rendering->serializer = std::make_unique<ZEPSelectionSerializer>(model_->GraphModel(), &constructed);
      if (ZEPFailed(constructed)) return constructed;
      // Stored only once the serialiser is complete, so after a failure the next call starts
      // afresh.
      rendering_ = std::move(rendering);
    }
    const ZEPResult rendered = rendering_->serializer->RenderEdge(this, rendering_->text);
    if (ZEPSucceeded(rendered)) *text = rendering_->text.c_str();
    return rendered;
  });
}

ZEPResult ZEPEdge::SetEnd(std::uint32_t direction, IZEPNode* node, std::uint32_t index) {
  if (node == nullptr) return E_INVALIDARG;
  INodeInternal* internal = Ours<ZEPNode>(node);
  if (internal == nullptr) return E_INVALIDARG;
  // The graph hears of it before the end changes; its observer follows the edges' ends.
  if (graph_ != nullptr) graph_->EdgeEndsChanged();
  const bool source = direction == ZEP_PORT_OUTPUT;
  IZEPNode*& end = source ? source_ : target_;
  // The new reference is taken before the old one is released: when both are the same node, the
  // release could otherwise drop its last reference.
  node->AddRef();
  if (end != nullptr) end->Release();
  end = node;
  (source ? sourcePortIndex_ : targetPortIndex_) = index;
  return internal->AttachEdgeSide(direction, this);
}

ZEPResult ZEPEdge::SetSource(IZEPNode* node, std::uint32_t outputPortIndex) {
  return SetEnd(ZEP_PORT_OUTPUT, node, outputPortIndex);
}

ZEPResult ZEPEdge::SetTarget(IZEPNode* node, std::uint32_t inputPortIndex) {
  return SetEnd(ZEP_PORT_INPUT, node, inputPortIndex);
}

ZEPResult ZEPEdge::SetUserData(std::uint64_t data) {
  userData_ = data;
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IZEPPropertyModel: the edge's own store (see ZEPAnnouncedProperties), announced as a edge's.

ZEPResult ZEPEdge::AnnounceChanging(const char* nameSpace, const char* name, const char* text) {
  return Announces() ? model_->Broadcaster()->EdgePropertyChanging(this, nameSpace, name, text) : S_OK;
}

void ZEPEdge::AnnounceRemoved(const char* nameSpace, const char* name) {
  if (Announces()) model_->Broadcaster()->EdgePropertyRemoved(this, nameSpace, name);
}

// ---------------------------------------------------------------------------------------------
// IEdgeInternal

ZEPResult ZEPEdge::AssignId(std::int32_t id) {
  // A negative id is ignored yet reported as success, so an assigned id never has its top bit set;
  // GetEdgeById refuses such ids.
  if (id < 0) return S_OK;
  return Guard([&] {
    id_ = static_cast<std::uint32_t>(id);
    // One rendering of the number serves "edge_<id>" and, for an unset GraphML id, "e<id>".
    char text[24] = "edge_";
    // For id 42 the buffer reads "edge_42" and count is 2. Turning the underscore into 'e' gives
    // "e42" from digits - 1, and it is put back before the name is taken. No terminator is
    // written, so both views carry their length.
    char* const digits = text + 5;
    const auto count = static_cast<std::size_t>(std::to_chars(digits, text + sizeof text, id).ptr - digits);
    if (graphmlId_ == "unset") {
      digits[-1] = 'e';
      graphmlId_.Assign(std::string_view(digits - 1, count + 1));
      digits[-1] = '_';
    }
    name_.Assign(std::string_view(text, 5 + count));
    return S_OK;
  });
}

ZEPResult ZEPEdge::SetGraphmlId(const char* graphmlId) {
  if (graphmlId == nullptr) return S_OK;
  return Guard([&] {
    // Copied first, since the assignment below overwrites the text that the index lookup still
    // needs.
    const std::string oldId(graphmlId_.View());
    graphmlId_.Assign(graphmlId);
    if (graph_ != nullptr) {
      ZEPPtr<IZEPEdge> indexed;
      graph_->Graph()->GetEdgeByGraphmlId(oldId.c_str(), indexed.GetAddressOf());
      // Several edges may share an id such as "unset"; the entry moves only if it refers to this
      // edge.
      if (indexed.Get() == static_cast<IZEPEdge*>(this)) graph_->ReindexEdgeGraphmlId(this, oldId.c_str());
    }
    // The property is only a mirror of the identifier; an edge without it still has its id.
    SetKnownText(model_->EdgeGraphmlIdProperty(), graphmlId_.c_str());
    return S_OK;
  });
}

ZEPResult ZEPEdge::LinkToGraph(IGraphInternal* graph) {
  if (graph == nullptr) return E_INVALIDARG;
  // AddEdge tells these results apart: only a link made by that call (S_OK) is undone when
  // indexing fails.
  if (graph_ != nullptr) return graph_ == graph ? ZEP_S_EXISTS : E_UNEXPECTED;
  graph_ = graph;
  return S_OK;
}

void ZEPEdge::UnlinkFromGraph() { graph_ = nullptr; }

void ZEPEdge::ResetEnds() {
  if (graph_ != nullptr) graph_->EdgeEndsChanged();
  ReleaseEnds();
}

// Each member is cleared before its node is released, so anything that release sets off already
// sees a null end. Calling it again does nothing.
void ZEPEdge::ReleaseEnds() noexcept {
  if (IZEPNode* source = std::exchange(source_, nullptr)) source->Release();
  if (IZEPNode* target = std::exchange(target_, nullptr)) target->Release();
}

void ZEPEdge::SetSourcePortIndex(std::uint32_t index) { sourcePortIndex_ = index; }
void ZEPEdge::SetTargetPortIndex(std::uint32_t index) { targetPortIndex_ = index; }

std::uint32_t ZEPEdge::GetPortAttachmentCount(std::uint32_t direction) {
  return direction == ZEP_PORT_INPUT ? inputPortLists_ : outputPortLists_;
}

void ZEPEdge::ChangePortAttachmentCount(std::uint32_t direction, bool attached) {
  std::uint16_t& count = direction == ZEP_PORT_INPUT ? inputPortLists_ : outputPortLists_;
  if (attached) {
    // A saturated count only means that the port searches its list.
    if (count != 0xFFFF) ++count;
  } else if (count != 0 && count != 0xFFFF) {
    // A count that reached 0xFFFF stays there, because the attachments beyond it were not counted
    // and the true number is lost. Zero is not decremented either, which would wrap to 0xFFFF.
    --count;
  }
}

}  // namespace zep
