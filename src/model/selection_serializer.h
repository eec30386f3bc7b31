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
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zep/base.h"
#include "zep/model.h"
#include "zep/property.h"
#include "zep/ptr.h"

namespace zep {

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
  // A new object (one reference for the caller) and its kind.
  ZEPResult Paste(const char* text, GUID* kind, void** object);

 private:
  // What one paste shares with the fresh serialisers it runs for embedded graphs.
  struct PasteLimits {
    int depth = 0;
    std::size_t lookupText = 0;
  };
  enum class EdgeEnds { kFromSelection, kInGraph, kSingle };

  void AppendGraph(IZEPGraph* graph, std::string& out);
  void AppendNode(IZEPNode* node, bool embed, std::string& out);
  void AppendEdge(IZEPEdge* edge, std::string& out);
  // The edge properties of the model, listed once per rendering.
  const std::vector<IZEPProperty*>& EdgeProperties();

  ZEPResult PasteText(std::string_view text, PasteLimits& limits, GUID* kind, void** object);
  ZEPResult PasteGraph(std::string_view content, PasteLimits& limits, IZEPGraph** graph);
  // `oldId` receives the id that the text gives the node.
  ZEPResult PasteNode(std::string_view content, PasteLimits& limits, IZEPNode** node, std::uint32_t* oldId);
  ZEPResult PasteEdge(std::string_view content, EdgeEnds ends, IZEPGraph* graph, IZEPEdge** edge);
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
