// The Mobile Broadband interface's plain parts: interface-ID conversions, sinks answering for
// their event interfaces, connection points, and the replaceable backend.
#include <gtest/gtest.h>

#include "os/mbn.h"
#include "tests/support/machine_root.h"
#include "tests/unit/os_mbn/recording_sink.h"

namespace {

using namespace os::mbn;

// One row per input: the text handed to IIDFromString, the HRESULT it must return, and the text
// StringFromIID must give back for the parsed GUID, or nullptr when parsing must fail and no round
// trip is checked.
struct IidCase {
  const wchar_t* text;
  HRESULT result;
  const wchar_t* formatted;  // StringFromIID of what was read
};

// Lower-, upper- and mixed-case input all format back to the same upper-case braced text; the rows
// that must fail lack braces, have a last group one digit short, hold the non-hex G, use an
// underscore for a hyphen, or are empty.
TEST(MbnIds, IidFromStringAcceptsOnlyTheBracedForm) {
  const IidCase cases[] = {
      {L"{7a1c3e52-94b8-4f0d-a6e2-3b5c8d9f1e04}", S_OK, L"{7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E04}"},
      {L"{7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E04}", S_OK, L"{7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E04}"},
      {L"{7a1C3e52-94B8-4f0D-A6e2-3b5c8d9F1e04}", S_OK, L"{7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E04}"},
      {L"7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E04", E_INVALIDARG, nullptr},
      {L"{7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E0}", E_INVALIDARG, nullptr},
      {L"{7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E0G}", E_INVALIDARG, nullptr},
      {L"{7A1C3E52_94B8-4F0D-A6E2-3B5C8D9F1E04}", E_INVALIDARG, nullptr},
      {L"", E_INVALIDARG, nullptr},
  };
  for (const IidCase& c : cases) {
    // The row index comes from pointer subtraction, so a failure on the fifth row is reported as
    // case 4.
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    os::Guid guid;
    EXPECT_EQ(IIDFromString(c.text, guid), c.result);
    // For a failing parse the guid's contents are never examined.
    if (c.formatted == nullptr) continue;
    std::wstring text;
    ASSERT_EQ(StringFromIID(guid, text), S_OK);
    EXPECT_EQ(text, c.formatted);
  }
}

// Only case is ignored: differing in one hex digit gives false, and so does a shorter ID even when
// it matches the start of the longer one.
TEST(MbnIds, IdsCompareWithoutRegardToCase) {
  EXPECT_TRUE(sameId(L"{4edd4f2f-522c-4ed7-9a14-dd8085680601}", L"{4EDD4F2F-522C-4ED7-9A14-DD8085680601}"));
  EXPECT_FALSE(sameId(L"{4EDD4F2F-522C-4ED7-9A14-DD8085680601}", L"{4EDD4F2F-522C-4ED7-9A14-DD8085680602}"));
  EXPECT_FALSE(sameId(L"{4EDD4F2F}", L"{4EDD4F2F-522C-4ED7-9A14-DD8085680601}"));
}

// A sink of only two event interfaces.
class RadioOnlySink : public EventSink, public RadioEvents, public SignalEvents {
 public:
  // The answer depends on which event-interface bases this class has, so the sink below answers
  // for Radio and Signal and for no other kind.
  HRESULT queryEvents(EventKind kind, void** events) override { return answerEvents(this, kind, events); }
  HRESULT OnRadioStateChange(std::shared_ptr<Radio>) override { return S_OK; }
  HRESULT OnSetSoftwareRadioStateComplete(std::shared_ptr<Radio>, ULONG, HRESULT) override { return S_OK; }
  HRESULT OnSignalStateChange(std::shared_ptr<Signal>) override { return S_OK; }
};

// Like QueryInterface, a supported kind yields the sink's pointer adjusted to that base; an
// unsupported kind yields E_NOINTERFACE with the out pointer set to null; a null out pointer
// yields E_POINTER, and queryEventsOf returns the typed pointer or nullptr.
TEST(MbnSink, AnswersLikeQueryInterface) {
  RadioOnlySink sink;
  void* events = nullptr;
  EXPECT_EQ(sink.queryEvents(EventKind::Radio, &events), S_OK);
  EXPECT_EQ(events, static_cast<void*>(static_cast<RadioEvents*>(&sink)));
  EXPECT_EQ(sink.queryEvents(EventKind::Signal, &events), S_OK);
  EXPECT_EQ(events, static_cast<void*>(static_cast<SignalEvents*>(&sink)));
  EXPECT_EQ(sink.queryEvents(EventKind::DeviceServices, &events), E_NOINTERFACE);
  EXPECT_EQ(events, nullptr);
  EXPECT_EQ(sink.queryEvents(EventKind::Radio, nullptr), E_POINTER);
  EXPECT_EQ(queryEventsOf<RadioEvents>(sink), static_cast<RadioEvents*>(&sink));
  EXPECT_EQ(queryEventsOf<InterfaceManagerEvents>(sink), nullptr);

  // RecordingSink has all eight event bases, so every kind must answer S_OK with a non-null
  // pointer.
  skerry::test::RecordingSink all;
  for (EventKind kind : {EventKind::InterfaceManager, EventKind::Interface, EventKind::Registration, EventKind::Signal,
                         EventKind::Radio, EventKind::ConnectionManager, EventKind::Connection,
                         EventKind::DeviceServices}) {
    EXPECT_EQ(all.queryEvents(kind, &events), S_OK);
    EXPECT_NE(events, nullptr);
  }
}

// gtest runs TearDown before the fixture's destructor, so shutdownPlatformBackend runs while
// root_, the temporary machine root each test gets, still exists.
class MbnConnectionPoints : public testing::Test {
 protected:
  void TearDown() override { shutdownPlatformBackend(); }
  skerry::test::TempMachineRoot root_;
};

TEST_F(MbnConnectionPoints, EachManagerOffersItsOwnEventInterfaces) {
  std::shared_ptr<InterfaceManager> interfaces;
  std::shared_ptr<ConnectionManager> connections;
  std::shared_ptr<DeviceServicesManager> services;
  std::shared_ptr<ConnectionProfileManager> profiles;
  ASSERT_EQ(createInterfaceManager(interfaces), S_OK);
  ASSERT_EQ(createConnectionManager(connections), S_OK);
  ASSERT_EQ(createDeviceServicesManager(services), S_OK);
  ASSERT_EQ(createConnectionProfileManager(profiles), S_OK);

  // offered says whether FindConnectionPoint on container must succeed for kind.
  struct Offer {
    ConnectionPointContainer* container;
    EventKind kind;
    bool offered;
  };
  const Offer offers[] = {
      {interfaces.get(), EventKind::InterfaceManager, true},  {interfaces.get(), EventKind::Interface, true},
      {interfaces.get(), EventKind::Registration, true},      {interfaces.get(), EventKind::Signal, true},
      {interfaces.get(), EventKind::Radio, true},             {interfaces.get(), EventKind::DeviceServices, false},
      {interfaces.get(), EventKind::Connection, false},       {connections.get(), EventKind::ConnectionManager, true},
      {connections.get(), EventKind::Connection, true},       {connections.get(), EventKind::Radio, false},
      {services.get(), EventKind::DeviceServices, true},      {services.get(), EventKind::InterfaceManager, false},
  };
  for (const Offer& offer : offers) {
    SCOPED_TRACE(testing::Message() << "offer " << (&offer - offers));
    std::shared_ptr<ConnectionPoint> point;
    HRESULT found = offer.container->FindConnectionPoint(offer.kind, point);
    // A kind a manager does not offer must fail with CONNECT_E_NOCONNECTION and leave point null;
    // both the HRESULT and the pointer are checked.
    EXPECT_EQ(found, offer.offered ? S_OK : CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point != nullptr, offer.offered);
    if (point) {
      EventKind kind;
      // An offered point must report the same kind it was found under.
      EXPECT_EQ(point->GetConnectionInterface(kind), S_OK);
      EXPECT_EQ(kind, offer.kind);
    }
  }
}

// A sink lacking the point's event interface is refused and its cookie zeroed (77 becomes 0), and
// a null sink gives E_POINTER. Advising one sink twice gives two distinct non-zero cookies, a
// cookie means nothing to another point, and a cookie works for one Unadvise only.
TEST_F(MbnConnectionPoints, AdviseChecksTheSinkAndCookiesAreUnique) {
  std::shared_ptr<InterfaceManager> interfaces;
  ASSERT_EQ(createInterfaceManager(interfaces), S_OK);
  std::shared_ptr<ConnectionPoint> radio, manager;
  ASSERT_EQ(interfaces->FindConnectionPoint(EventKind::Radio, radio), S_OK);
  ASSERT_EQ(interfaces->FindConnectionPoint(EventKind::InterfaceManager, manager), S_OK);

  auto sink = std::make_shared<RadioOnlySink>();
  DWORD cookie = 77;
  EXPECT_EQ(manager->Advise(sink, cookie), CONNECT_E_CANNOTCONNECT);  // no InterfaceManagerEvents
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(radio->Advise(nullptr, cookie), E_POINTER);

  DWORD first = 0, second = 0;
  ASSERT_EQ(radio->Advise(sink, first), S_OK);
  ASSERT_EQ(radio->Advise(sink, second), S_OK);
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(manager->Unadvise(first), CONNECT_E_NOCONNECTION);  // another point's cookie
  EXPECT_EQ(radio->Unadvise(first), S_OK);
  EXPECT_EQ(radio->Unadvise(first), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(radio->Unadvise(second), S_OK);
}

// A decorating backend: everything from the platform's, but Advise on the radio events fails.
class FailingRadioAdvise : public Backend {
 public:
  // inner_ is the wrapped backend; every call that is not intercepted goes to it.
  explicit FailingRadioAdvise(std::shared_ptr<Backend> inner) : inner_(std::move(inner)) {}

  // Reports Radio as its kind, refuses every Advise with E_FAIL and a zero cookie, and knows no
  // cookie.
  class Point : public ConnectionPoint {
   public:
    HRESULT GetConnectionInterface(EventKind& kind) const override {
      kind = EventKind::Radio;
      return S_OK;
    }
    HRESULT Advise(std::shared_ptr<EventSink>, DWORD& cookie) override {
      cookie = 0;
      return E_FAIL;
    }
    HRESULT Unadvise(DWORD) override { return CONNECT_E_NOCONNECTION; }
  };

  class Manager : public InterfaceManager {
   public:
    explicit Manager(std::shared_ptr<InterfaceManager> inner) : inner_(std::move(inner)) {}
    // Only a Radio lookup gets the failing Point; any other kind, and interface enumeration below,
    // come from the wrapped manager.
    HRESULT FindConnectionPoint(EventKind kind, std::shared_ptr<ConnectionPoint>& point) override {
      if (kind == EventKind::Radio) {
        point = std::make_shared<Point>();
        return S_OK;
      }
      return inner_->FindConnectionPoint(kind, point);
    }
    HRESULT GetInterfaces(std::vector<std::shared_ptr<Interface>>& out) override { return inner_->GetInterfaces(out); }
    HRESULT GetInterface(const std::wstring& id, std::shared_ptr<Interface>& out) override {
      return inner_->GetInterface(id, out);
    }

   private:
    std::shared_ptr<InterfaceManager> inner_;
  };

  HRESULT CreateInterfaceManager(std::shared_ptr<InterfaceManager>& out) override {
    std::shared_ptr<InterfaceManager> inner;
    // A failure from the wrapped backend is returned as is and out is left untouched.
    if (HRESULT hr = inner_->CreateInterfaceManager(inner); FAILED(hr)) return hr;
    out = std::make_shared<Manager>(inner);
    return S_OK;
  }
  // The remaining managers come straight from the wrapped backend.
  HRESULT CreateConnectionManager(std::shared_ptr<ConnectionManager>& out) override {
    return inner_->CreateConnectionManager(out);
  }
  HRESULT CreateConnectionProfileManager(std::shared_ptr<ConnectionProfileManager>& out) override {
    return inner_->CreateConnectionProfileManager(out);
  }
  HRESULT CreateDeviceServicesManager(std::shared_ptr<DeviceServicesManager>& out) override {
    return inner_->CreateDeviceServicesManager(out);
  }

 private:
  std::shared_ptr<Backend> inner_;
};

TEST_F(MbnConnectionPoints, TestsCanDecorateTheBackend) {
  // setBackend returns the backend it replaces, and setBackend(nullptr) makes the platform backend
  // current again, as the checks at the end expect.
  EXPECT_EQ(currentBackend(), platformBackend());
  auto decorated = std::make_shared<FailingRadioAdvise>(platformBackend());
  EXPECT_EQ(setBackend(decorated), platformBackend());
  EXPECT_EQ(currentBackend(), decorated);

  std::shared_ptr<InterfaceManager> interfaces;
  // createInterfaceManager goes through the current backend, so this yields the decorating
  // Manager.
  ASSERT_EQ(createInterfaceManager(interfaces), S_OK);
  auto sink = std::make_shared<RadioOnlySink>();
  std::shared_ptr<ConnectionPoint> point;
  DWORD cookie = 0;
  ASSERT_EQ(interfaces->FindConnectionPoint(EventKind::Radio, point), S_OK);
  EXPECT_EQ(point->Advise(sink, cookie), E_FAIL);
  // point is reused: the Signal lookup replaces the failing Radio point with the wrapped manager's
  // real one, whose Advise and Unadvise succeed.
  ASSERT_EQ(interfaces->FindConnectionPoint(EventKind::Signal, point), S_OK);
  EXPECT_EQ(point->Advise(sink, cookie), S_OK);  // the platform's point underneath
  EXPECT_EQ(point->Unadvise(cookie), S_OK);

  EXPECT_EQ(setBackend(nullptr), decorated);
  EXPECT_EQ(currentBackend(), platformBackend());
}

TEST(MbnApartment, InitializeIsANoOpOnTheHost) {
  // Expects S_OK from initializeApartment; each call is paired with uninitializeApartment.
  EXPECT_EQ(initializeApartment(), S_OK);
  uninitializeApartment();
}

}  // namespace
