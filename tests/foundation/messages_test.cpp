/*
 * Checks that messages reach a sink unchanged and that trouble with the sink stays away from the
 * caller. A recording sink stores what arrives at each of its five entries, and SendAll sends one
 * message through each of them. The tests run it with a working sink, with none and with one that
 * throws. The last test uses a host context to show that the sink is looked up when the Messages
 * object is made, so registering has to come first.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/reference.h"
#include "zep/guids.h"
#include "zephost/host.h"

namespace {

using zep::Messages;

// Keeps what each entry received: the format as given and the text it makes.
class RecordingSink final : public zep::ZEPObject<IZEPDebugMessage> {
 public:
  // The defaulted comparison lets a whole list of entries be checked at once. Entries without a
  // level are stored with level 0.
  struct Entry {
    std::string entry;
    std::uint32_t level;
    std::string format;
    std::string text;
    bool operator==(const Entry&) const = default;
  };

  void ReportError(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    // The arguments travel as a va_list because a variadic call cannot pass its own arguments on.
    // Keep reads them once, between va_start and va_end.
    Keep("error", 0, format, args);
    va_end(args);
  }
  void Trace(std::uint32_t level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Keep("trace", level, format, args);
    va_end(args);
  }
  void Report(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Keep("report", 0, format, args);
    va_end(args);
  }
  void Message(std::uint32_t level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Keep("message", level, format, args);
    va_end(args);
  }
  void Notice(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Keep("notice", 0, format, args);
    va_end(args);
  }

  std::vector<Entry> received;
  bool throws = false;

 private:
  void Keep(const char* entry, std::uint32_t level, const char* format, va_list args) {
    // Comes before anything is stored, so a throwing sink leaves received empty.
    if (throws) throw std::runtime_error("sink failed");
    char text[256];
    // Writes at most 255 characters and a closing zero; a longer text would be cut, so expected
    // texts have to stay below that.
    std::vsnprintf(text, sizeof text, format, args);
    received.push_back({entry, level, format, text});
  }
};

void SendAll(const Messages& messages) {
  messages.Error("Unable to open file '%s' for read", "a.xml");
  messages.Trace(5, "plain");
  messages.Report("%s::Error writing node (%d)", "writer", 7);
  messages.Message(1, "100%% of %u", 3u);
  messages.Notice("A save of '%s' was undone", "b.graphml");
}

TEST(Messages, EachEntryHandsTheSinkItsFormatAndArguments) {
  auto sink = ZEPPtr<RecordingSink>::Adopt(new RecordingSink());
  const Messages messages(static_cast<IZEPDebugMessage*>(sink.Get()));
  EXPECT_TRUE(messages);
  SendAll(messages);
  // The format must arrive as written and not already filled in: "100%% of %u" is kept with both
  // percent signs, and the text made from it with 3 is "100% of 3".
  const std::vector<RecordingSink::Entry> expected{
      {"error", 0, "Unable to open file '%s' for read", "Unable to open file 'a.xml' for read"},
      {"trace", 5, "plain", "plain"},
      {"report", 0, "%s::Error writing node (%d)", "writer::Error writing node (7)"},
      {"message", 1, "100%% of %u", "100% of 3"},
      {"notice", 0, "A save of '%s' was undone", "A save of 'b.graphml' was undone"},
  };
  EXPECT_EQ(sink->received, expected);
}

// Reaching the end is part of the test: an exception let through by any call would fail it. A null
// context behaves like having no sink.
TEST(Messages, WithoutSinkOrWithAFailingOneTheCallerGoesOn) {
  SendAll(Messages());
  EXPECT_FALSE(Messages());
  SendAll(Messages::Of(nullptr));
  EXPECT_FALSE(Messages::Of(nullptr));

  auto sink = ZEPPtr<RecordingSink>::Adopt(new RecordingSink());
  sink->throws = true;
  SendAll(Messages(static_cast<IZEPDebugMessage*>(sink.Get())));
  EXPECT_TRUE(sink->received.empty());
}

TEST(Messages, OfTakesTheContextsSinkAsItIsNow) {
  ZEPPtr<zephost::Context> context = zephost::CreateContext();
  // Made before the sink is registered and kept, to show that it does not pick the sink up later.
  const Messages before = Messages::Of(context.Get());
  EXPECT_FALSE(before);

  auto sink = ZEPPtr<RecordingSink>::Adopt(new RecordingSink());
  ASSERT_EQ(zephost::RegisterService<IZEPDebugMessage>(context.Get(), GUID_48846183, sink.Get()), S_OK);
  before.Error("lost");
  const Messages after = Messages::Of(context.Get());
  after.Error("heard");
  // Exactly one entry: "lost" went nowhere, although the sink was registered by the time it was
  // sent.
  ASSERT_EQ(sink->received.size(), 1u);
  EXPECT_EQ(sink->received[0].text, "heard");
}

}  // namespace
