// Small pieces of the hardening tests: generated documents, file snapshots and a child process
// that runs one operation under a resource limit.
#pragma once

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "../graphml/graphml_test_support.h"

namespace hardening {

// A main document with one "test"/"op" node and one subgraph node per reference; its graph is
// named after the document (subgraph names are unique in a model).
inline std::string Document(const std::string& name, const std::vector<std::string>& references) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<graphml name=\"" + name +
                     "\" version=\"1.1.17779\">\n"
                     "  <key id=\"d0\" attr.name=\"plugin\" attr.type=\"string\" for=\"node\" namespace=\"all::node\"/>\n"
                     "  <key id=\"d1\" attr.name=\"node_type\" attr.type=\"string\" for=\"node\" namespace=\"all::node\"/>\n"
                     "  <key id=\"d3\" attr.name=\"subgraph_reference\" attr.type=\"string\" for=\"node\" "
                     "namespace=\"all::node::zep::subgraph_node\"/>\n"
                     "  <graph id=\"" + name.substr(0, name.find('.')) + "\" edgedefault=\"directed\">\n"
                     "    <node id=\"n1\"><data key=\"d0\">test</data><data key=\"d1\">op</data></node>\n";
  int id = 2;
  for (const std::string& reference : references) {
    text += "    <node id=\"n" + std::to_string(id++) +
            "\"><data key=\"d0\">zep</data><data key=\"d1\">subgraph_node</data><data key=\"d3\">" + reference +
            "</data></node>\n";
  }
  text += "  </graph>\n</graphml>\n";
  return text;
}

// Every regular file below `directory` (relative name -> bytes), hidden ones included.
inline std::map<std::string, std::string> Snapshot(const std::string& directory) {
  std::map<std::string, std::string> files;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, ignored)) {
    if (!entry.is_regular_file(ignored)) continue;
    files[std::filesystem::relative(entry.path(), directory).string()] = graphmltest::ReadText(entry.path().string());
  }
  return files;
}

// Gives up root for the user and group "nobody" (65534) for good; for a child process.
inline bool BecomeUnprivileged() {
  constexpr gid_t kNobody = 65534;
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 && ::geteuid() == kNobody;
}

// Runs `operation` in a child process whose files may grow to `fileSizeLimit` bytes at most
// (0: no limit); the child's exit status is the operation's answer (0 for true).
inline int InChild(rlim_t fileSizeLimit, const std::function<bool()>& operation) {
  const pid_t child = ::fork();
  if (child == 0) {
    // A write beyond the limit then fails with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    if (fileSizeLimit != 0) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    }
    ::_exit(operation() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace hardening
