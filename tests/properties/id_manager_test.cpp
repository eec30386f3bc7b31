/*
 * Checks the id counter and the manager of reserved ids. The counter hands out consecutive
 * numbers, first on one thread and then under contention from several. The manager is driven
 * through its interface, first with single calls at the edges of the id range, then with a long
 * random sequence compared step by step with a std::set. A last test ties its lifetime to its
 * reference count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "properties/id_manager.h"
#include "zep/ptr.h"

namespace {

TEST(Id, CountsResetsAndSets) {
  zep::ZEPId id;
  IZEPId& counter = id;
  EXPECT_EQ(counter.Next(), 0);
  EXPECT_EQ(counter.Next(), 1);
  EXPECT_EQ(counter.Next(), 2);
  // Reset returns the number that Next would have given, here 3 after 0, 1 and 2, and starts again
  // at 0.
  EXPECT_EQ(counter.Reset(), 3);
  EXPECT_EQ(counter.Next(), 0);
  counter.Set(10);
  EXPECT_EQ(counter.Next(), 10);
  EXPECT_EQ(counter.Next(), 11);
}

TEST(Id, NextIsAtomic) {
  zep::ZEPId id;
  constexpr int kThreads = 8;
  constexpr int kEach = 5000;
  // Each thread appends only to its own inner vector, and the outer one has its full size before
  // any thread starts, so the recording needs no lock and only Next is contended.
  std::vector<std::vector<std::int32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&id, &drawn, t] {
      for (int i = 0; i < kEach; ++i) drawn[t].push_back(id.Next());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::int32_t> all;
  for (const auto& ids : drawn) all.insert(ids.begin(), ids.end());
  // The set drops duplicates, so 8 * 5000 = 40000 entries mean that no number was drawn twice.
  // With the largest being 39999, numbers counted up from 0 have no gap either.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*all.rbegin(), kThreads * kEach - 1);
}

TEST(IdManager, ReserveAndUnreserve) {
  ZEPPtr<IZEPIdManager> ids;
  ASSERT_EQ(zep::CreateIdManager(ids.GetAddressOf()), S_OK);
  EXPECT_EQ(zep::CreateIdManager(nullptr), E_INVALIDARG);
  EXPECT_FALSE(ids->IsReserved(7));
  EXPECT_EQ(ids->Reserve(7), S_OK);
  EXPECT_EQ(ids->Reserve(7), ZEP_E_ALREADY_EXISTS);
  EXPECT_TRUE(ids->IsReserved(7));
  EXPECT_FALSE(ids->IsReserved(8));
  EXPECT_EQ(ids->Reserve(0), S_OK);
  EXPECT_TRUE(ids->IsReserved(0));
  EXPECT_EQ(ids->Unreserve(7), S_OK);
  // Giving back an id that is not held is an error and not a silent success; a negative id is
  // refused earlier as an invalid argument.
  EXPECT_EQ(ids->Unreserve(7), E_UNEXPECTED);
  EXPECT_FALSE(ids->IsReserved(7));
  EXPECT_TRUE(ids->IsReserved(0));
  EXPECT_EQ(ids->Reserve(-1), E_INVALIDARG);
  EXPECT_EQ(ids->Unreserve(-1), E_INVALIDARG);
  EXPECT_FALSE(ids->IsReserved(-1));
  // The largest 32-bit id must work like any other, so an implementation can't size a table by the
  // id alone.
  EXPECT_EQ(ids->Reserve(2147483647), S_OK);
  EXPECT_TRUE(ids->IsReserved(2147483647));
}

// Small ids live in a table, ids far beyond the ones taken in a set, and the table grows over
// the set's ids as more are taken: the manager must answer like one set throughout.
TEST(IdManager, AgreesWithASetAcrossTableAndSet) {
  ZEPPtr<IZEPIdManager> ids;
  ASSERT_EQ(zep::CreateIdManager(ids.GetAddressOf()), S_OK);
  std::set<std::int32_t> expected;
  // The fixed seed repeats the same sequence in every run, so a failing step can be reproduced.
  std::mt19937 random(7);
  // Ids of every range: dense ones, ones just beyond the table, and far ones.
  const auto draw = [&]() -> std::int32_t {
    switch (random() % 4) {
      case 0:
        return static_cast<std::int32_t>(random() % 200000);
      case 1:
        return static_cast<std::int32_t>(60000 + random() % 400000);
      case 2:
        // The remainder is at most 2147483646, so the cast to a signed 32-bit id never turns
        // negative.
        return static_cast<std::int32_t>(random() % 2147483647u);
      default:
        return static_cast<std::int32_t>(random() % 1000);
    }
  };
  for (int step = 0; step < 300000; ++step) {
    const std::int32_t id = draw();
    // Two steps in three reserve and one gives back, so the held ids grow in number while removals
    // keep mixing in.
    if (random() % 3 != 0) {
      // insert reports whether the id was new to the model, which decides the result expected of
      // the manager.
      const bool fresh = expected.insert(id).second;
      ASSERT_EQ(ids->Reserve(id), fresh ? S_OK : ZEP_E_ALREADY_EXISTS) << id;
    } else {
      const bool held = expected.erase(id) != 0;
      ASSERT_EQ(ids->Unreserve(id), held ? S_OK : E_UNEXPECTED) << id;
    }
    ASSERT_EQ(ids->IsReserved(id), expected.count(id) != 0) << id;
  }
  for (const std::int32_t id : expected) ASSERT_TRUE(ids->IsReserved(id)) << id;
  for (const std::int32_t id : expected) ASSERT_EQ(ids->Unreserve(id), S_OK) << id;
  // Everything was given back above, so any drawn id must be free, whichever range it comes from.
  for (int probe = 0; probe < 1000; ++probe) EXPECT_FALSE(ids->IsReserved(draw()));
}

TEST(IdManager, DestroyedByTheLastRelease) {
  const auto before = zep::ZEPIdManager::LiveInstances();
  {
    ZEPPtr<IZEPIdManager> ids;
    ASSERT_EQ(zep::CreateIdManager(ids.GetAddressOf()), S_OK);
    EXPECT_EQ(zep::ZEPIdManager::LiveInstances(), before + 1);
    auto second = ids;
    // Copying the pointer adds a reference to the same object; both go at the end of the block,
    // and the second release destroys it.
    EXPECT_EQ(ids->GetRefCount(), 2u);
  }
  EXPECT_EQ(zep::ZEPIdManager::LiveInstances(), before);
}

}  // namespace
