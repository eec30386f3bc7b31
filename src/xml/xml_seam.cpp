/*
 * Counts a child list and forwards element building to the host XML interface, adding null checks.
 * XmlBuilder::Create needs a document given by Reset beforehand; the other builder calls work on
 * the elements alone and return the host's result unchanged.
 */
#include "xml/xml_seam.h"

#include "foundation/guard.h"

namespace zep {

// ---------------------------------------------------------------------------------------------
// ChildList

std::uint64_t ChildList::Count() noexcept { return list_ ? list_->GetCount() : 0; }

// ---------------------------------------------------------------------------------------------
// XmlBuilder

ZEPResult XmlBuilder::Create(const char* tag, IZEPXMLElement** element) noexcept {
  if (!ResetOut(element)) return E_POINTER;
  if (!document_) return E_UNEXPECTED;
  const ZEPResult result = document_->CreateElement(tag, element);
  // A success code without an element becomes a failure, so callers may use the element after any
  // success.
  if (ZEPSucceeded(result) && *element == nullptr) return E_UNEXPECTED;
  return result;
}

ZEPResult XmlBuilder::Set(IZEPXMLElement* element, const char* name, const char* value) noexcept {
  if (element == nullptr) return E_INVALIDARG;
  return element->SetAttribute(name, value);
}

ZEPResult XmlBuilder::SetText(IZEPXMLElement* element, const char* text) noexcept {
  if (element == nullptr) return E_INVALIDARG;
  return element->SetText(text);
}

ZEPResult XmlBuilder::Append(IZEPXMLElement* parent, IZEPXMLElement* child) noexcept {
  if (parent == nullptr || child == nullptr) return E_INVALIDARG;
  return parent->AppendChild(child);
}

}  // namespace zep
