// The reference host (zep_host): real, small implementations of every service that the module
// asks its context for, and one call that builds a context holding all of them.
//
//   zephost::ReferenceContextOptions options;
//   options.messages = zephost::MessageSinkKind::Recording;
//   zephost::ReferenceContext host = zephost::CreateReferenceContext(options);
//   ZEPPtr<IZEPGraphModel> model;
//   ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, model.GetAddressOf());
//   ... host.messages->Messages() ...
//
// The services are meant for one thread at a time, like the module; only the recording sinks may
// be filled from several threads. C++ operations of this header may throw std::bad_alloc; the
// COM-style slots never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "zep/common.h"
#include "zep/host.h"
#include "zep/ptr.h"
#include "zep/xml.h"

// Marks the reference host's C++ API for export (the tree builds with hidden visibility).
#define ZEPHOST_API __attribute__((visibility("default")))

namespace zephost {

// ---------------------------------------------------------------------------------------------
// Result codes for people: "ZEP_E_INVALID_DATA (0x80004009)", "S_FALSE (1)", "8"; and what a
// failure means to a user: "the document is malformed or lacks a required part".

ZEPHOST_API std::string ResultName(ZEPResult result);
ZEPHOST_API std::string ResultMeaning(ZEPResult result);

// ---------------------------------------------------------------------------------------------
// Typed helpers around the void* slots of the context.

// Registers `object` under `service`, passing the pointer of interface I (the one that queries
// will cast the void* back to).
template <class I>
ZEPResult RegisterService(IZEPContext* context, const GUID& service, I* object) {
  if (context == nullptr) return E_INVALIDARG;
  return context->RegisterService(&service, static_cast<void*>(object));
}

// The service registered under `service` as interface I, or null.
template <class I>
ZEPPtr<I> QueryService(IZEPContext* context, const GUID& service) {
  void* raw = nullptr;
  if (context == nullptr || ZEPFailed(context->QueryService(&service, &raw)) || raw == nullptr) return nullptr;
  return ZEPPtr<I>::Adopt(static_cast<I*>(raw));
}

// ---------------------------------------------------------------------------------------------
// Context. A second registration under a GUID replaces the first and releases it, so that the
// newest object (a second graph model, say) is the one found. Unknown services give
// E_NOINTERFACE. The context releases its services in reverse registration order when it goes.

class ZEPHOST_API Context : public IZEPContext {
 public:
  // Releases the service registered under `service`; false when there is none.
  virtual bool RemoveService(const GUID& service) = 0;
  virtual std::size_t ServiceCount() = 0;

 protected:
  ~Context() = default;
};

ZEPHOST_API ZEPPtr<Context> CreateContext();

// ---------------------------------------------------------------------------------------------
// Plug-in registry. Register keeps a reference; registering the same object again under the same
// category and interface changes nothing and succeeds. EnumRegistered lists, in registration
// order, pairs {interface id, object}.

struct Registration {
  std::string category;
  GUID iface;
  void* object;  // as registered, borrowed from the registry
};

class ZEPHOST_API PluginRegistry : public IZEPPluginRegistry {
 public:
  // Everything, in registration order.
  virtual std::vector<Registration> All() = 0;
  // What is registered under `category`, in registration order.
  virtual std::vector<Registration> InCategory(std::string_view category) = 0;
  // Removes one registration and releases the registry's reference; false when there is none.
  virtual bool Unregister(std::string_view category, const GUID& iface, void* object) = 0;

 protected:
  ~PluginRegistry() = default;
};

ZEPHOST_API ZEPPtr<PluginRegistry> CreatePluginRegistry();

// ---------------------------------------------------------------------------------------------
// Debug message sinks.

// The five entries of IZEPDebugMessage, in slot order.
enum class MessageEntry : std::uint8_t { ReportError, Trace, Report, Message, Notice };

// What a stream sink shows: error reports and reports always; traces and messages of level 0
// (failures) from Errors on; levels 1 to 4 and notices from Normal on; everything else (level 5
// detail) only with Verbose.
enum class Verbosity : std::uint8_t { Errors, Normal, Verbose };

ZEPHOST_API bool Shows(Verbosity verbosity, MessageEntry entry, std::uint32_t level);

struct RecordedMessage {
  MessageEntry entry;
  std::uint32_t level;  // 0 for the entries without level
  std::string text;     // formatted
};

// One line per message: "[error] ...", "[trace 5] ...", "[report] ...", "[message 0] ...",
// "[notice] ..." (a trailing line feed of the text is dropped).
class ZEPHOST_API StreamDebugSink : public IZEPDebugMessage {
 public:
  virtual void SetVerbosity(Verbosity verbosity) = 0;
  virtual Verbosity GetVerbosity() = 0;

 protected:
  ~StreamDebugSink() = default;
};

// `stream` is borrowed and must outlive the sink.
ZEPHOST_API ZEPPtr<StreamDebugSink> CreateStreamDebugSink(std::FILE* stream, Verbosity verbosity);
ZEPHOST_API ZEPPtr<StreamDebugSink> CreateStderrDebugSink(Verbosity verbosity = Verbosity::Normal);

// Keeps every message, in arrival order.
class ZEPHOST_API RecordingDebugSink : public IZEPDebugMessage {
 public:
  virtual std::vector<RecordedMessage> Messages() = 0;
  virtual std::size_t Count() = 0;
  // True when a message has exactly this text.
  virtual bool Contains(std::string_view text) = 0;
  virtual void Clear() = 0;

 protected:
  ~RecordingDebugSink() = default;
};

ZEPHOST_API ZEPPtr<RecordingDebugSink> CreateRecordingDebugSink();

// One line of the stream sink, without its line feed.
ZEPHOST_API std::string FormatMessageLine(MessageEntry entry, std::uint32_t level, std::string_view text);

// ---------------------------------------------------------------------------------------------
// File finder: FindFiles(directory, pattern) lists the regular files (symbolic links to regular
// files included) whose names match the shell pattern, hidden files excluded, sorted byte-wise.
// "\" in the directory counts as "/".

ZEPHOST_API ZEPPtr<IZEPFileFinder> CreateFileFinder();

// ---------------------------------------------------------------------------------------------
// Progress sinks.

// Writes "[progress] <title>" and "[progress] <status>" lines to `stream` (borrowed); with
// `onlyWhenTerminal` nothing is written unless the stream is a terminal.
ZEPHOST_API ZEPPtr<IZEPProgressSink> CreateStreamProgressSink(std::FILE* stream, bool onlyWhenTerminal);
// The stream sink on standard error, only when it is a terminal.
ZEPHOST_API ZEPPtr<IZEPProgressSink> CreateTerminalProgressSink();

class ZEPHOST_API RecordingProgressSink : public IZEPProgressSink {
 public:
  // Every title set, in order.
  virtual std::vector<std::string> Titles() = 0;
  // Every status text, in order.
  virtual std::vector<std::string> StatusTexts() = 0;
  virtual void Clear() = 0;

 protected:
  ~RecordingProgressSink() = default;
};

ZEPHOST_API ZEPPtr<RecordingProgressSink> CreateRecordingProgressSink();

// ---------------------------------------------------------------------------------------------
// Rule result service. Rule ids start at 1 (0 is "no rule"). Reports are kept in creation order,
// the findings of a report in filing order (AddResult), child reports in creation order.
// PrepareCheck only counts its calls; it never drops what was filed.

struct RuleFinding {
  std::uint32_t ruleId;
  std::uint32_t level;
  std::uint32_t kind;
  IZEPReference* subject;  // held by the result, borrowed; may be null
};

struct RuleInfo {
  std::uint32_t id;
  std::string title;
  std::string description;
};

class ZEPHOST_API RuleReport : public IZEPRuleReport {
 public:
  virtual std::string Name() = 0;
  virtual std::vector<RuleFinding> Findings() = 0;
  // Borrowed from this report.
  virtual std::vector<RuleReport*> Children() = 0;

 protected:
  ~RuleReport() = default;
};

class ZEPHOST_API RuleResultService : public IZEPRuleResultService {
 public:
  // The top-level reports, borrowed from the service until Clear.
  virtual std::vector<RuleReport*> Reports() = 0;
  virtual std::vector<RuleInfo> Rules() = 0;
  // The number of findings of every report, child reports included.
  virtual std::size_t FindingCount() = 0;
  virtual std::size_t PrepareCount() = 0;
  // Drops every report; the registered rules stay.
  virtual void Clear() = 0;

 protected:
  ~RuleResultService() = default;
};

ZEPHOST_API ZEPPtr<RuleResultService> CreateRuleResultService();

// ---------------------------------------------------------------------------------------------
// XML parser over pugixml (zep/xml.h). Documents are saved as UTF-8 with a declaration and
// two-space indentation; "\" in paths counts as "/". Parse is strict: a document that is not
// well-formed UTF-8 XML (a second root element, a duplicate attribute, unbalanced tags, a NUL
// byte, an entity other than the five predefined ones and character references) fails, and so
// does one beyond the limits of host/common/host_support.h (`maxDocumentBytes` of text, 1 MiB
// per attribute value, 16 MiB of text per element, 1024 levels of elements). No DTD is
// processed and no entity is read from anywhere. LoadFile reads regular files only: a FIFO, a
// device or a directory is refused before it is opened, and a file larger than
// `maxDocumentBytes` before it is read. Each fault and refusal is reported (with its byte offset,
// or naming the file) to `messages` when one is given.

inline constexpr std::size_t kDefaultMaxDocumentBytes = (std::size_t{1} << 31) - 1;

ZEPHOST_API ZEPPtr<IZEPXMLParser> CreateXmlParser(IZEPDebugMessage* messages = nullptr);
ZEPHOST_API ZEPPtr<IZEPXMLParser> CreateXmlParser(IZEPDebugMessage* messages, std::size_t maxDocumentBytes);

// ---------------------------------------------------------------------------------------------
// A context with every service registered: debug message sink (GUID_48846183), XML parser
// (GUID_53728FD3), plug-in registry (GUID_7B6ADF96), file finder (GUID_3EFDA0FC), property data
// type translator (GUID_ACD82182), progress sink (GUID_D222C1CE) and rule result service
// (GUID_DE6469ED), as the options choose.

enum class MessageSinkKind : std::uint8_t { Stderr, Recording, None };
enum class ProgressSinkKind : std::uint8_t { Terminal, Recording, None };

struct ReferenceContextOptions {
  MessageSinkKind messages = MessageSinkKind::Stderr;
  Verbosity verbosity = Verbosity::Normal;  // of the standard error sink
  ProgressSinkKind progress = ProgressSinkKind::Terminal;
  bool ruleResults = true;
  // The bound for the size of a document that the XML parser reads (see CreateXmlParser).
  std::size_t maxDocumentBytes = kDefaultMaxDocumentBytes;
};

struct ReferenceContext {
  ZEPPtr<IZEPContext> context;
  ZEPPtr<PluginRegistry> registry;
  ZEPPtr<RuleResultService> ruleResults;       // null unless options.ruleResults
  ZEPPtr<RecordingDebugSink> messages;         // only with MessageSinkKind::Recording
  ZEPPtr<StreamDebugSink> stderrMessages;      // only with MessageSinkKind::Stderr
  ZEPPtr<RecordingProgressSink> progress;      // only with ProgressSinkKind::Recording
};

// Throws std::bad_alloc, or std::runtime_error when a service cannot be made or registered.
ZEPHOST_API ReferenceContext CreateReferenceContext(const ReferenceContextOptions& options = {});

}  // namespace zephost
