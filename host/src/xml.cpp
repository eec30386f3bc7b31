// The reference host's XML parser: the four XML interfaces over a pugixml tree.
//
// A document owns one wrapper per element that it has handed out; wrappers and tree nodes live
// until the document goes, so borrowed element pointers never dangle. Detached elements are kept
// under a holder node at document level that is never saved. Texts handed out are copies in the
// document's arena, so changing an attribute or a text later never invalidates an earlier answer.
#include <pugixml.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../common/host_support.h"
#include "atomic_file.h"
#include "foundation/guard.h"
#include "foundation/reference.h"
#include "zep/xml.h"
#include "zephost/host.h"

namespace zephost {
namespace {

// Texts that live as long as their document: bump allocation in blocks.
class TextArena {
 public:
  const char* Keep(std::string_view text) {
    const std::size_t need = text.size() + 1;
    char* place = nullptr;
    if (need > kBlockSize / 4) {
      blocks_.push_back(std::make_unique<char[]>(need));
      place = blocks_.back().get();
    } else {
      if (need > left_) {
        blocks_.push_back(std::make_unique<char[]>(kBlockSize));
        cursor_ = blocks_.back().get();
        left_ = kBlockSize;
      }
      place = cursor_;
      cursor_ += need;
      left_ -= need;
    }
    if (!text.empty()) std::memcpy(place, text.data(), text.size());
    place[text.size()] = '\0';
    return place;
  }

 private:
  static constexpr std::size_t kBlockSize = 16 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
};

bool IsNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameCharacter(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// An XML name, so that what we write can be read back.
bool IsXmlName(const char* name) {
  if (name == nullptr || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
  for (const char* p = name + 1; *p != '\0'; ++p) {
    if (!IsNameCharacter(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

bool IsText(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Collects pugixml's output into a file descriptor, remembering the first failure.
class DescriptorWriter final : public pugi::xml_writer {
 public:
  explicit DescriptorWriter(detail::AtomicFile& file) : file_(file) {}
  void write(const void* data, std::size_t size) override { file_.Write(data, size); }

 private:
  detail::AtomicFile& file_;
};

class XmlDocument;

class XmlElement final : public IZEPXMLElement {
 public:
  XmlElement(XmlDocument& document, pugi::xml_node node) : document_(document), node_(node) {}
  XmlElement(const XmlElement&) = delete;
  XmlElement& operator=(const XmlElement&) = delete;
  ~XmlElement() = default;

  // Elements count on their document.
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  std::uint32_t GetRefCount() override;

  const char* GetName() override { return node_.name(); }
  ZEPResult Reserved4() override { return E_FAIL; }
  ZEPResult SetText(const char* text) override;
  ZEPResult Reserved6() override { return E_FAIL; }
  ZEPResult Reserved7() override { return E_FAIL; }
  ZEPResult GetText(const char** text) override;
  ZEPResult Reserved9() override { return E_FAIL; }
  ZEPResult GetInnerText(const char** text) override;
  ZEPResult SetAttribute(const char* name, const char* value) override;
  ZEPResult GetAttribute(const char* name, const char** value) override;
  ZEPResult Reserved13() override { return E_FAIL; }
  ZEPResult AppendChild(IZEPXMLElement* child) override;
  ZEPResult Reserved15() override { return E_FAIL; }
  ZEPResult Reserved16() override { return E_FAIL; }
  ZEPResult Reserved17() override { return E_FAIL; }
  ZEPResult GetChildElements(const char* tag, std::uint32_t reserved1, std::uint32_t reserved2,
                             IZEPXMLElementList** list) override;

  pugi::xml_node Node() const { return node_; }

 private:
  // A text computed for one state of the tree.
  struct CachedText {
    std::uint64_t revision = ~std::uint64_t{0};
    const char* text = nullptr;  // null: the element has no such text
  };

  ZEPResult DeliverText(CachedText& cache, bool deep, const char** out);

  XmlDocument& document_;
  pugi::xml_node node_;  // never changes
  CachedText text_;
  CachedText innerText_;
};

class XmlElementList final : public zep::ZEPObject<IZEPXMLElementList> {
 public:
  XmlElementList(IZEPXMLDocument* document, std::vector<IZEPXMLElement*> elements)
      : document_(ZEPPtr<IZEPXMLDocument>::Share(document)), elements_(std::move(elements)) {}

  ZEPResult GetFirst(IZEPXMLElement** element) override {
    next_ = 0;
    return GetNext(element);
  }
  ZEPResult GetNext(IZEPXMLElement** element) override {
    if (!zep::ResetOut(element)) return E_POINTER;
    if (next_ >= elements_.size()) return S_FALSE;
    *element = elements_[next_++];
    return S_OK;
  }
  std::uint64_t GetCount() override { return elements_.size(); }

 private:
  ~XmlElementList() override = default;

  const ZEPPtr<IZEPXMLDocument> document_;  // keeps the elements alive
  const std::vector<IZEPXMLElement*> elements_;
  std::size_t next_ = 0;  // the element that GetNext delivers next
};

class XmlDocument final : public zep::ZEPObject<IZEPXMLDocument> {
 public:
  // An empty document, ready for elements.
  XmlDocument() : state_(State::Ready) {}
  // A loaded text that Parse turns into a tree.
  explicit XmlDocument(std::string source) : state_(State::Loaded), source_(std::move(source)) {}

  ZEPResult CreateElement(const char* tag, IZEPXMLElement** element) override {
    if (!zep::ResetOut(element)) return E_POINTER;
    if (!IsXmlName(tag)) return E_INVALIDARG;
    if (state_ != State::Ready) return E_UNEXPECTED;
    return zep::Guard([&] {
      pugi::xml_node node = Holder().append_child(tag);
      if (!node) return E_OUTOFMEMORY;
      ++revision_;
      *element = Wrap(node);
      return S_OK;
    });
  }

  ZEPResult Reserved4() override { return E_FAIL; }
  ZEPResult Reserved5() override { return E_FAIL; }

  ZEPResult SaveFile(const char* path) override {
    if (path == nullptr || *path == '\0') return E_INVALIDARG;
    if (state_ != State::Ready || !root_) return E_UNEXPECTED;
    return zep::Guard([&] {
      detail::AtomicFile file;
      ZEPResult result = file.Open(detail::NativePath(path));
      if (ZEPFailed(result)) return result;
      DescriptorWriter writer(file);
      static constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
      writer.write(kDeclaration, sizeof kDeclaration - 1);
      for (const pugi::xml_node child : tree_.children()) {
        if (child == holder_) continue;
        child.print(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
      }
      return file.Commit();
    });
  }

  ZEPResult Parse() override {
    switch (state_) {
      case State::Ready:
        return S_OK;  // the tree exists; parsing again would destroy handed-out elements
      case State::Malformed:
        return ZEP_E_INVALID_DATA;
      case State::Loaded:
        break;
    }
    return zep::Guard([&] {
      const pugi::xml_parse_result parsed = detail::ParseXml(tree_, source_);
      if (!parsed) {
        state_ = State::Malformed;
        return parsed.status == pugi::status_out_of_memory ? E_OUTOFMEMORY : ZEP_E_INVALID_DATA;
      }
      root_ = tree_.document_element();
      state_ = State::Ready;
      return S_OK;
    });
  }

  ZEPResult Reserved8() override { return E_FAIL; }
  ZEPResult Reserved9() override { return E_FAIL; }
  ZEPResult Reserved10() override { return E_FAIL; }
  ZEPResult Reserved11() override { return E_FAIL; }

  ZEPResult SetRootElement(IZEPXMLElement* element) override {
    if (state_ != State::Ready) return E_UNEXPECTED;
    XmlElement* own = Own(element);
    if (own == nullptr) return E_INVALIDARG;
    const pugi::xml_node node = own->Node();
    if (node == root_) return S_OK;
    return zep::Guard([&] {
      // The old document element is not destroyed (its wrapper may still be in use): it becomes
      // detached.
      if (root_) {
        if (!tree_.insert_move_after(node, root_)) return E_INVALIDARG;
        if (!Holder().append_move(root_)) return E_OUTOFMEMORY;
      } else if (!tree_.append_move(node)) {
        return E_INVALIDARG;
      }
      root_ = node;
      ++revision_;
      return S_OK;
    });
  }

  ZEPResult GetRootElement(IZEPXMLElement** element) override {
    if (!zep::ResetOut(element)) return E_POINTER;
    if (state_ != State::Ready) return E_UNEXPECTED;
    if (!root_) return ZEP_E_NOT_FOUND;
    return zep::Guard([&] {
      *element = Wrap(root_);
      return S_OK;
    });
  }

  // --- for elements and lists

  // The one wrapper of `node`.
  XmlElement* Wrap(pugi::xml_node node) {
    auto& slot = elements_[node.internal_object()];
    if (!slot) {
      auto created = std::make_unique<XmlElement>(*this, node);
      owned_.insert(created.get());
      slot = std::move(created);
    }
    return slot.get();
  }

  // The wrapper behind `element` when it is one of this document's, else null.
  XmlElement* Own(IZEPXMLElement* element) const {
    if (element == nullptr || owned_.count(element) == 0) return nullptr;
    return static_cast<XmlElement*>(element);
  }

  // Called when `node` leaves its place in the tree.
  void Moved(pugi::xml_node node) {
    if (node == root_) root_ = pugi::xml_node();
  }

  const char* Keep(std::string_view text) { return arena_.Keep(text); }

  const char* AttributeText(pugi::xml_attribute attribute) {
    auto& slot = attributeTexts_[attribute.internal_object()];
    if (slot == nullptr) slot = arena_.Keep(attribute.value());
    return slot;
  }

  void AttributeChanged(pugi::xml_attribute attribute) { attributeTexts_.erase(attribute.internal_object()); }

  std::uint64_t Revision() const { return revision_; }
  void Changed() { ++revision_; }

 private:
  enum class State { Loaded, Malformed, Ready };

  ~XmlDocument() override = default;

  // The document-level node under which detached elements wait; made on first use.
  pugi::xml_node Holder() {
    if (!holder_) {
      holder_ = tree_.append_child("detached");
      if (!holder_) throw std::bad_alloc();
    }
    return holder_;
  }

  State state_;
  std::string source_;  // the loaded text; the parsed tree points into it
  pugi::xml_document tree_;
  pugi::xml_node root_;
  pugi::xml_node holder_;
  std::uint64_t revision_ = 0;  // grows with every change of texts or structure
  TextArena arena_;
  std::unordered_map<pugi::xml_node_struct*, std::unique_ptr<XmlElement>> elements_;
  std::unordered_set<const IZEPXMLElement*> owned_;
  std::unordered_map<pugi::xml_attribute_struct*, const char*> attributeTexts_;
};

// --- XmlElement

std::uint32_t XmlElement::AddRef() { return document_.AddRef(); }
std::uint32_t XmlElement::Release() { return document_.Release(); }
std::uint32_t XmlElement::GetRefCount() { return document_.GetRefCount(); }

ZEPResult XmlElement::SetText(const char* text) {
  if (text == nullptr) return E_INVALIDARG;
  return zep::Guard([&] {
    std::vector<pugi::xml_node> old;
    for (const pugi::xml_node child : node_.children()) {
      if (IsText(child)) old.push_back(child);
    }
    if (*text != '\0') {
      // The new text takes the place of the first old one.
      pugi::xml_node fresh = old.empty() ? node_.append_child(pugi::node_pcdata)
                                         : node_.insert_child_before(pugi::node_pcdata, old.front());
      if (!fresh || !fresh.set_value(text)) return E_OUTOFMEMORY;
    }
    for (const pugi::xml_node& child : old) node_.remove_child(child);
    document_.Changed();
    return S_OK;
  });
}

ZEPResult XmlElement::DeliverText(CachedText& cache, bool deep, const char** out) {
  if (!zep::ResetOut(out)) return E_POINTER;
  return zep::Guard([&] {
    if (cache.revision != document_.Revision()) {
      std::string collected;
      if (deep) {
        // Document order without recursion: documents may nest deeply.
        pugi::xml_node current = node_.first_child();
        while (current) {
          if (IsText(current)) collected += current.value();
          if (current.first_child()) {
            current = current.first_child();
            continue;
          }
          while (current && current != node_ && !current.next_sibling()) current = current.parent();
          if (!current || current == node_) break;
          current = current.next_sibling();
        }
      } else {
        for (const pugi::xml_node child : node_.children()) {
          if (IsText(child)) collected += child.value();
        }
      }
      cache.text = collected.empty() ? nullptr : document_.Keep(collected);
      cache.revision = document_.Revision();
    }
    if (cache.text == nullptr) return ZEP_E_NOT_FOUND;
    *out = cache.text;
    return S_OK;
  });
}

ZEPResult XmlElement::GetText(const char** text) { return DeliverText(text_, false, text); }

ZEPResult XmlElement::GetInnerText(const char** text) { return DeliverText(innerText_, true, text); }

ZEPResult XmlElement::SetAttribute(const char* name, const char* value) {
  if (!IsXmlName(name) || value == nullptr) return E_INVALIDARG;
  return zep::Guard([&] {
    pugi::xml_attribute attribute = node_.attribute(name);
    if (attribute) {
      document_.AttributeChanged(attribute);
    } else {
      attribute = node_.append_attribute(name);
      if (!attribute) return E_OUTOFMEMORY;
    }
    return attribute.set_value(value) ? S_OK : E_OUTOFMEMORY;
  });
}

ZEPResult XmlElement::GetAttribute(const char* name, const char** value) {
  if (!zep::ResetOut(value)) return E_POINTER;
  if (name == nullptr) return E_INVALIDARG;
  return zep::Guard([&] {
    const pugi::xml_attribute attribute = node_.attribute(name);
    if (!attribute) return ZEP_E_NOT_FOUND;
    *value = document_.AttributeText(attribute);
    return S_OK;
  });
}

ZEPResult XmlElement::AppendChild(IZEPXMLElement* child) {
  XmlElement* own = document_.Own(child);
  if (own == nullptr) return E_INVALIDARG;
  return zep::Guard([&] {
    const pugi::xml_node moved = own->Node();
    // pugixml refuses to move a node into itself or below itself.
    if (!node_.append_move(moved)) return E_INVALIDARG;
    document_.Moved(moved);
    document_.Changed();
    return S_OK;
  });
}

ZEPResult XmlElement::GetChildElements(const char* tag, std::uint32_t reserved1, std::uint32_t reserved2,
                                       IZEPXMLElementList** list) {
  if (!zep::ResetOut(list)) return E_POINTER;
  if (reserved1 != 0 || reserved2 != 0) return E_INVALIDARG;
  return zep::Guard([&] {
    std::vector<IZEPXMLElement*> found;
    for (const pugi::xml_node child : node_.children()) {
      if (child.type() != pugi::node_element) continue;
      if (tag != nullptr && std::strcmp(child.name(), tag) != 0) continue;
      found.push_back(document_.Wrap(child));
    }
    if (found.empty()) return ZEP_E_NOT_FOUND;
    *list = new XmlElementList(&document_, std::move(found));
    return S_OK;
  });
}

// --- the parser

class XmlParser final : public zep::ZEPObject<IZEPXMLParser> {
 public:
  ZEPResult LoadFile(const char* path, IZEPXMLDocument** document) override {
    if (!zep::ResetOut(document)) return E_POINTER;
    if (path == nullptr) return E_INVALIDARG;
    return zep::Guard([&] {
      std::string text;
      const ZEPResult read = detail::ReadWholeFile(detail::NativePath(path), text);
      if (ZEPFailed(read)) return read;
      *document = new XmlDocument(std::move(text));
      return S_OK;
    });
  }

  ZEPResult LoadBuffer(const char* text, IZEPXMLDocument** document) override {
    if (!zep::ResetOut(document)) return E_POINTER;
    if (text == nullptr) return E_INVALIDARG;
    return zep::Guard([&] {
      *document = new XmlDocument(std::string(text));
      return S_OK;
    });
  }

  ZEPResult CreateDocument(IZEPXMLDocument** document) override {
    if (!zep::ResetOut(document)) return E_POINTER;
    return zep::Guard([&] {
      *document = new XmlDocument;
      return S_OK;
    });
  }

 private:
  ~XmlParser() override = default;
};

}  // namespace

ZEPPtr<IZEPXMLParser> CreateXmlParser() { return ZEPPtr<IZEPXMLParser>::Adopt(new XmlParser); }

}  // namespace zephost
