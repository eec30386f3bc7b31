// Elements of a created XML document before they have a pugixml node: their tag, attributes,
// text and children. A document that is only built and saved, as every document a writer
// makes, never needs a pugixml tree: it is written from these records directly, in exactly the
// form of pugixml's indented print, so that a document reads and saves the same whichever way it
// was held. The document element's tree, while it is built in document order, is not even held
// as records but as a log of its saved text (see DraftTree::Stream). Anything else done with a
// draft element first turns its whole draft tree into pugixml nodes (see XmlDocument in xml.cpp).
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct IZEPXMLElement;

namespace zephost::detail {

// Memory for stores that grow with their document: from the heap while they are small or the heap
// gives memory that it had in hand, else in large pages, so that a big document costs one page
// fault per 2 MiB instead of one per 4 KiB. Everything taken lives until the source goes.
class BlockSource {
 public:
  BlockSource() = default;
  BlockSource(const BlockSource&) = delete;
  BlockSource& operator=(const BlockSource&) = delete;
  ~BlockSource();

  // `bytes` (at most kLargeBlock) aligned for any record; throws std::bad_alloc.
  char* Take(std::size_t bytes);

  static constexpr std::size_t kLargeBlock = std::size_t{2} << 20;

 private:
  // What is taken from the heap before large pages are used.
  static constexpr std::size_t kHeapBytes = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> heap_;
  std::vector<void*> pages_;  // each kLargeBlock
  std::size_t heapBytes_ = 0;
  bool largePages_ = false;
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
};

// Texts that live as long as their owner: bump allocation in blocks.
class TextArena {
 public:
  const char* Keep(std::string_view text);
  // Room for `bytes`, uninitialized.
  char* Allocate(std::size_t bytes);
  // Lengthens the latest allocation, which ends at `end`, by `bytes` in place; false when it is
  // not the latest or its block has no room.
  bool Extend(const char* end, std::size_t bytes) noexcept {
    if (end != cursor_ || bytes > left_) return false;
    cursor_ += bytes;
    left_ -= bytes;
    return true;
  }

 private:
  static constexpr std::size_t kBlockSize = 16 * 1024;
  BlockSource blocks_;
  std::vector<std::unique_ptr<char[]>> large_;  // texts too long for a block
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
};

// Items numbered from 1 in blocks that never move, so that growing never copies what is there.
template <class T>
class NumberedStore {
 public:
  T& operator[](std::uint32_t number) { return blocks_[number >> kShift][number & kMask]; }
  const T& operator[](std::uint32_t number) const { return blocks_[number >> kShift][number & kMask]; }

  // A new default item; throws std::bad_alloc (and then adds nothing).
  std::uint32_t Add() {
    if (free_.empty()) {
      if (next_ == UINT32_MAX) throw std::bad_alloc();
      if ((next_ >> kShift) == blocks_.size()) {
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back(reinterpret_cast<T*>(source_.Take(kBlockBytes)));
        // "None" is an item too, so that it reads as an empty one.
        if (blocks_.size() == 1) ::new (static_cast<void*>(blocks_.front())) T();
      }
      free_.push_back(next_++);
    }
    const std::uint32_t number = free_.back();
    free_.pop_back();
    ::new (static_cast<void*>(&(*this)[number])) T();
    return number;
  }
  // `number` may be handed out again. Never throws where there is room: after ReserveFree, or
  // once right after an Add, which keeps the room it took the number from.
  void Free(std::uint32_t number) noexcept { free_.push_back(number); }
  // Makes sure that `count` more numbers can be freed without allocating.
  void ReserveFree(std::size_t count) { free_.reserve(free_.size() + count); }
  // Takes back the `count` items added last, while none was ever freed, so that the numbers
  // stay in the order they were added.
  void DropLast(std::uint32_t count) noexcept { next_ -= count; }
  // The number the next Add gives while none was ever freed.
  std::uint32_t Next() const noexcept { return next_; }

 private:
  // Items are made in place and never destroyed.
  static_assert(std::is_trivially_destructible_v<T> && alignof(T) <= alignof(std::max_align_t));
  static constexpr unsigned kShift = 12;
  static constexpr std::uint32_t kMask = (1u << kShift) - 1;
  static constexpr std::size_t kBlockBytes = sizeof(T) << kShift;
  static_assert(kBlockBytes <= BlockSource::kLargeBlock);
  BlockSource source_;
  std::vector<T*> blocks_;
  std::vector<std::uint32_t> free_;
  std::uint32_t next_ = 1;  // 0 is "none"
};

// Bytes that grow at their end: from the heap while few, else mapped memory that grows where it
// is, so that a large store is never copied to grow.
class GrowingBytes {
 public:
  GrowingBytes() = default;
  GrowingBytes(const GrowingBytes&) = delete;
  GrowingBytes& operator=(const GrowingBytes&) = delete;
  ~GrowingBytes() { Release(); }

  // Room for `bytes` more; throws std::bad_alloc.
  void Reserve(std::size_t bytes) {
    if (bytes > capacity_ - size_) Grow(bytes);
  }
  // Appends within the room reserved.
  void Put(const void* data, std::size_t bytes) noexcept {
    std::memcpy(data_ + size_, data, bytes);
    size_ += bytes;
  }
  void Put(char c) noexcept { data_[size_++] = c; }
  void PutNumber(std::uint32_t number) noexcept { Put(&number, sizeof number); }
  void Truncate(std::size_t size) noexcept { size_ = size; }
  char* Data() noexcept { return data_; }
  const char* Data() const noexcept { return data_; }
  std::size_t Size() const noexcept { return size_; }
  void Release() noexcept;

 private:
  static constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
  void Grow(std::size_t bytes);
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class DraftTree {
 public:
  static constexpr std::uint32_t kNone = 0;
  // Numbers with this bit are elements of the stream (see Stream), the others records.
  static constexpr std::uint32_t kStreamed = 1u << 31;
  static bool IsStreamed(std::uint32_t number) { return (number & kStreamed) != 0; }
  // Tells a wrapper its element's new number.
  using Renumber = void (*)(IZEPXMLElement* wrapper, std::uint32_t number);

  // Tags are numbered, each kept once: a builder uses a handful of them millions of times.
  struct Name {
    const char* text;
    std::uint32_t length;
    std::uint32_t hash;
  };

  // The attributes of an element are kept as they are written, ` name="escaped value"` each, in
  // one run: saving copies them whole, and a builder, which sets them once, needs nothing else.
  // A run starts after a header with its capacity.
  struct Element {
    const char* text = nullptr;  // null: none
    IZEPXMLElement* wrapper = nullptr;
    char* attributes = nullptr;  // null: none
    std::uint32_t attributeBytes = 0;
    std::uint32_t tag = 0;
    std::uint32_t parent = kNone;
    std::uint32_t firstChild = kNone;
    std::uint32_t lastChild = kNone;
    std::uint32_t nextSibling = kNone;
  };

  // A new detached element; `hash` is the tag's hash (any hash of its text). Throws std::bad_alloc.
  std::uint32_t Add(std::string_view tag, std::uint32_t hash);
  // Takes back an element just added, before anything was set on it or appended to it.
  void Discard(std::uint32_t element) noexcept { Free(element); }
  Element& operator[](std::uint32_t number) { return elements_[number]; }
  const Element& operator[](std::uint32_t number) const { return elements_[number]; }

  const char* Tag(std::uint32_t element) const {
    return names_[IsStreamed(element) ? entries_[element & ~kStreamed].tag : elements_[element].tag].text;
  }

  // Sets or replaces an attribute; `mayExist` false skips the search for an old one.
  void SetAttribute(std::uint32_t element, std::string_view name, const char* value, bool mayExist);
  // An empty text is none.
  void SetText(std::uint32_t element, const char* text);
  // Appends `child`, which has no parent, after the children of `parent`.
  void Append(std::uint32_t parent, std::uint32_t child) noexcept;
  // Whether `element` is `ancestor` or lies below it.
  bool IsWithin(std::uint32_t element, std::uint32_t ancestor) const noexcept;
  // The element at the top of the tree that `element` is in.
  std::uint32_t Top(std::uint32_t element) const noexcept;

  // Makes pugixml nodes for the tree below and including `top` as the last child of `parent`,
  // calling `assigned(wrapper, node)` for each element once all exist; then the elements are
  // free. Throws std::bad_alloc and then leaves everything as it was.
  template <class Assigned>
  void Materialize(std::uint32_t top, pugi::xml_node parent, Assigned&& assigned);

  // Writes the tree of `root` as pugixml's print with format_indent and `indent` does.
  void Write(std::uint32_t root, pugi::xml_writer& out, std::string_view indent) const;

  // A tree built in document order, as writers build, is kept as a log of its saved text rather
  // than as records: each element is appended below an element on its rightmost path, gets its
  // attributes while its start tag is the last thing written, and its text before its children.
  // A document has at most one such tree in its life; anything else done with one of its
  // elements first turns it into records (Unstream), which serve from then on.
  //
  // Whether `top`, a detached record without children, may start the stream.
  bool MayStartStream(std::uint32_t top) const {
    return !streamUsed_ && !IsStreamed(top) && elements_[top].parent == kNone && elements_[top].firstChild == kNone;
  }
  // Moves the detached record tree of `child` into the stream below `parent`, a streamed
  // element on the rightmost path, or makes it the stream when `parent` is kNone. Throws
  // std::bad_alloc and then leaves everything as it was.
  void Stream(std::uint32_t parent, std::uint32_t child, Renumber renumber);
  // Whether the streamed `element` lies on the rightmost path, so that children may follow.
  bool OnStreamPath(std::uint32_t element) const noexcept {
    const std::uint32_t depth = entries_[element & ~kStreamed].depth;
    return depth < open_.size() && open_[depth].entry == (element & ~kStreamed);
  }
  // Whether the start tag of the streamed `element` is the last thing written.
  bool StreamTagOpen(std::uint32_t element) const noexcept {
    return !open_.empty() && open_.back().entry == (element & ~kStreamed) && open_.back().state == kTagOpen;
  }
  // On an element whose start tag is open.
  void StreamAttribute(std::string_view name, const char* value, bool mayExist);
  // On an element whose start tag is open; an empty text is none.
  void StreamText(const char* text);
  // Turns the stream, if any, into records. `forEachWrapper(visit)` calls `visit(wrapper)` for
  // every wrapper that may be one of the stream's; `number(wrapper)` tells its number, and
  // `renumber` gives it its record's.
  template <class ForEachWrapper, class Number>
  void Unstream(ForEachWrapper&& forEachWrapper, Number&& number, Renumber renumber);
  // Whether `element` is the stream's top element.
  bool IsStreamTop(std::uint32_t element) const noexcept { return streamTop_ != kNone && element == streamTop_; }
  void WriteStream(pugi::xml_writer& out, std::string_view indent) const;

 private:
  // The element of the stream with this number; the numbers run in document order.
  struct Entry {
    std::uint32_t tag;
    std::uint32_t depth;
  };
  enum : std::uint8_t { kTagOpen, kHasText, kHasChildren };
  // An element on the rightmost path of the stream.
  struct OpenElement {
    std::size_t lengthAt;  // where its start tag's attribute byte count is written
    std::uint32_t entry;
    std::uint8_t state;
  };
  // The log's marks; neither a text nor an attribute run holds these bytes unescaped.
  static constexpr char kOpenMark = '\x01';  // then the byte count of the attributes
  static constexpr char kTextMark = '\x02';  // then the byte count of the escaped text
  static constexpr char kCloseMark = '\x03';

  std::uint32_t NameNumber(std::string_view name, std::uint32_t hash);
  // Document order over the records below and including `top`: `visit(element, level)` as each
  // is reached, `leave(level)` as each is done.
  template <class Visit, class Leave>
  void Walk(std::uint32_t top, Visit&& visit, Leave&& leave) const;
  // The escaped `text` with its mark, within the room reserved.
  void PutText(const char* text) noexcept;
  // Makes the attribute run of `record` its first `keep` bytes and `bytes` more, which the caller
  // writes where the answer points; throws std::bad_alloc and then leaves the run as it was.
  char* PutAttributes(Element& record, std::uint32_t keep, std::size_t bytes);
  // The node of one element with its attributes and text, appended to `parent`; null when out
  // of memory.
  pugi::xml_node MakeNode(std::uint32_t element, pugi::xml_node parent);
  void Free(std::uint32_t element) noexcept;
  // After `number` and its subtree were printed: closes the ancestors that end with it, up to
  // `root`, and gives the element that comes next, or kNone when the tree is done.
  template <class Printer>
  std::uint32_t CloseUpTo(std::uint32_t number, std::uint32_t root, Printer& printer) const;

  NumberedStore<Element> elements_;
  TextArena texts_;
  std::string scratch_;  // a piece of an attribute run, or an attribute read back from one
  std::vector<Name> names_;
  std::vector<std::uint32_t> nameSlots_;  // open addressing over the hashes: name number + 1, 0 free
  // Scratch of Materialize: the elements made, in order, with their nodes.
  std::vector<std::pair<std::uint32_t, pugi::xml_node>> made_;
  std::vector<pugi::xml_node> path_;

  NumberedStore<Entry> entries_;
  GrowingBytes log_;
  std::vector<OpenElement> open_;
  std::vector<std::pair<IZEPXMLElement*, std::uint32_t>> renumbered_;
  std::vector<std::uint32_t> freed_;
  // Makes the records of the stream; gives the record of each entry (0 for none) in `records_`.
  void MakeRecords();
  std::vector<std::uint32_t> records_;
  std::uint32_t streamTop_ = kNone;
  std::uint32_t streamed_ = 0;  // elements in the stream
  bool streamUsed_ = false;
};

template <class Assigned>
void DraftTree::Materialize(std::uint32_t top, pugi::xml_node parent, Assigned&& assigned) {
  made_.clear();
  path_.clear();
  pugi::xml_node topNode;
  try {
    // Document order without recursion; path_ holds the nodes of the open ancestors.
    std::uint32_t element = top;
    pugi::xml_node under = parent;
    for (;;) {
      const pugi::xml_node node = MakeNode(element, under);
      if (!node) throw std::bad_alloc();
      if (!topNode) topNode = node;
      made_.emplace_back(element, node);
      const Element& made = elements_[element];
      if (made.firstChild != kNone) {
        path_.push_back(under);
        under = node;
        element = made.firstChild;
        continue;
      }
      while (element != top && elements_[element].nextSibling == kNone) {
        element = elements_[element].parent;
        under = path_.back();
        path_.pop_back();
      }
      if (element == top) break;
      element = elements_[element].nextSibling;
    }
    elements_.ReserveFree(made_.size());
  } catch (...) {
    if (topNode) parent.remove_child(topNode);
    throw;
  }
  for (const auto& [element, node] : made_) {
    assigned(elements_[element].wrapper, node);
    Free(element);
  }
}

template <class ForEachWrapper, class Number>
void DraftTree::Unstream(ForEachWrapper&& forEachWrapper, Number&& number, Renumber renumber) {
  if (streamTop_ == kNone) return;
  MakeRecords();
  const std::uint32_t first = streamTop_ & ~kStreamed;
  forEachWrapper([&](IZEPXMLElement* wrapper) {
    const std::uint32_t streamed = number(wrapper);
    if (!IsStreamed(streamed)) return;
    const std::uint32_t record = records_[(streamed & ~kStreamed) - first];
    elements_[record].wrapper = wrapper;
    renumber(wrapper, record);
  });
  records_.clear();
  records_.shrink_to_fit();
  log_.Release();
  open_.clear();
  streamTop_ = kNone;
  streamed_ = 0;
}

}  // namespace zephost::detail
