// Preloaded into zepgraph by the tool tests: the rename numbered ZEP_KILL_AT_RENAME (counted from
// 1 over the whole process) kills the process, as a crash or a kill would in the middle of a save.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int rename(const char* from, const char* to) noexcept {
  static std::atomic<long> calls{0};
  static const long at = [] {
    const char* chosen = std::getenv("ZEP_KILL_AT_RENAME");
    return chosen != nullptr ? std::atol(chosen) : 0L;
  }();
  if (++calls == at) ::raise(SIGKILL);
  return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}
