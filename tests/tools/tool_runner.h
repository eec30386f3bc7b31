// Runs the built zepgraph program with an argument vector and collects its exit status, standard
// output and standard error; plus the paths and scratch directories the tool tests share.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

extern char** environ;

namespace tooltest {

namespace fs = std::filesystem;

inline const std::string kProgram = ZEPGRAPH_PROGRAM;
inline const fs::path kData = ZEP_TOOLS_DATA_DIR;
inline const fs::path kSource = ZEP_SOURCE_DIR;
inline const fs::path kExampleModel = kSource / "examples" / "models" / "demo.graphml";
inline const fs::path kExampleConfig = kSource / "examples" / "config";

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The program with `args`, started through `launcher` (a program by absolute path and its
// arguments, which runs the rest of the vector) unless that is empty; `input` is its standard
// input.
inline ToolRun RunToolUnder(const std::vector<std::string>& launcher, const std::vector<std::string>& args,
                            const std::string& input = {}) {
  ToolRun run;
  std::vector<std::string> argv = launcher;
  argv.push_back(kProgram);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& argument : argv) raw.push_back(argument.data());
  raw.push_back(nullptr);

  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }

  // Feed and drain at the same time, so that neither side blocks on a full pipe.
  std::size_t fed = 0;
  if (input.empty()) {
    ::close(in[1]);
    in[1] = -1;
  } else {
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  int open = 2;
  while (open > 0 || in[1] >= 0) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (::poll(fds, in[1] >= 0 ? 3 : 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open;
      }
    }
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t wrote = ::write(in[1], input.data() + fed, input.size() - fed);
      if (wrote > 0) fed += static_cast<std::size_t>(wrote);
      if (wrote < 0 && errno != EAGAIN && errno != EINTR) fed = input.size();
      if (fed == input.size()) {
        ::close(in[1]);
        in[1] = -1;
      }
    }
    if (out[0] < 0 && err[0] < 0) open = 0;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

inline ToolRun RunTool(const std::vector<std::string>& args, const std::string& input = {}) {
  return RunToolUnder({}, args, input);
}

// A launcher under which the program is refused what a user is refused: root reads and writes
// every file by its capabilities, so as root (how CI runs) it runs without them, as root still.
// Empty for any other user.
inline std::vector<std::string> Unprivileged() {
  if (::geteuid() != 0) return {};
  const std::string drop = "-dac_override,-dac_read_search";
  return {"/usr/bin/setpriv", "--inh-caps=" + drop, "--bounding-set=" + drop, "--"};
}

// The arguments for the example model with its configuration.
inline std::vector<std::string> Example(std::vector<std::string> args) {
  args.insert(args.begin(), {"--config", kExampleConfig.string()});
  return args;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline nlohmann::json ReadJson(const fs::path& path) { return nlohmann::json::parse(ReadFile(path)); }

// A fresh directory per test, removed afterwards.
class ToolTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zepgraph-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  fs::path Scratch(const std::string& name) const { return scratch_ / name; }

  // Copies the example model's documents (or a fixture's) into the scratch directory.
  void CopyModel(const fs::path& main, const fs::path& into) const {
    fs::create_directories(into);
    for (const fs::directory_entry& entry : fs::directory_iterator(main.parent_path())) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".graphml" || extension == ".metaxml") fs::copy_file(entry.path(), into / entry.path().filename());
    }
  }

  fs::path scratch_;
};

}  // namespace tooltest
