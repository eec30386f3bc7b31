// Pasting a selection text, as a clipboard would hand it over, into a configured model; what
// the paste produced is added to a graph of the model so that its edges and subgraphs are used.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "harness_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = zepfuzz::AsText(data, size);
  const zephost::ReferenceContext host = zepfuzz::SilentHost();
  ZEPPtr<IZEPGraphModel> model = zepfuzz::ConfiguredModel(host);
  if (!model) return 0;
  GUID kind{};
  void* object = nullptr;
  if (ZEPFailed(model->Paste(text.c_str(), &kind, &object)) || object == nullptr) return 0;
  if (kind == GUID_B6F8548B) {
    auto graph = ZEPPtr<IZEPGraph>::Adopt(static_cast<IZEPGraph*>(object));
    (void)model->AddGraph(graph.Get());
  } else if (kind == GUID_0E8D4F0A) {
    auto node = ZEPPtr<IZEPNode>::Adopt(static_cast<IZEPNode*>(object));
    ZEPPtr<IZEPGraph> graph;
    if (ZEPSucceeded(model->CreateInstance(&GUID_B6F8548B, graph.PutVoid())) && graph) {
      (void)graph->AddNode(node.Get());
      (void)model->AddGraph(graph.Get());
    }
  } else if (kind == GUID_E6C86024) {
    ZEPPtr<IZEPEdge>::Adopt(static_cast<IZEPEdge*>(object));
  } else {
    // A selection: a list of the pasted objects; every interface derives from IZEPReference alone.
    ZEPPtr<IZEPReference>::Adopt(static_cast<IZEPReference*>(object));
  }
  return 0;
}
