// The path, key and number rules that the reader and the writer share.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "graphml/graphml_format.h"

namespace {

using namespace zep::graphml;

TEST(GraphmlFormat, PathsOfTheDocumentSet) {
  struct Case {
    const char* path;
    const char* fileName;
    const char* metaPath;
    const char* writerDirectory;
  };
  // MetaPath replaces everything from the last "." with ".metaxml" and is empty when there is no
  // ".". WriterDirectory falls back to "." without a separator. In the mixed-separator row the two
  // rules part: the file name is cut at the backslash, but the directory at the later slash.
  const Case cases[] = {
      {R"(C:\work\a.b\flow.graphml)", "flow.graphml", R"(C:\work\a.b\flow.metaxml)", R"(C:\work\a.b)"},
      // The last "." of the whole path decides, even inside a directory name.
      {R"(C:\work\a.b\flow)", "flow", R"(C:\work\a.metaxml)", R"(C:\work\a.b)"},
      {"models/flow.graphml", "flow.graphml", "models/flow.metaxml", "models"},
      {"flow", "flow", "", "."},
      // A backslash wins over a later slash for the file name.
      {R"(a\b/c.graphml)", "b/c.graphml", R"(a\b/c.metaxml)", R"(a\b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileName(c.path), c.fileName);
    EXPECT_EQ(MetaPath(c.path), c.metaPath);
    EXPECT_EQ(WriterDirectory(c.path), c.writerDirectory);
  }
}

TEST(GraphmlFormat, SubgraphReferences) {
  // Reading: only an absolute reference is a path of its own; every other one, with separators
  // or not, lies in the directory of the referencing document, wherever the reader runs.
  EXPECT_EQ(ResolveReference("/data/main.graphml", "sub.graphml"), "/data/sub.graphml");
  // The directory is joined with "/" even when the document's own path uses backslashes.
  EXPECT_EQ(ResolveReference(R"(C:\data\main.graphml)", "sub.graphml"), R"(C:\data/sub.graphml)");
  EXPECT_EQ(ResolveReference("main.graphml", "sub.graphml"), "sub.graphml");
  EXPECT_EQ(ResolveReference("/data/main.graphml", "other/sub.graphml"), "/data/other/sub.graphml");
  // A ".." is carried over as it stands; the path is not normalised.
  EXPECT_EQ(ResolveReference("/data/main.graphml", R"(..\sub.graphml)"), R"(/data/..\sub.graphml)");
  EXPECT_EQ(ResolveReference("/data/main.graphml", "/lib/sub.graphml"), "/lib/sub.graphml");
  // A drive letter makes a reference absolute even when the referencing document has a slash path.
  EXPECT_EQ(ResolveReference("/data/main.graphml", R"(C:\sub.graphml)"), R"(C:\sub.graphml)");

  // Writing: only a plain file name stays beside its document.
  struct Case {
    const char* reference;
    bool confined;
  };
  // Leading dots alone do no harm: "..sub.graphml" is an ordinary name, while "." and ".." name
  // directories. "C:sub.graphml" has no separator at all and is still refused, because of its
  // drive prefix.
  const Case cases[] = {{"sub.graphml", true},       {"..sub.graphml", true},   {"", false},
                        {".", false},                {"..", false},             {"../sub.graphml", false},
                        {"/tmp/sub.graphml", false}, {R"(a\b.graphml)", false}, {"C:sub.graphml", false},
                        {"nested/sub.graphml", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(IsConfinedReference(c.reference), c.confined);
  }
}

TEST(GraphmlFormat, KeyDeclarations) {
  struct TypeCase {
    const char* name;
    const char* type;
    bool isUnsigned;
  };
  // The prefix is split off only when a type follows it: "unsigned short" gives "short" and true,
  // but the bare word "unsigned" stays whole and gives false.
  const TypeCase types[] = {{"unsigned long long", "long long", true},
                            {"unsigned short", "short", true},
                            {"unsigned", "unsigned", false},
                            {"long long", "long long", false},
                            {"string", "string", false}};
  for (const TypeCase& c : types) {
    SCOPED_TRACE(c.name);
    const SplitType split = SplitTypeName(c.name);
    EXPECT_EQ(split.type, c.type);
    EXPECT_EQ(split.isUnsigned, c.isUnsigned);
  }

  struct DomainCase {
    const char* nameSpace;
    const char* domain;
  };
  // The domain is the part after "all::", and whatever follows it does not matter. A namespace
  // that lacks the "all::" start has no domain, which KeyDomain reports as null.
  const DomainCase domains[] = {{"all::node", "node"},
                                {"all::node::zep::subgraph_node", "node"},
                                {"all::graph::Input 0", "graph"},
                                {"all::edge", "edge"},
                                {"custom", nullptr}};
  for (const DomainCase& c : domains) {
    SCOPED_TRACE(c.nameSpace);
    const char* domain = KeyDomain(c.nameSpace);
    EXPECT_EQ(domain != nullptr ? std::string(domain) : std::string("(none)"),
              c.domain != nullptr ? std::string(c.domain) : std::string("(none)"));
  }

  EXPECT_EQ(GraphNameOfId("pipeline.graphml", false), "pipeline");
  // With false only the ".graphml" ending is dropped, so the "2" survives as part of the name;
  // with true the ending goes whatever it says.
  EXPECT_EQ(GraphNameOfId("release.2", false), "release.2");
  EXPECT_EQ(GraphNameOfId("release.2", true), "release");
}

TEST(GraphmlFormat, NumbersFromDocumentsAreCheckedWhole) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> index;
  };
  // 2147483647 is the largest std::int32_t, so one more has to fail instead of wrapping. Leading
  // zeros do not count as overflow, however many there are: a text of 23 digits still gives 1.
  // Signs, blanks and trailing letters make the whole text invalid.
  const Case cases[] = {{"0", 0},
                        {"17", 17},
                        {"2147483647", 2147483647},
                        {"007", 7},
                        {"00000000000000000000001", 1},
                        {"2147483648", std::nullopt},
                        {"99999999999999999999", std::nullopt},
                        {"-1", std::nullopt},
                        {"+1", std::nullopt},
                        {" 1", std::nullopt},
                        {"1 ", std::nullopt},
                        {"1x", std::nullopt},
                        {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseIndex(c.text), c.index);
  }

  EXPECT_EQ(ParseBuildNumber("1.1.17779"), 17779u);
  EXPECT_EQ(ParseBuildNumber("2.0.20000"), 20000u);
  EXPECT_EQ(ParseBuildNumber("17000"), 17000u);
  // The number is taken after the last "." and ends at the first character that is not a digit.
  // With no digit there, as in "1.1.beta", the result is 0.
  EXPECT_EQ(ParseBuildNumber("1.1.17779beta"), 17779u);
  EXPECT_EQ(ParseBuildNumber("1.1.beta"), 0u);
  // A number too large for 32 bits is held at the maximum, so it still compares as newer than any
  // other build number instead of wrapping to a small one.
  EXPECT_EQ(ParseBuildNumber("1.1.99999999999999"), 0xFFFFFFFFu);
}

}  // namespace
