// The operations that create and dissolve subgraph nodes: wrapping a whole graph, collapsing a
// selection into a new subgraph and expanding a subgraph node back into its graph. The graph's
// IZEPGraph operations of the same names forward here.
#pragma once

#include "model/model_internal.h"
#include "zep/base.h"
#include "zep/model.h"

namespace zep {

class ZEPGraph;

// Wraps `subgraph` in a new subgraph node of `graph`; its open ports get mirrors.
ZEPResult WrapInSubgraphNode(ZEPGraph& graph, IGraphModelInternal& model, IZEPGraph* subgraph, IZEPNode** subgraphNode);

// Moves the selected nodes of `graph` into a new graph held by a new subgraph node of `graph`;
// `boundaryEdges` lists the edges that now end at that node.
ZEPResult CollapseSelection(ZEPGraph& graph, IGraphModelInternal& model, IZEPNodeEnum* nodes, IZEPEdgeEnum* edges,
                            IZEPNode** subgraphNode, IZEPEdgeEnum** boundaryEdges);

// Puts the content of a subgraph node of `graph` back into `graph` and removes the node.
ZEPResult ExpandIntoGraph(ZEPGraph& graph, IGraphModelInternal& model, IZEPNode* subgraphNode, IZEPNodeEnum** nodes,
                          IZEPEdgeEnum** edges);

}  // namespace zep
