// SmallText: a text in 16 bytes. Up to 15 characters sit inline, longer ones in one allocation
// of their own. Names and identifiers of nodes, edges and ports are almost all that short, and a
// model holds millions of them.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace zep {

class SmallText {
 public:
  SmallText() noexcept { SetInline(0); }
  // Throws std::bad_alloc.
  explicit SmallText(std::string_view text) { Construct(text); }
  SmallText(const SmallText& other) : SmallText(other.View()) {}
  SmallText(SmallText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.SetInline(0);
  }
  SmallText& operator=(const SmallText& other) {
    if (this != &other) Assign(other.View());
    return *this;
  }
  SmallText& operator=(SmallText&& other) noexcept {
    if (this != &other) {
      Free();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.SetInline(0);
    }
    return *this;
  }
  ~SmallText() { Free(); }

  // Throws std::bad_alloc and then keeps the old text.
  void Assign(std::string_view text) {
    SmallText replacement(text);
    *this = std::move(replacement);
  }

  const char* c_str() const noexcept { return IsHeap() ? HeapData() : bytes_; }
  std::size_t size() const noexcept { return IsHeap() ? HeapSize() : kInline - static_cast<unsigned char>(bytes_[kTag]); }
  bool empty() const noexcept { return size() == 0; }
  std::string_view View() const noexcept { return std::string_view(c_str(), size()); }

  friend bool operator==(const SmallText& a, std::string_view b) noexcept { return a.View() == b; }
  friend bool operator==(const SmallText& a, const SmallText& b) noexcept { return a.View() == b.View(); }

  // A text prepared for many comparisons with SmallTexts: its first 15 characters as two
  // big-endian words, zero-padded like an inline SmallText (texts hold no NUL).
  class Probe {
   public:
    explicit Probe(std::string_view text) noexcept : text_(text) {
      char bytes[16] = {};
      std::memcpy(bytes, text.data(), text.size() < kInline ? text.size() : kInline);
      high_ = BigEndian(bytes);
      low_ = BigEndian(bytes + 8) & ~std::uint64_t{0xFF};
    }
    std::string_view Text() const noexcept { return text_; }

   private:
    friend class SmallText;
    std::string_view text_;
    std::uint64_t high_;
    std::uint64_t low_;
  };

  // <0, 0 or >0 as this text sorts before, equal to or after the probe's text (byte order).
  int Compare(const Probe& probe) const noexcept {
    if (IsHeap()) return View().compare(probe.text_);
    const std::uint64_t high = BigEndian(bytes_);
    if (high != probe.high_) return high < probe.high_ ? -1 : 1;
    const std::uint64_t low = BigEndian(bytes_ + 8) & ~std::uint64_t{0xFF};
    if (low != probe.low_) return low < probe.low_ ? -1 : 1;
    // The same first 15 characters: this text has at most 15, so it is a prefix of the probe's.
    return probe.text_.size() > kInline ? -1 : 0;
  }

 private:
  static constexpr std::size_t kInline = 15;
  static constexpr std::size_t kTag = 15;
  static constexpr unsigned char kHeapTag = 0xFF;

  // Inline: the characters, zeros up to byte 14, and in the last byte 15 minus the length (so a
  // text of 15 characters ends in the NUL that the last byte then is). Heap: pointer, 32-bit
  // size, tag 0xFF. The zeros make inline texts comparable word by word (see Compare).
  void SetInline(std::size_t length) noexcept {
    std::memset(bytes_ + length, 0, kTag - length);
    bytes_[kTag] = static_cast<char>(kInline - length);
  }
  static std::uint64_t BigEndian(const char* bytes) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return __builtin_bswap64(word);
  }
  bool IsHeap() const noexcept { return static_cast<unsigned char>(bytes_[kTag]) == kHeapTag; }
  const char* HeapData() const noexcept {
    const char* data = nullptr;
    std::memcpy(&data, bytes_, sizeof data);
    return data;
  }
  std::size_t HeapSize() const noexcept {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
    return size;
  }
  void Construct(std::string_view text) {
    if (text.size() <= kInline) {
      std::memcpy(bytes_, text.data(), text.size());
      SetInline(text.size());
      return;
    }
    char* data = new char[text.size() + 1];
    std::memcpy(data, text.data(), text.size());
    data[text.size()] = '\0';
    const auto size = static_cast<std::uint32_t>(text.size());
    std::memcpy(bytes_, &data, sizeof data);
    std::memcpy(bytes_ + sizeof(char*), &size, sizeof size);
    bytes_[kTag] = static_cast<char>(kHeapTag);
  }
  void Free() noexcept {
    if (IsHeap()) delete[] HeapData();
    SetInline(0);
  }

  char bytes_[16];
};

static_assert(sizeof(SmallText) == 16);

}  // namespace zep
