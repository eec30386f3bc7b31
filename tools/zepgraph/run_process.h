// Running another program (Graphviz's dot) with an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace zepgraph {

struct ProcessOutcome {
  bool started = false;
  int startError = 0;  // errno of a program that could not be started (ENOENT: not on PATH)
  int exitStatus = -1;  // the exit status, or -1 when the program ended by a signal
  int signal = 0;       // the signal that ended it
  bool timedOut = false;  // stopped (SIGKILL) after the time it was given
};

// Runs argv[0] (searched on PATH) with `input` on its standard input; its standard output and
// error are those of this program. With `seconds` above 0 it is killed once it runs longer.
ProcessOutcome RunProgram(const std::vector<std::string>& argv, const std::string& input, int seconds = 0);

}  // namespace zepgraph
