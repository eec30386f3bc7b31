// ZEPSelectionSerializer: renders graphs, nodes and edges as copy-and-paste text and reads such
// text back into new objects. One belongs to the model and one to each graph; nodes and edges
// make theirs when they are first rendered.
//
// A pasted text comes from the clipboard and is outside input. Its bounds: a port count may not
// ask for more port records than the text holds; numbers must parse as 32-bit values; graph
// elements nest (a subgraph node embedding its graph) at most kMaxPasteNesting levels deep; and
// the graph texts that one paste takes from the model for subgraph nodes that name their graph
// add up to at most kMaxLookupText characters. A text beyond them fails with
// ZEP_E_INVALID_DATA.
//
// Every element that a paste skips or refuses is reported to the sink given to Paste, with the
// element and the reason: "Paste skipped node (n3): ...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/messages.h"
#include "zep/base.h"
#include "zep/host.h"
#include "zep/model.h"
#include "zep/property.h"
#include "zep/ptr.h"

namespace zep {

class IGraphModelInternal;
class INodeInternal;
struct PastedEdgeRecord;
struct PastedNodeRecord;

class ZEPSelectionSerializer {
 public:
  static constexpr int kMaxPasteNesting = 32;
  static constexpr std::size_t kMaxLookupText = std::size_t{64} << 20;

  // `result` receives the construction result; the model is borrowed.
  ZEPSelectionSerializer(IZEPGraphModel* model, ZEPResult* result);
  ZEPSelectionSerializer(const ZEPSelectionSerializer&) = delete;
  ZEPSelectionSerializer& operator=(const ZEPSelectionSerializer&) = delete;
  ~ZEPSelectionSerializer();

  // Each renders its object into `text`.
  ZEPResult RenderGraph(IZEPGraph* graph, std::string& text);
  ZEPResult RenderNode(IZEPNode* node, bool embed, std::string& text);
  ZEPResult RenderEdge(IZEPEdge* edge, std::string& text);
  // A new object (one reference for the caller) and its kind; `messages` hears of every element
  // left out.
  ZEPResult Paste(const char* text, GUID* kind, void** object, const Messages& messages);

 private:
  // What one paste shares with the fresh serialisers it runs for embedded graphs.
  struct PasteLimits {
    int depth = 0;
    std::size_t lookupText = 0;
    // Why the element at hand was refused: its name and the fault, from the innermost element
    // that found one. Emptied before each element of a selection.
    std::string why;
    // Told of every element skipped at the outermost level.
    Messages messages;
  };
  enum class EdgeEnds { kFromSelection, kInGraph, kSingle };

  void AppendGraph(IZEPGraph* graph, std::string& out);
  void AppendNode(IZEPNode* node, bool embed, std::string& out);
  void AppendEdge(IZEPEdge* edge, std::string& out);
  // The edge properties of the model, listed once per rendering.
  const std::vector<IZEPProperty*>& EdgeProperties();

  // Tells the sink that an element of kind `what` was left out, and why; forgets the reason.
  void Skipped(PasteLimits& limits, std::string_view what, ZEPResult result);
  ZEPResult PasteText(std::string_view text, PasteLimits& limits, GUID* kind, void** object);
  // The nodes and edges of a selection text, as an enumerator; each element that fails is skipped.
  ZEPResult PasteSelection(std::string_view text, PasteLimits& limits, GUID* kind, void** object);
  ZEPResult PasteGraph(std::string_view content, PasteLimits& limits, IZEPGraph** graph);
  // `oldId` receives the id that the text gives the node.
  ZEPResult PasteNode(std::string_view content, PasteLimits& limits, IZEPNode** node, std::uint32_t* oldId);
  // The old id and GraphML id when the id is free, else a fresh numbered name and the old id kept
  // for the edges that name it.
  void AssignNodeIdentity(IZEPNode* node, INodeInternal& internal, IGraphModelInternal& modelInternal,
                          const PastedNodeRecord& record);
  // The graph of a subgraph node: the model's graph that the record names, else the `embedded`
  // graph text; `innerIds` receives that paste's id map.
  ZEPResult PasteNodeGraph(IZEPNode* node, const PastedNodeRecord& record, std::optional<std::string_view> embedded,
                           const std::string& label, PasteLimits& limits, std::map<std::uint32_t, std::uint32_t>& innerIds);
  // The text of the model's graph of GraphML id `graphmlId`, counted against kMaxLookupText.
  ZEPResult CopyNamedGraphText(std::string_view graphmlId, const std::string& label, PasteLimits& limits,
                               std::string& copy);
  ZEPResult PasteEdge(std::string_view content, EdgeEnds ends, IZEPGraph* graph, PasteLimits& limits, IZEPEdge** edge);
  // Connects the ends that the record names: nodes of `graph` by their pasted ids (kInGraph), else
  // nodes of the model's graph that the record names.
  ZEPResult ConnectPastedEdge(IZEPEdge* edge, const PastedEdgeRecord& record, EdgeEnds ends, IZEPGraph* graph,
                              const std::string& label, PasteLimits& limits);
  // A graph text in a fresh serialiser of the same model, one nesting level deeper; `ids`
  // receives that paste's id map.
  ZEPResult PasteNested(std::string_view text, PasteLimits& limits, IZEPGraph** graph,
                        std::map<std::uint32_t, std::uint32_t>& ids);

  IZEPGraphModel* model_;
  ZEPPtr<IZEPIdManager> idManager_;
  ZEPPtr<IZEPPropertyManager> propertyManager_;
  // Old node id -> new node id, emptied at the start of every paste.
  std::map<std::uint32_t, std::uint32_t> pasteIds_;
  // Old ids that were taken already.
  std::map<std::uint32_t, std::uint32_t> refusedIds_;
  std::vector<IZEPProperty*> edgeProperties_;
  bool edgePropertiesListed_ = false;
};

}  // namespace zep
