// One run of zepgraph as a host: the reference host's context with the program's message sink
// and rule result service, a graph model with the base configuration (and the user's), loading
// and saving.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "rule_findings.h"
#include "tool.h"
#include "zep/zep.h"
#include "zephost/host.h"

namespace zepgraph {

struct GlobalOptions {
  std::string configDir;  // empty: the base configuration only
  bool verbose = false;   // also traces and level-5 messages, no message is folded
  bool quiet = false;     // errors only
};

class MessageSink;

class Session {
 public:
  explicit Session(const GlobalOptions& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  IZEPContext* Context() const { return host_.context.Get(); }
  IZEPGraphModel* Model() const { return model_.Get(); }
  FilingService* Findings() const { return findings_.Get(); }
  bool Quiet() const { return quiet_; }

  // Reads a main document into the model; a failure ends the command with status 3 and says
  // why. The result is the reader's success code (1, 6 or 8).
  ZEPResult Load(const std::string& path);
  ZEPResult LoadResult() const { return loadResult_; }
  const std::string& InputPath() const { return inputPath_; }

  // Saves the model as `out` (a ".graphml" path) with its meta and subgraph documents. Nothing
  // is replaced unless the whole save succeeded, and no document of the loaded input is
  // overwritten unless `out` is the input itself. Returns the files written.
  std::vector<std::string> Save(const std::string& out);

  // A usage error when `out` is one of the loaded input's documents other than its main
  // document (an output over the main document is what the user asked for).
  void GuardOutput(const std::string& out) const;
  // A usage error when `out` is any document of the loaded input, its main document included:
  // for outputs that are no model (a dump), which would destroy it.
  void GuardOtherOutput(const std::string& out) const;

  // With -v, "zepgraph: <what> took 1.234 s" on standard error.
  void Timing(const std::string& what, double seconds) const;
  bool Verbose() const { return verbose_; }

  // Prints how many repeated messages were folded (see MessageSink).
  void FlushMessages();

 private:
  bool IsInputDocument(const std::filesystem::path& path) const;

  zephost::ReferenceContext host_;
  ZEPPtr<MessageSink> messages_;
  ZEPPtr<FilingService> findings_;
  ZEPPtr<IZEPGraphModel> model_;
  bool quiet_ = false;
  bool verbose_ = false;
  ZEPResult loadResult_ = S_OK;
  std::string inputPath_;
  std::vector<std::filesystem::path> inputFiles_;  // canonical paths of the input's documents
};

// Seconds since construction.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_;
};

// The program's manual (cli.md) beside it in the build tree or in the installed documentation;
// empty when it is in neither place.
std::string ManualPath();

// "-" reads standard input.
std::string ReadTextFile(const std::string& path);

// A new empty file beside `target` that Commit renames over it; removed unless committed.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& Path() const { return path_; }
  void Commit();

 private:
  std::string target_;
  std::string path_;
};

// Replaces `target` with `bytes` only once they are complete on disk.
void WriteFileAtomically(const std::string& target, const std::string& bytes);

// A fresh directory in `beside`, removed with everything in it at the end.
class ScratchDirectory {
 public:
  ScratchDirectory(const std::filesystem::path& beside, const std::string& prefix);
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// "-" as an output: standard output.
inline bool IsStandardOutput(const std::string& out) { return out == "-"; }

// Ends the command (status 3) when the directory `out` would go into does not exist or may not
// be written into: said before a model is loaded, so that a long load is not spent on an output
// that cannot be written.
void RequireOutputDirectory(const std::string& out);

// Why no file can be written at `path`, where that can be told after a failed write: it is a
// directory, its directory takes no new file (the system's reason), or its file system is full.
// Empty otherwise.
std::string WriteProblem(const std::string& path);

// A usage error when `out`, where a model is to be saved, does not end in ".graphml".
void RequireGraphmlOutput(const std::string& out);

// A text output that is written piece by piece: standard output for "-", otherwise a file
// beside `out` that replaces it only at Commit, once complete.
class TextOutput {
 public:
  explicit TextOutput(const std::string& out);
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  std::ostream& Stream() { return file_ ? *file_ : std::cout; }
  void Commit();

 private:
  std::string out_;
  std::unique_ptr<TemporaryFile> temporary_;
  std::unique_ptr<std::ofstream> file_;
};

// Runs `write` with the path of a file to write: `out` itself, or for "-" a scratch file whose
// content then goes to standard output (for writers that only write files).
void WriteThroughFile(const std::string& out, const std::function<void(const std::string& path)>& write);

// A complete text as an output ("-" is standard output).
void WriteTextOutput(const std::string& out, const std::string& bytes);

}  // namespace zepgraph
