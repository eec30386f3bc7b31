// CreateReferenceContext: a context with every service of the reference host registered.
#include <stdexcept>
#include <string>

#include "properties/property_data_type_translator.h"
#include "zep/guids.h"
#include "zep/property.h"
#include "zephost/host.h"

namespace zephost {
namespace {

// Builds a context and registers the host's services in it one after another, as the options ask.
// Register turns a missing object or a failed registration into an exception that names the
// service, so a caller gets either a complete context or none. The message sink comes first
// because the XML parser takes it as its outlet for errors. Services that callers may want to
// inspect are also kept in the returned structure, while the others are reachable through the
// context alone.
template <class I>
void Register(IZEPContext* context, const GUID& service, I* object, const char* what) {
  if (object == nullptr) throw std::runtime_error(std::string("the ") + what + " cannot be made");
  const ZEPResult result = RegisterService(context, service, object);
  // Running out of memory keeps its own exception type, so callers can tell it from a service that
  // was refused.
  if (result == E_OUTOFMEMORY) throw std::bad_alloc();
  if (ZEPFailed(result)) throw std::runtime_error(std::string("the ") + what + " cannot be registered");
}

}  // namespace

ReferenceContext CreateReferenceContext(const ReferenceContextOptions& options) {
  ReferenceContext host;
  ZEPPtr<Context> context = CreateContext();
  IZEPContext* raw = context.Get();

  switch (options.messages) {
    case MessageSinkKind::Stderr:
      host.stderrMessages = CreateStderrDebugSink(options.verbosity);
      // Naming the interface converts the concrete sink pointer before registration, so the
      // address registered is that of the interface.
      Register<IZEPDebugMessage>(raw, GUID_48846183, host.stderrMessages.Get(), "debug message sink");
      break;
    case MessageSinkKind::Recording:
      host.messages = CreateRecordingDebugSink();
      Register<IZEPDebugMessage>(raw, GUID_48846183, host.messages.Get(), "debug message sink");
      break;
    case MessageSinkKind::None:
      break;
  }

  // The parser reports malformed input, with its byte offset, to the host's message sink.
  IZEPDebugMessage* sink = host.messages ? static_cast<IZEPDebugMessage*>(host.messages.Get())
                                         : static_cast<IZEPDebugMessage*>(host.stderrMessages.Get());
  // With messages set to None both pointers are null, so the parser gets a null sink and malformed
  // input is refused without a report. The temporary owner lasts until the end of this statement,
  // long enough for the registration.
  Register(raw, GUID_53728FD3, CreateXmlParser(sink, options.maxDocumentBytes).Get(), "XML parser");

  host.registry = CreatePluginRegistry();
  Register<IZEPPluginRegistry>(raw, GUID_7B6ADF96, host.registry.Get(), "plug-in registry");

  Register(raw, GUID_3EFDA0FC, CreateFileFinder().Get(), "file finder");

  // The library's own translator, compiled into this host from the same source.
  ZEPPtr<IZEPPropertyDataTypeTranslator> translator;
  const ZEPResult made = zep::CreatePropertyDataTypeTranslator(translator.GetAddressOf());
  if (made == E_OUTOFMEMORY) throw std::bad_alloc();
  // Clearing the pointer sends this failure through the null check in Register, which throws with
  // the service's name.
  if (ZEPFailed(made)) translator = nullptr;
  Register(raw, GUID_ACD82182, translator.Get(), "property data type translator");

  switch (options.progress) {
    case ProgressSinkKind::Terminal:
      Register(raw, GUID_D222C1CE, CreateTerminalProgressSink().Get(), "progress sink");
      break;
    case ProgressSinkKind::Recording:
      host.progress = CreateRecordingProgressSink();
      Register<IZEPProgressSink>(raw, GUID_D222C1CE, host.progress.Get(), "progress sink");
      break;
    case ProgressSinkKind::None:
      break;
  }

  if (options.ruleResults) {
    host.ruleResults = CreateRuleResultService();
    Register<IZEPRuleResultService>(raw, GUID_DE6469ED, host.ruleResults.Get(), "rule result service");
  }

  // The local owner gives up its reference on return, so the result takes one of its own through
  // the interface pointer.
  host.context = ZEPPtr<IZEPContext>::Share(raw);
  return host;
}

}  // namespace zephost
