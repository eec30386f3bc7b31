// The guard of operations that copy a caller's texts into their own storage: any exception,
// a failed allocation included, is reported as E_UNEXPECTED.
#pragma once

#include <utility>

#include "zep/base.h"

namespace zep {

template <class Body>
ZEPResult CopyGuard(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace zep
