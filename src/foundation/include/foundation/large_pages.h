// Memory for large, long-lived stores straight from the system, aligned to and asked to be
// backed by 2 MiB pages: one page fault per 2 MiB instead of one per 4 KiB. Where the system has
// no large pages to give, small ones come as usual.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace zep {

inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// `bytes` (a multiple of kLargePageBytes) aligned to kLargePageBytes; null when the system
// refuses.
inline void* MapLargePages(std::size_t bytes) noexcept {
  // Mapped with room to spare, so that an aligned stretch lies inside; the rest goes back.
  const std::size_t mapped = bytes + kLargePageBytes;
  void* memory = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t aligned = (start + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
  if (aligned > start) ::munmap(memory, aligned - start);
  const std::uintptr_t tail = aligned + bytes;
  if (start + mapped > tail) ::munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
#if defined(MADV_HUGEPAGE)
  ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

inline void UnmapLargePages(void* memory, std::size_t bytes) noexcept {
  if (memory != nullptr) ::munmap(memory, bytes);
}

}  // namespace zep
