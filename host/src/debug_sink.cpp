// The reference host's debug message sinks: one that writes lines to a stream, one that records.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/guard.h"
#include "foundation/reference.h"
#include "zephost/host.h"

namespace zephost {
namespace {

// The whole text, however long: a first try on the stack, then a buffer of the exact size.
std::string FormatText(const char* format, va_list args) {
  if (format == nullptr) return {};
  char small[512];
  // A va_list is spent once vsnprintf has walked it, so each of the two passes gets its own copy
  // and args stays unread.
  va_list first;
  va_copy(first, args);
  const int length = std::vsnprintf(small, sizeof small, format, first);
  va_end(first);
  if (length < 0) return format;  // an encoding error: keep the raw format rather than nothing
  // The length leaves out the terminator: 511 characters fit in the 512 bytes, while 512 would
  // have lost the last one and take the second pass.
  if (static_cast<std::size_t>(length) < sizeof small) return std::string(small, static_cast<std::size_t>(length));
  std::string text(static_cast<std::size_t>(length), '\0');
  va_list second;
  va_copy(second, args);
  // The extra byte is for the terminator, which lands on the null that the string already keeps
  // after its last character.
  std::vsnprintf(text.data(), text.size() + 1, format, second);
  va_end(second);
  return text;
}

// Implements the five variadic entries once; a sink says what it wants and receives the text.
template <class Interface>
class FormattingSink : public zep::ZEPObject<Interface> {
 public:
  // A variadic call cannot be forwarded as it is, so each entry opens its own va_list and hands it
  // to Emit. Entries without a level pass 0.
  void ReportError(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Emit(MessageEntry::ReportError, 0, format, args);
    va_end(args);
  }
  void Trace(std::uint32_t level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Emit(MessageEntry::Trace, level, format, args);
    va_end(args);
  }
  void Report(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Emit(MessageEntry::Report, 0, format, args);
    va_end(args);
  }
  void Message(std::uint32_t level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Emit(MessageEntry::Message, level, format, args);
    va_end(args);
  }
  void Notice(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Emit(MessageEntry::Notice, 0, format, args);
    va_end(args);
  }

 protected:
  ~FormattingSink() override = default;
  virtual bool Wants(MessageEntry entry, std::uint32_t level) = 0;
  virtual void Deliver(MessageEntry entry, std::uint32_t level, std::string text) = 0;

 private:
  // Wants is asked before the text is formatted, so a message that the sink turns down costs
  // neither formatting nor allocation. A null format is dropped without asking. Being noexcept,
  // this returns to the entry in any case, and its va_end runs.
  void Emit(MessageEntry entry, std::uint32_t level, const char* format, va_list args) noexcept {
    zep::GuardVoid([&] {
      if (format == nullptr || !Wants(entry, level)) return;
      Deliver(entry, level, FormatText(format, args));
    });
  }
};

class HostStreamDebugSink final : public FormattingSink<StreamDebugSink> {
 public:
  HostStreamDebugSink(std::FILE* stream, Verbosity verbosity) : stream_(stream), verbosity_(verbosity) {}

  void SetVerbosity(Verbosity verbosity) override { verbosity_ = verbosity; }
  Verbosity GetVerbosity() override { return verbosity_; }

 private:
  // Private, so that outside code can neither delete a sink directly nor put one on the stack.
  ~HostStreamDebugSink() override = default;

  bool Wants(MessageEntry entry, std::uint32_t level) override {
    return stream_ != nullptr && Shows(verbosity_, entry, level);
  }

  void Deliver(MessageEntry entry, std::uint32_t level, std::string text) override {
    std::string line = FormatMessageLine(entry, level, text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream_);  // one write per line
  }

  // Borrowed: the sink does not close it, so it has to stay open for as long as messages may
  // arrive. With a null stream Wants refuses every message, and Deliver never sees the null.
  std::FILE* const stream_;
  Verbosity verbosity_;
};

class HostRecordingDebugSink final : public FormattingSink<RecordingDebugSink> {
 public:
  // Returns a copy made under the lock, so the caller can go through it while other threads go on
  // recording.
  std::vector<RecordedMessage> Messages() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  std::size_t Count() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }
  // Compares whole texts, not parts of them: after "disk full\n" was recorded, neither "disk" nor
  // "disk full" is found, because Deliver stores the text with its newline.
  bool Contains(std::string_view text) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const RecordedMessage& message : messages_) {
      if (message.text == text) return true;
    }
    return false;
  }
  void Clear() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
  }

 private:
  ~HostRecordingDebugSink() override = default;

  bool Wants(MessageEntry, std::uint32_t) override { return true; }

  // The text arrives already formatted, so the lock is held just for the append. Messages from
  // several threads are kept in the order in which they get the lock.
  void Deliver(MessageEntry entry, std::uint32_t level, std::string text) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({entry, level, std::move(text)});
  }

  std::mutex mutex_;
  std::vector<RecordedMessage> messages_;
};

}  // namespace

// Errors and reports pass at any verbosity, notices at any but Errors. For Trace and Message the
// level decides: 0 always passes, 1 to 4 need a verbosity other than Errors, and 5 or more needs
// Verbose.
bool Shows(Verbosity verbosity, MessageEntry entry, std::uint32_t level) {
  switch (entry) {
    case MessageEntry::ReportError:
    case MessageEntry::Report:
      return true;
    case MessageEntry::Notice:
      return verbosity != Verbosity::Errors;
    case MessageEntry::Trace:
    case MessageEntry::Message:
      if (level == 0) return true;
      if (level < 5) return verbosity != Verbosity::Errors;
      return verbosity == Verbosity::Verbose;
  }
  return true;
}

// Trace at level 3 with the text "loaded\n" gives "[trace 3] loaded". An entry that no case names
// gets no prefix.
std::string FormatMessageLine(MessageEntry entry, std::uint32_t level, std::string_view text) {
  // The stream sink ends each line itself, so one newline at the end is dropped to avoid a blank
  // line; "a\n\n" still keeps one. Only this local view shrinks, not the caller's text.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::string line;
  switch (entry) {
    case MessageEntry::ReportError:
      line = "[error] ";
      break;
    case MessageEntry::Trace:
      line = "[trace " + std::to_string(level) + "] ";
      break;
    case MessageEntry::Report:
      line = "[report] ";
      break;
    case MessageEntry::Message:
      line = "[message " + std::to_string(level) + "] ";
      break;
    case MessageEntry::Notice:
      line = "[notice] ";
      break;
  }
  line.append(text);
  return line;
}

ZEPPtr<StreamDebugSink> CreateStreamDebugSink(std::FILE* stream, Verbosity verbosity) {
  return ZEPPtr<StreamDebugSink>::Adopt(new HostStreamDebugSink(stream, verbosity));
}

ZEPPtr<StreamDebugSink> CreateStderrDebugSink(Verbosity verbosity) { return CreateStreamDebugSink(stderr, verbosity); }

ZEPPtr<RecordingDebugSink> CreateRecordingDebugSink() {
  return ZEPPtr<RecordingDebugSink>::Adopt(new HostRecordingDebugSink);
}

}  // namespace zephost
