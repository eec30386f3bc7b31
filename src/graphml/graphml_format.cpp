/*
 * Turns the paths, type names, ids and numbers of GraphML documents into the forms that reading
 * and writing need. The functions share no state and can be called in any order; each works on the
 * text it is given, and only DocumentKey consults the file system. Text that does not fit gets a
 * plain answer, such as an empty string, null, nullopt or 0, instead of an exception for bad
 * format. Functions that return a string_view point into the caller's text, which must outlive the
 * result.
 */
#include "graphml/graphml_format.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace zep::graphml {

namespace {

constexpr std::string_view kSeparators = "/\\";

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::string MetaPath(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string meta(path.substr(0, dot));
  meta += ".metaxml";
  return meta;
}

std::string_view FileName(std::string_view path) {
  if (const std::size_t at = path.rfind('\\'); at != std::string_view::npos) return path.substr(at + 1);
  if (const std::size_t at = path.rfind('/'); at != std::string_view::npos) return path.substr(at + 1);
  return path;
}

std::string WriterDirectory(std::string_view path) {
  const std::size_t at = path.find_last_of(kSeparators);
  if (at == std::string_view::npos) return ".";
  return std::string(path.substr(0, at));
}

namespace {

bool IsAbsoluteReference(std::string_view reference) {
  if (!reference.empty() && (reference.front() == '/' || reference.front() == '\\')) return true;
  // The length test comes first, so a one-character reference is never indexed past its end. The
  // letter and colon suffice: "C:x" counts as absolute without a slash.
  const bool drive = reference.size() >= 2 && reference[1] == ':' &&
                     ((reference[0] >= 'A' && reference[0] <= 'Z') || (reference[0] >= 'a' && reference[0] <= 'z'));
  return drive;
}

}  // namespace

std::string ResolveReference(std::string_view documentPath, std::string_view reference) {
  if (IsAbsoluteReference(reference)) return std::string(reference);
  std::string resolved;
  if (const std::size_t at = documentPath.find_last_of(kSeparators); at != std::string_view::npos) {
    resolved.assign(documentPath.substr(0, at));
    // The cut drops the separator, so one is put back, always as "/": "in\main.graphml" with
    // "sub.graphml" gives "in/sub.graphml".
    resolved += '/';
  }
  resolved += reference;
  return resolved;
}

bool IsConfinedReference(std::string_view reference) {
  if (reference.empty() || reference == "." || reference == "..") return false;
  return reference.find_first_of("/\\:") == std::string_view::npos;
}

std::string DocumentKey(std::string_view path) {
  std::string native(path);
  for (char& c : native) {
    // Done before the path is parsed, because on POSIX systems a backslash is an ordinary file
    // name character and the two spellings would get different keys.
    if (c == '\\') c = '/';
  }
  std::error_code error;
  // The weak form also accepts a path whose last parts do not exist yet.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(native, error);
  if (!error) return canonical.string();
  std::filesystem::path absolute = std::filesystem::absolute(native, error);
  if (error) absolute = native;
  return absolute.lexically_normal().string();
}

const char* KeyDomain(std::string_view nameSpace) {
  if (Contains(nameSpace, "all::node")) return "node";
  if (Contains(nameSpace, "all::graph")) return "graph";
  if (Contains(nameSpace, "all::edge")) return "edge";
  return nullptr;
}

SplitType SplitTypeName(std::string_view typeName) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < typeName.size()) {
    const std::size_t start = typeName.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    std::size_t end = typeName.find(' ', start);
    if (end == std::string_view::npos) end = typeName.size();
    words.push_back(typeName.substr(start, end - start));
    at = end;
  }
  SplitType split;
  // A lone "unsigned" stays the type itself, since no other word could take its place. "unsigned
  // long  long" becomes "long long" with the flag set.
  if (words.size() > 1 && words.front() == "unsigned") {
    split.isUnsigned = true;
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (i > 1) split.type += ' ';
      split.type += words[i];
    }
  } else {
    // Copies the original text, not the words, so its blanks survive unchanged.
    split.type.assign(typeName);
  }
  return split;
}

bool IsInternalNamespace(std::string_view nameSpace) { return Contains(nameSpace, "::internal"); }

bool IsDerivedName(std::string_view name) {
  return name == "custom_x_position" || name == "custom_y_position" || name == "graphml_id";
}

std::string_view GraphNameOfId(std::string_view id, bool isMeta) {
  // For a main document "a.b" stays "a.b" and "a.graphml" becomes "a"; for a meta document both
  // become "a".
  if (!isMeta && !Contains(id, ".graphml")) return id;
  const std::size_t dot = id.rfind('.');
  return dot == std::string_view::npos ? id : id.substr(0, dot);
}

std::optional<std::int32_t> ParseIndex(std::string_view text) {
  // By hand: a read parses two offsets per edge and one per port, mostly a single digit.
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the next step starts from at most 2147483647 and reaches at
    // most 21474836479, which fits 64 bits.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

std::uint32_t ParseBuildNumber(std::string_view version) {
  if (const std::size_t dot = version.rfind('.'); dot != std::string_view::npos) version.remove_prefix(dot + 1);
  std::size_t digits = 0;
  while (digits < version.size() && version[digits] >= '0' && version[digits] <= '9') ++digits;
  if (digits == 0) return 0;
  std::uint32_t value = 0;
  const auto [stop, error] = std::from_chars(version.data(), version.data() + digits, value);
  (void)stop;
  // On overflow from_chars leaves the value at 0, which would make a huge build number look like
  // the oldest.
  if (error == std::errc::result_out_of_range) return std::numeric_limits<std::uint32_t>::max();
  return value;
}

DecimalText::DecimalText(std::uint64_t value) noexcept {
  // The largest value has 20 digits. One byte is held back because to_chars writes no terminator.
  const auto [end, error] = std::to_chars(text_, text_ + sizeof text_ - 1, value);
  (void)error;  // 24 characters hold every 64-bit number
  *end = '\0';
}

}  // namespace zep::graphml
