#include "draft_tree.h"

#include <cstring>

namespace zephost::detail {

const char* TextArena::Keep(std::string_view text) {
  const std::size_t need = text.size() + 1;
  char* place = nullptr;
  if (need > kBlockSize / 4) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(need));
    place = blocks_.back().get();
  } else {
    if (need > left_) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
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

void DraftTree::SetAttribute(std::uint32_t element, std::string_view name, std::uint32_t hash, const char* value,
                             bool mayExist) {
  const std::uint32_t nameNumber = NameNumber(name, hash);
  Element& record = elements_[element];
  if (mayExist) {
    for (std::uint32_t at = record.firstAttribute; at != kNone; at = attributes_[at].next) {
      Attribute& old = attributes_[at];
      if (old.name == nameNumber) {
        old.value = texts_.Keep(value);
        return;
      }
    }
  }
  const char* kept = texts_.Keep(value);
  const std::uint32_t number = attributes_.Add();
  Attribute& attribute = attributes_[number];
  attribute.name = nameNumber;
  attribute.value = kept;
  if (record.lastAttribute == kNone) {
    record.firstAttribute = number;
  } else {
    attributes_[record.lastAttribute].next = number;
  }
  record.lastAttribute = number;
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

pugi::xml_node DraftTree::MakeNode(std::uint32_t element, pugi::xml_node parent, std::size_t& attributes) const {
  const Element& record = elements_[element];
  pugi::xml_node node = parent.append_child(names_[record.tag].text);
  if (!node) return node;
  bool complete = true;
  for (std::uint32_t at = record.firstAttribute; at != kNone && complete; at = attributes_[at].next) {
    const Attribute& recorded = attributes_[at];
    pugi::xml_attribute attribute = node.append_attribute(names_[recorded.name].text);
    complete = attribute && attribute.set_value(recorded.value);
    ++attributes;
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
  for (std::uint32_t at = elements_[element].firstAttribute; at != kNone;) {
    const std::uint32_t next = attributes_[at].next;
    attributes_.Free(at);
    at = next;
  }
  elements_[element] = Element();
  elements_.Free(element);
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

// Collects the many small pieces of a document into large writes.
class Output {
 public:
  explicit Output(pugi::xml_writer& out) : out_(out) {}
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
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
  }
  void Put(char c) {
    if (used_ == kCapacity) Flush();
    buffer_[used_++] = c;
  }
  void Put(const DraftTree::Name& name) { Put(name.text, name.length); }

  void Escaped(const char* text, std::uint8_t context) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
      const unsigned char* run = p;
      while (*p != 0 && (kEscapes.classes[*p] & context) == 0) ++p;
      Put(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
      switch (*p) {
        case 0:
          return;
        case '&':
          Put("&amp;", 5);
          break;
        case '<':
          Put("&lt;", 4);
          break;
        case '>':
          Put("&gt;", 4);
          break;
        case '"':
          Put("&quot;", 6);
          break;
        default: {
          const char reference[] = {'&', '#', static_cast<char>('0' + *p / 10), static_cast<char>('0' + *p % 10), ';'};
          Put(reference, sizeof reference);
        }
      }
      ++p;
    }
  }

  void Flush() {
    if (used_ > 0) out_.write(buffer_, used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 64 * 1024;
  pugi::xml_writer& out_;
  std::size_t used_ = 0;
  char buffer_[kCapacity];
};

}  // namespace

void DraftTree::Write(std::uint32_t root, pugi::xml_writer& out, std::string_view indent) const {
  auto output = std::make_unique<Output>(out);
  // As pugixml's print: whether the next tag goes on a new line and is indented. A text leaves
  // the tag after it where it is.
  constexpr unsigned kNewLine = 1;
  constexpr unsigned kIndent = 2;
  unsigned layout = kIndent;
  std::size_t depth = 0;
  const auto lineUp = [&] {
    if ((layout & kNewLine) != 0) output->Put('\n');
    if ((layout & kIndent) != 0) {
      for (std::size_t i = 0; i < depth; ++i) output->Put(indent.data(), indent.size());
    }
  };
  const auto close = [&](const Element& element) {
    lineUp();
    output->Put("</", 2);
    output->Put(names_[element.tag]);
    output->Put('>');
    layout = kNewLine | kIndent;
  };

  std::uint32_t number = root;
  for (;;) {
    const Element& element = elements_[number];
    lineUp();
    output->Put('<');
    output->Put(names_[element.tag]);
    for (std::uint32_t at = element.firstAttribute; at != kNone; at = attributes_[at].next) {
      const Attribute& attribute = attributes_[at];
      output->Put(' ');
      output->Put(names_[attribute.name]);
      output->Put("=\"", 2);
      output->Escaped(attribute.value, kInAttribute);
      output->Put('"');
    }
    layout = kNewLine | kIndent;
    if (element.text == nullptr && element.firstChild == kNone) {
      output->Put(" />", 3);
    } else {
      output->Put('>');
      if (element.text != nullptr) {
        output->Escaped(element.text, kInText);
        layout = 0;
      }
      if (element.firstChild != kNone) {
        number = element.firstChild;
        ++depth;
        continue;
      }
      close(element);
    }
    while (number != root && elements_[number].nextSibling == kNone) {
      number = elements_[number].parent;
      --depth;
      close(elements_[number]);
    }
    if (number == root) break;
    number = elements_[number].nextSibling;
  }
  if ((layout & kNewLine) != 0) output->Put('\n');
}

}  // namespace zephost::detail
