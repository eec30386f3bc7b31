/*
 * Checks how ZEPPtr takes, shares and hands back counted references, with GetRefCount and
 * TestItem's destruction counter as witnesses. The raw pointer kept beside the smart pointers lets
 * the first test read the count after each step.
 */
#include <gtest/gtest.h>

#include <utility>

#include "test_objects.h"
#include "zep/ptr.h"

namespace {

TEST(ZEPPtr, AdoptTakesOverAndShareAddsAReference) {
  int destroyed = 0;
  ITestItem* raw = new TestItem(1, &destroyed);
  {
    auto owner = ZEPPtr<ITestItem>::Adopt(raw);
    EXPECT_EQ(raw->GetRefCount(), 1u);
    auto shared = ZEPPtr<ITestItem>::Share(raw);
    EXPECT_EQ(raw->GetRefCount(), 2u);
    ZEPPtr<ITestItem> copy = shared;
    EXPECT_EQ(raw->GetRefCount(), 3u);
    ZEPPtr<ITestItem> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(raw->GetRefCount(), 3u);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(ZEPPtr, OutParameterHelpersReleaseWhatWasHeld) {
  int destroyed = 0;
  auto ptr = ZEPPtr<ITestItem>::Adopt(new TestItem(1, &destroyed));
  ITestItem** slot = ptr.ReleaseAndGetAddressOf();
  EXPECT_EQ(destroyed, 1);
  *slot = new TestItem(2, &destroyed);
  EXPECT_EQ(ptr->Value(), 2);

  ITestItem* copy = nullptr;
  ASSERT_EQ(ptr.CopyTo(&copy), S_OK);
  EXPECT_EQ(copy->GetRefCount(), 2u);
  ZEPPtr<ITestItem> second;
  // CopyTo handed out a counted reference, so Attach takes it over without adding one. Detach
  // gives it back uncounted, and the Release below therefore goes from 2 to 1.
  second.Attach(copy);
  ITestItem* detached = second.Detach();
  EXPECT_FALSE(second);
  EXPECT_EQ(detached->Release(), 1u);
  ptr = nullptr;
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
