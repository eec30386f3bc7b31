#include <gtest/gtest.h>

#include <cstdint>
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
  EXPECT_EQ(ids->Unreserve(7), E_UNEXPECTED);
  EXPECT_FALSE(ids->IsReserved(7));
  EXPECT_TRUE(ids->IsReserved(0));
  EXPECT_EQ(ids->Reserve(-1), E_INVALIDARG);
  EXPECT_EQ(ids->Unreserve(-1), E_INVALIDARG);
  EXPECT_FALSE(ids->IsReserved(-1));
  EXPECT_EQ(ids->Reserve(2147483647), S_OK);
  EXPECT_TRUE(ids->IsReserved(2147483647));
}

TEST(IdManager, DestroyedByTheLastRelease) {
  const auto before = zep::ZEPIdManager::LiveInstances();
  {
    ZEPPtr<IZEPIdManager> ids;
    ASSERT_EQ(zep::CreateIdManager(ids.GetAddressOf()), S_OK);
    EXPECT_EQ(zep::ZEPIdManager::LiveInstances(), before + 1);
    auto second = ids;
    EXPECT_EQ(ids->GetRefCount(), 2u);
  }
  EXPECT_EQ(zep::ZEPIdManager::LiveInstances(), before);
}

}  // namespace
