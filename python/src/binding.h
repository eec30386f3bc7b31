// The Python module's view of the library: one session (reference host plus graph model) per
// model, references to its graphs, nodes, edges and ports that keep the session alive, and the
// error that becomes zepgraph.ZepError.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zep/zep.h"
#include "zephost/host.h"

namespace zeppy {

namespace py = pybind11;

// A failure that reaches Python as zepgraph.ZepError with `code` and the library's messages.
struct Error {
  ZEPResult code;
  std::string text;
  std::vector<std::string> messages;
};

// The texts of the library, decoded leniently: a file may hold bytes that are not UTF-8.
py::str Str(const char* text);
std::string Text(const char* text);

class Session {
 public:
  // A model with the base configuration and, when given, the plugins directory `config`.
  static std::shared_ptr<Session> Create(const std::optional<std::string>& config);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Raises when the model was closed or a long call of another thread is running on it.
  void Check() const;
  IZEPGraphModel* Model() const {
    Check();
    return model_.Get();
  }
  IZEPContext* Context() const { return host_.context.Get(); }
  IZEPPropertyManager* Properties() const { return properties_.Get(); }
  IZEPXMLConfigManager* Configurations() const { return configs_.Get(); }
  zephost::RuleResultService* RuleResults() const { return host_.ruleResults.Get(); }

  // Forgets what the library said before; the messages of the call that follows are then the
  // ones a failure carries.
  void BeginOperation();
  std::vector<std::string> Messages() const;
  [[noreturn]] void Fail(ZEPResult code, const std::string& what) const;
  // Fails with "<what>: <meaning> [<code>]" unless `result` succeeded: the meaning of the code
  // for an operation on the model, or for reading or writing a document or configuration.
  void Require(ZEPResult result, const std::string& what) const;
  void RequireDocument(ZEPResult result, const std::string& what) const;

  void Close();
  bool Closed() const { return closed_; }

  // A reference that another thread dropped while a long call ran on the model: the object may
  // go only once the call is over, so that nothing is destroyed beneath it. Both run with the
  // interpreter lock held.
  void ReleaseLater(IZEPReference* item) { deferred_.push_back(item); }
  void ReleaseDeferred();
  std::atomic<bool>& Busy() { return busy_; }
  static std::size_t LiveSessions() { return live_.load(); }

  static void SetBaseConfiguration(std::string path) { baseConfiguration_ = std::move(path); }
  // Called when the interpreter exits: large models are then left to the system.
  static void Exiting() { exiting_ = true; }

 private:
  Session() = default;

  zephost::ReferenceContext host_;
  ZEPPtr<IZEPGraphModel> model_;
  ZEPPtr<IZEPPropertyManager> properties_;
  ZEPPtr<IZEPXMLConfigManager> configs_;
  bool closed_ = false;
  std::atomic<bool> busy_{false};
  std::vector<IZEPReference*> deferred_;
  static inline std::atomic<std::size_t> live_{0};
  static inline std::string baseConfiguration_;
  static inline std::atomic<bool> exiting_{false};
};

using SessionPtr = std::shared_ptr<Session>;

// A call that may take long: the model is marked busy and the interpreter lock is released.
class LongCall {
 public:
  explicit LongCall(Session& session);
  ~LongCall();
  LongCall(const LongCall&) = delete;
  LongCall& operator=(const LongCall&) = delete;

 private:
  static bool Mark(Session& session);

  Session& session_;
  bool marked_;  // before the lock is released, so that checking and marking are one step
  std::optional<py::gil_scoped_release> release_;
};

// Gives a reference back at once, or after the long call that runs on the model.
template <class I>
void GiveBack(const std::shared_ptr<Session>& session, ZEPPtr<I>& item) {
  if (session && item && session->Busy().load(std::memory_order_acquire)) session->ReleaseLater(item.Detach());
}

// A graph, node or edge of a session. The session is declared first so that the item's
// reference goes before the model can.
template <class I>
struct Ref {
  SessionPtr session;
  ZEPPtr<I> item;

  Ref(SessionPtr owner, ZEPPtr<I> held) : session(std::move(owner)), item(std::move(held)) {}
  Ref(const Ref&) = default;
  Ref(Ref&&) noexcept = default;
  Ref& operator=(const Ref&) = default;
  Ref& operator=(Ref&&) noexcept = default;
  ~Ref() { GiveBack(session, item); }

  I* Get() const {
    session->Check();
    return item.Get();
  }
};

using GraphRef = Ref<IZEPGraph>;
using NodeRef = Ref<IZEPNode>;
using EdgeRef = Ref<IZEPEdge>;

// A port keeps its node alive: the port only borrows it.
struct PortRef {
  SessionPtr session;
  ZEPPtr<IZEPNode> node;
  ZEPPtr<IZEPPort> port;

  PortRef(SessionPtr owner, ZEPPtr<IZEPNode> of, ZEPPtr<IZEPPort> held)
      : session(std::move(owner)), node(std::move(of)), port(std::move(held)) {}
  PortRef(const PortRef&) = default;
  PortRef(PortRef&&) noexcept = default;
  PortRef& operator=(const PortRef&) = default;
  PortRef& operator=(PortRef&&) noexcept = default;
  ~PortRef() {
    GiveBack(session, port);
    GiveBack(session, node);
  }

  IZEPPort* Get() const {
    session->Check();
    return port.Get();
  }
};

template <class I>
Ref<I> Wrap(const SessionPtr& session, I* item) {
  return Ref<I>{session, ZEPPtr<I>::Share(item)};
}

// None for a null item.
template <class I>
py::object WrapOrNone(const SessionPtr& session, I* item) {
  if (item == nullptr) return py::none();
  return py::cast(Wrap(session, item));
}

// ---------------------------------------------------------------------------------------------
// Property values of a graph, node or edge, as Python values.

// `fullName` is "namespace::name"; `nameSpace`, when given, is the namespace and `fullName`
// the bare name.
py::object GetValue(Session& session, IZEPPropertyModel* container, std::string_view name,
                    const std::optional<std::string>& nameSpace, bool raiseWhenMissing);
void SetValue(Session& session, IZEPPropertyModel* container, std::string_view name,
              const std::optional<std::string>& nameSpace, py::handle value);
// False when there was no value.
bool RemoveValue(Session& session, IZEPPropertyModel* container, std::string_view name,
                 const std::optional<std::string>& nameSpace);
// "namespace::name" of a full name or of a bare name with its namespace (KeyError for a name
// that is neither).
std::string FullName(std::string_view name, const std::optional<std::string>& nameSpace);
// The full names of properties as Python texts, made once for a walk over many objects.
using NameCache = std::unordered_map<IZEPProperty*, py::str>;
// Every value, by full name; only the namespace `under` and those below it when given.
py::dict Values(Session& session, IZEPPropertyModel* container, const std::optional<std::string>& under,
                NameCache* names = nullptr);
std::vector<std::string> ValueNames(Session& session, IZEPPropertyModel* container);

}  // namespace zeppy
