#include "session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>
#include <system_error>

#include "foundation/file_set.h"
#include "model_access.h"
#include "zephost/graphml_import.h"

namespace fs = std::filesystem;

namespace zepgraph {

// ---------------------------------------------------------------------------------------------
// Messages: the library's texts go to the reference host's standard error sink. A message that
// comes again and again (one per node of a large model, say) is shown a few times and then only
// counted; FlushMessages says how many were folded. -v shows every one.

class MessageSink final : public Counted<IZEPDebugMessage> {
 public:
  MessageSink(ZEPPtr<zephost::StreamDebugSink> stream, zephost::Verbosity verbosity, bool fold)
      : stream_(std::move(stream)), verbosity_(verbosity), fold_(fold) {}

  void ReportError(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Deliver(zephost::MessageEntry::ReportError, 0, format, args);
    va_end(args);
  }
  void Trace(std::uint32_t level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Deliver(zephost::MessageEntry::Trace, level, format, args);
    va_end(args);
  }
  void Report(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Deliver(zephost::MessageEntry::Report, 0, format, args);
    va_end(args);
  }
  void Message(std::uint32_t level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Deliver(zephost::MessageEntry::Message, level, format, args);
    va_end(args);
  }
  void Notice(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Deliver(zephost::MessageEntry::Notice, 0, format, args);
    va_end(args);
  }

  void Flush() {
    for (const auto& [key, folded] : folded_) {
      if (folded.hidden == 0) continue;
      std::fprintf(stderr, "zepgraph: %zu more like this not shown (-v shows all): %s\n", folded.hidden,
                   folded.sample.c_str());
    }
    folded_.clear();
  }

 private:
  static constexpr std::size_t kShownPerKind = 5;
  static constexpr std::size_t kMaxKinds = 4096;

  struct Folded {
    std::size_t shown = 0;
    std::size_t hidden = 0;
    std::string sample;
  };

  static std::string Format(const char* format, va_list args) {
    if (format == nullptr) return {};
    va_list measure;
    va_copy(measure, args);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(size));
    return text;
  }

  void Deliver(zephost::MessageEntry entry, std::uint32_t level, const char* format, va_list args) {
    if (!zephost::Shows(verbosity_, entry, level)) return;
    std::string text = Format(format, args);
    const bool error = entry == zephost::MessageEntry::ReportError || entry == zephost::MessageEntry::Report;
    if (fold_ && !error && !Admit(entry, level, text)) return;
    switch (entry) {
      case zephost::MessageEntry::ReportError: stream_->ReportError("%s", text.c_str()); break;
      case zephost::MessageEntry::Trace: stream_->Trace(level, "%s", text.c_str()); break;
      case zephost::MessageEntry::Report: stream_->Report("%s", text.c_str()); break;
      case zephost::MessageEntry::Message: stream_->Message(level, "%s", text.c_str()); break;
      case zephost::MessageEntry::Notice: stream_->Notice("%s", text.c_str()); break;
    }
  }

  // Messages of one kind differ only in numbers and in what they name in parentheses ("node
  // (n12)"); many library texts arrive preformatted, so the text is what is compared.
  static std::string KindOf(const std::string& text) {
    std::string kind;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c >= '0' && c <= '9') {
        while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
        kind += '#';
      } else if (c == '(') {
        const std::size_t close = text.find(')', i);
        if (close == std::string::npos) {
          kind += c;
          continue;
        }
        kind += "(*)";
        i = close;
      } else {
        kind += c;
      }
    }
    return kind;
  }

  bool Admit(zephost::MessageEntry entry, std::uint32_t level, const std::string& text) {
    std::string key = std::to_string(static_cast<int>(entry)) + "/" + std::to_string(level) + "/" + KindOf(text);
    auto found = folded_.find(key);
    if (found == folded_.end()) {
      if (folded_.size() >= kMaxKinds) return true;
      found = folded_.emplace(std::move(key), Folded{}).first;
      found->second.sample = zephost::FormatMessageLine(entry, level, text);
    }
    Folded& folded = found->second;
    if (folded.shown < kShownPerKind) {
      ++folded.shown;
      return true;
    }
    ++folded.hidden;
    return false;
  }

  ZEPPtr<zephost::StreamDebugSink> stream_;
  zephost::Verbosity verbosity_;
  bool fold_;
  std::map<std::string, Folded> folded_;
};

// ---------------------------------------------------------------------------------------------
// Paths

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

fs::path Canonical(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) return path;
  fs::path canonical = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : canonical;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::exists(a, error) && fs::exists(b, error)) {
    const bool same = fs::equivalent(a, b, error);
    if (!error) return same;
  }
  return Canonical(a) == Canonical(b);
}

// The meta document beside a main document, as the library names it: everything from the
// path's last "." replaced by ".metaxml"; none without a ".".
std::string MetaPathOf(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(0, dot) + ".metaxml";
}

// Where the reader looks for a subgraph document named by a subgraph node of `document`.
std::string SubgraphDocumentOf(const std::string& document, const std::string& reference) {
  if (reference.find_first_of("/\\") != std::string::npos) return reference;
  const std::size_t slash = document.find_last_of("/\\");
  return (slash == std::string::npos ? std::string() : document.substr(0, slash + 1)) + reference;
}

// The documents that make up a loaded model: main, meta, and the subgraph documents (with the
// meta documents the writer puts beside them).
std::vector<fs::path> DocumentsOf(IZEPGraphModel* model, const std::string& path) {
  std::vector<fs::path> documents;
  auto add = [&](const std::string& document) {
    if (!document.empty()) documents.push_back(Canonical(document));
  };
  add(path);
  add(MetaPathOf(path));
  auto walk = [&](auto&& self, IZEPGraph* graph, const std::string& document, int depth) -> void {
    if (depth > 64) return;
    for (const ZEPPtr<IZEPNode>& node : Nodes(graph)) {
      if (Text(node->GetType()) != "subgraph_node") continue;
      const std::optional<std::string> reference =
          PropertyValue(node.Get(), "all::node::zep::subgraph_node", "subgraph_reference");
      if (!reference || reference->empty()) continue;
      const std::string inner = SubgraphDocumentOf(document, *reference);
      add(inner);
      add(MetaPathOf(inner));
      if (IZEPGraph* subgraph = node->GetSubgraph()) self(self, subgraph, inner, depth + 1);
    }
  };
  for (const ZEPPtr<IZEPGraph>& graph : TopLevelGraphs(model)) walk(walk, graph.Get(), path, 0);
  return documents;
}

// Why a path cannot be read, or "" when it looks readable.
std::string FileProblem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "it is a directory";
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return {};
}

// Whether the file starts like a GraphML document that networkx, igraph or yEd wrote.
bool IsStandardGraphml(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string head(4096, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(file.gcount()));
  return zephost::LooksLikeStandardGraphml(head);
}

// A configuration without node specification files loads nothing: every node of the model would
// then lack its descriptor, which is not what a user who names a configuration wants.
void RequireNodeSpecifications(const std::string& directory) {
  const fs::path plugins = fs::path(directory) / "plugins";
  std::error_code error;
  if (!fs::is_directory(plugins, error)) {
    Failure("cannot load the configuration \"" + directory + "\": it has no plugins directory (" + plugins.string() +
            ", with the node specification files)");
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(plugins, error)) {
    if (entry.path().extension() == ".xml" && entry.is_regular_file(error)) return;
  }
  Failure("cannot load the configuration \"" + directory + "\": " + plugins.string() +
          " holds no node specification file (*.xml)");
}

// The directory of the running program; empty when the system does not say.
fs::path ProgramDirectory() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program.parent_path();
}

fs::path BaseConfigurationFile() {
  std::vector<fs::path> candidates;
  std::error_code error;
  if (const fs::path directory = ProgramDirectory(); !directory.empty()) {
    candidates.push_back(directory / "base-config" / "zep.xml");                  // build tree
    candidates.push_back(directory / ".." / "share" / "zepgraph" / "zep.xml");  // installed
  }
  std::string tried;
  for (const fs::path& candidate : candidates) {
    if (fs::is_regular_file(candidate, error)) return candidate;
    tried += (tried.empty() ? "" : ", ") + candidate.string();
  }
  Failure("the base configuration zep.xml was not found (looked at " + tried + ")");
}

}  // namespace

std::string ManualPath() {
  const fs::path directory = ProgramDirectory();
  if (directory.empty()) return {};
  std::error_code error;
  for (const fs::path& candidate : {directory / "doc" / "cli.md", directory / ZEPGRAPH_DOC_DIR / "cli.md"}) {
    if (fs::is_regular_file(candidate, error)) return candidate.lexically_normal().string();
  }
  return {};
}

namespace {

constexpr std::string_view kStagingPrefix = ".zepgraph-save-";

// A directory that is removed with everything in it when the save is over. It is locked while
// it exists, so that a later save can tell one whose process is gone from one still at work.
class StagingDirectory {
 public:
  explicit StagingDirectory(const fs::path& beside) {
    // A save that removes abandoned folders may catch this one between its making and its
    // lock: then another is made.
    for (int attempt = 0; attempt < 5 && fd_ < 0; ++attempt) {
      std::string pattern = (beside / (std::string(kStagingPrefix) + "XXXXXX")).string();
      if (::mkdtemp(pattern.data()) == nullptr) {
        Failure("cannot write into " + beside.string() + ": " + std::strerror(errno));
      }
      const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat opened {};
      struct stat named {};
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
          ::stat(pattern.c_str(), &named) == 0 && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
        fd_ = fd;
        path_ = pattern;
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
    if (fd_ < 0) Failure("cannot write into " + beside.string() + ": no staging folder could be made");
  }
  ~StagingDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    ::close(fd_);
  }
  StagingDirectory(const StagingDirectory&) = delete;
  StagingDirectory& operator=(const StagingDirectory&) = delete;
  const fs::path& Path() const { return path_; }

  // Removes the staging folders in `directory` that saves killed on the way left there (those
  // of saves still at work are locked); how many.
  static std::size_t RemoveAbandoned(const fs::path& directory) {
    std::size_t removed = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(kStagingPrefix, 0) != 0 || !entry.is_directory(error) || entry.is_symlink(error)) continue;
      const int fd = ::open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::error_code ignored;
        if (fs::remove_all(entry.path(), ignored) > 0) ++removed;
      }
      ::close(fd);
    }
    return removed;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Session

Session::Session(const GlobalOptions& options) : quiet_(options.quiet), verbose_(options.verbose) {
  zephost::ReferenceContextOptions hostOptions;
  hostOptions.messages = zephost::MessageSinkKind::None;  // the program registers its own below
  hostOptions.progress = zephost::ProgressSinkKind::Terminal;
  hostOptions.ruleResults = false;
  try {
    host_ = zephost::CreateReferenceContext(hostOptions);
  } catch (const std::runtime_error& error) {
    Failure(std::string("the reference host cannot be set up: ") + error.what());
  }
  const zephost::Verbosity verbosity = options.verbose ? zephost::Verbosity::Verbose
                                       : options.quiet ? zephost::Verbosity::Errors
                                                       : zephost::Verbosity::Normal;
  messages_ = ZEPPtr<MessageSink>::Adopt(
      new MessageSink(zephost::CreateStderrDebugSink(verbosity), verbosity, !options.verbose));
  findings_ = FilingService::Create();
  // The XML parser, too, reports to the program's sink: it says where a malformed file is broken.
  const ZEPPtr<IZEPXMLParser> parser = zephost::CreateXmlParser(messages_.Get());
  if (ZEPFailed(zephost::RegisterService<IZEPDebugMessage>(Context(), GUID_48846183, messages_.Get())) ||
      ZEPFailed(zephost::RegisterService<IZEPXMLParser>(Context(), GUID_53728FD3, parser.Get())) ||
      ZEPFailed(zephost::RegisterService<IZEPRuleResultService>(Context(), GUID_DE6469ED, findings_.Get()))) {
    Failure("the host services cannot be registered");
  }

  ZEPResult result = ZEPCreateGraphModel(Context(), &GUID_D9C963FC, model_.GetAddressOf());
  if (ZEPFailed(result) || !model_) Failure("the graph model cannot be created: " + Why(result));

  // The base configuration first: the model relies on its node kinds (subgraph_node).
  const fs::path base = BaseConfigurationFile();
  ZEPPtr<IZEPXMLConfigManager> configs;
  result = model_->QueryObject(&GUID_D75CB38A, configs.PutVoid());
  if (ZEPFailed(result) || !configs) Failure("the model has no configuration manager: " + Why(result));
  IZEPXMLConfig* zep = nullptr;  // borrowed from the manager
  result = configs->LoadConfigFile(base.c_str(), &zep);
  if (ZEPFailed(result)) {
    Failure("cannot load the base configuration " + base.string() + ": " + Why(result));
  }

  if (!options.configDir.empty()) {
    std::error_code error;
    if (!fs::is_directory(options.configDir, error)) {
      Failure("cannot load the configuration \"" + options.configDir + "\": " +
              (fs::exists(options.configDir, error) ? "it is not a directory" : "no such directory"));
    }
    RequireNodeSpecifications(options.configDir);
    result = model_->LoadConfiguration(options.configDir.c_str());
    if (ZEPFailed(result)) {
      Failure("cannot load the configuration \"" + options.configDir + "\": " + Why(result));
    }
  }
}

Session::~Session() {
  FlushMessages();
  // The process ends after the command: a large model is left to the system, which takes the
  // memory back at once, instead of being taken apart object by object (seconds for a million
  // nodes). Small models are released as usual.
  constexpr std::uint64_t kLeftToTheSystem = 200000;
  if (!model_) return;
  std::uint64_t objects = 0;
  ZEPPtr<IZEPGraphEnum> graphs;
  if (ZEPSucceeded(model_->EnumGraphs(&GUID_BA947A57, graphs.GetAddressOf())) && graphs) {
    IZEPGraph* graph = nullptr;
    for (ZEPResult r = graphs->GetFirst(&graph); r == S_OK; r = graphs->GetNext(&graph)) {
      objects += graph->GetNodeCount() + graph->GetEdgeCount();
    }
  }
  if (objects >= kLeftToTheSystem) {
    graphs.Reset();
    (void)model_.Detach();
    (void)host_.context.Detach();
  }
}

void Session::FlushMessages() {
  if (messages_) messages_->Flush();
}

void Session::Timing(const std::string& what, double seconds) const {
  if (verbose_) std::fprintf(stderr, "zepgraph: %s took %.3f s\n", what.c_str(), seconds);
}

ZEPResult Session::Load(const std::string& path) {
  inputPath_ = path;
  const Stopwatch stopwatch;
  const ZEPResult result = model_->Load(path.c_str(), 0);
  Timing("loading " + path, stopwatch.Seconds());
  if (ZEPFailed(result)) {
    std::string why = FileProblem(path);
    if (why.empty() && IsStandardGraphml(path)) {
      Failure("cannot load \"" + path + "\": it is standard GraphML (the GraphML namespace on its root), which other tools " +
              "write; bring it in with: zepgraph import " + path + " -o model.graphml");
    }
    if (why.empty()) why = ResultMeaning(result);
    Failure("cannot load \"" + path + "\": " + why + " [" + ResultName(result) + "]");
  }
  loadResult_ = result;
  inputFiles_ = DocumentsOf(model_.Get(), path);
  if (result == ZEP_S_META_NOT_LOADED && !quiet_) {
    std::fprintf(stderr, "zepgraph: note: the meta document %s was not loaded; its properties (positions, metrics) are missing\n",
                 MetaPathOf(path).c_str());
  }
  return result;
}

namespace {

// The files a save staged, relative to the staging folder; the main document `name` comes last,
// as it moves last, so that it never names documents that are not there yet.
std::vector<fs::path> StagedFiles(const fs::path& staging, const fs::path& name, const std::string& out) {
  std::error_code error;
  std::vector<fs::path> staged;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(staging, error)) {
    if (entry.is_regular_file()) staged.push_back(fs::relative(entry.path(), staging));
  }
  if (error) Failure("cannot save \"" + out + "\": " + error.message());
  bool mainWritten = false;
  for (const fs::path& file : staged) mainWritten = mainWritten || file == name;
  if (!mainWritten) Failure("cannot save \"" + out + "\": the main document was not written");
  std::stable_partition(staged.begin(), staged.end(), [&](const fs::path& file) { return file != name; });
  return staged;
}

}  // namespace

std::string WriteProblem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "it is a directory";
  std::error_code error;
  const fs::path directory = fs::absolute(path, error).parent_path();
  if (error) return {};
  std::string probe = (directory / ".zepgraph-probe-XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  struct statvfs space {};
  if (::statvfs(directory.c_str(), &space) == 0 && space.f_bavail == 0) return std::strerror(ENOSPC);
  return {};
}

void RequireGraphmlOutput(const std::string& out) {
  if (!EndsWith(out, ".graphml")) UsageError("the output \"" + out + "\" must end in .graphml");
}

std::vector<std::string> Session::Save(const std::string& out) {
  RequireGraphmlOutput(out);
  const fs::path given(out);
  const fs::path target = fs::absolute(given);
  const fs::path directory = target.parent_path();
  std::error_code error;
  if (!fs::is_directory(directory, error)) {
    Failure("cannot save \"" + out + "\": the directory " + directory.string() + " does not exist");
  }

  // What an earlier save of this target left when it was killed: its replacement is undone
  // (or finished) and its staging folder goes.
  zep::RecoverFileSet(zep::FileSetJournal(target.string()), target.string(), zep::Messages(messages_.Get()));
  if (const std::size_t abandoned = StagingDirectory::RemoveAbandoned(directory); abandoned > 0) {
    messages_->Notice("Removed %zu staging folder(s) that interrupted saves left in %s", abandoned, directory.c_str());
  }

  // The library writes everything into a fresh directory beside the target; only a complete
  // save is moved into place, all of it or nothing.
  StagingDirectory staging(directory);
  const fs::path name = target.filename();
  const Stopwatch stopwatch;
  const ZEPResult result = model_->Save((staging.Path() / name).c_str());
  Timing("saving " + out, stopwatch.Seconds());
  if (ZEPFailed(result)) {
    Failure("cannot save \"" + out + "\": " + Why(result) + "; nothing was replaced");
  }

  const std::vector<fs::path> staged = StagedFiles(staging.Path(), name, out);

  const bool inPlace = !inputPath_.empty() && SameFile(target, inputPath_);
  for (const fs::path& file : staged) {
    const fs::path destination = directory / file;
    if (!inPlace && IsInputDocument(destination)) {
      UsageError("refusing to overwrite " + destination.string() + ", a document of the input \"" + inputPath_ +
                 "\" (save into another directory, or give the input's own path to update it)");
    }
    if (fs::is_directory(destination, error)) Failure("cannot save \"" + out + "\": " + destination.string() + " is a directory");
  }

  std::vector<std::string> written;
  std::vector<zep::StagedFile> moves;
  for (const fs::path& file : staged) {
    const fs::path destination = directory / file;
    fs::create_directories(destination.parent_path(), error);
    moves.push_back({(staging.Path() / file).string(), destination.string()});
    written.push_back((given.parent_path() / file).string());
  }
  std::string problem;
  const std::string journal = zep::FileSetJournal(target.string());
  if (!zep::ReplaceFileSet(journal, moves, problem)) {
    // The journal stays only when the previous documents could not all be put back.
    Failure("cannot save \"" + out + "\": " + problem + (fs::exists(journal, error) ? "" : "; nothing was replaced"));
  }
  return written;
}

bool Session::IsInputDocument(const fs::path& path) const {
  const fs::path canonical = Canonical(path);
  for (const fs::path& input : inputFiles_) {
    if (canonical == input) return true;
  }
  return false;
}

void Session::GuardOutput(const std::string& out) const {
  if (inputPath_.empty() || SameFile(out, inputPath_) || !IsInputDocument(out)) return;
  UsageError("refusing to overwrite " + out + ", a document of the input \"" + inputPath_ + "\"");
}

void Session::GuardOtherOutput(const std::string& out) const {
  if (IsStandardOutput(out) || inputPath_.empty() || !(SameFile(out, inputPath_) || IsInputDocument(out))) return;
  UsageError("refusing to overwrite " + out + ", a document of the input \"" + inputPath_ + "\"");
}

std::string ReadTextFile(const std::string& path) {
  const bool standardInput = path == "-";
  const std::string name = standardInput ? std::string("standard input") : "\"" + path + "\"";
  // A directory, a FIFO or a device such as /dev/zero is refused before it is opened: nothing
  // waits for a writer or reads without end.
  std::ifstream file;
  if (!standardInput) {
    if (const std::string why = FileProblem(path); !why.empty()) Failure("cannot read " + name + ": " + why);
    file.open(path, std::ios::binary);
    if (!file) Failure("cannot read " + name + ": cannot be opened");
  }
  std::istream& in = standardInput ? std::cin : file;
  // A text is read as far as the largest document the host reads, and no NUL byte belongs in it
  // (the library would see the text end there): either stops the reading at once.
  constexpr std::size_t kMaxText = zephost::kDefaultMaxDocumentBytes;
  std::string text;
  std::vector<char> chunk(std::size_t{1} << 16);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (const void* nul = std::memchr(chunk.data(), '\0', got); nul != nullptr) {
      const std::size_t offset = text.size() + static_cast<std::size_t>(static_cast<const char*>(nul) - chunk.data());
      Failure("cannot read " + name + ": it holds a NUL byte at byte offset " + std::to_string(offset) +
              ", which no copy-and-paste text has");
    }
    if (got > kMaxText - text.size()) Failure("cannot read " + name + ": it is larger than " + std::to_string(kMaxText) + " bytes");
    text.append(chunk.data(), got);
  }
  if (in.bad()) Failure("cannot read " + name + ": " + std::strerror(errno));
  return text;
}

TemporaryFile::TemporaryFile(const std::string& target) : target_(fs::absolute(target).string()) {
  const fs::path path(target_);
  path_ = (path.parent_path() / Concat(".", path.filename().string(), ".XXXXXX")).string();
  const int fd = ::mkstemp(path_.data());
  if (fd < 0) Failure("cannot write \"" + target + "\": " + std::strerror(errno));
  ::close(fd);
}

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

void TemporaryFile::Commit() {
  // A replaced file keeps its permissions; a new one gets the usual ones.
  struct stat existing {};
  mode_t mode = 0;
  if (::stat(target_.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::chmod(path_.c_str(), mode) != 0 || ::rename(path_.c_str(), target_.c_str()) != 0) {
    Failure("cannot write \"" + target_ + "\": " + std::strerror(errno));
  }
  path_.clear();
}

void WriteFileAtomically(const std::string& target, const std::string& bytes) {
  TemporaryFile file(target);
  const int fd = ::open(file.Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) Failure("cannot write \"" + target + "\": " + std::strerror(errno));
  std::size_t done = 0;
  int failure = 0;
  while (failure == 0 && done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) failure = wrote < 0 ? errno : EIO;
    else done += static_cast<std::size_t>(wrote);
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) Failure("cannot write \"" + target + "\": " + std::strerror(failure));
  file.Commit();
}

ScratchDirectory::ScratchDirectory(const fs::path& beside, const std::string& prefix) {
  std::string pattern = (beside / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) Failure("cannot write into " + beside.string() + ": " + std::strerror(errno));
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void RequireOutputDirectory(const std::string& out) {
  if (IsStandardOutput(out)) return;
  std::error_code error;
  const fs::path directory = fs::absolute(out, error).parent_path();
  if (!error && !fs::is_directory(directory, error)) {
    Failure("cannot write \"" + out + "\": the directory " + directory.string() + " does not exist");
  }
  if (!error && ::access(directory.c_str(), W_OK | X_OK) != 0) {
    Failure("cannot write \"" + out + "\" into the directory " + directory.string() + ": " + std::strerror(errno));
  }
}

TextOutput::TextOutput(const std::string& out) : out_(out) {
  if (IsStandardOutput(out)) return;
  temporary_ = std::make_unique<TemporaryFile>(out);
  file_ = std::make_unique<std::ofstream>(temporary_->Path(), std::ios::binary | std::ios::trunc);
  if (!*file_) Failure("cannot write \"" + out + "\": " + std::strerror(errno));
}

void TextOutput::Commit() {
  if (!file_) {
    std::cout.flush();
    if (!std::cout) Failure("cannot write the output");
    return;
  }
  file_->close();
  if (file_->fail()) Failure("cannot write \"" + out_ + "\": the file could not be written completely");
  temporary_->Commit();
}

void WriteThroughFile(const std::string& out, const std::function<void(const std::string& path)>& write) {
  if (!IsStandardOutput(out)) return write(out);
  std::error_code error;
  const ScratchDirectory scratch(fs::temp_directory_path(error), "zepgraph-output-");
  const std::string path = (scratch.Path() / "output").string();
  write(path);
  std::ifstream file(path, std::ios::binary);
  if (!file) Failure("cannot read back the output: " + std::string(std::strerror(errno)));
  std::cout << file.rdbuf();
  std::cout.flush();
  if (!std::cout) Failure("cannot write the output");
}

void WriteTextOutput(const std::string& out, const std::string& bytes) {
  if (!IsStandardOutput(out)) return WriteFileAtomically(out, bytes);
  std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::cout.flush();
  if (!std::cout) Failure("cannot write the output");
}

}  // namespace zepgraph
