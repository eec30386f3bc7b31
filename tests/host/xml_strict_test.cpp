// The strict XML check of the reference host: malformed text of every kind fails the parse
// step, with the byte offset of the fault in the problem text, before any tree is built; the
// limits hold; every truncation of a small valid document fails.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_support.h"
#include "host_test_support.h"
#include "zep/guids.h"
#include "zep/xml.h"
#include "zephost/host.h"

namespace {

using zephost::detail::CheckXml;
using zephost::detail::XmlLimits;

// Parse result through the host's XML interface, from a file so that every byte arrives.
ZEPResult ParseThroughHost(const std::string& text) {
  // LoadBuffer takes a plain C string, which would end at the NUL byte one of the rows below
  // carries; a file has no such end mark.
  hosttest::TempDir temp;
  const std::string path = temp.Path() + "/input.xml";
  hosttest::WriteText(path, text);
  ZEPPtr<IZEPXMLParser> parser = zephost::CreateXmlParser();
  ZEPPtr<IZEPXMLDocument> document;
  const ZEPResult loaded = parser->LoadFile(path.c_str(), document.GetAddressOf());
  // A failed load is returned in place of a parse result, so a caller that compares against one
  // code does not learn which of the two steps gave it.
  if (ZEPFailed(loaded)) return loaded;
  return document->Parse();
}

TEST(XmlStrict, MalformedTextFailsAtItsOffset) {
  struct Case {
    const char* kind;
    std::string text;
    // Counted in bytes from 0. In "<a/><b/>" the first element fills bytes 0 to 3, so the second
    // one is reported at 4.
    std::size_t offset;
    const char* reason;  // part of the problem text
  };
  // Where a fault is reported depends on its kind. A repeated attribute counts at its second name
  // (15), a wrong end tag at its "<" (6), a broken UTF-8 sequence at its first byte, and an
  // unquoted value at the name of its attribute (3). An element left open or a missing root is
  // reported at the end of the text, 10 and 16 here. The NUL row passes its length of 10 because a
  // string built from the bare literal would stop after "<a>x".
  const Case cases[] = {
      {"second root element", "<a/><b/>", 4, "second root element <b>"},
      {"second root after text", "<a></a>\n<a/>", 8, "second root element"},
      {"duplicate attribute", "<a x=\"1\" y=\"2\" x=\"3\"/>", 15, "duplicate attribute x"},
      {"end tag that closes another element", "<a><b></a>", 6, "does not close <b>"},
      {"end tag without start tag", "<a/></a>", 4, "without a start tag"},
      {"unclosed element", "<a><b></b>", 10, "ends inside element <a>"},
      {"invalid UTF-8 byte", "<a>\xff</a>", 3, "invalid UTF-8"},
      {"overlong UTF-8", "<a>\xc0\xaf</a>", 3, "invalid UTF-8"},
      {"UTF-8 surrogate", "<a>\xed\xa0\x80</a>", 3, "invalid UTF-8"},
      {"truncated UTF-8", "<a b=\"\xe2\x82\"/>", 6, "invalid UTF-8"},
      {"NUL byte", std::string("<a>x\0y</a>", 10), 4, "NUL byte"},
      {"undeclared entity", "<a>&nbsp;</a>", 3, "entity reference &nbsp;"},
      {"entity declared in the document type", "<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>", 36, "entity reference &e;"},
      {"external entity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a b=\"&x;\"/>", 60, "entity reference &x;"},
      {"character reference of NUL", "<a>&#0;</a>", 3, "not an XML character"},
      {"character reference beyond Unicode", "<a>&#x110000;</a>", 3, "not an XML character"},
      {"bare ampersand", "<a>fish & chips</a>", 8, "does not start a reference"},
      {"\"<\" in an attribute", "<a b=\"<\"/>", 6, "\"<\" in the value of attribute b"},
      {"unquoted attribute", "<a b=1/>", 3, "without quoted value"},
      {"start tag left open", "<a b=\"1\"\n<c/></a>", 9, "start tag <a> is not closed"},
      {"no root element", "<!-- nothing -->", 16, "no root element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto check = CheckXml(c.text);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.offset, c.offset) << check.reason;
    EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
    // ParseXml gets a writable buffer, so it works on a copy; c.text must still be intact for the
    // trip through the host below.
    std::string text = c.text;
    std::string problem;
    pugi::xml_document tree;
    EXPECT_EQ(zephost::detail::ParseXml(tree, text.data(), text.size(), problem), ZEP_E_INVALID_DATA);
    // rfind with position 0 matches at the start only, which makes this a prefix test. The ": "
    // after the number keeps an expected 3 from matching a reported 36.
    EXPECT_EQ(problem.rfind("byte offset " + std::to_string(c.offset) + ": ", 0), 0u) << problem;
    EXPECT_EQ(ParseThroughHost(c.text), ZEP_E_INVALID_DATA);
  }
}

TEST(XmlStrict, LimitsAreCheckedBeforeATreeIsBuilt) {
  // Tiny limits let each row sit exactly on a bound or one step past it while staying readable.
  XmlLimits small;
  small.maxDocumentBytes = 64;
  small.maxAttributeBytes = 8;
  small.maxDepth = 3;
  small.maxTextBytes = 8;
  // For the size rows: 14 times the 4 bytes of "<b/>" is 56, plus "<a> " and "</a>" makes 64, the
  // limit. The second space in the next row makes 65.
  const auto many = [](const std::string& text, int count) {
    std::string repeated;
    for (int i = 0; i < count; ++i) repeated += text;
    return repeated;
  };
  struct Case {
    const char* kind;
    std::string text;
    bool ok;
    // Empty for rows that pass: find of an empty string returns 0, so the reason check below holds
    // for them without a case of its own.
    const char* reason;
  };
  // The text limit counts per element and over its pieces: 123, 45, 678 and 9 add up to 9 bytes of
  // <a>, although a comment, a CDATA section and a child lie between them. A child's text does not
  // count for its parent, so 4 + 4 bytes around a child holding 8 pass. For depth, the
  // self-closing <d/> at the fourth level passes under a limit of 3, while <d></d> there fails.
  const Case cases[] = {
      {"document at the size limit", "<a> " + many("<b/>", 14) + "</a>", true, ""},
      {"document beyond the size limit", "<a>  " + many("<b/>", 14) + "</a>", false, "larger than 64 bytes"},
      {"text at the size limit", "<a>12345678</a>", true, ""},
      {"text beyond the size limit", "<a>123456789</a>", false, "text of element <a> is longer than 8 bytes"},
      {"text in pieces beyond the size limit", "<a>123<!-- -->45<![CDATA[678]]><b/>9</a>", false,
       "text of element <a> is longer than 8 bytes"},
      {"texts of an element and its child, each at the limit", "<a>1234<b>12345678</b>5678</a>", true, ""},
      {"attribute at the size limit", "<a b=\"12345678\"/>", true, ""},
      {"attribute beyond the size limit", "<a b=\"123456789\"/>", false, "longer than 8 bytes"},
      {"nesting at the depth limit", "<a><b><c><d/></c></b></a>", true, ""},
      {"nesting beyond the depth limit", "<a><b><c><d></d></c></b></a>", false, "deeper than 3 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto check = CheckXml(c.text, small);
    EXPECT_EQ(check.ok, c.ok) << check.reason;
    EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
  }

  // With the real limits: a document nested 200,000 deep (which pugixml would free recursively)
  // fails, and quickly, as do an oversized attribute and document.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  EXPECT_EQ(ParseThroughHost(deep), ZEP_E_INVALID_DATA);
  // One byte past the real limit; the document is otherwise well formed, so the value's length is
  // what fails it.
  EXPECT_EQ(ParseThroughHost("<a b=\"" + std::string(zephost::detail::kXmlLimits.maxAttributeBytes + 1, 'v') + "\"/>"),
            ZEP_E_INVALID_DATA);
  // The pair that follows pins the real text limit from both sides: exactly this many bytes parse,
  // one more does not.
  const std::size_t text = zephost::detail::kXmlLimits.maxTextBytes;
  EXPECT_EQ(ParseThroughHost("<a>" + std::string(text, 't') + "</a>"), S_OK);
  EXPECT_EQ(ParseThroughHost("<a>" + std::string(text + 1, 't') + "</a>"), ZEP_E_INVALID_DATA);
  const auto check = CheckXml("<a>1234567" + std::string(text, 't') + "</a>");
  EXPECT_FALSE(check.ok);
  // Text that is too long is reported at the first byte past the limit: 3 bytes of "<a>" plus the
  // bytes still allowed. This differs from an attribute value, which is reported where the value
  // starts.
  EXPECT_EQ(check.offset, 3 + text);
}

TEST(XmlStrict, EveryTruncationOfAValidDocumentFails) {
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- set -->\n"
      "<graphml name=\"a &amp; b\" version='1.1'>"
      "<key id=\"d0\" attr.name=\"plugin\"/>"
      "<graph id=\"g\"><node id=\"n1\"><data key=\"d0\">t&#233;st&lt;<![CDATA[<raw>]]></data></node></graph>"
      "</graphml>\n";
  // Without this the loop below would prove nothing, since prefixes of a broken document fail
  // anyway.
  ASSERT_EQ(ParseThroughHost(document), S_OK);
  // Just past the final ">", leaving out the trailing newline. A prefix that lacks only that
  // newline is still a complete document and would parse.
  const std::size_t end = document.rfind('>') + 1;
  // Starts at 0, so an empty file is among the failures, and ends with the prefix that lacks only
  // the last ">".
  for (std::size_t size = 0; size < end; ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(ParseThroughHost(document.substr(0, size)), ZEP_E_INVALID_DATA);
  }
}

TEST(XmlStrict, WellFormedDocumentsStillParse) {
  // Between them these hold a byte order mark, a document type, both quote styles, decimal and
  // hexadecimal references, the five predefined entities, a processing instruction, CDATA, a
  // comment after the root, and UTF-8 sequences of two, three and four bytes.
  const char* documents[] = {
      "<a/>",
      "\xEF\xBB\xBF<a/>",
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a/>",
      "<a b='1' c=\"2\">x&#65;&#x42;&amp;&lt;&gt;&quot;&apos;<!-- c --><?pi data?><![CDATA[<&>]]></a>\n<!-- after -->\n",
      "<a>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</a>",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    const auto check = CheckXml(text);
    EXPECT_TRUE(check.ok) << check.offset << ": " << check.reason;
    EXPECT_EQ(ParseThroughHost(text), S_OK);
  }
}

TEST(XmlStrict, TheFaultReachesTheHostsMessageSink) {
  zephost::ReferenceContextOptions options;
  options.messages = zephost::MessageSinkKind::Recording;
  const zephost::ReferenceContext host = zephost::CreateReferenceContext(options);
  // The parser has to come from this host's context for its messages to land in host.messages,
  // which is searched below.
  auto parser = zephost::QueryService<IZEPXMLParser>(host.context.Get(), GUID_53728FD3);
  ASSERT_TRUE(parser);

  hosttest::TempDir temp;
  const std::string path = temp / "broken.graphml";
  hosttest::WriteText(path, "<a x=\"1\" y=\"2\" x=\"3\"/>");
  ZEPPtr<IZEPXMLDocument> document;
  // Loading succeeds although the text is malformed; the fault is found and reported by Parse.
  ASSERT_EQ(parser->LoadFile(path.c_str(), document.GetAddressOf()), S_OK);
  EXPECT_EQ(document->Parse(), ZEP_E_INVALID_DATA);
  EXPECT_TRUE(host.messages->Contains("Malformed XML in '" + path + "' at byte offset 15: duplicate attribute x in <a>"));

  ZEPPtr<IZEPXMLDocument> text;
  // A text from memory has no path, so its message says "the text given" where the other one
  // quotes the file.
  ASSERT_EQ(parser->LoadBuffer("<a>&nbsp;</a>", text.GetAddressOf()), S_OK);
  EXPECT_EQ(text->Parse(), ZEP_E_INVALID_DATA);
  EXPECT_TRUE(host.messages->Contains(
      "Malformed XML in the text given at byte offset 3: entity reference &nbsp; is not one of the predefined entities"));
}

// Text, values and names are scanned many bytes at a time: a fault is found at its own byte
// wherever it falls in such a stretch, and a clean stretch of any length passes.
TEST(XmlStrict, FaultsAreFoundAtEveryPositionOfALongStretch) {
  struct Fault {
    const char* kind;
    // A std::string and not a C string, because one of the faults is the NUL byte itself.
    std::string bytes;
    const char* reason;
  };
  // The space after the ampersand matters: the filler that follows is made of the letter y, and
  // directly behind "&" it would look like the name of a reference.
  const Fault faults[] = {
      {"control character", "\x01", "control character"},
      {"delete character", "\x7f", "control character"},
      {"NUL byte", std::string(1, '\0'), "NUL byte"},
      {"invalid UTF-8", "\xff", "invalid UTF-8"},
      {"bare ampersand", "& ", "does not start a reference"},
  };
  for (const Fault& fault : faults) {
    // Moving the fault from position 0 to 39, with 37 plain bytes after it, puts it at the start,
    // in the middle and at the end of whatever stretch the scan takes at once.
    for (std::size_t at = 0; at < 40; ++at) {
      SCOPED_TRACE(std::string(fault.kind) + " after " + std::to_string(at) + " bytes");
      const std::string before(at, 'x');
      const std::string after(37, 'y');
      // In character data, in an attribute value and in an attribute name.
      const std::string text = "<a>" + before + fault.bytes + after + "</a>";
      auto check = CheckXml(text);
      EXPECT_FALSE(check.ok);
      EXPECT_EQ(check.offset, 3 + at);
      EXPECT_NE(check.reason.find(fault.reason), std::string::npos) << check.reason;
      const std::string value = "<a b=\"" + before + fault.bytes + after + "\"/>";
      check = CheckXml(value);
      EXPECT_FALSE(check.ok);
      // The opening <a b=" takes 6 bytes, so a fault after 10 filler bytes is expected at 16.
      EXPECT_EQ(check.offset, 6 + at);
      EXPECT_NE(check.reason.find(fault.reason), std::string::npos) << check.reason;
      if (fault.bytes[0] != '&') {
        const std::string name = "<a b" + before + fault.bytes + after + "=\"1\"/>";
        check = CheckXml(name);
        EXPECT_FALSE(check.ok);
        // A byte that is invalid UTF-8 is reported where it stands, 4 bytes of "<a b" plus the
        // filler. The control and NUL bytes end the name instead, which moves the report back to
        // the name's start at 3.
        if (fault.bytes[0] == '\xff') {
          EXPECT_EQ(check.offset, 4 + at);
        } else {
          // The name ends right before the fault, and the attribute has no value.
          EXPECT_EQ(check.offset, 3u);
          EXPECT_EQ(check.reason, "attribute b" + before + " without value");
        }
      }
    }
  }
  for (std::size_t length = 0; length < 40; ++length) {
    SCOPED_TRACE("clean stretch of " + std::to_string(length) + " bytes");
    const std::string stretch(length, 'q');
    // The leading n is needed because "-", "." and digits cannot begin an XML name. The growing
    // run of m shifts the mixed ending through the positions of a stretch; at length 0 the name is
    // "n-._:9Z".
    const std::string name = "n" + std::string(length, 'm') + "-._:9Z";
    EXPECT_TRUE(CheckXml("<a " + name + "=\"" + stretch + "'\t\r\n\">" + stretch + "\"'\t</a>").ok);
  }
  // The quote that closes a value is found at any position, the other quote is plain.
  for (std::size_t at = 0; at < 40; ++at) {
    SCOPED_TRACE("quote after " + std::to_string(at) + " bytes");
    const std::string before(at, 'x');
    // Each value contains the quote that does not close it, right before the one that does, so
    // stopping at the wrong kind would break the tag.
    EXPECT_TRUE(CheckXml("<a b='" + before + "\"' c=\"" + before + "'\"/>").ok);
    const auto check = CheckXml("<a b=\"" + before + "<\"/>");
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.offset, 6 + at);
  }
}

// Attributes and end tags with room after them take a shorter way through the check: faults and
// limits come out the same as on the full way.
TEST(XmlStrict, ShortAttributesAndEndTagsWithRoomAfterThem) {
  // 48 bytes of newline and comment. A comment after the root is legal and comes behind the
  // faults, so it changes neither the verdict nor the offsets.
  const std::string room = "\n<!--" + std::string(40, ' ') + "-->";
  // "<a" and nine attributes of 6 bytes each fill bytes 0 to 55, and a space follows, so the
  // repeated a2 starts at 57 and the repeated a1 at 63. The one that comes first in the text must
  // be reported, not the one whose original came first.
  std::string many = "<a";
  for (int i = 1; i <= 9; ++i) many += " a" + std::to_string(i) + "=\"\"";
  many += " a2=\"\" a1=\"\"/>";
  struct Case {
    const char* kind;
    std::string text;
    bool ok;
    std::size_t offset;
    const char* reason;
  };
  // In the row with &bad; the second x stands at 9, yet the expected offset is 18: a fault inside
  // a value wins over a repeat earlier in the same tag. The two end tag rows cover names of which
  // one is the beginning of the other, so comparing only the shorter length would accept them.
  const Case cases[] = {
      {"duplicate attribute", "<a x=\"1\" y=\"2\" x=\"3\"/>", false, 15, "duplicate attribute x in <a>"},
      {"names of one length and first letter", "<a ab=\"1\" ac=\"2\" ab2='3'/>", true, 0, ""},
      {"the earliest of several repeats", many, false, 57, "duplicate attribute a2 in <a>"},
      {"a later fault before a repeat", "<a x=\"1\" x=\"2\" y=\"&bad;\"/>", false, 18, "entity reference &bad;"},
      {"value beyond the size limit", "<a b=\"123456789\"/>", false, 6, "longer than 8 bytes"},
      {"value at the size limit", "<a b=\"12345678\" c='#1\t\"'/>", true, 0, ""},
      {"end tag of a shorter name", "<abc></ab>", false, 5, "end tag </ab> does not close <abc>"},
      {"end tag of a longer name", "<ab></abc>", false, 4, "end tag </abc> does not close <ab>"},
      {"end tag with space before \">\"", "<ab><c/></ab\t>", true, 0, ""},
  };
  // Only the attribute limit is lowered; the other limits keep their defaults, so the appended
  // comment cannot run into them.
  XmlLimits limits;
  limits.maxAttributeBytes = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto check = CheckXml(c.text + room, limits);
    EXPECT_EQ(check.ok, c.ok) << check.reason;
    if (!c.ok) {
      EXPECT_EQ(check.offset, c.offset) << check.reason;
      EXPECT_NE(check.reason.find(c.reason), std::string::npos) << check.reason;
    }
  }
}

// A document's text lives in memory of its own that keeps what it holds when it grows.
TEST(XmlStrict, TextBuffersKeepTheirTextWhenTheyGrow) {
  zephost::detail::TextBuffer buffer;
  EXPECT_EQ(buffer.View(), "");
  // Memory is reserved first, then filled through data(), and SetSize last makes the written bytes
  // part of View.
  ASSERT_TRUE(buffer.Reserve(5));
  std::memcpy(buffer.data(), "hello", 5);
  buffer.SetSize(5);
  ASSERT_TRUE(buffer.Reserve(3 << 20));
  EXPECT_GE(buffer.capacity(), std::size_t{3} << 20);
  EXPECT_EQ(buffer.View(), "hello");
  // The last of the 3,145,728 bytes asked for must be writable. It lies beyond the size of 5, so
  // View does not show it.
  buffer.data()[(3 << 20) - 1] = 'z';
  zephost::detail::TextBuffer moved(std::move(buffer));
  // The source is read after the move on purpose: it must be left empty, so that the text has one
  // owner.
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(moved.View(), "hello");
  moved.Reset();
  EXPECT_EQ(moved.capacity(), 0u);
  EXPECT_EQ(moved.View(), "");
}

// Whether LoadFile of `path` returns `expected` and reports `message` to the parser's sink, in a
// child process: a read that waits for a writer, or never ends, is cut short there by an alarm
// instead of stopping the suite.
bool LoadFileRefuses(const ZEPPtr<IZEPXMLParser>& parser, const ZEPPtr<zephost::RecordingDebugSink>& sink,
                     const std::string& path, ZEPResult expected, const std::string& message) {
  // The child works on copies of the parser and the sink. What it records there stays in the
  // child, so the message has to be checked before it exits, and the parent's sink gains nothing.
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(20);
    ZEPPtr<IZEPXMLDocument> document;
    // Three things must hold together: the expected code, no document handed out, and the message
    // in the sink. The exit status carries the answer back to the parent.
    const bool refused = parser->LoadFile(path.c_str(), document.GetAddressOf()) == expected && !document &&
                         sink->Contains(message);
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
  // A child killed by the alarm did not exit normally, so it counts as a failure, just like a
  // nonzero status.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(XmlStrict, OnlyRegularFilesWithinTheBoundAreRead) {
  hosttest::TempDir temp;
  const std::string fifo = temp / "pipe.graphml";
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Sparse: a file beyond the default bound costs nothing to make, and would cost 2 GiB to read.
  const std::string huge = temp / "huge.graphml";
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The shift is done in off_t because 4 GiB, 4,294,967,296 bytes, does not fit a 32-bit int.
    ASSERT_EQ(::ftruncate(fd, off_t{4} << 30), 0);
    ::close(fd);
  }
  const ZEPPtr<zephost::RecordingDebugSink> sink = zephost::CreateRecordingDebugSink();
  const ZEPPtr<IZEPXMLParser> parser = zephost::CreateXmlParser(sink.Get());
  struct Case {
    const char* kind;
    std::string path;
    ZEPResult expected;
    std::string reason;
  };
  // The code tells the refusals apart: E_FAIL for what is not a regular file, ZEP_E_INVALID_DATA
  // for a regular file that is too large.
  const Case cases[] = {
      {"a FIFO", fifo, E_FAIL, "it is not a regular file"},
      {"an endless device", "/dev/zero", E_FAIL, "it is not a regular file"},
      {"a directory", temp.Path(), E_FAIL, "it is a directory"},
      {"a file beyond the bound", huge, ZEP_E_INVALID_DATA,
       "it is larger than " + std::to_string(zephost::kDefaultMaxDocumentBytes) + " bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_TRUE(LoadFileRefuses(parser, sink, c.path, c.expected, "Cannot read '" + c.path + "': " + c.reason));
  }
  // A missing file is left to the caller to report.
  ZEPPtr<IZEPXMLDocument> document;
  EXPECT_EQ(parser->LoadFile((temp / "absent.xml").c_str(), document.GetAddressOf()), ZEP_E_NOT_FOUND);
  // Still 0 after four refusals, because those were recorded in child processes; it shows that the
  // missing file added no message.
  EXPECT_EQ(sink->Count(), 0u);
}

// The bound is the host's setting: a file beyond it is refused by its size, one at it is read
// whole, and a text given in memory is held to the same bound.
TEST(XmlStrict, TheDocumentBoundIsASettingOfTheHost) {
  hosttest::TempDir temp;
  const std::string at = temp / "at.xml";
  const std::string beyond = temp / "beyond.xml";
  // 3 + 93 + 4 bytes are exactly the bound of 100 set below. The other file has one more x and
  // comes to 101.
  const std::string text = "<a>" + std::string(93, 'x') + "</a>";
  ASSERT_EQ(text.size(), 100u);
  hosttest::WriteText(at, text);
  hosttest::WriteText(beyond, "<a>" + std::string(94, 'x') + "</a>");

  zephost::ReferenceContextOptions options;
  options.messages = zephost::MessageSinkKind::Recording;
  options.maxDocumentBytes = 100;
  const zephost::ReferenceContext host = zephost::CreateReferenceContext(options);
  const ZEPPtr<IZEPXMLParser> parser = zephost::QueryService<IZEPXMLParser>(host.context.Get(), GUID_53728FD3);
  ASSERT_TRUE(parser);
  ZEPPtr<IZEPXMLDocument> document;
  ASSERT_EQ(parser->LoadFile(at.c_str(), document.GetAddressOf()), S_OK);
  EXPECT_EQ(document->Parse(), S_OK);
  EXPECT_TRUE(LoadFileRefuses(parser, host.messages, beyond, ZEP_E_INVALID_DATA,
                              "Cannot read '" + beyond + "': it is larger than 100 bytes"));
  // The added space makes 101 bytes and is harmless after the root, so the bound alone causes the
  // failure. A text from memory is accepted here and refused by Parse, whereas LoadFile refuses
  // the oversized file itself.
  ASSERT_EQ(parser->LoadBuffer((text + " ").c_str(), document.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(document->Parse(), ZEP_E_INVALID_DATA);

  zephost::detail::TextBuffer read;
  // The reader is also called directly, with a bound equal to the file's size, to show that the
  // last byte allowed is still delivered.
  ASSERT_EQ(zephost::detail::ReadWholeFile(at, read, 100), S_OK);
  EXPECT_EQ(read.View(), text);
}

}  // namespace
