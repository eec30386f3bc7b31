// The reference host's XML parser: the four XML interfaces over a pugixml tree.
//
// Elements: a document owns one wrapper per element that it has handed out; wrappers and tree
// nodes live until the document goes, so borrowed element pointers never dangle. Wrappers sit in
// blocks that never move and are freed in bulk. The first listing of an element's children wraps
// all of them side by side (a run), and later listings of that element walk its run; once its
// children change, they are found through an index from tree node to wrapper, which is built
// only when it is first needed. A created element is a draft (see DraftTree) until something
// other than building and saving needs its tree node, or it is appended to an element that has
// one: then its whole draft tree gets nodes at once, right where it belongs. A detached draft
// tree that needs nodes (a text read back, say) is kept under a holder node at document level
// that is never saved.
//
// Loaded documents: Parse builds a read-only index over the document's own copy of the source,
// decoded in place, and hands out its elements as faces (see XmlFace): 8 bytes each, in pages
// beside the index, made when first listed. The first change of a loaded document, or anything
// else that needs its tree (a save, a draft that gets nodes), turns the whole index into a
// pugixml tree once ("thaw"): every face made so far gets a wrapper with its node as its
// stand-in, which answers for it from then on; callers keep seeing the face.
//
// Texts: names, attribute values and single pieces of text of the index are handed out where
// they lie in the source, which lives as long as the document and which nothing writes to once
// it is indexed. Every text of the tree (copied there by the thaw, set through these interfaces,
// or joined from several text nodes) and every joined text of the index is handed out as a copy
// in the document's arena, so later changes never invalidate an earlier answer.
#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "../common/host_support.h"
#include "../common/xml_index.h"
#include "atomic_file.h"
#include "draft_tree.h"
#include "foundation/guard.h"
#include "foundation/reference.h"
#include "zep/xml.h"
#include "zephost/host.h"

namespace zephost {
namespace {

constexpr bool IsNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

constexpr bool IsNameCharacter(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The characters of names by class, looked up instead of compared: writers check every tag and
// attribute name they set.
struct NameCharacters {
  static constexpr std::uint8_t kStart = 1;
  static constexpr std::uint8_t kInner = 2;
  std::uint8_t classes[256] = {};
  constexpr NameCharacters() {
    for (int c = 0; c < 256; ++c) {
      const auto byte = static_cast<unsigned char>(c);
      if (IsNameStart(byte)) classes[c] |= kStart;
      if (IsNameCharacter(byte)) classes[c] |= kInner;
    }
  }
};
constexpr NameCharacters kNameCharacters;

// An XML name, so that what we write can be read back; `hash`, when given, gets a hash of it for
// the attribute name filters, and `length` its length.
bool IsXmlName(const char* name, std::uint32_t* hash = nullptr, std::size_t* length = nullptr) {
  if (name == nullptr) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  if ((kNameCharacters.classes[*p] & NameCharacters::kStart) == 0) return false;
  std::uint32_t h = (2166136261u ^ *p) * 16777619u;
  for (++p; *p != '\0'; ++p) {
    if ((kNameCharacters.classes[*p] & NameCharacters::kInner) == 0) return false;
    h = (h ^ *p) * 16777619u;
  }
  if (hash != nullptr) *hash = h;
  if (length != nullptr) *length = static_cast<std::size_t>(reinterpret_cast<const char*>(p) - name);
  return true;
}

bool IsText(const pugi::xml_node& node) {
  const pugi::xml_node_type type = node.type();
  return type == pugi::node_pcdata || type == pugi::node_cdata;
}

// Gathers pugixml's many small pieces of output into large writes to the file.
class BufferedFileWriter final : public pugi::xml_writer {
 public:
  explicit BufferedFileWriter(detail::AtomicFile& file) : file_(file), buffer_(new char[kCapacity]) {}
  BufferedFileWriter(const BufferedFileWriter&) = delete;
  BufferedFileWriter& operator=(const BufferedFileWriter&) = delete;
  ~BufferedFileWriter() = default;

  void write(const void* data, std::size_t size) override {
    if (size > kCapacity - used_) {
      Flush();
      if (size >= kCapacity) {
        file_.Write(data, size);
        return;
      }
    }
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
  }

  void Flush() {
    if (used_ > 0) file_.Write(buffer_.get(), used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 1 << 20;
  detail::AtomicFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// The pieces of one text in document order: a single one is kept where it lies, several are
// joined in `scratch`. Empty pieces do not count.
class TextJoin {
 public:
  explicit TextJoin(std::string& scratch) : joined_(scratch) {}

  void Take(const char* piece) {
    if (*piece == '\0') return;
    if (taken_++ == 0) {
      single_ = piece;
      return;
    }
    if (taken_ == 2) joined_ = single_;
    joined_ += piece;
  }

  std::size_t Taken() const { return taken_; }
  const char* Single() const { return single_; }
  std::string_view Joined() const { return joined_; }

 private:
  std::string& joined_;
  const char* single_ = nullptr;
  std::size_t taken_ = 0;
};

// Whether `name` is `tag`. Tags are short: compared in place, without a call.
inline bool SameName(const char* name, const char* tag) {
  for (; *tag != '\0'; ++name, ++tag) {
    if (*name != *tag) return false;
  }
  return *name == '\0';
}

class XmlDocument;
class XmlElement;

// The slots that every kind of element answers alike: the reference count is its document's,
// the reserved ones fail, and the two text reads go through the element's DeliverText.
template <class Element>
class ElementSlots : public IZEPXMLElement {
 public:
  std::uint32_t AddRef() override { return Self()->Document()->AddRef(); }
  std::uint32_t Release() override { return Self()->Document()->Release(); }
  std::uint32_t GetRefCount() override { return Self()->Document()->GetRefCount(); }
  ZEPResult Reserved4() override { return E_FAIL; }
  ZEPResult Reserved6() override { return E_FAIL; }
  ZEPResult Reserved7() override { return E_FAIL; }
  ZEPResult GetText(const char** text) override { return Self()->DeliverText(false, text); }
  ZEPResult Reserved9() override { return E_FAIL; }
  ZEPResult GetInnerText(const char** text) override { return Self()->DeliverText(true, text); }
  ZEPResult Reserved13() override { return E_FAIL; }
  ZEPResult Reserved15() override { return E_FAIL; }
  ZEPResult Reserved16() override { return E_FAIL; }
  ZEPResult Reserved17() override { return E_FAIL; }

 protected:
  ElementSlots() = default;
  ~ElementSlots() = default;

 private:
  Element* Self() { return static_cast<Element*>(this); }
};

// An element of a loaded document as callers see it: 8 bytes, its vtable alone. Faces lie in
// 4 KiB pages whose first slot names the document, so a face finds its document by its address
// and its element number by its place; the document keeps every other fact (the index before
// the thaw, the face's stand-in after it).
class XmlFace final : public ElementSlots<XmlFace> {
 public:
  static constexpr std::size_t kPage = 4096;
  static constexpr std::size_t kPerPage = kPage / sizeof(void*) - 1;

  XmlFace() = default;
  XmlFace(const XmlFace&) = delete;
  XmlFace& operator=(const XmlFace&) = delete;

  const char* GetName() override;
  ZEPResult SetText(const char* text) override;
  ZEPResult SetAttribute(const char* name, const char* value) override;
  ZEPResult GetAttribute(const char* name, const char** value) override;
  ZEPResult AppendChild(IZEPXMLElement* child) override;
  ZEPResult GetChildElements(const char* tag, std::uint32_t reserved1, std::uint32_t reserved2,
                             IZEPXMLElementList** list) override;

 private:
  XmlDocument* Document() const {
    return *reinterpret_cast<XmlDocument* const*>(reinterpret_cast<std::uintptr_t>(this) & ~(kPage - 1));
  }
  friend class ElementSlots<XmlFace>;
  std::uint32_t Number() const;
  ZEPResult DeliverText(bool deep, const char** out);
  // The stand-in after the thaw, thawing first; null when the thaw ran out of memory.
  XmlElement* StandIn();
};

static_assert(sizeof(XmlFace) == sizeof(void*));
static_assert(std::is_trivially_destructible_v<XmlFace>);

// The pages of a loaded document's faces, one slot for each element of its index; a face is
// made when it is first handed out, and lives as long as the pages.
class FacePages {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  FacePages() = default;
  FacePages(const FacePages&) = delete;
  FacePages& operator=(const FacePages&) = delete;
  ~FacePages() {
    if (base_ != nullptr) ::operator delete(base_, std::align_val_t{XmlFace::kPage});
  }

  // Room for the faces of `count` elements; pages that no face is made on are never touched.
  void Allocate(std::size_t count) {
    made_.assign((count + 63) / 64, 0);
    pages_ = (count + XmlFace::kPerPage - 1) / XmlFace::kPerPage;
    base_ = static_cast<std::byte*>(::operator new(pages_ * XmlFace::kPage, std::align_val_t{XmlFace::kPage}));
    count_ = count;
  }

  XmlFace* At(std::uint32_t number) const {
    return reinterpret_cast<XmlFace*>(base_ + number / XmlFace::kPerPage * XmlFace::kPage +
                                      (number % XmlFace::kPerPage + 1) * sizeof(void*));
  }

  std::uint32_t NumberOf(const XmlFace* face) const {
    const auto offset = static_cast<std::size_t>(reinterpret_cast<const std::byte*>(face) - base_);
    return static_cast<std::uint32_t>(offset / XmlFace::kPage * XmlFace::kPerPage +
                                      offset % XmlFace::kPage / sizeof(void*) - 1);
  }

  bool Made(std::uint32_t number) const { return (made_[number / 64] >> (number % 64) & 1) != 0; }

  // The number of the face at `element` when it is a made one, else kNone; `element` itself is
  // never read, so any pointer may be asked about.
  std::uint32_t Find(const IZEPXMLElement* element) const {
    const auto address = reinterpret_cast<std::uintptr_t>(element);
    const auto base = reinterpret_cast<std::uintptr_t>(base_);
    if (base_ == nullptr || address < base || address - base >= pages_ * XmlFace::kPage) return kNone;
    const std::size_t slot = (address - base) % XmlFace::kPage;
    if (slot == 0 || slot % sizeof(void*) != 0) return kNone;
    const std::uint32_t number = NumberOf(reinterpret_cast<const XmlFace*>(element));
    return number < count_ && Made(number) ? number : kNone;
  }

  // Makes the faces [first, first + count) of `document`, which have none yet.
  void Make(XmlDocument* document, std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t number = first; number != first + count; ++number) {
      XmlFace* face = At(number);
      ::new (reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(face) & ~(XmlFace::kPage - 1)))
          XmlDocument*(document);
      ::new (static_cast<void*>(face)) XmlFace;
      made_[number / 64] |= std::uint64_t{1} << (number % 64);
    }
  }

  // Every made face's number, in order.
  template <class Each>
  void ForEachMade(Each each) const {
    for (std::size_t word = 0; word < made_.size(); ++word) {
      for (std::uint64_t bits = made_[word]; bits != 0; bits &= bits - 1) {
        each(static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
      }
    }
  }
  std::size_t MadeCount() const {
    std::size_t made = 0;
    for (const std::uint64_t bits : made_) made += static_cast<std::size_t>(__builtin_popcountll(bits));
    return made;
  }

 private:
  std::byte* base_ = nullptr;
  std::size_t pages_ = 0;
  std::size_t count_ = 0;
  std::vector<std::uint64_t> made_;  // a bit for each element whose face is made
};

class XmlElement final : public ElementSlots<XmlElement> {
 public:
  // What the wrapper knows of the element children of its element.
  enum class Children : std::uint8_t {
    Unlisted,  // none of them has a wrapper yet
    Run,       // their wrappers are the document's run number run_, in document order
    Changed,   // neither: they are found through the document's index
    StandIn,   // as Changed; the wrapper stands in for the face number run_ after the thaw
  };

  // An element of the tree; `created`: made by CreateElement, so that it has no attributes yet.
  XmlElement(XmlDocument* document, pugi::xml_node node, bool created)
      : document_(document),
        node_(reinterpret_cast<std::uintptr_t>(node.internal_object())),
        initial_(node.name()[0]),
        attributeNames_(created ? 0 : kAllNames) {}
  // A created element that has no tree node yet: it is the document's draft element number
  // `draft` (see DraftTree).
  XmlElement(XmlDocument* document, char initial, std::uint32_t draft)
      : document_(document), node_(0), run_(draft), initial_(initial), attributeNames_(0) {}
  // The tree node of a loaded element that has the face `face`, which is what callers see.
  struct Face {
    std::uint32_t number;
  };
  XmlElement(XmlDocument* document, pugi::xml_node node, Face face)
      : document_(document),
        node_(reinterpret_cast<std::uintptr_t>(node.internal_object())),
        run_(face.number),
        children_(Children::StandIn),
        initial_(node.name()[0]),
        attributeNames_(kAllNames) {}
  XmlElement(const XmlElement&) = delete;
  XmlElement& operator=(const XmlElement&) = delete;

  const char* GetName() override;
  ZEPResult SetText(const char* text) override;

  bool IsDraft() const { return node_ == 0; }
  std::uint32_t DraftNumber() const { return run_; }
  // A draft kept in the document's stream rather than as a record (see DraftTree::Stream).
  bool IsStreamed() const { return IsDraft() && detail::DraftTree::IsStreamed(run_); }
  // The stream's number, or 0 when not streamed.
  std::uint32_t StreamNumber() const { return IsStreamed() ? run_ : 0; }
  static void Redrafted(IZEPXMLElement* wrapper, std::uint32_t number) { static_cast<XmlElement*>(wrapper)->run_ = number; }
  // The draft element got its tree node, with the attributes it was given.
  void Materialized(pugi::xml_node node) {
    node_ = reinterpret_cast<std::uintptr_t>(node.internal_object());
    run_ = 0;
  }
  bool IsStandIn() const { return children_ == Children::StandIn; }
  std::uint32_t FaceNumber() const { return run_; }
  // One bit of the attribute name filter; a clear bit means that no attribute has such a name.
  static std::uint16_t NameBit(std::uint32_t hash) { return static_cast<std::uint16_t>(1u << (hash >> 28)); }
  ZEPResult SetAttribute(const char* name, const char* value) override;
  ZEPResult GetAttribute(const char* name, const char** value) override;
  ZEPResult AppendChild(IZEPXMLElement* child) override;
  ZEPResult GetChildElements(const char* tag, std::uint32_t reserved1, std::uint32_t reserved2,
                             IZEPXMLElementList** list) override;

  pugi::xml_node Node() const { return pugi::xml_node(Key()); }
  // The key of the document's index of tree nodes.
  pugi::xml_node_struct* Key() const { return reinterpret_cast<pugi::xml_node_struct*>(node_); }
  const char* Name() const { return Node().name(); }

  // Whether the tag is `tag`; the first letter, kept here, settles most mismatches.
  bool HasTag(const char* tag) const { return initial_ == tag[0] && SameName(Name(), tag); }

  void SetChildRun(std::uint32_t run) {
    children_ = Children::Run;
    run_ = run;
  }
  void ChildrenChanged() {
    if (children_ != Children::StandIn) children_ = Children::Changed;
  }

 private:
  static constexpr std::uint16_t kAllNames = 0xFFFF;

  friend class ElementSlots<XmlElement>;
  XmlDocument* Document() const { return document_; }
  ZEPResult DeliverText(bool deep, const char** out);
  // The text of a tree element, or null; `deep`: of its whole subtree.
  const char* TreeText(bool deep);
  static void TakeTextsBelow(pugi::xml_node self, TextJoin& join);
  // Gives a draft element its tree node, with the rest of its draft tree (false: out of
  // memory); every other element has one already.
  bool HasNode();

  XmlDocument* const document_;
  std::uintptr_t node_;           // the tree node; 0 while a draft
  std::uint32_t run_ = 0;        // the draft number while a draft; the face number of a stand-in
  Children children_ = Children::Unlisted;
  const char initial_;
  // The names of the attributes, as a filter of 16 bits: every bit is set for a parsed element,
  // whose attributes are not known; a created one gets the bits of the names set on it.
  std::uint16_t attributeNames_;
};

// Wrappers are freed in bulk, without running destructors.
static_assert(std::is_trivially_destructible_v<XmlElement>);

// The wrappers of one document, kept in blocks that never move, and the index that finds the
// wrapper of a tree node (open addressing with linear probing; the key is the wrapper's node).
// The index is brought up to date only when something is looked up in it, which readers that
// list children in order and writers that only build and save never do.
class ElementTable {
 public:
  ElementTable() = default;
  ElementTable(const ElementTable&) = delete;
  ElementTable& operator=(const ElementTable&) = delete;
  ~ElementTable() = default;

  // A wrapper for `node`, which has none yet.
  XmlElement* Add(XmlDocument* document, pugi::xml_node node, bool created) {
    Block& block = Room(1);
    XmlElement* element = ::new (static_cast<void*>(block.begin + block.used)) XmlElement(document, node, created);
    ++block.used;
    ++count_;
    return element;
  }

  // Every wrapper made so far.
  template <class Each>
  void ForEach(Each each) {
    for (const Block& block : blocks_) {
      for (std::size_t i = 0; i < block.used; ++i) each(block.begin[i]);
    }
  }

  // A wrapper for a created element that has no tree node yet.
  XmlElement* AddDraft(XmlDocument* document, char initial, std::uint32_t draft) {
    Block& block = Room(1);
    XmlElement* element = ::new (static_cast<void*>(block.begin + block.used)) XmlElement(document, initial, draft);
    ++block.used;
    ++count_;
    return element;
  }

  // Stand-ins for `count` faces side by side, the i-th for the face and tree node that `of(i)`
  // gives; the first of them. Throws std::bad_alloc before any is made.
  template <class Of>
  XmlElement* AddStandIns(XmlDocument* document, std::size_t count, Of of) {
    std::uint32_t run = 0;
    if (!AddRun(count, run, [&](std::size_t i, void* place) {
          const auto [face, node] = of(i);
          ::new (place) XmlElement(document, node, XmlElement::Face{face});
        })) {
      throw std::bad_alloc();
    }
    return runs_[run].first;
  }

  // `element` got its tree node: an index that has passed it already learns its key.
  void NodeAssigned(XmlElement* element) {
    if (slots_.empty()) return;
    const auto address = reinterpret_cast<std::uintptr_t>(static_cast<const IZEPXMLElement*>(element));
    const auto after = After(address);
    if (after == byAddress_.begin()) return;
    const std::size_t block = *(after - 1);
    const auto offset = static_cast<std::size_t>(element - blocks_[block].begin);
    if (block < nextBlock_ || (block == nextBlock_ && offset < nextInBlock_)) Place(element);
  }

  // A run of element children: wrappers side by side in document order.
  struct Run {
    XmlElement* first;
    std::size_t count;
  };

  // Wraps the element children of `parent`, none of which has a wrapper yet, side by side in
  // document order, and gives the number of their run; false, with nothing made, when there are
  // more runs than a wrapper can number.
  bool AddChildren(XmlDocument* document, pugi::xml_node parent, std::uint32_t& run) {
    // One walk over the children: they are gathered first, so that their wrappers can be made
    // side by side in a block with room for all of them.
    children_.clear();
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element) children_.push_back(child);
    }
    return AddRun(children_.size(), run, [&](std::size_t i, void* place) {
      ::new (place) XmlElement(document, children_[i], false);
    });
  }

  const Run& RunOf(std::uint32_t run) const { return runs_[run]; }

  // The wrapper of `node`, or null.
  XmlElement* Find(const pugi::xml_node_struct* node) {
    CatchUp();
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = Hash(node) & mask;; slot = (slot + 1) & mask) {
      XmlElement* element = slots_[slot];
      if (element == nullptr) return nullptr;
      if (element->Key() == node) return element;
    }
  }

  // The wrapper behind `element` when it is one of these, else null; `element` itself is never
  // read, so any pointer may be asked about.
  XmlElement* Own(const IZEPXMLElement* element) const {
    if (element == nullptr || blocks_.empty()) return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(element);
    // The newest block first: elements are mostly appended soon after they are made.
    if (XmlElement* found = InBlock(blocks_.back(), address, element)) return found;
    const auto after = After(address);
    if (after == byAddress_.begin()) return nullptr;
    return InBlock(blocks_[*(after - 1)], address, element);
  }

 private:
  static constexpr std::size_t kFirstBlock = 64;
  static constexpr std::size_t kLargestBlock = 64 * 1024;
  static constexpr std::size_t kFirstCapacity = 64;

  struct Block {
    XmlElement* begin;
    std::size_t used;
    std::size_t capacity;
  };

  static std::uintptr_t Start(const Block& block) {
    return reinterpret_cast<std::uintptr_t>(static_cast<const IZEPXMLElement*>(block.begin));
  }

  // The first block in address order that starts after `address`.
  std::vector<std::size_t>::const_iterator After(std::uintptr_t address) const {
    return std::upper_bound(byAddress_.begin(), byAddress_.end(), address,
                            [&](std::uintptr_t key, std::size_t block) { return key < Start(blocks_[block]); });
  }

  static XmlElement* InBlock(const Block& block, std::uintptr_t address, const IZEPXMLElement* element) {
    const std::uintptr_t first = Start(block);
    if (address < first) return nullptr;
    const std::uintptr_t index = (address - first) / sizeof(XmlElement);
    if (index >= block.used) return nullptr;
    XmlElement* candidate = block.begin + index;
    return static_cast<const IZEPXMLElement*>(candidate) == element ? candidate : nullptr;
  }

  // A block with room for `count` more wrappers side by side; the rest of a block too small for
  // them stays unused.
  Block& Room(std::size_t count) {
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < count) {
      const std::size_t usual = blocks_.empty() ? kFirstBlock : std::min(2 * blocks_.back().capacity, kLargestBlock);
      const std::size_t capacity = std::max(usual, count);
      // Room in both lists first, so that nothing throws once the block exists.
      if (blocks_.size() == blocks_.capacity()) blocks_.reserve(2 * blocks_.size() + 8);
      byAddress_.reserve(blocks_.capacity());
      // A save after a load, and the meta document after the main one, take the memory the
      // document before them gave back; large pages where there is none.
      blocks_.push_back(Block{reinterpret_cast<XmlElement*>(memory_.Take(capacity * sizeof(XmlElement))), 0, capacity});
      byAddress_.insert(After(Start(blocks_.back())), blocks_.size() - 1);
    }
    return blocks_.back();
  }

  // `found` wrappers side by side, each made in its place by `make`, which must not throw.
  template <class Make>
  bool AddRun(std::size_t found, std::uint32_t& run, Make make) {
    if (found == 0) {
      run = 0;  // the empty run
      return true;
    }
    if (runs_.size() > UINT32_MAX) return false;
    Block& block = Room(found);
    XmlElement* const first = block.begin + block.used;
    runs_.push_back(Run{first, found});
    for (std::size_t i = 0; i < found; ++i) {
      make(i, static_cast<void*>(block.begin + block.used));
      ++block.used;
    }
    count_ += found;
    run = static_cast<std::uint32_t>(runs_.size() - 1);
    return true;
  }

  static std::size_t MaxLoad(std::size_t capacity) { return capacity / 4 * 3; }

  // Nodes of one 4 KiB stretch of memory keep their order in neighbouring slots, since a tree is
  // mostly walked in about the order in which its nodes were allocated; the stretches themselves
  // are spread by a multiplicative hash, so that regular allocation patterns cannot pile up.
  static std::size_t Hash(const pugi::xml_node_struct* node) {
    const auto address = reinterpret_cast<std::uintptr_t>(node);
    const std::uint64_t stretch = static_cast<std::uint64_t>(address >> 12) * 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>(stretch >> 32) + static_cast<std::size_t>((address >> 6) & 63);
  }

  void Place(XmlElement* element) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = Hash(element->Key()) & mask;
    while (slots_[slot] != nullptr) slot = (slot + 1) & mask;
    slots_[slot] = element;
  }

  // Indexes the wrappers made since the last look-up, in the order they were made, which keeps
  // the walk through memory short.
  void CatchUp() {
    if (count_ == indexed_) return;
    std::size_t capacity = slots_.empty() ? kFirstCapacity : slots_.size();
    while (count_ > MaxLoad(capacity)) capacity *= 2;
    if (capacity != slots_.size()) {
      // Every wrapper is placed again.
      slots_.assign(capacity, nullptr);
      nextBlock_ = 0;
      nextInBlock_ = 0;
    }
    while (nextBlock_ < blocks_.size()) {
      const Block& block = blocks_[nextBlock_];
      while (nextInBlock_ < block.used) Place(block.begin + nextInBlock_++);
      if (nextBlock_ + 1 == blocks_.size()) break;  // the newest block may still fill up
      ++nextBlock_;
      nextInBlock_ = 0;
    }
    indexed_ = count_;
  }

  detail::BlockSource memory_;
  std::vector<Block> blocks_;
  std::vector<std::size_t> byAddress_;  // the blocks in the order of their addresses
  std::size_t count_ = 0;               // wrappers made
  std::vector<Run> runs_{Run{nullptr, 0}};
  std::vector<pugi::xml_node> children_;  // scratch of AddChildren
  std::vector<XmlElement*> slots_;  // null: free; the size is a power of two
  // The first wrapper that is not in the index yet, and how many are.
  std::size_t nextBlock_ = 0;
  std::size_t nextInBlock_ = 0;
  std::size_t indexed_ = 0;
};

class XmlElementList final : public zep::ZEPObject<IZEPXMLElementList> {
 public:
  // Wrappers that lie side by side in a run, which never moves: nothing is copied.
  XmlElementList(IZEPXMLDocument* document, XmlElement* first, std::size_t count)
      : document_(ZEPPtr<IZEPXMLDocument>::Share(document)), run_(first), count_(count) {}
  // Faces of consecutive numbers from `first`: nothing is copied either.
  XmlElementList(IZEPXMLDocument* document, const FacePages& faces, std::uint32_t first, std::size_t count)
      : document_(ZEPPtr<IZEPXMLDocument>::Share(document)), faces_(&faces), firstFace_(first), count_(count) {}
  // Any wrappers, copied.
  XmlElementList(IZEPXMLDocument* document, IZEPXMLElement* const* first, std::size_t count)
      : document_(ZEPPtr<IZEPXMLDocument>::Share(document)), chosen_(first, first + count), count_(count) {}

  ZEPResult GetFirst(IZEPXMLElement** element) override {
    next_ = 0;
    return GetNext(element);
  }
  ZEPResult GetNext(IZEPXMLElement** element) override;
  std::uint64_t GetCount() override { return count_; }

 private:
  ~XmlElementList() override = default;

  const ZEPPtr<IZEPXMLDocument> document_;  // keeps the elements alive
  XmlElement* const run_ = nullptr;          // null: the elements are faces or chosen_
  const FacePages* const faces_ = nullptr;
  const std::uint32_t firstFace_ = 0;
  const std::vector<IZEPXMLElement*> chosen_;
  const std::size_t count_;
  std::size_t next_ = 0;  // the element that GetNext delivers next
};

class XmlDocument final : public zep::ZEPObject<IZEPXMLDocument> {
 public:
  // An empty document, ready for elements.
  XmlDocument() : state_(State::Ready) {}
  // A loaded text that Parse turns into a tree. A fault is reported to `messages` (if any),
  // naming the text by `origin`.
  XmlDocument(detail::TextBuffer source, std::string origin, ZEPPtr<IZEPDebugMessage> messages, const detail::XmlLimits& limits)
      : state_(State::Loaded),
        source_(std::move(source)),
        origin_(std::move(origin)),
        messages_(std::move(messages)),
        limits_(limits) {}

  ZEPResult CreateElement(const char* tag, IZEPXMLElement** element) override {
    if (!zep::ResetOut(element)) return E_POINTER;
    std::uint32_t hash = 0;
    std::size_t length = 0;
    if (!IsXmlName(tag, &hash, &length)) return E_INVALIDARG;
    if (state_ != State::Ready) return E_UNEXPECTED;
    return zep::Guard([&] {
      // A draft until something needs its tree node (see DraftTree).
      const std::uint32_t number = drafts_.Add(std::string_view(tag, length), hash);
      try {
        XmlElement* made = elements_.AddDraft(this, tag[0], number);
        drafts_[number].wrapper = made;
        *element = made;
      } catch (...) {
        drafts_.Discard(number);
        throw;
      }
      return S_OK;
    });
  }

  ZEPResult Reserved4() override { return E_FAIL; }
  ZEPResult Reserved5() override { return E_FAIL; }

  ZEPResult SaveFile(const char* path) override {
    if (path == nullptr || *path == '\0') return E_INVALIDARG;
    if (state_ != State::Ready || (!root_ && !indexed_)) return E_UNEXPECTED;
    return zep::Guard([&] {
      Thaw();
      detail::AtomicFile file;
      ZEPResult result = file.Open(detail::NativePath(path));
      if (ZEPFailed(result)) return result;
      BufferedFileWriter writer(file);
      static constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
      writer.write(kDeclaration, sizeof kDeclaration - 1);
      static constexpr char kIndent[] = "  ";
      if (root_->IsStreamed()) {
        drafts_.WriteStream(writer, kIndent);
      } else if (root_->IsDraft()) {
        drafts_.Write(root_->DraftNumber(), writer, kIndent);
      } else {
        for (const pugi::xml_node child : tree_.children()) {
          if (child == holder_) continue;
          child.print(writer, kIndent, pugi::format_indent, pugi::encoding_utf8);
        }
      }
      writer.Flush();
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
      // Room for the NUL after the text first: once decoded in place, the source cannot be
      // indexed again.
      if (source_.capacity() <= source_.size() && !source_.Reserve(source_.size() + 1)) return E_OUTOFMEMORY;
      detail::XmlCheck check;
      try {
        check = index_.Build(source_.data(), source_.size(), limits_);
        if (check.ok && !index_.Empty()) {
          faces_.Allocate(index_.Elements().size());
          faces_.Make(this, 0, 1);
        }
      } catch (...) {
        Malformed();
        throw;
      }
      if (!check.ok) {
        Malformed();
        if (messages_) {
          const std::string problem = "byte offset " + std::to_string(check.offset) + ": " + check.reason;
          messages_->ReportError("Malformed XML in %s at %s", origin_.c_str(), problem.c_str());
        }
        return ZEP_E_INVALID_DATA;
      }
      indexed_ = !index_.Empty();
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
    XmlElement* own = nullptr;
    if (const ZEPResult found = Resolve(element, own); ZEPFailed(found)) return found;
    if (own == root_) return S_OK;
    return zep::Guard([&] {
      Thaw();
      if (own->IsStreamed() || (root_ != nullptr && root_->IsStreamed())) Unstream();
      if (own->IsDraft() && drafts_[own->DraftNumber()].parent == detail::DraftTree::kNone &&
          (root_ == nullptr || root_->IsDraft())) {
        // A detached draft becomes the document element as it is; a draft one before it is
        // detached by that alone.
        root_ = own;
        Changed();
        return S_OK;
      }
      if (root_ != nullptr && root_->IsDraft()) MaterializeDraft(root_);
      if (own->IsDraft()) MaterializeDraft(own);
      const pugi::xml_node node = own->Node();
      // What may fail comes before the tree changes.
      XmlElement* from = ParentOf(node);
      pugi::xml_node holder = Holder();
      // The old document element is not destroyed (its wrapper may still be in use): it becomes
      // detached.
      if (root_) {
        const pugi::xml_node old = root_->Node();
        if (!tree_.insert_move_after(node, old)) return E_INVALIDARG;
        if (!holder.append_move(old)) return E_OUTOFMEMORY;
      } else if (!tree_.append_move(node)) {
        return E_INVALIDARG;
      }
      Left(own, from);
      root_ = own;
      Changed();
      return S_OK;
    });
  }

  ZEPResult GetRootElement(IZEPXMLElement** element) override {
    if (!zep::ResetOut(element)) return E_POINTER;
    if (state_ != State::Ready) return E_UNEXPECTED;
    if (indexed_) {
      *element = faces_.At(0);
      return S_OK;
    }
    if (!root_) return ZEP_E_NOT_FOUND;
    *element = Public(root_);
    return S_OK;
  }

  // --- for elements and lists

  // The one wrapper of `node`.
  XmlElement* Wrap(pugi::xml_node node) {
    if (XmlElement* known = elements_.Find(node.internal_object())) return known;
    return elements_.Add(this, node, false);
  }

  // Whether `element` is one of this document's; it is not read.
  bool IsOwn(const IZEPXMLElement* element) const {
    return elements_.Own(element) != nullptr || faces_.Find(element) != FacePages::kNone;
  }

  // The wrapper behind `element`, one of this document's (E_INVALIDARG when it is not): a face
  // is answered by its stand-in, for which the document thaws (E_OUTOFMEMORY when it cannot).
  ZEPResult Resolve(IZEPXMLElement* element, XmlElement*& own) {
    own = elements_.Own(element);
    if (own != nullptr) return S_OK;
    const std::uint32_t face = faces_.Find(element);
    if (face == FacePages::kNone) return E_INVALIDARG;
    if (!Thawed()) return E_OUTOFMEMORY;
    own = standIns_[face];
    return S_OK;
  }

  // What callers see of `element`: its face, if it stands in for one.
  IZEPXMLElement* Public(XmlElement* element) const {
    return element->IsStandIn() ? static_cast<IZEPXMLElement*>(faces_.At(element->FaceNumber())) : element;
  }

  // --- faces

  bool Indexed() const { return indexed_; }
  std::uint32_t NumberOf(const XmlFace* face) const { return faces_.NumberOf(face); }
  XmlElement* StandIn(std::uint32_t face) const { return standIns_[face]; }

  // Wraps the element children of `parent`, none of which has a wrapper yet; false when it has
  // none.
  bool ListChildren(XmlElement* parent) {
    std::uint32_t run = 0;
    if (elements_.AddChildren(this, parent->Node(), run)) {
      parent->SetChildRun(run);
      return run != 0;
    }
    parent->ChildrenChanged();
    return true;
  }

  const ElementTable::Run& RunOf(std::uint32_t run) const { return elements_.RunOf(run); }

  // The wrapper of the element that `node` is a child of; null under the holder or the document,
  // which have none.
  XmlElement* ParentOf(pugi::xml_node node) {
    const pugi::xml_node parent = node.parent();
    if (parent == holder_ || parent.type() != pugi::node_element) return nullptr;
    return elements_.Find(parent.internal_object());
  }

  // Called when `element` has left its place under `from` (see ParentOf).
  void Left(const XmlElement* element, XmlElement* from) {
    if (element == root_) root_ = nullptr;
    if (from != nullptr) from->ChildrenChanged();
  }

  // A text to hand out for `text`, which the tree may change or free later.
  const char* Hand(const char* text) { return *text == '\0' ? "" : arena_.Keep(text); }

  // Where to start looking for the next attribute of `node` (see GetAttribute).
  pugi::xml_attribute& AttributeHint(pugi::xml_node_struct* node) {
    if (hintNode_ != node) {
      hintNode_ = node;
      hint_ = pugi::xml_attribute();
    }
    return hint_;
  }
  void ForgetAttributeHint() { hintNode_ = nullptr; }

  const char* AttributeText(pugi::xml_attribute attribute) {
    const char* value = attribute.value();
    if (*value == '\0') return "";
    auto& slot = attributeTexts_[attribute.internal_object()];
    if (slot == nullptr) slot = arena_.Keep(value);
    return slot;
  }

  void AttributeChanged(pugi::xml_attribute attribute) {
    if (!attributeTexts_.empty()) attributeTexts_.erase(attribute.internal_object());
  }

  bool CachedTextIsCurrent(const void* element, bool deep, const char** text) const {
    const auto found = texts_.find(element);
    if (found == texts_.end()) return false;
    const TextCache& cache = found->second;
    if ((deep ? cache.innerRevision : cache.textRevision) != revision_) return false;
    *text = deep ? cache.inner : cache.text;
    return true;
  }

  void RememberText(const void* element, bool deep, const char* text) {
    TextCache& cache = texts_[element];
    (deep ? cache.innerRevision : cache.textRevision) = revision_;
    (deep ? cache.inner : cache.text) = text;
  }

  const char* Keep(std::string_view text) { return arena_.Keep(text); }
  std::string& JoinScratch() { return joined_; }

  // A reusable buffer for collecting list members.
  std::vector<IZEPXMLElement*>& Scratch() { return scratch_; }

  // --- created elements that have no tree node yet (see DraftTree)

  const detail::DraftTree::Element& Draft(const XmlElement* element) const { return drafts_[element->DraftNumber()]; }
  const char* DraftTag(const XmlElement* element) const { return drafts_.Tag(element->DraftNumber()); }

  void SetDraftAttribute(const XmlElement* element, std::string_view name, const char* value, bool mayExist) {
    drafts_.SetAttribute(element->DraftNumber(), name, value, mayExist);
    Changed();
  }

  void SetDraftText(const XmlElement* element, const char* text) {
    drafts_.SetText(element->DraftNumber(), text);
    Changed();
  }

  // Builders make their documents in order: the document element's tree is kept as its saved
  // text would run for as long as that holds (see DraftTree::Stream).
  bool StreamTagOpen(const XmlElement* element) const { return drafts_.StreamTagOpen(element->DraftNumber()); }
  void SetStreamedAttribute(std::string_view name, const char* value, bool mayExist) {
    drafts_.StreamAttribute(name, value, mayExist);
    Changed();
  }
  void SetStreamedText(const char* text) {
    drafts_.StreamText(text);
    Changed();
  }
  // Appends the detached draft `child` to `parent` in the stream, starting it with `parent`
  // when that may be; false when the stream cannot take it.
  bool AppendStreamed(const XmlElement* parent, const XmlElement* child) {
    if (parent->IsStreamed()) {
      if (!drafts_.OnStreamPath(parent->DraftNumber())) return false;
    } else if (parent != root_ || !drafts_.MayStartStream(parent->DraftNumber())) {
      return false;
    } else {
      drafts_.Stream(detail::DraftTree::kNone, parent->DraftNumber(), &XmlElement::Redrafted);
    }
    drafts_.Stream(parent->DraftNumber(), child->DraftNumber(), &XmlElement::Redrafted);
    if (child == root_) root_ = nullptr;
    Changed();
    return true;
  }
  // Turns the stream, if any, into records.
  void Unstream() {
    drafts_.Unstream([&](auto visit) { elements_.ForEach([&](XmlElement& element) { visit(&element); }); },
                     [](IZEPXMLElement* wrapper) { return static_cast<XmlElement*>(wrapper)->StreamNumber(); },
                     &XmlElement::Redrafted);
  }

  // Whether `child`, a detached draft, may go below the draft `parent`: not below itself.
  bool MayAppendDraft(const XmlElement* parent, const XmlElement* child) const {
    if (parent == child) return false;
    return Draft(child).firstChild == detail::DraftTree::kNone ||
           !drafts_.IsWithin(parent->DraftNumber(), child->DraftNumber());
  }

  // Appends the detached draft `child` to the draft `parent`.
  void AppendDraft(const XmlElement* parent, const XmlElement* child) {
    drafts_.Append(parent->DraftNumber(), child->DraftNumber());
    if (child == root_) root_ = nullptr;
    Changed();
  }

  // Gives `element`, a draft, its tree node, with everything else in its draft tree: the tree
  // goes in place as the document element when it is the draft document element, else under the
  // holder. Throws std::bad_alloc and then leaves the drafts as they were.
  void MaterializeDraft(XmlElement* element) {
    Thaw();
    if (element->IsStreamed()) Unstream();
    const std::uint32_t top = drafts_.Top(element->DraftNumber());
    const bool isRoot = root_ != nullptr && root_->IsDraft() && root_->DraftNumber() == top;
    MaterializeDraftUnder(top, isRoot ? static_cast<pugi::xml_node>(tree_) : Holder());
  }

  // Makes the tree of the detached draft `element` the last child of `parent`.
  void AppendDraftTo(XmlElement* element, pugi::xml_node parent) {
    MaterializeDraftUnder(element->DraftNumber(), parent);
    if (element == root_) root_ = nullptr;
  }

  void Changed() { ++revision_; }

  // --- loaded documents served from the index

  const char* IndexedName(std::uint32_t number) const { return index_.At(index_.Elements()[number].name); }

  // The value of the attribute `name` of the indexed element `number`, or null. Readers ask for
  // an element's attributes mostly in the order they are written: the search starts after the
  // one found last, and goes round.
  const char* IndexedAttribute(std::uint32_t number, const char* name) {
    const detail::XmlIndex::Element& element = index_.Elements()[number];
    const detail::XmlIndex::Attribute* const attributes = index_.Attributes().data() + element.firstAttribute;
    const std::uint32_t count = element.attributeCount;
    std::uint32_t at = indexHint_.element == number && indexHint_.next < count ? indexHint_.next : 0;
    for (std::uint32_t tried = 0; tried < count; ++tried) {
      if (std::strcmp(index_.At(attributes[at].name), name) == 0) {
        indexHint_ = {number, at + 1};
        return index_.At(attributes[at].value);
      }
      if (++at == count) at = 0;
    }
    return nullptr;
  }

  // The text of the indexed element `number`, whose face is `element`, or null: a single piece
  // where it lies, several joined once; `deep`: the pieces of the whole subtree in document order.
  const char* IndexedText(std::uint32_t number, const XmlFace* element, bool deep) {
    const auto& elements = index_.Elements();
    const auto& pieces = index_.Pieces();
    const detail::XmlIndex::Element& self = elements[number];
    const bool flat = !deep || self.childCount == 0;
    if (flat && self.pieceCount <= 1) {
      const char* text = self.pieceCount == 0 ? "" : index_.At(pieces[self.firstPiece].text);
      return *text != '\0' ? text : nullptr;
    }
    const char* cached = nullptr;
    if (CachedTextIsCurrent(element, deep, &cached)) return cached;
    TextJoin join(joined_);
    const auto take = [&](const detail::XmlIndex::Piece& piece) { join.Take(index_.At(piece.text)); };
    if (flat) {
      for (std::uint32_t i = 0; i < self.pieceCount; ++i) take(pieces[self.firstPiece + i]);
    } else {
      // Document order without recursion: documents may nest deeply. A piece comes after
      // `before` of its element's children.
      std::vector<Walk>& walk = walk_;
      walk.clear();
      walk.push_back(Walk{number, 0, self.firstPiece});
      while (!walk.empty()) {
        Walk& at = walk.back();
        const detail::XmlIndex::Element& current = elements[at.element];
        const std::uint32_t piecesEnd = current.firstPiece + current.pieceCount;
        for (; at.piece < piecesEnd && pieces[at.piece].before <= at.child; ++at.piece) take(pieces[at.piece]);
        if (at.child == current.childCount) {
          walk.pop_back();
          continue;
        }
        const std::uint32_t child = current.firstChild + at.child++;
        walk.push_back(Walk{child, 0, elements[child].firstPiece});
      }
    }
    const char* text = join.Taken() == 0 ? nullptr : join.Taken() == 1 ? join.Single() : arena_.Keep(join.Joined());
    RememberText(element, deep, text);
    return text;
  }

  // The element children of the indexed element `number` that have the tag `tag` (any when
  // null), as faces; their faces are made on the first listing.
  ZEPResult ListIndexed(std::uint32_t number, const char* tag, IZEPXMLElementList** list) {
    const detail::XmlIndex::Element& self = index_.Elements()[number];
    if (self.childCount == 0) return ZEP_E_NOT_FOUND;
    if (!faces_.Made(self.firstChild)) faces_.Make(this, self.firstChild, self.childCount);
    const std::uint32_t end = self.firstChild + self.childCount;
    const auto hasTag = [&](std::uint32_t child) { return SameName(IndexedName(child), tag); };
    // Children of one tag mostly come together (the data of a node, then its ports): such a
    // stretch is handed out as it is. `first` has the tag, `last` has not.
    std::uint32_t first = self.firstChild;
    if (tag != nullptr) {
      while (first != end && !hasTag(first)) ++first;
    }
    std::uint32_t last = tag == nullptr || first == end ? end : first + 1;
    while (last != end && hasTag(last)) ++last;
    std::uint32_t rest = last == end ? end : last + 1;
    while (rest != end && !hasTag(rest)) ++rest;
    if (rest == end) {
      if (first == last) return ZEP_E_NOT_FOUND;
      *list = new XmlElementList(this, faces_, first, last - first);
      return S_OK;
    }
    std::vector<IZEPXMLElement*>& found = scratch_;
    found.clear();
    for (std::uint32_t child = first; child != last; ++child) found.push_back(faces_.At(child));
    for (std::uint32_t child = rest; child != end; ++child) {
      if (hasTag(child)) found.push_back(faces_.At(child));
    }
    *list = new XmlElementList(this, found.data(), found.size());
    return S_OK;
  }

  // Turns the index into the tree, once: nodes made from the index, and a stand-in with its node
  // for every face made so far. Throws std::bad_alloc and then leaves the document as it was.
  void Thaw() {
    if (!indexed_) return;
    const auto& elements = index_.Elements();
    const auto& attributes = index_.Attributes();
    const auto& pieces = index_.Pieces();
    std::vector<pugi::xml_node_struct*> nodes(elements.size());
    std::vector<std::uint32_t> pending;
    std::vector<XmlElement*> standIns;
    try {
      const auto made = [](auto handle) {
        if (!handle) throw std::bad_alloc();
        return handle;
      };
      nodes[0] = made(tree_.append_child(IndexedName(0))).internal_object();
      pending.push_back(0);
      // Parents before children; each element's content in document order.
      while (!pending.empty()) {
        const std::uint32_t number = pending.back();
        pending.pop_back();
        pugi::xml_node node(nodes[number]);
        const detail::XmlIndex::Element& element = elements[number];
        for (std::uint32_t i = 0; i < element.attributeCount; ++i) {
          const detail::XmlIndex::Attribute& attribute = attributes[element.firstAttribute + i];
          if (!made(node.append_attribute(index_.At(attribute.name))).set_value(index_.At(attribute.value))) {
            throw std::bad_alloc();
          }
        }
        std::uint32_t piece = element.firstPiece;
        const std::uint32_t piecesEnd = piece + element.pieceCount;
        for (std::uint32_t child = 0;; ++child) {
          for (; piece < piecesEnd && pieces[piece].before <= child; ++piece) {
            const char* text = index_.At(pieces[piece].text);
            if (!made(node.append_child(pieces[piece].Cdata() ? pugi::node_cdata : pugi::node_pcdata)).set_value(text)) {
              throw std::bad_alloc();
            }
          }
          if (child == element.childCount) break;
          const std::uint32_t childNumber = element.firstChild + child;
          nodes[childNumber] = made(node.append_child(IndexedName(childNumber))).internal_object();
          pending.push_back(childNumber);
        }
      }
      standIns.assign(elements.size(), nullptr);
      std::vector<std::uint32_t> faced;
      faced.reserve(faces_.MadeCount());
      faces_.ForEachMade([&](std::uint32_t face) { faced.push_back(face); });
      XmlElement* const first = elements_.AddStandIns(this, faced.size(), [&](std::size_t i) {
        return std::pair{faced[i], pugi::xml_node(nodes[faced[i]])};
      });
      for (std::size_t i = 0; i < faced.size(); ++i) standIns[faced[i]] = first + i;
    } catch (...) {
      tree_.reset();
      throw;
    }
    standIns_ = std::move(standIns);
    root_ = standIns_[0];
    indexed_ = false;
    index_ = detail::XmlIndex();
  }

  // Thaw for callers that answer with a result code.
  bool Thawed() {
    try {
      Thaw();
    } catch (...) {
      return false;
    }
    return true;
  }

 private:
  enum class State { Loaded, Malformed, Ready };

  // Where a walk through an indexed subtree stands in one element.
  struct Walk {
    std::uint32_t element;
    std::uint32_t child;  // the next child
    std::uint32_t piece;  // the next piece
  };

  // Neither the index nor the text is of further use, and both may be large.
  void Malformed() {
    state_ = State::Malformed;
    index_ = detail::XmlIndex();
    source_.Reset();
  }

  // Texts computed from several text nodes, for one state of the tree.
  struct TextCache {
    std::uint64_t textRevision = ~std::uint64_t{0};
    std::uint64_t innerRevision = ~std::uint64_t{0};
    const char* text = nullptr;  // null: the element has no such text
    const char* inner = nullptr;
  };

  ~XmlDocument() override = default;

  void MaterializeDraftUnder(std::uint32_t top, pugi::xml_node parent) {
    drafts_.Materialize(top, parent, [&](IZEPXMLElement* wrapper, pugi::xml_node node) {
      auto* element = static_cast<XmlElement*>(wrapper);
      element->Materialized(node);
      elements_.NodeAssigned(element);
    });
    Changed();
  }

  // The document-level node under which detached elements wait; made on first use.
  pugi::xml_node Holder() {
    if (!holder_) {
      holder_ = tree_.append_child("detached");
      if (!holder_) throw std::bad_alloc();
    }
    return holder_;
  }

  State state_;
  detail::TextBuffer source_;  // the loaded text; the index and texts handed out from it point into it
  const std::string origin_;  // "'path'" or "the text given", for messages
  const ZEPPtr<IZEPDebugMessage> messages_;
  const detail::XmlLimits limits_;
  detail::XmlIndex index_;  // serves a loaded document until the thaw
  bool indexed_ = false;
  FacePages faces_;                     // of a loaded document
  std::vector<XmlElement*> standIns_;  // by face number, from the thaw on; null for unmade faces
  // The indexed element whose attribute was found last, and the attribute after it.
  struct {
    std::uint32_t element = detail::XmlIndex::kNone;
    std::uint32_t next = 0;
  } indexHint_;
  std::vector<Walk> walk_;
  std::string joined_;
  pugi::xml_document tree_;
  XmlElement* root_ = nullptr;  // the document element
  pugi::xml_node holder_;
  std::uint64_t revision_ = 0;  // grows with every change of texts or structure
  detail::TextArena arena_;
  ElementTable elements_;
  std::vector<IZEPXMLElement*> scratch_;
  detail::DraftTree drafts_;
  // The element whose attribute was found last, and the one after it.
  pugi::xml_node_struct* hintNode_ = nullptr;
  pugi::xml_attribute hint_;
  // Copies of attribute values that did not come from the source, until the value changes.
  std::unordered_map<pugi::xml_attribute_struct*, const char*> attributeTexts_;
  std::unordered_map<const void*, TextCache> texts_;  // by wrapper or face
};

// --- XmlElement


bool XmlElement::HasNode() {
  if (!IsDraft()) return true;
  try {
    document_->MaterializeDraft(this);
  } catch (...) {
    return false;
  }
  return true;
}

const char* XmlElement::GetName() {
  if (IsDraft()) return document_->DraftTag(this);
  return Name();
}

ZEPResult XmlElement::SetText(const char* text) {
  if (text == nullptr) return E_INVALIDARG;
  if (IsStreamed()) {
    const ZEPResult result = zep::Guard([&] {
      if (!document_->StreamTagOpen(this)) {
        document_->Unstream();
        return S_FALSE;
      }
      document_->SetStreamedText(text);
      return S_OK;
    });
    if (result != S_FALSE) return result;
  }
  // A draft's text comes before its children; a new text after children goes after them.
  if (IsDraft() && (document_->Draft(this).firstChild == detail::DraftTree::kNone ||
                    document_->Draft(this).text != nullptr)) {
    return zep::Guard([&] {
      document_->SetDraftText(this, text);
      return S_OK;
    });
  }
  if (!document_->Thawed() || !HasNode()) return E_OUTOFMEMORY;
  pugi::xml_node self = Node();
  return zep::Guard([&] {
    std::vector<pugi::xml_node> old;
    for (pugi::xml_node child = self.first_child(); child; child = child.next_sibling()) {
      if (IsText(child)) old.push_back(child);
    }
    if (*text != '\0') {
      // The new text takes the place of the first old one.
      pugi::xml_node fresh = old.empty() ? self.append_child(pugi::node_pcdata)
                                         : self.insert_child_before(pugi::node_pcdata, old.front());
      if (!fresh) return E_OUTOFMEMORY;
      if (!fresh.set_value(text)) {
        self.remove_child(fresh);
        return E_OUTOFMEMORY;
      }
    }
    for (const pugi::xml_node& child : old) self.remove_child(child);
    document_->Changed();
    return S_OK;
  });
}

ZEPResult XmlElement::DeliverText(bool deep, const char** out) {
  if (!zep::ResetOut(out)) return E_POINTER;
  if (!HasNode()) return E_OUTOFMEMORY;
  return zep::Guard([&] {
    const char* text = TreeText(deep);
    if (text == nullptr) return ZEP_E_NOT_FOUND;
    *out = text;
    return S_OK;
  });
}

const char* XmlElement::TreeText(bool deep) {
  const pugi::xml_node self = Node();
  if (!self.first_child()) return nullptr;
  const char* text = nullptr;
  if (document_->CachedTextIsCurrent(this, deep, &text)) return text;
  TextJoin join(document_->JoinScratch());
  if (deep) {
    TakeTextsBelow(self, join);
  } else {
    for (pugi::xml_node child = self.first_child(); child; child = child.next_sibling()) {
      if (IsText(child)) join.Take(child.value());
    }
  }
  // The tree may change or free its texts later: even a single one is handed out as a copy.
  if (join.Taken() == 1) {
    text = document_->Hand(join.Single());
  } else if (join.Taken() > 1) {
    text = document_->Keep(join.Joined());
  }
  document_->RememberText(this, deep, text);
  return text;
}

void XmlElement::TakeTextsBelow(pugi::xml_node self, TextJoin& join) {
  // Document order without recursion: documents may nest deeply.
  pugi::xml_node current = self.first_child();
  while (current) {
    if (IsText(current)) join.Take(current.value());
    if (pugi::xml_node child = current.first_child()) {
      current = child;
      continue;
    }
    while (current && current != self && !current.next_sibling()) current = current.parent();
    if (!current || current == self) break;
    current = current.next_sibling();
  }
}

ZEPResult XmlElement::SetAttribute(const char* name, const char* value) {
  std::uint32_t hash = 0;
  std::size_t length = 0;
  if (!IsXmlName(name, &hash, &length) || value == nullptr) return E_INVALIDARG;
  // Attributes may go below: the search hint must not point at one.
  document_->ForgetAttributeHint();
  if (IsDraft()) {
    return zep::Guard([&] {
      const std::uint16_t bit = NameBit(hash);
      if (IsStreamed() && document_->StreamTagOpen(this)) {
        document_->SetStreamedAttribute(std::string_view(name, length), value, (attributeNames_ & bit) != 0);
        attributeNames_ |= bit;
        return S_OK;
      }
      if (IsStreamed()) document_->Unstream();
      document_->SetDraftAttribute(this, std::string_view(name, length), value, (attributeNames_ & bit) != 0);
      attributeNames_ |= bit;
      return S_OK;
    });
  }
  if (!document_->Thawed()) return E_OUTOFMEMORY;
  pugi::xml_node self = Node();
  return zep::Guard([&] {
    const std::uint16_t bit = NameBit(hash);
    // Builders set each attribute once: the filter mostly spares the search for an old one.
    pugi::xml_attribute attribute = (attributeNames_ & bit) != 0 ? self.attribute(name) : pugi::xml_attribute();
    if (!attribute) {
      attribute = self.append_attribute(name);
      if (!attribute || !attribute.set_value(value)) {
        if (attribute) self.remove_attribute(attribute);
        return E_OUTOFMEMORY;
      }
      attributeNames_ |= bit;
      return S_OK;
    }
    document_->AttributeChanged(attribute);
    return attribute.set_value(value) ? S_OK : E_OUTOFMEMORY;
  });
}

ZEPResult XmlElement::GetAttribute(const char* name, const char** value) {
  if (!zep::ResetOut(value)) return E_POINTER;
  if (name == nullptr) return E_INVALIDARG;
  if (!HasNode()) return E_OUTOFMEMORY;
  pugi::xml_node self = Node();
  return zep::Guard([&] {
    // Readers ask for an element's attributes mostly in the order they are written: the search
    // starts after the one found last. Names are unique within an element (parsed documents are
    // checked, set ones replace), so it finds the same attribute as a search from the first.
    const pugi::xml_attribute attribute = self.attribute(name, document_->AttributeHint(Key()));
    if (!attribute) return ZEP_E_NOT_FOUND;
    *value = document_->AttributeText(attribute);
    return S_OK;
  });
}

ZEPResult XmlElement::AppendChild(IZEPXMLElement* child) {
  XmlElement* own = nullptr;
  if (const ZEPResult found = document_->Resolve(child, own); ZEPFailed(found)) return found;
  if (IsDraft() && own->IsDraft() && own != this && !own->IsStreamed() &&
      document_->Draft(own).parent == detail::DraftTree::kNone) {
    const ZEPResult result = zep::Guard([&] { return document_->AppendStreamed(this, own) ? S_OK : S_FALSE; });
    if (result == S_OK) ChildrenChanged();
    if (result != S_FALSE) return result;
  }
  if (IsStreamed() || own->IsStreamed()) {
    const ZEPResult result = zep::Guard([&] {
      document_->Unstream();
      return S_OK;
    });
    if (ZEPFailed(result)) return result;
  }
  const bool detachedDraft = own->IsDraft() && document_->Draft(own).parent == detail::DraftTree::kNone;
  if (detachedDraft && IsDraft()) {
    if (!document_->MayAppendDraft(this, own)) return E_INVALIDARG;
    document_->AppendDraft(this, own);
    // Its children have wrappers already: a later listing finds them through the index.
    ChildrenChanged();
    return S_OK;
  }
  if (!document_->Thawed() || !HasNode()) return E_OUTOFMEMORY;
  pugi::xml_node self = Node();
  return zep::Guard([&] {
    if (detachedDraft) {
      // Made right where it belongs: nothing to move, and no parent to leave.
      document_->AppendDraftTo(own, self);
      ChildrenChanged();
      return S_OK;
    }
    if (!own->HasNode()) return E_OUTOFMEMORY;
    const pugi::xml_node moved = own->Node();
    // What may fail comes before the tree changes.
    XmlElement* from = document_->ParentOf(moved);
    // pugixml refuses to move a node into itself or below itself.
    if (!self.append_move(moved)) return E_INVALIDARG;
    document_->Left(own, from);
    ChildrenChanged();
    document_->Changed();
    return S_OK;
  });
}

ZEPResult XmlElement::GetChildElements(const char* tag, std::uint32_t reserved1, std::uint32_t reserved2,
                                       IZEPXMLElementList** list) {
  if (!zep::ResetOut(list)) return E_POINTER;
  if (reserved1 != 0 || reserved2 != 0) return E_INVALIDARG;
  // Listed before and found without element children (an edge without values, say).
  if (children_ == Children::Run && run_ == 0) return ZEP_E_NOT_FOUND;
  if (!HasNode()) return E_OUTOFMEMORY;
  pugi::xml_node self = Node();
  return zep::Guard([&] {
    std::vector<IZEPXMLElement*>& found = document_->Scratch();
    found.clear();
    // The answer of the listing itself, not the fields it just wrote: reading those back at once
    // stalls.
    if (children_ == Children::Unlisted && !document_->ListChildren(this)) return ZEP_E_NOT_FOUND;
    if (children_ == Children::Run) {
      const ElementTable::Run& run = document_->RunOf(run_);
      XmlElement* const end = run.first + run.count;
      // Children of one tag mostly come together (the data of a node, then its ports): such a
      // stretch of the run is handed out as it is.
      XmlElement* first = run.first;
      if (tag != nullptr) {
        while (first != end && !first->HasTag(tag)) ++first;
      }
      // Each wrapper's tag is compared once: `first` has the tag, `last` has not.
      XmlElement* last = tag == nullptr || first == end ? end : first + 1;
      while (last != end && last->HasTag(tag)) ++last;
      XmlElement* rest = last == end ? end : last + 1;
      while (rest != end && !rest->HasTag(tag)) ++rest;
      if (rest == end) {
        if (first == last) return ZEP_E_NOT_FOUND;
        *list = new XmlElementList(document_, first, static_cast<std::size_t>(last - first));
        return S_OK;
      }
      for (XmlElement* child = first; child != last; ++child) found.push_back(child);
      for (XmlElement* child = rest; child != end; ++child) {
        if (child->HasTag(tag)) found.push_back(child);
      }
    } else {
      for (pugi::xml_node child = self.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        XmlElement* element = document_->Wrap(child);
        if (tag == nullptr || element->HasTag(tag)) found.push_back(document_->Public(element));
      }
    }
    if (found.empty()) return ZEP_E_NOT_FOUND;
    *list = new XmlElementList(document_, found.data(), found.size());
    return S_OK;
  });
}

// --- XmlFace: the index answers until the thaw, the stand-in after it

std::uint32_t XmlFace::Number() const { return Document()->NumberOf(this); }

XmlElement* XmlFace::StandIn() {
  XmlDocument* document = Document();
  return document->Thawed() ? document->StandIn(Number()) : nullptr;
}

const char* XmlFace::GetName() {
  XmlDocument* document = Document();
  return document->Indexed() ? document->IndexedName(Number()) : document->StandIn(Number())->GetName();
}

ZEPResult XmlFace::SetText(const char* text) {
  if (text == nullptr) return E_INVALIDARG;
  XmlElement* standIn = StandIn();
  return standIn != nullptr ? standIn->SetText(text) : E_OUTOFMEMORY;
}

ZEPResult XmlFace::DeliverText(bool deep, const char** out) {
  XmlDocument* document = Document();
  if (!document->Indexed()) {
    XmlElement* standIn = document->StandIn(Number());
    return deep ? standIn->GetInnerText(out) : standIn->GetText(out);
  }
  if (!zep::ResetOut(out)) return E_POINTER;
  return zep::Guard([&] {
    const char* text = document->IndexedText(Number(), this, deep);
    if (text == nullptr) return ZEP_E_NOT_FOUND;
    *out = text;
    return S_OK;
  });
}

ZEPResult XmlFace::SetAttribute(const char* name, const char* value) {
  if (!IsXmlName(name) || value == nullptr) return E_INVALIDARG;
  XmlElement* standIn = StandIn();
  return standIn != nullptr ? standIn->SetAttribute(name, value) : E_OUTOFMEMORY;
}

ZEPResult XmlFace::GetAttribute(const char* name, const char** value) {
  XmlDocument* document = Document();
  if (!document->Indexed()) return document->StandIn(Number())->GetAttribute(name, value);
  if (!zep::ResetOut(value)) return E_POINTER;
  if (name == nullptr) return E_INVALIDARG;
  *value = document->IndexedAttribute(Number(), name);
  return *value != nullptr ? S_OK : ZEP_E_NOT_FOUND;
}

ZEPResult XmlFace::AppendChild(IZEPXMLElement* child) {
  if (!Document()->IsOwn(child)) return E_INVALIDARG;
  XmlElement* standIn = StandIn();
  return standIn != nullptr ? standIn->AppendChild(child) : E_OUTOFMEMORY;
}

ZEPResult XmlFace::GetChildElements(const char* tag, std::uint32_t reserved1, std::uint32_t reserved2,
                                    IZEPXMLElementList** list) {
  XmlDocument* document = Document();
  if (!document->Indexed()) return document->StandIn(Number())->GetChildElements(tag, reserved1, reserved2, list);
  if (!zep::ResetOut(list)) return E_POINTER;
  if (reserved1 != 0 || reserved2 != 0) return E_INVALIDARG;
  return zep::Guard([&] { return document->ListIndexed(Number(), tag, list); });
}

// --- XmlElementList

ZEPResult XmlElementList::GetNext(IZEPXMLElement** element) {
  if (!zep::ResetOut(element)) return E_POINTER;
  if (next_ >= count_) return S_FALSE;
  if (run_ != nullptr) {
    *element = run_ + next_;
  } else if (faces_ != nullptr) {
    *element = faces_->At(firstFace_ + static_cast<std::uint32_t>(next_));
  } else {
    *element = chosen_[next_];
  }
  ++next_;
  return S_OK;
}

// --- the parser

class XmlParser final : public zep::ZEPObject<IZEPXMLParser> {
 public:
  XmlParser(IZEPDebugMessage* messages, std::size_t maxDocumentBytes)
      : messages_(ZEPPtr<IZEPDebugMessage>::Share(messages)) {
    limits_.maxDocumentBytes = maxDocumentBytes;
  }

  ZEPResult LoadFile(const char* path, IZEPXMLDocument** document) override {
    if (!zep::ResetOut(document)) return E_POINTER;
    if (path == nullptr) return E_INVALIDARG;
    return zep::Guard([&] {
      detail::TextBuffer text;
      std::string problem;
      const std::string origin = std::string("'") + path + "'";
      const ZEPResult read = detail::ReadWholeFile(detail::NativePath(path), text, limits_.maxDocumentBytes, &problem);
      if (ZEPFailed(read)) {
        // A missing file is the caller's to report: it may be optional (a meta document).
        if (read != ZEP_E_NOT_FOUND && messages_) messages_->ReportError("Cannot read %s: %s", origin.c_str(), problem.c_str());
        return read;
      }
      *document = new XmlDocument(std::move(text), origin, messages_, limits_);
      return S_OK;
    });
  }

  ZEPResult LoadBuffer(const char* text, IZEPXMLDocument** document) override {
    if (!zep::ResetOut(document)) return E_POINTER;
    if (text == nullptr) return E_INVALIDARG;
    return zep::Guard([&] {
      const std::size_t length = ::strnlen(text, limits_.maxDocumentBytes + 1);
      detail::TextBuffer copy;
      // One byte more, for the NUL that the index ends the text with.
      if (!copy.Reserve(length + 1)) return E_OUTOFMEMORY;
      if (length > 0) std::memcpy(copy.data(), text, length);
      copy.SetSize(length);
      *document = new XmlDocument(std::move(copy), "the text given", messages_, limits_);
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

  const ZEPPtr<IZEPDebugMessage> messages_;  // where malformed input is reported; may be null
  detail::XmlLimits limits_;
};

}  // namespace

static_assert(kDefaultMaxDocumentBytes == detail::kXmlLimits.maxDocumentBytes);

ZEPPtr<IZEPXMLParser> CreateXmlParser(IZEPDebugMessage* messages) {
  return CreateXmlParser(messages, kDefaultMaxDocumentBytes);
}

ZEPPtr<IZEPXMLParser> CreateXmlParser(IZEPDebugMessage* messages, std::size_t maxDocumentBytes) {
  return ZEPPtr<IZEPXMLParser>::Adopt(new XmlParser(messages, maxDocumentBytes));
}

}  // namespace zephost
