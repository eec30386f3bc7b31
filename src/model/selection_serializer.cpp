#include "model/selection_serializer.h"

#include "foundation/guard.h"
#include "zep/guids.h"

namespace zep {

ZEPSelectionSerializer::ZEPSelectionSerializer(IZEPGraphModel* model, ZEPResult* result) : model_(model) {
  ZEPResult constructed = E_INVALIDARG;
  if (model_ != nullptr) {
    constructed = model_->QueryObject(&GUID_F9E67198, idManager_.PutVoid());
    if (ZEPSucceeded(constructed)) model_->QueryObject(&GUID_A37D412B, propertyManager_.PutVoid());
  }
  if (result != nullptr) *result = constructed;
}

ZEPSelectionSerializer::~ZEPSelectionSerializer() = default;

ZEPResult ZEPSelectionSerializer::RenderGraph(IZEPGraph* graph, std::string& /*text*/) {
  return graph == nullptr ? E_INVALIDARG : E_FAIL;
}

ZEPResult ZEPSelectionSerializer::RenderNode(IZEPNode* node, bool /*embed*/, std::string& /*text*/) {
  return node == nullptr ? E_INVALIDARG : E_FAIL;
}

ZEPResult ZEPSelectionSerializer::RenderEdge(IZEPEdge* edge, std::string& /*text*/) {
  return edge == nullptr ? E_INVALIDARG : E_FAIL;
}

ZEPResult ZEPSelectionSerializer::Paste(const char* text, GUID* /*kind*/, void** object) {
  if (!ResetOut(object) || text == nullptr) return E_INVALIDARG;
  return E_FAIL;
}

}  // namespace zep
