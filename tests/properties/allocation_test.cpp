// Look-ups and numeric values must not allocate: this program counts every allocation made
// through the global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "properties/property_model.h"
#include "property_test_support.h"
#include "zep/ptr.h"

namespace {
// Only ever raised, never lowered on delete, so a difference between two readings counts
// allocations made and not blocks still held.
std::atomic<std::int64_t> gAllocations{0};
}  // namespace

// The library's default array and nothrow forms of new forward here, so they are counted as well.
// Each call is counted before malloc runs. A request for 0 bytes becomes 1 because malloc(0) may
// return null, which would be mistaken for running out of memory.
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
// Blocks come from malloc, so the sized form must end in free too; compilers may pick either form
// for a delete.
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

// The allocations that `body` makes.
template <class Body>
std::int64_t AllocationsOf(Body&& body) {
  // The counter is shared by the whole process, so a body must not run beside other allocating
  // threads. Expectations inside a body are counted too, and the zero results below rely on
  // passing ones allocating nothing.
  const std::int64_t before = gAllocations.load();
  body();
  return gAllocations.load() - before;
}

TEST(Allocation, LookUpsByNameAndIdAllocateNothing) {
  auto manager = zep_test::MakeStandardManager();
  IZEPProperty* property = nullptr;
  EXPECT_EQ(AllocationsOf([&] {
              for (int i = 0; i < 100; ++i) {
                EXPECT_EQ(manager->FindProperty("all::node::performance_metrics", "node_avg_time", &property),
                          ZEP_S_EXISTS);
                EXPECT_EQ(manager->FindProperty("all::node", "no_such_name", &property), ZEP_E_NOT_FOUND);
                EXPECT_EQ(manager->CreateProperty("all::node", "weight", &property), ZEP_S_EXISTS);
                EXPECT_EQ(manager->FindPropertyById(5, &property), S_OK);
              }
            }),
            0);
  // A namespace that does not exist yet is created by the walk, once.
  EXPECT_GT(AllocationsOf([&] { manager->FindProperty("all::node::fresh", "x", &property); }), 0);
  EXPECT_EQ(AllocationsOf([&] { manager->FindProperty("all::node::fresh", "x", &property); }), 0);
}

TEST(Allocation, NumericValuesAreStoredAndReadWithoutAllocating) {
  auto manager = zep_test::MakeStandardManager();
  zep::ZEPPropertyModel store(manager.Get());
  // The first values make the entries and the text buffer.
  ASSERT_EQ(store.SetPropertyValueText("all::node", "weight", "-1.234567890123457e+300"), S_OK);
  ASSERT_EQ(store.SetPropertyValueText("all::node", "id", "1"), S_OK);
  const char* text = nullptr;
  ASSERT_EQ(store.GetPropertyValueText("all::node", "weight", &text), S_OK);
  IZEPProperty* weight = nullptr;
  ASSERT_EQ(manager->FindProperty("all::node", "weight", &weight), ZEP_S_EXISTS);

  EXPECT_EQ(AllocationsOf([&] {
              for (int i = 0; i < 100; ++i) {
                EXPECT_EQ(store.SetPropertyValueText("all::node", "weight", "2.5"), S_OK);
                EXPECT_EQ(store.SetPropertyValueText("all::node", "id", "-17"), S_OK);
                EXPECT_EQ(store.GetPropertyValueText("all::node", "weight", &text), S_OK);
                EXPECT_EQ(store.GetPropertyValueText("all::node", "id", &text), S_OK);
                const ZEPPropertyValue value = ZEPMakePropertyValue(0.5);
                EXPECT_EQ(store.SetPropertyValue(weight, &value), S_OK);
                ZEPPropertyValue read{};
                EXPECT_EQ(store.GetPropertyValue(weight, &read), S_OK);
              }
            }),
            0);
  // The last read in the loop was of "id", so the pointer shows its text and not that of "weight".
  EXPECT_STREQ(text, "-17");
}

TEST(Allocation, AContainerAllocatesNothingUntilUsed) {
  auto manager = zep_test::MakeStandardManager();
  // The store is built and destroyed inside the body, so the zero covers both constructor and
  // destructor.
  EXPECT_EQ(AllocationsOf([&] { zep::ZEPPropertyModel store(manager.Get()); }), 0);
  // One text costs one allocation of its own besides the entry vector.
  zep::ZEPPropertyModel store(manager.Get());
  // The two are the entry vector and the 16-character text.
  EXPECT_EQ(AllocationsOf([&] { store.SetPropertyValueText("all::node", "object_name", "a long node name"); }), 2);
  // At 17 characters this is one longer than the stored text, so it needs a new block, while the
  // entry is already there: one allocation.
  EXPECT_EQ(AllocationsOf([&] { store.SetPropertyValueText("all::node", "object_name", "another long name"); }), 1);
  // A text that fits the stored one's block reuses it.
  EXPECT_EQ(AllocationsOf([&] { store.SetPropertyValueText("all::node", "object_name", "short"); }), 0);
}

}  // namespace
