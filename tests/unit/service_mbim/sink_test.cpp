// The event sink over the test double: interface removal and arrival, and the triggers,
// events and traces of each notification kind, including the calls into the later pieces
// (NVM polling, HPUE correction, thermal handling) and the query-round flag.
#include <gtest/gtest.h>

#include <cstring>

#include "common/condition_trigger.h"
#include "service/flash/file_io.h"
#include "service/mbim/command_session_table.h"
#include "service/mbim/mbim_events.h"
#include "service/mbim/mbn_sinks.h"
#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"
#include "service/worker/factory_mode_log.h"
#include "tests/unit/service_mbim/fake_layer.h"
#include "tests/unit/service_worker/trace_lines.h"

namespace skerry::test {
namespace {

os::Event trigger(int index) { return SkerrySvcWork::getInstance()->m_ConditionEvents[index].get(); }

Bytes rebootMessage(std::uint32_t type, std::uint32_t value) {
  Bytes b(8);
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<BYTE>(type >> (8 * i));
    b[4 + i] = static_cast<BYTE>(value >> (8 * i));
  }
  return b;
}

class MbimLayerSink : public MbimLayerFake {};

// The removal handler is checked against its exact trace sequence. The arrival handler is checked
// only for the relative order of its key lines, because other lines, such as those of the NVM
// polling thread it starts, can come between them.
TEST_F(MbimLayerSink, RemovalDisconnectsAndArrivalReconnects) {
  connect();
  std::wstring nvm = kNvmService;
  ASSERT_EQ(OpenCommandSession(nvm.data()), S_OK);
  // A non-empty Regmcc is stored before the removal, so the empty string checked afterwards shows
  // that the removal reset the firmware-update record. The query-round test below stores one too
  // and checks that it survives.
  CFileIo::getInstance()->modifyFwUpdateInfo([](FwUpdateInfo& info) { std::strcpy(info.Regmcc, "310"); });
  TraceCapture capture;
  // Every raise on the fake is followed by drain() before any trace or state is checked.
  fake->raiseRemoval();
  fake->drain();
  expectTraceLines(capture, {
      "CMbnSinks::OnInterfaceRemoval :    ***** MBIM Interface -> Removal\n",
      "InterfaceAddRemoveEventCallback : Invalidate Open Sessions\n",
      "InterfaceAddRemoveEventCallback : DisconnectInterface()\n",
      "DisconnectInterface : DisconnectInterface()\n",
      "CleanUpAllEvents : CleanUpAllEvents()\n",
      "CleanUpGlobalValues : CleanUpGlobalValues()\n",
      "CFileIo::resetFwPackageInfoStruct :  DONE.\n",
      "CFileIo::resetFwUpdateInfoStruct :  DONE.\n",
      "SkerrySvcWork::resetConditionEvent : ResetEvent: (14) CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER\n",
  });
  EXPECT_EQ(bInterfaceConnected.load(), 0);
  // After the removal one subscription is counted, against eight after the arrival below.
  EXPECT_EQ(fake->subscriptionsTotal(), 1u);
  EXPECT_TRUE(g_CommandSessionTable().openSessions().empty());
  EXPECT_STREQ(CFileIo::getInstance()->getFwUpdateInfo().Regmcc, "");  // the record was reset

  // Arrival: the layer connects before anybody is told.
  ASSERT_EQ(Registry::setBootUpFailRegistry(3), ERROR_SUCCESS);
  ASSERT_EQ(Registry::setRegistryNvmCheck(2), ERROR_SUCCESS);  // the arrival's NVM poll ends at once
  capture.clear();
  fake->raiseArrival();
  fake->drain();
  // The check waits for the trigger-3 line, the last of the ordered lines, before it takes a
  // snapshot of everything captured.
  ASSERT_TRUE(capture.waitFor("SkerrySvcWork::SetConditionEvent : SetEvent -> (3) MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER\n"));
  const std::vector<std::string> lines = capture.lines();
  // at() returns the index of the first matching line, or lines.size() when the line is absent,
  // which is why the loop below asserts it is less than the size.
  auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  const std::vector<std::string> ordered{
      "CMbnSinks::OnInterfaceArrival :    ***** MBIM Interface <- Arrival\n",
      "InterfaceAddRemoveEventCallback : ConnectInterface()\n",
      "InterfaceAddRemoveEventCallback : Reopen Sessions\n",
      "CMbnSinks::OnInterfaceArrival : SetEvent -> m_Event_OnMbimInterfaceArrival\n",
      "CMbnSinks::OnInterfaceArrival : SetEvent -> g_Event_MBNInterfaceArrival\n",
      "SkerrySvcWork::SetConditionEvent : SetEvent -> (3) MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER\n",
  };
  // Each expected line must be present and must come after the one before it. Unrelated lines may
  // fall in between.
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    ASSERT_LT(at(ordered[i]), static_cast<long>(lines.size())) << ordered[i];
    if (i > 0) {
      EXPECT_LT(at(ordered[i - 1]), at(ordered[i])) << ordered[i];
    }
  }
  // The arrival started an NVM polling run on its own thread.
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::pollingNvmSyncStatusThread : --\n"));
  EXPECT_EQ(bInterfaceConnected.load(), 1);
  EXPECT_EQ(fake->subscriptionsTotal(), 8u);
  EXPECT_EQ(Registry::queryBootUpFailRegistry(), 0u);
  EXPECT_TRUE(signalled(SkerrySvcWork::getInstance()->m_Event_OnMbimInterfaceArrival.get()));
  EXPECT_TRUE(signalled(g_Event_MBNInterfaceArrival.get()));
  EXPECT_TRUE(signalled(trigger(MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER)));

  // The next command on the NVM service opens its session again.
  fake->clearCommands();
  // Command id 5 on the NVM service is the first command after the reconnect. The fake must record
  // a fresh Open for that service ahead of the query itself, which makes two commands.
  unsigned long length = 0;
  std::array<unsigned char, 4096> response{};
  EXPECT_EQ(QueryCommand(nullptr, nvm.data(), 5, 0, nullptr, &length, response.data()), S_OK);
  const auto commands = fake->commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].kind, FakeCommandKind::Open);
  EXPECT_EQ(commands[0].serviceId, kNvmService);
}

TEST_F(MbimLayerSink, RemovalDuringTheQueryRoundKeepsTheUpdateRecord) {
  connect();
  CFileIo::getInstance()->modifyFwUpdateInfo([](FwUpdateInfo& info) { std::strcpy(info.Regmcc, "262"); });
  // The query-round flag is set only around the removal and cleared right after drain(), so the
  // assertions below and the other tests run with it off.
  g_bQueryingOemDll.store(true);
  fake->raiseRemoval();
  fake->drain();
  g_bQueryingOemDll.store(false);
  EXPECT_EQ(bInterfaceConnected.load(), 0);
  EXPECT_STREQ(CFileIo::getInstance()->getFwUpdateInfo().Regmcc, "262");
}

// One CXP notification case: the test name, the service id it arrives on, the payload elements,
// and whether trigger 14 is expected.
struct CxpCase {
  const char* name;
  std::wstring service;
  Bytes data;
  bool raised;
};
// gtest calls this to print a parameter, so failures show the case name instead of raw bytes.
void PrintTo(const CxpCase& c, std::ostream* out) { *out << c.name; }

class CxpNotification : public MbimLayerSink, public testing::WithParamInterface<CxpCase> {};

// Every case uses event id 7. A payload of exactly one element raises trigger 14. Any other count
// only logs "Num is not 1", and the element count appears in the second trace line.
TEST_P(CxpNotification, RaisesTheResetTriggerOnlyForOneElement) {
  const CxpCase& c = GetParam();
  connect();
  TraceCapture capture;
  fake->raiseNotification(c.service, 7, c.data);
  fake->drain();
  std::vector<std::string> expected{
      "CMbnSinks::OnEventNotification : \t *****Received OnEventNotification Event, eventID: 7, UUID: " +
          narrow(c.service) + "\n",
      "CMbnSinks::OnEventNotification : \t *****Received CXP Notification Event, NumElements = " +
          std::to_string(c.data.size()) + "\n"};
  if (c.raised)
    expected.push_back("SkerrySvcWork::SetConditionEvent : SetEvent -> (14) CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER\n");
  else
    expected.push_back("CMbnSinks::OnEventNotification : Num is not 1\n");
  expectTraceLines(capture, expected);
  EXPECT_EQ(signalled(trigger(CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER)), c.raised);
}

// The lower-case id case expects the same raise as kCxpService, so the sink must accept that
// spelling of the id. The last argument names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    MbimLayerCxp, CxpNotification,
    testing::Values(CxpCase{"one", kCxpService, {1}, true},
                    CxpCase{"oneLowerCaseId", L"{4edd4f2f-522c-4ed7-9a14-dd8085680601}", {1}, true},
                    CxpCase{"two", kCxpService, {1, 2}, false}),
    [](const testing::TestParamInfo<CxpCase>& info) { return std::string(info.param.name); });

// Factory mode and its log are switched on before the reboot-indicate message of type 0xBFFFFFFF
// with value 0x7FFFFFFF. That message must store LoadComplete as 4 and write the NVM SYNC SUCCESS
// line to the log.
TEST_F(MbimLayerSink, NvmSyncSuccessWritesLoadCompleteAndTheFactoryLine) {
  connect();
  ASSERT_EQ(OpenFactoryModeLog(), 0);
  SkerrySvcWork::getInstance()->m_bIsFactoryMode.store(true);
  TraceCapture capture;
  fake->raiseNotification(kRebootService, 1, rebootMessage(0xBFFFFFFF, 0x7FFFFFFF));
  fake->drain();
  const std::vector<std::string> expected{
      "CMbnSinks::OnEventNotification : \t *****Received OnEventNotification Event, eventID: 1, UUID: " +
          narrow(kRebootService) + "\n",
      "CMbnSinks::OnEventNotification : \t *****Received reboot indicate Notification Event, NumElements = 8\n",
      "CMbnSinks::OnEventNotification : msg_type: 0xbfffffff\n",
      "CMbnSinks::OnEventNotification : msg_value: 0x7fffffff\n",
  };
  // The check waits for the last expected line first. It then compares only the lines from
  // CMbnSinks, so other components' traces do not affect it.
  ASSERT_TRUE(capture.waitFor(expected.back()));
  EXPECT_EQ(linesStartingWith(capture, "CMbnSinks::"), expected);
  // Factory mode is cleared and the log closed before the file is read.
  SkerrySvcWork::getInstance()->m_bIsFactoryMode.store(false);
  CloseFactoryModeLog();
  EXPECT_EQ(Registry::queryLoadComplete(), 4u);
  const std::string log = readTextFile(machine.hostPath("drive_c/Factory_mode.log"));
  EXPECT_NE(log.find("\tNVM SYNC SUCCESS \n"), std::string::npos) << log;
}

TEST_F(MbimLayerSink, NvmSyncSuccessOutsideFactoryModeStillWritesLoadComplete) {
  connect();
  fake->raiseNotification(kRebootService, 1, rebootMessage(0xBFFFFFFF, 0x7FFFFFFF));
  fake->drain();
  EXPECT_EQ(Registry::queryLoadComplete(), 4u);
}

TEST_F(MbimLayerSink, ThermalShutdownRunsItsHandling) {
  connect();
  TraceCapture capture;
  // The thermal case arrives on its own service id, with 0xBFFFFFFF as both message type and
  // value.
  fake->raiseNotification(L"{7be6b1e7-c8a7-43bd-8f86-c50444ba8e41}", 1, rebootMessage(0xBFFFFFFF, 0xBFFFFFFF));
  fake->drain();
  EXPECT_TRUE(capture.waitFor("CMbnSinks::OnEventNotification : Received thermal_shutdown notification\n"));
  EXPECT_TRUE(capture.waitFor("ConditionCheck::ThermalShutdownHandleProcess : called\n"));
}

// Event id 2 with a full message, and event id 1 with no data, each produce only the common first
// line. Neither one reaches the reboot-indicate parsing.
TEST_F(MbimLayerSink, RebootIndicateWithEventTwoOrNoDataOnlyLogsItsFirstLine) {
  connect();
  TraceCapture capture;
  fake->raiseNotification(kRebootService, 2, rebootMessage(0xBFFFFFFF, 0xBFFFFFFF));
  fake->raiseNotification(kRebootService, 1, {});
  fake->drain();
  const std::string first = "CMbnSinks::OnEventNotification : \t *****Received OnEventNotification Event, eventID: ";
  expectTraceLines(capture, {first + "2, UUID: " + narrow(kRebootService) + "\n",
                             first + "1, UUID: " + narrow(kRebootService) + "\n"});
}

TEST_F(MbimLayerSink, ShortRebootMessageReadsMissingBytesAsZero) {
  connect();
  TraceCapture capture;
  // Five bytes: the first four, FF FF FF BF read low byte first, give type 0xbfffffff. The single
  // fifth byte FF gives value 0x000000ff, because the three missing bytes read as zero.
  fake->raiseNotification(kRebootService, 1, {0xFF, 0xFF, 0xFF, 0xBF, 0xFF});
  fake->drain();
  EXPECT_TRUE(capture.waitFor("CMbnSinks::OnEventNotification : msg_type: 0xbfffffff\n"));
  EXPECT_TRUE(capture.waitFor("CMbnSinks::OnEventNotification : msg_value: 0x000000ff\n"));
}

TEST_F(MbimLayerSink, RegisterStateRaisesOnlyOnAChangeToRegistered) {
  connect();
  TraceCapture capture;
  fake->setRegisterState(os::mbn::MBN_REGISTER_STATE_HOME);
  fake->raiseRegisterStateChange();
  fake->drain();
  EXPECT_TRUE(capture.waitFor("CMbnSinks::OnRegisterStateChange :    Register state -> On HOME provider\n"));
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::SetConditionEvent : SetEvent -> (6) NETWORK_REGIST_EVENT_TRIGGER\n"));
  EXPECT_TRUE(signalled(trigger(NETWORK_REGIST_EVENT_TRIGGER)));
  EXPECT_TRUE(signalled(g_Event_OnRegisterStateChange.get()));
  // HOME is expected to be stored as 3 in g_registerState.
  EXPECT_EQ(g_registerState.load(), 3u);
  // The same state again: nothing raised.
  fake->raiseRegisterStateChange();
  fake->drain();
  EXPECT_FALSE(signalled(trigger(NETWORK_REGIST_EVENT_TRIGGER)));
  EXPECT_FALSE(signalled(g_Event_OnRegisterStateChange.get()));
  // Home to roaming: raised again.
  fake->setRegisterState(os::mbn::MBN_REGISTER_STATE_ROAMING);
  fake->raiseRegisterStateChange();
  fake->drain();
  EXPECT_TRUE(signalled(trigger(NETWORK_REGIST_EVENT_TRIGGER)));
  // Searching: traced, nothing raised.
  fake->setRegisterState(os::mbn::MBN_REGISTER_STATE_SEARCHING);
  fake->raiseRegisterStateChange();
  fake->drain();
  EXPECT_TRUE(capture.waitFor("CMbnSinks::OnRegisterStateChange :    Register state -> Searching\n"));
  EXPECT_FALSE(signalled(trigger(NETWORK_REGIST_EVENT_TRIGGER)));
  // After the captured traces settle, HPUE correction must not have been queried, because this
  // test never enables it.
  settle(capture);
  EXPECT_FALSE(capture.contains("ConditionCheck::QueryHPUECorrection : called\n"));
}

TEST_F(MbimLayerSink, RegistrationAsksForHpueCorrectionWhenEnabled) {
  connect();
  // Both preconditions for the HPUE query are set before the registration: the driver's HPUE
  // correction value is 1, and g_bHpuePrepared is true.
  ASSERT_EQ(Registry::setRegistryDWORD(os::RegRoot::LocalMachine, regkey::kDriver, regvalue::kHpueCorrection, 1,
                                       true, true),
            ERROR_SUCCESS);
  g_bHpuePrepared.store(true);
  TraceCapture capture;
  // PARTNER is traced as "On ROAMING partner" and counts as registered, so the query and the radio
  // check both follow.
  fake->setRegisterState(os::mbn::MBN_REGISTER_STATE_PARTNER);
  fake->raiseRegisterStateChange();
  fake->drain();
  EXPECT_TRUE(capture.waitFor("CMbnSinks::OnRegisterStateChange :    Register state -> On ROAMING partner\n"));
  EXPECT_TRUE(capture.waitFor("ConditionCheck::QueryHPUECorrection : called\n"));
  EXPECT_TRUE(capture.waitFor("ConditionCheck::CheckHPUECorrectionRadio : called\n"));
  EXPECT_FALSE(g_bHpueCorrectionNeeded.load());  // the placeholder finds nothing to correct
}

TEST_F(MbimLayerSink, HomeProviderNeedsAnInitialisedSim) {
  connect();
  TraceCapture capture;
  // With no SIM inserted, only the first line is traced, nothing is signalled, and g_ReadyState is
  // expected to be 2.
  fake->setReadyState(os::mbn::MBN_READY_STATE_SIM_NOT_INSERTED);
  fake->raiseHomeProviderAvailable();
  fake->drain();
  expectTraceLines(capture, {"CMbnSinks::OnHomeProviderAvailable :    *****Received OnHomeProviderAvailable Event\n"});
  EXPECT_FALSE(signalled(trigger(HOME_PROVIDER_AVAILABLE_EVENT_TRIGGER)));
  EXPECT_FALSE(signalled(g_Event_OnHomeProviderAvailable.get()));
  EXPECT_EQ(g_ReadyState.load(), 2u);

  capture.clear();
  // Once the SIM is initialized, the handler asks for the home provider and then raises trigger
  // 11.
  fake->setReadyState(os::mbn::MBN_READY_STATE_INITIALIZED);
  fake->raiseHomeProviderAvailable();
  fake->drain();
  expectTraceLines(capture, {
      "CMbnSinks::OnHomeProviderAvailable :    *****Received OnHomeProviderAvailable Event\n",
      "CMbnSinks::OnHomeProviderAvailable :    newInterface->GetHomeProvider returns S_OK\n",
      "SkerrySvcWork::SetConditionEvent : SetEvent -> (11) HOME_PROVIDER_AVAILABLE_EVENT_TRIGGER\n",
  });
  EXPECT_TRUE(signalled(trigger(HOME_PROVIDER_AVAILABLE_EVENT_TRIGGER)));
  EXPECT_TRUE(signalled(g_Event_OnHomeProviderAvailable.get()));
}

TEST_F(MbimLayerSink, ReadyStateAsksTheReadyStateQueryAndSignals) {
  connect();
  TraceCapture capture;
  // The fake's default ready state reads as SIM initialized. The handler resets trigger 5 before
  // it sets trigger 4, and then looks up the HPUE registry value, which is absent here (open fails
  // with 0x2).
  fake->raiseReadyStateChange();
  fake->drain();
  expectTraceLines(capture, {"CMbnSinks::OnReadyStateChange :    *****Received OnReadyStateChange Event\n",
                             "GetReadyState :    SIM card state -> SIM initialized\n",
                             "SkerrySvcWork::resetConditionEvent : ResetEvent: (5) SIM_REMOVE_EVENT_TRIGGER\n",
                             "SkerrySvcWork::SetConditionEvent : SetEvent -> (4) SIM_INSERT_EVENT_TRIGGER\n",
                             "Registry::queryRegistryDWORD : RegOpenKeyEx FAILED: 0x2\n",
                             "Registry::QueryRegistryHPUECorrectionEnabled : Registry name: >> HPUECorrection << NOT exist\n"});
  EXPECT_TRUE(signalled(g_Event_ReadyStateChange.get()));
}

TEST_F(MbimLayerSink, RadioChangeAsksTheRadioQueryAndSignals) {
  connect();
  TraceCapture capture;
  // The fake's default radio states are traced as RADIO_ON for both software and hardware.
  fake->raiseRadioStateChange();
  fake->drain();
  expectTraceLines(capture, {"CMbnSinks::OnRadioStateChange :    OnRadioStateChange: Software radio state -> RADIO_ON\n",
                             "CMbnSinks::OnRadioStateChange :    OnRadioStateChange: Hardware radio state -> RADIO_ON\n"});
  EXPECT_TRUE(signalled(g_Event_RadioStateChange.get()));
}

// One activation state and the single trace line it must produce.
struct ActivationCase {
  os::mbn::MBN_ACTIVATION_STATE state;
  const char* line;
};
void PrintTo(const ActivationCase& c, std::ostream* out) { *out << "activation state " << c.state; }

class ConnectState : public MbimLayerSink, public testing::WithParamInterface<ActivationCase> {};

TEST_P(ConnectState, IsTracedAndSignalled) {
  connect();
  fake->setActivationState(GetParam().state);
  TraceCapture capture;
  fake->raiseConnectStateChange();
  fake->drain();
  expectTraceLines(capture, {GetParam().line});
  EXPECT_TRUE(signalled(g_Event_ConnectStateChange.get()));
}

INSTANTIATE_TEST_SUITE_P(
    MbimLayerStates, ConnectState,
    testing::Values(
        ActivationCase{os::mbn::MBN_ACTIVATION_STATE_ACTIVATED,
                       "CMbnSinks::OnConnectStateChange :    *****Received OnConnectStateChange Event -> MBN_ACTIVATION_STATE_ACTIVATED\n"},
        ActivationCase{os::mbn::MBN_ACTIVATION_STATE_DEACTIVATING,
                       "CMbnSinks::OnConnectStateChange :    *****Received OnConnectStateChange Event -> MBN_ACTIVATION_STATE_DEACTIVATING\n"},
        ActivationCase{os::mbn::MBN_ACTIVATION_STATE_NONE,
                       "CMbnSinks::OnConnectStateChange :    *****Received OnConnectStateChange Event -> MBN_ACTIVATION_STATE_NONE\n"}));

TEST_F(MbimLayerSink, PlainInterfaceEventsOnlyTrace) {
  connect();
  TraceCapture capture;
  // Kinds 0 to 3 map, in order, to the four events whose lines follow. Each one only traces.
  for (int which = 0; which < 4; ++which) fake->raiseInterfaceEvent(which);
  fake->drain();
  expectTraceLines(capture, {
      "CMbnSinks::OnInterfaceCapabilityAvailable :    *****Received OnInterfaceCapabilityAvailable Event\n",
      "CMbnSinks::OnSubscriberInformationChange :    *****Received OnSubscriberInformationChange Event\n",
      "CMbnSinks::OnEmergencyModeChange :    *****Received OnEmergencyModeChange Event\n",
      "CMbnSinks::OnPreferredProvidersChange :    *****Received OnPreferredProvidersChange Event\n",
  });
}

TEST_F(MbimLayerSink, QueryInterfaceAnswersEveryFaceAndCounts) {
  connect();
  std::shared_ptr<CMbnSinks> sink = CurrentSink();
  const auto before = sink->refCount();
  void* face = nullptr;
  // queryEvents adds one reference. Release returns the new count, so it returns the count from
  // before the query.
  EXPECT_EQ(sink->queryEvents(os::mbn::EventKind::DeviceServices, &face), S_OK);
  // The returned pointer must equal the sink converted to its DeviceServicesEvents base, not the
  // raw object address.
  EXPECT_EQ(face, static_cast<void*>(static_cast<os::mbn::DeviceServicesEvents*>(sink.get())));
  EXPECT_EQ(sink->refCount(), before + 1);
  EXPECT_EQ(sink->Release(), before);
  // A null output pointer is refused with E_POINTER.
  EXPECT_EQ(sink->queryEvents(os::mbn::EventKind::Radio, nullptr), E_POINTER);
  CMbnSinks fresh;
  // A sink that never saw an interface reports the id "Unknown".
  EXPECT_EQ(fresh.interfaceId(), L"Unknown");
  EXPECT_EQ(fresh.Release(), 0u);  // never below zero, never deletes
}

}  // namespace
}  // namespace skerry::test
