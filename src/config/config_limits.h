// Bounds on what a node specification file may ask for.
#pragma once

#include <cstdint>

namespace zep {

// Ports per direction of a node kind. Initialising a node creates this many ports at most, so a
// hostile count in a file cannot make the model allocate without bound; a file that asks for
// more fails with ZEP_E_INVALID_DATA.
inline constexpr std::int32_t kMaxPortsPerDirection = 4096;

}  // namespace zep
