#include "foundation/slab_pool.h"

#include <cstdint>

#include "foundation/large_pages.h"

namespace zep {

// The head of every chunk, at its start: chunks are aligned to their size, so a block finds its
// chunk by its address alone.
struct alignas(64) SlabPool::Chunk {
  void* freeBlocks = nullptr;  // a list through the blocks themselves
  std::size_t used = 0;
  std::size_t carved = 0;  // blocks handed out at least once; the rest has never been touched
  Chunk* previous = nullptr;  // in withRoom_
  Chunk* next = nullptr;
  bool listed = false;
};

namespace {

std::size_t RoundedUp(std::size_t size, std::size_t alignment) {
  if (alignment < alignof(void*)) alignment = alignof(void*);  // the free list runs through the blocks
  if (size < sizeof(void*)) size = sizeof(void*);
  return (size + alignment - 1) / alignment * alignment;
}

}  // namespace

SlabPool::SlabPool(std::size_t blockSize, std::size_t alignment) noexcept
    : blockSize_(RoundedUp(blockSize, alignment)),
      capacity_((kChunkBytes - sizeof(Chunk)) / blockSize_) {}

void* SlabPool::Allocate() {
  const std::lock_guard<std::mutex> lock(mutex_);
  Chunk* chunk = withRoom_ != nullptr ? withRoom_ : NewChunk();
  void* block = chunk->freeBlocks;
  if (block != nullptr) {
    chunk->freeBlocks = *static_cast<void**>(block);
  } else {
    block = reinterpret_cast<char*>(chunk) + sizeof(Chunk) + chunk->carved * blockSize_;
    ++chunk->carved;
  }
  if (++chunk->used == capacity_) Unlist(chunk);
  return block;
}

void SlabPool::Free(void* block) noexcept {
  if (block == nullptr) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(block) & ~(kChunkBytes - 1));
  *static_cast<void**>(block) = chunk->freeBlocks;
  chunk->freeBlocks = block;
  --chunk->used;
  if (chunk->used == 0 && chunks_ > 1) {
    if (chunk->listed) Unlist(chunk);
    UnmapLargePages(chunk, kChunkBytes);
    --chunks_;
    return;
  }
  if (!chunk->listed) List(chunk);
}

SlabPool::Chunk* SlabPool::NewChunk() {
  void* memory = MapLargePages(kChunkBytes);
  if (memory == nullptr) throw std::bad_alloc();
  auto* chunk = new (memory) Chunk;
  List(chunk);
  ++chunks_;
  return chunk;
}

void SlabPool::List(Chunk* chunk) noexcept {
  chunk->previous = nullptr;
  chunk->next = withRoom_;
  if (withRoom_ != nullptr) withRoom_->previous = chunk;
  withRoom_ = chunk;
  chunk->listed = true;
}

void SlabPool::Unlist(Chunk* chunk) noexcept {
  if (chunk->previous != nullptr) {
    chunk->previous->next = chunk->next;
  } else {
    withRoom_ = chunk->next;
  }
  if (chunk->next != nullptr) chunk->next->previous = chunk->previous;
  chunk->previous = nullptr;
  chunk->next = nullptr;
  chunk->listed = false;
}

}  // namespace zep
