// Reporting through the host's debug sink. Every entry hands the sink the format and its
// arguments as given, so that the sink formats the text as its interface says; without a sink
// an entry is silent, and a sink that throws never reaches the caller.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/guard.h"
#include "foundation/query.h"
#include "zep/guids.h"
#include "zep/host.h"
#include "zep/ptr.h"

namespace zep {

// The formats handed on are the module's own texts (literals or tables of them), never data.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

class Messages {
 public:
  Messages() noexcept = default;
  explicit Messages(ZEPPtr<IZEPDebugMessage> sink) noexcept : sink_(std::move(sink)) {}
  // Shares a borrowed sink (null: silence).
  explicit Messages(IZEPDebugMessage* sink) noexcept : sink_(ZEPPtr<IZEPDebugMessage>::Share(sink)) {}

  // The context's sink as it is now, or silence when the context has none.
  static Messages Of(IZEPContext* context) noexcept {
    ZEPPtr<IZEPDebugMessage> sink;
    if (ZEPFailed(Query(context, GUID_48846183, sink))) sink.Reset();
    return Messages(std::move(sink));
  }

  // Whether anyone listens: for work that is only done to be reported.
  explicit operator bool() const noexcept { return static_cast<bool>(sink_); }

  // Entry 3: an error report.
  template <class... Args>
  void Error(const char* format, Args... args) const noexcept {
    Send([&](IZEPDebugMessage* sink) { sink->ReportError(format, args...); });
  }
  // Entry 4: a plain message with a level.
  template <class... Args>
  void Trace(std::uint32_t level, const char* format, Args... args) const noexcept {
    Send([&](IZEPDebugMessage* sink) { sink->Trace(level, format, args...); });
  }
  // Entry 5: a report.
  template <class... Args>
  void Report(const char* format, Args... args) const noexcept {
    Send([&](IZEPDebugMessage* sink) { sink->Report(format, args...); });
  }
  // Entry 6: a message with a level.
  template <class... Args>
  void Message(std::uint32_t level, const char* format, Args... args) const noexcept {
    Send([&](IZEPDebugMessage* sink) { sink->Message(level, format, args...); });
  }
  // Entry 7: a notice.
  template <class... Args>
  void Notice(const char* format, Args... args) const noexcept {
    Send([&](IZEPDebugMessage* sink) { sink->Notice(format, args...); });
  }

 private:
  template <class Entry>
  void Send(Entry&& entry) const noexcept {
    if (!sink_) return;
    IZEPDebugMessage* sink = sink_.Get();
    GuardVoid([&] { entry(sink); });
  }

  ZEPPtr<IZEPDebugMessage> sink_;
};

#pragma GCC diagnostic pop

}  // namespace zep
