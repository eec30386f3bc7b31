// Reporting through the host's debug sink. Every entry hands the sink the format and its
// arguments as given, so that the sink formats the text as its interface says; without a sink
// an entry is silent, and a sink that throws never reaches the caller. A literal format is
// checked against its arguments when the call is compiled, as printf formats are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "foundation/guard.h"
#include "foundation/query.h"
#include "zep/guids.h"
#include "zep/host.h"
#include "zep/ptr.h"

namespace zep {

namespace detail {

// What printf takes from the argument list on this platform (LP64).
enum class FormatArgument : std::uint8_t { Int, Long, Double, Text, Pointer, Other };

template <class T>
consteval FormatArgument FormatArgumentOf() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
    if constexpr (sizeof(U) <= sizeof(int)) return FormatArgument::Int;
    if constexpr (sizeof(U) == sizeof(long)) return FormatArgument::Long;
    return FormatArgument::Other;
  } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
    return FormatArgument::Double;
  } else if constexpr (std::is_pointer_v<U>) {
    using Pointee = std::remove_cv_t<std::remove_pointer_t<U>>;
    if constexpr (std::is_same_v<Pointee, char>) return FormatArgument::Text;
    return FormatArgument::Pointer;
  } else if constexpr (std::is_null_pointer_v<U>) {
    return FormatArgument::Pointer;
  } else {
    return FormatArgument::Other;
  }
}

// Not constexpr: reaching it while a literal format is checked stops the compilation.
void FormatDoesNotMatchItsArguments();

// Walks a printf format and checks each conversion against the next argument; more arguments
// than conversions are a fault too.
consteval void CheckFormat(const char* format, const FormatArgument* arguments, std::size_t count) {
  std::size_t next = 0;
  const auto take = [&](FormatArgument wanted, bool pointerTakesText) {
    if (next == count) FormatDoesNotMatchItsArguments();
    const FormatArgument given = arguments[next++];
    if (given != wanted && !(pointerTakesText && given == FormatArgument::Text)) FormatDoesNotMatchItsArguments();
  };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
    if (*p == '*') {
      take(FormatArgument::Int, false);
      ++p;
    }
    while (isDigit(*p)) ++p;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        take(FormatArgument::Int, false);
        ++p;
      }
      while (isDigit(*p)) ++p;
    }
    bool wide = false;
    if (*p == 'h') {
      ++p;
      if (*p == 'h') ++p;
    } else if (*p == 'l' || *p == 'z' || *p == 'j' || *p == 't') {
      wide = true;
      if (*p++ == 'l' && *p == 'l') ++p;
    }
    switch (*p) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
        take(wide ? FormatArgument::Long : FormatArgument::Int, false);
        break;
      case 'c':
        take(FormatArgument::Int, false);
        break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        take(FormatArgument::Double, false);
        break;
      case 's':
        if (wide) FormatDoesNotMatchItsArguments();
        take(FormatArgument::Text, false);
        break;
      case 'p':
        take(FormatArgument::Pointer, true);
        break;
      default:  // %n, %L..., a format cut short
        FormatDoesNotMatchItsArguments();
    }
  }
  if (next != count) FormatDoesNotMatchItsArguments();
}

// A format for arguments of the types Args: a literal is checked as the call is compiled; a
// text chosen at run time (one of a table of literals) is taken as it is.
template <class... Args>
class MessageFormat {
 public:
  template <std::size_t N>
  consteval MessageFormat(const char (&literal)[N]) : text_(literal) {
    constexpr FormatArgument kArguments[sizeof...(Args) + 1] = {FormatArgumentOf<Args>()..., FormatArgument::Other};
    CheckFormat(literal, kArguments, sizeof...(Args));
  }
  template <class Text, std::enable_if_t<std::is_same_v<Text, const char*> || std::is_same_v<Text, char*>, int> = 0>
  MessageFormat(Text chosen) noexcept : text_(chosen) {}

  const char* Text() const noexcept { return text_; }

 private:
  const char* text_;
};

template <class... Args>
using MessageFormatFor = MessageFormat<std::type_identity_t<Args>...>;

}  // namespace detail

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
  void Error(detail::MessageFormatFor<Args...> format, Args... args) const noexcept {
    Send([&](IZEPDebugMessage* sink) { sink->ReportError(format.Text(), args...); });
  }
  // Entry 4: a plain message with a level.
  template <class... Args>
  void Trace(std::uint32_t level, detail::MessageFormatFor<Args...> format, Args... args) const noexcept {
    Send([&](IZEPDebugMessage* sink) { sink->Trace(level, format.Text(), args...); });
  }
  // Entry 5: a report.
  template <class... Args>
  void Report(detail::MessageFormatFor<Args...> format, Args... args) const noexcept {
    Send([&](IZEPDebugMessage* sink) { sink->Report(format.Text(), args...); });
  }
  // Entry 6: a message with a level.
  template <class... Args>
  void Message(std::uint32_t level, detail::MessageFormatFor<Args...> format, Args... args) const noexcept {
    Send([&](IZEPDebugMessage* sink) { sink->Message(level, format.Text(), args...); });
  }
  // Entry 7: a notice.
  template <class... Args>
  void Notice(detail::MessageFormatFor<Args...> format, Args... args) const noexcept {
    Send([&](IZEPDebugMessage* sink) { sink->Notice(format.Text(), args...); });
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
