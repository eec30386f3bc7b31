// ZEPHierarchicalSort: sorts the nodes of a graph into levels along its edges and finds the
// nodes at which cycles close.
//
// The cache keeps one hierarchy per graph address. An address alone proves nothing: a graph
// created after another was destroyed may get its address, and a cleared graph keeps its
// address while its flags no longer say that it changed. Graph ids do not help either: every
// model counts from 0, and again after it is cleared. So each hierarchy also remembers what it
// was computed from (the model, the node count and one node of the graph, the witness, on
// which it holds a reference) and is handed out only while the witness still belongs to the
// graph: a cleared or destroyed graph lets go of all its nodes, and a node can only join a
// graph again through AddNode, which marks the graph as changed.
//
// The digraph a sort reads from a graph of ours (its outline) a cache that the graph holds keeps,
// in step with the graph's edits (see OutlineCache), so that sorting again skips the sweep over
// the model's edges; the hierarchy's own validity is decided as above.
//
// Every node a hierarchy lists is held by a reference, so a node removed or cleared from the
// graph stays a live object for as long as a hierarchy can hand it out. A hierarchy whose
// witness has left its graph lets go of its nodes at a later sort; the hierarchy object itself
// stays (empty) until the sort goes, since callers may still hold it or a view of its cycle
// roots.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/messages.h"
#include "foundation/reference.h"
#include "zep/analysis.h"
#include "zep/base.h"
#include "zep/host.h"
#include "zep/model.h"
#include "zep/ptr.h"

class IZEPContext;

namespace zep {

struct LevelPass;
struct SearchRecord;

class ZEPHierarchy final : public IZEPHierarchy {
 public:
  ZEPHierarchy() = default;
  ~ZEPHierarchy() override = default;
  ZEPHierarchy(const ZEPHierarchy&) = delete;
  ZEPHierarchy& operator=(const ZEPHierarchy&) = delete;

  std::int32_t GetLevelCount() override;
  ZEPResult GetNodesAtLevel(std::int32_t level, IZEPNodeEnum** nodes) override;
  ZEPResult EnumCycleRoots(IZEPNodeEnum** nodes) override;

 private:
  friend class ZEPHierarchicalSort;

  // Forgets the last sort and lets go of its nodes; the object itself stays, so hierarchies and
  // cycle-root views handed out earlier remain valid (and empty).
  void Reset() noexcept;
  // Reset, but hands the references on the listed nodes to the caller: a sort that places the
  // same nodes again gives each old reference back while that node is at hand anyway.
  std::vector<ZEPPtr<IZEPNode>> Forget() noexcept;
  // Keeps a reference on a node the hierarchy lists; the first one kept is the witness.
  void Hold(ZEPPtr<IZEPNode> node);
  // The steps of a sort that fill the hierarchy, over the sort's vertices (`nodes`, by vertex)
  // and their levels (-1 for none). HoldPlaced takes over the references in `previous` where
  // the same node comes again.
  void HoldPlaced(const std::vector<IZEPNode*>& nodes, const std::vector<std::int32_t>& levels,
                  std::vector<ZEPPtr<IZEPNode>>& previous);
  void ListPlaced(const std::vector<IZEPNode*>& nodes, const LevelPass& pass, const std::vector<std::uint32_t>& placed,
                  bool withSinks);
  // Marks each back-arc target with `cycleRoot` and lists it once.
  void MarkCycleRoots(const std::vector<IZEPNode*>& nodes, const SearchRecord& record, IZEPProperty* cycleRoot);

  // The placed nodes by level, each level in placement order: those of level L are
  // levelNodes_[levelStart_[L] .. levelStart_[L + 1]).
  std::vector<std::uint32_t> levelStart_;
  std::vector<IZEPNode*> levelNodes_;
  // Without duplicates. EnumCycleRoots hands out live views of this vector, which lives as long
  // as the hierarchy.
  std::vector<IZEPNode*> cycleRoots_;
  // One reference on every node placed, so that no listed node dangles.
  std::vector<ZEPPtr<IZEPNode>> held_;
  std::int32_t highest_ = 0;

  // What the last successful sort was computed from (see the file comment).
  bool current_ = false;
  IZEPGraphModel* model_ = nullptr;  // compared, never used
  std::uint32_t nodeCount_ = 0;
  ZEPPtr<IZEPNode> witness_;
};

class ZEPHierarchicalSort final : public ZEPObject<IZEPHierarchicalSort> {
 public:
  // The context is borrowed; `result` receives the construction result.
  ZEPHierarchicalSort(IZEPContext* context, ZEPResult* result);

  ZEPResult SortGraph(IZEPGraph* graph) override;
  ZEPResult SortAllGraphs() override;
  ZEPResult GetHierarchy(IZEPGraph* graph, IZEPHierarchy** hierarchy) override;

 private:
  ~ZEPHierarchicalSort() override;

  // True when `hierarchy` was computed from `graph` as it is now.
  static bool IsCurrent(ZEPHierarchy& hierarchy, IZEPGraph* graph);
  // The sort of one graph into `hierarchy`, which Reset has emptied.
  // `previous` holds the references of the last sort, released as the nodes are placed again.
  ZEPResult Sort(IZEPGraph* graph, ZEPHierarchy& hierarchy, std::vector<ZEPPtr<IZEPNode>>& previous);
  // SortAllGraphs for one graph: the subgraphs of its nodes first. `path` holds the graphs being
  // sorted further up, so that a graph nested in itself ends the descent.
  ZEPResult SortNested(IZEPGraph* graph, const Messages& messages, std::vector<IZEPGraph*>& path);
  // Lets go of the nodes of hierarchies whose graph is gone; amortised over the sorts.
  void ReleaseAbandoned() noexcept;

  IZEPContext* context_;
  // Keys are compared, never dereferenced.
  std::unordered_map<const IZEPGraph*, std::unique_ptr<ZEPHierarchy>> cache_;
  std::size_t sortsSinceRelease_ = 0;
  std::size_t releaseAtSize_ = 0;
};

// Creates a sort with count 1; the same contract as CreateGraphModel: S_OK and the object
// whenever one exists (the caller releases it when `constructionResult` is a failure),
// E_OUTOFMEMORY and null when none could be made.
ZEPResult CreateHierarchicalSort(IZEPContext* context, ZEPHierarchicalSort** sort,
                                 ZEPResult* constructionResult) noexcept;

}  // namespace zep
