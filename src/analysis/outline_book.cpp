/*
 * Keeps a graph's edges as slot pairs sorted by edge id and derives from them the outline a sort
 * reads. Edits arrive one at a time and keep a count of listed edge ends per slot; a slot is freed
 * when its count reaches zero and goes to a later node. While an outline is being followed, edits
 * at the end of the edge list are applied to it as well, and others set the caller's pointer to
 * null so that MakeOutline runs again. The slot-to-vertex table describes the latest outline only.
 */
#include "analysis/outline_book.h"

#include <algorithm>
#include <utility>

namespace zep {

void OutlineBook::Adopt(EdgeSweep&& sweep) {
  slotNodes_ = std::move(sweep.nodes);
  outgoing_ = std::move(sweep.outgoingCounts);
  edgeIds_ = std::move(sweep.edgeIds);
  edgeSlots_ = std::move(sweep.edgeEnds);
  edgeCounts_.assign(slotNodes_.size(), 0);
  written_.assign(slotNodes_.size(), kNotWritten);
  vertexOf_.assign(slotNodes_.size(), kNoSlot);
  // An edge from a node to itself counts twice, matching the two releases in RemoveEdge: edges
  // (0,1) and (0,0) give slot 0 a count of 3.
  for (const auto& [source, target] : edgeSlots_) {
    ++edgeCounts_[source];
    ++edgeCounts_[target];
  }
  freeSlots_.clear();
  freeSlots_.reserve(slotNodes_.capacity());  // see AddSlot
  removed_ = 0;
  moved_ = 0;
}

std::uint32_t OutlineBook::AddSlot(IZEPNode* node, std::uint32_t outgoingCount) {
  if (!freeSlots_.empty()) {
    const std::uint32_t slot = freeSlots_.back();
    freeSlots_.pop_back();
    slotNodes_[slot] = node;
    outgoing_[slot] = outgoingCount;
    edgeCounts_[slot] = 0;
    written_[slot] = kNotWritten;
    vertexOf_[slot] = kNoSlot;
    return slot;
  }
  slotNodes_.push_back(node);
  outgoing_.push_back(outgoingCount);
  edgeCounts_.push_back(0);
  written_.push_back(kNotWritten);
  vertexOf_.resize(slotNodes_.size(), kNoSlot);
  // Room for every slot to be freed, so that freeing one never allocates.
  if (freeSlots_.capacity() < slotNodes_.size()) freeSlots_.reserve(slotNodes_.capacity());
  return static_cast<std::uint32_t>(slotNodes_.size() - 1);
}

bool OutlineBook::AddEdge(std::uint32_t id, std::uint32_t source, std::uint32_t target, GraphOutline*& follow) {
  if (edgeIds_.empty() || id > edgeIds_.back()) {
    edgeIds_.push_back(id);
    edgeSlots_.emplace_back(source, target);
    if (follow != nullptr) {
      // After every listed edge, as in the outline: new ends are numbered next.
      const std::uint32_t from = VertexIn(*follow, source);
      follow->edgeEnds.emplace_back(from, VertexIn(*follow, target));
    }
  } else {
    follow = nullptr;
    // The id is at most the last one listed here, so the search always lands on an entry and can
    // be dereferenced.
    const auto found = std::lower_bound(edgeIds_.begin(), edgeIds_.end(), id);
    const auto at = static_cast<std::size_t>(found - edgeIds_.begin());
    if (*found == id) {
      // Removed since the last sweep: the entry is still there.
      if (edgeSlots_[at].first != kNoSlot) return false;
      edgeSlots_[at] = {source, target};
      --removed_;
    } else {
      // The 17th insertion since the last sweep is refused before either list changes.
      if (++moved_ > kMovesPerSweep) return false;
      edgeIds_.insert(found, id);
      edgeSlots_.insert(edgeSlots_.begin() + static_cast<std::ptrdiff_t>(at), {source, target});
    }
  }
  ++edgeCounts_[source];
  ++edgeCounts_[target];
  return true;
}

bool OutlineBook::RemoveEdge(std::uint32_t id, GraphOutline*& follow) noexcept {
  const auto found = std::lower_bound(edgeIds_.begin(), edgeIds_.end(), id);
  if (found == edgeIds_.end() || *found != id) return false;
  // Removed entries still count as the end: with ids 3, 5, 7, taking out 7 and then 5 finds 5 not
  // last, and the outline is given up.
  const bool last = found + 1 == edgeIds_.end();
  auto& ends = edgeSlots_[static_cast<std::size_t>(found - edgeIds_.begin())];
  if (ends.first == kNoSlot) return false;
  const auto removed = ends;
  ReleaseEnd(ends.first);
  ReleaseEnd(ends.second);
  ends = {kNoSlot, kNoSlot};
  // Must follow the releases, since DropLast tells by the null node which ends left their slots.
  // It takes the copy because the entry itself is already overwritten.
  if (follow != nullptr && (!last || !DropLast(*follow, removed))) follow = nullptr;
  // Sweeps once more than half the entries are removed, for 4 entries at the third removal (6 >
  // 4), so the cost stays in proportion to the removals.
  if (2 * ++removed_ > edgeSlots_.size()) SweepRemoved();
  return true;
}

void OutlineBook::ShowOutgoing(std::uint32_t slot, GraphOutline*& follow) noexcept {
  if (follow == nullptr) return;
  const std::uint32_t vertex = vertexOf_[slot];
  // A slot without a vertex holds kNoSlot, which exceeds the size and so fails this test too.
  if (vertex < follow->outgoingCounts.size()) {
    follow->outgoingCounts[vertex] = outgoing_[slot];
  } else {
    follow = nullptr;
  }
}

std::uint32_t OutlineBook::VertexIn(GraphOutline& outline, std::uint32_t slot) {
  std::uint32_t& numbered = vertexOf_[slot];
  if (numbered == kNoSlot) {
    // Room first, so that a failure leaves the three lists alike; growing by half keeps a
    // graph built edge by edge linear.
    const auto room = [](auto& list) {
      if (list.size() == list.capacity()) list.reserve(list.size() + list.size() / 2 + 16);
    };
    room(outline.nodes);
    room(outline.outgoingCounts);
    room(outline.slots);
    numbered = static_cast<std::uint32_t>(outline.nodes.size());
    outline.nodes.push_back(slotNodes_[slot]);
    outline.outgoingCounts.push_back(outgoing_[slot]);
    outline.slots.push_back(slot);
  }
  return numbered;
}

bool OutlineBook::DropLast(GraphOutline& outline, std::pair<std::uint32_t, std::uint32_t> ends) noexcept {
  if (outline.edgeEnds.empty()) return false;
  outline.edgeEnds.pop_back();
  // The target was numbered after the source; an end that keeps its slot keeps its vertex.
  for (const std::uint32_t slot : {ends.second, ends.first}) {
    // For an edge from a node to itself the second round finds the vertex already cleared and
    // skips it.
    if (slotNodes_[slot] != nullptr || vertexOf_[slot] == kNoSlot) continue;
    if (outline.slots.empty() || outline.slots.back() != slot) return false;
    outline.nodes.pop_back();
    outline.outgoingCounts.pop_back();
    outline.slots.pop_back();
    vertexOf_[slot] = kNoSlot;
  }
  return true;
}

void OutlineBook::ReleaseEnd(std::uint32_t slot) noexcept {
  if (--edgeCounts_[slot] != 0) return;
  slotNodes_[slot] = nullptr;
  freeSlots_.push_back(slot);  // within the room reserved by AddSlot
}

void OutlineBook::AdjustOutgoing(std::uint32_t slot, bool added) noexcept {
  std::uint32_t& count = outgoing_[slot];
  if (added) {
    ++count;
  } else if (count != 0) {
    // Stops at zero, as the unsigned count would otherwise wrap around.
    --count;
  }
}

// Compacts both lists in place, keeping the id order. The write position never passes the read
// position, and shrinking allocates nothing.
void OutlineBook::SweepRemoved() noexcept {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < edgeSlots_.size(); ++k) {
    if (edgeSlots_[k].first == kNoSlot) continue;
    edgeSlots_[kept] = edgeSlots_[k];
    edgeIds_[kept++] = edgeIds_[k];
  }
  edgeSlots_.resize(kept);
  edgeIds_.resize(kept);
  removed_ = 0;
  moved_ = 0;
}

// Slot pairs (5,2), (2,7) number slot 5 as 0, 2 as 1 and 7 as 2, giving edge ends (0,1), (1,2).
void OutlineBook::MakeOutline(GraphOutline& outline) {
  outline.nodes.clear();
  outline.outgoingCounts.clear();
  outline.slots.clear();
  outline.edgeEnds.clear();
  outline.nodes.reserve(slotNodes_.size() - freeSlots_.size());
  outline.outgoingCounts.reserve(slotNodes_.size() - freeSlots_.size());
  outline.slots.reserve(slotNodes_.size() - freeSlots_.size());
  outline.edgeEnds.reserve(edgeSlots_.size() - removed_);
  vertexOf_.assign(slotNodes_.size(), kNoSlot);
  const auto vertex = [&](std::uint32_t slot) {
    std::uint32_t& numbered = vertexOf_[slot];
    if (numbered == kNoSlot) {
      numbered = static_cast<std::uint32_t>(outline.nodes.size());
      outline.nodes.push_back(slotNodes_[slot]);
      outline.outgoingCounts.push_back(outgoing_[slot]);
      outline.slots.push_back(slot);
    }
    return numbered;
  };
  for (const auto& [source, target] : edgeSlots_) {
    if (source == kNoSlot) continue;
    // Numbered in its own statement because the evaluation order of arguments is unspecified, and
    // the source must come before the target.
    const std::uint32_t from = vertex(source);
    outline.edgeEnds.emplace_back(from, vertex(target));
  }
}

}  // namespace zep
