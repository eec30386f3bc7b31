// The host XML parser (service GUID_53728FD3) and its documents, elements and element lists.
//
// Documents and lists are released by whoever received them. Elements belong to their document
// and are never released by callers; their AddRef and Release count on the document. Every text
// that an operation returns stays valid until the document is released. A missing attribute and
// a missing child tag fail with ZEP_E_NOT_FOUND; every other failure is some negative code.
#pragma once

#include <cstdint>

#include "zep/base.h"

class IZEPXMLDocument;
class IZEPXMLElement;
class IZEPXMLElementList;

class IZEPXMLParser : public IZEPReference {
 public:
  // 3, 4: read a file or a text into a new document; Parse then checks and builds its tree.
  virtual ZEPResult LoadFile(const char* path, IZEPXMLDocument** document) = 0;
  virtual ZEPResult LoadBuffer(const char* text, IZEPXMLDocument** document) = 0;
  // 5: a new empty document, ready for elements.
  virtual ZEPResult CreateDocument(IZEPXMLDocument** document) = 0;

 protected:
  ~IZEPXMLParser() = default;
};

class IZEPXMLDocument : public IZEPReference {
 public:
  // 3: a detached element of this document (borrowed).
  virtual ZEPResult CreateElement(const char* tag, IZEPXMLElement** element) = 0;
  virtual ZEPResult Reserved4() = 0;
  virtual ZEPResult Reserved5() = 0;
  // 6: writes the whole tree; an existing file is replaced only by a complete new one.
  virtual ZEPResult SaveFile(const char* path) = 0;
  // 7: checks and builds the tree of a loaded document; ZEP_E_INVALID_DATA for malformed input.
  virtual ZEPResult Parse() = 0;
  virtual ZEPResult Reserved8() = 0;
  virtual ZEPResult Reserved9() = 0;
  virtual ZEPResult Reserved10() = 0;
  virtual ZEPResult Reserved11() = 0;
  // 12, 13: the document element, whatever its tag (borrowed).
  virtual ZEPResult SetRootElement(IZEPXMLElement* element) = 0;
  virtual ZEPResult GetRootElement(IZEPXMLElement** element) = 0;

 protected:
  ~IZEPXMLDocument() = default;
};

class IZEPXMLElement : public IZEPReference {
 public:
  // 3: the tag.
  virtual const char* GetName() = 0;
  virtual ZEPResult Reserved4() = 0;
  // 5: replaces the element's character content.
  virtual ZEPResult SetText(const char* text) = 0;
  virtual ZEPResult Reserved6() = 0;
  virtual ZEPResult Reserved7() = 0;
  // 8: the element's own character content; 10: all character content below the element, in
  // document order. ZEP_E_NOT_FOUND when there is none.
  virtual ZEPResult GetText(const char** text) = 0;
  virtual ZEPResult Reserved9() = 0;
  virtual ZEPResult GetInnerText(const char** text) = 0;
  // 11, 12: adds or replaces an attribute; reads one (an empty value is a value).
  virtual ZEPResult SetAttribute(const char* name, const char* value) = 0;
  virtual ZEPResult GetAttribute(const char* name, const char** value) = 0;
  virtual ZEPResult Reserved13() = 0;
  // 14: appends `child` (an element of the same document) after the existing children.
  virtual ZEPResult AppendChild(IZEPXMLElement* child) = 0;
  virtual ZEPResult Reserved15() = 0;
  virtual ZEPResult Reserved16() = 0;
  virtual ZEPResult Reserved17() = 0;
  // 18: the direct children with that tag, in document order; a null tag lists every child
  // element. The two middle arguments must be zero.
  virtual ZEPResult GetChildElements(const char* tag, std::uint32_t reserved1, std::uint32_t reserved2,
                                     IZEPXMLElementList** list) = 0;

 protected:
  ~IZEPXMLElement() = default;
};

// A snapshot of elements; holds a reference to their document. The cursor rule is that of every
// host-made enumerator (zep/common.h).
class IZEPXMLElementList : public IZEPReference {
 public:
  // 3, 4: S_OK with an element (borrowed), S_FALSE when none is left.
  virtual ZEPResult GetFirst(IZEPXMLElement** element) = 0;
  virtual ZEPResult GetNext(IZEPXMLElement** element) = 0;
  // 5
  virtual std::uint64_t GetCount() = 0;

 protected:
  ~IZEPXMLElementList() = default;
};
