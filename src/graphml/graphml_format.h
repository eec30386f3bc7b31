// The rules of the GraphML document set that the reader and the writer share: file names and
// paths, key declarations, which properties are stored, and strict parsing of the numbers that
// documents carry. Nothing here touches XML.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zep::graphml {

// The version that documents carry, and its build number that readers compare.
inline constexpr const char* kVersion = "1.1.17779";
inline constexpr std::uint32_t kBuildNumber = 17779;

// Namespaces and names the format knows by name.
inline constexpr const char* kNodeNamespace = "all::node";
inline constexpr const char* kSubgraphNamespace = "all::node::zep::subgraph_node";
inline constexpr const char* kSubgraphReference = "subgraph_reference";
inline constexpr const char* kSubgraphType = "subgraph_node";
inline constexpr const char* kSubgraphPlugin = "zep";

// ---------------------------------------------------------------------------------------------
// Paths

// The path up to its last "." followed by ".metaxml"; empty when the path has no ".".
std::string MetaPath(std::string_view path);

// The part after the last backslash, else after the last "/", else the whole path.
std::string_view FileName(std::string_view path);

// The writer's directory of a document: the path up to (not including) its last slash or
// backslash, or "." when it has neither.
std::string WriterDirectory(std::string_view path);

// Where a reader finds the document of a subgraph reference: an absolute reference ("/...",
// "\\...", "C:...") is a path of its own; any other, with or without separators, is resolved
// against the directory of `documentPath`, as the writer places it. (Relative references with a
// separator used to be taken relative to the working directory, so that a document read from
// elsewhere found other subgraph documents than the ones saved beside it.)
std::string ResolveReference(std::string_view documentPath, std::string_view reference);

// True when writing the reference beside its referencing document stays in that directory: not
// empty, not "." or "..", and without separator or drive (":").
bool IsConfinedReference(std::string_view reference);

// A key that identifies one file however it was named, for telling whether a document is
// already being read: the canonical path where the file system can tell, else the lexically
// normal absolute path. Backslashes count as "/".
std::string DocumentKey(std::string_view path);

// ---------------------------------------------------------------------------------------------
// Keys and stored properties

// "for" of a key: "node", "graph" or "edge" by the first of "all::node", "all::graph",
// "all::edge" that the namespace contains; null when it contains none.
const char* KeyDomain(std::string_view nameSpace);

// A type name as written: "attr.type" and, for a name of several words whose first is
// "unsigned", the qualifier "unsigned" (the other words joined by single blanks).
struct SplitType {
  std::string type;
  bool isUnsigned = false;
};
SplitType SplitTypeName(std::string_view typeName);

// True for a namespace whose properties are never stored.
bool IsInternalNamespace(std::string_view nameSpace);

// True for the names that are never written as data (the reader derives them).
bool IsDerivedName(std::string_view name);

// The graph name of a "graph" element's id: a main document drops everything from the last "."
// only when the id contains ".graphml"; a meta document always does.
std::string_view GraphNameOfId(std::string_view id, bool isMeta);

// ---------------------------------------------------------------------------------------------
// Numbers from documents: every one is outside input.

// A port index or offset: decimal digits only, no sign, no blanks, at most 2147483647.
std::optional<std::int32_t> ParseIndex(std::string_view text);

// The build number of a version text: the digits that start the text after its last "." (the
// whole text when it has none); 0 without digits; a number beyond 32 bits counts as the largest.
std::uint32_t ParseBuildNumber(std::string_view version);

// Decimal text of a number, for attributes.
class DecimalText {
 public:
  explicit DecimalText(std::uint64_t value) noexcept;
  const char* c_str() const noexcept { return text_; }

 private:
  char text_[24];
};

}  // namespace zep::graphml
