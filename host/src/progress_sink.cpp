// The reference host's progress sinks: lines on a terminal, or a record for tests.
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/guard.h"
#include "foundation/reference.h"
#include "zephost/host.h"

namespace zephost {
namespace {

// Provides two progress sinks that treat titles and status texts alike: one writes them as
// prefixed lines to a stdio stream, the other stores them in two lists that can be read back. Both
// refuse a null text. The stream sink decides once, when it is made, whether it writes at all, and
// answers S_FALSE from then on if it does not. The recording sink guards its lists with a mutex,
// so texts may arrive on one thread while another reads them.
class HostStreamProgressSink final : public zep::ZEPObject<IZEPProgressSink> {
 public:
  // The tests run left to right, so fileno never sees a null stream, and the terminal check is
  // skipped when the caller wants output everywhere.
  HostStreamProgressSink(std::FILE* stream, bool onlyWhenTerminal)
      : stream_(stream), enabled_(stream != nullptr && (!onlyWhenTerminal || ::isatty(::fileno(stream)) == 1)) {}

  ZEPResult Reserved3() override { return E_FAIL; }
  ZEPResult Reserved4() override { return E_FAIL; }
  ZEPResult SetStatusText(const char* text) override { return Write(text); }
  ZEPResult SetTitle(const char* text) override { return Write(text); }

 private:
  ~HostStreamProgressSink() override = default;

  ZEPResult Write(const char* text) {
    if (text == nullptr) return E_INVALIDARG;
    if (!enabled_) return S_FALSE;
    return zep::Guard([&] {
      std::string line = "[progress] ";
      line += text;
      line += '\n';
      // The text "Loading" becomes "[progress] Loading" and a newline. Writing it in a single call
      // keeps lines from several threads whole, since POSIX locks the stream for each stdio call.
      std::fwrite(line.data(), 1, line.size(), stream_);
      return S_OK;
    });
  }

  // Borrowed: the sink never closes the stream, so it must stay open as long as the sink may
  // write.
  std::FILE* const stream_;
  const bool enabled_;
};

class HostRecordingProgressSink final : public zep::ZEPObject<RecordingProgressSink> {
 public:
  ZEPResult Reserved3() override { return E_FAIL; }
  ZEPResult Reserved4() override { return E_FAIL; }
  ZEPResult SetStatusText(const char* text) override { return Record(statusTexts_, text); }
  ZEPResult SetTitle(const char* text) override { return Record(titles_, text); }

  std::vector<std::string> Titles() override {
    // The copy is made under the lock and stays unchanged by later texts. Titles and StatusTexts
    // lock separately, so a text may arrive between the two calls.
    const std::lock_guard<std::mutex> lock(mutex_);
    return titles_;
  }
  std::vector<std::string> StatusTexts() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return statusTexts_;
  }
  void Clear() override {
    // One lock covers both lists, so no reader finds one list emptied and the other not yet.
    const std::lock_guard<std::mutex> lock(mutex_);
    titles_.clear();
    statusTexts_.clear();
  }

 private:
  ~HostRecordingProgressSink() override = default;

  ZEPResult Record(std::vector<std::string>& texts, const char* text) {
    if (text == nullptr) return E_INVALIDARG;
    return zep::Guard([&] {
      const std::lock_guard<std::mutex> lock(mutex_);
      texts.emplace_back(text);
      return S_OK;
    });
  }

  std::mutex mutex_;
  std::vector<std::string> titles_;
  std::vector<std::string> statusTexts_;
};

}  // namespace

ZEPPtr<IZEPProgressSink> CreateStreamProgressSink(std::FILE* stream, bool onlyWhenTerminal) {
  return ZEPPtr<IZEPProgressSink>::Adopt(new HostStreamProgressSink(stream, onlyWhenTerminal));
}

ZEPPtr<IZEPProgressSink> CreateTerminalProgressSink() { return CreateStreamProgressSink(stderr, true); }

ZEPPtr<RecordingProgressSink> CreateRecordingProgressSink() {
  return ZEPPtr<RecordingProgressSink>::Adopt(new HostRecordingProgressSink);
}

}  // namespace zephost
