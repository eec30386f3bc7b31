// Reads the virtual-table slot of an interface operation, so that tests can pin the numbers
// hosts call through: an operation declared out of order breaks the contract while everything
// still compiles.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zep::test {

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the byte offset of its
// entry from the virtual table's address point, and an adjustment of `this`.
template <class Pmf>
std::ptrdiff_t SlotOf(Pmf pmf) {
  static_assert(sizeof(Pmf) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t raw[2];
  std::memcpy(raw, &pmf, sizeof raw);
  if ((raw[0] & 1u) == 0) return -1;  // not a virtual function
  return static_cast<std::ptrdiff_t>((raw[0] - 1) / sizeof(void*));
}

struct Slot {
  std::string operation;
  std::ptrdiff_t actual;
  std::ptrdiff_t expected;
};

inline void ExpectSlots(const std::vector<Slot>& slots) {
  for (const Slot& slot : slots) {
    SCOPED_TRACE(slot.operation);
    EXPECT_EQ(slot.actual, slot.expected);
  }
}

}  // namespace zep::test

#define ZEP_SLOT(Interface, Operation, number) \
  ::zep::test::Slot { #Interface "::" #Operation, ::zep::test::SlotOf(&Interface::Operation), number }
