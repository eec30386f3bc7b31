// The layered layout of the reference host: data flows from left to right.
//
//   zephost::LayeredLayout layout;
//   ZEPResult result = zephost::LayOutModel(context, {}, layout);
//   for (const zephost::LayeredGraph& graph : layout.graphs) ... graph.nodes[i].x ...
//
// Each node stands in the column of its level of the hierarchical sort (the context's service
// GUID_89C9E2A4); nodes that the sort leaves out (those without edges) stand in the first column.
// The order within a column comes from barycentre sweeps that reduce edge crossings, and the
// heights leave room for every port of a node. The positions (the top-left corners of the boxes,
// as whole numbers) go into "x_position" and "y_position" of every node; "custom_x_position" and
// "custom_y_position" stay as they are. Graphs held by subgraph nodes are laid out too, each in
// coordinates of its own from (0, 0).
//
// Built on the public interfaces only: any host that has a graph model and its sort can use it.
// The cost is linear in nodes and edges but for sorting each column once per sweep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zep/base.h"
#include "zep/layout.h"
#include "zep/model.h"
#include "zephost/host.h"

namespace zephost {

struct LayeredLayoutOptions {
  std::uint32_t sweeps = 4;    // barycentre passes, each one down the columns and one up
  bool subgraphs = true;       // also lay out the graphs that subgraph nodes hold
  bool store = true;           // write "x_position" and "y_position"
  double columnGap = 120;      // between the widest box of a column and the next column
  double rowGap = 24;          // between two boxes of a column
  double bendGap = 10;         // the room of an edge that passes a column
  double headerHeight = 36;    // the node's title above its ports
  double portPitch = 18;       // the height each port needs
  double minWidth = 120;
  double charWidth = 7;        // of the title and port texts, for the box width
  double maxWidth = 480;
  double originX = 0;          // added to the stored positions, not to the results
  double originY = 0;
};

struct LayeredPoint {
  double x;
  double y;
};

struct LayeredNode {
  IZEPNode* node = nullptr;  // borrowed, valid while the graph has not changed
  std::int32_t level = 0;    // the column
  std::uint32_t order = 0;   // the place in the column, from the top
  double x = 0;              // top-left corner
  double y = 0;
  double width = 0;
  double height = 0;
  std::uint32_t inputs = 0;   // port counts
  std::uint32_t outputs = 0;
};

// An edge between two nodes of the graph, by their places in LayeredGraph::nodes.
struct LayeredEdge {
  IZEPEdge* edge = nullptr;  // borrowed
  std::uint32_t source = 0;
  std::uint32_t target = 0;
  std::uint32_t sourcePort = 0;
  std::uint32_t targetPort = 0;
  // An edge over more than one column bends: LayeredGraph::bends[firstBend] onwards, bendCount
  // points from the source's side to the target's, between the two port points.
  std::uint32_t firstBend = 0;
  std::uint32_t bendCount = 0;
};

struct LayeredGraph {
  IZEPGraph* graph = nullptr;    // borrowed
  IZEPNode* holder = nullptr;    // the subgraph node that holds the graph, or null
  std::int32_t levelCount = 0;   // the columns
  std::vector<LayeredNode> nodes;  // column by column, each from the top
  std::vector<LayeredEdge> edges;  // in the graph's edge order; edges without both ends are left out
  std::vector<LayeredPoint> bends;
  std::uint64_t crossings = 0;     // between neighbouring columns, bends included
  double width = 0;              // extent of the boxes from (0, 0)
  double height = 0;
};

struct LayeredLayout {
  std::vector<LayeredGraph> graphs;  // top-level graphs in model order, each followed by those it holds
};

// The point where an edge meets port `index` of a node: inputs on the left side, outputs on the
// right side, one port pitch each below the title.
ZEPHOST_API LayeredPoint InputPortPoint(const LayeredNode& node, std::uint32_t index,
                                        const LayeredLayoutOptions& options = {});
ZEPHOST_API LayeredPoint OutputPortPoint(const LayeredNode& node, std::uint32_t index,
                                         const LayeredLayoutOptions& options = {});

// One graph (and with options.subgraphs, what it holds) appended to `out`. Failures are returned
// and reported to the context's debug message sink: E_INVALIDARG for a null graph or context,
// E_NOINTERFACE when the context holds no sort or no graph model, the sort's own failure,
// E_OUTOFMEMORY. Positions written before a failure stay.
ZEPHOST_API ZEPResult LayOutGraph(IZEPContext* context, IZEPGraph* graph, const LayeredLayoutOptions& options,
                                  LayeredLayout& out);

// Every top-level graph of the context's graph model.
ZEPHOST_API ZEPResult LayOutModel(IZEPContext* context, const LayeredLayoutOptions& options, LayeredLayout& out);

// The line of an edge as drawn: its source's port point, its bends, its target's port point.
ZEPHOST_API std::vector<LayeredPoint> EdgeLine(const LayeredGraph& graph, const LayeredEdge& edge,
                                               const LayeredLayoutOptions& options = {});

// Crossings of the drawn lines of a laid-out graph, counted segment pair by segment pair (lines
// that share a node do not count): meant for small graphs and tests, quadratic in edges.
ZEPHOST_API std::uint64_t CountLineCrossings(const LayeredGraph& graph, const LayeredLayoutOptions& options = {});

// The layered layout as one of the host's layouts ("layouts", GUID_EF79EDD9), with the GUI action
// "Layered Layout": Compute lays out every graph of the context's graph model (and the graphs
// their subgraph nodes hold), each from (0, 0); ComputeGraph one graph (and what it holds) with
// its stored positions moved by `origin` (null: (0, 0)). The bounding box is the union of the
// extents of the graphs of the last Compute or ComputeGraph. The layout does not reference the
// context, which must outlive it (a registry in the context may hold the layout).
inline constexpr std::uint64_t kLayeredLayoutId = 0x10002;
ZEPHOST_API ZEPPtr<IZEPLayout> CreateLayeredLayout(IZEPContext* context, const LayeredLayoutOptions& options = {});

}  // namespace zephost
