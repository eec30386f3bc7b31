#include "run_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace zepgraph {

namespace {

// Restores the disposition of SIGPIPE, which is ignored while the child's pipe is written: a
// program that stops reading early must not end this one.
class IgnoreBrokenPipe {
 public:
  IgnoreBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~IgnoreBrokenPipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  IgnoreBrokenPipe(const IgnoreBrokenPipe&) = delete;
  IgnoreBrokenPipe& operator=(const IgnoreBrokenPipe&) = delete;

 private:
  struct sigaction previous_ {};
};

// Starts the program with the pipe's read end as its standard input and SIGPIPE at its default;
// returns 0 or the error that kept it from starting.
int Spawn(const std::vector<std::string>& argv, int input, pid_t& child) {
  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const int spawned = ::posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned;
}

void Feed(int output, const std::string& input) {
  std::size_t done = 0;
  while (done < input.size()) {
    const ssize_t wrote = ::write(output, input.data() + done, input.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;  // the program stopped reading; its exit status tells why
    done += static_cast<std::size_t>(wrote);
  }
}

// Waits for the child's end, killing it once it has run `seconds` (above 0).
void Await(pid_t child, int seconds, ProcessOutcome& outcome) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const pid_t ended = ::waitpid(child, &status, seconds > 0 ? WNOHANG : 0);
    if (ended == child) break;
    if (ended < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      outcome.timedOut = true;
      seconds = 0;  // now wait for it to go
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

ProcessOutcome RunProgram(const std::vector<std::string>& argv, const std::string& input, int seconds) {
  ProcessOutcome outcome;
  if (argv.empty()) return outcome;
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    outcome.startError = errno;
    return outcome;
  }
  IgnoreBrokenPipe guard;
  pid_t child = 0;
  const int spawned = Spawn(argv, pipeEnds[0], child);
  ::close(pipeEnds[0]);
  if (spawned != 0) {
    ::close(pipeEnds[1]);
    outcome.startError = spawned;
    return outcome;
  }
  outcome.started = true;
  Feed(pipeEnds[1], input);
  ::close(pipeEnds[1]);
  Await(child, seconds, outcome);
  return outcome;
}

}  // namespace zepgraph
