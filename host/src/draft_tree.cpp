#include "draft_tree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "foundation/large_pages.h"

namespace zephost::detail {

BlockSource::~BlockSource() {
  for (void* pages : pages_) zep::UnmapLargePages(pages, kLargeBlock);
}

namespace {

// Whether most of the pages of a block that the heap gave are in memory already: memory that it
// had before (a save right after a load finds what the load gave back), which costs no page
// faults. Where the system does not tell, the heap is used as it always was.
bool Resident(const char* block, std::size_t bytes) noexcept {
  static const auto kPage = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t kProbed = 64;
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = address & ~(kPage - 1);
  const std::size_t pages = std::min<std::size_t>((address + bytes - start + kPage - 1) / kPage, kProbed);
  unsigned char map[kProbed];
  if (::mincore(reinterpret_cast<void*>(start), pages * kPage, map) != 0) return true;
  std::size_t resident = 0;
  for (std::size_t i = 0; i < pages; ++i) resident += map[i] & 1u;
  return resident * 2 >= pages;
}

}  // namespace

char* BlockSource::Take(std::size_t bytes) {
  constexpr std::size_t kAlign = alignof(std::max_align_t);
  bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (bytes > left_ && largePages_) {
    pages_.reserve(pages_.size() + 1);
    if (void* pages = zep::MapLargePages(kLargeBlock)) {
      pages_.push_back(pages);
      // The rest of the block before is left unused: what is taken is never small.
      cursor_ = static_cast<char*>(pages);
      left_ = kLargeBlock;
    }
  }
  if (bytes > left_) {
    // From the heap while the store is small or the heap has memory in hand, and where the system
    // has no large pages to give.
    heap_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    char* block = heap_.back().get();
    heapBytes_ += bytes;
    if (heapBytes_ > kHeapBytes && !largePages_ && !Resident(block, bytes)) largePages_ = true;
    return block;
  }
  char* place = cursor_;
  cursor_ += bytes;
  left_ -= bytes;
  return place;
}

char* TextArena::Allocate(std::size_t bytes) {
  if (bytes > kBlockSize / 4) {
    large_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    return large_.back().get();
  }
  if (bytes > left_) {
    cursor_ = blocks_.Take(kBlockSize);
    left_ = kBlockSize;
  }
  char* place = cursor_;
  cursor_ += bytes;
  left_ -= bytes;
  return place;
}

const char* TextArena::Keep(std::string_view text) {
  char* place = Allocate(text.size() + 1);
  if (!text.empty()) std::memcpy(place, text.data(), text.size());
  place[text.size()] = '\0';
  return place;
}

namespace {

// What pugixml escapes: in attribute values every control character, '"', '&' and '<'; in texts
// the control characters but tab, newline and carriage return, '&', '<' and '>'.
constexpr std::uint8_t kInAttribute = 1;
constexpr std::uint8_t kInText = 2;

struct EscapeClasses {
  std::uint8_t classes[256] = {};
  constexpr EscapeClasses() {
    for (int c = 1; c < 32; ++c) {
      classes[c] = kInAttribute;
      if (c != '\t' && c != '\n' && c != '\r') classes[c] |= kInText;
    }
    classes[static_cast<unsigned char>('"')] = kInAttribute;
    classes[static_cast<unsigned char>('&')] = kInAttribute | kInText;
    classes[static_cast<unsigned char>('<')] = kInAttribute | kInText;
    classes[static_cast<unsigned char>('>')] = kInText;
  }
};
constexpr EscapeClasses kEscapes;

// The length of the start of `text` that needs no escaping in `context`.
std::size_t PlainLength(const char* text, std::uint8_t context) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0 && (kEscapes.classes[*p] & context) == 0) ++p;
  return static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(text));
}

// `text` as pugixml prints it in `context`, handed to `put(data, size)` in pieces.
template <class Put>
void Escape(const char* text, std::uint8_t context, Put&& put) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (;;) {
    const std::size_t plain = PlainLength(reinterpret_cast<const char*>(p), context);
    put(reinterpret_cast<const char*>(p), plain);
    p += plain;
    switch (*p) {
      case 0:
        return;
      case '&':
        put("&amp;", 5);
        break;
      case '<':
        put("&lt;", 4);
        break;
      case '>':
        put("&gt;", 4);
        break;
      case '"':
        put("&quot;", 6);
        break;
      default: {
        const char reference[] = {'&', '#', static_cast<char>('0' + *p / 10), static_cast<char>('0' + *p % 10), ';'};
        put(reference, sizeof reference);
      }
    }
    ++p;
  }
}

// One attribute of a run: its name, its escaped value, and where the next one starts.
struct RunAttribute {
  std::string_view name;
  std::string_view value;
  const char* next;
};

// The attribute of a run that starts at `at`, on the space before its name. Escaped values hold
// no quote of their own.
RunAttribute ReadRunAttribute(const char* at, const char* end) {
  const char* name = at + 1;
  const char* equals = std::find(name, end, '=');
  const char* value = equals + 2;
  const char* close = std::find(value, end, '"');
  return {std::string_view(name, static_cast<std::size_t>(equals - name)),
          std::string_view(value, static_cast<std::size_t>(close - value)), close + 1};
}

// A value as it was before Escape.
void Unescape(std::string_view value, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '&') {
      out += value[i];
      continue;
    }
    const std::size_t end = value.find(';', i);
    const std::string_view entity = value.substr(i + 1, end - i - 1);
    if (entity == "amp") {
      out += '&';
    } else if (entity == "lt") {
      out += '<';
    } else if (entity == "gt") {
      out += '>';
    } else if (entity == "quot") {
      out += '"';
    } else {
      out += static_cast<char>((entity[1] - '0') * 10 + (entity[2] - '0'));  // "#NN"
    }
    i = end;
  }
}

// What setting `name` to `value` makes of the attribute run `run`: its first bytes stay, as many
// as the answer says, and `out` follows them.
std::size_t EditRun(std::string_view run, std::string_view name, const char* value, bool mayExist, std::string& out) {
  out.clear();
  const auto render = [&](const char* data, std::size_t size) { out.append(data, size); };
  const char* const begin = run.data();
  const char* const end = begin + run.size();
  if (mayExist) {
    for (const char* at = begin; at != end;) {
      const RunAttribute attribute = ReadRunAttribute(at, end);
      if (attribute.name == name) {
        // The new value in the old one's place, then the rest of the run.
        Escape(value, kInAttribute, render);
        out.append(attribute.next - 1, static_cast<std::size_t>(end - (attribute.next - 1)));
        return static_cast<std::size_t>(attribute.value.data() - begin);
      }
      at = attribute.next;
    }
  }
  out += ' ';
  out.append(name);
  out += "=\"";
  Escape(value, kInAttribute, render);
  out += '"';
  return run.size();
}

std::size_t EscapedLength(const char* text, std::uint8_t context) {
  std::size_t length = 0;
  Escape(text, context, [&](const char*, std::size_t size) { length += size; });
  return length;
}

std::uint32_t ReadNumber(const char* at) {
  std::uint32_t number = 0;
  std::memcpy(&number, at, sizeof number);
  return number;
}

std::uint32_t RunCapacity(const char* run) {
  std::uint32_t capacity = 0;
  std::memcpy(&capacity, run - sizeof capacity, sizeof capacity);
  return capacity;
}

}  // namespace

std::uint32_t DraftTree::Add(std::string_view tag, std::uint32_t hash) {
  const std::uint32_t name = NameNumber(tag, hash);
  const std::uint32_t number = elements_.Add();
  elements_[number].tag = name;
  return number;
}

std::uint32_t DraftTree::NameNumber(std::string_view name, std::uint32_t hash) {
  if ((names_.size() + 1) * 2 > nameSlots_.size()) {
    std::vector<std::uint32_t> grown(nameSlots_.empty() ? 64 : nameSlots_.size() * 2, 0);
    const std::size_t mask = grown.size() - 1;
    for (std::size_t number = 0; number < names_.size(); ++number) {
      std::size_t slot = names_[number].hash & mask;
      while (grown[slot] != 0) slot = (slot + 1) & mask;
      grown[slot] = static_cast<std::uint32_t>(number + 1);
    }
    nameSlots_.swap(grown);
  }
  const std::size_t mask = nameSlots_.size() - 1;
  std::size_t slot = hash & mask;
  for (; nameSlots_[slot] != 0; slot = (slot + 1) & mask) {
    const Name& known = names_[nameSlots_[slot] - 1];
    if (known.hash == hash && known.length == name.size() && std::memcmp(known.text, name.data(), name.size()) == 0) {
      return nameSlots_[slot] - 1;
    }
  }
  if (name.size() >= UINT32_MAX || names_.size() >= UINT32_MAX - 1) throw std::bad_alloc();
  names_.push_back(Name{texts_.Keep(name), static_cast<std::uint32_t>(name.size()), hash});
  nameSlots_[slot] = static_cast<std::uint32_t>(names_.size());
  return static_cast<std::uint32_t>(names_.size() - 1);
}

void DraftTree::SetAttribute(std::uint32_t element, std::string_view name, const char* value, bool mayExist) {
  Element& record = elements_[element];
  const std::size_t plain = PlainLength(value, kInAttribute);
  if (value[plain] == '\0' && !(mayExist && record.attributes != nullptr)) {
    // Most values need no escaping: written in place.
    char* at = PutAttributes(record, record.attributeBytes, name.size() + plain + 4);
    *at++ = ' ';
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    *at++ = '=';
    *at++ = '"';
    std::memcpy(at, value, plain);
    at[plain] = '"';
    return;
  }
  const std::size_t keep =
      EditRun(std::string_view(record.attributes, record.attributeBytes), name, value, mayExist, scratch_);
  std::memcpy(PutAttributes(record, static_cast<std::uint32_t>(keep), scratch_.size()), scratch_.data(), scratch_.size());
}

char* DraftTree::PutAttributes(Element& record, std::uint32_t keep, std::size_t bytes) {
  const std::size_t need = keep + bytes;
  if (need > UINT32_MAX) throw std::bad_alloc();
  std::uint32_t capacity = record.attributes != nullptr ? RunCapacity(record.attributes) : 0;
  // The newest run grows where it is: a builder sets an element's attributes one after another.
  if (need > capacity && record.attributes != nullptr && texts_.Extend(record.attributes + capacity, need - capacity)) {
    capacity = static_cast<std::uint32_t>(need);
    std::memcpy(record.attributes - sizeof capacity, &capacity, sizeof capacity);
  }
  if (need > capacity) {
    // A run that has to move gets room to spare, so that each byte is moved a bounded number of
    // times however the calls for different elements interleave.
    const std::size_t room = record.attributes == nullptr ? need : std::min<std::size_t>(2 * need, UINT32_MAX);
    char* run = texts_.Allocate(sizeof capacity + room) + sizeof capacity;
    capacity = static_cast<std::uint32_t>(room);
    std::memcpy(run - sizeof capacity, &capacity, sizeof capacity);
    if (keep > 0) std::memcpy(run, record.attributes, keep);
    record.attributes = run;
  }
  record.attributeBytes = static_cast<std::uint32_t>(need);
  return record.attributes + keep;
}

void DraftTree::SetText(std::uint32_t element, const char* text) {
  elements_[element].text = *text == '\0' ? nullptr : texts_.Keep(text);
}

void DraftTree::Append(std::uint32_t parent, std::uint32_t child) noexcept {
  Element& owner = elements_[parent];
  elements_[child].parent = parent;
  if (owner.lastChild == kNone) {
    owner.firstChild = child;
  } else {
    elements_[owner.lastChild].nextSibling = child;
  }
  owner.lastChild = child;
}

bool DraftTree::IsWithin(std::uint32_t element, std::uint32_t ancestor) const noexcept {
  for (; element != kNone; element = elements_[element].parent) {
    if (element == ancestor) return true;
  }
  return false;
}

std::uint32_t DraftTree::Top(std::uint32_t element) const noexcept {
  while (elements_[element].parent != kNone) element = elements_[element].parent;
  return element;
}

pugi::xml_node DraftTree::MakeNode(std::uint32_t element, pugi::xml_node parent) {
  const Element& record = elements_[element];
  pugi::xml_node node = parent.append_child(names_[record.tag].text);
  if (!node) return node;
  bool complete = true;
  const char* const end = record.attributes + record.attributeBytes;
  for (const char* at = record.attributes; at != end && complete;) {
    const RunAttribute read = ReadRunAttribute(at, end);
    scratch_.assign(read.name);
    pugi::xml_attribute attribute = node.append_attribute(scratch_.c_str());
    Unescape(read.value, scratch_);
    complete = attribute && attribute.set_value(scratch_.c_str());
    at = read.next;
  }
  if (complete && record.text != nullptr) {
    pugi::xml_node text = node.append_child(pugi::node_pcdata);
    complete = text && text.set_value(record.text);
  }
  if (!complete) {
    parent.remove_child(node);
    return pugi::xml_node();
  }
  return node;
}

void DraftTree::Free(std::uint32_t element) noexcept {
  elements_[element] = Element();
  elements_.Free(element);
}

namespace {

// Collects the many small pieces of a document into writes of a bounded buffer. Its size is that
// of the file writer's buffer, which then hands each write on without copying it again.
class Output {
 public:
  explicit Output(pugi::xml_writer& out) : out_(out), buffer_(std::make_unique_for_overwrite<char[]>(kCapacity)) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { Flush(); }

  void Put(const char* data, std::size_t size) {
    if (size > kCapacity - used_) {
      Flush();
      if (size > kCapacity) {
        out_.write(data, size);
        return;
      }
    }
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
  }
  void Put(char c) {
    if (used_ == kCapacity) Flush();
    buffer_[used_++] = c;
  }
  void Put(const DraftTree::Name& name) { Put(name.text, name.length); }

  void Escaped(const char* text, std::uint8_t context) {
    Escape(text, context, [this](const char* data, std::size_t size) { Put(data, size); });
  }

  void Flush() {
    if (used_ > 0) out_.write(buffer_.get(), used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;
  pugi::xml_writer& out_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// Prints elements as pugixml's print with format_indent does: each tag on a line of its own,
// indented by its depth, except that a text keeps the tag after it on its line.
class Printer {
 public:
  Printer(pugi::xml_writer& out, std::string_view indent) : output_(out), indent_(indent), line_("\n") {}

  // The start tag with the attributes; `empty`: the element has neither text nor children, and
  // is closed with it.
  void Open(const DraftTree::Name& tag, std::string_view attributes, bool empty) {
    LineUp();
    output_.Put('<');
    output_.Put(tag);
    if (!attributes.empty()) output_.Put(attributes.data(), attributes.size());
    afterText_ = false;
    if (empty) {
      output_.Put(" />", 3);
    } else {
      output_.Put('>');
    }
  }
  void Text(const char* text) {
    output_.Escaped(text, kInText);
    afterText_ = true;
  }
  void EscapedText(std::string_view text) {
    output_.Put(text.data(), text.size());
    afterText_ = true;
  }
  void Close(const DraftTree::Name& tag) {
    LineUp();
    output_.Put("</", 2);
    output_.Put(tag);
    output_.Put('>');
    afterText_ = false;
  }
  void Down() { ++depth_; }
  void Up() { --depth_; }
  void End() {
    if (!afterText_) output_.Put('\n');
  }

 private:
  // The new line and indentation before a tag, unless a text comes right before it; the first
  // tag of all has neither.
  void LineUp() {
    if (afterText_) return;
    const std::size_t width = 1 + depth_ * indent_.size();
    while (line_.size() < width) line_.append(indent_);
    if (first_) {
      first_ = false;
      output_.Put(line_.data() + 1, width - 1);
    } else {
      output_.Put(line_.data(), width);
    }
  }

  Output output_;
  const std::string_view indent_;
  std::string line_;  // a new line and indentation for the deepest level so far
  std::size_t depth_ = 0;
  bool afterText_ = false;
  bool first_ = true;
};

}  // namespace

void DraftTree::Write(std::uint32_t root, pugi::xml_writer& out, std::string_view indent) const {
  Printer printer(out, indent);
  // Document order without recursion: documents may nest deeply.
  std::uint32_t number = root;
  for (;;) {
    const Element& element = elements_[number];
    const bool empty = element.text == nullptr && element.firstChild == kNone;
    printer.Open(names_[element.tag], std::string_view(element.attributes, element.attributeBytes), empty);
    if (!empty) {
      if (element.text != nullptr) printer.Text(element.text);
      if (element.firstChild != kNone) {
        printer.Down();
        number = element.firstChild;
        continue;
      }
      printer.Close(names_[element.tag]);
    }
    number = CloseUpTo(number, root, printer);
    if (number == kNone) break;
  }
  printer.End();
}

template <class Printer>
std::uint32_t DraftTree::CloseUpTo(std::uint32_t number, std::uint32_t root, Printer& printer) const {
  while (number != root && elements_[number].nextSibling == kNone) {
    number = elements_[number].parent;
    printer.Up();
    printer.Close(names_[elements_[number].tag]);
  }
  return number == root ? kNone : elements_[number].nextSibling;
}


void GrowingBytes::Grow(std::size_t bytes) {
  if (bytes > SIZE_MAX / 2 - size_) throw std::bad_alloc();
  const std::size_t capacity = std::max({size_ + bytes, 2 * capacity_, std::size_t{4096}});
  if (capacity < kMappedFrom) {
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
    return;
  }
  const std::size_t mapped = (capacity + zep::kLargePageBytes - 1) & ~(zep::kLargePageBytes - 1);
  void* grown = nullptr;
  if (capacity_ >= kMappedFrom) {
    // The pages move, not the bytes.
    grown = ::mremap(data_, capacity_, mapped, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
  } else {
    grown = zep::MapLargePages(mapped);
    if (grown == nullptr) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(grown, data_, size_);
    std::free(data_);
  }
#if defined(MADV_HUGEPAGE)
  ::madvise(grown, mapped, MADV_HUGEPAGE);
#endif
  data_ = static_cast<char*>(grown);
  capacity_ = mapped;
}

void GrowingBytes::Release() noexcept {
  if (capacity_ >= kMappedFrom) {
    ::munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

template <class Visit, class Leave>
void DraftTree::Walk(std::uint32_t top, Visit&& visit, Leave&& leave) const {
  std::uint32_t element = top;
  std::uint32_t level = 0;
  for (;;) {
    visit(element, level);
    const Element& record = elements_[element];
    if (record.firstChild != kNone) {
      ++level;
      element = record.firstChild;
      continue;
    }
    leave(level);
    while (element != top && elements_[element].nextSibling == kNone) {
      element = elements_[element].parent;
      leave(--level);
    }
    if (element == top) return;
    element = elements_[element].nextSibling;
  }
}

void DraftTree::Stream(std::uint32_t parent, std::uint32_t child, Renumber renumber) {
  const std::uint32_t depth = parent == kNone ? 0 : entries_[parent & ~kStreamed].depth + 1;
  // What may fail comes first: the room for everything, and the entries.
  std::size_t bytes = parent == kNone ? 0 : open_.size() - depth;  // the ends of elements that leave the path
  std::size_t count = 0;
  Walk(
      child,
      [&](std::uint32_t element, std::uint32_t) {
        const Element& record = elements_[element];
        bytes += 1 + sizeof(std::uint32_t) + record.attributeBytes + 1;
        if (record.text != nullptr) {
          const std::size_t text = EscapedLength(record.text, kInText);
          if (text > UINT32_MAX) throw std::bad_alloc();
          bytes += 1 + sizeof(std::uint32_t) + text;
        }
        ++count;
      },
      [](std::uint32_t) {});
  if (depth + count > UINT32_MAX / 2) throw std::bad_alloc();
  log_.Reserve(bytes);
  open_.reserve(depth + 1);
  renumbered_.clear();
  renumbered_.reserve(count);
  freed_.clear();
  freed_.reserve(count);
  elements_.ReserveFree(count);
  try {
    for (std::size_t i = 0; i < count; ++i) renumbered_.emplace_back(nullptr, entries_.Add());
  } catch (...) {
    entries_.DropLast(static_cast<std::uint32_t>(renumbered_.size()));
    throw;
  }

  if (parent != kNone) {
    while (open_.size() > depth) {
      log_.Put(kCloseMark);
      open_.pop_back();
    }
    open_.back().state = kHasChildren;
  }
  std::size_t next = 0;
  Walk(
      child,
      [&](std::uint32_t element, std::uint32_t level) {
        const Element& record = elements_[element];
        const std::uint32_t entry = renumbered_[next].second;
        renumbered_[next++].first = record.wrapper;
        freed_.push_back(element);
        entries_[entry] = Entry{record.tag, depth + level};
        log_.Put(kOpenMark);
        const std::size_t lengthAt = log_.Size();
        log_.PutNumber(record.attributeBytes);
        if (record.attributeBytes > 0) log_.Put(record.attributes, record.attributeBytes);
        if (record.text != nullptr) PutText(record.text);
        if (level == 0) {
          const std::uint8_t state = record.firstChild != kNone ? kHasChildren : record.text != nullptr ? kHasText : kTagOpen;
          open_.push_back(OpenElement{lengthAt, entry, state});
        }
      },
      [&](std::uint32_t level) {
        // The element that the stream appends stays open.
        if (level > 0) log_.Put(kCloseMark);
      });
  for (const auto& [wrapper, entry] : renumbered_) renumber(wrapper, entry | kStreamed);
  for (const std::uint32_t element : freed_) Free(element);
  streamed_ += static_cast<std::uint32_t>(count);
  if (parent == kNone) {
    streamTop_ = renumbered_.front().second | kStreamed;
    streamUsed_ = true;
  }
}

void DraftTree::PutText(const char* text) noexcept {
  log_.Put(kTextMark);
  const std::size_t lengthAt = log_.Size();
  log_.PutNumber(0);
  Escape(text, kInText, [&](const char* data, std::size_t size) { log_.Put(data, size); });
  const auto length = static_cast<std::uint32_t>(log_.Size() - lengthAt - sizeof(std::uint32_t));
  std::memcpy(log_.Data() + lengthAt, &length, sizeof length);
}

void DraftTree::StreamAttribute(std::string_view name, const char* value, bool mayExist) {
  OpenElement& open = open_.back();
  const std::size_t runAt = open.lengthAt + sizeof(std::uint32_t);
  // The run is the end of the log.
  const std::size_t keep = EditRun(std::string_view(log_.Data() + runAt, log_.Size() - runAt), name, value, mayExist, scratch_);
  if (keep + scratch_.size() > UINT32_MAX) throw std::bad_alloc();
  log_.Reserve(scratch_.size());
  log_.Truncate(runAt + keep);
  log_.Put(scratch_.data(), scratch_.size());
  const auto length = static_cast<std::uint32_t>(log_.Size() - runAt);
  std::memcpy(log_.Data() + open.lengthAt, &length, sizeof length);
}

void DraftTree::StreamText(const char* text) {
  if (*text == '\0') return;  // an empty text is none
  const std::size_t length = EscapedLength(text, kInText);
  if (length > UINT32_MAX) throw std::bad_alloc();
  log_.Reserve(1 + sizeof(std::uint32_t) + length);
  PutText(text);
  open_.back().state = kHasText;
}

void DraftTree::MakeRecords() {
  records_.clear();
  records_.reserve(streamed_);
  elements_.ReserveFree(streamed_);
  std::vector<std::uint32_t> parents;
  const char* const log = log_.Data();
  const std::size_t size = log_.Size();
  std::uint32_t entry = streamTop_ & ~kStreamed;
  try {
    for (std::size_t at = 0; at < size;) {
      if (log[at++] == kCloseMark) {
        parents.pop_back();
        continue;
      }
      const std::uint32_t attributeBytes = ReadNumber(log + at);
      at += sizeof(std::uint32_t);
      const std::uint32_t number = elements_.Add();
      records_.push_back(number);
      Element& record = elements_[number];
      record.tag = entries_[entry++].tag;
      if (attributeBytes > 0) std::memcpy(PutAttributes(record, 0, attributeBytes), log + at, attributeBytes);
      at += attributeBytes;
      if (at < size && log[at] == kTextMark) {
        const std::uint32_t length = ReadNumber(log + at + 1);
        at += 1 + sizeof(std::uint32_t);
        Unescape(std::string_view(log + at, length), scratch_);
        record.text = texts_.Keep(scratch_);
        at += length;
      }
      if (!parents.empty()) Append(parents.back(), number);
      // Until its end mark, or to the end of the log for the elements of the rightmost path.
      parents.push_back(number);
    }
  } catch (...) {
    for (const std::uint32_t made : records_) Free(made);
    records_.clear();
    throw;
  }
}

void DraftTree::WriteStream(pugi::xml_writer& out, std::string_view indent) const {
  Printer printer(out, indent);
  std::vector<const Name*> open;  // the tags of the elements whose children are being printed
  const char* const log = log_.Data();
  const std::size_t size = log_.Size();
  // The elements of the rightmost path have no end marks yet: the end of the log closes them.
  const auto closes = [&](std::size_t at) { return at >= size || log[at] == kCloseMark; };
  std::size_t at = 0;
  std::uint32_t entry = streamTop_ & ~kStreamed;
  for (;;) {
    if (closes(at)) {
      if (at < size) ++at;
      printer.Up();
      printer.Close(*open.back());
      open.pop_back();
      if (open.empty()) break;
      continue;
    }
    const Name& tag = names_[entries_[entry++].tag];
    const std::uint32_t attributeBytes = ReadNumber(log + at + 1);
    at += 1 + sizeof(std::uint32_t);
    const std::string_view attributes(log + at, attributeBytes);
    at += attributeBytes;
    std::string_view text;
    if (at < size && log[at] == kTextMark) {
      const std::uint32_t length = ReadNumber(log + at + 1);
      text = std::string_view(log + at + 1 + sizeof(std::uint32_t), length);
      at += 1 + sizeof(std::uint32_t) + length;
    }
    const bool childless = closes(at);
    printer.Open(tag, attributes, text.empty() && childless);
    if (!text.empty()) printer.EscapedText(text);
    if (childless) {
      if (!text.empty()) printer.Close(tag);
      if (at < size) ++at;
      if (open.empty()) break;
      continue;
    }
    printer.Down();
    open.push_back(&tag);
  }
  printer.End();
}

}  // namespace zephost::detail
