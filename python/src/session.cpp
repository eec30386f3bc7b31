/*
 * Opens, guards and closes the model session behind the Python binding. Create builds the host,
 * the model and its two managers in that order, then loads the base configuration and an optional
 * second one; the destructor lets go of them in reverse. A failed result code goes through Require
 * or RequireDocument to Fail, which throws an Error carrying the messages recorded since the last
 * BeginOperation. LongCall marks the session busy for its lifetime, and Check refuses any use that
 * comes through it meanwhile or after Close.
 */
#include <filesystem>
#include <stdexcept>

#include "binding.h"
#include "zephost/counted.h"

namespace zeppy {

namespace fs = std::filesystem;

py::str Str(const char* text) {
  // Null becomes an empty str, and "replace" puts U+FFFD in place of malformed UTF-8, so bad bytes
  // in a name do not raise.
  if (text == nullptr) return py::str("");
  PyObject* decoded = PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::char_traits<char>::length(text)), "replace");
  if (decoded == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

std::shared_ptr<Session> Session::Create(const std::optional<std::string>& config) {
  std::shared_ptr<Session> session(new Session());
  zephost::ReferenceContextOptions options;
  options.messages = zephost::MessageSinkKind::Recording;
  options.progress = zephost::ProgressSinkKind::None;
  options.ruleResults = true;
  try {
    session->host_ = zephost::CreateReferenceContext(options);
  } catch (const std::runtime_error& error) {
    throw Error{E_FAIL, std::string("the reference host cannot be set up: ") + error.what(), {}};
  }
  // Counted only once the host exists. The destructor tests host_.context before it counts down,
  // so a session whose host failed leaves the count alone, and one that fails further below is
  // still balanced.
  ++live_;
  Session& s = *session;
  s.Require(ZEPCreateGraphModel(s.Context(), &GUID_D9C963FC, s.model_.GetAddressOf()), "the graph model cannot be created");
  s.Require(s.model_->QueryObject(&GUID_A37D412B, s.properties_.PutVoid()), "the model has no property manager");
  s.Require(s.model_->QueryObject(&GUID_D75CB38A, s.configs_.PutVoid()), "the model has no configuration manager");

  // The base configuration first: the model relies on its node kinds (subgraph_node).
  std::error_code error;
  // With an error_code argument an unreadable path gives false instead of an exception, so it ends
  // in the same Fail as a missing file.
  if (baseConfiguration_.empty() || !fs::is_regular_file(baseConfiguration_, error)) {
    s.Fail(ZEP_E_NOT_FOUND, "the base configuration zep.xml was not found (looked at \"" + baseConfiguration_ + "\")");
  }
  IZEPXMLConfig* base = nullptr;  // borrowed from the manager
  s.RequireDocument(s.configs_->LoadConfigFile(baseConfiguration_.c_str(), &base),
            "cannot load the base configuration \"" + baseConfiguration_ + "\"");
  if (config) {
    if (!fs::is_directory(*config, error)) s.Fail(ZEP_E_NO_DIRECTORY, "cannot load the configuration \"" + *config + "\": no such directory");
    s.RequireDocument(s.model_->LoadConfiguration(config->c_str()), "cannot load the configuration \"" + *config + "\"");
  }
  return session;
}

Session::~Session() {
  // When the interpreter exits, a large model is left to the system, which takes the memory back
  // at once, instead of being taken apart object by object (as zepgraph does).
  constexpr std::uint64_t kLeftToTheSystem = 200000;
  if (exiting_ && model_) {
    std::uint64_t objects = 0;
    ZEPPtr<IZEPGraphEnum> graphs;
    // If the graphs cannot be listed, the count stays 0 and the ordinary release below runs.
    if (ZEPSucceeded(model_->EnumGraphs(&GUID_BA947A57, graphs.GetAddressOf()))) {
      for (const ZEPPtr<IZEPGraph>& graph : zephost::Drain<IZEPGraphEnum, IZEPGraph>(graphs.Get())) {
        objects += graph->GetNodeCount() + graph->GetEdgeCount();
      }
    }
    if (objects >= kLeftToTheSystem) {
      (void)configs_.Detach();
      (void)properties_.Detach();
      (void)model_.Detach();
      (void)host_.context.Detach();
      return;
    }
  }
  // The model's objects go before the host services they use.
  configs_.Reset();
  properties_.Reset();
  model_.Reset();
  if (host_.context) --live_;
}

void Session::Check() const {
  // No messages go with these errors: another thread may be recording them at this moment.
  if (closed_) throw Error{E_UNEXPECTED, "the model is closed", {}};
  if (busy_.load(std::memory_order_acquire)) {
    throw Error{E_UNEXPECTED, "the model is busy with a call of another thread", {}};
  }
}

void Session::BeginOperation() {
  if (host_.messages) host_.messages->Clear();
}

std::vector<std::string> Session::Messages() const {
  std::vector<std::string> out;
  if (!host_.messages) return out;
  for (const zephost::RecordedMessage& message : host_.messages->Messages()) {
    out.push_back(zephost::FormatMessageLine(message.entry, message.level, message.text));
  }
  return out;
}

void Session::Fail(ZEPResult code, const std::string& what) const { throw Error{code, what, Messages()}; }

namespace {

// What a code means for an operation on the model; the host's texts speak of documents.
std::string OperationMeaning(ZEPResult result) {
  switch (result) {
    case ZEP_E_ALREADY_EXISTS: return "the name or identifier is taken";
    case ZEP_E_NOT_FOUND: return "no entry with that key, name or identifier";
    case ZEP_E_INVALID_DATA: return "the data is malformed or lacks a required part";
    case ZEP_E_PORT_MISMATCH: return "the edge names another port than the one it is attached to";
    case ZEP_E_TYPE_MISMATCH: return "a value of the wrong kind for the property";
    case ZEP_E_NOT_SUBGRAPH_NODE: return "the node holds no subgraph";
    default: return zephost::ResultMeaning(result);
  }
}

}  // namespace

// Gives texts such as "cannot set a::b: the name or identifier is taken [...]", with the code's
// name in the brackets.
void Session::Require(ZEPResult result, const std::string& what) const {
  if (ZEPFailed(result)) Fail(result, what + ": " + OperationMeaning(result) + " [" + zephost::ResultName(result) + "]");
}

void Session::RequireDocument(ZEPResult result, const std::string& what) const {
  if (ZEPFailed(result)) Fail(result, what + ": " + zephost::ResultMeaning(result) + " [" + zephost::ResultName(result) + "]");
}

void Session::Close() {
  if (closed_) return;
  Check();
  {
    LongCall call(*this);
    // Objects that Python still holds stay valid as memory; every use of them now raises.
    (void)model_->Clear();
  }
  // Set after the LongCall is gone, because its constructor runs Check, which would refuse a
  // session already closed.
  closed_ = true;
}

bool LongCall::Mark(Session& session) {
  session.Check();
  session.Busy().store(true, std::memory_order_release);
  return true;
}

// Mark comes before release_ is filled. If its Check throws, the destructor does not run, so the
// busy flag of the call in progress stays set.
LongCall::LongCall(Session& session) : session_(session), marked_(Mark(session)) { release_.emplace(); }

LongCall::~LongCall() {
  // The reverse of the constructor, with the deferred releases last, once the session is no longer
  // busy.
  release_.reset();
  session_.Busy().store(false, std::memory_order_release);
  session_.ReleaseDeferred();
}

void Session::ReleaseDeferred() {
  std::vector<IZEPReference*> items;
  // Swapped out first, so an item deferred during a Release goes to the emptied list and does not
  // disturb this loop.
  items.swap(deferred_);
  for (IZEPReference* item : items) item->Release();
}

}  // namespace zeppy
