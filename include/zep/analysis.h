// Graph analysis: the hierarchical sort of a graph into levels with its cycle roots, and the
// semantic rule check with the rule interface that the library's generic graph rules and the
// host's rule sets implement. Findings go to the host's rule result service (zep/host.h).
#pragma once

#include <cstdint>

#include "zep/base.h"

class IZEPGraph;
class IZEPNode;
class IZEPEdge;
class IZEPNodeEnum;
class IZEPHierarchy;
class IZEPRuleReport;

// ---------------------------------------------------------------------------------------------
// Service GUID_89C9E2A4. A graph is sorted again only after a structural change.

class IZEPHierarchicalSort : public IZEPReference {
 public:
  // 3-4: S_OK or S_FALSE on success. SortAllGraphs sorts every graph of the model, the
  // subgraphs held by their nodes first.
  virtual ZEPResult SortGraph(IZEPGraph* graph) = 0;
  virtual ZEPResult SortAllGraphs() = 0;
  // 5: sorts when needed; the hierarchy is borrowed from the sort.
  virtual ZEPResult GetHierarchy(IZEPGraph* graph, IZEPHierarchy** hierarchy) = 0;

 protected:
  ~IZEPHierarchicalSort() = default;
};

// The levels and cycle roots of one sorted graph. Not counted: owned by the sort. Its node
// pointers are valid until the graph changes.
class IZEPHierarchy {
 public:
  // 0: the highest level + 1.
  virtual std::int32_t GetLevelCount() = 0;
  // 1-2: new enumerators, count 1: a copy of one level in placement order, and a live view of
  // the cycle roots.
  virtual ZEPResult GetNodesAtLevel(std::int32_t level, IZEPNodeEnum** nodes) = 0;
  virtual ZEPResult EnumCycleRoots(IZEPNodeEnum** nodes) = 0;

 protected:
  // 3: only the owning sort destroys its hierarchies.
  virtual ~IZEPHierarchy() = default;
};

// ---------------------------------------------------------------------------------------------
// A rule set: each check files its findings in `report`; a failure stops the check that called
// it.

class IZEPGraphModelRule : public IZEPReference {
 public:
  // 3-5
  virtual ZEPResult CheckGraph(IZEPGraph* graph, IZEPRuleReport* report) = 0;
  virtual ZEPResult CheckEdge(IZEPEdge* edge, IZEPRuleReport* report) = 0;
  virtual ZEPResult CheckNode(IZEPNode* node, IZEPRuleReport* report) = 0;

 protected:
  ~IZEPGraphModelRule() = default;
};

// Service GUID_394D3585: runs the rules of scope "global" and those of a node's plugin (scope =
// plugin name) over graphs, nodes and edges.
class IZEPSemanticRuleCheck : public IZEPReference {
 public:
  // 3-4: AddRule takes over one reference from the caller; RemoveRule hands it back.
  virtual ZEPResult AddRule(const char* scope, IZEPGraphModelRule* rule) = 0;
  virtual ZEPResult RemoveRule(const char* scope, IZEPGraphModelRule* rule) = 0;
  // 5-7: CheckGraph enters the subgraphs of subgraph nodes with child reports.
  virtual ZEPResult CheckGraph(IZEPGraph* graph) = 0;
  virtual ZEPResult CheckNode(IZEPNode* node) = 0;
  virtual ZEPResult CheckEdge(IZEPEdge* edge) = 0;

 protected:
  ~IZEPSemanticRuleCheck() = default;
};
