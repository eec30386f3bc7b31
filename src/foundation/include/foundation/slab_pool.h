// Blocks of one size for the model's most numerous objects (nodes, ports, edges), carved from
// chunks of 2 MiB that the system is asked to back with large pages: reading a model of 100,000
// nodes then touches a few dozen chunks instead of some 30,000 small pages, and taking a block
// is a list pop. A chunk whose blocks are all free goes back to the system, except the last one.
// Thread-safe. Under AddressSanitizer the objects come from the global heap instead, so that the
// sanitizer sees their lifetimes.
#pragma once

#include <cstddef>
#include <mutex>
#include <new>

#include "foundation/large_pages.h"

namespace zep {

class SlabPool {
 public:
  // Blocks of at least `blockSize` bytes (a small fraction of a chunk), aligned to `alignment`
  // (a power of two up to that of any object; a pointer's at least).
  explicit SlabPool(std::size_t blockSize, std::size_t alignment = alignof(std::max_align_t)) noexcept;
  SlabPool(const SlabPool&) = delete;
  SlabPool& operator=(const SlabPool&) = delete;

  // Throws std::bad_alloc.
  void* Allocate();
  void Free(void* block) noexcept;

  // The chunks held from the system.
  std::size_t ChunkCount() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return chunks_;
  }

  static constexpr std::size_t kChunkBytes = kLargePageBytes;

 private:
  struct Chunk;

  Chunk* NewChunk();
  void List(Chunk* chunk) noexcept;
  void Unlist(Chunk* chunk) noexcept;

  const std::size_t blockSize_;
  const std::size_t capacity_;  // blocks per chunk
  std::mutex mutex_;
  Chunk* withRoom_ = nullptr;  // the chunks that have a free block
  std::size_t chunks_ = 0;
};

#if defined(__SANITIZE_ADDRESS__)
#define ZEP_POOLED_OBJECTS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEP_POOLED_OBJECTS 0
#endif
#endif
#ifndef ZEP_POOLED_OBJECTS
#define ZEP_POOLED_OBJECTS 1
#endif

// Gives a final class T its blocks from a pool of its own:
//   class ZEPPort final : public ZEPObject<IZEPPort>, ..., public ZEPPooled<ZEPPort> { ... };
template <class T>
class ZEPPooled {
 public:
#if ZEP_POOLED_OBJECTS
  static void* operator new(std::size_t size) { return Pool(size).Allocate(); }
  static void operator delete(void* block, std::size_t size) noexcept { Pool(size).Free(block); }
#endif

 protected:
  ZEPPooled() noexcept = default;
  ~ZEPPooled() = default;

 private:
#if ZEP_POOLED_OBJECTS
  // Never destroyed: objects may be released while statics are torn down.
  static SlabPool& Pool(std::size_t size) {
    static_assert(sizeof(T) <= SlabPool::kChunkBytes / 64, "pools serve small objects");
    // Aligned only as T needs: a block rounded up further is memory that no object uses.
    static SlabPool* const pool = new SlabPool(size, alignof(T));
    return *pool;
  }
#endif
};

}  // namespace zep
