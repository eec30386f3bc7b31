#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_test_support.h"
#include "xml_test_support.h"
#include "zep/xml.h"
#include "zephost/host.h"

namespace {

using hosttest::TempDir;

using hosttest::Attribute;
using hosttest::Children;
using hosttest::ParseText;
using hosttest::Root;

class XmlTest : public ::testing::Test {
 protected:
  ZEPPtr<IZEPXMLParser> parser_ = zephost::CreateXmlParser();
};

constexpr const char* kSample =
    "<?xml version=\"1.0\"?>\n"
    "<graphml name=\"m.graphml\" empty=\"\" esc=\"a&amp;b&lt;&quot;\">\n"
    "  <key id=\"d0\"/>\n"
    "  <graph id=\"g\"/>\n"
    "  <key id=\"d1\">plain</key>\n"
    "  <key id=\"d2\">two<b>bold</b>tail</key>\n"
    "  <cdata><![CDATA[<raw> & text]]></cdata>\n"
    "  <!-- a comment -->\n"
    "</graphml>\n";

TEST_F(XmlTest, AttributesAnswerValuesOrNotFound) {
  auto document = ParseText(parser_.Get(), kSample);
  ASSERT_TRUE(document);
  IZEPXMLElement* root = Root(document.Get());
  EXPECT_STREQ(root->GetName(), "graphml");
  struct Case {
    const char* name;
    ZEPResult result;
    const char* value;
  };
  const Case cases[] = {
      {"name", S_OK, "m.graphml"},
      {"empty", S_OK, ""},  // present but empty is a value, not a missing attribute
      {"esc", S_OK, "a&b<\""},
      {"version", ZEP_E_NOT_FOUND, nullptr},
      {"NAME", ZEP_E_NOT_FOUND, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* value = "untouched";
    EXPECT_EQ(root->GetAttribute(c.name, &value), c.result);
    if (c.value == nullptr) {
      EXPECT_EQ(value, nullptr);
    } else {
      EXPECT_STREQ(value, c.value);
    }
  }
  EXPECT_EQ(root->GetAttribute(nullptr, nullptr), E_POINTER);
}

TEST_F(XmlTest, ChildListsKeepDocumentOrderAndMissingTagsAreNotFound) {
  auto document = ParseText(parser_.Get(), kSample);
  ASSERT_TRUE(document);
  IZEPXMLElement* root = Root(document.Get());

  std::vector<std::string> ids;
  for (IZEPXMLElement* key : Children(root, "key")) ids.push_back(Attribute(key, "id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"d0", "d1", "d2"}));

  std::vector<std::string> all;
  for (IZEPXMLElement* child : Children(root, nullptr)) all.push_back(child->GetName());
  EXPECT_EQ(all, (std::vector<std::string>{"key", "graph", "key", "key", "cdata"}));

  IZEPXMLElementList* list = reinterpret_cast<IZEPXMLElementList*>(0x1);
  EXPECT_EQ(root->GetChildElements("node", 0, 0, &list), ZEP_E_NOT_FOUND);
  EXPECT_EQ(list, nullptr);
  IZEPXMLElement* graph = Children(root, "graph").at(0);
  EXPECT_EQ(graph->GetChildElements("node", 0, 0, &list), ZEP_E_NOT_FOUND);  // no children at all
  EXPECT_EQ(root->GetChildElements("key", 1, 0, &list), E_INVALIDARG);
  EXPECT_EQ(root->GetChildElements("key", 0, 0, nullptr), E_POINTER);

  // The same element always comes back as the same pointer.
  EXPECT_EQ(Children(root, "key").at(1), Children(root, nullptr).at(2));
}

// Stretches of one tag at the start, in the middle and at the end of the children, broken by
// tags that begin with the same letter.
TEST_F(XmlTest, ChildListsPickTheirTagAmongLookAlikes) {
  auto document = ParseText(parser_.Get(), R"(<r><dot i="0"/><data i="1"/><data i="2"/><dat i="3"/><port i="4"/>)"
                                           R"(<data i="5"/><dot i="6"/><dot i="7"/><p i="8"/></r>)");
  ASSERT_TRUE(document);
  IZEPXMLElement* root = Root(document.Get());
  const struct {
    const char* tag;
    std::vector<std::string> indexes;
  } cases[] = {{"dot", {"0", "6", "7"}}, {"data", {"1", "2", "5"}}, {"dat", {"3"}},
               {"port", {"4"}},          {"p", {"8"}},               {"d", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    std::vector<std::string> found;
    for (IZEPXMLElement* child : Children(root, c.tag)) found.push_back(Attribute(child, "i"));
    EXPECT_EQ(found, c.indexes);
  }
}

TEST_F(XmlTest, ListCursorRewindsWithFirstAndStopsAtTheEnd) {
  auto document = ParseText(parser_.Get(), "<r><a n='1'/><a n='2'/><a n='3'/></r>");
  ASSERT_TRUE(document);
  ZEPPtr<IZEPXMLElementList> list;
  ASSERT_EQ(Root(document.Get())->GetChildElements("a", 0, 0, list.GetAddressOf()), S_OK);
  EXPECT_EQ(list->GetCount(), 3u);
  struct Step {
    bool first;
    const char* expected;  // null: S_FALSE
  };
  const Step steps[] = {{false, "1"}, {false, "2"}, {true, "1"}, {false, "2"}, {false, "3"},
                        {false, nullptr}, {false, nullptr}, {true, "1"}};
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    IZEPXMLElement* element = reinterpret_cast<IZEPXMLElement*>(0x1);
    const ZEPResult r = step.first ? list->GetFirst(&element) : list->GetNext(&element);
    if (step.expected == nullptr) {
      EXPECT_EQ(r, S_FALSE);
      EXPECT_EQ(element, nullptr);
    } else {
      ASSERT_EQ(r, S_OK);
      EXPECT_EQ(Attribute(element, "n"), step.expected);
    }
  }
  EXPECT_EQ(list->GetFirst(nullptr), E_POINTER);
}

TEST_F(XmlTest, TextAndInnerText) {
  auto document = ParseText(parser_.Get(), kSample);
  ASSERT_TRUE(document);
  IZEPXMLElement* root = Root(document.Get());
  const auto keys = Children(root, "key");
  struct Case {
    const char* what;
    IZEPXMLElement* element;
    const char* text;   // null: ZEP_E_NOT_FOUND
    const char* inner;  // null: ZEP_E_NOT_FOUND
  };
  const Case cases[] = {
      {"empty element", keys.at(0), nullptr, nullptr},
      {"plain text", keys.at(1), "plain", "plain"},
      {"mixed content", keys.at(2), "twotail", "twoboldtail"},
      {"CDATA", Children(root, "cdata").at(0), "<raw> & text", "<raw> & text"},
      {"whitespace between elements is no text", root, nullptr, "plaintwoboldtail<raw> & text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* text = "untouched";
    EXPECT_EQ(c.element->GetText(&text), c.text ? S_OK : ZEP_E_NOT_FOUND);
    if (c.text) {
      EXPECT_STREQ(text, c.text);
    } else {
      EXPECT_EQ(text, nullptr);
    }
    const char* inner = "untouched";
    EXPECT_EQ(c.element->GetInnerText(&inner), c.inner ? S_OK : ZEP_E_NOT_FOUND);
    if (c.inner) {
      EXPECT_STREQ(inner, c.inner);
    } else {
      EXPECT_EQ(inner, nullptr);
    }
  }
}

// A new text of a parsed element takes the place of its first text, wherever that stood, and the
// other texts go.
TEST_F(XmlTest, NewTextsOfParsedElementsTakeThePlaceOfTheFirst) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  auto document = ParseText(parser_.Get(),
                            "<r><a>old</a><b>two<i>bold</i>tail</b><c>two<i>bold</i>tail</c><d><i/>tail</d><e/></r>");
  ASSERT_TRUE(document);
  IZEPXMLElement* root = Root(document.Get());
  struct Case {
    const char* tag;
    const char* text;
    const char* inner;  // the inner text afterwards; null: none
  };
  const Case cases[] = {{"a", "new", "new"}, {"b", "x", "xbold"}, {"c", "", "bold"}, {"d", "x", "x"}, {"e", "y", "y"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    IZEPXMLElement* element = Children(root, c.tag).at(0);
    ASSERT_EQ(element->SetText(c.text), S_OK);
    const char* inner = nullptr;
    ASSERT_EQ(element->GetInnerText(&inner), S_OK);
    EXPECT_STREQ(inner, c.inner);
  }
  ASSERT_EQ(document->SaveFile((dir / "texts.xml").c_str()), S_OK);
  EXPECT_EQ(hosttest::ReadText(dir / "texts.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<r>\n"
            "  <a>new</a>\n"
            "  <b>x<i>bold</i>\n"
            "  </b>\n"
            "  <c>\n"
            "    <i>bold</i>\n"
            "  </c>\n"
            "  <d>\n"
            "    <i />x</d>\n"
            "  <e>y</e>\n"
            "</r>\n");
}

TEST_F(XmlTest, MalformedInputLoadsButFailsAtParse) {
  const char* cases[] = {
      "",
      "   ",
      "just text",
      "<a>",
      "<a></b>",
      "<a><b></a></b>",
      "<a x=\"1></a>",
      "<a>&#xZZ;</a><",
      "<?xml version=\"1.0\"?>",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    ZEPPtr<IZEPXMLDocument> document;
    ASSERT_EQ(parser_->LoadBuffer(text, document.GetAddressOf()), S_OK);
    IZEPXMLElement* root = reinterpret_cast<IZEPXMLElement*>(0x1);
    EXPECT_TRUE(ZEPFailed(document->GetRootElement(&root)));  // nothing before Parse
    EXPECT_EQ(root, nullptr);
    EXPECT_TRUE(ZEPFailed(document->Parse()));
    EXPECT_TRUE(ZEPFailed(document->Parse()));  // and it stays failed
    EXPECT_TRUE(ZEPFailed(document->GetRootElement(&root)));
  }
}

TEST_F(XmlTest, EntitiesAreNeverExpanded) {
  // Custom entities, nested ones (the "billion laughs") and external ones fail the parse; the
  // declarations themselves are skipped unread.
  const char* text =
      "<!DOCTYPE r [\n"
      "  <!ENTITY lol \"lol\">\n"
      "  <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      "  <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
      "  <!ENTITY secret SYSTEM \"file:///etc/passwd\">\n"
      "]>\n";
  for (const char* body : {"<r a=\"&lol3;\"/>", "<r><x>&lol3;</x></r>", "<r><y>&secret;</y></r>"}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(ParseText(parser_.Get(), (std::string(text) + body).c_str()));
  }
  auto document = ParseText(parser_.Get(), (std::string(text) + "<r><z>&amp;&#65;&#x42;</z></r>").c_str());
  ASSERT_TRUE(document);
  const char* value = nullptr;
  ASSERT_EQ(Children(Root(document.Get()), "z").at(0)->GetText(&value), S_OK);
  EXPECT_STREQ(value, "&AB");  // the predefined entity and character references do count
}

TEST_F(XmlTest, LoadFileReadsFilesGivenWithEitherSeparator) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  hosttest::WriteText(dir / "in.xml", "<doc v=\"1\"/>");
  for (const std::string& path : {dir / "in.xml", hosttest::Backslashed(dir / "in.xml")}) {
    SCOPED_TRACE(path);
    ZEPPtr<IZEPXMLDocument> document;
    ASSERT_EQ(parser_->LoadFile(path.c_str(), document.GetAddressOf()), S_OK);
    ASSERT_EQ(document->Parse(), S_OK);
    EXPECT_EQ(Attribute(Root(document.Get()), "v"), "1");
  }
  IZEPXMLDocument* missing = reinterpret_cast<IZEPXMLDocument*>(0x1);
  EXPECT_TRUE(ZEPFailed(parser_->LoadFile((dir / "absent.xml").c_str(), &missing)));
  EXPECT_EQ(missing, nullptr);
  EXPECT_TRUE(ZEPFailed(parser_->LoadFile(dir.Path().c_str(), &missing)));  // a directory
  EXPECT_EQ(parser_->LoadFile(nullptr, &missing), E_INVALIDARG);
}

// Builds <graphml name=...><key id=... attr.name=.../>...<graph>text</graph></graphml>.
ZEPPtr<IZEPXMLDocument> BuildDocument(IZEPXMLParser* parser, const char* graphText) {
  ZEPPtr<IZEPXMLDocument> document;
  EXPECT_EQ(parser->CreateDocument(document.GetAddressOf()), S_OK);
  IZEPXMLElement* root = nullptr;
  EXPECT_EQ(document->CreateElement("graphml", &root), S_OK);
  EXPECT_EQ(root->SetAttribute("name", "a&b <c> \"q\" 's'"), S_OK);
  EXPECT_EQ(document->SetRootElement(root), S_OK);
  EXPECT_EQ(root->SetAttribute("version", "1.1.17779"), S_OK);
  for (const char* id : {"d0", "d1", "d2"}) {
    IZEPXMLElement* key = nullptr;
    EXPECT_EQ(document->CreateElement("key", &key), S_OK);
    EXPECT_EQ(key->SetAttribute("id", id), S_OK);
    EXPECT_EQ(key->SetAttribute("attr.name", "x_position"), S_OK);
    EXPECT_EQ(root->AppendChild(key), S_OK);
  }
  IZEPXMLElement* graph = nullptr;
  EXPECT_EQ(document->CreateElement("graph", &graph), S_OK);
  EXPECT_EQ(graph->SetText(graphText), S_OK);
  EXPECT_EQ(root->AppendChild(graph), S_OK);
  return document;
}

TEST_F(XmlTest, SavedDocumentsReadBackAndSaveByteIdentically) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const char* text = "line one\nline <two> & \"three\" \xC3\xA4";
  auto built = BuildDocument(parser_.Get(), text);
  ASSERT_EQ(built->SaveFile((dir / "out.graphml").c_str()), S_OK);
  ASSERT_EQ(built->SaveFile(hosttest::Backslashed(dir / "again.graphml").c_str()), S_OK);
  const std::string first = hosttest::ReadText(dir / "out.graphml");
  EXPECT_EQ(first, hosttest::ReadText(dir / "again.graphml"));
  EXPECT_EQ(first.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  EXPECT_EQ(first.find("detached"), std::string::npos);

  ZEPPtr<IZEPXMLDocument> read;
  ASSERT_EQ(parser_->LoadFile((dir / "out.graphml").c_str(), read.GetAddressOf()), S_OK);
  ASSERT_EQ(read->Parse(), S_OK);
  IZEPXMLElement* root = Root(read.Get());
  EXPECT_STREQ(root->GetName(), "graphml");
  EXPECT_EQ(Attribute(root, "name"), "a&b <c> \"q\" 's'");
  EXPECT_EQ(Attribute(root, "version"), "1.1.17779");
  std::vector<std::string> ids;
  for (IZEPXMLElement* key : Children(root, "key")) ids.push_back(Attribute(key, "id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"d0", "d1", "d2"}));
  const char* graphText = nullptr;
  ASSERT_EQ(Children(root, "graph").at(0)->GetInnerText(&graphText), S_OK);
  EXPECT_STREQ(graphText, text);

  // Saving what was read gives the same bytes again.
  ASSERT_EQ(read->SaveFile((dir / "third.graphml").c_str()), S_OK);
  EXPECT_EQ(first, hosttest::ReadText(dir / "third.graphml"));
  // No temporary file is left behind.
  EXPECT_EQ(hosttest::Entries(dir.Path()), (std::vector<std::string>{"again.graphml", "out.graphml", "third.graphml"}));
}

TEST_F(XmlTest, FailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  auto document = BuildDocument(parser_.Get(), "new");
  const std::string old = "<old>precious</old>\n";

  struct Case {
    const char* what;
    std::string directory;  // where the target lives
    std::string target;
    bool readOnly;
  };
  ASSERT_EQ(::mkdir((dir / "ro").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "target_is_dir").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "target_is_dir/model.graphml").c_str(), 0755), 0);
  hosttest::WriteText(dir / "ro/model.graphml", old);
  std::vector<Case> cases = {
      {"target is a directory", dir / "target_is_dir", dir / "target_is_dir/model.graphml", false},
      {"directory does not exist", dir / "missing", dir / "missing/model.graphml", false},
  };
  // Permissions do not stop root.
  if (::geteuid() != 0) cases.push_back({"directory is read-only", dir / "ro", dir / "ro/model.graphml", true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = hosttest::Entries(c.directory);
    if (c.readOnly) {
      ASSERT_EQ(::chmod(c.directory.c_str(), 0555), 0);
    }
    EXPECT_TRUE(ZEPFailed(document->SaveFile(c.target.c_str())));
    if (c.readOnly) ::chmod(c.directory.c_str(), 0755);
    EXPECT_EQ(hosttest::Entries(c.directory), before);
  }
  EXPECT_EQ(hosttest::ReadText(dir / "ro/model.graphml"), old);
  EXPECT_EQ(hosttest::Entries(dir.Path()), (std::vector<std::string>{"ro", "target_is_dir"}));

  // A document without a root element is not written at all.
  ZEPPtr<IZEPXMLDocument> empty;
  ASSERT_EQ(parser_->CreateDocument(empty.GetAddressOf()), S_OK);
  EXPECT_TRUE(ZEPFailed(empty->SaveFile((dir / "ro/model.graphml").c_str())));
  EXPECT_EQ(hosttest::ReadText(dir / "ro/model.graphml"), old);
  // And a successful save replaces the file, keeping its permissions.
  ASSERT_EQ(::chmod((dir / "ro/model.graphml").c_str(), 0640), 0);
  ASSERT_EQ(document->SaveFile((dir / "ro/model.graphml").c_str()), S_OK);
  EXPECT_NE(hosttest::ReadText(dir / "ro/model.graphml"), old);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "ro/model.graphml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(XmlTest, SaveThatFailsMidwayKeepsTheOldFile) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string target = dir / "model.graphml";
  const std::string old = "<old>precious</old>\n";
  hosttest::WriteText(target, old);
  auto document = BuildDocument(parser_.Get(), std::string(4096, 'x').c_str());

  // A file size limit makes the write fail part-way, for root too.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const ZEPResult result = document->SaveFile(target.c_str());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_TRUE(ZEPFailed(result));
  EXPECT_EQ(hosttest::ReadText(target), old);
  EXPECT_EQ(hosttest::Entries(dir.Path()), std::vector<std::string>{"model.graphml"});
}

TEST_F(XmlTest, ElementsBelongToTheirDocument) {
  ZEPPtr<IZEPXMLDocument> document;
  ZEPPtr<IZEPXMLDocument> other;
  ASSERT_EQ(parser_->CreateDocument(document.GetAddressOf()), S_OK);
  ASSERT_EQ(parser_->CreateDocument(other.GetAddressOf()), S_OK);
  IZEPXMLElement* root = nullptr;
  IZEPXMLElement* child = nullptr;
  IZEPXMLElement* foreign = nullptr;
  ASSERT_EQ(document->CreateElement("root", &root), S_OK);
  ASSERT_EQ(document->CreateElement("child", &child), S_OK);
  ASSERT_EQ(other->CreateElement("foreign", &foreign), S_OK);

  // An element counts on its document.
  EXPECT_EQ(root->GetRefCount(), document->GetRefCount());
  EXPECT_EQ(root->AddRef(), 2u);
  EXPECT_EQ(document->GetRefCount(), 2u);
  EXPECT_EQ(root->Release(), 1u);

  const char* badNames[] = {"", "1abc", "a b", "a<b", "-x"};
  for (const char* name : badNames) {
    SCOPED_TRACE(name);
    IZEPXMLElement* element = reinterpret_cast<IZEPXMLElement*>(0x1);
    EXPECT_EQ(document->CreateElement(name, &element), E_INVALIDARG);
    EXPECT_EQ(element, nullptr);
    EXPECT_EQ(root->SetAttribute(name, "v"), E_INVALIDARG);
  }
  EXPECT_EQ(document->CreateElement(nullptr, &child), E_INVALIDARG);
  ASSERT_EQ(document->CreateElement("child", &child), S_OK);

  EXPECT_EQ(root->AppendChild(foreign), E_INVALIDARG);
  EXPECT_EQ(document->SetRootElement(foreign), E_INVALIDARG);
  EXPECT_EQ(root->AppendChild(nullptr), E_INVALIDARG);
  ASSERT_EQ(root->AppendChild(child), S_OK);
  EXPECT_EQ(child->AppendChild(root), E_INVALIDARG);  // a node cannot go below itself
  EXPECT_EQ(root->AppendChild(root), E_INVALIDARG);

  // Replacing the root detaches the old one; it stays usable.
  ASSERT_EQ(document->SetRootElement(root), S_OK);
  IZEPXMLElement* second = nullptr;
  ASSERT_EQ(document->CreateElement("second", &second), S_OK);
  ASSERT_EQ(document->SetRootElement(second), S_OK);
  IZEPXMLElement* current = nullptr;
  ASSERT_EQ(document->GetRootElement(&current), S_OK);
  EXPECT_EQ(current, second);
  EXPECT_STREQ(root->GetName(), "root");
  ASSERT_EQ(second->AppendChild(root), S_OK);
  EXPECT_EQ(Children(second, nullptr), std::vector<IZEPXMLElement*>{root});
  EXPECT_EQ(Children(root, nullptr), std::vector<IZEPXMLElement*>{child});
}

TEST_F(XmlTest, ReturnedTextsOutliveLaterChanges) {
  auto document = ParseText(parser_.Get(), "<r a=\"first\"><t>old</t></r>");
  ASSERT_TRUE(document);
  IZEPXMLElement* root = Root(document.Get());
  IZEPXMLElement* t = Children(root, "t").at(0);
  const char* attribute = nullptr;
  const char* text = nullptr;
  const char* inner = nullptr;
  ASSERT_EQ(root->GetAttribute("a", &attribute), S_OK);
  ASSERT_EQ(t->GetText(&text), S_OK);
  ASSERT_EQ(root->GetInnerText(&inner), S_OK);

  ASSERT_EQ(root->SetAttribute("a", "a much longer replacement value than before"), S_OK);
  ASSERT_EQ(t->SetText("a much longer replacement text than before"), S_OK);
  EXPECT_STREQ(attribute, "first");
  EXPECT_STREQ(text, "old");
  EXPECT_STREQ(inner, "old");

  const char* now = nullptr;
  ASSERT_EQ(root->GetAttribute("a", &now), S_OK);
  EXPECT_STREQ(now, "a much longer replacement value than before");
  ASSERT_EQ(root->GetInnerText(&now), S_OK);
  EXPECT_STREQ(now, "a much longer replacement text than before");
  ASSERT_EQ(t->SetText(""), S_OK);
  EXPECT_EQ(t->GetText(&now), ZEP_E_NOT_FOUND);
  EXPECT_EQ(t->SetText(nullptr), E_INVALIDARG);
}

TEST_F(XmlTest, ListsKeepTheirDocumentAlive) {
  ZEPPtr<IZEPXMLElementList> list;
  {
    auto document = ParseText(parser_.Get(), "<r><a>x</a></r>");
    ASSERT_TRUE(document);
    ASSERT_EQ(Root(document.Get())->GetChildElements("a", 0, 0, list.GetAddressOf()), S_OK);
  }
  IZEPXMLElement* a = nullptr;
  ASSERT_EQ(list->GetFirst(&a), S_OK);
  const char* text = nullptr;
  ASSERT_EQ(a->GetText(&text), S_OK);
  EXPECT_STREQ(text, "x");
}

TEST_F(XmlTest, DocumentStatesRefuseWhatMakesNoSense) {
  ZEPPtr<IZEPXMLDocument> loaded;
  ASSERT_EQ(parser_->LoadBuffer("<r/>", loaded.GetAddressOf()), S_OK);
  IZEPXMLElement* element = nullptr;
  EXPECT_TRUE(ZEPFailed(loaded->CreateElement("x", &element)));  // no tree before Parse
  ASSERT_EQ(loaded->Parse(), S_OK);
  IZEPXMLElement* root = Root(loaded.Get());
  EXPECT_EQ(loaded->Parse(), S_OK);  // again: nothing changes
  EXPECT_EQ(Root(loaded.Get()), root);

  ZEPPtr<IZEPXMLDocument> created;
  ASSERT_EQ(parser_->CreateDocument(created.GetAddressOf()), S_OK);
  EXPECT_EQ(created->GetRootElement(&element), ZEP_E_NOT_FOUND);
  EXPECT_EQ(created->Parse(), S_OK);
  EXPECT_EQ(parser_->LoadBuffer(nullptr, created.ReleaseAndGetAddressOf()), E_INVALIDARG);
  EXPECT_EQ(parser_->CreateDocument(nullptr), E_POINTER);
}

// Every text answer stays what it was, whatever later changes do to the tree: a replacement that
// is shorter than, as long as or longer than the old text, an emptied one, and texts that were
// themselves set through the interface.
TEST_F(XmlTest, HandedOutTextsSurviveEveryKindOfChange) {
  // Set texts this long have memory of their own, which a change frees.
  const std::string longAttribute(40'000, 'q');
  const std::string longText(40'000, 'p');
  enum class Target { Attribute, Text, InnerText };
  struct Case {
    const char* what;
    Target target;
    const char* setFirst;  // set through the interface before the first read; null: as parsed
    const char* replacement;
  };
  const Case cases[] = {
      {"parsed attribute, shorter value", Target::Attribute, nullptr, "x"},
      {"parsed attribute, value of the same length", Target::Attribute, nullptr, "ORIGINAL VALUE"},
      {"parsed attribute, longer value", Target::Attribute, nullptr, "a value much longer than the original"},
      {"parsed attribute, empty value", Target::Attribute, nullptr, ""},
      {"set attribute, shorter value", Target::Attribute, "a value that was set", "y"},
      {"long set attribute, shorter value", Target::Attribute, longAttribute.c_str(), "y"},
      {"parsed text, shorter text", Target::Text, nullptr, "z"},
      {"parsed text, emptied", Target::Text, nullptr, ""},
      {"set text, shorter text", Target::Text, "a text that was set", "w"},
      {"long set text, shorter text", Target::Text, longText.c_str(), "w"},
      {"inner text of the parent, shorter child text", Target::InnerText, nullptr, "v"},
      {"inner text of the parent, set child text", Target::InnerText, "a set text", "u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto document = ParseText(parser_.Get(), "<r a=\"original value\"><t>original text</t></r>");
    ASSERT_TRUE(document);
    IZEPXMLElement* root = Root(document.Get());
    IZEPXMLElement* t = Children(root, "t").at(0);
    auto change = [&](const char* value) {
      return c.target == Target::Attribute ? root->SetAttribute("a", value) : t->SetText(value);
    };
    auto read = [&](const char** out) {
      switch (c.target) {
        case Target::Attribute:
          return root->GetAttribute("a", out);
        case Target::Text:
          return t->GetText(out);
        case Target::InnerText:
          return root->GetInnerText(out);
      }
      return E_FAIL;
    };
    if (c.setFirst != nullptr) {
      ASSERT_EQ(change(c.setFirst), S_OK);
    }
    const std::string expected =
        c.setFirst != nullptr ? c.setFirst : (c.target == Target::Attribute ? "original value" : "original text");

    const char* before = nullptr;
    const char* again = nullptr;
    ASSERT_EQ(read(&before), S_OK);
    ASSERT_EQ(read(&again), S_OK);
    EXPECT_EQ(again, before);  // reading again hands out the same text
    ASSERT_EQ(change(c.replacement), S_OK);
    // Whatever the change freed is likely to be taken and written over now.
    const std::string scribble(expected.size(), '#');
    EXPECT_EQ(before, expected);

    const char* now = nullptr;
    if (*c.replacement == '\0' && c.target != Target::Attribute) {
      EXPECT_EQ(read(&now), ZEP_E_NOT_FOUND);
    } else {
      ASSERT_EQ(read(&now), S_OK);
      EXPECT_STREQ(now, c.replacement);
    }
    EXPECT_EQ(before, expected);
  }
}

// A replaced attribute keeps its place, and an attribute set twice is there once.
TEST_F(XmlTest, AttributesAreReplacedInPlaceAndNeverRepeated) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  auto parsed = ParseText(parser_.Get(), "<r a=\"1\" b=\"2\" c=\"3\"/>");
  ASSERT_TRUE(parsed);
  ASSERT_EQ(Root(parsed.Get())->SetAttribute("b", "x"), S_OK);
  ASSERT_EQ(parsed->SaveFile((dir / "parsed.xml").c_str()), S_OK);
  EXPECT_NE(hosttest::ReadText(dir / "parsed.xml").find("a=\"1\" b=\"x\" c=\"3\""), std::string::npos);

  // More names than an element can tell apart without looking: each one is set, then replaced.
  ZEPPtr<IZEPXMLDocument> built;
  ASSERT_EQ(parser_->CreateDocument(built.GetAddressOf()), S_OK);
  IZEPXMLElement* root = nullptr;
  ASSERT_EQ(built->CreateElement("r", &root), S_OK);
  ASSERT_EQ(built->SetRootElement(root), S_OK);
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back(std::string("n").append(std::to_string(i)));
  auto newValue = [](const std::string& name) { return std::string("new").append(name); };
  for (const std::string& name : names) ASSERT_EQ(root->SetAttribute(name.c_str(), "old"), S_OK);
  for (const std::string& name : names) ASSERT_EQ(root->SetAttribute(name.c_str(), newValue(name).c_str()), S_OK);
  ASSERT_EQ(built->SaveFile((dir / "built.xml").c_str()), S_OK);
  const std::string saved = hosttest::ReadText(dir / "built.xml");
  EXPECT_EQ(saved.find("old"), std::string::npos);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string assignment = std::string(" ").append(name).append("=");
    const std::size_t at = saved.find(std::string(assignment).append("\"").append(newValue(name)).append("\""));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(saved.find(assignment, at + 1), std::string::npos);
    EXPECT_EQ(Attribute(root, name.c_str()), newValue(name));
  }
}

// Attributes asked for in any order, across elements and around a replacement, answer as a
// search from the first attribute does.
TEST_F(XmlTest, AttributesAnswerInAnyOrder) {
  auto parsed = ParseText(parser_.Get(), "<r a=\"1\" b=\"2\" c=\"3\" d=\"4\"><e x=\"9\" a=\"8\"/></r>");
  ASSERT_TRUE(parsed);
  IZEPXMLElement* r = Root(parsed.Get());
  IZEPXMLElement* e = Children(r, "e").at(0);
  struct Step {
    IZEPXMLElement* element;
    const char* name;
    const char* value;  // null: not found
  };
  const Step steps[] = {{r, "c", "3"}, {r, "a", "1"}, {r, "b", "2"}, {r, "d", "4"}, {r, "d", "4"}, {r, "z", nullptr},
                        {r, "b", "2"}, {e, "a", "8"}, {r, "c", "3"}, {e, "x", "9"}, {e, "a", "8"}, {e, "b", nullptr}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(Attribute(step.element, step.name), step.value != nullptr ? step.value : "<missing>");
  }
  // A replaced attribute takes the old one's place; the hint must not lead to the old one.
  EXPECT_EQ(Attribute(r, "b"), "2");
  ASSERT_EQ(r->SetAttribute("b", "20"), S_OK);
  for (const char* name : {"c", "b", "a", "b", "d"}) {
    SCOPED_TRACE(name);
    const std::string expected = std::string(name) == "b" ? "20" : std::string(1, static_cast<char>('1' + (name[0] - 'a')));
    EXPECT_EQ(Attribute(r, name), expected);
  }
}

// A created element holds what is set on it before it is appended anywhere, in whatever order
// the calls come: the saved document is the same as when every element had been in place from
// the start, also when something is read back from an element first.
TEST_F(XmlTest, CreatedElementsKeepWhatIsSetBeforeTheyAreAppended) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  ZEPPtr<IZEPXMLDocument> document;
  ASSERT_EQ(parser_->CreateDocument(document.GetAddressOf()), S_OK);
  IZEPXMLElement* root = nullptr;
  ASSERT_EQ(document->CreateElement("root", &root), S_OK);
  ASSERT_EQ(root->SetAttribute("name", "r"), S_OK);
  ASSERT_EQ(document->SetRootElement(root), S_OK);

  // Attributes set, one replaced in its place, and a text replaced.
  IZEPXMLElement* data = nullptr;
  ASSERT_EQ(document->CreateElement("data", &data), S_OK);
  EXPECT_STREQ(data->GetName(), "data");
  ASSERT_EQ(data->SetAttribute("key", "d0"), S_OK);
  ASSERT_EQ(data->SetAttribute("extra", "1"), S_OK);
  ASSERT_EQ(data->SetAttribute("key", "d1"), S_OK);
  ASSERT_EQ(data->SetText("first"), S_OK);
  ASSERT_EQ(data->SetText("second & <last>"), S_OK);
  ASSERT_EQ(root->AppendChild(data), S_OK);

  // A parent that is itself not placed yet gets its children, then goes in place.
  IZEPXMLElement* node = nullptr;
  ASSERT_EQ(document->CreateElement("node", &node), S_OK);
  ASSERT_EQ(node->SetAttribute("id", "n1"), S_OK);
  for (const char* key : {"d2", "d3"}) {
    IZEPXMLElement* value = nullptr;
    ASSERT_EQ(document->CreateElement("data", &value), S_OK);
    ASSERT_EQ(value->SetAttribute("key", key), S_OK);
    ASSERT_EQ(value->SetText(key), S_OK);
    ASSERT_EQ(node->AppendChild(value), S_OK);
  }
  IZEPXMLElement* port = nullptr;
  ASSERT_EQ(document->CreateElement("port", &port), S_OK);
  ASSERT_EQ(port->SetAttribute("name", "in"), S_OK);
  ASSERT_EQ(port->SetText(""), S_OK);
  ASSERT_EQ(node->AppendChild(port), S_OK);
  ASSERT_EQ(root->AppendChild(node), S_OK);

  // Read back before it is appended: the answers are what was set, and stay valid.
  IZEPXMLElement* edge = nullptr;
  ASSERT_EQ(document->CreateElement("edge", &edge), S_OK);
  ASSERT_EQ(edge->SetAttribute("id", "e1"), S_OK);
  ASSERT_EQ(edge->SetText("t"), S_OK);
  const char* id = nullptr;
  ASSERT_EQ(edge->GetAttribute("id", &id), S_OK);
  const char* text = nullptr;
  ASSERT_EQ(edge->GetText(&text), S_OK);
  IZEPXMLElementList* none = nullptr;
  EXPECT_EQ(edge->GetChildElements(nullptr, 0, 0, &none), ZEP_E_NOT_FOUND);
  ASSERT_EQ(edge->SetAttribute("source", "n1"), S_OK);
  ASSERT_EQ(root->AppendChild(edge), S_OK);
  EXPECT_STREQ(id, "e1");
  EXPECT_STREQ(text, "t");

  // One never appended is not saved; one that becomes the root is.
  IZEPXMLElement* loose = nullptr;
  ASSERT_EQ(document->CreateElement("loose", &loose), S_OK);
  ASSERT_EQ(loose->SetAttribute("id", "x"), S_OK);

  ASSERT_EQ(document->SaveFile((dir / "built.xml").c_str()), S_OK);
  EXPECT_EQ(hosttest::ReadText(dir / "built.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<root name=\"r\">\n"
            "  <data key=\"d1\" extra=\"1\">second &amp; &lt;last&gt;</data>\n"
            "  <node id=\"n1\">\n"
            "    <data key=\"d2\">d2</data>\n"
            "    <data key=\"d3\">d3</data>\n"
            "    <port name=\"in\" />\n"
            "  </node>\n"
            "  <edge id=\"e1\" source=\"n1\">t</edge>\n"
            "</root>\n");
  EXPECT_EQ(Children(root, nullptr), (std::vector<IZEPXMLElement*>{data, node, edge}));
  EXPECT_EQ(Children(node, "data").size(), 2u);
  EXPECT_EQ(Attribute(data, "key"), "d1");

  IZEPXMLElement* other = nullptr;
  ASSERT_EQ(document->CreateElement("other", &other), S_OK);
  ASSERT_EQ(other->SetAttribute("v", "2"), S_OK);
  ASSERT_EQ(document->SetRootElement(other), S_OK);
  ASSERT_EQ(document->SaveFile((dir / "other.xml").c_str()), S_OK);
  EXPECT_EQ(hosttest::ReadText(dir / "other.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<other v=\"2\" />\n");
}

// Built documents, saved as they were built and saved again once reading them has given every
// element its tree node, are byte for byte what pugixml prints for a tree built alongside with the
// same steps: attributes set and replaced, texts set, replaced and cleared before and after
// children, elements appended in any order or left detached, names and values of every kind.
TEST_F(XmlTest, BuiltDocumentsSaveAsPugixmlPrintsThem) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const char* const tags[] = {"a", "data", "node", "x-y.z", "n:s", "_u"};
  const char* const names[] = {"id", "key", "v", "attr.name", "w"};
  const char* const values[] = {"",      "plain", "a&b",      "<tag>",  "\"q\"",      "'s'",  "tab\there",
                                "line\nx", "cr\rx", "\x01\x1f", "\xC3\xA4", "\xE2\x82\xAC", ">",    "]]>"};
  std::mt19937 random(7);
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    ZEPPtr<IZEPXMLDocument> document;
    ASSERT_EQ(parser_->CreateDocument(document.GetAddressOf()), S_OK);
    pugi::xml_document mirror;
    // Each element with its mirror node; detached mirrors wait under a node of their own.
    using Built = std::pair<IZEPXMLElement*, pugi::xml_node>;
    pugi::xml_node detached = mirror.append_child("detached");
    std::vector<Built> placed;
    std::vector<Built> loose;
    const auto create = [&] {
      const char* tag = tags[pick(std::size(tags))];
      IZEPXMLElement* element = nullptr;
      EXPECT_EQ(document->CreateElement(tag, &element), S_OK);
      return std::make_pair(element, detached.append_child(tag));
    };
    const auto append = [](Built parent, const Built& child) {
      ASSERT_EQ(parent.first->AppendChild(child.first), S_OK);
      ASSERT_TRUE(parent.second.append_move(child.second));
    };
    const auto setAttribute = [&](const Built& target) {
      const char* name = names[pick(std::size(names))];
      const char* value = values[pick(std::size(values))];
      ASSERT_EQ(target.first->SetAttribute(name, value), S_OK);
      pugi::xml_node node = target.second;
      (node.attribute(name) ? node.attribute(name) : node.append_attribute(name)).set_value(value);
    };
    const auto setText = [&](const Built& target) {
      const char* text = values[pick(std::size(values))];
      ASSERT_EQ(target.first->SetText(text), S_OK);
      pugi::xml_node node = target.second;
      pugi::xml_node old = node.first_child();
      while (old && old.type() != pugi::node_pcdata) old = old.next_sibling();
      if (*text == '\0') {
        if (old) node.remove_child(old);
      } else {
        (old ? old : node.append_child(pugi::node_pcdata)).set_value(text);
      }
    };

    // Most rounds set texts only where they can come before the children.
    const bool textsAnywhere = round % 3 == 0;
    const auto textComesFirst = [](pugi::xml_node node) {
      return !node.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }) ||
             node.find_child([](pugi::xml_node n) { return n.type() == pugi::node_pcdata; });
    };
    const auto root = create();
    ASSERT_EQ(document->SetRootElement(root.first), S_OK);
    ASSERT_TRUE(mirror.append_move(root.second));
    placed.push_back(root);
    const auto build = [&](int steps) {
      for (int step = 0; step < steps; ++step) {
        switch (pick(6)) {
          case 0:
          case 1: {
            // A new element, given something first or not, then appended to a placed one or
            // kept back to be appended later, subtree and all.
            auto made = create();
            if (pick(2) == 0) setAttribute(made);
            if (pick(3) == 0) setText(made);
            if (pick(4) == 0) {
              loose.push_back(made);
              break;
            }
            append(placed[pick(placed.size())], made);
            placed.push_back(made);
            break;
          }
          case 2:
            if (!loose.empty()) {
              // A loose element takes one of the others below it, or goes into the tree.
              const std::size_t at = pick(loose.size());
              const auto chosen = loose[at];
              loose.erase(loose.begin() + static_cast<std::ptrdiff_t>(at));
              if (!loose.empty() && pick(2) == 0) {
                append(loose[pick(loose.size())], chosen);
              } else {
                append(placed[pick(placed.size())], chosen);
                placed.push_back(chosen);
              }
            }
            break;
          case 3:
          case 4:
            setAttribute(placed[pick(placed.size())]);
            break;
          default: {
            const auto& target = placed[pick(placed.size())];
            if (textsAnywhere || textComesFirst(target.second)) setText(target);
            break;
          }
        }
      }
    };
    const auto printed = [&] {
      std::ostringstream text;
      text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
      mirror.document_element().next_sibling().print(text, "  ", pugi::format_indent, pugi::encoding_utf8);
      return text.str();
    };
    // One round builds a document of megabytes, whose stores grow well past their first blocks.
    build(round == 1 ? 200'000 : 120);
    const std::string expected = printed();
    ASSERT_EQ(document->SaveFile((dir / "built.xml").c_str()), S_OK);
    EXPECT_EQ(hosttest::ReadText(dir / "built.xml"), expected);
    // Reading gives the tree its nodes; it saves the same.
    EXPECT_STREQ(Root(document.Get())->GetName(), root.second.name());
    std::size_t elementChildren = 0;
    for (const pugi::xml_node child : root.second.children())
      elementChildren += child.type() == pugi::node_element ? 1 : 0;
    EXPECT_EQ(Children(root.first, nullptr).size(), elementChildren);
    ASSERT_EQ(document->SaveFile((dir / "read.xml").c_str()), S_OK);
    EXPECT_EQ(hosttest::ReadText(dir / "read.xml"), expected);
    // New elements go below elements that have their nodes.
    build(40);
    ASSERT_EQ(document->SaveFile((dir / "grown.xml").c_str()), S_OK);
    EXPECT_EQ(hosttest::ReadText(dir / "grown.xml"), printed());
  }
}

// A document and a pugixml tree built alongside it with the same steps.
class MirroredBuild {
 public:
  using Built = std::pair<IZEPXMLElement*, pugi::xml_node>;

  explicit MirroredBuild(IZEPXMLParser* parser) {
    EXPECT_EQ(parser->CreateDocument(document_.GetAddressOf()), S_OK);
    detached_ = mirror_.append_child("detached");
  }

  IZEPXMLDocument* Document() const { return document_.Get(); }

  Built Create(const char* tag) {
    IZEPXMLElement* element = nullptr;
    EXPECT_EQ(document_->CreateElement(tag, &element), S_OK);
    return {element, detached_.append_child(tag)};
  }
  void SetRoot(const Built& root) {
    ASSERT_EQ(document_->SetRootElement(root.first), S_OK);
    ASSERT_TRUE(mirror_.append_move(root.second));
  }
  static void Append(Built parent, const Built& child) {
    ASSERT_EQ(parent.first->AppendChild(child.first), S_OK);
    ASSERT_TRUE(parent.second.append_move(child.second));
  }
  static void SetAttribute(const Built& target, const char* name, const char* value) {
    ASSERT_EQ(target.first->SetAttribute(name, value), S_OK);
    pugi::xml_node node = target.second;
    (node.attribute(name) ? node.attribute(name) : node.append_attribute(name)).set_value(value);
  }
  // Where the element has a text already, or no element children.
  static void SetText(const Built& target, const char* text) {
    ASSERT_EQ(target.first->SetText(text), S_OK);
    pugi::xml_node node = target.second;
    pugi::xml_node old = node.find_child([](pugi::xml_node n) { return n.type() == pugi::node_pcdata; });
    if (*text == '\0') {
      if (old) node.remove_child(old);
    } else {
      (old ? old : node.append_child(pugi::node_pcdata)).set_value(text);
    }
  }
  std::string Printed() const {
    std::ostringstream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    mirror_.document_element().next_sibling().print(text, "  ", pugi::format_indent, pugi::encoding_utf8);
    return text.str();
  }

 private:
  ZEPPtr<IZEPXMLDocument> document_;
  pugi::xml_document mirror_;
  pugi::xml_node detached_;  // detached mirrors wait below it
};

// Documents built as writers build them, each element appended below one on the rightmost path
// and given its attributes and text before its children, save as pugixml prints the same tree;
// so do those that then leave that order once (an attribute or text on an element closed
// already, a child below one off the path, a read, a move, a new document element) and go on.
TEST_F(XmlTest, DocumentsBuiltInOrderSaveAsPugixmlPrintsThem) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const char* const tags[] = {"graph", "node", "data", "port", "x-y.z", "n:s"};
  // Few names, so that attributes are often set again.
  const char* const names[] = {"id", "key", "name", "type", "offset", "data_type", "a.b"};
  const char* const values[] = {"",    "plain", "a&b",  "<tag>", "\"q\"", "tab\there", "line\nx",
                                "cr\rx", "\x01\x1f", "\xC3\xA4", ">",     "]]>",       "x'y"};
  std::mt19937 random(11);
  const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    MirroredBuild build(parser_.Get());
    using Built = MirroredBuild::Built;
    struct Placed {
      Built built;
      bool hasText = false;
      bool hasChildren = false;
    };
    std::vector<Placed> placed;  // every element in the tree
    std::vector<std::size_t> path;  // the rightmost path, as places in `placed`
    const auto value = [&] { return values[pick(std::size(values))]; };
    const auto name = [&] { return names[pick(std::size(names))]; };
    const auto create = [&] { return build.Create(tags[pick(std::size(tags))]); };
    Placed root{create()};
    MirroredBuild::SetAttribute(root.built, "name", "m.graphml");
    build.SetRoot(root.built);
    placed.push_back(root);
    path.push_back(0);
    // Each round leaves the order at one step of its own, or never.
    const int steps = round == 1 ? 150'000 : 200;
    const int leave = round % 4 == 0 ? -1 : static_cast<int>(pick(static_cast<std::size_t>(steps)));
    for (int step = 0; step < steps; ++step) {
      Placed& last = placed[path.back()];
      if (step == leave) {
        Placed& any = placed[pick(placed.size())];
        switch (round % 8) {
          case 1:
            MirroredBuild::SetAttribute(any.built, name(), value());
            break;
          case 2:
            if (any.hasText || !any.hasChildren) MirroredBuild::SetText(any.built, value());
            break;
          case 3: {
            const Placed child{create()};
            MirroredBuild::Append(any.built, child.built);
            placed.push_back(child);
            break;
          }
          case 5: {
            const char* read = nullptr;
            EXPECT_NE(any.built.first->GetAttribute("id", &read), E_OUTOFMEMORY);
            EXPECT_EQ(Children(root.built.first, nullptr).size(),
                      static_cast<std::size_t>(std::count_if(root.built.second.begin(), root.built.second.end(),
                                                             [](pugi::xml_node n) { return n.type() == pugi::node_element; })));
            break;
          }
          case 6:
            // A subtree moves to the end of the document element.
            if (&any != &placed[0]) MirroredBuild::Append(placed[0].built, any.built);
            break;
          default: {
            // The tree so far goes below a new document element.
            Placed top{create()};
            build.SetRoot(top.built);
            MirroredBuild::Append(top.built, placed[0].built);
            placed.insert(placed.begin(), top);
            root = top;
            break;
          }
        }
        // On from the new end of the document.
        path.assign(1, 0);
        for (pugi::xml_node node = placed[0].built.second.last_child(); node; node = node.last_child()) {
          if (node.type() != pugi::node_element) break;
          const auto found = std::find_if(placed.begin(), placed.end(), [&](const Placed& p) { return p.built.second == node; });
          path.push_back(static_cast<std::size_t>(found - placed.begin()));
        }
        continue;
      }
      switch (pick(7)) {
        case 0:
        case 1:
          if (!last.hasChildren && !last.hasText) MirroredBuild::SetAttribute(last.built, name(), value());
          break;
        case 2:
          if (!last.hasChildren && !last.hasText) {
            const char* text = value();
            MirroredBuild::SetText(last.built, text);
            last.hasText = *text != '\0';
          }
          break;
        default: {
          // A new element, given its attributes (and now and then a child) before or after it is
          // appended below an element of the path.
          Placed child{create()};
          const bool first = pick(2) == 0;
          if (first) {
            for (std::size_t i = pick(4); i > 0; --i) MirroredBuild::SetAttribute(child.built, name(), value());
            if (pick(8) == 0) {
              const Placed grandchild{create()};
              MirroredBuild::SetAttribute(grandchild.built, name(), value());
              MirroredBuild::Append(child.built, grandchild.built);
              child.hasChildren = true;
              placed.push_back(grandchild);
            }
          }
          const std::size_t depth = pick(path.size());
          path.resize(depth + 1);
          MirroredBuild::Append(placed[path.back()].built, child.built);
          placed[path.back()].hasChildren = true;
          placed.push_back(child);
          path.push_back(placed.size() - 1);
          if (!first) {
            for (std::size_t i = pick(4); i > 0; --i) MirroredBuild::SetAttribute(child.built, name(), value());
          }
          break;
        }
      }
    }
    const std::string expected = build.Printed();
    ASSERT_EQ(build.Document()->SaveFile((dir / "built.xml").c_str()), S_OK);
    EXPECT_EQ(hosttest::ReadText(dir / "built.xml"), expected);
    // Read back, then saved again.
    EXPECT_STREQ(placed.back().built.first->GetName(), placed.back().built.second.name());
    const char* id = nullptr;
    const ZEPResult found = placed.back().built.first->GetAttribute("id", &id);
    const pugi::xml_attribute mirrored = placed.back().built.second.attribute("id");
    ASSERT_EQ(found, mirrored ? S_OK : ZEP_E_NOT_FOUND);
    if (mirrored) {
      EXPECT_STREQ(id, mirrored.value());
    }
    ASSERT_EQ(build.Document()->SaveFile((dir / "read.xml").c_str()), S_OK);
    EXPECT_EQ(hosttest::ReadText(dir / "read.xml"), expected);
  }
}

// Draft elements refuse to go below themselves, and a draft document element appended below
// another element is no longer the document element.
TEST_F(XmlTest, BuiltElementsRefuseToGoBelowThemselves) {
  ZEPPtr<IZEPXMLDocument> document;
  ASSERT_EQ(parser_->CreateDocument(document.GetAddressOf()), S_OK);
  IZEPXMLElement* a = nullptr;
  IZEPXMLElement* b = nullptr;
  IZEPXMLElement* c = nullptr;
  ASSERT_EQ(document->CreateElement("a", &a), S_OK);
  ASSERT_EQ(document->CreateElement("b", &b), S_OK);
  ASSERT_EQ(document->CreateElement("c", &c), S_OK);
  EXPECT_EQ(a->AppendChild(a), E_INVALIDARG);
  ASSERT_EQ(a->AppendChild(b), S_OK);
  ASSERT_EQ(b->AppendChild(c), S_OK);
  ASSERT_EQ(document->SetRootElement(a), S_OK);
  EXPECT_EQ(c->AppendChild(a), E_INVALIDARG);
  EXPECT_EQ(b->AppendChild(a), E_INVALIDARG);
  IZEPXMLElement* root = nullptr;
  ASSERT_EQ(document->GetRootElement(&root), S_OK);
  EXPECT_EQ(root, a);

  IZEPXMLElement* top = nullptr;
  ASSERT_EQ(document->CreateElement("top", &top), S_OK);
  ASSERT_EQ(top->AppendChild(a), S_OK);
  EXPECT_EQ(document->GetRootElement(&root), ZEP_E_NOT_FOUND);
  EXPECT_EQ(document->SaveFile("unused.xml"), E_UNEXPECTED);
  ASSERT_EQ(document->SetRootElement(top), S_OK);
  EXPECT_EQ(Children(top, nullptr), std::vector<IZEPXMLElement*>{a});
  EXPECT_EQ(Children(b, "c"), std::vector<IZEPXMLElement*>{c});
}

// Listings of a parsed tree stay true to it while elements move, and every element keeps its one
// pointer; a list already handed out is a snapshot.
TEST_F(XmlTest, ChildListsFollowMovesAndKeepIdentities) {
  auto document = ParseText(parser_.Get(), "<r><a n=\"1\"/><b><x/><y/></b><a n=\"2\"/></r>");
  ASSERT_TRUE(document);
  IZEPXMLElement* r = Root(document.Get());
  const auto all = Children(r, nullptr);
  ASSERT_EQ(all.size(), 3u);
  IZEPXMLElement* a1 = all[0];
  IZEPXMLElement* b = all[1];
  IZEPXMLElement* a2 = all[2];
  EXPECT_EQ(Children(r, "a"), (std::vector<IZEPXMLElement*>{a1, a2}));
  EXPECT_EQ(Children(r, "b"), std::vector<IZEPXMLElement*>{b});
  const auto xy = Children(b, nullptr);
  ASSERT_EQ(xy.size(), 2u);
  IZEPXMLElement* x = xy[0];
  IZEPXMLElement* y = xy[1];
  ZEPPtr<IZEPXMLElementList> snapshot;
  ASSERT_EQ(r->GetChildElements(nullptr, 0, 0, snapshot.GetAddressOf()), S_OK);

  // A child leaves a parent that was listed.
  ASSERT_EQ(a1->AppendChild(x), S_OK);
  EXPECT_EQ(Children(b, nullptr), std::vector<IZEPXMLElement*>{y});
  EXPECT_EQ(Children(a1, nullptr), std::vector<IZEPXMLElement*>{x});
  EXPECT_EQ(Children(r, nullptr), (std::vector<IZEPXMLElement*>{a1, b, a2}));

  // A child of a listed parent becomes the document element; the old one is detached.
  ASSERT_EQ(document->SetRootElement(a2), S_OK);
  EXPECT_EQ(Root(document.Get()), a2);
  EXPECT_EQ(Children(r, nullptr), (std::vector<IZEPXMLElement*>{a1, b}));
  EXPECT_EQ(Attribute(a2, "n"), "2");

  // Appending to a listed parent.
  IZEPXMLElement* c = nullptr;
  ASSERT_EQ(document->CreateElement("c", &c), S_OK);
  ASSERT_EQ(r->AppendChild(c), S_OK);
  EXPECT_EQ(Children(r, nullptr), (std::vector<IZEPXMLElement*>{a1, b, c}));
  EXPECT_EQ(snapshot->GetCount(), 3u);
  IZEPXMLElement* first = nullptr;
  ASSERT_EQ(snapshot->GetFirst(&first), S_OK);
  EXPECT_EQ(first, a1);

  // A parsed element with its subtree moves under a created one, and the detached old root goes
  // back into the tree.
  ASSERT_EQ(c->AppendChild(b), S_OK);
  EXPECT_EQ(Children(c, nullptr), std::vector<IZEPXMLElement*>{b});
  EXPECT_EQ(Children(b, nullptr), std::vector<IZEPXMLElement*>{y});
  ASSERT_EQ(a2->AppendChild(r), S_OK);
  EXPECT_EQ(Children(a2, nullptr), std::vector<IZEPXMLElement*>{r});
  EXPECT_EQ(Children(r, nullptr), (std::vector<IZEPXMLElement*>{a1, c}));
}

// Enough elements to fill many blocks of wrappers: one parent listed while its children are as
// parsed (more of them than a block holds), one whose children are looked up one by one after
// a change, while the index of the document grows.
TEST_F(XmlTest, LargeDocumentsKeepEveryElementsIdentity) {
  constexpr int kCount = 70'000;
  std::string items;
  for (int i = 0; i < kCount; ++i) items.append("<i n=\"").append(std::to_string(i)).append("\"><j/>text</i>");
  const std::string text = std::string("<r><p>").append(items).append("</p><q>").append(items).append("</q></r>");
  auto document = ParseText(parser_.Get(), text.c_str());
  ASSERT_TRUE(document);
  IZEPXMLElement* r = Root(document.Get());
  IZEPXMLElement* p = Children(r, "p").at(0);
  IZEPXMLElement* q = Children(r, "q").at(0);
  IZEPXMLElement* extra = nullptr;
  ASSERT_EQ(document->CreateElement("extra", &extra), S_OK);
  ASSERT_EQ(q->AppendChild(extra), S_OK);

  for (IZEPXMLElement* parent : {p, q}) {
    SCOPED_TRACE(parent->GetName());
    const auto listed = Children(parent, "i");
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(Children(parent, "i"), listed);
    std::vector<IZEPXMLElement*> inner;
    for (IZEPXMLElement* item : listed) inner.push_back(Children(item, "j").at(0));
    for (int i : {0, 1, kCount / 2, kCount - 1}) {
      EXPECT_EQ(Attribute(listed[i], "n"), std::to_string(i));
      EXPECT_EQ(Children(listed[i], nullptr), std::vector<IZEPXMLElement*>{inner[i]});
      const char* value = nullptr;
      ASSERT_EQ(listed[i]->GetInnerText(&value), S_OK);
      EXPECT_STREQ(value, "text");
    }
    // One of the oldest wrappers moves under the newest element.
    IZEPXMLElement* holder = nullptr;
    ASSERT_EQ(document->CreateElement("holder", &holder), S_OK);
    ASSERT_EQ(holder->AppendChild(listed[0]), S_OK);
    const auto rest = Children(parent, "i");
    ASSERT_EQ(rest.size(), static_cast<std::size_t>(kCount - 1));
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), listed.begin() + 1));
    EXPECT_EQ(Children(holder, nullptr), std::vector<IZEPXMLElement*>{listed[0]});
  }
}

// Files of every size, and files whose size is not known in advance, are read whole; texts of
// megabytes are written and read back unchanged.
TEST_F(XmlTest, FilesOfAnySizeReadAndWriteWhole) {
  TempDir dir;
  ASSERT_TRUE(dir.Ok());
  std::string large;
  for (int i = 0; large.size() < 3'000'000; ++i) large += "line " + std::to_string(i) + " <&> \"\xC3\xA4\"\n";
  auto built = BuildDocument(parser_.Get(), large.c_str());
  ASSERT_EQ(built->SaveFile((dir / "large.graphml").c_str()), S_OK);

  const std::string small = "<doc>" + std::string(64 * 1024 - 11, 's') + "</doc>";  // exactly 64 KiB
  ASSERT_EQ(small.size(), 64u * 1024);
  hosttest::WriteText(dir / "small.xml", small);
  hosttest::WriteText(dir / "empty.xml", "");

  ZEPPtr<IZEPXMLDocument> document;
  ASSERT_EQ(parser_->LoadFile((dir / "large.graphml").c_str(), document.GetAddressOf()), S_OK);
  ASSERT_EQ(document->Parse(), S_OK);
  const char* text = nullptr;
  ASSERT_EQ(Children(Root(document.Get()), "graph").at(0)->GetInnerText(&text), S_OK);
  EXPECT_EQ(text, large);

  ASSERT_EQ(parser_->LoadFile((dir / "small.xml").c_str(), document.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(document->Parse(), S_OK);
  ASSERT_EQ(Root(document.Get())->GetText(&text), S_OK);
  EXPECT_EQ(std::string(text), small.substr(5, small.size() - 11));

  ASSERT_EQ(parser_->LoadFile((dir / "empty.xml").c_str(), document.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_TRUE(ZEPFailed(document->Parse()));
}

}  // namespace
