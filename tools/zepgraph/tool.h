// What every part of zepgraph shares: exit statuses, the error that ends a command, result
// texts, and the counting mix-in of the few interfaces the program implements itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "zep/base.h"

namespace zepgraph {

enum ExitStatus : int {
  kExitOk = 0,
  kExitFindings = 1,  // check: findings at or above the threshold; diff: the models differ
  kExitUsage = 2,     // bad arguments: unknown graph, node or option, an output that would clobber the input
  kExitFailure = 3,   // a model or configuration that could not be loaded or saved, or a failed operation
};

// Ends the command: main prints "zepgraph: <what>" and exits with the status.
class ToolError : public std::runtime_error {
 public:
  ToolError(ExitStatus status, const std::string& what) : std::runtime_error(what), status_(status) {}
  ExitStatus Status() const noexcept { return status_; }

 private:
  ExitStatus status_;
};

[[noreturn]] inline void UsageError(const std::string& what) { throw ToolError(kExitUsage, what); }
[[noreturn]] inline void Failure(const std::string& what) { throw ToolError(kExitFailure, what); }

// The parts appended to one text. (GCC 12 warns falsely about "literal" + std::string&&.)
template <class... Parts>
std::string Concat(const Parts&... parts) {
  std::string text;
  (text += ... += parts);
  return text;
}

// "ZEP_E_INVALID_DATA (0x80004009)", "S_FALSE (1)", "8".
std::string ResultName(ZEPResult result);
// What a failure code means to a user: "the document is malformed or lacks a required part".
std::string ResultMeaning(ZEPResult result);
// For messages: the meaning, then the code: "out of memory [E_OUTOFMEMORY (0x8007000E)]".
std::string Why(ZEPResult result);

// The count of an object that the program hands to the library (sinks, services, enumerators).
// The creator owns the first reference; the last Release deletes through the virtual destructor.
template <class Interface>
class Counted : public Interface {
 public:
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

  std::uint32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() override {
    const std::uint32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  std::uint32_t GetRefCount() override { return count_.load(std::memory_order_relaxed); }

 protected:
  Counted() = default;
  virtual ~Counted() = default;

 private:
  std::atomic<std::uint32_t> count_{1};
};

}  // namespace zepgraph
