// ReadIndex: the nodes (or edges) that one read has added, by GraphML identifier, each with the
// graph it went into; the last one read under an identifier wins. Edges find their ends here and
// the meta document its objects, instead of a search of a graph's ordered index each time.
//
// Identifiers as the model writes them, a letter and a decimal number ("n12", "e7"), are found
// by their number in a table that starts at the first number recorded (a document's edges are
// numbered after its nodes); any other identifier, and numbers below the start or far beyond
// the ones seen, by hash. The index keeps no text of the document, which may go first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zep/model.h"
#include "zep/ptr.h"

namespace zep::graphml {

template <class T>
class ReadIndex {
 public:
  struct Entry {
    IZEPGraph* graph = nullptr;  // held by the reader
    ZEPPtr<T> object;
  };

  // `letter` starts the numbered identifiers ('n' for nodes, 'e' for edges).
  explicit ReadIndex(char letter) noexcept : letter_(letter) {}

  void Clear() noexcept {
    numbered_.clear();
    named_.clear();
    first_ = -1;
    count_ = 0;
  }

  // Throws std::bad_alloc and then leaves the index as it was.
  void Record(std::string_view id, IZEPGraph* graph, T* object) {
    const std::int64_t number = NumberOf(id);
    if (number >= 0 && first_ < 0) first_ = number;
    // The table covers a few slots per entry at most, so that stray large numbers cost nothing.
    if (number >= first_ && static_cast<std::size_t>(number - first_) < 4 * (count_ + 1024)) {
      const auto slot = static_cast<std::size_t>(number - first_);
      if (slot >= numbered_.size()) numbered_.resize(std::max(slot + 1, 2 * numbered_.size()));
      Assign(numbered_[slot], graph, object);
      return;
    }
    auto found = named_.find(id);
    if (found == named_.end()) found = named_.emplace(std::string(id), Entry{}).first;
    Assign(found->second, graph, object);
  }

  // The entry of `id`, or null.
  const Entry* Find(std::string_view id) const noexcept {
    const std::int64_t number = NumberOf(id);
    if (number >= first_ && first_ >= 0 && static_cast<std::size_t>(number - first_) < numbered_.size()) {
      const Entry& entry = numbered_[static_cast<std::size_t>(number - first_)];
      if (entry.graph != nullptr) return &entry;
    }
    // A numbered identifier beyond the table may have gone by hash.
    if (named_.empty()) return nullptr;
    const auto found = named_.find(id);
    return found == named_.end() ? nullptr : &found->second;
  }

 private:
  // The number of `letter_` followed by decimal digits without a leading zero, or -1: every
  // number stands for exactly one text.
  std::int64_t NumberOf(std::string_view id) const noexcept {
    if (id.size() < 2 || id.size() > 10 || id[0] != letter_ || (id[1] == '0' && id.size() > 2)) return -1;
    std::int64_t number = 0;
    for (std::size_t i = 1; i < id.size(); ++i) {
      const char digit = id[i];
      if (digit < '0' || digit > '9') return -1;
      number = number * 10 + (digit - '0');
    }
    return number;
  }

  void Assign(Entry& entry, IZEPGraph* graph, T* object) noexcept {
    if (entry.graph == nullptr) ++count_;
    entry.graph = graph;
    entry.object = ZEPPtr<T>::Share(object);
  }

  char letter_;
  std::vector<Entry> numbered_;  // slot k: the number first_ + k
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> named_;
  std::int64_t first_ = -1;
  std::size_t count_ = 0;  // entries
};

}  // namespace zep::graphml
