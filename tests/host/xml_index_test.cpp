// The read index of loaded documents: it agrees with the strict check on every fault and with
// pugixml's tree (the parse it replaces) on every well-formed text, the shipped files included.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "xml_index_compare.h"

namespace {

using xmlindextest::CompareWithIndex;
using zephost::detail::XmlIndex;
using zephost::detail::XmlLimits;

// Each case passes when CompareWithIndex returns an empty string; otherwise the failure shows the
// first difference and the name of the case.
TEST(XmlIndex, AgreesWithPugixmlOnEveryConstruct) {
  // 300 nested elements whose names cycle through d0, d1 and d2. Those with an even k carry an
  // attribute and a leading "t", and a "u" follows each end tag, so it belongs to the parent,
  // after one child. The innermost, k = 299, is odd and has no text.
  const std::string deep = [] {
    std::string text;
    for (int k = 0; k < 300; ++k) text += "<d" + std::to_string(k % 3) + (k % 2 == 0 ? " a='x'>t" : ">");
    for (int k = 299; k >= 0; --k) text += "</d" + std::to_string(k % 3) + ">u";
    return "<r>" + text + "</r>";
  }();
  // 40 attributes, each with a reference in its value: n7 is written as v&amp;7 and must read as
  // v&7.
  const std::string manyAttributes = [] {
    std::string text = "<a";
    for (int k = 0; k < 40; ++k) text += " n" + std::to_string(k) + "=\"v&amp;" + std::to_string(k) + "\"";
    return text + "/>";
  }();
  // Large enough that the index sizes its arrays from samples of it.
  const std::string large = [] {
    std::string text = "<graph>\n";
    // The size is tested before each round, so the text ends just past 6 MiB (6 << 20 = 6291456
    // bytes). Each round adds references, CR LF line ends in a value, in text and in a CDATA
    // section, a comment, and text after child elements.
    for (int k = 0; text.size() < (std::size_t{6} << 20); ++k) {
      const std::string n = std::to_string(k);
      text += "  <node id=\"n" + n + "\" label='a&amp;b\r\n" + n + "'>\r\n    <data key=\"d0\">" + n +
              " &lt; &#x4E2D;</data>\n    <data key=\"d1\"><![CDATA[" + n + "\r\n]]></data><!-- c -->tail" + n +
              "\n  </node>\n  <edge source=\"n" + n + "\" target=\"n0\"/>\n";
    }
    return text + "</graph>\n";
  }();
  // The texts are std::string because some of them are put together at run time.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"an empty document element", "<a/>"},
      {"mixed content", "<a>one<b>two</b>three<c/>four</a>"},
      {"comments between texts", "<a>one<!-- c -->two<!---->three</a>"},
      {"a comment before any child", "<a><!-- c --><b/>x</a>"},
      {"CDATA sections", "<a>x<![CDATA[<raw> &amp; ]]>y<![CDATA[]]>z<![CDATA[ ]]></a>"},
      {"CDATA with line ends", "<a><![CDATA[1\r\n2\r3\n4]]></a>"},
      {"references in values", "<a v=\"&lt;&gt;&amp;&quot;&apos;\" w='&#65;&#x42;&#x20AC;&#128512;&#x10FFFF;'/>"},
      {"references in texts", "<a>&lt;b&gt; &amp; &#233; &#x1F600;&quot;&apos;</a>"},
      {"a reference that is white space", "<a>&#32;<b/>&#x9;</a>"},
      {"line ends in texts", "<a>1\r\n2\r3\n4\r</a>"},
      {"a carriage return before a reference", "<a>x\r&amp;\r\n&lt;\r</a>"},
      {"white space in values", "<a v=\"1\r\n2\r3\n4\t5 6\" w=\"\r\r\n\n\"/>"},
      {"white space alone between children", "<a>\n  <b> </b>\r\n\t<c>\n</c>\n</a>"},
      {"white space around text", "<a>  x  <b/>\n y\n</a>"},
      {"quotes of the other kind in values", "<a v=\"it's\" w='say \"hi\"'/>"},
      {"empty values", "<a v=\"\" w=''/>"},
      {"white space around the equals sign", "<a v = \"1\"\tw\n=\n'2' ></a>"},
      {"an end tag with white space", "<a><b></b  ></a >"},
      {"deep nesting", deep},
      {"many attributes", manyAttributes},
      {"a byte order mark", "\xEF\xBB\xBF<a>x</a>"},
      {"a document type with an internal subset",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE a [\n<!ELEMENT a (#PCDATA)>\n<!ATTLIST a v CDATA \"d\">\n"
       "<!-- ] > -->\n]>\n<a>x</a>"},
      {"a document type with a processing instruction and quotes",
       "<!DOCTYPE a [<?pi ']>' ?><!ENTITY e \"<!-- ]> -->\"><!-- '\" --><!ELEMENT a ANY>]><a>x</a>"},
      {"document types of other forms",
       "<!DOCTYPE a PUBLIC \"-//x//y\" 'z.dtd' [<!ATTLIST a b CDATA \"<>\"><!ENTITY % p \"x\"> %p;<!>]  ><a/>"},
      {"a document type with an empty subset", "<!DOCTYPE a []><?p <!x> ?><a/>"},
      {"processing instructions", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?pi x?><a>1<?p?>2<b/><?q a?></a><?end?>"},
      {"non-ASCII names and texts", "<\xC3\xA9l\xC3\xA9ment \xE2\x82\xAC=\"\xF0\x9F\x98\x80\">\xE6\x97\xA5</\xC3\xA9l\xC3\xA9ment>"},
      {"names of every kind of character", "<a:b-c.d_e f:g.h-i_j0=\"1\"><_x/><X9/></a:b-c.d_e>"},
      {"siblings whose children interleave",
       "<r><a><a1/><a2>t</a2></a><b>u<b1><b11/></b1>v</b><c/><d><d1/>w<d2/></d></r>"},
      {"texts on every level", "<r>0<a>1<b>2<c>3</c>4</b>5</a>6</r>"},
      {"comments and white space outside the root", "<!-- a -->\n<a/>\n<!-- b -->\n"},
      {"long texts and values", "<a v=\"" + std::string(5000, 'v') + "&amp;\">" + std::string(70000, 't') + "&lt;" +
                                   std::string(3, '\r') + "</a>"},
      {"a large document", large},
  };
  // One index serves all cases, so each Build starts from what the previous document left behind:
  // a small text after a deep one, for instance, must not show any of the old elements.
  XmlIndex index;
  for (const auto& c : cases) EXPECT_EQ(CompareWithIndex(c.text, index), "") << c.what;
}

// No expected fault is spelled out here. The comparison demands the offset and the reason that
// CheckXml reports for the same text and limits, and an empty index afterwards.
TEST(XmlIndex, FaultsAreTheChecksFaults) {
  // Holds a byte order mark, a document type, references, a CDATA section, a comment and a
  // two-byte character, so that the cuts further down end inside each of these.
  const std::string valid =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x\">]><a v=\"1&amp;\" w='2'>t&lt;<b/>"
      "<![CDATA[c]]><!-- k --><c x=\"\xC3\xA9\">u</c>\r\n</a>";
  // `{}` keeps the default limits, and a designated initializer changes one of them. The pieces of
  // the text limit case are 12, 3 and 45: none is longer than 4 bytes, but together they have 5.
  // The NUL case gives its length of 10, as the string would otherwise end at the x.
  const struct {
    const char* what;
    std::string text;
    XmlLimits limits;
  } cases[] = {
      {"a second root", "<a/><b/>", {}},
      {"a duplicate attribute", "<a x=\"1\" y=\"2\" x=\"3\"/>", {}},
      {"an end tag that closes another element", "<a><b>t</a>", {}},
      {"an undeclared entity after decoded text", "<a v=\"&amp;\">&amp;&nbsp;</a>", {}},
      {"a NUL byte", std::string("<a>x\0y</a>", 10), {}},
      {"invalid UTF-8 in a value", "<a b=\"\xE2\x82\"/>", {}},
      {"text after the root", "<a/>x", {}},
      {"too deep", "<a><b><c/></b></a>", {.maxDepth = 2}},
      {"a value too long", "<a v=\"12345\"/>", {.maxAttributeBytes = 4}},
      {"a text too long over pieces", "<a>12<!-- -->3<![CDATA[45]]></a>", {.maxTextBytes = 4}},
      {"a document too long", "<a>1234</a>", {.maxDocumentBytes = 5}},
      {"no root element", "<!-- only -->", {}},
      {"empty", "", {}},
  };
  XmlIndex index;
  for (const auto& c : cases) EXPECT_EQ(CompareWithIndex(c.text, index, c.limits), "") << c.what;
  // Every cut of a valid document fails, or, cut after its end tag, is the same document.
  for (std::size_t size = 0; size <= valid.size(); ++size) {
    // The view is cut without a terminator; CompareWithIndex adds one to its copies, so what
    // follows the cut in `valid` is not part of the text.
    EXPECT_EQ(CompareWithIndex(std::string_view(valid).substr(0, size), index), "") << "cut at " << size;
  }
}

// Where pugixml would refuse a text, or read another document from it, the check refuses it too:
// the index must never accept what the parse it replaces did not.
TEST(XmlIndex, TheCheckRefusesWhatPugixmlWouldReadOtherwise) {
  const struct {
    const char* text;
    std::size_t offset;
    const char* reason;
  } cases[] = {
      {"<?" "?><a/>", 0, "processing instruction without a target"},
      {"<a><?,x?></a>", 3, "processing instruction without a target"},
      {"<!DOCTYPE a [<b>]><a/>", 13, "malformed markup in the document type declaration"},
      {"<!DOCTYPE a [<!-x>]><a/>", 13, "malformed markup in the document type declaration"},
      {"<!DOCTYPE a [<![IGNORE[x]]>]><a/>", 13, "malformed markup in the document type declaration"},
      {"<!DOCTYPE a [<!ELEMENT a ANY]><a/>", 29, "malformed document type declaration"},
      {"<!DOCTYPE a [ > <b/> ]><a/>", 14, "malformed document type declaration"},
  };
  for (const auto& c : cases) {
    const zephost::detail::XmlCheck check = zephost::detail::CheckXml(c.text);
    EXPECT_FALSE(check.ok) << c.text;
    EXPECT_EQ(check.offset, c.offset) << c.text;
    EXPECT_EQ(check.reason, c.reason) << c.text;
  }
}

TEST(XmlIndex, RefusesTextsItCannotAddress) {
  // Refused by its size alone: none of the bytes beyond the first is read.
  char text[2] = {'<', '\0'};
  // Widened before the addition: in 32 bits the sum would wrap to 0. It is 4294967296, one more
  // than the largest size accepted.
  const std::size_t size = std::size_t{std::numeric_limits<std::uint32_t>::max()} + 1;
  XmlIndex index;
  // The document limit is raised to the maximum so that it cannot be what refuses the text; the
  // reason below must come from the 32-bit bound.
  const zephost::detail::XmlCheck check =
      index.Build(text, size, XmlLimits{.maxDocumentBytes = std::numeric_limits<std::size_t>::max()});
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.offset, 0u);
  EXPECT_EQ(check.reason, "the document is larger than 4294967295 bytes");
  EXPECT_TRUE(index.Empty());
}

// Brackets in the text must not decide the kind of a piece. The two last pieces have the same text
// and the same position, and differ only in Cdata().
TEST(XmlIndex, PiecesKnowWhetherTheyAreCdata) {
  // Texts that begin or end like a section's brackets, and sections that hold markup.
  std::string text = "<a>[x<![CDATA[y]]>]]&gt;<b/><![CDATA[<c>]]>[<![CDATA[[]]></a>";
  XmlIndex index;
  // The index is built directly over `text`, which is therefore not const and has to live until
  // the last read.
  ASSERT_TRUE(index.Build(text.data(), text.size()).ok);
  struct Expected {
    const char* text;
    std::uint32_t before;
    bool cdata;
  };
  // Three pieces come before `<b/>` and three after it, hence the 0s and 1s. The third is written
  // `]]&gt;` and is expected decoded, as ordinary text; the last comes from the section
  // `<![CDATA[[]]>`, whose content is a single bracket.
  const Expected expected[] = {{"[x", 0, false}, {"y", 0, true}, {"]]>", 0, false},
                               {"<c>", 1, true}, {"[", 1, false}, {"[", 1, true}};
  const XmlIndex::Element& root = index.Elements()[0];
  // Has to hold before the loop, which uses the index's own count to step through `expected`.
  ASSERT_EQ(root.pieceCount, std::size(expected));
  for (std::uint32_t i = 0; i < root.pieceCount; ++i) {
    const XmlIndex::Piece& piece = index.Pieces()[root.firstPiece + i];
    EXPECT_STREQ(index.At(piece.text), expected[i].text) << i;
    EXPECT_EQ(std::uint32_t{piece.before}, expected[i].before) << i;
    EXPECT_EQ(piece.Cdata(), expected[i].cdata) << i;
  }
}

// Every regular file below the three directories is compared, whatever its extension. One that is
// not well-formed still takes part: the index must then report the same fault as the check.
TEST(XmlIndex, AgreesWithPugixmlOnTheShippedFiles) {
  const std::filesystem::path source = ZEP_SOURCE_DIR;
  std::size_t wellFormed = 0;
  XmlIndex index;
  for (const char* directory : {"fuzz/corpus/xml", "examples", "tests/data"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source / directory)) {
      if (!entry.is_regular_file()) continue;
      // Binary mode keeps CR LF as it is in the file, so that line ends reach both parsers
      // unconverted.
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      EXPECT_EQ(CompareWithIndex(text, index), "") << entry.path();
      if (zephost::detail::CheckXml(text).ok) ++wellFormed;
    }
  }
  // Without this the test would also pass if the directories held no files, or only malformed
  // ones.
  EXPECT_GT(wellFormed, 100u) << "the shipped XML files are where they were";
}

}  // namespace
