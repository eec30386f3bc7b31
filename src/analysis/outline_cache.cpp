#include "analysis/outline_cache.h"

#include <utility>

#include "foundation/ours.h"
#include "properties/property_manager.h"
#include "zep/ptr.h"

namespace zep {

OutlineCache* OutlineCache::Of(IZEPGraph* graph) {
  IGraphInternal* internal = InternalOf(graph);
  if (internal == nullptr) return nullptr;
  if (auto* held = Ours<OutlineCache>(internal->GetStructureObserver())) return held;
  auto made = std::make_unique<OutlineCache>(*graph, *internal);
  made->Forget();
  OutlineCache* cache = made.get();
  internal->SetStructureObserver(std::move(made));
  return cache;
}

std::unique_ptr<IGraphStructureObserver> MakeStructureObserver(IZEPGraph& graph, IGraphInternal& internal) {
  auto cache = std::make_unique<OutlineCache>(graph, internal);
  cache->book_ = std::make_unique<OutlineBook>();
  cache->outline_ = std::make_shared<GraphOutline>();
  return cache;
}

std::shared_ptr<const GraphOutline> OutlineCache::Outline() {
  if (outline_) return outline_;
  if (!book_) {
    EdgeSweep sweep;
    if (!internal_.SweepEdges(sweep)) return nullptr;
    auto book = std::make_unique<OutlineBook>();
    book->Adopt(std::move(sweep));
    book_ = std::move(book);
  }
  std::shared_ptr<GraphOutline> outline = std::move(spare_);
  if (!outline) outline = std::make_shared<GraphOutline>();
  book_->MakeOutline(*outline);
  outline_ = std::move(outline);
  return outline_;
}

bool OutlineCache::SetValues(const GraphOutline& outline, IZEPPropertyManager* manager, IZEPProperty* property,
                             const std::vector<std::int32_t>& values) {
  if (&outline != outline_.get() || values.size() != outline.nodes.size() || !book_) return false;
  // The book's values hold while the same property, under the same id, has not been written by
  // anyone else since: the manager counts every write but the cache's own.
  auto* ours = Ours<ZEPPropertyManager>(manager);
  const std::int32_t id = property->GetId();
  const std::uint64_t others = ours != nullptr ? ours->WatchValueWrites(id) : ZEPPropertyManager::kUnwatched;
  const bool known = others != ZEPPropertyManager::kUnwatched && others == writtenCount_ &&
                     property == writtenProperty_.Get() && id == writtenId_ && ours == writtenManager_;
  toWrite_.clear();
  bool placed = false;
  for (std::uint32_t v = 0; v < values.size(); ++v) {
    if (values[v] < 0) continue;
    placed = true;
    if (known && book_->Written(outline.slots[v]) != values[v]) toWrite_.push_back(v);
  }
  if (!placed) return true;
  if (!internal_.SetNodeValues(outline.nodes, property, values, known ? &toWrite_ : nullptr)) {
    book_->ForgetWritten();
    writtenProperty_ = nullptr;
    return true;
  }
  if (known) {
    for (const std::uint32_t v : toWrite_) book_->Written(outline.slots[v]) = values[v];
  } else {
    for (std::uint32_t v = 0; v < values.size(); ++v) book_->Written(outline.slots[v]) = values[v];
  }
  writtenProperty_ = ZEPPtr<IZEPProperty>::Share(property);
  writtenId_ = id;
  writtenManager_ = ours;
  writtenCount_ = others;
  return true;
}

void OutlineCache::Forget() noexcept {
  outline_.reset();
  spare_.reset();
  book_.reset();
  // An empty graph is followed from its first edge on, book and outline, so that no sort of it
  // sweeps and the first has its outline at hand.
  if (graph_.GetEdgeCount() == 0) {
    try {
      book_ = std::make_unique<OutlineBook>();
      outline_ = std::make_shared<GraphOutline>();
    } catch (...) {
      book_.reset();
      // Out of memory: the first outline sweeps.
    }
  }
}

void OutlineCache::Stale() noexcept {
  // Unless a sort still holds it, the old outline lends its storage to the next one.
  if (outline_ && outline_.use_count() == 1) spare_ = std::move(outline_);
  outline_.reset();
}

std::uint32_t OutlineCache::SlotOf(IZEPNode* node) const noexcept {
  INodeInternal* internal = book_ ? InternalOf(node) : nullptr;
  return internal != nullptr ? book_->CheckedSlot(node, internal->GetStructureMark()) : OutlineBook::kNoSlot;
}

GraphOutline* OutlineCache::Following() noexcept {
  // An outline a sort still holds is not changed under it.
  return outline_ && outline_.use_count() == 1 ? outline_.get() : nullptr;
}

void OutlineCache::Followed(GraphOutline* follow) noexcept {
  if (follow == nullptr) Stale();
}

void OutlineCache::OutgoingChanged(IZEPNode* node, bool added) noexcept {
  // A node without a slot ends no edge of the graph: its outgoing edges do not show.
  if (const std::uint32_t slot = SlotOf(node); slot != OutlineBook::kNoSlot) {
    book_->AdjustOutgoing(slot, added);
    GraphOutline* follow = Following();
    book_->ShowOutgoing(slot, follow);
    Followed(follow);
  }
}

void OutlineCache::OutgoingCleared(IZEPNode* node) noexcept {
  if (const std::uint32_t slot = SlotOf(node); slot != OutlineBook::kNoSlot) {
    book_->ClearOutgoing(slot);
    GraphOutline* follow = Following();
    book_->ShowOutgoing(slot, follow);
    Followed(follow);
  }
}

void OutlineCache::EdgeAdded(std::uint32_t id, IZEPNode* source, IZEPNode* target) noexcept {
  if (!book_) return;
  // An end must be a node that the graph holds, as for a book built afresh.
  const auto slotOfEnd = [&](IZEPNode* end) {
    INodeInternal* node = InternalOf(end);
    if (node == nullptr) return OutlineBook::kNoSlot;
    if (const std::uint32_t slot = SlotOf(end); slot != OutlineBook::kNoSlot) return slot;
    ZEPPtr<IZEPNode> held;
    if (graph_.GetNodeById(end->GetId(), held.GetAddressOf()) != S_OK || held.Get() != end) return OutlineBook::kNoSlot;
    const std::uint32_t slot = book_->AddSlot(end, end->GetOutgoingEdgeCount());
    node->SetStructureMark(slot);
    return slot;
  };
  try {
    const std::uint32_t from = slotOfEnd(source);
    const std::uint32_t to = from == OutlineBook::kNoSlot ? from : slotOfEnd(target);
    GraphOutline* follow = Following();
    if (to == OutlineBook::kNoSlot || !book_->AddEdge(id, from, to, follow)) {
      Forget();
    } else {
      Followed(follow);
    }
  } catch (...) {
    Forget();  // out of memory: built again when next asked for
  }
}

void OutlineCache::EdgeRemoved(std::uint32_t id) noexcept {
  if (!book_) return;
  GraphOutline* follow = Following();
  if (book_->RemoveEdge(id, follow)) {
    Followed(follow);
  } else {
    Forget();
  }
}

void OutlineCache::NodeRemoved(IZEPNode* node) noexcept {
  // Its edges have gone, and with the last one its slot; one that stays means edges of the
  // graph still end at a node it no longer holds.
  if (SlotOf(node) != OutlineBook::kNoSlot) Forget();
}

}  // namespace zep
