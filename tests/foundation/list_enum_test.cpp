/*
 * Checks how an enumerator steps through a list of reference-counted items, how its clones behave
 * and who owns what. The fixture holds three items with the values 10, 20 and 30; the tests hand
 * their raw pointers to an enumerator and compare the values a walk records. A snapshot has a list
 * of its own, while a view reads the owner's list, array or reader function at each step, so the
 * owner has to outlive it. Clones follow the kind of their source.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/list_enum.h"
#include "test_objects.h"
#include "zep/ptr.h"

namespace {

using TestEnum = zep::ZEPListEnum<ITestItemEnum, ITestItem>;

// Three live items that outlive every enumerator of a test.
class ListEnumTest : public ::testing::Test {
 protected:
  // Adopt takes over the count of one that a new item has, so the fixture holds the sole
  // reference. Each item gets the address of the counter that records its destruction.
  void SetUp() override {
    for (int value : {10, 20, 30}) items_.push_back(ZEPPtr<ITestItem>::Adopt(new TestItem(value, &destroyed_)));
  }
  // Plain pointers without added references: they are valid as long as items_ holds the items.
  TestEnum::List Raw() const {
    TestEnum::List raw;
    for (const auto& item : items_) raw.push_back(item.Get());
    return raw;
  }
  // Walks `steps` calls (true: GetFirst, false: GetNext) and records each value, 0 for S_FALSE.
  static std::vector<int> Walk(ITestItemEnum* e, const std::vector<bool>& steps) {
    std::vector<int> seen;
    for (bool first : steps) {
      // Starts from a pointer that is neither null nor valid, so the null expected with S_FALSE
      // can come only from the enumerator writing it. It is dereferenced after S_OK alone.
      ITestItem* item = reinterpret_cast<ITestItem*>(0x1);
      const ZEPResult result = first ? e->GetFirst(&item) : e->GetNext(&item);
      if (result == S_OK) {
        seen.push_back(item->Value());
      } else {
        EXPECT_EQ(result, S_FALSE);
        EXPECT_EQ(item, nullptr);
        seen.push_back(0);
      }
    }
    return seen;
  }

  // Declared before items_ and therefore destroyed after it: the items hold this counter's address
  // and may still use it when the vector releases them.
  int destroyed_ = 0;
  std::vector<ZEPPtr<ITestItem>> items_;
};

TEST_F(ListEnumTest, WalksCircularlyThroughTheEndMark) {
  struct Case {
    const char* name;
    std::vector<bool> steps;
    std::vector<int> expected;
  };
  // The end is a position of its own. After 30 one step gives S_FALSE, recorded as 0, and the next
  // wraps to 10. A new enumerator already stands on the first item, so GetNext without GetFirst
  // gives 20.
  const Case cases[] = {
      {"first then next to the end, then wrap", {true, false, false, false, false}, {10, 20, 30, 0, 10}},
      {"next without first delivers the second item", {false, false, false, false}, {20, 30, 0, 10}},
      {"first again restarts", {true, false, true}, {10, 20, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = ZEPPtr<ITestItemEnum>::Adopt(TestEnum::CreateSnapshot(Raw()));
    EXPECT_EQ(e->GetCount(), 3u);
    EXPECT_EQ(Walk(e.Get(), c.steps), c.expected);
  }
}

TEST_F(ListEnumTest, EmptyListGivesFalseAndCountZero) {
  auto e = ZEPPtr<ITestItemEnum>::Adopt(TestEnum::CreateSnapshot({}));
  EXPECT_EQ(e->GetCount(), 0u);
  // With no items there is nothing to wrap to, so each further step gives S_FALSE again.
  EXPECT_EQ(Walk(e.Get(), {true, false, false}), (std::vector<int>{0, 0, 0}));
}

TEST_F(ListEnumTest, NullOutPointersGivePointerError) {
  auto e = ZEPPtr<ITestItemEnum>::Adopt(TestEnum::CreateSnapshot(Raw()));
  EXPECT_EQ(e->GetFirst(nullptr), E_POINTER);
  EXPECT_EQ(e->GetNext(nullptr), E_POINTER);
  EXPECT_EQ(e->Clone(nullptr), E_POINTER);
}

TEST_F(ListEnumTest, CloneOfSnapshotKeepsPositionAndIsIndependent) {
  auto source = ZEPPtr<ITestItemEnum>::Adopt(TestEnum::CreateSnapshot(Raw()));
  EXPECT_EQ(Walk(source.Get(), {true}), std::vector<int>{10});
  ZEPPtr<ITestItemEnum> clone;
  ASSERT_EQ(source->Clone(clone.GetAddressOf()), S_OK);
  EXPECT_EQ(clone->GetRefCount(), 1u);
  EXPECT_EQ(Walk(clone.Get(), {false, false}), (std::vector<int>{20, 30}));
  // The clone has moved on to 30, yet the source continues from 10 to 20: the position was copied,
  // not shared. The clone's next steps below are therefore the end mark and then 10.
  EXPECT_EQ(Walk(source.Get(), {false}), std::vector<int>{20});
  source.Reset();  // the clone's copy of the list survives its source
  EXPECT_EQ(Walk(clone.Get(), {false, false}), (std::vector<int>{0, 10}));
}

TEST_F(ListEnumTest, LiveViewSeesTheOwnersLaterChanges) {
  // Declared before the view and the clone, so it is destroyed after both. The view keeps its
  // address, not its contents.
  TestEnum::List owned = Raw();
  auto view = ZEPPtr<ITestItemEnum>::Adopt(TestEnum::CreateView(&owned));
  ZEPPtr<ITestItemEnum> clone;
  ASSERT_EQ(view->Clone(clone.GetAddressOf()), S_OK);
  owned.pop_back();
  EXPECT_EQ(view->GetCount(), 2u);
  EXPECT_EQ(Walk(view.Get(), {true, false, false}), (std::vector<int>{10, 20, 0}));
  EXPECT_EQ(clone->GetCount(), 2u);  // a clone of a view shares the owner's list
}

// The owner of an array may move it and change its length: the view reads both at every step.
TEST_F(ListEnumTest, ArrayViewFollowsTheOwnersArray) {
  TestEnum::List first = Raw();
  TestEnum::List moved = {first[2], first[0]};
  ITestItem* const* items = first.data();
  std::uint32_t count = 3;
  // Takes the addresses of the two variables and not their values, which is why assigning to items
  // and count below is enough to redirect the view.
  auto view = ZEPPtr<ITestItemEnum>::Adopt(TestEnum::CreateView(&items, &count));
  EXPECT_EQ(Walk(view.Get(), {true, false, false, false}), (std::vector<int>{10, 20, 30, 0}));
  ZEPPtr<ITestItemEnum> clone;
  ASSERT_EQ(view->Clone(clone.GetAddressOf()), S_OK);
  items = moved.data();
  count = 2;
  EXPECT_EQ(view->GetCount(), 2u);
  EXPECT_EQ(Walk(view.Get(), {true, false, false}), (std::vector<int>{30, 10, 0}));
  // The clone reads the same two variables, so it follows the move to 30, 10 without being told.
  EXPECT_EQ(Walk(clone.Get(), {true, false}), (std::vector<int>{30, 10}));
  // A length of zero makes even GetFirst report the end, whatever the array pointer holds.
  count = 0;
  EXPECT_EQ(Walk(view.Get(), {true}), (std::vector<int>{0}));
}

// An owner that keeps its list in a form of its own is asked for it at every step, clones too.
TEST_F(ListEnumTest, ReaderViewAsksTheOwnerAtEveryStep) {
  struct Owner {
    TestEnum::List items;
    std::size_t shown;
  } owner{Raw(), 3};
  // The reader gets the owner back as an untyped pointer, so its cast must name the type that was
  // passed in. It captures nothing and reads the state through that pointer alone.
  auto view = ZEPPtr<ITestItemEnum>::Adopt(TestEnum::CreateView(&owner, [](const void* of) noexcept {
    const auto* self = static_cast<const Owner*>(of);
    return TestEnum::Span{self->items.data(), self->shown};
  }));
  EXPECT_EQ(Walk(view.Get(), {true, false, false, false}), (std::vector<int>{10, 20, 30, 0}));
  ZEPPtr<ITestItemEnum> clone;
  ASSERT_EQ(view->Clone(clone.GetAddressOf()), S_OK);
  // Changed after the clone was made: the clone then gives 10 and the end, so it asks the owner
  // too.
  owner.shown = 1;
  EXPECT_EQ(view->GetCount(), 1u);
  EXPECT_EQ(Walk(clone.Get(), {true, false}), (std::vector<int>{10, 0}));
}

TEST_F(ListEnumTest, DestroyingAnOwningEnumeratorLeavesTheItemsAlive) {
  {
    auto e = ZEPPtr<ITestItemEnum>::Adopt(TestEnum::CreateSnapshot(Raw()));
    ZEPPtr<ITestItemEnum> clone;
    ASSERT_EQ(e->Clone(clone.GetAddressOf()), S_OK);
  }
  EXPECT_EQ(destroyed_, 0);
  // A count of one shows that the two enumerators neither kept a reference nor released one that
  // was not theirs.
  for (const auto& item : items_) EXPECT_EQ(item->GetRefCount(), 1u);
  items_.clear();
  EXPECT_EQ(destroyed_, 3);
}

TEST_F(ListEnumTest, DeliverHandsOutASnapshotWithCountOne) {
  ITestItemEnum* raw = nullptr;
  ASSERT_EQ(TestEnum::Deliver(Raw(), &raw), S_OK);
  // Adopts without adding a reference, since the caller receives the enumerator with a count of
  // one.
  auto e = ZEPPtr<ITestItemEnum>::Adopt(raw);
  EXPECT_EQ(e->GetRefCount(), 1u);
  EXPECT_EQ(TestEnum::Deliver(Raw(), nullptr), E_POINTER);
}

}  // namespace
