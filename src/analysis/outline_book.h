// A graph's edges as pairs of node slots in edge-id order, kept in step with the graph's edits,
// from which the sort's cache makes the outline that a sort reads (see GraphOutline). A slot stands for
// a node that ends at least one of the edges; it keeps its number while the node does, so that an
// edit never renumbers the others. The outline numbers the nodes afresh, in order of their first
// appearance, when it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/model_internal.h"

namespace zep {

// What the hierarchical sort reads of a graph, gathered in one pass over the graph's indexes
// instead of a call per node and edge.
struct GraphOutline {
  // The nodes that end an edge, numbered in order of first appearance as the edges are read in
  // id order (source before target), and how many edges leave each.
  std::vector<IZEPNode*> nodes;
  std::vector<std::uint32_t> outgoingCounts;
  // The book's slot of each node.
  std::vector<std::uint32_t> slots;
  // Every edge in id order as the numbers of its source and target node.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edgeEnds;
};

class OutlineBook {
 public:
  static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

  // `slot` (a number the node was given earlier, possibly by another book) if it is the node's
  // slot here, else kNoSlot.
  std::uint32_t CheckedSlot(const IZEPNode* node, std::uint32_t slot) const noexcept {
    return slot < slotNodes_.size() && slotNodes_[slot] == node ? slot : kNoSlot;
  }
  // Takes over a graph's sweep, its node numbers as the slots, in place of what the book held.
  // Throws std::bad_alloc.
  void Adopt(EdgeSweep&& sweep);
  // A new slot for a node that ends no edge yet. Throws std::bad_alloc.
  std::uint32_t AddSlot(IZEPNode* node, std::uint32_t outgoingCount);

  // An outline that `follow` points at, one that MakeOutline made and that has followed every
  // edit of the book since, follows these edits too where that is cheap (an edge after all
  // others comes or goes, a count changes); otherwise `follow` is set to null, and the outline
  // must be made afresh.
  //
  // False when the book cannot follow the edit (the caller then drops it): an id that is already
  // listed, or too many edges put before others since the book was last tidied. Throws
  // std::bad_alloc.
  bool AddEdge(std::uint32_t id, std::uint32_t source, std::uint32_t target, GraphOutline*& follow);
  // False for an id that is not listed. A node whose last edge goes leaves its slot.
  bool RemoveEdge(std::uint32_t id, GraphOutline*& follow) noexcept;
  // The node of `slot` has as many outgoing edges as the book says.
  void ShowOutgoing(std::uint32_t slot, GraphOutline*& follow) noexcept;
  // The number of edges that leave the node of `slot`, in this graph or not.
  void AdjustOutgoing(std::uint32_t slot, bool added) noexcept;
  void ClearOutgoing(std::uint32_t slot) noexcept { outgoing_[slot] = 0; }

  // The outline of the listed edges, in the storage `outline` has. Throws std::bad_alloc.
  void MakeOutline(GraphOutline& outline);

  // The value that the book's owner last wrote to the node of a slot, kNotWritten when it has
  // not written one since the node took the slot (or chose to forget).
  static constexpr std::int32_t kNotWritten = -1;
  std::int32_t& Written(std::uint32_t slot) noexcept { return written_[slot]; }
  void ForgetWritten() noexcept { written_.assign(written_.size(), kNotWritten); }

 private:
  void ReleaseEnd(std::uint32_t slot) noexcept;
  // The outline's vertex of `slot`, numbered next if it has none.
  std::uint32_t VertexIn(GraphOutline& outline, std::uint32_t slot);
  // Takes the last edge off the outline, and the vertices of `ends` that left their slots with
  // it, which are the last ones. False when the outline does not end that way.
  bool DropLast(GraphOutline& outline, std::pair<std::uint32_t, std::uint32_t> ends) noexcept;
  void SweepRemoved() noexcept;

  // Per slot; a free slot has no node.
  std::vector<IZEPNode*> slotNodes_;
  std::vector<std::uint32_t> outgoing_;
  std::vector<std::uint32_t> edgeCounts_;  // the listed edges that the node ends
  std::vector<std::int32_t> written_;
  std::vector<std::uint32_t> freeSlots_;
  // Per edge, ascending by id; a removed edge keeps its entry (ends kNoSlot) until the next
  // sweep, so that putting it back costs nothing.
  std::vector<std::uint32_t> edgeIds_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edgeSlots_;
  std::size_t removed_ = 0;
  // Edges put before others since the last sweep: each moves all entries after it.
  std::size_t moved_ = 0;
  static constexpr std::size_t kMovesPerSweep = 16;
  // The outline's vertex of each slot, kNoSlot for none; kept for following and for its storage.
  std::vector<std::uint32_t> vertexOf_;
};

}  // namespace zep
