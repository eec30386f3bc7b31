// The narrow seam between the module's XML formats (GraphML documents, node specification
// files) and the host XML interface: reading attributes, texts and child lists of an element,
// building elements of a new document. The readers and the writer know nothing else of XML, and
// report through the foundation's Messages.
#pragma once

#include <cstdint>

#include "zep/base.h"
#include "zep/host.h"
#include "zep/ptr.h"
#include "zep/xml.h"

namespace zep {

// An element of a loaded document (borrowed from it).
class XmlNode {
 public:
  XmlNode() noexcept = default;
  explicit XmlNode(IZEPXMLElement* element) noexcept : element_(element) {}

  explicit operator bool() const noexcept { return element_ != nullptr; }
  IZEPXMLElement* Get() const noexcept { return element_; }
  // The tag, or null for no element.
  const char* Name() const noexcept { return element_ != nullptr ? element_->GetName() : nullptr; }

  // The attribute's value; ZEP_E_NOT_FOUND when it is absent (an empty value is a value).
  // Inline, as the next two: a read asks millions of times.
  ZEPResult Attribute(const char* name, const char** value) const noexcept {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;
    if (element_ == nullptr) return E_INVALIDARG;
    const ZEPResult result = element_->GetAttribute(name, value);
    if (ZEPSucceeded(result) && *value == nullptr) return ZEP_E_NOT_FOUND;
    return result;
  }
  // The value, or null when absent.
  const char* Attribute(const char* name) const noexcept {
    const char* value = nullptr;
    return ZEPSucceeded(Attribute(name, &value)) ? value : nullptr;
  }
  // The element's own text; ZEP_E_NOT_FOUND when it has none.
  ZEPResult Text(const char** text) const noexcept {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    if (element_ == nullptr) return E_INVALIDARG;
    const ZEPResult result = element_->GetText(text);
    if (ZEPSucceeded(result) && *text == nullptr) return ZEP_E_NOT_FOUND;
    return result;
  }
  // The own text, or null when it has none.
  const char* Text() const noexcept {
    const char* text = nullptr;
    return ZEPSucceeded(Text(&text)) ? text : nullptr;
  }
  // All character content below the element, or null when it has none.
  const char* InnerText() const noexcept {
    if (element_ == nullptr) return nullptr;
    const char* text = nullptr;
    if (ZEPFailed(element_->GetInnerText(&text))) return nullptr;
    return text;
  }

 private:
  IZEPXMLElement* element_ = nullptr;
};

// The direct children of an element with one tag, walked once in document order.
//
//   ChildList nodes;
//   ZEPResult r = nodes.Open(graph, "node");      // ZEP_E_NOT_FOUND: there is none
//   for (XmlNode node; ZEPSucceeded(r) && (r = nodes.Next(node)) == S_OK;) { ... }
//   // r: S_FALSE at the end, or the failure of the list
class ChildList {
 public:
  // Inline, as Next: every element of a read opens lists.
  ZEPResult Open(XmlNode parent, const char* tag) noexcept {
    list_.Reset();
    started_ = false;
    if (!parent) return E_INVALIDARG;
    const ZEPResult result = parent.Get()->GetChildElements(tag, 0, 0, list_.ReleaseAndGetAddressOf());
    if (ZEPFailed(result)) {
      list_.Reset();
      return result;
    }
    return list_ ? result : ZEP_E_NOT_FOUND;
  }
  // S_OK with the next element, S_FALSE after the last, or the list's failure.
  ZEPResult Next(XmlNode& node) noexcept {
    node = XmlNode();
    if (!list_) return S_FALSE;
    IZEPXMLElement* element = nullptr;
    const ZEPResult result = started_ ? list_->GetNext(&element) : list_->GetFirst(&element);
    started_ = true;
    if (result != S_OK) return ZEPFailed(result) ? result : S_FALSE;
    if (element == nullptr) return E_UNEXPECTED;
    node = XmlNode(element);
    return S_OK;
  }
  std::uint64_t Count() noexcept;
  // The next Next starts again at the first element.
  void Rewind() noexcept { started_ = false; }

 private:
  ZEPPtr<IZEPXMLElementList> list_;
  bool started_ = false;
};

// A document being built: elements are created detached and appended in output order.
class XmlBuilder {
 public:
  // Adopts nothing; `document` is shared.
  void Reset(IZEPXMLDocument* document) noexcept { document_ = ZEPPtr<IZEPXMLDocument>::Share(document); }
  IZEPXMLDocument* Document() const noexcept { return document_.Get(); }

  // A new detached element (borrowed from the document).
  ZEPResult Create(const char* tag, IZEPXMLElement** element) noexcept;
  static ZEPResult Set(IZEPXMLElement* element, const char* name, const char* value) noexcept;
  static ZEPResult SetText(IZEPXMLElement* element, const char* text) noexcept;
  static ZEPResult Append(IZEPXMLElement* parent, IZEPXMLElement* child) noexcept;

 private:
  ZEPPtr<IZEPXMLDocument> document_;
};

}  // namespace zep
