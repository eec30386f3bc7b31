// The two exported factories against the reference host.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/reference.h"
#include "layout/custom_layout.h"
#include "zep/zep.h"
#include "zephost/host.h"

namespace {

// Each call builds a separate host, so services registered in one test are not seen by another.
// Messages go to a recording sink and there is no progress sink.
zephost::ReferenceContext MakeHost() {
  zephost::ReferenceContextOptions options;
  options.messages = zephost::MessageSinkKind::Recording;
  options.progress = zephost::ProgressSinkKind::None;
  return zephost::CreateReferenceContext(options);
}

// Returns a borrowed address: the smart pointer gives its reference back on return, so only the
// context keeps the service alive. That is enough to compare identities or test for null, and it
// leaves reference counts undisturbed. A service that was not registered gives null.
void* Service(IZEPContext* context, const GUID& id) {
  auto service = zephost::QueryService<IZEPReference>(context, id);
  return service.Get();
}

// Forwards to a real context but refuses to register anything under one GUID.
class RefusingContext final : public zep::ZEPObject<IZEPContext> {
 public:
  // Shares ownership of the inner context, which therefore lives at least as long as this wrapper,
  // even after the host that created it is gone.
  RefusingContext(IZEPContext* inner, const GUID& refused) : inner_(ZEPPtr<IZEPContext>::Share(inner)), refused_(refused) {}
  ZEPResult QueryService(const GUID* service, void** object) override { return inner_->QueryService(service, object); }
  ZEPResult RegisterService(const GUID* service, void* object) override {
    // The refusal happens before the inner context is reached, so nothing is stored under that
    // GUID. Everything else lands in the inner context, which is why tests can look for the
    // results through the real host.
    if (ZEPIsGuid(service, refused_)) return E_FAIL;
    return inner_->RegisterService(service, object);
  }

 private:
  ZEPPtr<IZEPContext> inner_;
  GUID refused_;
};

TEST(CreateGraphModel, RejectsBadArgumentsBeforeCreatingAnything) {
  auto host = MakeHost();
  // A non-null start value shows that the factory itself clears the output on failure. It is set
  // again below because the first call has already nulled it.
  IZEPGraphModel* model = reinterpret_cast<IZEPGraphModel*>(0x1);
  EXPECT_EQ(ZEPCreateGraphModel(nullptr, &GUID_D9C963FC, &model), E_INVALIDARG);
  EXPECT_EQ(model, nullptr);
  EXPECT_EQ(ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, nullptr), E_INVALIDARG);
  model = reinterpret_cast<IZEPGraphModel*>(0x1);
  EXPECT_EQ(ZEPCreateGraphModel(host.context.Get(), &GUID_EF79EDD9, &model), E_NOINTERFACE);
  EXPECT_EQ(model, nullptr);
  // A null interface GUID counts as an unsupported interface, not as an invalid argument.
  EXPECT_EQ(ZEPCreateGraphModel(host.context.Get(), nullptr, &model), E_NOINTERFACE);
  EXPECT_EQ(Service(host.context.Get(), GUID_D9C963FC), nullptr);
  EXPECT_EQ(Service(host.context.Get(), GUID_89C9E2A4), nullptr);
}

TEST(CreateGraphModel, RegistersTheModelAndBothAnalysisServices) {
  auto host = MakeHost();
  ZEPPtr<IZEPGraphModel> model;
  ASSERT_EQ(ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, model.GetAddressOf()), S_OK);
  EXPECT_STREQ(model->GetName(), "untitled.graphml");
  EXPECT_EQ(Service(host.context.Get(), GUID_D9C963FC), static_cast<void*>(model.Get()));
  EXPECT_NE(Service(host.context.Get(), GUID_89C9E2A4), nullptr);
  EXPECT_NE(Service(host.context.Get(), GUID_394D3585), nullptr);
  // The caller's reference and the context's.
  EXPECT_EQ(model->GetRefCount(), 2u);
}

TEST(CreateGraphModel, ASecondModelSharesTheAnalysisServices) {
  auto host = MakeHost();
  ZEPPtr<IZEPGraphModel> first, second;
  ASSERT_EQ(ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, first.GetAddressOf()), S_OK);
  // The context holds both services, so these addresses stay valid for the comparison after the
  // second model is created.
  void* sort = Service(host.context.Get(), GUID_89C9E2A4);
  void* check = Service(host.context.Get(), GUID_394D3585);
  ASSERT_EQ(ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, second.GetAddressOf()), S_OK);
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_EQ(Service(host.context.Get(), GUID_89C9E2A4), sort);
  EXPECT_EQ(Service(host.context.Get(), GUID_394D3585), check);
}

TEST(CreateGraphModel, LeavesServicesTheContextAlreadyHolds) {
  auto host = MakeHost();
  auto sortStandIn = zephost::CreatePluginRegistry();
  auto checkStandIn = zephost::CreatePluginRegistry();
  ASSERT_EQ(zephost::RegisterService<IZEPPluginRegistry>(host.context.Get(), GUID_89C9E2A4, sortStandIn.Get()), S_OK);
  ASSERT_EQ(zephost::RegisterService<IZEPPluginRegistry>(host.context.Get(), GUID_394D3585, checkStandIn.Get()), S_OK);
  ZEPPtr<IZEPGraphModel> model;
  EXPECT_EQ(ZEPCreateGraphModel(host.context.Get(), &GUID_D9C963FC, model.GetAddressOf()), S_OK);
  EXPECT_EQ(Service(host.context.Get(), GUID_89C9E2A4), static_cast<void*>(sortStandIn.Get()));
  EXPECT_EQ(Service(host.context.Get(), GUID_394D3585), static_cast<void*>(checkStandIn.Get()));
  // Ours, the context's; the module's query reference was given back.
  EXPECT_EQ(sortStandIn->GetRefCount(), 2u);
  EXPECT_EQ(checkStandIn->GetRefCount(), 2u);
}

TEST(CreateGraphModel, AFailedModelRegistrationKeepsTheModelAndCreatesNoService) {
  auto host = MakeHost();
  // Adopt takes over the reference that comes with new, so no extra release is needed.
  auto refusing = ZEPPtr<IZEPContext>::Adopt(new RefusingContext(host.context.Get(), GUID_D9C963FC));
  ZEPPtr<IZEPGraphModel> model;
  // A failure code does not mean an empty output here: the model is still handed over, and the
  // caller owns it and must release it.
  EXPECT_EQ(ZEPCreateGraphModel(refusing.Get(), &GUID_D9C963FC, model.GetAddressOf()), E_FAIL);
  ASSERT_TRUE(model);
  // One reference, the caller's, against two after a successful registration.
  EXPECT_EQ(model->GetRefCount(), 1u);
  EXPECT_EQ(Service(host.context.Get(), GUID_89C9E2A4), nullptr);
  EXPECT_EQ(Service(host.context.Get(), GUID_394D3585), nullptr);
}

TEST(CreateGraphModel, ARefusedRuleCheckRegistrationIsTheResult) {
  auto host = MakeHost();
  auto refusing = ZEPPtr<IZEPContext>::Adopt(new RefusingContext(host.context.Get(), GUID_394D3585));
  ZEPPtr<IZEPGraphModel> model;
  EXPECT_EQ(ZEPCreateGraphModel(refusing.Get(), &GUID_D9C963FC, model.GetAddressOf()), E_FAIL);
  EXPECT_TRUE(model);
  // The sort service stays registered although the call fails; there is no rollback.
  EXPECT_NE(Service(host.context.Get(), GUID_89C9E2A4), nullptr);
}

TEST(CreateGraphModel, AFailedConstructionIsReleasedAndReported) {
  // Without a plug-in registry the model cannot register its reader and writer.
  auto bare = zephost::CreateContext();
  IZEPGraphModel* model = nullptr;
  // Only failure is required here, not a particular code.
  EXPECT_TRUE(ZEPFailed(ZEPCreateGraphModel(bare.Get(), &GUID_D9C963FC, &model)));
  EXPECT_EQ(model, nullptr);
  EXPECT_EQ(bare->ServiceCount(), 0u);
}

TEST(CreateCustomLayout, RejectsBadArguments) {
  auto host = MakeHost();
  IZEPLayout* layout = reinterpret_cast<IZEPLayout*>(0x1);
  EXPECT_EQ(ZEPCreateCustomLayout(nullptr, &GUID_EF79EDD9, &layout), E_INVALIDARG);
  EXPECT_EQ(layout, nullptr);
  EXPECT_EQ(ZEPCreateCustomLayout(host.context.Get(), &GUID_EF79EDD9, nullptr), E_INVALIDARG);
  layout = reinterpret_cast<IZEPLayout*>(0x1);
  // The model's GUID is refused here, just as the model factory refuses the layout's.
  EXPECT_EQ(ZEPCreateCustomLayout(host.context.Get(), &GUID_D9C963FC, &layout), E_NOINTERFACE);
  EXPECT_EQ(layout, nullptr);
  // Without a plug-in registry: the query's result.
  auto bare = zephost::CreateContext();
  EXPECT_EQ(ZEPCreateCustomLayout(bare.Get(), &GUID_EF79EDD9, &layout), E_NOINTERFACE);
  EXPECT_EQ(layout, nullptr);
}

// How often `layout` is registered as "layouts" with the host's registry.
int Registrations(const zephost::ReferenceContext& host, IZEPLayout* layout) {
  int count = 0;
  for (const auto& entry : host.registry->InCategory("layouts")) {
    // Both the object and the interface must match, so an entry for the same layout under another
    // GUID is not counted.
    if (entry.object == static_cast<void*>(layout) && entry.iface == GUID_EF79EDD9) ++count;
  }
  return count;
}

// The downcast is unchecked, so pass only layouts that came from ZEPCreateCustomLayout.
IZEPContext* ContextOf(IZEPLayout* layout) { return static_cast<zep::ZEPCustomLayout*>(layout)->GetContext(); }

TEST(CreateCustomLayout, HandsOutOneLayoutPerContextAndRegistersItEachTime) {
  auto host = MakeHost();
  ZEPPtr<IZEPLayout> first, second;
  ASSERT_EQ(ZEPCreateCustomLayout(host.context.Get(), &GUID_EF79EDD9, first.GetAddressOf()), S_OK);
  const std::uint32_t count = first->GetRefCount();
  EXPECT_EQ(Registrations(host, first.Get()), 1);
  ASSERT_EQ(ZEPCreateCustomLayout(host.context.Get(), &GUID_EF79EDD9, second.GetAddressOf()), S_OK);
  EXPECT_EQ(first.Get(), second.Get());
  // Exactly one more reference, the one in second: with a count of 2 before, 3 is expected.
  // Registering again must not add a lasting one.
  EXPECT_EQ(first->GetRefCount(), count + 1);
  // Registered again at every call: a host that dropped the registration gets it back.
  ASSERT_TRUE(host.registry->Unregister("layouts", GUID_EF79EDD9, first.Get()));
  // Gives back second's reference before its address is reused as an output. The unregistered
  // layout survives because first still holds it.
  second.Reset();
  ASSERT_EQ(ZEPCreateCustomLayout(host.context.Get(), &GUID_EF79EDD9, second.GetAddressOf()), S_OK);
  EXPECT_EQ(second.Get(), first.Get());
  EXPECT_EQ(Registrations(host, first.Get()), 1);

  // Another host's context gets its own layout, registered with that host only.
  auto other = MakeHost();
  ZEPPtr<IZEPLayout> its;
  ASSERT_EQ(ZEPCreateCustomLayout(other.context.Get(), &GUID_EF79EDD9, its.GetAddressOf()), S_OK);
  EXPECT_NE(its.Get(), first.Get());
  EXPECT_EQ(ContextOf(its.Get()), other.context.Get());
  EXPECT_EQ(ContextOf(first.Get()), host.context.Get());
  EXPECT_EQ(Registrations(other, first.Get()), 0);
  EXPECT_EQ(Registrations(host, its.Get()), 0);
}

TEST(CreateCustomLayout, ALayoutGoneWithItsContextIsNotHandedToTheNextContext) {
  // The second context takes the place of the first, at the same address.
  std::optional<RefusingContext> context;
  {
    // host and layout end with this block, but the wrapper shares the inner context, so the
    // registry and the layout it holds last until the wrapper is reset.
    auto host = MakeHost();
    // The optional keeps the wrapper in its own storage, so a later emplace builds the next one at
    // the same address. The optional, not reference counting, ends the wrapper's life.
    context.emplace(host.context.Get(), GUID_89C9E2A4);
    ZEPPtr<IZEPLayout> layout;
    ASSERT_EQ(ZEPCreateCustomLayout(&*context, &GUID_EF79EDD9, layout.GetAddressOf()), S_OK);
    EXPECT_EQ(ContextOf(layout.Get()), &*context);
  }
  context.reset();  // the host's registry, the last holder, releases the layout

  auto host = MakeHost();
  context.emplace(host.context.Get(), GUID_89C9E2A4);
  ZEPPtr<IZEPLayout> layout;
  ASSERT_EQ(ZEPCreateCustomLayout(&*context, &GUID_EF79EDD9, layout.GetAddressOf()), S_OK);
  // This alone cannot tell a new layout from a stale one, since both contexts share one address;
  // the reference count below adds that evidence.
  EXPECT_EQ(ContextOf(layout.Get()), &*context);
  EXPECT_EQ(layout->GetRefCount(), 2u);  // the caller's and the registry's: a new layout
  // Ends the wrapper while the layout and host still exist. Left to scope exit, it would go last,
  // as it was declared first.
  context.reset();
}

}  // namespace
