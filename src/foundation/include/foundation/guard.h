// The exception guard of every interface operation, and the out-pointer prologue.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "zep/base.h"

namespace zep {

// Runs `body` and turns an escaping exception into a result code: a failed allocation into
// E_OUTOFMEMORY, anything else into E_UNEXPECTED.
template <class Body>
ZEPResult Guard(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// For operations that return a value instead of a result code: `fallback` on an exception.
template <class T, class Body>
T GuardValue(T fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fallback;
  }
}

// For operations that copy a caller's texts into their own storage: any exception, a failed
// allocation included, is E_UNEXPECTED.
template <class Body>
ZEPResult CopyGuard(Body&& body) noexcept {
  return GuardValue<ZEPResult>(E_UNEXPECTED, std::forward<Body>(body));
}

// For void operations: an exception is swallowed.
template <class Body>
void GuardVoid(Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

// Out-pointer prologue: false for a null out-pointer, otherwise clears it so that a failed call
// leaves null behind.
template <class T>
bool ResetOut(T** out) noexcept {
  if (out == nullptr) return false;
  *out = nullptr;
  return true;
}

// Hands a new reference to a counted object out through a typed out-pointer.
template <class T>
void DeliverShared(T* object, T** out) noexcept {
  if (object != nullptr) object->AddRef();
  *out = object;
}

}  // namespace zep
