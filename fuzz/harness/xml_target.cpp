// The host's XML adapter: loading a text or a file, the parse step, and every read a caller
// makes of the tree. A document that parses must also save and parse again. The read index of
// loaded documents must agree with the strict check and with pugixml's tree on every input.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "harness_support.h"
#include "xml_index_compare.h"
#include "zep/xml.h"

namespace {

// Reads everything a reader may ask of the tree, without recursion (the tree may be deep);
// returns the depth of the tree. `answers`, when given, gets every answer in the order asked.
std::size_t Walk(IZEPXMLElement* root, std::string* answers = nullptr) {
  static const char* const kAttributes[] = {"id", "name", "key", "plugin", "type", "offset", "count"};
  std::vector<std::pair<IZEPXMLElement*, std::size_t>> pending{{root, 1}};
  std::size_t depth = 0;
  // The inner text of an element covers its whole subtree: asked of every element of a deep
  // tree it would make the harness, not the adapter, quadratic.
  std::size_t innerTexts = 64;
  while (!pending.empty()) {
    const auto [element, level] = pending.back();
    pending.pop_back();
    depth = std::max(depth, level);
    const auto note = [&](ZEPResult result, const char* text) {
      if (answers == nullptr) return;
      *answers += std::to_string(result);
      *answers += ':';
      if (text != nullptr) *answers += text;
      *answers += '\0';
    };
    note(S_OK, element->GetName());
    const char* text = nullptr;
    note(element->GetText(&text), text);
    if (innerTexts > 0) {
      --innerTexts;
      note(element->GetInnerText(&text), text);
    }
    for (const char* name : kAttributes) note(element->GetAttribute(name, &text), text);
    ZEPPtr<IZEPXMLElementList> children;
    if (element->GetChildElements(nullptr, 0, 0, children.GetAddressOf()) != S_OK || !children) continue;
    (void)children->GetCount();
    IZEPXMLElement* child = nullptr;
    for (ZEPResult r = children->GetFirst(&child); r == S_OK; r = children->GetNext(&child)) {
      pending.emplace_back(child, level + 1);
    }
  }
  return depth;
}

// Parses a loaded document and walks it; the depth of its tree, 0 when it did not parse.
std::size_t ParseAndWalk(IZEPXMLDocument* document, std::string* answers = nullptr) {
  if (document == nullptr || ZEPFailed(document->Parse())) return 0;
  IZEPXMLElement* root = nullptr;
  if (ZEPFailed(document->GetRootElement(&root)) || root == nullptr) return 0;
  return Walk(root, answers);
}

IZEPXMLElement* Root(IZEPXMLDocument* document) {
  IZEPXMLElement* root = nullptr;
  return ZEPSucceeded(document->GetRootElement(&root)) ? root : nullptr;
}

// Saved files are indented by depth, so a deep tree saves quadratically large.
constexpr std::size_t kMaxSavedDepth = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zephost::ReferenceContext host = zepfuzz::SilentHost();
  ZEPPtr<IZEPXMLParser> parser = zephost::QueryService<IZEPXMLParser>(host.context.Get(), GUID_53728FD3);
  if (!parser) std::abort();

  zephost::detail::XmlIndex index;
  if (const std::string difference =
          xmlindextest::CompareWithIndex(std::string_view(reinterpret_cast<const char*>(data), size), index);
      !difference.empty()) {
    std::fprintf(stderr, "the index differs: %s\n", difference.c_str());
    std::abort();
  }

  // As a text (cut at a NUL byte, as the C interface sees it) ...
  const std::string text = zepfuzz::AsText(data, size);
  ZEPPtr<IZEPXMLDocument> fromText;
  if (ZEPSucceeded(parser->LoadBuffer(text.c_str(), fromText.GetAddressOf()))) ParseAndWalk(fromText.Get());

  // ... and as a file with every byte.
  const std::string path = zepfuzz::ScratchPath("input.xml");
  zepfuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  ZEPPtr<IZEPXMLDocument> fromFile;
  std::size_t depth = 0;
  std::string loaded;
  if (ZEPSucceeded(parser->LoadFile(path.c_str(), fromFile.GetAddressOf())) &&
      (depth = ParseAndWalk(fromFile.Get(), &loaded)) > 0 && depth <= kMaxSavedDepth) {
    // What the adapter accepted it must be able to write so that it reads back.
    const std::string saved = zepfuzz::ScratchPath("saved.xml");
    if (ZEPSucceeded(fromFile->SaveFile(saved.c_str()))) {
      // The save turned the loaded document into a tree, which answers as the index did.
      std::string afterSave;
      if (Walk(Root(fromFile.Get()), &afterSave) != depth || afterSave != loaded) {
        std::fprintf(stderr, "the saved document answers otherwise than it did when loaded\n");
        std::abort();
      }
      ZEPPtr<IZEPXMLDocument> again;
      if (ZEPFailed(parser->LoadFile(saved.c_str(), again.GetAddressOf())) || ParseAndWalk(again.Get()) == 0) std::abort();
    }
  }
  return 0;
}
