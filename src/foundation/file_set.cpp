#include "foundation/file_set.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

namespace zep {

namespace {

// Which file a name stands for: a document is known by its inode, not by its name, which the
// replacement moves.
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
};

Identity IdentityOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {true, info.st_dev, info.st_ino};
}

Identity IdentityOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {};
  return {true, info.st_dev, info.st_ino};
}

bool Same(const Identity& a, const Identity& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Absolute, so that the journal means the same from any working directory.
std::string Absolute(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

std::string Failure(const std::string& path) { return path + ": " + std::strerror(errno); }

void SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return ::fsync(fd) == 0;
}

struct Entry {
  std::string target;
  std::string backup;  // empty: there was no document to keep
  std::string staged;
  Identity new_;       // the staged file, wherever it is now
};

// The journal: a header, the count, then per entry its target, backup and staged names as
// "length:bytes" lines and the staged file's device and inode; "done" once every document is in
// place.
constexpr std::string_view kHeader = "zep file set 1\n";
constexpr std::string_view kDone = "done\n";
// A journal lists a handful of documents; anything far larger is no journal of ours.
constexpr std::size_t kMaxJournalBytes = std::size_t{64} << 20;

void AppendField(std::string& text, std::string_view field) {
  text += std::to_string(field.size());
  text += ':';
  text += field;
  text += '\n';
}

std::string Encode(const std::vector<Entry>& entries) {
  std::string text(kHeader);
  text += std::to_string(entries.size());
  text += '\n';
  for (const Entry& entry : entries) {
    AppendField(text, entry.target);
    AppendField(text, entry.backup);
    AppendField(text, entry.staged);
    text += std::to_string(static_cast<std::uint64_t>(entry.new_.device));
    text += ' ';
    text += std::to_string(static_cast<std::uint64_t>(entry.new_.inode));
    text += '\n';
  }
  return text;
}

class JournalReader {
 public:
  explicit JournalReader(std::string_view text) : rest_(text) {}

  bool Number(std::uint64_t& value, char end) {
    const auto [last, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
    if (error != std::errc() || last == rest_.data() + rest_.size() || *last != end) return false;
    rest_.remove_prefix(static_cast<std::size_t>(last - rest_.data()) + 1);
    return true;
  }

  bool Field(std::string& field) {
    std::uint64_t length = 0;
    if (!Number(length, ':') || length >= rest_.size() || rest_[length] != '\n') return false;
    field.assign(rest_.substr(0, length));
    rest_.remove_prefix(length + 1);
    return true;
  }

  bool Literal(std::string_view text) {
    if (rest_.substr(0, text.size()) != text) return false;
    rest_.remove_prefix(text.size());
    return true;
  }

  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// The start of the names under which the previous document of `target` is kept.
std::string BackupPrefix(const std::string& target) { return DirectoryOf(target) + "/." + NameOf(target) + ".previous-"; }

bool IsBackupOf(const std::string& backup, const std::string& target) {
  const std::string prefix = BackupPrefix(target);
  return backup.size() > prefix.size() && backup.compare(0, prefix.size(), prefix) == 0 &&
         backup.find('/', prefix.size()) == std::string::npos;
}

// False for a journal cut short while it was written (nothing had moved yet then), and for one
// that names a backup that is none of ours: a journal only ever moves a document's own backup.
bool Decode(std::string_view text, std::vector<Entry>& entries, bool& done) {
  JournalReader reader(text);
  std::uint64_t count = 0;
  if (!reader.Literal(kHeader) || !reader.Number(count, '\n')) return false;
  // Entries as they are read: memory follows what the journal holds, whatever its count says.
  for (std::uint64_t i = 0; i < count; ++i) {
    Entry& entry = entries.emplace_back();
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    if (!reader.Field(entry.target) || !reader.Field(entry.backup) || !reader.Field(entry.staged) ||
        !reader.Number(device, ' ') || !reader.Number(inode, '\n') || entry.target.empty() ||
        (!entry.backup.empty() && !IsBackupOf(entry.backup, entry.target))) {
      return false;
    }
    entry.new_ = {true, static_cast<dev_t>(device), static_cast<ino_t>(inode)};
  }
  // "done" written only in part counts as not written.
  done = reader.Rest() == kDone;
  return true;
}

// Puts the previous document of `entry` back and takes away what the replacement added; false,
// with `problem`, when the previous document could not be put back.
bool Undo(const Entry& entry, std::string& problem) {
  const Identity target = IdentityOf(entry.target);
  if (!entry.backup.empty()) {
    const Identity backup = IdentityOf(entry.backup);
    if (Same(target, backup)) {
      // Kept, but never replaced.
      ::unlink(entry.backup.c_str());
    } else if (backup.exists && (!target.exists || Same(target, entry.new_))) {
      if (::rename(entry.backup.c_str(), entry.target.c_str()) != 0) {
        problem = Failure(entry.target);
        return false;
      }
    }
    // A target that is neither the old nor the new document was written by someone else since:
    // it stays, and so does the backup.
  } else if (Same(target, entry.new_)) {
    if (::unlink(entry.target.c_str()) != 0 && errno != ENOENT) {
      problem = Failure(entry.target);
      return false;
    }
  }
  if (Same(IdentityOf(entry.staged), entry.new_)) ::unlink(entry.staged.c_str());
  return true;
}

// Undoes entries [0, count) in reverse order; false with the first problem.
bool UndoAll(const std::vector<Entry>& entries, std::size_t count, std::string& problem) {
  bool undone = true;
  for (std::size_t i = count; i-- > 0;) {
    std::string why;
    if (!Undo(entries[i], why) && undone) {
      problem = why;
      undone = false;
    }
  }
  return undone;
}

void Finish(const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    if (!entry.backup.empty()) ::unlink(entry.backup.c_str());
    if (Same(IdentityOf(entry.staged), entry.new_)) ::unlink(entry.staged.c_str());
  }
}

void SyncDirectories(const std::vector<Entry>& entries) {
  std::set<std::string> directories;
  for (const Entry& entry : entries) directories.insert(DirectoryOf(entry.target));
  for (const std::string& directory : directories) SyncDirectory(directory);
}

// The journal of a replacement under way, locked for as long as it exists, so that a recovery
// in another process leaves it alone.
class Journal {
 public:
  Journal() = default;
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool Create(const std::string& path, std::string_view text, std::string& problem) {
    path_ = path;
    // A recovery may take the lock between the creation and ours and remove the new journal as
    // one cut short: then it is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd_ < 0) {
        problem = errno == EEXIST ? "another save of these documents is under way or was left unfinished (" + path + ")"
                                  : Failure(path);
        return false;
      }
      if (::flock(fd_, LOCK_EX) == 0 && Same(IdentityOf(path), IdentityOf(fd_))) {
        if (!WriteAll(fd_, text)) {
          problem = Failure(path);
          Remove();
          return false;
        }
        SyncDirectory(DirectoryOf(path));
        return true;
      }
      ::close(fd_);
      fd_ = -1;
    }
    problem = path + ": the journal cannot be made";
    return false;
  }

  bool MarkDone() { return WriteAll(fd_, kDone); }

  void Remove() {
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    SyncDirectory(DirectoryOf(path_));
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// After a failure, the entries reached are undone and the journal goes; a previous document
// that cannot be put back keeps the journal for the next save or load. Always false.
bool RollBack(const std::vector<Entry>& entries, std::size_t reached, Journal& journal, std::string& problem) {
  std::string why;
  if (UndoAll(entries, reached, why)) {
    journal.Remove();
  } else {
    problem += "; the previous documents could not all be put back (" + why + "), the next save or load tries again";
  }
  return false;
}

// One staged file's entry: its names made absolute and, where the target exists, the name that
// its previous document is kept under (`token` makes it this replacement's own).
bool Prepare(const StagedFile& file, const std::string& token, Entry& entry, std::string& problem) {
  entry.staged = Absolute(file.staged);
  entry.target = Absolute(file.target);
  entry.new_ = IdentityOf(entry.staged);
  if (!entry.new_.exists) {
    problem = Failure(entry.staged);
    return false;
  }
  struct stat existing {};
  if (::lstat(entry.target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      problem = entry.target + " is a directory";
      return false;
    }
    entry.backup = BackupPrefix(entry.target) + token;
    // A replaced document keeps its permissions.
    struct stat followed {};
    if (::stat(entry.target.c_str(), &followed) == 0 && S_ISREG(followed.st_mode)) {
      (void)::chmod(entry.staged.c_str(), followed.st_mode & 07777);
    }
  } else if (errno != ENOENT && errno != ENOTDIR) {
    problem = Failure(entry.target);
    return false;
  }
  return true;
}

// Each staged file takes its target's place. `reached` counts the entries touched, the failed
// one included.
bool MoveIntoPlace(const std::vector<Entry>& entries, std::size_t& reached, std::string& problem) {
  for (reached = 0; reached < entries.size();) {
    const Entry& entry = entries[reached++];
    // The previous document stays where it is until the new one replaces it, and stays beside
    // it, under a second name, until every document is in place.
    if (!entry.backup.empty() && ::link(entry.target.c_str(), entry.backup.c_str()) != 0 &&
        ::rename(entry.target.c_str(), entry.backup.c_str()) != 0) {
      problem = Failure(entry.target);
      return false;
    }
    if (::rename(entry.staged.c_str(), entry.target.c_str()) != 0) {
      problem = Failure(entry.target);
      return false;
    }
  }
  return true;
}

std::atomic<std::uint64_t> backupCounter{0};

}  // namespace

std::string FileSetJournal(const std::string& mainDocument) {
  return DirectoryOf(mainDocument) + "/." + NameOf(mainDocument) + ".saving";
}

bool ReplaceFileSet(const std::string& journalPath, const std::vector<StagedFile>& files, std::string& problem) {
  problem.clear();
  std::vector<Entry> entries;
  entries.reserve(files.size());
  const std::string token = std::to_string(::getpid()) + "-" + std::to_string(backupCounter.fetch_add(1));
  for (const StagedFile& file : files) {
    Entry entry;
    if (!Prepare(file, token, entry, problem)) return false;
    entries.push_back(std::move(entry));
  }

  Journal journal;
  if (!journal.Create(journalPath, Encode(entries), problem)) return false;
  std::size_t reached = 0;
  if (!MoveIntoPlace(entries, reached, problem)) return RollBack(entries, reached, journal, problem);
  SyncDirectories(entries);
  if (!journal.MarkDone()) {
    problem = Failure(journalPath);
    return RollBack(entries, entries.size(), journal, problem);
  }
  Finish(entries);
  journal.Remove();
  return true;
}

FileSetRecovery RecoverFileSet(const std::string& journalPath, const std::string& mainDocument, const Messages& messages) {
  const int fd = ::open(journalPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return FileSetRecovery::None;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return FileSetRecovery::Busy;
  // Removed by another recovery while this one waited for the lock.
  if (!Same(IdentityOf(journalPath), IdentityOf(fd))) return FileSetRecovery::None;

  const auto failed = [&](const std::string& why) {
    messages.Error("An interrupted save of '%s' cannot be undone: %s", mainDocument.c_str(), why.c_str());
    return FileSetRecovery::Failed;
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > kMaxJournalBytes) {
    return failed(journalPath + " is not a journal of a save");
  }
  // Only a journal that this user's own save wrote may move documents.
  if (info.st_uid != ::geteuid()) return failed(journalPath + " belongs to another user and is left alone");
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(Failure(journalPath));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);

  std::vector<Entry> entries;
  bool done = false;
  if (!Decode(text, entries, done)) {
    // Cut short while it was written, before any document moved.
    ::unlink(journalPath.c_str());
    return FileSetRecovery::None;
  }
  std::string why;
  if (done) {
    Finish(entries);
  } else if (!UndoAll(entries, entries.size(), why)) {
    return failed(why);
  }
  SyncDirectories(entries);
  ::unlink(journalPath.c_str());
  SyncDirectory(DirectoryOf(journalPath));
  messages.Notice(done ? "An interrupted save of '%s' was finished: its documents were all in place"
                        : "An interrupted save of '%s' was undone: the previous documents are back",
                  mainDocument.c_str());
  return done ? FileSetRecovery::Finished : FileSetRecovery::Undone;
}

}  // namespace zep
