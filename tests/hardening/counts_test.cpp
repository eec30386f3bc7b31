// Counts and indexes in outside input (a GraphML document, a node specification file, a paste
// text) that ask for 2^31, 2^32 or -1 ports must fail, or be ignored, before anything of that
// size is allocated. The test program replaces the global allocation functions to see the
// largest single request made while such an input is read; under AddressSanitizer, whose
// allocator must stay in charge, the sanitizer's own allocation limit takes that part.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "hardening_support.h"
#include "zep/config.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZEP_WATCH_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEP_WATCH_ALLOCATIONS 0
#endif
#endif
#ifndef ZEP_WATCH_ALLOCATIONS
#define ZEP_WATCH_ALLOCATIONS 1
#endif

namespace {

std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

#if ZEP_WATCH_ALLOCATIONS
void* Allocate(std::size_t size) {
  if (watching.load(std::memory_order_relaxed)) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
  }
  if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}
#endif

// The largest single allocation that `operation` requested.
template <class Operation>
std::size_t LargestAllocation(Operation&& operation) {
  largest = 0;
  watching = true;
  operation();
  watching = false;
  return largest;
}

// Far below what 2^31 ports of any kind would take, far above what the small inputs need.
constexpr std::size_t kModest = std::size_t{16} << 20;

const char* const kCounts[] = {"2147483648", "4294967296", "-1"};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

#if ZEP_WATCH_ALLOCATIONS
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
#endif

namespace {

using graphmltest::Host;
using graphmltest::TempDir;

TEST(CountsInInput, GraphmlPortAndEdgeOffsets) {
  const std::string document =
      "<graphml name=\"c.graphml\" version=\"1.1.17779\">"
      "<key id=\"d0\" attr.name=\"plugin\" attr.type=\"string\" for=\"node\" namespace=\"all::node\"/>"
      "<key id=\"d1\" attr.name=\"node_type\" attr.type=\"string\" for=\"node\" namespace=\"all::node\"/>"
      "<graph id=\"g\" edgedefault=\"directed\">"
      "<node id=\"n1\"><data key=\"d0\">test</data><data key=\"d1\">op</data>"
      "<port name=\"a\" type=\"input\" offset=\"PORT\"/></node>"
      "<node id=\"n2\"><data key=\"d0\">test</data><data key=\"d1\">op</data></node>"
      "<edge id=\"e1\" source=\"n2\" sourceoffset=\"SOURCE\" target=\"n1\" targetoffset=\"0\"/>"
      "</graph></graphml>";
  struct Case {
    const char* port;
    const char* source;
  };
  std::vector<Case> cases;
  for (const char* count : kCounts) {
    cases.push_back({count, "0"});
    cases.push_back({"0", count});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("port offset ") + c.port + ", edge source offset " + c.source);
    TempDir temp;
    graphmltest::WriteText(temp / "c.graphml", Replace(Replace(document, "PORT", c.port), "SOURCE", c.source));
    Host host;
    ZEPResult result = S_OK;
    EXPECT_LT(LargestAllocation([&] { result = host.model->Load((temp / "c.graphml").c_str(), 0); }), kModest);
    EXPECT_TRUE(ZEPFailed(result)) << std::hex << result << "\n" << host.AllMessages();
    EXPECT_NE(result, E_OUTOFMEMORY);
  }
}

TEST(CountsInInput, NodeSpecificationPortCounts) {
  const std::string file =
      "<configuration plugin=\"bad\"><node id=\"1\" name=\"n\" tooltip=\"N\">"
      "<port type=\"input\" edit=\"false\"><count>COUNT</count><data id=\"0\" type=\"int\" edit=\"false\"/></port>"
      "<property name=\"node_type\" scope=\"global\" type=\"enforced\"><default>n</default></property>"
      "</node></configuration>";
  for (const char* count : kCounts) {
    SCOPED_TRACE(count);
    TempDir temp;
    graphmltest::WriteText(temp / "bad.xml", Replace(file, "COUNT", count));
    Host host;
    ZEPPtr<IZEPXMLConfigManager> manager;
    ASSERT_EQ(host.model->QueryObject(&GUID_D75CB38A, manager.PutVoid()), S_OK);
    IZEPXMLConfig* config = nullptr;
    ZEPResult result = S_OK;
    EXPECT_LT(LargestAllocation([&] { result = manager->LoadConfigFile((temp / "bad.xml").c_str(), &config); }), kModest);
    EXPECT_EQ(result, ZEP_E_INVALID_DATA) << host.AllMessages();
  }
}

TEST(CountsInInput, PastedPortCounts) {
  const std::string selection =
      graphmltest::ReadText(std::string(ZEP_SOURCE_DIR) + "/tests/data/tools/chain_selection.txt");
  // The selection's first node alone is a node text.
  const std::string node = selection.substr(selection.find("<node>"), selection.find("</node>") + 7 - selection.find("<node>"));
  // The first node's records: ... NULL; inputs; one input record (index 0 "in" ...); outputs; one output record.
  const std::string inputCount = "<item>NULL</item>;<item>1</item>";
  const std::string outputCount = "<item>-2</item>;<item>1</item>;<item>0</item>;<item>out</item>";
  for (const char* count : kCounts) {
    for (const bool outputs : {false, true}) {
      for (const bool whole : {false, true}) {
        SCOPED_TRACE(std::string(outputs ? "output" : "input") + " count " + count + (whole ? " in a selection" : " in a node"));
        const std::string& original = whole ? selection : node;
        const std::string text =
            outputs ? Replace(original, outputCount,
                              std::string("<item>-2</item>;<item>") + count + "</item>;<item>0</item>;<item>out</item>")
                    : Replace(original, inputCount, std::string("<item>NULL</item>;<item>") + count + "</item>");
        Host host;
        ASSERT_TRUE(ZEPSucceeded(
            host.model->LoadConfiguration((std::string(ZEP_SOURCE_DIR) + "/tests/data/config/model/lab").c_str())));
        // The unchanged text pastes, so a failure below is the count's.
        GUID kind{};
        void* object = nullptr;
        ASSERT_TRUE(ZEPSucceeded(host.model->Paste(original.c_str(), &kind, &object)));
        ZEPPtr<IZEPReference>::Adopt(static_cast<IZEPReference*>(object));

        ZEPResult result = S_OK;
        object = nullptr;
        EXPECT_LT(LargestAllocation([&] { result = host.model->Paste(text.c_str(), &kind, &object); }), kModest);
        if (whole) {
          // A selection leaves out the node it cannot read and pastes the rest.
          if (ZEPSucceeded(result)) ZEPPtr<IZEPReference>::Adopt(static_cast<IZEPReference*>(object));
          EXPECT_NE(result, E_OUTOFMEMORY);
        } else {
          EXPECT_EQ(result, ZEP_E_INVALID_DATA);
          EXPECT_EQ(object, nullptr);
        }
      }
    }
  }
}

}  // namespace
