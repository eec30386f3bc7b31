/*
 * Checks the reference counting of zep::ZEPObject, alone and across threads, and the helpers that
 * keep exceptions and stale out pointers from crossing an interface. Objects report their end
 * through a plain variable of the test, which must outlive them. The last test pins the sign and
 * the bit patterns of the result codes.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/guard.h"
#include "test_objects.h"

namespace {

TEST(Reference, CreatorOwnsTheFirstReferenceAndTheLastReleaseDestroys) {
  int destroyed = 0;
  ITestItem* item = new TestItem(7, &destroyed);
  EXPECT_EQ(item->GetRefCount(), 1u);
  EXPECT_EQ(item->AddRef(), 2u);
  EXPECT_EQ(item->GetRefCount(), 2u);
  EXPECT_EQ(item->Release(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(item->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(Reference, CountsStayExactUnderConcurrentAddRefAndRelease) {
  int destroyed = 0;
  ITestItem* item = new TestItem(1, &destroyed);
  std::vector<std::thread> threads;
  // The creator's reference is held throughout, so the count never falls below 1 and no thread can
  // destroy the item. After 8 x 10000 balanced pairs exactly that one reference must be left.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([item] {
      for (int i = 0; i < 10000; ++i) {
        item->AddRef();
        item->Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(item->GetRefCount(), 1u);
  EXPECT_EQ(destroyed, 0);
  item->Release();
  EXPECT_EQ(destroyed, 1);
}

// Tries to take a reference to itself while it is being destroyed, as a table that holds no
// references might.
class DyingItem final : public zep::ZEPObject<ITestItem> {
 public:
  explicit DyingItem(bool* revived) : revived_(revived) {}
  int Value() override { return 0; }

 private:
  // Runs when the count has already reached zero, so TryAddRef has to refuse. The test starts the
  // flag at true, so it also notices when this destructor never ran.
  ~DyingItem() override { *revived_ = TryAddRef(); }
  bool* revived_;
};

TEST(Reference, TryAddRefTakesAReferenceOnlyWhileTheCountIsAboveZero) {
  bool revived = true;
  DyingItem* item = new DyingItem(&revived);
  EXPECT_TRUE(item->TryAddRef());
  EXPECT_EQ(item->GetRefCount(), 2u);
  EXPECT_EQ(item->Release(), 1u);
  EXPECT_EQ(item->Release(), 0u);
  EXPECT_FALSE(revived);
}

TEST(Guard, TurnsExceptionsIntoResultCodes) {
  EXPECT_EQ(zep::Guard([] { return S_FALSE; }), S_FALSE);
  EXPECT_EQ(zep::Guard([]() -> ZEPResult { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  EXPECT_EQ(zep::Guard([]() -> ZEPResult { throw std::runtime_error("x"); }), E_UNEXPECTED);
  // GuardValue returns its first argument when the callable throws, even for a thrown int that
  // does not derive from std::exception.
  EXPECT_EQ(zep::GuardValue(-1, []() -> int { throw 3; }), -1);
}

TEST(Guard, ResetOutClearsTheOutPointerAndRejectsNull) {
  int value = 0;
  int* out = &value;
  EXPECT_TRUE(zep::ResetOut(&out));
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(zep::ResetOut<int>(nullptr));
}

TEST(ResultCodes, OnlyTheSuccessCodesAreNonNegative) {
  for (ZEPResult success : {S_OK, S_FALSE, ZEP_S_EXISTS}) EXPECT_TRUE(ZEPSucceeded(success));
  for (ZEPResult failure :
       {E_INVALIDARG, E_POINTER, E_NOINTERFACE, E_FAIL, E_OUTOFMEMORY, E_UNEXPECTED, ZEP_E_ALREADY_EXISTS,
        ZEP_E_NOT_FOUND, ZEP_E_INVALID_DATA, ZEP_E_PORT_MISMATCH, ZEP_E_INCOMPLETE, ZEP_E_TYPE_MISMATCH,
        ZEP_E_NO_DIRECTORY, ZEP_E_NOT_SUBGRAPH_NODE}) {
    EXPECT_TRUE(ZEPFailed(failure)) << std::hex << failure;
  }
  // The codes are negative as signed values, hence the cast before comparing bit patterns.
  EXPECT_EQ(static_cast<std::uint32_t>(ZEP_E_NOT_FOUND), 0x80004008u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_UNEXPECTED), 0x8000FFFFu);
}

}  // namespace
