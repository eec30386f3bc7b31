// ZEPSelectionSerializer: renders graphs, nodes and edges as copy-and-paste text and reads such
// text back into new objects. One belongs to the model and one to each graph; nodes and edges
// make theirs when they are first rendered.
#pragma once

#include <string>

#include "zep/base.h"
#include "zep/model.h"
#include "zep/property.h"
#include "zep/ptr.h"

namespace zep {

class ZEPSelectionSerializer {
 public:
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
  IZEPGraphModel* model_;
  ZEPPtr<IZEPIdManager> idManager_;
  ZEPPtr<IZEPPropertyManager> propertyManager_;
};

}  // namespace zep
