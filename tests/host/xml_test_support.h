// Reading documents of the host's XML parser in tests: parse a text, walk child lists, read
// attributes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zep/ptr.h"
#include "zep/xml.h"

namespace hosttest {

inline ZEPPtr<IZEPXMLDocument> ParseText(IZEPXMLParser* parser, const char* text) {
  ZEPPtr<IZEPXMLDocument> document;
  if (ZEPFailed(parser->LoadBuffer(text, document.GetAddressOf()))) return nullptr;
  if (ZEPFailed(document->Parse())) return nullptr;
  return document;
}

inline IZEPXMLElement* Root(IZEPXMLDocument* document) {
  IZEPXMLElement* root = nullptr;
  EXPECT_EQ(document->GetRootElement(&root), S_OK);
  return root;
}

// The elements of a child list, walked with GetFirst and GetNext.
inline std::vector<IZEPXMLElement*> Children(IZEPXMLElement* parent, const char* tag) {
  std::vector<IZEPXMLElement*> found;
  ZEPPtr<IZEPXMLElementList> list;
  if (ZEPFailed(parent->GetChildElements(tag, 0, 0, list.GetAddressOf()))) return found;
  IZEPXMLElement* element = nullptr;
  for (ZEPResult r = list->GetFirst(&element); r == S_OK; r = list->GetNext(&element)) found.push_back(element);
  EXPECT_EQ(found.size(), list->GetCount());
  return found;
}

inline std::string Attribute(IZEPXMLElement* element, const char* name) {
  const char* value = nullptr;
  return element->GetAttribute(name, &value) == S_OK ? value : "<missing>";
}

}  // namespace hosttest
