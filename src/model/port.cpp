/*
 * Keeps one port's edge list and its tie to the enclosing subgraph node. AttachEdge and DetachEdge
 * hold one reference per listed edge and tell edges of the model's own class about each change, so
 * that their attachment counts follow the list. The list starts in one in-place slot and moves to
 * a heap array when a second edge comes. SetFlags carries exposure outwards: it adds or removes a
 * mirror port on the enclosing node, and MirrorPort and GetConnectionCount later find an added one
 * through `outerPortIndex_`.
 */
#include "model/port.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "foundation/guard.h"
#include "foundation/list_enum.h"
#include "foundation/ours.h"
#include "model/edge.h"
#include "model/host_item.h"
#include "model/node.h"
#include "zep/guids.h"

namespace zep {

// A model holds several ports per node; a byte more here is megabytes there.
static_assert(sizeof(ZEPPort) <= 104);

namespace {

using EdgeEnum = ZEPListEnum<IZEPEdgeEnum, IZEPEdge>;

constexpr std::uint64_t kMirrorBits = ZEP_PORT_FLAG_EXPOSED | ZEP_PORT_FLAG_MIRROR_REMOVED;

// "input_port_<index>", "output_port_<index>" or "port_<index>", in `buffer`; every node's ports
// are named so, so it is made without allocating.
std::string_view InitialName(std::uint32_t direction, std::uint32_t index, char (&buffer)[32]) {
  const std::string_view prefix = direction == ZEP_PORT_INPUT    ? "input_port_"
                                  : direction == ZEP_PORT_OUTPUT ? "output_port_"
                                                                 : "port_";
  // The longest prefix has 12 characters and a 32-bit index at most 10 digits, so 22 of the 32
  // bytes are enough for to_chars. No terminator is written; the length of the view marks the end.
  std::memcpy(buffer, prefix.data(), prefix.size());
  const auto end = std::to_chars(buffer + prefix.size(), buffer + sizeof buffer, index).ptr;
  return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}

}  // namespace

ZEPPort::ZEPPort(ZEPNode* node, std::uint32_t direction, std::uint32_t index)
    : index_(index), direction_(static_cast<std::uint8_t>(direction)), node_(node), dataType_(std::string_view("int")) {
  char buffer[32];
  name_.Assign(InitialName(direction, index, buffer));
}

ZEPPort::~ZEPPort() { ReleaseAllEdges(); }

void ZEPPort::ReleaseAllEdges() noexcept {
  // The list is empty before the first release, which may reach back into this port.
  IZEPEdge* first = firstEdge_;
  // `firstEdge_` and `edges_` share storage, so the edges must be picked up before `firstEdge_` is
  // cleared below. At room step 0 that storage holds the edge itself, and the local `first` serves
  // as an array of one.
  IZEPEdge** edges = edgeRoomStep_ == 0 ? &first : edges_;
  const std::uint32_t count = edgeCount_;
  firstEdge_ = nullptr;
  edgeCount_ = 0;
  edgeRoomStep_ = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The count goes down before Release, which may drop the last reference to the edge.
    if (IEdgeInternal* internal = Ours<ZEPEdge>(edges[i])) internal->ChangePortAttachmentCount(direction_, false);
    edges[i]->Release();
  }
  if (edges != &first) delete[] edges;
}

std::uint32_t ZEPPort::GetIndex() { return index_; }
std::uint32_t ZEPPort::GetDirection() { return direction_; }
const char* ZEPPort::GetName() { return name_.c_str(); }
const char* ZEPPort::GetDataType() { return dataType_.c_str(); }
std::uint32_t ZEPPort::GetEdgeCount() { return edgeCount_; }
IZEPNode* ZEPPort::GetNode() { return node_; }
std::uint32_t ZEPPort::GetAliasNodeId() { return aliasNodeId_; }
std::uint32_t ZEPPort::GetAliasPortIndex() { return aliasPortIndex_; }
std::uint32_t ZEPPort::GetOuterPortIndex() { return outerPortIndex_; }
std::uint64_t ZEPPort::GetFlags() { return flags_; }
void ZEPPort::ClearFlags(std::uint64_t bits) { flags_ &= ~bits; }
void ZEPPort::SetAliasNodeId(std::uint32_t id) { aliasNodeId_ = id; }
void ZEPPort::SetAliasPortIndex(std::uint32_t index) { aliasPortIndex_ = index; }
void ZEPPort::SetOuterPortIndex(std::uint32_t index) { outerPortIndex_ = index; }

void ZEPPort::SetFlags(std::uint64_t bits) {
  GuardVoid([&] {
    if ((bits & kMirrorBits) != 0 && (flags_ & ZEP_PORT_FLAG_INITIAL) != 0) ClearFlags(ZEP_PORT_FLAG_INITIAL);
    flags_ |= bits;

    // Exposing or hiding a port inside a subgraph changes the ports of the enclosing node.
    IZEPNode* enclosing = node_->GetEnclosingSubgraphNode();
    if (enclosing == nullptr) return;
    const bool directed = direction_ == ZEP_PORT_INPUT || direction_ == ZEP_PORT_OUTPUT;
    // Removal wins when both mirror bits arrive in one call.
    if ((bits & ZEP_PORT_FLAG_MIRROR_REMOVED) != 0) {
      enclosing->RemovePort(direction_, outerPortIndex_);
    } else if ((bits & ZEP_PORT_FLAG_EXPOSED) != 0 && directed) {
      const bool input = direction_ == ZEP_PORT_INPUT;
      // The mirror is appended at the end of its side. With 2 inputs on the enclosing node,
      // `count` is 2, the side grows to 3, and the new port at index 2 becomes the mirror that
      // `outerPortIndex_` names.
      const std::uint32_t count = input ? enclosing->GetInputPortCount() : enclosing->GetOutputPortCount();
      const auto next = static_cast<std::int32_t>(count);
      if (input) {
        enclosing->SetInputPortCount(next + 1);
      } else {
        enclosing->SetOutputPortCount(next + 1);
      }
      if (IZEPPort* mirror = input ? enclosing->GetInputPort(next) : enclosing->GetOutputPort(next)) {
        mirror->SetAliasNodeId(node_->GetId());
        mirror->SetAliasPortIndex(index_);
        outerPortIndex_ = count;
        mirror->SetDataType(dataType_.c_str());
      }
    }
    // Runs for any flag bits once there is an enclosing node, and after the port changes above, so
    // that the rebuild works on the new set of ports.
    if (IGraphInternal* graph = node_->OwningGraph()) graph->RebuildAliasInfo(enclosing);
  });
}

IZEPPort* ZEPPort::MirrorPort(IZEPNode* enclosing) {
  // The unassigned index has its top bit set (it reads -2 when signed), so a port without a mirror
  // ends here, as does any index that would turn negative in the cast below.
  if (enclosing == nullptr || (outerPortIndex_ & 0x80000000u) != 0) return nullptr;
  const auto outer = static_cast<std::int32_t>(outerPortIndex_);
  if (direction_ == ZEP_PORT_INPUT) return enclosing->GetInputPort(outer);
  if (direction_ == ZEP_PORT_OUTPUT) return enclosing->GetOutputPort(outer);
  return nullptr;
}

std::uint32_t ZEPPort::GetConnectionCount() {
  std::uint32_t count = edgeCount_;
  // The mirror counts its own mirror in turn, so the sum climbs through all enclosing levels: 1
  // edge here, 2 on the mirror and none further out give 3.
  if (IZEPPort* mirror = MirrorPort(node_->GetEnclosingSubgraphNode())) count += mirror->GetConnectionCount();
  return count;
}

ZEPResult ZEPPort::SetName(const char* name) {
  if (name == nullptr) return E_INVALIDARG;
  // A read sets every port to the name and type it was just given: nothing to copy then.
  if (name_ == std::string_view(name)) return S_OK;
  return Guard([&] {
    name_.Assign(name);
    return S_OK;
  });
}

ZEPResult ZEPPort::SetDataType(const char* dataType) {
  if (dataType == nullptr) return E_INVALIDARG;
  if (dataType_ == std::string_view(dataType)) return S_OK;
  return Guard([&] {
    dataType_.Assign(dataType);
    return S_OK;
  });
}

std::uint32_t ZEPPort::EdgeIndexOf(IZEPEdge* edge) {
  return direction_ == ZEP_PORT_INPUT ? edge->GetTargetPortIndex() : edge->GetSourcePortIndex();
}

ZEPResult ZEPPort::AttachEdge(IZEPEdge* edge) {
  if (edge == nullptr) return E_INVALIDARG;
  // The edge must already carry this port's index for the port's direction; attaching does not set
  // it.
  if (EdgeIndexOf(edge) != index_) return ZEP_E_PORT_MISMATCH;
  return Guard([&] {
    IEdgeInternal* internal = Ours<ZEPEdge>(edge);
    // An edge of ours that no port of this direction holds cannot be in the list.
    const bool mayHold = internal == nullptr || internal->GetPortAttachmentCount(direction_) != 0;
    const std::span<IZEPEdge* const> held = Edges();
    if (mayHold && std::find(held.begin(), held.end(), edge) != held.end()) return ZEP_S_EXISTS;
    if (edgeCount_ == EdgeRoom()) {
      // The new room is 3 at step 0, 6 at step 1 and 12 at step 2, which is what EdgeRoom() gives
      // after the step is raised. The allocation comes before any field changes, so when it throws
      // the list stays as it was.
      auto* grown = new IZEPEdge*[std::size_t{3} << edgeRoomStep_];
      std::copy(held.begin(), held.end(), grown);
      // At step 0 the shared storage holds an edge pointer and no array, so there is nothing to
      // delete. `held` may point at that very storage, which is why the copy precedes the
      // assignment to `edges_`.
      if (edgeRoomStep_ != 0) delete[] edges_;
      edges_ = grown;
      ++edgeRoomStep_;
    }
    EdgeArray()[edgeCount_++] = edge;
    edge->AddRef();
    if (internal != nullptr) internal->ChangePortAttachmentCount(direction_, true);
    return S_OK;
  });
}

ZEPResult ZEPPort::DetachEdge(IZEPEdge* edge) {
  if (edge == nullptr) return E_INVALIDARG;
  if (EdgeIndexOf(edge) != index_) return ZEP_E_PORT_MISMATCH;
  // The most recently attached edges are the likeliest to go first.
  IZEPEdge** const edges = EdgeArray();
  IZEPEdge** found = edges + edgeCount_;
  while (found != edges && *(found - 1) != edge) --found;
  if (found == edges) return ZEP_E_NOT_FOUND;
  // `found` is one past the match, so this closes the gap and keeps the attachment order:
  // detaching B from A, B, C stops at slot 2 and moves C to slot 1. The room never shrinks here.
  std::copy(found, edges + edgeCount_, found - 1);
  --edgeCount_;
  if (IEdgeInternal* internal = Ours<ZEPEdge>(edge)) internal->ChangePortAttachmentCount(direction_, false);
  edge->Release();
  return S_OK;
}

ZEPResult ZEPPort::EnumEdges(IZEPEdgeEnum** edges) {
  if (!ResetOut(edges)) return E_INVALIDARG;
  return Guard([&] {
    // A live view: the edges may move between the place in the port and the heap.
    *edges = EdgeEnum::CreateView(this, [](const void* owner) noexcept {
      const std::span<IZEPEdge* const> held = static_cast<const ZEPPort*>(owner)->Edges();
      return EdgeEnum::Span{held.data(), held.size()};
    });
    return S_OK;
  });
}

void ZEPPort::SetIndex(std::uint32_t index) {
  // AttachEdge and DetachEdge compare the index in the edge with `index_`, so the edges are
  // renumbered together with the port.
  for (IZEPEdge* edge : Edges()) {
    IEdgeInternal* internal = Ours<ZEPEdge>(edge);
    if (internal == nullptr) continue;
    if (direction_ == ZEP_PORT_INPUT) {
      internal->SetTargetPortIndex(index);
    } else {
      internal->SetSourcePortIndex(index);
    }
    if (IZEPEdgeHostItem* item = HostItemOf(edge->GetUserData())) item->Refresh();
  }
  index_ = index;
}

}  // namespace zep
