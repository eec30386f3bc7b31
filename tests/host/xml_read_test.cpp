// Loaded documents: every shape read back, and every change after elements and texts were handed
// out. The saved bytes are what the host wrote when a loaded document was parsed into a pugixml
// tree, for the same text and the same changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "xml_test_support.h"
#include "zep/xml.h"
#include "zephost/host.h"

namespace {

using hosttest::TempDir;

using hosttest::Attribute;
using hosttest::Children;
using hosttest::Root;

// The first child with this tag, or the first of any tag when `tag` is null. Gives nullptr when
// nothing matches, so callers that go on to use the result rely on the child being there.
IZEPXMLElement* Child(IZEPXMLElement* parent, const char* tag) {
  const auto found = Children(parent, tag);
  return found.empty() ? nullptr : found.front();
}

// The answer of a text read: the text, or "<none>" for ZEP_E_NOT_FOUND.
std::string Read(ZEPResult (IZEPXMLElement::*get)(const char**), IZEPXMLElement* element) {
  const char* text = "untouched";
  const ZEPResult result = (element->*get)(&text);
  if (result == ZEP_E_NOT_FOUND && text == nullptr) return "<none>";
  return result == S_OK && text != nullptr ? text : "<fault>";
}

// The element's own character data, joined across its children:
// `<mixed>one<i>two</i>three<i>four</i></mixed>` gives "onethree".
std::string Text(IZEPXMLElement* element) { return Read(&IZEPXMLElement::GetText, element); }
// As Text, but with the data of all descendants in document order: "onetwothreefour" for the same
// element.
std::string Inner(IZEPXMLElement* element) { return Read(&IZEPXMLElement::GetInnerText, element); }

// googletest makes a new fixture for each test, so no test shares a parser with another.
class XmlReadTest : public ::testing::Test {
 protected:
  ZEPPtr<IZEPXMLParser> parser_ = zephost::CreateXmlParser();
};

// Every kind of content in one document; the whitespace between elements is no text.
constexpr const char* kShapes =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE r>\n"
    "<r a=\"1\" b=\"x &amp; y\" c=\"\" d=\"tab\there\">\n"
    "  <mixed>one<i>two</i>three<i>four</i></mixed>\n"
    "  <cdata><![CDATA[<raw> & ]]>after</cdata>\n"
    "  <split>be<!-- c -->fore<?pi x?>tail</split>\n"
    "  <lead><x/>only after</lead>\n"
    "  <empty/>\n"
    "  <blank>   </blank>\n"
    "  <emptycdata><![CDATA[]]></emptycdata>\n"
    "  <deep><a><b>in</b>ner</a>most<c/> end</deep>\n"
    "  <ref>&lt;&#65;&#x42;&gt;</ref>\n"
    "  <lines>a\r\nb&#13;c</lines>\n"
    "  <spaced>  padded  </spaced>\n"
    "</r>\n";

// Reads each child of the root by tag and compares its own text and its inner text with the table,
// then does the same for the root, whose inner text is that of all the children.
TEST_F(XmlReadTest, EveryShapeReadsAsParsed) {
  auto document = hosttest::ParseText(parser_.Get(), kShapes);
  ASSERT_TRUE(document);
  IZEPXMLElement* root = Root(document.Get());
  struct Case {
    const char* tag;
    const char* text;
    const char* inner;
  };
  // Own text and inner text differ only where a child element has text. A comment or processing
  // instruction does not split a text ("beforetail"). White space alone counts as no text, yet it
  // is kept around "padded". In "lines" CR LF becomes LF, while the CR written as `&#13;` stays.
  const Case cases[] = {
      {"mixed", "onethree", "onetwothreefour"},
      {"cdata", "<raw> & after", "<raw> & after"},
      {"split", "beforetail", "beforetail"},
      {"lead", "only after", "only after"},
      {"empty", "<none>", "<none>"},
      {"blank", "<none>", "<none>"},
      {"emptycdata", "<none>", "<none>"},
      {"deep", "most end", "innermost end"},
      {"ref", "<AB>", "<AB>"},
      {"lines", "a\nb\rc", "a\nb\rc"},
      {"spaced", "  padded  ", "  padded  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    IZEPXMLElement* element = Child(root, c.tag);
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->GetName(), c.tag);
    EXPECT_EQ(Text(element), c.text);
    EXPECT_EQ(Inner(element), c.inner);
    // Asked again: the same text, not a new copy.
    const char* first = nullptr;
    const char* again = nullptr;
    // Elements without text are asked twice as well; for those both calls have to fail alike.
    ASSERT_EQ(element->GetInnerText(&first) == S_OK, element->GetInnerText(&again) == S_OK);
    // Compares the addresses, not the characters, which is what shows that no second copy was
    // made.
    EXPECT_EQ(first, again);
  }
  // The root has nothing but white space between its children, so it has no text of its own. Its
  // inner text is the `inner` column of the table joined without separators, where the elements
  // without text add nothing.
  EXPECT_EQ(Text(root), "<none>");
  EXPECT_EQ(Inner(root), "onetwothreefour<raw> & afterbeforetailonly afterinnermost end<AB>a\nb\rc  padded  ");
  IZEPXMLElement* a = Child(Child(root, "deep"), "a");
  EXPECT_EQ(Text(a), "ner");
  EXPECT_EQ(Inner(a), "inner");
}

// Alternates questions between two elements, since a lookup that resumes from the previous one
// must still find attributes that lie before it.
TEST_F(XmlReadTest, AttributesAnswerInAnyOrderAcrossElements) {
  auto document = hosttest::ParseText(parser_.Get(), kShapes);
  ASSERT_TRUE(document);
  IZEPXMLElement* root = Root(document.Get());
  IZEPXMLElement* mixed = Child(root, "mixed");
  // The order jumps back and forth, repeats names, and asks for missing ones in between. "A" is
  // missing because names are case-sensitive, and "" matches nothing. The tab in d reads as a
  // space, as XML normalizes white space in attribute values, while the empty c is found and
  // differs from a missing one.
  const std::vector<std::pair<const char*, const char*>> asked = {
      {"d", "tab here"}, {"a", "1"},          {"c", ""},      {"b", "x & y"}, {"e", "<missing>"},
      {"b", "x & y"},    {"A", "<missing>"},     {"d", "tab here"}, {"a", "1"}, {"", "<missing>"},
  };
  for (const auto& [name, value] : asked) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Attribute(root, name), value);
    // Another element between two questions loses the place of the search, never the answer.
    EXPECT_EQ(Attribute(mixed, name), "<missing>");
  }
  const char* out = "untouched";
  EXPECT_EQ(root->GetAttribute(nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(root->GetAttribute("a", nullptr), E_POINTER);
}

TEST_F(XmlReadTest, ChildListsFilterByTagAndKeepIdentities) {
  auto document = hosttest::ParseText(parser_.Get(), "<g><n i='1'/><n i='2'/><e i='3'/><n i='4'/><nn i='5'/><e i='6'/><d i='7'/></g>");
  ASSERT_TRUE(document);
  IZEPXMLElement* root = Root(document.Get());
  // Joins the i attributes of the listed children, so that one string shows both which were listed
  // and in what order.
  const auto ids = [&](const char* tag) {
    std::string found;
    for (IZEPXMLElement* child : Children(root, tag)) found += Attribute(child, "i");
    return found;
  };
  // Filtered first, so that the run is made by a filtered listing.
  EXPECT_EQ(ids("n"), "124");
  EXPECT_EQ(ids("e"), "36");
  EXPECT_EQ(ids("d"), "7");
  // "n" and "nn" must not match each other: the filter compares whole names, not beginnings.
  EXPECT_EQ(ids("nn"), "5");
  EXPECT_EQ(ids(nullptr), "1234567");
  EXPECT_EQ(ids("x"), "");
  // No match among the children and no children at all give the same answer, ZEP_E_NOT_FOUND,
  // rather than an empty list.
  ZEPPtr<IZEPXMLElementList> none;
  EXPECT_EQ(root->GetChildElements("x", 0, 0, none.GetAddressOf()), ZEP_E_NOT_FOUND);
  EXPECT_EQ(Child(root, "n")->GetChildElements(nullptr, 0, 0, none.GetAddressOf()), ZEP_E_NOT_FOUND);
  // One wrapper per element, whichever listing handed it out.
  const auto all = Children(root, nullptr);
  // The second e has i='6' and so is at position 5 of the full list; the third n has i='4' and is
  // at position 3.
  EXPECT_EQ(Children(root, "e").at(1), all.at(5));
  EXPECT_EQ(Children(root, "n").at(2), all.at(3));
  IZEPXMLElement* again = nullptr;
  ASSERT_EQ(document->GetRootElement(&again), S_OK);
  EXPECT_EQ(again, root);
}

// Elements keep their identity across the change that turns a loaded document into a tree,
// listed before it or not; a pointer that is near one but no element is refused unread.
TEST_F(XmlReadTest, ElementsKeepTheirIdentityAcrossTheFirstChange) {
  auto document = hosttest::ParseText(parser_.Get(), "<r><a/><b><c/><d/></b><e><f/></e></r>");
  ASSERT_TRUE(document);
  IZEPXMLElement* root = Root(document.Get());
  const auto children = Children(root, nullptr);
  ASSERT_EQ(children.size(), 3u);
  IZEPXMLElement* const b = children[1];
  // c and d are listed before the change, while f, below e, is left unlisted on purpose: the test
  // needs elements of both kinds.
  const auto underB = Children(b, nullptr);
  IZEPXMLElement* const e = children[2];
  // All elements handed out so far: the root, its three children, and the two below b.
  std::vector<IZEPXMLElement*> handedOut{root};
  handedOut.insert(handedOut.end(), children.begin(), children.end());
  handedOut.insert(handedOut.end(), underB.begin(), underB.end());
  for (IZEPXMLElement* element : handedOut) {
    // Byte offsets on both sides of each element. Where wrappers lie side by side such an address
    // can be that of another real element, which would be accepted and would change the document,
    // so the search below skips those.
    for (const std::ptrdiff_t offset : {1, 8, 16, 24, -1, -8, -16}) {
      auto* near = reinterpret_cast<IZEPXMLElement*>(reinterpret_cast<std::uintptr_t>(element) + offset);
      if (std::find(handedOut.begin(), handedOut.end(), near) != handedOut.end()) continue;
      // Both calls have to recognize the pointer by its value alone, as there is no element behind
      // it to look at. The refusals must also leave the document as loaded, since the next step is
      // meant to be its first change.
      EXPECT_EQ(root->AppendChild(near), E_INVALIDARG) << offset;
      EXPECT_EQ(document->SetRootElement(near), E_INVALIDARG) << offset;
    }
  }

  ASSERT_EQ(b->AppendChild(children[0]), S_OK);  // the first change
  EXPECT_EQ(Root(document.Get()), root);
  EXPECT_EQ(Children(root, nullptr), (std::vector<IZEPXMLElement*>{b, e}));
  // b has its old children c and d, under the pointers handed out earlier, and then a, which
  // AppendChild moved from the root to the end of this list.
  const auto bAfter = Children(b, nullptr);
  ASSERT_EQ(bAfter.size(), 3u);
  EXPECT_EQ(bAfter[0], underB[0]);
  EXPECT_EQ(bAfter[1], underB[1]);
  EXPECT_EQ(bAfter[2], children[0]);
  // Listed for the first time after the change, then again through another filter.
  IZEPXMLElement* const f = Child(e, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Child(e, "f"), f);
  // Moves d from b to f, an element first listed after the change. b keeps c and a.
  ASSERT_EQ(f->AppendChild(underB[1]), S_OK);
  EXPECT_EQ(Children(b, nullptr), (std::vector<IZEPXMLElement*>{underB[0], children[0]}));
  EXPECT_EQ(Child(f, "d"), underB[1]);
  EXPECT_STREQ(underB[1]->GetName(), "d");
}

// The same for a long list of children, read and filtered before the first change.
TEST_F(XmlReadTest, LongListsKeepTheirIdentityAcrossTheFirstChange) {
  constexpr int kCount = 20'000;
  std::string text = "<r>";
  // Every third element, beginning with the first, is an x; the others are i.
  for (int i = 0; i < kCount; ++i) text.append(i % 3 == 0 ? "<x n='" : "<i n='").append(std::to_string(i)).append("'/>");
  text.append("</r>");
  auto document = hosttest::ParseText(parser_.Get(), text.c_str());
  ASSERT_TRUE(document);
  IZEPXMLElement* root = Root(document.Get());
  const auto all = Children(root, nullptr);
  const auto xs = Children(root, "x");
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kCount));
  // Rounded up, because the first element is already an x: (20000 + 2) / 3 = 6667, for the numbers
  // 0, 3, ... 19998.
  ASSERT_EQ(xs.size(), static_cast<std::size_t>((kCount + 2) / 3));
  // Samples the list instead of checking all of it. 997 is not a multiple of 3, so both tags come
  // up; element 2991, for example, must be number 997 among the x.
  for (int i = 0; i < kCount; i += 997) {
    EXPECT_EQ(Attribute(all[i], "n"), std::to_string(i));
    if (i % 3 == 0) {
      EXPECT_EQ(xs[i / 3], all[i]);
    }
  }
  // Moves the first child below the last. The root's list then begins with what was its second
  // child, and the other elements keep their pointers.
  ASSERT_EQ(all.back()->AppendChild(all.front()), S_OK);
  const auto after = Children(root, nullptr);
  ASSERT_EQ(after.size(), all.size() - 1);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), all.begin() + 1));
  EXPECT_EQ(Children(all.back(), "x"), std::vector<IZEPXMLElement*>{all.front()});
  // Everything has moved up by one place, so position 10000 now holds the element numbered 10001.
  EXPECT_EQ(Attribute(after[kCount / 2], "n"), std::to_string(kCount / 2 + 1));
}

// A loaded document that is changed first becomes a tree; what was handed out stays as it was.
TEST_F(XmlReadTest, ChangesAfterReadsKeepWhatWasHandedOutAndSaveAsBefore) {
  constexpr const char* kText =
      "<?xml version=\"1.0\"?>\n"
      "<r a=\"1\" b=\"x &amp; y\">\n"
      "  <mixed k=\"v\">one<i>two</i>three<!-- c -->four</mixed>\n"
      "  <cdata><![CDATA[<raw> & ]]>after</cdata>\n"
      "  <empty/>\n"
      "  <deep><a><b>in</b>ner</a>most</deep>\n"
      "  <unread><u>never listed</u></unread>\n"
      "</r>\n";
  // What a change may work on. These are plain pointers into the document of the current case and
  // are valid only as long as it is.
  struct Elements {
    IZEPXMLDocument* document;
    IZEPXMLElement* root;
    IZEPXMLElement* mixed;
    IZEPXMLElement* empty;
    IZEPXMLElement* deep;
  };
  struct Case {
    const char* what;
    std::function<void(const Elements&)> change;
    std::string saved;  // after the declaration and "<r"; empty: the case says
  };
  // Makes an element that belongs to the document but is not in its tree; it is saved only once it
  // has been appended or made the root.
  const auto create = [](IZEPXMLDocument* document, const char* tag) {
    IZEPXMLElement* made = nullptr;
    EXPECT_EQ(document->CreateElement(tag, &made), S_OK);
    return made;
  };
  // The saved document in parts; each case changes some of them.
  const std::string attributes = " a=\"1\" b=\"x &amp; y\">\n";
  // The comment between "three" and "four" is not kept on loading, so the two texts are saved as
  // one.
  const std::string mixed = "  <mixed k=\"v\">one<i>two</i>threefour</mixed>\n";
  const std::string cdata = "  <cdata><![CDATA[<raw> & ]]>after</cdata>\n";
  const std::string empty = "  <empty />\n";
  // The writer starts a new line for a child or an end tag only where no text comes directly
  // before it. Hence `<a>` and `<b>` are indented, but `</a>` and `</deep>` follow their texts,
  // and no white space is added to mixed content.
  const std::string deep =
      "  <deep>\n"
      "    <a>\n"
      "      <b>in</b>ner</a>most</deep>\n";
  const std::string unread =
      "  <unread>\n"
      "    <u>never listed</u>\n"
      "  </unread>\n"
      "</r>\n";
  const std::string unchanged = attributes + mixed + cdata + empty + deep + unread;
  const Case cases[] = {
      {"saved unchanged", [](const Elements&) {}, unchanged},
      {"text set",
       [](const Elements& e) {
         // SetText replaces all of the element's own text and leaves its children: "one", "three"
         // and "four" give way to a single "new" in front of `<i>`. With no text after `<i>`, the
         // end tag moves to its own line.
         ASSERT_EQ(e.mixed->SetText("new"), S_OK);
         // Setting an empty text removes "ner" and keeps `<b>`.
         ASSERT_EQ(Child(e.deep, "a")->SetText(""), S_OK);
       },
       attributes +
           "  <mixed k=\"v\">new<i>two</i>\n"
           "  </mixed>\n" +
           cdata + empty +
           "  <deep>\n"
           "    <a>\n"
           "      <b>in</b>\n"
           "    </a>most</deep>\n" +
           unread},
      {"attributes replaced and added",
       [](const Elements& e) {
         // Longer than the value it replaces, so it cannot simply be written over the old one. The
         // pointer to b, taken before, must survive this.
         ASSERT_EQ(e.root->SetAttribute("a", "a much longer value than before"), S_OK);
         // A new attribute goes after the existing ones. On saving, `<` is escaped and `>` is
         // written as it is.
         ASSERT_EQ(e.root->SetAttribute("z", "<new>"), S_OK);
         // An empty value keeps the attribute: k="" is saved, not dropped.
         ASSERT_EQ(e.mixed->SetAttribute("k", ""), S_OK);
       },
       " a=\"a much longer value than before\" b=\"x &amp; y\" z=\"&lt;new>\">\n"
       "  <mixed k=\"\">one<i>two</i>threefour</mixed>\n" +
           cdata + empty + deep + unread},
      {"element moved",
       [](const Elements& e) {
         // Appending an element that already has a parent moves it, so `empty` must leave the
         // root's list and end up last below deep.
         ASSERT_EQ(e.deep->AppendChild(e.empty), S_OK);
         std::string names;
         for (IZEPXMLElement* child : Children(e.root, nullptr)) names += std::string(child->GetName()) + " ";
         EXPECT_EQ(names, "mixed cdata deep unread ");
         EXPECT_EQ(Children(e.deep, nullptr).back(), e.empty);
       },
       attributes + mixed + cdata +
           "  <deep>\n"
           "    <a>\n"
           "      <b>in</b>ner</a>most<empty />\n"
           "  </deep>\n" +
           unread},
      {"created element appended",
       [&](const Elements& e) {
         // The new element gets its attribute, text and child while still detached, and all of
         // them have to come along when it is appended to a loaded element.
         IZEPXMLElement* made = create(e.document, "made");
         ASSERT_EQ(made->SetAttribute("id", "m1"), S_OK);
         ASSERT_EQ(made->SetText("made text"), S_OK);
         IZEPXMLElement* inner = create(e.document, "inner");
         ASSERT_EQ(made->AppendChild(inner), S_OK);
         ASSERT_EQ(e.mixed->AppendChild(made), S_OK);
         EXPECT_EQ(Children(e.mixed, nullptr).back(), made);
         EXPECT_EQ(Inner(e.mixed), "onetwothreefourmade text");
       },
       attributes +
           "  <mixed k=\"v\">one<i>two</i>threefour<made id=\"m1\">made text<inner />\n"
           "    </made>\n"
           "  </mixed>\n" +
           cdata + empty + deep + unread},
      {"a detached draft read back, which needs its tree",
       [&](const Elements& e) {
         // This element is never appended, so reading it must work outside the document's tree and
         // the saved file must be the unchanged one.
         IZEPXMLElement* made = create(e.document, "made");
         ASSERT_EQ(made->SetText("made text"), S_OK);
         ASSERT_EQ(made->AppendChild(create(e.document, "inner")), S_OK);
         EXPECT_EQ(Inner(made), "made text");
       },
       unchanged},
      {"loaded element below a created one, which becomes the document element",
       [&](const Elements& e) {
         // Takes deep out of the loaded root and then replaces that root. What stays below the old
         // root is not saved, yet its elements, such as mixed, must still answer the reads after
         // the change.
         IZEPXMLElement* made = create(e.document, "top");
         ASSERT_EQ(made->AppendChild(e.deep), S_OK);
         ASSERT_EQ(e.document->SetRootElement(made), S_OK);
         EXPECT_EQ(Root(e.document), made);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // Parsed anew for each case, so that every change is the first one made to its document.
    auto document = hosttest::ParseText(parser_.Get(), kText);
    ASSERT_TRUE(document);
    IZEPXMLElement* root = Root(document.Get());
    const Elements elements{document.Get(), root, Child(root, "mixed"), Child(root, "empty"), Child(root, "deep")};
    ASSERT_NE(elements.deep, nullptr);
    // Handed out before the change: texts of every kind, and the elements themselves.
    const char* value = nullptr;
    // Four kinds of string: a decoded attribute value, a text joined from several pieces, the
    // inner text of the whole document, and below a text that is a single piece.
    ASSERT_EQ(root->GetAttribute("b", &value), S_OK);
    const char* joined = nullptr;
    ASSERT_EQ(elements.mixed->GetText(&joined), S_OK);
    const char* inner = nullptr;
    ASSERT_EQ(root->GetInnerText(&inner), S_OK);
    const char* single = nullptr;
    ASSERT_EQ(Child(Child(elements.deep, "a"), "b")->GetText(&single), S_OK);
    // A copy of the characters, as `inner` itself is to be read again after the change and
    // compared with it.
    const std::string innerBefore = inner;

    c.change(elements);

    // The old strings must hold even where the change replaced their source: after "text set" the
    // element mixed has the text "new", while `joined` still reads "onethreefour".
    EXPECT_STREQ(value, "x & y");
    EXPECT_STREQ(joined, "onethreefour");
    EXPECT_EQ(inner, innerBefore);
    EXPECT_STREQ(single, "in");
    EXPECT_STREQ(elements.mixed->GetName(), "mixed");
    // Both sides are truth values: k must still be "v" in every case but the one that sets it. The
    // next line checks the text of a in the same way, with "text set" as the exception.
    EXPECT_EQ(Attribute(elements.mixed, "k") == "v", std::string(c.what) != "attributes replaced and added");
    EXPECT_EQ(Text(Child(elements.deep, "a")) == "ner", std::string(c.what) != "text set");
    ASSERT_EQ(document->SaveFile((dir / "saved.xml").c_str()), S_OK);
    const std::string saved = hosttest::ReadText(dir / "saved.xml");
    if (!c.saved.empty()) {
      // The declaration is saved with an encoding although the loaded text names none. It and the
      // "<r" are common to all these cases, so the table leaves them out.
      EXPECT_EQ(saved, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r") + c.saved);
    } else {
      // The last case has another document element, so the common beginning does not fit and the
      // whole file is given here.
      EXPECT_EQ(saved,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<top>\n"
                "  <deep>\n"
                "    <a>\n"
                "      <b>in</b>ner</a>most</deep>\n"
                "</top>\n");
    }
  }
}

}  // namespace
