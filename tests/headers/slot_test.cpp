// The slot of every operation that the interface tables number, read from the compiler's
// virtual tables: a host calls the module through these numbers, so an operation declared out
// of order is a broken contract even though everything compiles.
#include <gtest/gtest.h>

#include "slot_check.h"
#include "zep/zep.h"

namespace {

using zep::test::ExpectSlots;

// This test pins the whole table from 0 to 19, and it is the one place here that names the
// counting operations AddRef, Release and GetRefCount at 0 to 2. The lists for the other counted
// interfaces start at 3, after the same three places.
TEST(Slots, GraphModel) {
  // Virtual functions take their places in declaration order, so one new operation declared before
  // Paste would move Paste from 11 to 12 and every later one with it, down to EnumGraphs at 20. A
  // virtual destructor takes places too, two of them under the Itanium C++ ABI, so adding one
  // ahead of these operations would shift them as well.
  ExpectSlots({
      ZEP_SLOT(IZEPGraphModel, AddRef, 0),
      ZEP_SLOT(IZEPGraphModel, Release, 1),
      ZEP_SLOT(IZEPGraphModel, GetRefCount, 2),
      ZEP_SLOT(IZEPGraphModel, GetName, 3),
      ZEP_SLOT(IZEPGraphModel, Load, 4),
      ZEP_SLOT(IZEPGraphModel, Save, 5),
      ZEP_SLOT(IZEPGraphModel, CreateInstance, 6),
      ZEP_SLOT(IZEPGraphModel, QueryObject, 7),
      ZEP_SLOT(IZEPGraphModel, Clear, 8),
      ZEP_SLOT(IZEPGraphModel, LoadConfiguration, 9),
      ZEP_SLOT(IZEPGraphModel, SetName, 10),
      ZEP_SLOT(IZEPGraphModel, Paste, 11),
      ZEP_SLOT(IZEPGraphModel, AddGraph, 12),
      ZEP_SLOT(IZEPGraphModel, FindGraphByGraphmlId, 13),
      ZEP_SLOT(IZEPGraphModel, FindGraphByName, 14),
      ZEP_SLOT(IZEPGraphModel, RemoveGraph, 15),
      ZEP_SLOT(IZEPGraphModel, SetFlags, 16),
      ZEP_SLOT(IZEPGraphModel, ClearFlags, 17),
      ZEP_SLOT(IZEPGraphModel, GetFlags, 18),
      ZEP_SLOT(IZEPGraphModel, EnumGraphs, 19),
  });
}

// A number means something only together with its interface: slot 3 is GetId here but GetName on
// the graph model, and GetName sits at 4 here and at 7 on a node. Calling through a pointer of the
// wrong interface therefore runs a different operation without any error from the compiler.
TEST(Slots, Graph) {
  // The lookups are not in a regular order: by id the node comes first (25, then 26), by GraphML
  // id the edge comes first (27, then 28). Swapping the last two to match the first pair would
  // still compile, but would exchange their numbers.
  ExpectSlots({
      ZEP_SLOT(IZEPGraph, GetId, 3),
      ZEP_SLOT(IZEPGraph, GetName, 4),
      ZEP_SLOT(IZEPGraph, GetGraphModel, 5),
      ZEP_SLOT(IZEPGraph, SetName, 6),
      ZEP_SLOT(IZEPGraph, GetText, 7),
      ZEP_SLOT(IZEPGraph, GetGraphmlId, 8),
      ZEP_SLOT(IZEPGraph, IsSubgraph, 9),
      ZEP_SLOT(IZEPGraph, GetFlags, 10),
      ZEP_SLOT(IZEPGraph, SetFlags, 11),
      ZEP_SLOT(IZEPGraph, ClearFlags, 12),
      ZEP_SLOT(IZEPGraph, CollapseToSubgraph, 13),
      ZEP_SLOT(IZEPGraph, CollapseToSubgraphNoResult, 14),
      ZEP_SLOT(IZEPGraph, ExpandSubgraphNode, 15),
      ZEP_SLOT(IZEPGraph, ExpandSubgraphNodeNoResult, 16),
      ZEP_SLOT(IZEPGraph, AddSubgraph, 17),
      ZEP_SLOT(IZEPGraph, GetParent, 18),
      ZEP_SLOT(IZEPGraph, AddNode, 19),
      ZEP_SLOT(IZEPGraph, RemoveNode, 20),
      ZEP_SLOT(IZEPGraph, AddEdge, 21),
      ZEP_SLOT(IZEPGraph, RemoveEdge, 22),
      ZEP_SLOT(IZEPGraph, CreateInstance, 23),
      ZEP_SLOT(IZEPGraph, Clear, 24),
      ZEP_SLOT(IZEPGraph, GetNodeById, 25),
      ZEP_SLOT(IZEPGraph, GetEdgeById, 26),
      ZEP_SLOT(IZEPGraph, GetEdgeByGraphmlId, 27),
      ZEP_SLOT(IZEPGraph, GetNodeByGraphmlId, 28),
      ZEP_SLOT(IZEPGraph, GetNodeCount, 29),
      ZEP_SLOT(IZEPGraph, GetEdgeCount, 30),
  });
}

// Reserved19 has to stay declared even if nothing calls it, because it keeps place 19 between
// AddPort and RemovePort. Without it the twelve operations from RemovePort on would each drop by
// one, so that RemovePort would answer at 19 and EnumOutgoingEdges at 30 instead of 31.
TEST(Slots, Node) {
  ExpectSlots({
      ZEP_SLOT(IZEPNode, GetId, 3),
      ZEP_SLOT(IZEPNode, GetGraphmlId, 4),
      ZEP_SLOT(IZEPNode, GetPlugin, 5),
      ZEP_SLOT(IZEPNode, GetType, 6),
      ZEP_SLOT(IZEPNode, GetName, 7),
      ZEP_SLOT(IZEPNode, GetUserData, 8),
      ZEP_SLOT(IZEPNode, GetText, 9),
      ZEP_SLOT(IZEPNode, GetGraph, 10),
      ZEP_SLOT(IZEPNode, GetSubgraph, 11),
      ZEP_SLOT(IZEPNode, SetName, 12),
      ZEP_SLOT(IZEPNode, SetType, 13),
      ZEP_SLOT(IZEPNode, SetUserData, 14),
      ZEP_SLOT(IZEPNode, SetSubgraph, 15),
      ZEP_SLOT(IZEPNode, SetInputPortCount, 16),
      ZEP_SLOT(IZEPNode, SetOutputPortCount, 17),
      ZEP_SLOT(IZEPNode, AddPort, 18),
      ZEP_SLOT(IZEPNode, Reserved19, 19),
      ZEP_SLOT(IZEPNode, RemovePort, 20),
      ZEP_SLOT(IZEPNode, RemoveLastPort, 21),
      ZEP_SLOT(IZEPNode, GetInputPort, 22),
      ZEP_SLOT(IZEPNode, GetOutputPort, 23),
      ZEP_SLOT(IZEPNode, GetInputPortCount, 24),
      ZEP_SLOT(IZEPNode, GetOutputPortCount, 25),
      ZEP_SLOT(IZEPNode, GetIncomingEdgeCount, 26),
      ZEP_SLOT(IZEPNode, GetOutgoingEdgeCount, 27),
      ZEP_SLOT(IZEPNode, EnumPredecessors, 28),
      ZEP_SLOT(IZEPNode, EnumSuccessors, 29),
      ZEP_SLOT(IZEPNode, EnumIncomingEdges, 30),
      ZEP_SLOT(IZEPNode, EnumOutgoingEdges, 31),
  });
}

// The order does not group getters with their setters: GetName and GetDataType are at 5 and 6,
// their setters at 19 and 20, and GetConnectionCount at 18 stands among the setters, far from
// GetEdgeCount at 7. Sorting the declarations by property would renumber most of the interface.
TEST(Slots, Port) {
  ExpectSlots({
      ZEP_SLOT(IZEPPort, GetIndex, 3),
      ZEP_SLOT(IZEPPort, GetDirection, 4),
      ZEP_SLOT(IZEPPort, GetName, 5),
      ZEP_SLOT(IZEPPort, GetDataType, 6),
      ZEP_SLOT(IZEPPort, GetEdgeCount, 7),
      ZEP_SLOT(IZEPPort, GetNode, 8),
      ZEP_SLOT(IZEPPort, GetAliasNodeId, 9),
      ZEP_SLOT(IZEPPort, GetAliasPortIndex, 10),
      ZEP_SLOT(IZEPPort, GetOuterPortIndex, 11),
      ZEP_SLOT(IZEPPort, GetFlags, 12),
      ZEP_SLOT(IZEPPort, SetFlags, 13),
      ZEP_SLOT(IZEPPort, ClearFlags, 14),
      ZEP_SLOT(IZEPPort, SetAliasNodeId, 15),
      ZEP_SLOT(IZEPPort, SetAliasPortIndex, 16),
      ZEP_SLOT(IZEPPort, SetOuterPortIndex, 17),
      ZEP_SLOT(IZEPPort, GetConnectionCount, 18),
      ZEP_SLOT(IZEPPort, SetName, 19),
      ZEP_SLOT(IZEPPort, SetDataType, 20),
      ZEP_SLOT(IZEPPort, AttachEdge, 21),
      ZEP_SLOT(IZEPPort, DetachEdge, 22),
      ZEP_SLOT(IZEPPort, EnumEdges, 23),
  });
}

// A new edge operation can go only after SetUserData, at 16, if the numbers below are to hold.
// Appending it there moves none of these entries, so it needs an entry of its own here before its
// number is pinned too.
TEST(Slots, Edge) {
  ExpectSlots({
      ZEP_SLOT(IZEPEdge, GetId, 3),
      ZEP_SLOT(IZEPEdge, GetGraphmlId, 4),
      ZEP_SLOT(IZEPEdge, GetName, 5),
      ZEP_SLOT(IZEPEdge, GetUserData, 6),
      ZEP_SLOT(IZEPEdge, GetSourceNode, 7),
      ZEP_SLOT(IZEPEdge, GetTargetNode, 8),
      ZEP_SLOT(IZEPEdge, GetSourcePortIndex, 9),
      ZEP_SLOT(IZEPEdge, GetTargetPortIndex, 10),
      ZEP_SLOT(IZEPEdge, GetGraph, 11),
      ZEP_SLOT(IZEPEdge, GetText, 12),
      ZEP_SLOT(IZEPEdge, SetSource, 13),
      ZEP_SLOT(IZEPEdge, SetTarget, 14),
      ZEP_SLOT(IZEPEdge, SetUserData, 15),
  });
}

// Five interfaces share this list, and since every one has its own table, the numbers start again
// at 3 for each. Clone and GetCount are at 5 and 6 in all of them, but the first two places
// differ: a call meant for GetNext of a descriptor enumerator, slot 3, would land on GetFirst if
// made on a node, edge or graph enumerator.
TEST(Slots, Enumerators) {
  ExpectSlots({
      ZEP_SLOT(IZEPNodeEnum, GetFirst, 3),
      ZEP_SLOT(IZEPNodeEnum, GetNext, 4),
      ZEP_SLOT(IZEPNodeEnum, Clone, 5),
      ZEP_SLOT(IZEPNodeEnum, GetCount, 6),
      ZEP_SLOT(IZEPEdgeEnum, GetFirst, 3),
      ZEP_SLOT(IZEPEdgeEnum, GetNext, 4),
      ZEP_SLOT(IZEPEdgeEnum, Clone, 5),
      ZEP_SLOT(IZEPEdgeEnum, GetCount, 6),
      ZEP_SLOT(IZEPGraphEnum, GetFirst, 3),
      ZEP_SLOT(IZEPGraphEnum, GetNext, 4),
      ZEP_SLOT(IZEPGraphEnum, Clone, 5),
      ZEP_SLOT(IZEPGraphEnum, GetCount, 6),
      // The descriptor enumerators declare GetNext first.
      ZEP_SLOT(IZEPNodeDescriptorEnum, GetNext, 3),
      ZEP_SLOT(IZEPNodeDescriptorEnum, GetFirst, 4),
      ZEP_SLOT(IZEPNodeDescriptorEnum, Clone, 5),
      ZEP_SLOT(IZEPNodeDescriptorEnum, GetCount, 6),
      ZEP_SLOT(IZEPPropertyDescriptorEnum, GetNext, 3),
      ZEP_SLOT(IZEPPropertyDescriptorEnum, GetFirst, 4),
      ZEP_SLOT(IZEPPropertyDescriptorEnum, Clone, 5),
      ZEP_SLOT(IZEPPropertyDescriptorEnum, GetCount, 6),
  });
}

// The operations called Event plus a number carry their own slot in the name, from Event4 at 4 to
// Event30 at 30, so moving one would also make its name wrong. The property operations change
// order between their two groups: the Changing group runs graph, edge, node (24 to 26), the
// Removed group edge, node, graph (27 to 29).
TEST(Slots, Notification) {
  ExpectSlots({
      ZEP_SLOT(IMURModelNotification, GetName, 3),
      ZEP_SLOT(IMURModelNotification, Event4, 4),
      ZEP_SLOT(IMURModelNotification, Event5, 5),
      ZEP_SLOT(IMURModelNotification, Event6, 6),
      ZEP_SLOT(IMURModelNotification, Event7, 7),
      ZEP_SLOT(IMURModelNotification, SubgraphCreated, 8),
      ZEP_SLOT(IMURModelNotification, SubgraphExpanding, 9),
      ZEP_SLOT(IMURModelNotification, GraphAdded, 10),
      ZEP_SLOT(IMURModelNotification, EdgeAdded, 11),
      ZEP_SLOT(IMURModelNotification, Event12, 12),
      ZEP_SLOT(IMURModelNotification, NodeAdded, 13),
      ZEP_SLOT(IMURModelNotification, GraphRemoved, 14),
      ZEP_SLOT(IMURModelNotification, EdgeRemoving, 15),
      ZEP_SLOT(IMURModelNotification, Event16, 16),
      ZEP_SLOT(IMURModelNotification, NodeRemoving, 17),
      ZEP_SLOT(IMURModelNotification, ModelCleared, 18),
      ZEP_SLOT(IMURModelNotification, GraphCleared, 19),
      ZEP_SLOT(IMURModelNotification, GraphRenamed, 20),
      ZEP_SLOT(IMURModelNotification, Event21, 21),
      ZEP_SLOT(IMURModelNotification, Event22, 22),
      ZEP_SLOT(IMURModelNotification, Event23, 23),
      ZEP_SLOT(IMURModelNotification, GraphPropertyChanging, 24),
      ZEP_SLOT(IMURModelNotification, EdgePropertyChanging, 25),
      ZEP_SLOT(IMURModelNotification, NodePropertyChanging, 26),
      ZEP_SLOT(IMURModelNotification, EdgePropertyRemoved, 27),
      ZEP_SLOT(IMURModelNotification, NodePropertyRemoved, 28),
      ZEP_SLOT(IMURModelNotification, GraphPropertyRemoved, 29),
      ZEP_SLOT(IMURModelNotification, Event30, 30),
      ZEP_SLOT(IMURModelNotification, BackwardCompatibility, 31),
      ZEP_SLOT(IMURModelNotification, SetSuppressed, 32),
      ZEP_SLOT(IMURModelNotification, IsSuppressed, 33),
  });
}

// ReadFile and WriteFile are both at 4 because reader and writer are separate interfaces with
// separate tables. ReadBuffer at 5 has no counterpart in the writer's list.
TEST(Slots, Persistence) {
  ExpectSlots({
      ZEP_SLOT(IZEPFileReader, GetExtension, 3),
      ZEP_SLOT(IZEPFileReader, ReadFile, 4),
      ZEP_SLOT(IZEPFileReader, ReadBuffer, 5),
      ZEP_SLOT(IZEPFileWriter, GetExtension, 3),
      ZEP_SLOT(IZEPFileWriter, WriteFile, 4),
      ZEP_SLOT(IZEPGraphmlHelper, ImportSubgraphs, 3),
  });
}

// Two numbering bases meet in this list: the layout's own operations start at 3, the GUI action's
// at 0. Putting the counting operations in front of the action would move all seven of its texts
// by three, GetName to 3 and GetExtraText to 9. As it stands, slot 1, which is Release on a
// counted interface, is GetCategory on the action.
TEST(Slots, Layout) {
  ExpectSlots({
      ZEP_SLOT(IZEPLayout, GetLayoutId, 3),
      ZEP_SLOT(IZEPLayout, GetBoundingBox, 4),
      ZEP_SLOT(IZEPLayout, Compute, 5),
      ZEP_SLOT(IZEPLayout, ComputeGraph, 6),
      ZEP_SLOT(IZEPLayout, QueryGuiAction, 7),
      // The GUI action is not counted: its texts start at slot 0.
      ZEP_SLOT(IZEPGuiAction, GetName, 0),
      ZEP_SLOT(IZEPGuiAction, GetCategory, 1),
      ZEP_SLOT(IZEPGuiAction, GetToolTip, 2),
      ZEP_SLOT(IZEPGuiAction, GetDescription, 3),
      ZEP_SLOT(IZEPGuiAction, GetIconName, 4),
      ZEP_SLOT(IZEPGuiAction, GetShortName, 5),
      ZEP_SLOT(IZEPGuiAction, GetExtraText, 6),
  });
}

}  // namespace
