// The layer against the simulated modem started in process, over the host backend: connect,
// sessions, queries and sets, the modem's faults, removal and arrival, notifications.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/condition_trigger.h"
#include "os/mbim/device_identity.h"
#include "os/mbim/uuid.h"
#include "service/mbim/command_session_table.h"
#include "os/clock.h"
#include "service/mbim/mbim_exports.h"
#include "service/mbim/mbim_layer.h"
#include "service/mbim/mbn_sinks.h"
#include "service/registry/registry.h"
#include "tests/support/sim_modem.h"
#include "tests/unit/service_mbim/layer_fixture.h"
#include "tests/unit/service_worker/trace_lines.h"

namespace skerry::test {
namespace {

// Turns an unsigned HRESULT literal into the signed long that the layer's calls return. Otherwise
// a value with the high bit set would never compare equal.
long hr(unsigned value) { return static_cast<HRESULT>(value); }

// Parsed once from the identity text; these pick which simulator handlers and faults apply to the
// NVM and AT-tunnel commands.
const mbim::Uuid kNvmUuid = mbim::uuidFromText(mbim::identity::kServiceNvm);
const mbim::Uuid kAtUuid = mbim::uuidFromText(mbim::identity::kServiceAtTunnel);

// LayerTest's setup runs before the modem starts. On teardown the layer goes first, then the host
// backend, and the modem last, so the modem outlives everything that can still call into it.
class MbimLayerSim : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    modem = std::make_unique<SimulatedModem>();
    ASSERT_EQ(modem->started(), ERROR_SUCCESS);
  }
  void TearDown() override {
    LayerTest::TearDown();
    os::mbn::shutdownPlatformBackend();
    modem.reset();
  }

  // Unlike the fake backend's fixture, no net adapter is added and nothing is drained: the
  // simulated modem brings its own interfaces onto the machine root.
  void connect() {
    ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
    ASSERT_EQ(CheckMbimInterfaceConnected(), 1);
  }

  // The service text goes into a local wstring because the call takes a mutable pointer. length is
  // zeroed first so a failed call cannot leave an earlier length behind, and an empty payload is
  // passed as nullptr.
  long query(std::vector<unsigned char> payload) {
    std::wstring service = kNvmService;
    length = 0;
    return QueryCommand(nullptr, service.data(), mbim::identity::kCidNvmRecord,
                        static_cast<unsigned long>(payload.size()), payload.empty() ? nullptr : payload.data(),
                        &length, response.data());
  }

  std::unique_ptr<SimulatedModem> modem;
  // Sized like the completion record's 4096-byte limit, so any stored answer fits.
  std::array<unsigned char, 4096> response{};
  unsigned long length = 0;
};

TEST_F(MbimLayerSim, ConnectsWithTheTracesOfANormalConnect) {
  ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
  // The capture starts after registration, so the expected lines come only from the connect check,
  // in this order.
  TraceCapture capture;
  ASSERT_EQ(CheckMbimInterfaceConnected(), 1);
  expectTraceLines(capture, {
      "ConnectMBIMInterface : ++\n",
      "DetectMbInterface : Succeeded Found 1 interfaces\n",
      "DetectMbInterface : Interface set to " + narrow(mbim::identity::kDefaultInterfaceId) + "\n",
      "OpenCommandSession : OpenCommandSession call successful... waiting for callback\n",
      "OpenCommandSession : OpenCommandSession result: 0x0\n",
  });
  EXPECT_EQ(ConnectedInterfaceId(), mbim::identity::kDefaultInterfaceId);
  // The reboot-indicate service is in the modem's subscribe list.
  EXPECT_TRUE(mbim::subscribed((*modem)->subscribeList(),
                               mbim::uuidFromText(mbim::identity::kServiceRebootIndicate),
                               mbim::identity::kCidRebootIndicate));
}

// Closing the reboot-indicate session also takes its notification off the modem's subscribe list.
// Reopening it puts one entry back, and a service the modem does not list cannot be opened.
TEST_F(MbimLayerSim, SessionOpenAndClose) {
  connect();
  std::wstring reboot = kRebootService;
  EXPECT_EQ(CloseCommandSession(reboot.data()), 1);
  EXPECT_FALSE(mbim::subscribed((*modem)->subscribeList(),
                                mbim::uuidFromText(mbim::identity::kServiceRebootIndicate),
                                mbim::identity::kCidRebootIndicate));
  EXPECT_TRUE(g_CommandSessionTable().openSessions().empty());
  EXPECT_EQ(OpenCommandSession(reboot.data()), S_OK);
  EXPECT_EQ(g_CommandSessionTable().openSessions().size(), 1u);
  std::wstring unlisted = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";
  EXPECT_NE(OpenCommandSession(unlisted.data()), S_OK);
}

// The query handler returns the payload reversed, so {1,2,3} comes back as {3,2,1}. Seeing 3 first
// and 1 last proves the bytes crossed in both directions.
TEST_F(MbimLayerSim, QueryAndSetCarryTheirPayloads) {
  (*modem)->deviceServices().onQuery(kNvmUuid, mbim::identity::kCidNvmRecord,
                                     [](sim::ModemSimulator&, const sim::ServiceRequest& request) {
                                       sim::ServiceReply reply;
                                       reply.payload.assign(request.payload.rbegin(), request.payload.rend());
                                       return reply;
                                     });
  (*modem)->deviceServices().onSet(kAtUuid, mbim::identity::kCidAtTunnel,
                                   [](sim::ModemSimulator&, const sim::ServiceRequest&) {
                                     sim::ServiceReply reply;
                                     const std::string ok = "\r\nOK\r\n";
                                     reply.payload.assign(ok.begin(), ok.end());
                                     return reply;
                                   });
  connect();
  EXPECT_EQ(query({1, 2, 3}), S_OK);
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(response[0], 3);
  EXPECT_EQ(response[2], 1);

  std::wstring at = kAtService;
  unsigned char command[] = {'A', 'T', '\r'};
  EXPECT_EQ(SetCommand(nullptr, at.data(), mbim::identity::kCidAtTunnel, 3, command, &length, response.data(), 3000),
            S_OK);
  EXPECT_EQ(std::string(response.begin(), response.begin() + length), "\r\nOK\r\n");
  // The modem's own log of received commands confirms that the AT bytes reached it unchanged.
  const auto received = (*modem)->commands();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().payload, (mbim::Bytes{'A', 'T', '\r'}));
  // A set on a service without bytes for the caller: S_OK, nothing back.
  (*modem)->deviceServices().onSet(kNvmUuid, mbim::identity::kCidNvmRecord,
                                   [](sim::ModemSimulator&, const sim::ServiceRequest&) {
                                     sim::ServiceReply reply;
                                     reply.payload = {9, 9};
                                     return reply;
                                   });
  std::wstring nvm = kNvmService;
  EXPECT_EQ(SetCommand(nullptr, nvm.data(), mbim::identity::kCidNvmRecord, 3, command, &length, response.data(), 3000),
            S_OK);
  // The NVM set's handler replied {9,9}, yet nothing reaches the caller's buffer.
  EXPECT_EQ(length, 0u);
}

// An empty reply still succeeds with length 0. A Fail fault on the NVM record itself makes the
// same query return a negative HRESULT.
TEST_F(MbimLayerSim, EmptyAnswerAndFailedStatus) {
  (*modem)->deviceServices().onQuery(kNvmUuid, mbim::identity::kCidNvmRecord,
                                     [](sim::ModemSimulator&, const sim::ServiceRequest&) { return sim::ServiceReply{}; });
  connect();
  EXPECT_EQ(query({1}), S_OK);
  EXPECT_EQ(length, 0u);
  sim::Fault fail;
  fail.kind = sim::FaultKind::Fail;
  fail.service = kNvmUuid;  // the NVM command itself, not its session's opening
  fail.cid = mbim::identity::kCidNvmRecord;
  (*modem)->injectFault(fail);
  const long result = query({1});
  EXPECT_LT(result, 0);
}

TEST_F(MbimLayerSim, QueryTimesOutAndALateAnswerIsNotTakenForTheNext) {
  // Shared with the handler: the simulator may still answer (the arrival's NVM polling) while
  // the test tears down.
  auto calls = std::make_shared<std::atomic<int>>(0);
  (*modem)->deviceServices().onQuery(kNvmUuid, mbim::identity::kCidNvmRecord,
                                     [calls](sim::ModemSimulator&, const sim::ServiceRequest&) {
                                       sim::ServiceReply reply;
                                       reply.payload = {static_cast<std::uint8_t>(++*calls)};
                                       return reply;
                                     });
  connect();
  sim::Fault late;
  late.kind = sim::FaultKind::Late;
  late.lateMs = 3500;
  late.service = kNvmUuid;  // the NVM command itself, not its session's opening
  late.cid = mbim::identity::kCidNvmRecord;
  (*modem)->injectFault(late);
  // The Late answer arrives 3500 ms on, after this query has already given up. The handler counts
  // calls, so that stray answer carries 1.
  EXPECT_EQ(query({1}), hr(0x80070102));
  sim::Fault delay;
  delay.kind = sim::FaultKind::Delay;
  delay.delayMs = 1500;  // the first answer comes while this one is awaited
  delay.service = kNvmUuid;  // the NVM command itself, not its session's opening
  delay.cid = mbim::identity::kCidNvmRecord;
  (*modem)->injectFault(delay);
  // The 1500 ms delay makes the stray answer 1 arrive while this query waits. The result must be
  // this call's own answer 2, so the layer must tie each answer to its request ID.
  EXPECT_EQ(query({2}), S_OK);
  ASSERT_EQ(length, 1u);
  EXPECT_EQ(response[0], 2);
}

// The Duplicate fault makes the modem answer twice. The sink drops the repeat, so the next query
// gets its own single-byte answer and not the left-over copy.
TEST_F(MbimLayerSim, DuplicateAnswerIsDropped) {
  (*modem)->deviceServices().onQuery(kNvmUuid, mbim::identity::kCidNvmRecord,
                                     [](sim::ModemSimulator&, const sim::ServiceRequest&) {
                                       sim::ServiceReply reply;
                                       reply.payload = {5};
                                       return reply;
                                     });
  connect();
  sim::Fault twice;
  twice.kind = sim::FaultKind::Duplicate;
  twice.service = kNvmUuid;  // the NVM command itself, not its session's opening
  twice.cid = mbim::identity::kCidNvmRecord;
  (*modem)->injectFault(twice);
  TraceCapture capture;
  EXPECT_EQ(query({1}), S_OK);
  EXPECT_TRUE(capture.waitFor("CMbnSinks::OnQueryCommandComplete : It is duplicate message\n"));
  EXPECT_EQ(query({1}), S_OK);
  EXPECT_EQ(length, 1u);
}

TEST_F(MbimLayerSim, RemovalInvalidatesSessionsAndArrivalReconnects) {
  (*modem)->deviceServices().onQuery(kNvmUuid, mbim::identity::kCidNvmRecord,
                                     [](sim::ModemSimulator&, const sim::ServiceRequest&) {
                                       sim::ServiceReply reply;
                                       reply.payload = {7};
                                       return reply;
                                     });
  connect();
  EXPECT_EQ(query({1}), S_OK);
  TraceCapture capture;
  (*modem)->dropInterface();
  // On removal the layer clears its globals: the connected flag drops, every session becomes
  // invalid, and the check fails because the net adapter is gone.
  ASSERT_TRUE(capture.waitFor("CleanUpGlobalValues : CleanUpGlobalValues()\n"));
  EXPECT_EQ(bInterfaceConnected.load(), 0);
  EXPECT_TRUE(g_CommandSessionTable().openSessions().empty());
  EXPECT_EQ(CheckMbimInterfaceConnected(), 0);  // the net adapter left with the modem

  // On re-arrival the layer connects again without a call from the test. It sets condition event
  // 3, which the worker can wait on, and queries work once more.
  ASSERT_EQ((*modem)->reattach(), ERROR_SUCCESS);
  ASSERT_TRUE(capture.waitFor("SkerrySvcWork::SetConditionEvent : SetEvent -> (3) MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER\n"));
  EXPECT_EQ(bInterfaceConnected.load(), 1);
  EXPECT_TRUE(becomesSignalled(SkerrySvcWork::getInstance()->m_ConditionEvents[MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER].get()));
  EXPECT_EQ(query({1}), S_OK);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(CheckMbimInterfaceConnected(), 1);
}

// A late event from the removed modem is handed the old interface object after re-arrival. The
// layer must still answer capability queries and the connect check afterwards.
TEST_F(MbimLayerSim, ALateEventOfTheRemovedModemLeavesTheLayerWorking) {
  connect();
  std::shared_ptr<os::mbn::Interface> old = CurrentMbnInterface();
  ASSERT_NE(old, nullptr);
  TraceCapture capture;
  (*modem)->dropInterface();
  ASSERT_TRUE(capture.waitFor("CleanUpGlobalValues : CleanUpGlobalValues()\n"));
  ASSERT_EQ((*modem)->reattach(), ERROR_SUCCESS);
  ASSERT_TRUE(capture.waitFor("SkerrySvcWork::SetConditionEvent : SetEvent -> (3) MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER\n"));
  // An event raised by the removed modem and delivered now hands the sink the old object.
  ASSERT_NE(CurrentSink(), nullptr);
  CurrentSink()->OnEmergencyModeChange(old);
  EXPECT_EQ(CurrentMbnInterface(), old);
  MBIM_INTERFACE_CAPS caps{};
  std::wstring id = mbim::identity::kDefaultInterfaceId;
  EXPECT_EQ(GetInterfaceCapability(id.data(), &caps), S_OK);
  EXPECT_EQ(CheckMbimInterfaceConnected(), 1);
}

TEST_F(MbimLayerSim, AModemThatForgetsItsSessionIsUsedAgainWithoutHelp) {
  (*modem)->deviceServices().onQuery(kNvmUuid, mbim::identity::kCidNvmRecord,
                                     [](sim::ModemSimulator&, const sim::ServiceRequest&) {
                                       sim::ServiceReply reply;
                                       reply.payload = {7};
                                       return reply;
                                     });
  connect();
  (*modem)->forgetSession();
  const long lost = query({1});
  EXPECT_NE(lost, S_OK);
  EXPECT_NE(lost, hr(0x80548212));  // a lost session is no MBIM status
  long again = lost;
  for (int i = 0; i < 50 && again != S_OK; ++i) {
    if (i > 0) os::sleepMs(20);
    again = query({1});
  }
  EXPECT_EQ(again, S_OK);
  EXPECT_EQ(length, 1u);
  // Its notifications come again too.
  TraceCapture capture;
  // These values decode to the NVM-sync case. Tracing their value shows that the notification
  // subscription came back along with the session.
  ASSERT_TRUE((*modem)->sendRebootIndicate(0xBFFFFFFF, 0x7FFFFFFF));
  EXPECT_TRUE(capture.waitFor("CMbnSinks::OnEventNotification : msg_value: 0x7fffffff\n"));
}

// While the test holds the layer lock, the re-arrival callback stalls before reaching the layer
// and teardown starts on another thread. The waits of 200, 1000 and 200 ms let the removal finish,
// the arrival block, and the teardown begin.
TEST_F(MbimLayerSim, NoSinkCallbackRunsOnceTeardownReturned) {
  connect();
  TraceCapture removal;
  (*modem)->dropInterface();
  ASSERT_TRUE(removal.waitFor("CleanUpGlobalValues : CleanUpGlobalValues()\n"));
  os::sleepMs(200);  // the rest of the removal callback
  std::thread teardown;
  {
    // The arrival callback is held where it keeps its object, before it reaches the layer.
    std::unique_lock<std::mutex> hold(g_MbimLayer().lock);
    ASSERT_EQ((*modem)->reattach(), ERROR_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    teardown = std::thread([] { DeInitRegisterMBIMInterface(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  teardown.join();
  // For 500 ms after teardown returns, no arrival or connect may be traced. Connect checks then
  // fail, and enumeration reports E_UNEXPECTED.
  TraceCapture after;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(bInterfaceConnected.load(), 0);
  EXPECT_FALSE(after.contains("InterfaceAddRemoveEventCallback : ConnectInterface()\n"));
  EXPECT_FALSE(after.contains("CMbnSinks::OnInterfaceArrival :    ***** MBIM Interface <- Arrival\n"));
  EXPECT_EQ(CheckMbimInterfaceConnected(), 0);  // torn down: no connecting
  long count = 0;
  _MBIMIDS ids[kMaxMbimInterfaces] = {};
  EXPECT_EQ(EnumInterface(&count, ids), E_UNEXPECTED);
}

TEST_F(MbimLayerSim, RebootIndicateAndRegistrationReachTheWorker) {
  connect();
  TraceCapture capture;
  // The NVM-sync notification makes the worker write and flush the registry, after which the
  // load-complete value reads 4.
  ASSERT_TRUE((*modem)->sendRebootIndicate(0xBFFFFFFF, 0x7FFFFFFF));
  ASSERT_TRUE(capture.waitFor("CMbnSinks::OnEventNotification : msg_value: 0x7fffffff\n"));
  ASSERT_TRUE(capture.waitFor("Registry::setRegistryDWORD : RegFlushKey()\n"));
  EXPECT_EQ(Registry::queryLoadComplete(), 4u);

  // A roaming registration with the codes "262" and "01" is traced as roaming and sets condition
  // event 6 for the worker.
  ASSERT_TRUE((*modem)->setRegisterState(mbim::RegisterState::Roaming, "262", "01"));
  EXPECT_TRUE(capture.waitFor("CMbnSinks::OnRegisterStateChange :    Register state -> On ROAMING provider\n"));
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::SetConditionEvent : SetEvent -> (6) NETWORK_REGIST_EVENT_TRIGGER\n"));
}

TEST_F(MbimLayerSim, NoInterfaceOnTheMachine) {
  // Only the net adapter comes back, with no modem interface behind it. Detection therefore finds
  // 0 interfaces, marks the interface invalid, and the check returns 0.
  modem.reset();  // the modem and its interfaces leave the machine root
  addModemNetAdapter();
  ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
  TraceCapture capture;
  EXPECT_EQ(CheckMbimInterfaceConnected(), 0);
  EXPECT_TRUE(capture.waitFor("DetectMbInterface : Succeeded Found 0 interfaces\n"));
  EXPECT_TRUE(capture.waitFor("DetectMbInterface : Interface INVALID\n"));
}

}  // namespace
}  // namespace skerry::test
