// What every part of zepgraph shares: exit statuses, the error that ends a command, result
// texts, and the counting mix-in of the few interfaces the program implements itself.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "zep/base.h"
#include "zephost/counted.h"
#include "zephost/host.h"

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

using zephost::ResultMeaning;
using zephost::ResultName;
// For messages: the meaning, then the code: "out of memory [E_OUTOFMEMORY (0x8007000E)]".
std::string Why(ZEPResult result);

// The counting mix-in of the few interfaces the program implements itself.
using zephost::Counted;

}  // namespace zepgraph
