// OutlineCache: the outline of one graph (see GraphOutline) that the hierarchical sort reads,
// kept until the graph changes in a way that it reflects (a node or an edge added or removed, an
// edge's ends, the outgoing edges of a node). The graph holds the cache as its structure
// observer and tells it of every such edit. Only the first outline sweeps over the graph's
// edges, and none does when the graph made the cache with its first edge: the cache keeps a book
// of the edges in step with additions and removals and makes outlines from that, unless an edit
// was one the book cannot follow (an edge's end changed, many edges put back before others).
// The outline itself follows the edits that only append to it or take its last edge back, so
// that a graph built edge by edge, as a load builds it, has its outline ready at its first sort.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/outline_book.h"
#include "model/model_internal.h"
#include "zep/model.h"
#include "zep/property.h"
#include "zep/ptr.h"

namespace zep {

class OutlineCache final : public IGraphStructureObserver {
 public:
  // The cache that `graph` holds, made and registered on first use; null for a graph of another
  // module. Throws std::bad_alloc.
  static OutlineCache* Of(IZEPGraph* graph);

  // Both borrowed: the graph owns the cache.
  OutlineCache(IZEPGraph& graph, IGraphInternal& internal) noexcept : graph_(graph), internal_(internal) {}

  // Null when an edge lacks an end or has one that is not a node of the graph: the caller then
  // reads the graph through its public interface. Throws std::bad_alloc.
  std::shared_ptr<const GraphOutline> Outline();
  // Sets `property` (of `manager`) to the integer values[v] on node v of `outline` wherever
  // values[v] is not negative, as SetPropertyValue on each node would, and skips the nodes that
  // hold the value already because the cache wrote it there and nobody has written that
  // property since. False, and nothing written, unless `outline` is the one the cache keeps.
  // Throws std::bad_alloc.
  bool SetValues(const GraphOutline& outline, IZEPPropertyManager* manager, IZEPProperty* property,
                 const std::vector<std::int32_t>& values);
  // Drops the outline and its book; a graph without edges gets an empty book to follow.
  void Forget() noexcept;

  // IGraphStructureObserver
  void EdgeAdded(std::uint32_t id, IZEPNode* source, IZEPNode* target) noexcept override;
  void EdgeRemoved(std::uint32_t id) noexcept override;
  void NodeRemoved(IZEPNode* node) noexcept override;
  void OutgoingChanged(IZEPNode* node, bool added) noexcept override;
  void OutgoingCleared(IZEPNode* node) noexcept override;
  void StructureReset() noexcept override { Forget(); }

 private:
  friend std::unique_ptr<IGraphStructureObserver> MakeStructureObserver(IZEPGraph&, IGraphInternal&);

  // The book changed: the outline no longer shows it.
  void Stale() noexcept;
  // The outline that edits of the book may keep in step (see OutlineBook::AddEdge), or null; and
  // the end of such an edit, after which a null one means that the outline did not follow.
  GraphOutline* Following() noexcept;
  void Followed(GraphOutline* follow) noexcept;
  // The slot of `node` in the book, or OutlineBook::kNoSlot.
  std::uint32_t SlotOf(IZEPNode* node) const noexcept;

  IZEPGraph& graph_;
  IGraphInternal& internal_;
  // Made on request from the book, dropped by every edit of the book. The book is made with the
  // first outline and kept in step with the edits it can follow.
  std::shared_ptr<GraphOutline> outline_;
  std::shared_ptr<GraphOutline> spare_;  // the last outline, for its storage
  std::unique_ptr<OutlineBook> book_;

  // What the book's written values were written with, and the manager's count of writes of that
  // property by others right after (see ZEPPropertyManager::WatchValueWrites).
  ZEPPtr<IZEPProperty> writtenProperty_;
  std::int32_t writtenId_ = -1;
  const void* writtenManager_ = nullptr;  // compared, never used
  std::uint64_t writtenCount_ = 0;
  std::vector<std::uint32_t> toWrite_;  // kept for its storage
};

}  // namespace zep
