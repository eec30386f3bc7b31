/*
 * Tests the services a host hands to the library: a context that maps GUIDs to objects, a plug-in
 * registry, sinks for messages, progress and rule results, and the reference context that joins
 * them. Lifetimes are checked with Probe objects, which write their id to a destroyed list as they
 * die, so the list shows both when and in what order references were dropped. That list is
 * declared before the service in each such test, because the last probes may die together with the
 * service. Stream sinks write to temporary files that are then read back or measured.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "zep/guids.h"
#include "zep/host.h"
#include "zep/property.h"
#include "zep/xml.h"
#include "zephost/host.h"

namespace {

using hosttest::IProbe;
using hosttest::Probe;

// The values are arbitrary; the two only have to differ from each other and from the GUIDs of real
// services.
constexpr GUID kServiceA = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr GUID kServiceB = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};

// Adopt takes over the reference a new object starts with instead of adding one, so a fresh probe
// has a count of 1. Passing MakeProbe(...).Get() straight to a register call leaves the service as
// the sole owner once that statement ends.
ZEPPtr<IProbe> MakeProbe(int id, std::vector<int>* destroyed) { return ZEPPtr<IProbe>::Adopt(new Probe(id, destroyed)); }

// ---------------------------------------------------------------------------------------------
// Context

TEST(ContextTest, QueryOfAnUnknownServiceFailsAndLeavesNull) {
  auto context = zephost::CreateContext();
  // Starting from a non-null value shows that the failed query itself writes the null.
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(context->QueryService(&kServiceA, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(context->QueryService(nullptr, &object), E_INVALIDARG);
  EXPECT_EQ(context->QueryService(&kServiceA, nullptr), E_INVALIDARG);
  EXPECT_EQ(context->RegisterService(&kServiceA, nullptr), E_INVALIDARG);
  EXPECT_EQ(context->RegisterService(nullptr, reinterpret_cast<void*>(0x1)), E_INVALIDARG);
}

TEST(ContextTest, KeepsAReferenceAndHandsOutNewOnes) {
  std::vector<int> destroyed;
  auto context = zephost::CreateContext();
  auto probe = MakeProbe(1, &destroyed);
  ASSERT_EQ(zephost::RegisterService<IProbe>(context.Get(), kServiceA, probe.Get()), S_OK);
  // One reference belongs to the local pointer and one to the context.
  EXPECT_EQ(probe->GetRefCount(), 2u);
  {
    auto found = zephost::QueryService<IProbe>(context.Get(), kServiceA);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Id(), 1);
    // The query added a third reference, which found gives back at the end of this block.
    EXPECT_EQ(probe->GetRefCount(), 3u);
  }
  probe = nullptr;
  EXPECT_TRUE(destroyed.empty());  // the context still holds it
  // The context now holds the last reference, so the probe dies here and not before.
  context = nullptr;
  EXPECT_EQ(destroyed, std::vector<int>{1});
}

TEST(ContextTest, SecondRegistrationReplacesAndReleasesTheFirst) {
  std::vector<int> destroyed;
  auto context = zephost::CreateContext();
  ASSERT_EQ(zephost::RegisterService<IProbe>(context.Get(), kServiceA, MakeProbe(1, &destroyed).Get()), S_OK);
  ASSERT_EQ(zephost::RegisterService<IProbe>(context.Get(), kServiceB, MakeProbe(2, &destroyed).Get()), S_OK);
  ASSERT_EQ(zephost::RegisterService<IProbe>(context.Get(), kServiceA, MakeProbe(3, &destroyed).Get()), S_OK);
  // Only the context held probe 1, so replacing it destroys it at once, while the service under
  // the other GUID stays.
  EXPECT_EQ(destroyed, std::vector<int>{1});
  // Three registrations under two GUIDs leave two entries.
  EXPECT_EQ(context->ServiceCount(), 2u);
  EXPECT_EQ(zephost::QueryService<IProbe>(context.Get(), kServiceA)->Id(), 3);

  // Registering the object that is already there changes nothing.
  auto same = zephost::QueryService<IProbe>(context.Get(), kServiceA);
  // The count is taken while same holds its own reference, so an extra reference or a lost one in
  // the context would both show.
  const std::uint32_t before = same->GetRefCount();
  ASSERT_EQ(zephost::RegisterService<IProbe>(context.Get(), kServiceA, same.Get()), S_OK);
  EXPECT_EQ(same->GetRefCount(), before);
  // This reference has to go before the context does; otherwise probe 3 would outlive it and be
  // missing from the last list.
  same = nullptr;

  EXPECT_TRUE(context->RemoveService(kServiceB));
  // The result tells whether an entry was there, so removing it a second time gives false.
  EXPECT_FALSE(context->RemoveService(kServiceB));
  EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
  context = nullptr;
  EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3}));
}

TEST(ContextTest, ReleasesServicesNewestFirst) {
  std::vector<int> destroyed;
  auto context = zephost::CreateContext();
  const GUID services[] = {kServiceA, kServiceB, GUID_48846183};
  int id = 1;
  for (const GUID& service : services) {
    ASSERT_EQ(zephost::RegisterService<IProbe>(context.Get(), service, MakeProbe(id++, &destroyed).Get()), S_OK);
  }
  context = nullptr;
  // Release runs against the order of registration, so a service registered later goes before
  // those it may have been built on.
  EXPECT_EQ(destroyed, (std::vector<int>{3, 2, 1}));
}

// ---------------------------------------------------------------------------------------------
// Plug-in registry

std::vector<int> Walk(IZEPInterfaceEnum* enumerator, const GUID& kind) {
  std::vector<int> ids;
  ZEPInterfacePair pair{};
  // The object comes back as a plain void pointer. The cast is valid only because the tests
  // register each probe by its IProbe address.
  for (ZEPResult r = enumerator->GetFirst(&pair); r == S_OK; r = enumerator->GetNext(&pair)) {
    EXPECT_EQ(pair.kind, kind);
    ids.push_back(static_cast<IProbe*>(pair.object)->Id());
  }
  // The call that ends the walk must clear the pair, so no pointer from the last step is left in
  // it.
  EXPECT_EQ(pair.object, nullptr);
  EXPECT_EQ(ids.size(), enumerator->GetCount());
  return ids;
}

TEST(PluginRegistryTest, EnumeratesByInterfaceInRegistrationOrder) {
  std::vector<int> destroyed;
  auto registry = zephost::CreatePluginRegistry();
  auto one = MakeProbe(1, &destroyed);
  auto two = MakeProbe(2, &destroyed);
  auto three = MakeProbe(3, &destroyed);
  // The order 2, 3, 1 differs from the order of creation and of the ids, so a list sorted by
  // either would fail. Probe 1 is also filed under a second interface in between, which must not
  // change its place among the listeners.
  ASSERT_EQ(registry->Register("listeners", &GUID_DD3EF7C7, static_cast<IProbe*>(two.Get())), S_OK);
  ASSERT_EQ(registry->Register("layouts", &GUID_EF79EDD9, static_cast<IProbe*>(one.Get())), S_OK);
  ASSERT_EQ(registry->Register("listeners", &GUID_DD3EF7C7, static_cast<IProbe*>(three.Get())), S_OK);
  ASSERT_EQ(registry->Register("listeners", &GUID_DD3EF7C7, static_cast<IProbe*>(one.Get())), S_OK);
  // Again the same registration: no second entry, no second reference.
  ASSERT_EQ(registry->Register("listeners", &GUID_DD3EF7C7, static_cast<IProbe*>(three.Get())), S_OK);
  // Probe 3 has the local reference and one for its single entry. Probe 1 has the local reference
  // and one for each of its two entries.
  EXPECT_EQ(three->GetRefCount(), 2u);
  EXPECT_EQ(one->GetRefCount(), 3u);

  ZEPPtr<IZEPInterfaceEnum> listeners;
  ASSERT_EQ(registry->EnumRegistered(&GUID_DD3EF7C7, listeners.GetAddressOf()), S_OK);
  EXPECT_EQ(Walk(listeners.Get(), GUID_DD3EF7C7), (std::vector<int>{2, 3, 1}));

  ZEPPtr<IZEPInterfaceEnum> none;
  // An interface with no plug-ins is not an error: the call succeeds and gives an enumeration that
  // is empty.
  ASSERT_EQ(registry->EnumRegistered(&GUID_0590C57D, none.GetAddressOf()), S_OK);
  ZEPInterfacePair pair{};
  EXPECT_EQ(none->GetFirst(&pair), S_FALSE);
  EXPECT_EQ(none->GetCount(), 0u);

  const auto layouts = registry->InCategory("layouts");
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_EQ(layouts[0].object, static_cast<void*>(static_cast<IProbe*>(one.Get())));
  EXPECT_EQ(layouts[0].iface, GUID_EF79EDD9);
  EXPECT_EQ(registry->InCategory("listeners").size(), 3u);
  // Three listeners and one layout make four entries; the repeated registration added none.
  EXPECT_EQ(registry->All().size(), 4u);

  EXPECT_EQ(registry->Register(nullptr, &GUID_DD3EF7C7, one.Get()), E_INVALIDARG);
  EXPECT_EQ(registry->Register("x", nullptr, one.Get()), E_INVALIDARG);
  EXPECT_EQ(registry->Register("x", &GUID_DD3EF7C7, nullptr), E_INVALIDARG);
  EXPECT_EQ(registry->EnumRegistered(&GUID_DD3EF7C7, nullptr), E_POINTER);
}

TEST(PluginRegistryTest, AnEnumerationKeepsItsObjectsAlive) {
  std::vector<int> destroyed;
  auto registry = zephost::CreatePluginRegistry();
  {
    // The block drops the local reference, so the registry is the only owner when the enumeration
    // is made.
    auto probe = MakeProbe(7, &destroyed);
    ASSERT_EQ(registry->Register("listeners", &GUID_DD3EF7C7, static_cast<IProbe*>(probe.Get())), S_OK);
  }
  ZEPPtr<IZEPInterfaceEnum> listeners;
  ASSERT_EQ(registry->EnumRegistered(&GUID_DD3EF7C7, listeners.GetAddressOf()), S_OK);
  ZEPInterfacePair pair{};
  ASSERT_EQ(listeners->GetFirst(&pair), S_OK);
  // The listener leaves the registry during the walk.
  ASSERT_TRUE(registry->Unregister("listeners", GUID_DD3EF7C7, pair.object));
  // The entry is gone, so the second call finds nothing. The object pointer may still be used
  // here, since the enumeration holds a reference to it.
  EXPECT_FALSE(registry->Unregister("listeners", GUID_DD3EF7C7, pair.object));
  EXPECT_TRUE(destroyed.empty());
  EXPECT_EQ(static_cast<IProbe*>(pair.object)->Id(), 7);
  // The enumeration held the last reference, so only now does the probe die.
  listeners = nullptr;
  EXPECT_EQ(destroyed, std::vector<int>{7});
}

TEST(PluginRegistryTest, ReleasesEverythingWhenDestroyed) {
  std::vector<int> destroyed;
  auto registry = zephost::CreatePluginRegistry();
  for (int id : {1, 2}) {
    ASSERT_EQ(registry->Register("readers", &GUID_0590C57D, MakeProbe(id, &destroyed).Get()), S_OK);
  }
  EXPECT_TRUE(destroyed.empty());
  registry = nullptr;
  // Like the context, the registry lets go of its newest entry first.
  EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
}

// ---------------------------------------------------------------------------------------------
// Debug message sinks

TEST(DebugSinkTest, RecordingSinkKeepsEntryLevelAndFormattedText) {
  auto sink = zephost::CreateRecordingDebugSink();
  IZEPDebugMessage* messages = sink.Get();
  // A text this long must come back whole, so the sink cannot cut messages at a small fixed size.
  const std::string longText(5000, 'x');
  messages->ReportError("%s::Unable to load XML document (%s).", "GraphMLReader", "/a/b.graphml");
  messages->Trace(5, "%s::level %u", "R", 5u);
  messages->Report("%s::Unable to create %s element for document", "GraphMLWriter", "graphml");
  messages->Message(0, "Data types directory does not exist or is empty (%s)..", "d\\data_types");
  messages->Notice("long: %s|%d", longText.c_str(), -3);
  messages->Message(1, "100%% done");
  messages->ReportError(nullptr);  // nothing to format, nothing recorded

  using zephost::MessageEntry;
  // ReportError, Report and Notice take no level and are recorded with 0, while Trace and Message
  // keep the level they were given. The doubled percent sign comes out as one, since a text
  // without arguments is formatted too.
  const std::vector<zephost::RecordedMessage> expected = {
      {MessageEntry::ReportError, 0, "GraphMLReader::Unable to load XML document (/a/b.graphml)."},
      {MessageEntry::Trace, 5, "R::level 5"},
      {MessageEntry::Report, 0, "GraphMLWriter::Unable to create graphml element for document"},
      {MessageEntry::Message, 0, "Data types directory does not exist or is empty (d\\data_types).."},
      {MessageEntry::Notice, 0, "long: " + longText + "|-3"},
      {MessageEntry::Message, 1, "100% done"},
  };
  const auto recorded = sink->Messages();
  ASSERT_EQ(recorded.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorded[i].entry, expected[i].entry);
    EXPECT_EQ(recorded[i].level, expected[i].level);
    EXPECT_EQ(recorded[i].text, expected[i].text);
  }
  EXPECT_TRUE(sink->Contains("100% done"));
  // Contains compares whole messages: the start of a recorded text is not a match.
  EXPECT_FALSE(sink->Contains("100% do"));
  sink->Clear();
  EXPECT_EQ(sink->Count(), 0u);
}

// Everything a stream sink writes to a temporary stream while `emit` runs.
template <class Emit>
std::string Captured(zephost::Verbosity verbosity, Emit emit) {
  // Without a stream the returned text matches no expected output, so the calling test fails
  // visibly.
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) return "<no stream>";
  {
    // The sink is gone before the text is read, so whatever it writes up to its end is included.
    // The stream must stay open after that, as it is still read and closed below.
    auto sink = zephost::CreateStreamDebugSink(stream, verbosity);
    emit(static_cast<IZEPDebugMessage*>(sink.Get()));
  }
  std::string text;
  // Going back to the start is also what C requires between writing to a stream and reading from
  // it.
  std::rewind(stream);
  // The character is kept as an int so that EOF stays distinct from every byte value.
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text.push_back(static_cast<char>(c));
  std::fclose(stream);
  return text;
}

TEST(DebugSinkTest, StreamSinkShowsLevelsByVerbosity) {
  const auto emitAll = [](IZEPDebugMessage* sink) {
    sink->ReportError("error %d", 1);
    sink->Report("report");
    sink->Trace(0, "trace zero");
    // This text ends with its own line break, yet the expected output has no blank line: the sink
    // adds a break only where there is none.
    sink->Message(0, "message zero\n");
    sink->Message(1, "message one");
    sink->Notice("notice");
    sink->Trace(5, "trace five");
    sink->Message(5, "message five");
  };
  using zephost::Verbosity;
  struct Case {
    Verbosity verbosity;
    const char* expected;
  };
  // Errors lets through both report calls and level 0, Normal adds level 1 and notices, and
  // Verbose adds level 5. A notice has no level of its own but is treated like level 1 here.
  const Case cases[] = {
      {Verbosity::Errors, "[error] error 1\n[report] report\n[trace 0] trace zero\n[message 0] message zero\n"},
      {Verbosity::Normal,
       "[error] error 1\n[report] report\n[trace 0] trace zero\n[message 0] message zero\n[message 1] message one\n"
       "[notice] notice\n"},
      {Verbosity::Verbose,
       "[error] error 1\n[report] report\n[trace 0] trace zero\n[message 0] message zero\n[message 1] message one\n"
       "[notice] notice\n[trace 5] trace five\n[message 5] message five\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.verbosity));
    EXPECT_EQ(Captured(c.verbosity, emitAll), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Progress sinks

TEST(ProgressSinkTest, RecordsTitlesAndStatusTexts) {
  auto sink = zephost::CreateRecordingProgressSink();
  IZEPProgressSink* progress = sink.Get();
  EXPECT_EQ(progress->SetTitle("Computing layout: Custom Layout"), S_OK);
  EXPECT_EQ(progress->SetStatusText("Computing for graph (g)"), S_OK);
  EXPECT_EQ(progress->SetStatusText("Updating for graph (g)"), S_OK);
  // A null text is refused and leaves no entry, as the list of two status texts below shows.
  EXPECT_EQ(progress->SetStatusText(nullptr), E_INVALIDARG);
  EXPECT_EQ(sink->Titles(), std::vector<std::string>{"Computing layout: Custom Layout"});
  EXPECT_EQ(sink->StatusTexts(), (std::vector<std::string>{"Computing for graph (g)", "Updating for graph (g)"}));
}

TEST(ProgressSinkTest, StreamSinkWritesOnlyToTerminalsUnlessTold) {
  // A temporary file is no terminal, so with true nothing may be written, and with false both
  // lines must appear.
  for (bool onlyWhenTerminal : {true, false}) {
    SCOPED_TRACE(onlyWhenTerminal);
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
      auto sink = zephost::CreateStreamProgressSink(stream, onlyWhenTerminal);
      sink->SetTitle("title");
      sink->SetStatusText("Initializing..");
    }
    // The position after the last write equals the number of bytes written, so the file need not
    // be read.
    const long size = std::ftell(stream);
    std::fclose(stream);
    // The sizeof of the literal counts its closing null, hence the minus 1: 44 - 1 gives 43 bytes,
    // 17 for the title line and 26 for the status line.
    EXPECT_EQ(size, onlyWhenTerminal ? 0 : static_cast<long>(sizeof "[progress] title\n[progress] Initializing..\n" - 1));
  }
}

// ---------------------------------------------------------------------------------------------
// Rule result service

// Files one finding the way the rule check does: subject, kind, level, rule id.
void File(IZEPRuleReport* report, IZEPReference* subject, std::uint32_t kind, std::uint32_t level, std::uint32_t rule) {
  // The report creates the empty result, which is filled in and then added to the same report. A
  // failed assertion leaves only this helper, not the test that called it.
  ZEPPtr<IZEPRuleResult> result;
  ASSERT_EQ(report->CreateResult(result.GetAddressOf()), S_OK);
  result->SetSubject(subject);
  result->SetResultKind(kind);
  result->SetLevel(level);
  result->SetRuleId(rule);
  ASSERT_EQ(report->AddResult(result.Get()), S_OK);
}

TEST(RuleResultsTest, KeepsReportsChildReportsAndFindingsInOrder) {
  std::vector<int> destroyed;
  auto service = zephost::CreateRuleResultService();
  std::uint32_t ids[3] = {};
  ASSERT_EQ(service->RegisterRule("Input port has no predecessors", "in", &ids[0]), S_OK);
  ASSERT_EQ(service->RegisterRule("Output port has no successors", "out", &ids[1]), S_OK);
  // Title and description equal those of the first rule, so no new rule is made and the first id
  // comes back. Ids count from 1.
  ASSERT_EQ(service->RegisterRule("Input port has no predecessors", "in", &ids[2]), S_OK);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[1], 2u);
  EXPECT_EQ(ids[2], 1u);  // the same rule again
  EXPECT_EQ(service->Rules().size(), 2u);
  EXPECT_EQ(service->RegisterRule("t", "d", nullptr), E_INVALIDARG);

  auto node = MakeProbe(1, &destroyed);
  auto edge = MakeProbe(2, &destroyed);
  {
    // The block releases the local report pointers, so what is read later comes from the service's
    // own references.
    ZEPPtr<IZEPRuleReport> report;
    ASSERT_EQ(service->CreateReport("main", report.GetAddressOf()), S_OK);
    File(report.Get(), node.Get(), 0, 1, ids[0]);
    ZEPPtr<IZEPRuleReport> child;
    ASSERT_EQ(report->CreateChildReport("inner", child.GetAddressOf()), S_OK);
    // This finding is filed between the two of the main report, to show that each report lists
    // only its own findings, in the order they were added.
    File(child.Get(), edge.Get(), 2, 2, ids[1]);
    File(report.Get(), edge.Get(), 1, 1, ids[1]);
  }
  EXPECT_EQ(service->PrepareCheck(), S_OK);
  // Preparing a check is counted and does not discard the reports filed before it.
  EXPECT_EQ(service->PrepareCount(), 1u);

  const auto reports = service->Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]->Name(), "main");
  const auto findings = reports[0]->Findings();
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].subject, static_cast<IZEPReference*>(node.Get()));
  EXPECT_EQ(findings[0].kind, 0u);
  EXPECT_EQ(findings[0].level, 1u);
  EXPECT_EQ(findings[0].ruleId, 1u);
  EXPECT_EQ(findings[1].subject, static_cast<IZEPReference*>(edge.Get()));
  EXPECT_EQ(findings[1].kind, 1u);
  const auto children = reports[0]->Children();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]->Name(), "inner");
  ASSERT_EQ(children[0]->Findings().size(), 1u);
  EXPECT_EQ(children[0]->Findings()[0].level, 2u);
  // The total includes child reports: two findings in main and one in inner.
  EXPECT_EQ(service->FindingCount(), 3u);

  // Findings hold their subjects until the reports go.
  node = nullptr;
  // The edge is the subject of two findings in different reports, and both have to let go before
  // it can die.
  edge = nullptr;
  EXPECT_TRUE(destroyed.empty());
  service->Clear();
  // The copies in findings do not keep their subjects alive, so the subject pointers in them must
  // not be used after Clear.
  EXPECT_EQ(destroyed.size(), 2u);
  EXPECT_EQ(service->FindingCount(), 0u);
  // Clear drops reports but not rules, so ids handed out earlier keep their meaning.
  EXPECT_EQ(service->Rules().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// The reference context

TEST(ReferenceContextTest, RegistersEveryService) {
  // The recording kinds let the test read back what was sent through the context.
  zephost::ReferenceContextOptions options;
  options.messages = zephost::MessageSinkKind::Recording;
  options.progress = zephost::ProgressSinkKind::Recording;
  const zephost::ReferenceContext host = zephost::CreateReferenceContext(options);
  ASSERT_TRUE(host.context);
  ASSERT_TRUE(host.messages);
  ASSERT_TRUE(host.progress);
  ASSERT_TRUE(host.registry);
  ASSERT_TRUE(host.ruleResults);
  IZEPContext* context = host.context.Get();

  auto sink = zephost::QueryService<IZEPDebugMessage>(context, GUID_48846183);
  ASSERT_TRUE(sink);
  sink->Message(1, "hello %s", "host");
  // The text went in through the queried service and is found in host.messages, so the two lead to
  // the same record.
  EXPECT_TRUE(host.messages->Contains("hello host"));

  auto registry = zephost::QueryService<IZEPPluginRegistry>(context, GUID_7B6ADF96);
  // Both sides are compared as pointers to the same interface, which proves that the context gives
  // out the very object in the struct and not a second one.
  EXPECT_EQ(registry.Get(), static_cast<IZEPPluginRegistry*>(host.registry.Get()));
  auto rules = zephost::QueryService<IZEPRuleResultService>(context, GUID_DE6469ED);
  EXPECT_EQ(rules.Get(), static_cast<IZEPRuleResultService*>(host.ruleResults.Get()));
  auto progress = zephost::QueryService<IZEPProgressSink>(context, GUID_D222C1CE);
  ASSERT_TRUE(progress);
  progress->SetStatusText("Initializing..");
  EXPECT_EQ(host.progress->StatusTexts(), std::vector<std::string>{"Initializing.."});

  auto translator = zephost::QueryService<IZEPPropertyDataTypeTranslator>(context, GUID_ACD82182);
  ASSERT_TRUE(translator);
  // One lookup in each direction, from name to code and from code to name.
  EXPECT_EQ(translator->GetTypeCode("unsigned long"), 9);
  EXPECT_STREQ(translator->GetTypeName(0), "boolean");

  auto parser = zephost::QueryService<IZEPXMLParser>(context, GUID_53728FD3);
  ASSERT_TRUE(parser);
  ZEPPtr<IZEPXMLDocument> document;
  EXPECT_EQ(parser->CreateDocument(document.GetAddressOf()), S_OK);
  EXPECT_TRUE(zephost::QueryService<IZEPFileFinder>(context, GUID_3EFDA0FC));
}

TEST(ReferenceContextTest, OptionalServicesCanBeLeftOut) {
  zephost::ReferenceContextOptions options;
  options.messages = zephost::MessageSinkKind::None;
  options.progress = zephost::ProgressSinkKind::None;
  options.ruleResults = false;
  const zephost::ReferenceContext host = zephost::CreateReferenceContext(options);
  EXPECT_FALSE(host.messages);
  // With no message sink chosen, the separate stderr sink has to be absent as well.
  EXPECT_FALSE(host.stderrMessages);
  EXPECT_FALSE(host.ruleResults);
  // Only presence matters here, so asking for the base interface is enough; it also lets the
  // returned pointer release its reference.
  for (const GUID& absent : {GUID_48846183, GUID_D222C1CE, GUID_DE6469ED}) {
    EXPECT_FALSE(zephost::QueryService<IZEPReference>(host.context.Get(), absent));
  }
  // These four services have been left untouched by the options above, so they must still be
  // registered.
  for (const GUID& present : {GUID_53728FD3, GUID_7B6ADF96, GUID_3EFDA0FC, GUID_ACD82182}) {
    EXPECT_TRUE(zephost::QueryService<IZEPReference>(host.context.Get(), present));
  }
}

}  // namespace
