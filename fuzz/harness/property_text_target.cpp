// The text forms of property values. The first byte of an input picks the data type (and
// whether the property has a narrow range), the rest is the text. A text that is accepted must
// give a text form that is accepted again, reads back as the same value and renders the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "harness_support.h"
#include "zep/property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const zephost::ReferenceContext host = zepfuzz::SilentHost();
  static ZEPPtr<IZEPGraphModel> model = [] {
    ZEPPtr<IZEPGraphModel> created;
    if (ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, created.GetAddressOf()) != S_OK) std::abort();
    return created;
  }();
  static ZEPPtr<IZEPPropertyManager> manager = [] {
    ZEPPtr<IZEPPropertyManager> found;
    if (ZEPFailed(model->QueryObject(&GUID_A37D412B, found.PutVoid())) || !found) std::abort();
    return found;
  }();

  const std::int32_t dataType = static_cast<std::int32_t>(data[0] % 18) - 1;  // -1 .. 16
  const bool ranged = (data[0] / 18) % 2 == 1;
  const std::string text = zepfuzz::AsText(data + 1, size - 1);

  // One property per data type and range choice, so that no input changes another's property.
  const std::string name = "p" + std::to_string(dataType + 1) + (ranged ? "r" : "");
  IZEPProperty* property = nullptr;
  if (ZEPFailed(manager->CreateProperty("all::graph::fuzz", name.c_str(), &property)) || property == nullptr) std::abort();
  if (property->GetDataType() != dataType) {
    property->SetDataType(dataType);
    if (ranged) (void)property->SetRange(-100.0, 100.0);
    if (dataType == 12) {
      (void)property->AddMappedString("0", "zero");
      (void)property->AddMappedString("1", "one");
    }
  }

  ZEPPtr<IZEPGraph> graph;
  if (ZEPFailed(model->CreateInstance(&GUID_B6F8548B, graph.PutVoid())) || !graph) std::abort();
  if (ZEPFailed(graph->SetPropertyValueText("all::graph::fuzz", name.c_str(), text.c_str()))) return 0;
  const char* first = nullptr;
  if (ZEPFailed(graph->GetPropertyValueText("all::graph::fuzz", name.c_str(), &first)) || first == nullptr) return 0;
  const std::string written(first);
  ZEPPropertyValue value{0, nullptr, 0};
  if (ZEPFailed(graph->GetPropertyValue(property, &value))) std::abort();
  const std::uint64_t bits = value.rawValue;
  if (ZEPFailed(graph->SetPropertyValueText("all::graph::fuzz", name.c_str(), written.c_str()))) std::abort();
  if (ZEPFailed(graph->GetPropertyValue(property, &value))) std::abort();
  if (value.valueKind != ZEP_VALUE_TEXT && value.rawValue != bits) std::abort();
  const char* second = nullptr;
  if (ZEPFailed(graph->GetPropertyValueText("all::graph::fuzz", name.c_str(), &second)) || second == nullptr ||
      written != second) {
    std::abort();
  }
  return 0;
}
