// Connecting to the modem's interface: the traces of a normal connect, no interface, no net
// adapter, failed subscriptions and how a retry and the teardown treat what was left.
#include <gtest/gtest.h>

#include "service/mbim/command_session_table.h"
#include "service/mbim/mbim_events.h"
#include "service/mbim/mbn_sinks.h"
#include "tests/unit/service_mbim/fake_layer.h"
#include "tests/unit/service_worker/trace_lines.h"

namespace skerry::test {
namespace {

using os::mbn::EventKind;

// Init subscribes only the interface manager; a check that finds the net adapter connects and adds
// seven more.
TEST_F(MbimLayerFake, NormalConnectTracesEveryStepAndSubscribesEightTimes) {
  addModemNetAdapter();
  ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
  EXPECT_EQ(fake->subscriptionsTotal(), 1u);
  EXPECT_EQ(fake->subscriptions(EventKind::InterfaceManager), 1u);
  TraceCapture capture;
  // The check returns 1 once the interface, session and subscriptions are in place.
  ASSERT_EQ(CheckMbimInterfaceConnected(), 1);
  expectTraceLines(capture, {
      "ConnectMBIMInterface : ++\n",
      "DetectMbInterface : Succeeded Found 1 interfaces\n",
      "DetectMbInterface : Interface set to " + narrow(kFakeInterfaceId) + "\n",
      "OpenCommandSession : OpenCommandSession call successful... waiting for callback\n",
      "OpenCommandSession : OpenCommandSession result: 0x0\n",
  });
  EXPECT_EQ(bInterfaceConnected.load(), 1);
  EXPECT_EQ(ConnectedInterfaceId(), kFakeInterfaceId);
  EXPECT_EQ(CurrentSink()->interfaceId(), kFakeInterfaceId);
  // Each kind exactly once: no subscription was made twice.
  for (EventKind kind : {EventKind::InterfaceManager, EventKind::Interface, EventKind::Registration,
                         EventKind::Signal, EventKind::Radio, EventKind::ConnectionManager,
                         EventKind::Connection, EventKind::DeviceServices})
    EXPECT_EQ(fake->subscriptions(kind), 1u);
  // The reboot-indicate session is open and recorded.
  EXPECT_TRUE(fake->sessionOpen(kRebootService));
  // After connect the table holds only the reboot-indicate session.
  const auto open = g_CommandSessionTable().openSessions();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0], kRebootService);
}

TEST_F(MbimLayerFake, ConnectWhileConnectedChangesNothing) {
  connect();
  TraceCapture capture;
  std::wstring id = kFakeInterfaceId;
  // A connect while connected returns S_OK at once and subscribes nothing more, so the total stays
  // 8.
  EXPECT_EQ(ConnectInterface(id.data()), S_OK);
  expectTraceLines(capture, {"ConnectInterface : bInterfaceConnected is already TRUE\n"});
  EXPECT_EQ(fake->subscriptionsTotal(), 8u);
  EXPECT_EQ(CheckMbimInterfaceConnected(), 1);
}

TEST_F(MbimLayerFake, NoInterfaceFailsAndUndoes) {
  // With no interface the check's connect fails, and everything it set up is undone, from
  // disconnect to cleanup.
  fake->setInterfaces({});
  addModemNetAdapter();
  ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
  TraceCapture capture;
  EXPECT_EQ(CheckMbimInterfaceConnected(), 0);
  expectTraceLines(capture, {
      "ConnectMBIMInterface : ++\n",
      "DetectMbInterface : Succeeded Found 0 interfaces\n",
      "DetectMbInterface : Interface INVALID\n",
      "ConnectMBIMInterface : --\n",
      "CheckMbimInterfaceConnected : ConnectMBIMInterface FAILED with 0x80004005\n",
      "DisconnectInterface : DisconnectInterface()\n",
      "CleanUpAllEvents : CleanUpAllEvents()\n",
      "CleanUpGlobalValues : CleanUpGlobalValues()\n",
  });
  // Only the interface manager subscription from init remains.
  EXPECT_EQ(fake->subscriptionsTotal(), 1u);
}

// Without the modem's net adapter the check answers 0, yet leaves an existing connection in place.
TEST_F(MbimLayerFake, WithoutTheNetAdapterTheCheckSaysNoAndLeavesTheConnection) {
  ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
  std::wstring id = kFakeInterfaceId;
  ASSERT_EQ(ConnectInterface(id.data()), S_OK);
  TraceCapture capture;
  EXPECT_EQ(CheckMbimInterfaceConnected(), 0);
  expectTraceLines(capture, {
      "DeviceMonitor::SetDeviceInterfaceId : No active device interfaces found.",
      "CheckMbimInterfaceConnected : VEXEL_WWAN_NETADAPTER is not available.\n",
  });
  EXPECT_EQ(bInterfaceConnected.load(), 1);
}

// An adapter of the WWAN net-adapter class with an unrelated instance and path does not count, so
// the check neither answers 1 nor connects.
TEST_F(MbimLayerFake, AnUnrelatedNetAdapterDoesNotCount) {
  os::DeviceInterface other;
  ASSERT_TRUE(os::parseGuid(std::wstring(mbim::identity::kWwanNetAdapterClassText), other.classGuid));
  other.instanceId = L"PCI\\VEN_8086&DEV_1234&SUBSYS_00000000&REV_00\\0";
  other.path = L"\\\\?\\PCI#VEN_8086&DEV_1234&SUBSYS_00000000&REV_00#0#{cac88484-7515-4c03-82e6-71a87abac361}";
  ASSERT_EQ(os::addDeviceInterface(other), ERROR_SUCCESS);
  ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
  EXPECT_EQ(CheckMbimInterfaceConnected(), 0);
  EXPECT_EQ(bInterfaceConnected.load(), 0);
}

// One case: the kind whose Advise fails, a name for the test and the trace line the connect must
// write.
struct AdviseFailure {
  EventKind kind;
  const char* name;
  const char* line;  // nullptr: this failure is silent
};

void PrintTo(const AdviseFailure& c, std::ostream* out) { *out << c.name; }

class SubscriptionFailure : public MbimLayerFake, public testing::WithParamInterface<AdviseFailure> {};

TEST_P(SubscriptionFailure, LeavesOnlyTheManagerSubscriptionAndARetrySubscribesOnce) {
  const AdviseFailure& c = GetParam();
  addModemNetAdapter();
  ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
  fake->failAdvise(c.kind, E_FAIL);
  TraceCapture capture;
  EXPECT_EQ(CheckMbimInterfaceConnected(), 0);
  settle(capture);
  // Only lines from ConnectInterface are compared: one failure line, or none for the silent kinds.
  const std::vector<std::string> connectLines = linesStartingWith(capture, "ConnectInterface : ");
  if (c.line) {
    ASSERT_EQ(connectLines.size(), 1u);
    EXPECT_EQ(connectLines[0], c.line);
  } else {
    EXPECT_TRUE(connectLines.empty());
  }
  EXPECT_TRUE(capture.waitFor("CheckMbimInterfaceConnected : ConnectMBIMInterface FAILED with 0x80004005\n"));
  EXPECT_EQ(bInterfaceConnected.load(), 0);
  // The check's failed connect undoes every subscription but the interface manager's.
  EXPECT_EQ(fake->subscriptionsTotal(), 1u);
  EXPECT_EQ(fake->subscriptions(EventKind::InterfaceManager), 1u);

  // A direct connect reports the failure and keeps what it made for the next try...
  std::wstring id = kFakeInterfaceId;
  // A direct connect, unlike the check, keeps what it subscribed before the failing kind.
  EXPECT_NE(ConnectInterface(id.data()), S_OK);
  // ...which subscribes only what is missing.
  fake->failAdvise(c.kind, S_OK);
  EXPECT_EQ(ConnectInterface(id.data()), S_OK);
  // The total of 8 with each kind once shows the retry did not subscribe any kind twice.
  EXPECT_EQ(fake->subscriptionsTotal(), 8u);
  for (EventKind kind : {EventKind::Interface, EventKind::Registration, EventKind::Signal, EventKind::Radio,
                         EventKind::ConnectionManager, EventKind::Connection, EventKind::DeviceServices})
    EXPECT_EQ(fake->subscriptions(kind), 1u);
}

// Registration and Signal fail without a trace; the DeviceServices line has two spaces after the
// colon.
INSTANTIATE_TEST_SUITE_P(
    MbimLayerAdvise, SubscriptionFailure,
    testing::Values(
        AdviseFailure{EventKind::Interface, "Interface",
                      "ConnectInterface : pInterfaceEventsConnectionPoint Advise FAILED: 0x80004005\n"},
        AdviseFailure{EventKind::Registration, "Registration", nullptr},
        AdviseFailure{EventKind::Signal, "Signal", nullptr},
        AdviseFailure{EventKind::Radio, "Radio",
                      "ConnectInterface : pRadioEventsConnectionPoint Advise FAILED: 0x80004005\n"},
        AdviseFailure{EventKind::ConnectionManager, "ConnectionManager",
                      "ConnectInterface : pConnectionManagerEventsConnectionPoint Advise FAILED: 0x80004005\n"},
        AdviseFailure{EventKind::Connection, "Connection",
                      "ConnectInterface : pConnectionEventsConnectionPoint Advise FAILED: 0x80004005\n"},
        AdviseFailure{EventKind::DeviceServices, "DeviceServices",
                      "ConnectInterface :  pDeviceServiceEventsConnectionPoint Advise FAILED: 0x80004005\n"}),
    [](const testing::TestParamInfo<AdviseFailure>& info) { return std::string(info.param.name); });

TEST_F(MbimLayerFake, FindConnectionPointFailureIsTraced) {
  addModemNetAdapter();
  ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
  // FindConnectionPoint failing for connection events is traced with the interface and code, and
  // the check's connect is undone as after a failed Advise.
  fake->failFindConnectionPoint(EventKind::Connection, static_cast<HRESULT>(0x80040200));
  TraceCapture capture;
  EXPECT_EQ(CheckMbimInterfaceConnected(), 0);
  EXPECT_TRUE(capture.waitFor("ConnectInterface : IID_IMbnConnectionEvents FindConnectionPoint FAILED: 0x80040200\n"));
  EXPECT_EQ(fake->subscriptionsTotal(), 1u);
}

TEST_F(MbimLayerFake, ContextFailureIsTracedAndReported) {
  addModemNetAdapter();
  ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
  // A failed GetDeviceServicesContext makes ConnectInterface return its code unchanged and stay
  // disconnected.
  fake->failDeviceServicesContext(E_INVALIDARG);
  TraceCapture capture;
  std::wstring id = kFakeInterfaceId;
  EXPECT_EQ(ConnectInterface(id.data()), E_INVALIDARG);
  EXPECT_TRUE(capture.waitFor("ConnectInterface : g_MbnDeviceServicesManager->GetDeviceServicesContext FAILED: 0x80070057\n"));
  EXPECT_EQ(bInterfaceConnected.load(), 0);
}

TEST_F(MbimLayerFake, AFailedStartIsTriedAgain) {
  // Init fails while creation fails, leaving the flag false and nothing subscribed; once cleared,
  // the next init runs in full.
  fake->failCreate(3, E_FAIL);
  EXPECT_EQ(InitRegisterMBIMInterface(), E_FAIL);
  EXPECT_FALSE(g_bMbimInitialized.load());
  EXPECT_EQ(fake->subscriptionsTotal(), 0u);
  fake->failCreate(3, S_OK);
  TraceCapture capture;
  EXPECT_EQ(InitRegisterMBIMInterface(), S_OK);
  settle(capture);
  EXPECT_FALSE(capture.contains("InitRegisterMBIMInterface : bInitialied is already TRUE\n"));
  // Clearing leaves only the third init's lines to compare: it finds init done and subscribes
  // nothing.
  capture.clear();
  EXPECT_EQ(fake->subscriptions(EventKind::InterfaceManager), 1u);
  EXPECT_EQ(InitRegisterMBIMInterface(), S_OK);
  expectTraceLines(capture, {"InitRegisterMBIMInterface : bInitialied is already TRUE\n"});
  EXPECT_EQ(fake->subscriptionsTotal(), 1u);
}

TEST_F(MbimLayerFake, TeardownUnsubscribesEverythingConnectedOrNot) {
  addModemNetAdapter();
  ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
  // Connection is advised after five other kinds, so a direct connect that fails there keeps those
  // five plus the manager's.
  fake->failAdvise(EventKind::Connection, E_FAIL);
  std::wstring id = kFakeInterfaceId;
  EXPECT_NE(ConnectInterface(id.data()), S_OK);  // leaves five subscriptions behind
  EXPECT_EQ(fake->subscriptionsTotal(), 6u);
  // A weak_ptr watches the sink without keeping it alive.
  std::weak_ptr<CMbnSinks> sink = CurrentSink();
  DeInitRegisterMBIMInterface();
  EXPECT_EQ(fake->subscriptionsTotal(), 0u);
  EXPECT_TRUE(sink.expired());  // nothing holds the sink any more
  EXPECT_FALSE(g_bMbimInitialized.load());
}

TEST_F(MbimLayerFake, TeardownOfAConnectedLayerClosesItsSessions) {
  connect();
  TraceCapture capture;
  DeInitRegisterMBIMInterface();
  // A connected teardown closes open sessions before disconnecting.
  EXPECT_TRUE(capture.waitFor("DeInitRegisterMBIMInterface : Closing Open Sessions\n"));
  EXPECT_TRUE(capture.waitFor("DeInitRegisterMBIMInterface : DisconnectInterface()\n"));
  EXPECT_FALSE(fake->sessionOpen(kRebootService));
  EXPECT_EQ(fake->subscriptionsTotal(), 0u);
  EXPECT_EQ(bInterfaceConnected.load(), 0);
}

// The open is delayed by 1500 ms so that the arrival's connect is still waiting when teardown
// starts; the test ends only if both finish.
TEST_F(MbimLayerFake, TeardownDuringAnArrivalWaitsForItWithoutDeadlock) {
  addModemNetAdapter();
  ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
  // The arrival's connect waits for its session to open; teardown comes meanwhile.
  fake->setAnswer([](const FakeCommand& c) {
    FakeAnswer a;
    if (c.kind == FakeCommandKind::Open) a.delayMs = 1500;
    return a;
  });
  TraceCapture capture;
  fake->raiseArrival();
  // Teardown must begin only after the arrival's connect is waiting for its open.
  ASSERT_TRUE(capture.waitFor("OpenCommandSession : OpenCommandSession call successful... waiting for callback\n"));
  DeInitRegisterMBIMInterface();
  EXPECT_EQ(fake->subscriptionsTotal(), 0u);
  EXPECT_EQ(bInterfaceConnected.load(), 0);
  EXPECT_FALSE(g_bMbimInitialized.load());
}

TEST_F(MbimLayerFake, DisconnectKeepsTheThreeSurvivingEvents) {
  connect();
  // The handle is kept to show disconnect leaves this event in place rather than making a new one.
  const os::Event query = g_Event_QueryCommandComplete.get();
  TraceCapture capture;
  // Disconnect deletes the other events and drops the context, the interface and every
  // subscription but the manager's.
  EXPECT_EQ(DisconnectInterface(), S_OK);
  expectTraceLines(capture, {
      "DisconnectInterface : DisconnectInterface()\n",
      "CleanUpAllEvents : CleanUpAllEvents()\n",
      "CleanUpGlobalValues : CleanUpGlobalValues()\n",
  });
  EXPECT_TRUE(g_Event_QueryCommandComplete.exists());
  EXPECT_TRUE(g_Event_RadioStateChange.exists());
  EXPECT_TRUE(g_Event_OnHomeProviderAvailable.exists());
  EXPECT_TRUE(g_Event_QueryCommandComplete.get() == query);
  EXPECT_FALSE(g_Event_SetCommandComplete.exists());
  EXPECT_FALSE(g_Event_OpenCommandSessionComplete.exists());
  EXPECT_FALSE(g_Event_OnRegisterStateChange.exists());
  EXPECT_EQ(fake->subscriptionsTotal(), 1u);
  EXPECT_FALSE(CurrentDeviceServicesContext());
  EXPECT_FALSE(CurrentMbnInterface());
  // Never connected: nothing to undo, still S_OK.
  EXPECT_EQ(DisconnectInterface(), S_OK);
  EXPECT_TRUE(g_Event_QueryCommandComplete.exists());
}

// Of two interfaces the first listed is chosen.
TEST_F(MbimLayerFake, DetectPicksTheFirstOfTwoInterfaces) {
  fake->setInterfaces({L"{11111111-2222-3333-4444-555555555555}", kFakeInterfaceId});
  ASSERT_EQ(DetectMbInterface(), S_OK);
  EXPECT_EQ(DetectedInterfaceId(), L"{11111111-2222-3333-4444-555555555555}");
}

TEST_F(MbimLayerFake, EnumInterfaceGivesUpperCaseIdsSkipsBadOnesAndStopsAt32) {
  // 42 IDs: one in lower case, one that is not a GUID, then 40 numbered from 0.
  std::vector<std::wstring> ids{L"{abcdef01-2345-6789-abcd-ef0123456789}", L"not a guid"};
  for (int i = 0; i < 40; ++i) {
    wchar_t text[40];
    std::swprintf(text, 40, L"{%08X-0000-0000-0000-000000000000}", i);
    ids.push_back(text);
  }
  fake->setInterfaces(ids);
  // One element more than the most EnumInterface may fill, marked as a guard.
  _MBIMIDS out[kMaxMbimInterfaces + 1] = {};
  out[kMaxMbimInterfaces].id[0] = L'x';  // a guard the call must not touch
  long count = -1;
  EXPECT_EQ(EnumInterface(&count, out), S_OK);
  // The invalid ID is skipped and listing stops at kMaxMbimInterfaces, so the second entry is the
  // one numbered 0.
  EXPECT_EQ(count, kMaxMbimInterfaces);
  EXPECT_EQ(std::wstring(out[0].id), L"{ABCDEF01-2345-6789-ABCD-EF0123456789}");
  EXPECT_EQ(std::wstring(out[1].id), L"{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(out[kMaxMbimInterfaces].id[0], L'x');

  // A list with no valid ID fails, sets the count to 0 and traces; a null count pointer gives
  // E_POINTER.
  fake->setInterfaces({L"bad"});
  TraceCapture capture;
  EXPECT_NE(EnumInterface(&count, out), S_OK);
  EXPECT_EQ(count, 0);
  expectTraceLines(capture, {"EnumInterface : InterfaceCopyArray FAILED\n"});
  EXPECT_EQ(EnumInterface(nullptr, out), E_POINTER);
}

}  // namespace
}  // namespace skerry::test
