#include "foundation/slab_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// Every live block carries its own mark over its whole size, so that blocks handed out twice or
// overlapping spoil each other's marks.
struct Marked {
  void* block;
  std::uint64_t mark;
};

constexpr std::size_t kBlock = 40;

void Stamp(const Marked& item) {
  auto* words = static_cast<std::uint64_t*>(item.block);
  for (std::size_t i = 0; i < kBlock / sizeof(std::uint64_t); ++i) words[i] = item.mark + i;
}

bool Intact(const Marked& item) {
  const auto* words = static_cast<const std::uint64_t*>(item.block);
  for (std::size_t i = 0; i < kBlock / sizeof(std::uint64_t); ++i) {
    if (words[i] != item.mark + i) return false;
  }
  return true;
}

// Blocks over several chunks, freed at random and taken again: no block is handed out twice,
// every block is aligned, and chunks go back to the system once empty (all but one).
TEST(SlabPoolTest, BlocksAreDistinctReusedAndChunksGoBack) {
  zep::SlabPool pool(kBlock);
  const std::size_t perChunk = zep::SlabPool::kChunkBytes / 48;
  std::vector<Marked> live;
  std::uint64_t next = 1;
  const auto take = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      Marked item{pool.Allocate(), next};
      next += 1000;
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(item.block) % alignof(std::max_align_t), 0u);
      Stamp(item);
      live.push_back(item);
    }
  };
  take(3 * perChunk + 10);
  EXPECT_EQ(pool.ChunkCount(), 4u);
  std::mt19937 random(3);
  std::shuffle(live.begin(), live.end(), random);
  for (std::size_t i = 0; i < live.size() / 2; ++i) pool.Free(live[i].block);
  live.erase(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(live.size() / 2));
  take(perChunk);
  for (const Marked& item : live) ASSERT_TRUE(Intact(item));
  for (const Marked& item : live) pool.Free(item.block);
  EXPECT_EQ(pool.ChunkCount(), 1u);
  live.clear();
  take(10);
  for (const Marked& item : live) EXPECT_TRUE(Intact(item));
  EXPECT_EQ(pool.ChunkCount(), 1u);
  for (const Marked& item : live) pool.Free(item.block);
}

// Threads that take and give back blocks at the same time never share one.
TEST(SlabPoolTest, ThreadsNeverShareABlock) {
  zep::SlabPool pool(kBlock);
  std::vector<std::thread> threads;
  std::vector<int> spoiled(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool, &spoiled, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      std::vector<Marked> mine;
      std::uint64_t next = static_cast<std::uint64_t>(t) << 40;
      for (int step = 0; step < 60'000; ++step) {
        if (mine.empty() || random() % 3 != 0) {
          mine.push_back(Marked{pool.Allocate(), next += 1000});
          Stamp(mine.back());
        } else {
          const std::size_t at = random() % mine.size();
          if (!Intact(mine[at])) ++spoiled[static_cast<std::size_t>(t)];
          pool.Free(mine[at].block);
          mine[at] = mine.back();
          mine.pop_back();
        }
      }
      for (const Marked& item : mine) {
        if (!Intact(item)) ++spoiled[static_cast<std::size_t>(t)];
        pool.Free(item.block);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(spoiled, std::vector<int>(4, 0));
  EXPECT_EQ(pool.ChunkCount(), 1u);
}

}  // namespace

// A pool for objects that need less than the strictest alignment packs its blocks that tightly,
// but never below a pointer, which the free list keeps in every free block.
TEST(SlabPoolTest, BlocksAreAsAlignedAsAsked) {
  const struct {
    std::size_t size;
    std::size_t alignment;
    std::size_t step;
  } cases[] = {{184, 8, 184}, {184, alignof(std::max_align_t), 192}, {3, 1, sizeof(void*)}, {12, 4, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    zep::SlabPool pool(c.size, c.alignment);
    void* first = pool.Allocate();
    void* second = pool.Allocate();
    EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(first), static_cast<std::ptrdiff_t>(c.step));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % c.alignment, 0u);
    pool.Free(first);
    EXPECT_EQ(pool.Allocate(), first);
    pool.Free(first);
    pool.Free(second);
  }
}
