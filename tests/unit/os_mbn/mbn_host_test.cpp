// The host backend against the modem simulator started in this process: enumeration, the
// basic-connect reads and sets, device-service sessions and commands with their request IDs,
// faults (fail, duplicate, late, drop), fragmentation, indications and their threads.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "os/mbim/device_identity.h"
#include "os/mbn.h"
#include "sim/modem_simulator.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/unit/os_mbn/recording_sink.h"

namespace {

using namespace os::mbn;
using skerry::test::MbnEvent;
using skerry::test::RecordingSink;

// The status a call returns for a device that has gone away, as seen after dropInterface.
constexpr HRESULT kNotConnected = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
// A device service of the tests' own, listed by the simulator: CID 7 echoes its payload back,
// CID 8 answers a set with two bytes.
const wchar_t* const kEchoServiceText = L"{0B0C0D0E-1F20-4A3B-8C4D-5E6F70819203}";
constexpr ULONG kEchoCid = 7;
constexpr ULONG kSetCid = 8;

// The parse result is not checked; callers pass only fixed UUID texts from this file.
mbim::Uuid uuidOf(const wchar_t* text) {
  mbim::Uuid uuid;
  mbim::parseUuid(std::wstring_view(text), uuid);
  return uuid;
}

// Each test gets a freshly started simulator with the echo service's two handlers, the three
// managers and one recording sink. Events arrive on backend threads and are read back from the
// sink. TearDown first cancels every subscription, then releases the managers, then shuts down the
// platform backend, and stops the simulator last.
class MbnHost : public testing::Test {
 protected:
  // Tests here run with the clock scaled by 0.1; MbnHostRealTime passes 1.0.
  explicit MbnHost(double scale = 0.1) : clock_(scale) {}

  void SetUp() override {
    state_ = sim::ModemState::defaults();
    // The reference string in lower case: the backend reports the ID in upper case.
    state_.interfaceId = L"{7a1c3e52-94b8-4f0d-a6e2-3b5c8d9f1e04}";
    // The query handler for CID 7 answers success with the request's own payload; the set handler
    // for CID 8 always answers the bytes 0x4F 0x4B.
    modem_.deviceServices().onQuery(uuidOf(kEchoServiceText), kEchoCid,
                                    [](sim::ModemSimulator&, const sim::ServiceRequest& request) {
                                      return sim::ServiceReply{mbim::status::kSuccess, request.payload};
                                    });
    modem_.deviceServices().onSet(uuidOf(kEchoServiceText), kSetCid,
                                  [](sim::ModemSimulator&, const sim::ServiceRequest&) {
                                    return sim::ServiceReply{mbim::status::kSuccess, {0x4F, 0x4B}};
                                  });
    // The simulator is started before the three managers are created.
    ASSERT_EQ(modem_.start(state_), ERROR_SUCCESS);
    ASSERT_EQ(createInterfaceManager(interfaces_), S_OK);
    ASSERT_EQ(createDeviceServicesManager(services_), S_OK);
    ASSERT_EQ(createConnectionManager(connections_), S_OK);
  }

  void TearDown() override {
    for (auto& [point, cookie] : advised_) point->Unadvise(cookie);
    advised_.clear();
    interfaces_.reset();
    services_.reset();
    connections_.reset();
    shutdownPlatformBackend();
    modem_.stop();
  }

  // The cookie from Advise is kept for TearDown. An ASSERT failing inside this void helper ends
  // only the helper, not the test that called it.
  void subscribe(ConnectionPointContainer& container, EventKind kind) {
    std::shared_ptr<ConnectionPoint> point;
    ASSERT_EQ(container.FindConnectionPoint(kind, point), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink_, cookie), S_OK);
    advised_.emplace_back(point, cookie);
  }
  // Subscribes the one sink to all eight event kinds: five on the interface manager, two on the
  // connection manager and one on the device-services manager.
  void subscribeAll() {
    for (EventKind kind : {EventKind::InterfaceManager, EventKind::Interface, EventKind::Registration,
                           EventKind::Signal, EventKind::Radio})
      subscribe(*interfaces_, kind);
    subscribe(*connections_, EventKind::ConnectionManager);
    subscribe(*connections_, EventKind::Connection);
    subscribe(*services_, EventKind::DeviceServices);
  }

  // Exactly one interface is expected; an empty list returns null instead of indexing it.
  std::shared_ptr<Interface> onlyInterface() {
    std::vector<std::shared_ptr<Interface>> list;
    EXPECT_EQ(interfaces_->GetInterfaces(list), S_OK);
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? nullptr : list.front();
  }
  std::wstring interfaceId() {
    std::wstring id;
    // With no interface the ID stays empty.
    if (auto iface = onlyInterface()) iface->InterfaceID(id);
    return id;
  }
  std::shared_ptr<DeviceService> service(const std::wstring& id) {
    std::shared_ptr<DeviceServicesContext> context;
    // A new context is fetched on every call, by the current interface ID. If the context is
    // missing, the returned service is null.
    EXPECT_EQ(services_->GetDeviceServicesContext(interfaceId(), context), S_OK);
    std::shared_ptr<DeviceService> out;
    if (context) {
      EXPECT_EQ(context->GetDeviceService(id, out), S_OK);
    }
    return out;
  }
  // Opens a session and waits for its completion; returns the completion's status.
  HRESULT openSession(DeviceService& service) {
    // Counting the completions before the call lets waitFor wait for a new one, even when earlier
    // sessions have already completed.
    const std::size_t before = sink_->named("OnOpenCommandSessionComplete").size();
    ULONG requestID = 0;
    if (HRESULT hr = service.OpenCommandSession(requestID); FAILED(hr)) return hr;
    EXPECT_TRUE(sink_->waitFor("OnOpenCommandSessionComplete", before + 1));
    // The latest completion must carry the request ID that OpenCommandSession handed out.
    MbnEvent done = sink_->named("OnOpenCommandSessionComplete").back();
    EXPECT_EQ(done.requestID, requestID);
    return done.status;
  }

  skerry::test::TempMachineRoot root_;
  skerry::test::ScaledClock clock_;
  sim::ModemState state_;
  sim::ModemSimulator modem_;
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::shared_ptr<InterfaceManager> interfaces_;
  std::shared_ptr<DeviceServicesManager> services_;
  std::shared_ptr<ConnectionManager> connections_;
  std::vector<std::pair<std::shared_ptr<ConnectionPoint>, DWORD>> advised_;
};

// The backend reports the lower-case ID from SetUp in upper case and accepts it in lower case on
// lookup. An unknown ID gives E_INVALIDARG and leaves the out pointer null, for interfaces and
// device-service contexts alike.
TEST_F(MbnHost, EnumeratesTheModemWithAnUpperCaseId) {
  auto iface = onlyInterface();
  ASSERT_NE(iface, nullptr);
  std::wstring id;
  EXPECT_EQ(iface->InterfaceID(id), S_OK);
  EXPECT_EQ(id, L"{7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E04}");

  std::shared_ptr<Interface> byId;
  EXPECT_EQ(interfaces_->GetInterface(L"{7a1c3e52-94b8-4f0d-a6e2-3b5c8d9f1e04}", byId), S_OK);
  ASSERT_NE(byId, nullptr);
  EXPECT_EQ(interfaces_->GetInterface(L"{00000000-0000-0000-0000-000000000001}", byId), E_INVALIDARG);
  EXPECT_EQ(byId, nullptr);
  std::shared_ptr<DeviceServicesContext> context;
  EXPECT_EQ(services_->GetDeviceServicesContext(L"{00000000-0000-0000-0000-000000000001}", context), E_INVALIDARG);
}

TEST_F(MbnHost, ReadsAnswerWithTheModemsState) {
  auto iface = onlyInterface();
  ASSERT_NE(iface, nullptr);
  MBN_INTERFACE_CAPS caps;
  ASSERT_EQ(iface->GetInterfaceCapability(caps), S_OK);
  // The expected values are those of sim::ModemState::defaults; only the interface ID is changed
  // in SetUp.
  EXPECT_EQ(caps.deviceID, L"356938035643809");
  EXPECT_EQ(caps.firmwareInfo, L"81600.0000.00.29.21.52");
  EXPECT_EQ(caps.model, L"V1.0");
  EXPECT_EQ(caps.cellularClass, MBN_CELLULAR_CLASS_GSM);

  MBN_READY_STATE ready = MBN_READY_STATE_OFF;
  ASSERT_EQ(iface->GetReadyState(ready), S_OK);
  EXPECT_EQ(ready, MBN_READY_STATE_INITIALIZED);
  MBN_SUBSCRIBER_INFORMATION subscriber;
  ASSERT_EQ(iface->GetSubscriberInformation(subscriber), S_OK);
  EXPECT_EQ(subscriber.subscriberID, L"310410123456789");
  EXPECT_EQ(subscriber.simIccID, L"89014103211118510720");

  MBN_PROVIDER home;
  ASSERT_EQ(iface->GetHomeProvider(home), S_OK);
  EXPECT_EQ(home.providerID, L"310410");
  EXPECT_EQ(home.providerName, L"Skerry Mobile");

  std::shared_ptr<Registration> registration;
  ASSERT_EQ(iface->QueryRegistration(registration), S_OK);
  MBN_REGISTER_STATE registerState = MBN_REGISTER_STATE_NONE;
  ASSERT_EQ(registration->GetRegisterState(registerState), S_OK);
  EXPECT_EQ(registerState, MBN_REGISTER_STATE_HOME);
  std::wstring provider;
  ASSERT_EQ(registration->GetProviderID(provider), S_OK);
  EXPECT_EQ(provider, L"310410");

  std::shared_ptr<Radio> radio;
  ASSERT_EQ(iface->QueryRadio(radio), S_OK);
  MBN_RADIO software = MBN_RADIO_OFF, hardware = MBN_RADIO_OFF;
  ASSERT_EQ(radio->SoftwareRadioState(software), S_OK);
  ASSERT_EQ(radio->HardwareRadioState(hardware), S_OK);
  EXPECT_EQ(software, MBN_RADIO_ON);
  EXPECT_EQ(hardware, MBN_RADIO_ON);

  std::shared_ptr<Connection> connection;
  ASSERT_EQ(connections_->GetConnection(interfaceId(), connection), S_OK);
  MBN_ACTIVATION_STATE activation = MBN_ACTIVATION_STATE_NONE;
  std::wstring profile;
  ASSERT_EQ(connection->GetConnectionState(activation, profile), S_OK);
  EXPECT_EQ(activation, MBN_ACTIVATION_STATE_DEACTIVATED);

  // A SIM taken out reads as such.
  modem_.setSimInserted(false);
  // A SIM removed in the simulator shows on the next read, with no new subscription needed.
  ASSERT_EQ(iface->GetReadyState(ready), S_OK);
  EXPECT_EQ(ready, MBN_READY_STATE_SIM_NOT_INSERTED);
}

TEST_F(MbnHost, RadioSetCompletesWithItsRequestIdOnADispatcherThread) {
  subscribeAll();
  auto iface = onlyInterface();
  std::shared_ptr<Radio> radio;
  ASSERT_EQ(iface->QueryRadio(radio), S_OK);
  ULONG first = 0, second = 0;
  // Waiting for the first completion before the second set keeps done[0] tied to the first
  // request.
  ASSERT_EQ(radio->SetSoftwareRadioState(MBN_RADIO_OFF, first), S_OK);
  ASSERT_TRUE(sink_->waitFor("OnSetSoftwareRadioStateComplete"));
  ASSERT_EQ(radio->SetSoftwareRadioState(MBN_RADIO_ON, second), S_OK);
  ASSERT_TRUE(sink_->waitFor("OnSetSoftwareRadioStateComplete", 2));

  // Request IDs are nonzero and grow from one request to the next. Each completion is delivered on
  // a thread other than the test's, and the simulator ends with its software radio on.
  EXPECT_NE(first, 0u);
  EXPECT_GT(second, first);
  auto done = sink_->named("OnSetSoftwareRadioStateComplete");
  EXPECT_EQ(done[0].requestID, first);
  EXPECT_EQ(done[0].status, S_OK);
  EXPECT_EQ(done[1].requestID, second);
  EXPECT_NE(done[0].thread, std::this_thread::get_id());
  EXPECT_EQ(modem_.state().swRadio, mbim::RadioSwitch::On);
}

TEST_F(MbnHost, StateIndicationsReachTheirEventInterfaces) {
  subscribeAll();
  const std::wstring id = interfaceId();
  // Each simulator change raises an indication that must reach the matching sink method, on a
  // thread other than the test's.
  modem_.setRegisterState(mbim::RegisterState::Roaming, "262", "01");
  ASSERT_TRUE(sink_->waitFor("OnRegisterStateChange"));
  // The delivered registration object reads the new state (a read from inside the event path).
  auto registration = sink_->lastRegistration();
  ASSERT_NE(registration, nullptr);
  MBN_REGISTER_STATE state = MBN_REGISTER_STATE_NONE;
  ASSERT_EQ(registration->GetRegisterState(state), S_OK);
  EXPECT_EQ(state, MBN_REGISTER_STATE_ROAMING);

  modem_.setReadyState(mbim::ReadyState::DeviceLocked);
  ASSERT_TRUE(sink_->waitFor("OnReadyStateChange"));
  // The ready-state event names the interface it came from.
  EXPECT_EQ(sink_->named("OnReadyStateChange").front().id, id);

  modem_.setConnectState(mbim::ActivationState::Activated);
  ASSERT_TRUE(sink_->waitFor("OnConnectStateChange"));
  modem_.setRadio(false);
  ASSERT_TRUE(sink_->waitFor("OnRadioStateChange"));
  for (const MbnEvent& event : sink_->events()) EXPECT_NE(event.thread, std::this_thread::get_id()) << event.name;
}

// Opening a session subscribes the service's CID 3 on the device, and closing it removes the
// subscription. While subscribed, an indication arrives with the CID as responseID, its bytes as
// data and the service UUID as id.
TEST_F(MbnHost, SessionsFollowTheSubscribeList) {
  subscribeAll();
  auto echo = service(kEchoServiceText);
  ASSERT_NE(echo, nullptr);
  bool open = true;
  ASSERT_EQ(echo->IsCommandSessionOpen(open), S_OK);
  EXPECT_FALSE(open);

  EXPECT_EQ(openSession(*echo), S_OK);
  ASSERT_EQ(echo->IsCommandSessionOpen(open), S_OK);
  EXPECT_TRUE(open);
  EXPECT_TRUE(mbim::subscribed(modem_.subscribeList(), uuidOf(kEchoServiceText), 3));
  std::wstring id;
  echo->DeviceServiceID(id);
  EXPECT_EQ(id, L"{0B0C0D0E-1F20-4A3B-8C4D-5E6F70819203}");

  // A subscribed service's indication arrives with its CID as the event ID.
  ASSERT_TRUE(modem_.sendIndication(uuidOf(kEchoServiceText), 3, {1, 2, 3}));
  ASSERT_TRUE(sink_->waitFor("OnEventNotification"));
  MbnEvent note = sink_->named("OnEventNotification").front();
  EXPECT_EQ(note.responseID, 3u);
  EXPECT_EQ(note.data, (std::vector<BYTE>{1, 2, 3}));
  EXPECT_EQ(note.id, L"{0B0C0D0E-1F20-4A3B-8C4D-5E6F70819203}");

  ULONG closing = 0;
  ASSERT_EQ(echo->CloseCommandSession(closing), S_OK);
  ASSERT_TRUE(sink_->waitFor("OnCloseCommandSessionComplete"));
  EXPECT_EQ(sink_->named("OnCloseCommandSessionComplete").front().requestID, closing);
  EXPECT_EQ(sink_->named("OnCloseCommandSessionComplete").front().status, S_OK);
  ASSERT_EQ(echo->IsCommandSessionOpen(open), S_OK);
  EXPECT_FALSE(open);
  EXPECT_FALSE(mbim::subscribed(modem_.subscribeList(), uuidOf(kEchoServiceText), 3));
}

// The context hands out an object even for a service the device does not list, but opening a
// session on it fails with ERROR_NOT_SUPPORTED and leaves it closed. Text that is not a UUID is
// refused with E_INVALIDARG, and enumeration lists the echo service alongside one the simulator
// provides itself.
TEST_F(MbnHost, AServiceTheDeviceDoesNotListCannotBeOpened) {
  subscribeAll();
  auto unknown = service(L"{99999999-8888-4777-8666-555555555555}");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(openSession(*unknown), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
  bool open = true;
  ASSERT_EQ(unknown->IsCommandSessionOpen(open), S_OK);
  EXPECT_FALSE(open);
  std::shared_ptr<DeviceServicesContext> context;
  ASSERT_EQ(services_->GetDeviceServicesContext(interfaceId(), context), S_OK);
  std::shared_ptr<DeviceService> bad;
  EXPECT_EQ(context->GetDeviceService(L"not-a-uuid", bad), E_INVALIDARG);
  std::vector<MBN_DEVICE_SERVICE> listed;
  ASSERT_EQ(context->EnumerateDeviceServices(listed), S_OK);
  bool echoListed = false, tunnelListed = false;
  for (const MBN_DEVICE_SERVICE& entry : listed) {
    echoListed |= entry.deviceServiceID == kEchoServiceText;
    tunnelListed |= entry.deviceServiceID == L"{DA138C64-6515-4893-92B2-A1E1CA7C81CA}";
  }
  EXPECT_TRUE(echoListed);
  EXPECT_TRUE(tunnelListed);
}

TEST_F(MbnHost, QueriesAndSetsCompleteWithTheirOwnRequestIds) {
  subscribeAll();
  auto echo = service(L"{0b0c0d0e-1f20-4a3b-8c4d-5e6f70819203}");  // any case
  ASSERT_EQ(openSession(*echo), S_OK);

  const std::vector<BYTE> ask = {0xDE, 0xAD, 0xBE, 0xEF};
  ULONG query = 0, set = 0;
  // The query and the set are both in flight before either is waited for, so their completions are
  // matched by request ID, not by order.
  ASSERT_EQ(echo->QueryCommand(kEchoCid, ask, query), S_OK);
  ASSERT_EQ(echo->SetCommand(kSetCid, {}, set), S_OK);
  ASSERT_TRUE(sink_->waitFor("OnQueryCommandComplete"));
  ASSERT_TRUE(sink_->waitFor("OnSetCommandComplete"));
  EXPECT_NE(query, set);

  MbnEvent q = sink_->named("OnQueryCommandComplete").front();
  EXPECT_EQ(q.requestID, query);
  EXPECT_EQ(q.responseID, kEchoCid);
  EXPECT_EQ(q.status, S_OK);
  EXPECT_EQ(q.data, ask);
  MbnEvent s = sink_->named("OnSetCommandComplete").front();
  EXPECT_EQ(s.requestID, set);
  EXPECT_EQ(s.data, (std::vector<BYTE>{0x4F, 0x4B}));

  // What went out: the service's UUID, the CID, the direction and the bytes.
  bool sawQuery = false;
  // The simulator records every command it received; filtering by service and CID singles out the
  // echo query among the others.
  for (const sim::ReceivedCommand& command : modem_.commands()) {
    if (command.service == uuidOf(kEchoServiceText) && command.cid == kEchoCid) {
      sawQuery = true;
      EXPECT_EQ(command.type, mbim::CommandType::Query);
      EXPECT_EQ(command.payload, ask);
    }
  }
  EXPECT_TRUE(sawQuery);

  // A payload above 4096 bytes is refused before anything is sent.
  ULONG refused = 0;
  // 4097 bytes is one over the limit; LongPayloadsAreFragmentedBothWays sends exactly 4096.
  EXPECT_EQ(echo->QueryCommand(kEchoCid, std::vector<BYTE>(4097, 1), refused), E_INVALIDARG);
}

// A 4096-byte payload with the byte pattern i*7+3 (mod 256) must round-trip intact. The device's
// control transfer size is also 4096, so the message with its header cannot go in one transfer and
// is split both ways.
TEST_F(MbnHost, LongPayloadsAreFragmentedBothWays) {
  subscribeAll();
  auto echo = service(kEchoServiceText);
  ASSERT_EQ(openSession(*echo), S_OK);
  std::vector<BYTE> big(4096);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<BYTE>(i * 7 + 3);
  ULONG id = 0;
  ASSERT_EQ(echo->QueryCommand(kEchoCid, big, id), S_OK);
  ASSERT_TRUE(sink_->waitFor("OnQueryCommandComplete"));
  MbnEvent done = sink_->named("OnQueryCommandComplete").front();
  EXPECT_EQ(done.requestID, id);
  EXPECT_EQ(done.data, big);  // the answer came back in fragments too
  EXPECT_EQ(modem_.maxControlTransfer(), 4096u);
  EXPECT_EQ(modem_.commands().back().payload, big);  // and the command went out in fragments
}

TEST_F(MbnHost, FailingStatusAndDuplicateCompletionsAreDeliveredAsTheyCame) {
  subscribeAll();
  auto echo = service(kEchoServiceText);
  ASSERT_EQ(openSession(*echo), S_OK);

  // A Fail fault makes the device answer the next command with a failure status, which the
  // completion reports as a failed HRESULT under its own request ID.
  sim::Fault fail;
  fail.kind = sim::FaultKind::Fail;
  fail.status = mbim::status::kFailure;
  fail.service = uuidOf(kEchoServiceText);
  modem_.injectFault(fail);
  ULONG failed = 0;
  ASSERT_EQ(echo->QueryCommand(kEchoCid, std::vector<BYTE>{1}, failed), S_OK);
  ASSERT_TRUE(sink_->waitFor("OnQueryCommandComplete"));
  EXPECT_EQ(sink_->named("OnQueryCommandComplete")[0].requestID, failed);
  EXPECT_TRUE(FAILED(sink_->named("OnQueryCommandComplete")[0].status));

  sim::Fault duplicate;
  duplicate.kind = sim::FaultKind::Duplicate;
  duplicate.service = uuidOf(kEchoServiceText);
  modem_.injectFault(duplicate);
  ULONG twice = 0;
  ASSERT_EQ(echo->QueryCommand(kEchoCid, std::vector<BYTE>{2}, twice), S_OK);
  // Three completions in all: the failed one, then the duplicated answer twice, both copies
  // carrying the same request ID and payload.
  ASSERT_TRUE(sink_->waitFor("OnQueryCommandComplete", 3));
  auto done = sink_->named("OnQueryCommandComplete");
  EXPECT_EQ(done[1].requestID, twice);
  EXPECT_EQ(done[2].requestID, twice);
  EXPECT_EQ(done[2].data, (std::vector<BYTE>{2}));
}

TEST_F(MbnHost, ALateCompletionKeepsItsOwnRequestId) {
  subscribeAll();
  auto echo = service(kEchoServiceText);
  ASSERT_EQ(openSession(*echo), S_OK);
  // A Late fault holds back the answer to the next command, so the later query completes first.
  sim::Fault late;
  late.kind = sim::FaultKind::Late;
  late.service = uuidOf(kEchoServiceText);
  modem_.injectFault(late);
  ULONG slow = 0, quick = 0;
  ASSERT_EQ(echo->QueryCommand(kEchoCid, std::vector<BYTE>{0x51}, slow), S_OK);
  ASSERT_EQ(echo->QueryCommand(kEchoCid, std::vector<BYTE>{0x52}, quick), S_OK);
  ASSERT_TRUE(sink_->waitFor("OnQueryCommandComplete", 2));
  auto done = sink_->named("OnQueryCommandComplete");
  // The later request was answered first; each answer carries its own request ID and bytes.
  EXPECT_EQ(done[0].requestID, quick);
  EXPECT_EQ(done[0].data, (std::vector<BYTE>{0x52}));
  EXPECT_EQ(done[1].requestID, slow);
  EXPECT_EQ(done[1].data, (std::vector<BYTE>{0x51}));
}

// The hook runs inside a sink callback on a backend thread. It opens a session there and waits for
// that completion, which can only finish if the completion is delivered on another thread, as the
// last check confirms. The hook holds the sink only weakly, since the sink owns the hook and a
// strong reference would keep the sink alive through itself.
TEST_F(MbnHost, ACallbackMayWaitForAnotherCompletion) {
  auto echo = service(kEchoServiceText);
  // Inside the register-state event, open a session and wait for its completion, as the
  // service's handlers do. What the hook uses is shared: it may run until the backend stops.
  struct Inner {
    std::atomic<bool> once{false};
    std::promise<HRESULT> result;
  };
  auto inner = std::make_shared<Inner>();
  std::weak_ptr<RecordingSink> weakSink = sink_;
  sink_->hook = [inner, echo, weakSink](const std::string& name) {
    // exchange returns the previous value, so only the first register-state event opens a session.
    if (name != "OnRegisterStateChange" || inner->once.exchange(true)) return;
    std::shared_ptr<RecordingSink> sink = weakSink.lock();
    ULONG id = 0;
    HRESULT hr = echo->OpenCommandSession(id);
    if (SUCCEEDED(hr) && sink) hr = sink->waitFor("OnOpenCommandSessionComplete") ? S_OK : HRESULT_FROM_WIN32(WAIT_TIMEOUT);
    inner->result.set_value(hr);
  };
  // Subscribing after the hook is set means no event can reach the sink before the hook is in
  // place.
  subscribeAll();
  modem_.setRegisterState(mbim::RegisterState::Searching);
  auto result = inner->result.get_future();
  // The 30-second limit turns a deadlock in the callback into a failure instead of a hang.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(result.get(), S_OK);
  ASSERT_TRUE(sink_->waitFor("OnRegisterStateChange"));
  EXPECT_NE(sink_->named("OnRegisterStateChange")[0].thread, sink_->named("OnOpenCommandSessionComplete")[0].thread);
}

TEST_F(MbnHost, RegisterModeSetCompletesAndUnsupportedReadsFail) {
  subscribeAll();
  auto iface = onlyInterface();
  std::shared_ptr<Registration> registration;
  ASSERT_EQ(iface->QueryRegistration(registration), S_OK);
  ULONG id = 0;
  // Automatic mode is set with an empty provider ID and 0 as the third argument; it completes
  // under its own request ID.
  ASSERT_EQ(registration->SetRegisterMode(MBN_REGISTER_MODE_AUTOMATIC, L"", 0, id), S_OK);
  ASSERT_TRUE(sink_->waitFor("OnSetRegisterModeComplete"));
  EXPECT_EQ(sink_->named("OnSetRegisterModeComplete")[0].requestID, id);
  EXPECT_EQ(sink_->named("OnSetRegisterModeComplete")[0].status, S_OK);

  // A CID the device does not support answers with a failure, not a wait.
  std::shared_ptr<Signal> signal;
  ASSERT_EQ(iface->QuerySignal(signal), S_OK);
  ULONG strength = 0;
  EXPECT_EQ(signal->GetSignalStrength(strength), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
}

TEST_F(MbnHost, RebootIndicateNotificationsNeedTheirSession) {
  subscribeAll();
  // sendRebootIndicate returns false while no session has subscribed to the notification.
  EXPECT_FALSE(modem_.sendRebootIndicate(0xBFFFFFFF, 0x7FFFFFFF));  // nobody asked for them yet
  auto reboot = service(L"{7BE6B1E7-C8A7-43BD-8F86-C50444BA8E41}");
  ASSERT_EQ(openSession(*reboot), S_OK);
  ASSERT_TRUE(modem_.sendRebootIndicate(0xBFFFFFFF, 0x7FFFFFFF));
  ASSERT_TRUE(sink_->waitFor("OnEventNotification"));
  MbnEvent note = sink_->named("OnEventNotification").front();
  EXPECT_EQ(note.id, L"{7BE6B1E7-C8A7-43BD-8F86-C50444BA8E41}");
  EXPECT_EQ(note.responseID, 1u);
  // The data is the two 32-bit arguments in little-endian order: 0xBFFFFFFF, then 0x7FFFFFFF.
  EXPECT_EQ(note.data, (std::vector<BYTE>{0xFF, 0xFF, 0xFF, 0xBF, 0xFF, 0xFF, 0xFF, 0x7F}));
}

// Two sinks share one connection point. After the first is unadvised, only the second hears the
// register-state change; the first must have recorded nothing by the time the second has its
// event.
TEST_F(MbnHost, UnadvisedSinksHearNothingMore) {
  std::shared_ptr<ConnectionPoint> point;
  ASSERT_EQ(interfaces_->FindConnectionPoint(EventKind::Registration, point), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink_, cookie), S_OK);
  auto other = std::make_shared<RecordingSink>();
  DWORD otherCookie = 0;
  ASSERT_EQ(point->Advise(other, otherCookie), S_OK);
  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  modem_.setRegisterState(mbim::RegisterState::Denied);
  ASSERT_TRUE(other->waitFor("OnRegisterStateChange"));
  EXPECT_TRUE(sink_->named("OnRegisterStateChange").empty());
  EXPECT_EQ(point->Unadvise(otherCookie), S_OK);
}

TEST_F(MbnHost, RemovalAndArrivalFollowTheDeviceFacts) {
  subscribeAll();
  auto echo = service(kEchoServiceText);
  ASSERT_EQ(openSession(*echo), S_OK);
  const std::wstring id = interfaceId();

  // After the removal event the interface list is empty. Service objects taken before the removal
  // answer kNotConnected both for state reads and for commands.
  modem_.dropInterface();
  ASSERT_TRUE(sink_->waitFor("OnInterfaceRemoval"));
  EXPECT_EQ(sink_->named("OnInterfaceRemoval")[0].id, id);
  std::vector<std::shared_ptr<Interface>> list;
  ASSERT_EQ(interfaces_->GetInterfaces(list), S_OK);
  EXPECT_TRUE(list.empty());
  bool open = false;
  EXPECT_EQ(echo->IsCommandSessionOpen(open), kNotConnected);
  ULONG dead = 0;
  EXPECT_EQ(echo->QueryCommand(kEchoCid, std::vector<BYTE>{1}, dead), kNotConnected);

  // The reattached modem arrives under the same interface ID. A freshly fetched service starts
  // with no session and can open one, and the arrival event comes on a backend thread.
  ASSERT_EQ(modem_.reattach(), ERROR_SUCCESS);
  ASSERT_TRUE(sink_->waitFor("OnInterfaceArrival"));
  EXPECT_EQ(sink_->named("OnInterfaceArrival")[0].id, id);
  // The new device has no sessions yet; a fresh object works.
  auto again = service(kEchoServiceText);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->IsCommandSessionOpen(open), S_OK);
  EXPECT_FALSE(open);
  EXPECT_EQ(openSession(*again), S_OK);
  EXPECT_NE(sink_->named("OnInterfaceArrival")[0].thread, std::this_thread::get_id());
}

// The test holds gate, and the hook blocks the first register-state event on it;
// blocking.exchange(false) makes only that first event wait. The ready-state indication raised
// next stays queued behind it. Removal and arrival are still delivered while that event is
// blocked, and after unlocking, the stale ready-state change must be discarded.
TEST_F(MbnHost, AnIndicationQueuedAcrossARemovalIsDroppedAndOldObjectsFollowTheInterface) {
  // The first register-state change holds the indication lane, so the ready-state change
  // raised next is still queued when the modem leaves and comes back.
  std::mutex gate;
  std::unique_lock<std::mutex> held(gate);
  std::atomic<bool> blocking{true};
  sink_->hook = [&](const std::string& name) {
    // The lock_guard only acquires gate and releases it at once, so the hook waits until the test
    // unlocks held.
    if (name == "OnRegisterStateChange" && blocking.exchange(false)) std::lock_guard<std::mutex> wait(gate);
  };
  subscribeAll();
  auto before = onlyInterface();
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(modem_.setRegisterState(mbim::RegisterState::Denied));
  ASSERT_TRUE(modem_.setReadyState(mbim::ReadyState::BadSim));

  modem_.dropInterface();
  ASSERT_TRUE(sink_->waitFor("OnInterfaceRemoval"));
  ASSERT_EQ(modem_.reattach(), ERROR_SUCCESS);
  ASSERT_TRUE(sink_->waitFor("OnInterfaceArrival"));
  held.unlock();  // the lane goes on: the stale ready-state change must not come

  // A later indication of the new session arrives after anything still queued.
  ASSERT_TRUE(modem_.setRadio(false));
  ASSERT_TRUE(sink_->waitFor("OnRadioStateChange"));
  EXPECT_TRUE(sink_->named("OnReadyStateChange").empty());
  // The object taken before the removal names the interface and answers from the new session.
  MBN_READY_STATE state = MBN_READY_STATE_OFF;
  // The object from before the removal still works, reading the bad-SIM state that was set before
  // the drop from the new session.
  EXPECT_EQ(before->GetReadyState(state), S_OK);
  EXPECT_EQ(state, MBN_READY_STATE_BAD_SIM);
}

TEST_F(MbnHost, AModemThatForgetsItsSessionIsOpenedAgain) {
  subscribeAll();
  auto iface = onlyInterface();
  ASSERT_NE(iface, nullptr);
  auto reboot = service(L"{7BE6B1E7-C8A7-43BD-8F86-C50444BA8E41}");
  ASSERT_EQ(openSession(*reboot), S_OK);

  // The simulator drops its session. The next command fails with 1164, the client sends OPEN
  // again, and reads are retried up to 50 times 20 ms until they succeed.
  modem_.forgetSession();
  // The command that meets the lost session fails as the transport failing, never with an
  // MBIM status; OPEN goes out again by itself.
  MBN_READY_STATE state = MBN_READY_STATE_OFF;
  const HRESULT lost = iface->GetReadyState(state);
  EXPECT_EQ(lost, HRESULT_FROM_WIN32(1164));  // ERROR_DEVICE_REINITIALIZATION_NEEDED
  EXPECT_NE(lost, E_MBN_FAILURE);
  ASSERT_TRUE(modem_.waitForClientOpen(true, 5000));
  HRESULT again = E_FAIL;
  for (int i = 0; i < 50 && again != S_OK; ++i) {
    again = iface->GetReadyState(state);
    if (again != S_OK) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(again, S_OK);
  // The session's subscriptions were given back to the device: its notifications come again.
  bool open = false;
  // The reboot service's session stays open across the reopen. The indication is retried up to 100
  // times 20 ms until the device has the subscription again, and no removal event may be seen
  // along the way.
  ASSERT_EQ(reboot->IsCommandSessionOpen(open), S_OK);
  EXPECT_TRUE(open);
  bool sent = false;
  for (int i = 0; i < 100 && !sent; ++i) {
    sent = modem_.sendRebootIndicate(1, 2);
    if (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(sent);
  EXPECT_TRUE(sink_->waitFor("OnEventNotification"));
  EXPECT_TRUE(sink_->named("OnInterfaceRemoval").empty());
}

// At the documented time scale: a read that the device never answers ends when the device
// leaves, not at its time-out.
class MbnHostRealTime : public MbnHost {
 protected:
  // A time scale of 1.0 replaces the fixture's default 0.1.
  MbnHostRealTime() : MbnHost(1.0) {}
};

TEST_F(MbnHostRealTime, AWaitingReadEndsWhenTheDeviceLeaves) {
  auto iface = onlyInterface();
  ASSERT_NE(iface, nullptr);
  sim::Fault stall;
  stall.kind = sim::FaultKind::Delay;
  // 600000 ms is far beyond every wait in this test, so only the device leaving can end the read.
  stall.delayMs = 600000;
  modem_.injectFault(stall);
  const std::size_t before = modem_.commands().size();
  auto reading = std::async(std::launch::async, [iface] {
    MBN_READY_STATE state;
    return iface->GetReadyState(state);
  });
  // Waiting until the simulator has the command makes sure the read is really outstanding when the
  // interface drops.
  ASSERT_TRUE(modem_.waitForCommands(before + 1, 2000));
  modem_.dropInterface();
  EXPECT_EQ(reading.get(), kNotConnected);
}

// No simulator is started here, so the backend finds no modem. The list is empty and the default
// interface ID is refused with E_INVALIDARG. With no fixture to do it, the test shuts the backend
// down itself after releasing the manager.
TEST(MbnHostEmpty, NoModemMeansNoInterfaces) {
  skerry::test::TempMachineRoot root;
  std::shared_ptr<InterfaceManager> interfaces;
  ASSERT_EQ(createInterfaceManager(interfaces), S_OK);
  std::vector<std::shared_ptr<Interface>> list;
  EXPECT_EQ(interfaces->GetInterfaces(list), S_OK);
  EXPECT_TRUE(list.empty());
  std::shared_ptr<Interface> one;
  EXPECT_EQ(interfaces->GetInterface(mbim::identity::kDefaultInterfaceId, one), E_INVALIDARG);
  interfaces.reset();
  shutdownPlatformBackend();
}

}  // namespace
