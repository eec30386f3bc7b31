// ZEPPort: one numbered input or output of a node, with the edges attached to it and the mirror
// numbers that tie it to a port of an enclosing subgraph node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/instance_counter.h"
#include "foundation/reference.h"
#include "foundation/slab_pool.h"
#include "foundation/small_text.h"
#include "model/model_internal.h"
#include "zep/model.h"

namespace zep {

class ZEPNode;

class ZEPPort final : public ZEPObject<IZEPPort>, public ZEPInstanceCounter<ZEPPort>, public ZEPPooled<ZEPPort> {
 public:
  // Count 1, named "input_port_<index>" or "output_port_<index>". The node owns the port and is
  // borrowed. Throws std::bad_alloc.
  ZEPPort(ZEPNode* node, std::uint32_t direction, std::uint32_t index);

  // IZEPPort
  std::uint32_t GetIndex() override;
  std::uint32_t GetDirection() override;
  const char* GetName() override;
  const char* GetDataType() override;
  std::uint32_t GetEdgeCount() override;
  IZEPNode* GetNode() override;
  std::uint32_t GetAliasNodeId() override;
  std::uint32_t GetAliasPortIndex() override;
  std::uint32_t GetOuterPortIndex() override;
  std::uint64_t GetFlags() override;
  void SetFlags(std::uint64_t bits) override;
  void ClearFlags(std::uint64_t bits) override;
  void SetAliasNodeId(std::uint32_t id) override;
  void SetAliasPortIndex(std::uint32_t index) override;
  void SetOuterPortIndex(std::uint32_t index) override;
  std::uint32_t GetConnectionCount() override;
  ZEPResult SetName(const char* name) override;
  ZEPResult SetDataType(const char* dataType) override;
  ZEPResult AttachEdge(IZEPEdge* edge) override;
  ZEPResult DetachEdge(IZEPEdge* edge) override;
  ZEPResult EnumEdges(IZEPEdgeEnum** edges) override;

  // Renumbers the port and the edges on it; the name stays.
  void SetIndex(std::uint32_t index);
  // Adds flag bits without the mirror side effects of SetFlags.
  void SetFlagBits(std::uint64_t bits) noexcept { flags_ |= bits; }

  // The attached edges in attachment order, borrowed.
  std::span<IZEPEdge* const> Edges() const noexcept { return {EdgeArray(), edgeCount_}; }
  // Gives back every edge reference at once (the owning node is tearing its edges down).
  void ReleaseAllEdges() noexcept;
  // The port of the enclosing subgraph node that mirrors this one, or null.
  IZEPPort* MirrorPort(IZEPNode* enclosing);

 private:
  ~ZEPPort() override;

  // The index an edge carries for this port's direction.
  std::uint32_t EdgeIndexOf(IZEPEdge* edge);
  // Room for the edges: 1 in place, then 3, 6, 12, ... in a heap array (3 pointers fit the
  // smallest heap block anyway).
  std::size_t EdgeRoom() const noexcept { return edgeRoomStep_ == 0 ? 1 : std::size_t{3} << (edgeRoomStep_ - 1); }
  IZEPEdge* const* EdgeArray() const noexcept { return edgeRoomStep_ == 0 ? &firstEdge_ : edges_; }
  IZEPEdge** EdgeArray() noexcept { return edgeRoomStep_ == 0 ? &firstEdge_ : edges_; }

  // Laid out for size (104 bytes): a node has several ports and a model millions of nodes.
  std::uint32_t index_;
  std::uint32_t aliasNodeId_ = ZEP_ID_UNASSIGNED;
  std::uint32_t aliasPortIndex_ = ZEP_ID_UNASSIGNED;
  std::uint32_t outerPortIndex_ = ZEP_ID_UNASSIGNED;
  std::uint32_t edgeCount_ = 0;
  std::uint8_t direction_;
  std::uint8_t edgeRoomStep_ = 0;
  std::uint64_t flags_ = ZEP_PORT_FLAG_INITIAL;
  ZEPNode* node_;
  SmallText name_;
  SmallText dataType_;
  // One reference each. A port mostly has one edge, which sits in place; more go to a heap
  // array of EdgeRoom().
  union {
    IZEPEdge* firstEdge_ = nullptr;
    IZEPEdge** edges_;
  };
};

}  // namespace zep
