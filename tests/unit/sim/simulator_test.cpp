/*
 * Tests ModemSimulator in process through SimulatedModem, with an MbimTestClient on its node. It
 * covers interface registration, session rules, basic-connect queries and sets, indications gated
 * by the subscribe list, device-service handlers, fragmentation both ways, protocol errors,
 * injected faults, dropping and reattaching, and start and stop. The fixture builds the machine
 * root, clock, modem and client in member order, and SetUp opens the node, but no test has a
 * session until it calls openSession. Tests change modem state directly through modem_-> and watch
 * the result over MBIM.
 */
#include <gtest/gtest.h>

#include "os/clock.h"

#include <algorithm>

#include "os/device.h"
#include "os/machine_state.h"
#include "os/mbim/device_identity.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/sim_modem.h"
#include "tests/unit/sim/mbim_test_client.h"

namespace skerry::test {
namespace {

using mbim::Bytes;
using mbim::CommandType;

// Service UUIDs parsed once from their text form. They are used both to address commands and to
// compare indications.
const mbim::Uuid kReboot = mbim::uuidFromText(mbim::identity::kServiceRebootIndicate);
const mbim::Uuid kAtTunnel = mbim::uuidFromText(mbim::identity::kServiceAtTunnel);
const mbim::Uuid kCxp = mbim::uuidFromText(mbim::identity::kServiceCxp);

// Returns g as parseGuid leaves it; the result code is not checked.
os::Guid guidOf(const wchar_t* text) {
  os::Guid g;
  os::parseGuid(std::wstring(text), g);
  return g;
}

// The clock is scaled before the modem's threads start, so they never read the setting while
// it changes.
template <int ScalePercent>
class SimFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node is known only once the modem has started, so starting is asserted before the client
    // opens it.
    ASSERT_EQ(modem_.started(), ERROR_SUCCESS);
    ASSERT_EQ(client_.open(modem_.node()), ERROR_SUCCESS);
  }

  TempMachineRoot root_;
  // The scale is given in percent because a double cannot be a template argument before C++20;
  // ScalePercent 10 gives the factor 0.1.
  ScaledClock clock_{ScalePercent / 100.0};
  SimulatedModem modem_;
  MbimTestClient client_;
};
using SimulatorTest = SimFixture<100>;
using ScaledSimulatorTest = SimFixture<10>;

TEST_F(SimulatorTest, RegistersBothInterfacesWithTheNodeAndRemovesThemOnStop) {
  std::vector<std::wstring> control;
  // There must be exactly one control interface. It is at the modem's path, carries the default
  // interface id and leads to the node the client opened.
  ASSERT_EQ(os::listDeviceInterfaces(guidOf(mbim::identity::kMbimControlClassText), 0, control), os::CR_SUCCESS);
  ASSERT_EQ(control.size(), 1u);
  EXPECT_EQ(control[0], modem_->controlInterfacePath());
  EXPECT_EQ(mbim::identity::interfaceIdFromPath(control[0]), std::wstring(mbim::identity::kDefaultInterfaceId));
  std::string node;
  ASSERT_EQ(os::getDeviceInterfaceHostNode(control[0], node), os::CR_SUCCESS);
  EXPECT_EQ(node, modem_.node());

  std::vector<std::wstring> net;
  ASSERT_EQ(os::listDeviceInterfaces(guidOf(mbim::identity::kWwanNetAdapterClassText), 0, net), os::CR_SUCCESS);
  ASSERT_EQ(net.size(), 1u);
  // The net adapter's path contains the PCI match text, and the path maps to the modem's instance
  // id.
  EXPECT_NE(net[0].find(mbim::identity::kModemPciMatch), std::wstring::npos);
  std::wstring instance;
  ASSERT_EQ(os::getDeviceInterfaceInstanceId(net[0], instance), os::CR_SUCCESS);
  EXPECT_EQ(instance, modem_->instanceId());

  // Stopping leaves no device interfaces at all.
  modem_->stop();
  std::vector<os::DeviceInterface> all;
  os::readDeviceInterfaces(all);
  EXPECT_TRUE(all.empty());
}

TEST_F(SimulatorTest, CommandsBeforeOpenAreRefused) {
  // Transaction 5 is sent by hand so the error can be checked to carry the same id.
  ASSERT_TRUE(client_.send(mbim::Message::command(5, mbim::kUuidBasicConnect, 1, CommandType::Query, {})));
  auto error = client_.receive();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->type, mbim::MessageType::FunctionError);
  EXPECT_EQ(error->transactionId, 5u);
  EXPECT_EQ(error->errorCode, static_cast<std::uint32_t>(mbim::ProtocolError::NotOpened));
  // A refused command never reaches the command log.
  EXPECT_TRUE(modem_->commands().empty());
}

TEST_F(SimulatorTest, BasicConnectQueriesAnswerTheState) {
  ASSERT_TRUE(client_.openSession());
  // A copy of the state that the answers are compared with.
  const sim::ModemState s = modem_->state();

  auto caps = client_.query(mbim::cid::kDeviceCaps);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->status, mbim::status::kSuccess);
  mbim::DeviceCaps c;
  ASSERT_TRUE(mbim::decodeDeviceCaps(caps->payload, c));
  EXPECT_EQ(c.deviceId, s.imei);
  EXPECT_EQ(c.firmwareInfo, s.firmwareInfo);

  auto ready = client_.query(mbim::cid::kSubscriberReadyStatus);
  ASSERT_TRUE(ready);
  mbim::SubscriberReadyStatus r;
  ASSERT_TRUE(mbim::decodeSubscriberReadyStatus(ready->payload, r));
  EXPECT_EQ(r.readyState, mbim::ReadyState::Initialized);
  EXPECT_EQ(r.subscriberId, s.imsi);
  EXPECT_EQ(r.simIccId, s.iccid);

  auto radio = client_.query(mbim::cid::kRadioState);
  ASSERT_TRUE(radio);
  mbim::RadioState rs;
  ASSERT_TRUE(mbim::decodeRadioState(radio->payload, rs));
  EXPECT_EQ(rs.swRadioState, mbim::RadioSwitch::On);

  auto home = client_.query(mbim::cid::kHomeProvider);
  ASSERT_TRUE(home);
  mbim::Provider p;
  ASSERT_TRUE(mbim::decodeProvider(home->payload, p));
  EXPECT_EQ(p.providerId, s.homeMcc + s.homeMnc);
  EXPECT_EQ(p.providerName, s.homeProviderName);

  auto reg = client_.query(mbim::cid::kRegisterState);
  ASSERT_TRUE(reg);
  mbim::RegistrationState rg;
  ASSERT_TRUE(mbim::decodeRegistrationState(reg->payload, rg));
  EXPECT_EQ(rg.registerState, mbim::RegisterState::Home);
  EXPECT_EQ(rg.providerId, s.registeredMcc + s.registeredMnc);

  // The CONNECT query carries an encoded default ConnectInfo as its payload.
  auto connect = client_.query(mbim::cid::kConnect, mbim::encodeConnectInfo({}));
  ASSERT_TRUE(connect);
  mbim::ConnectInfo ci;
  ASSERT_TRUE(mbim::decodeConnectInfo(connect->payload, ci));
  EXPECT_EQ(ci.activationState, mbim::ActivationState::Deactivated);

  // A basic-connect CID the simulator does not serve still gets a COMMAND_DONE, with status
  // NoDeviceSupport.
  auto unknown = client_.query(mbim::cid::kSignalState);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, mbim::status::kNoDeviceSupport);
}

TEST_F(SimulatorTest, WithoutASimTheSubscriberQueriesSaySo) {
  // The SIM is removed before the session opens, so no indication is pending when the queries run.
  modem_->setSimInserted(false);
  ASSERT_TRUE(client_.openSession());
  auto ready = client_.query(mbim::cid::kSubscriberReadyStatus);
  ASSERT_TRUE(ready);
  mbim::SubscriberReadyStatus r;
  ASSERT_TRUE(mbim::decodeSubscriberReadyStatus(ready->payload, r));
  EXPECT_EQ(r.readyState, mbim::ReadyState::SimNotInserted);
  // Without a SIM the ICCID is empty, and the home-provider query fails with status
  // SimNotInserted.
  EXPECT_EQ(r.simIccId, "");
  auto home = client_.query(mbim::cid::kHomeProvider);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->status, mbim::status::kSimNotInserted);
}

TEST_F(SimulatorTest, SetsChangeTheState) {
  ASSERT_TRUE(client_.openSession());
  // A set is answered with the new state, as a query would be, and it changes the modem's stored
  // state.
  auto radio = client_.set(mbim::cid::kRadioState, mbim::encodeSetRadioState(mbim::RadioSwitch::Off));
  ASSERT_TRUE(radio);
  mbim::RadioState rs;
  ASSERT_TRUE(mbim::decodeRadioState(radio->payload, rs));
  EXPECT_EQ(rs.swRadioState, mbim::RadioSwitch::Off);
  EXPECT_EQ(modem_->state().swRadio, mbim::RadioSwitch::Off);

  auto refused = client_.set(mbim::cid::kConnect, mbim::encodeSetConnect({}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, mbim::status::kNotRegistered);  // radio off

  // The result of turning the radio back on is not checked, but the connect set that follows
  // depends on it.
  client_.set(mbim::cid::kRadioState, mbim::encodeSetRadioState(mbim::RadioSwitch::On));
  auto connect = client_.set(mbim::cid::kConnect, mbim::encodeSetConnect({}));
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->status, mbim::status::kSuccess);
  EXPECT_EQ(modem_->state().connectState, mbim::ActivationState::Activated);

  // A malformed two-byte payload is answered with InvalidParameters instead of changing the radio.
  auto bad = client_.set(mbim::cid::kRadioState, Bytes{1, 2});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, mbim::status::kInvalidParameters);
}

TEST_F(SimulatorTest, StateChangesAreIndicatedWhileOpen) {
  EXPECT_FALSE(modem_->setRegisterState(mbim::RegisterState::Searching));  // nobody open yet
  ASSERT_TRUE(client_.openSession());
  // Setters return whether an indication went out: false before OPEN, true when the state changes
  // during a session.
  ASSERT_TRUE(modem_->setRegisterState(mbim::RegisterState::Roaming, "262", "01"));
  auto ind = client_.indication();
  ASSERT_TRUE(ind);
  EXPECT_EQ(ind->service, mbim::kUuidBasicConnect);
  EXPECT_EQ(ind->cid, mbim::cid::kRegisterState);
  mbim::RegistrationState rg;
  ASSERT_TRUE(mbim::decodeRegistrationState(ind->payload, rg));
  EXPECT_EQ(rg.registerState, mbim::RegisterState::Roaming);
  EXPECT_EQ(rg.providerId, "26201");

  EXPECT_FALSE(modem_->setRegisterState(mbim::RegisterState::Roaming));  // no change, no indication
  ASSERT_TRUE(modem_->setSimInserted(false));
  ind = client_.indication();
  ASSERT_TRUE(ind);
  EXPECT_EQ(ind->cid, mbim::cid::kSubscriberReadyStatus);
  mbim::SubscriberReadyStatus r;
  ASSERT_TRUE(mbim::decodeSubscriberReadyStatus(ind->payload, r));
  EXPECT_EQ(r.readyState, mbim::ReadyState::SimNotInserted);

  ASSERT_TRUE(modem_->setRadio(false));
  ind = client_.indication();
  ASSERT_TRUE(ind);
  EXPECT_EQ(ind->cid, mbim::cid::kRadioState);

  ASSERT_TRUE(modem_->setConnectState(mbim::ActivationState::Activated));
  ind = client_.indication();
  ASSERT_TRUE(ind);
  EXPECT_EQ(ind->cid, mbim::cid::kConnect);
}

TEST_F(SimulatorTest, SubscribeListNarrowsBasicConnectAndGatesDeviceServices) {
  ASSERT_TRUE(client_.openSession());
  EXPECT_FALSE(modem_->sendRebootIndicate(0xBFFFFFFF, 0x7FFFFFFF));  // not subscribed

  // Narrows basic connect to radio state only. It also subscribes to the reboot service with an
  // empty CID list, which the indication below shows is enough to let that service's indications
  // through.
  const mbim::SubscribeList list = {{mbim::kUuidBasicConnect, {mbim::cid::kRadioState}}, {kReboot, {}}};
  auto done = client_.set(mbim::cid::kDeviceServiceSubscribeList, mbim::encodeSubscribeList(list));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, mbim::status::kSuccess);
  EXPECT_EQ(modem_->subscribeList(), list);

  ASSERT_TRUE(modem_->sendRebootIndicate(0xBFFFFFFF, 0x7FFFFFFF));
  auto ind = client_.indication();
  ASSERT_TRUE(ind);
  EXPECT_EQ(ind->service, kReboot);
  EXPECT_EQ(ind->cid, mbim::identity::kCidRebootIndicate);
  // The payload is the two 32-bit arguments, each little-endian, so 0xBFFFFFFF goes out as FF FF
  // FF BF.
  EXPECT_EQ(ind->payload, (Bytes{0xFF, 0xFF, 0xFF, 0xBF, 0xFF, 0xFF, 0xFF, 0x7F}));

  EXPECT_FALSE(modem_->setRegisterState(mbim::RegisterState::Denied));  // CID 9 not in the list
  // Radio state is in the list, so this change is indicated.
  EXPECT_TRUE(modem_->setRadio(false));

  // An empty list ends the device-service subscription as well.
  client_.set(mbim::cid::kDeviceServiceSubscribeList, mbim::encodeSubscribeList({}));
  EXPECT_FALSE(modem_->sendRebootIndicate(0xBFFFFFFF, 0xBFFFFFFF));
}

TEST_F(SimulatorTest, ListsItsDeviceServices) {
  ASSERT_TRUE(client_.openSession());
  auto done = client_.query(mbim::cid::kDeviceServices);
  ASSERT_TRUE(done);
  mbim::DeviceServices services;
  ASSERT_TRUE(mbim::decodeDeviceServices(done->payload, services));
  const char* expected[] = {
      "{A289CC33-BCBB-8B4F-B6B0-133EC2AAE6DF}",     mbim::identity::kServiceRebootIndicate,
      mbim::identity::kServiceAtTunnel,            mbim::identity::kServiceCxp,
      mbim::identity::kServiceNvm,                 mbim::identity::kServiceFirmwareUpdate,
      mbim::identity::kServiceTracePort,           mbim::identity::kServiceUsbProfile,
      mbim::identity::kServiceEsimRat,
  };
  // Only the presence of each service is checked; apart from the basic-connect check below,
  // neither order nor CID lists are checked.
  for (const char* id : expected) {
    EXPECT_NE(mbim::findDeviceService(services, mbim::uuidFromText(id)), nullptr) << id;
  }
  const auto* basic = mbim::findDeviceService(services, mbim::kUuidBasicConnect);
  ASSERT_NE(basic, nullptr);
  EXPECT_NE(std::find(basic->cids.begin(), basic->cids.end(), mbim::cid::kDeviceServiceSubscribeList),
            basic->cids.end());
}

TEST_F(SimulatorTest, DeviceServiceCommandsGoThroughTheHandlerTable) {
  // Handlers registered on deviceServices() answer Set commands for one service and CID, and the
  // reply's payload goes out in the COMMAND_DONE. As the check below shows, a default-constructed
  // ServiceReply is answered with success.
  modem_->deviceServices().onSet(kAtTunnel, 1, [](sim::ModemSimulator&, const sim::ServiceRequest& request) {
    sim::ServiceReply reply;
    const std::string answer = "\r\nOK\r\n";
    reply.payload.assign(answer.begin(), answer.end());
    reply.payload.insert(reply.payload.end(), request.payload.begin(), request.payload.end());
    return reply;
  });
  // The CXP query below answers this value as a 32-bit little-endian number, so 7 comes back as 07
  // 00 00 00.
  modem_->updateState([](sim::ModemState& s) { s.cxpState = 7; });
  ASSERT_TRUE(client_.openSession());

  const Bytes at = {'A', 'T', '\r'};
  auto done = client_.command(kAtTunnel, 1, CommandType::Set, at);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, mbim::status::kSuccess);
  EXPECT_EQ(done->payload, (Bytes{'\r', '\n', 'O', 'K', '\r', '\n', 'A', 'T', '\r'}));

  auto query = client_.command(kAtTunnel, 1, CommandType::Query);  // no query handler
  ASSERT_TRUE(query);
  EXPECT_EQ(query->status, mbim::status::kNoDeviceSupport);

  auto cxp = client_.command(kCxp, mbim::identity::kCidCxpState, CommandType::Query);
  ASSERT_TRUE(cxp);
  EXPECT_EQ(cxp->payload, (Bytes{7, 0, 0, 0}));

  // A service that is not among the device services is also answered with NoDeviceSupport rather
  // than a protocol error.
  auto unlisted = client_.command(mbim::uuidFromText("{11111111-2222-3333-4444-555555555555}"), 1, CommandType::Query);
  ASSERT_TRUE(unlisted);
  EXPECT_EQ(unlisted->status, mbim::status::kNoDeviceSupport);

  const auto log = modem_->commands();
  // All four commands are logged in arrival order, including the two answered with
  // NoDeviceSupport.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].service, kAtTunnel);
  EXPECT_EQ(log[0].cid, 1u);
  EXPECT_EQ(log[0].type, CommandType::Set);
  EXPECT_EQ(log[0].payload, at);
  EXPECT_EQ(log[1].type, CommandType::Query);
}

TEST_F(SimulatorTest, FragmentsBothWays) {
  modem_->deviceServices().onSet(kAtTunnel, 1, [](sim::ModemSimulator&, const sim::ServiceRequest& request) {
    return sim::ServiceReply{mbim::status::kSuccess, request.payload};  // echo
  });
  ASSERT_TRUE(client_.openSession(64));  // the device must not send us more than 64 bytes at once
  // 700 bytes under a 64-byte limit force many fragments in both directions, and the byte pattern
  // i mod 256 would show any reordering.
  Bytes big(700);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
  const std::uint32_t tid = client_.nextTid();
  ASSERT_TRUE(client_.send(mbim::Message::command(tid, kAtTunnel, 1, CommandType::Set, big), 64));
  auto done = client_.receiveType(mbim::MessageType::CommandDone);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->transactionId, tid);
  EXPECT_EQ(done->payload, big);
  // The simulator keeps the max transfer that OPEN asked for, 64 here.
  EXPECT_EQ(modem_->maxControlTransfer(), 64u);
}

TEST_F(SimulatorTest, ImpossibleLengthIsAnsweredWithAnErrorAndTheDeviceRecovers) {
  ASSERT_TRUE(client_.openSession());
  // A raw frame the simulator cannot accept as a message. It must answer with LengthMismatch and
  // still serve the query that follows.
  ASSERT_TRUE(client_.sendRaw(Bytes{0x03, 0, 0, 0, 0x05, 0, 0, 0, 0x09, 0, 0, 0}));
  auto error = client_.receiveType(mbim::MessageType::FunctionError);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->errorCode, static_cast<std::uint32_t>(mbim::ProtocolError::LengthMismatch));
  auto caps = client_.query(mbim::cid::kDeviceCaps);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->status, mbim::status::kSuccess);
}

TEST_F(SimulatorTest, OutOfSequenceFragmentIsAnsweredWithAnError) {
  ASSERT_TRUE(client_.openSession());
  const auto pieces = mbim::encodeFragments(
      mbim::Message::command(77, kAtTunnel, 1, CommandType::Set, Bytes(300, 1)), 64);
  ASSERT_GE(pieces.size(), 3u);
  ASSERT_TRUE(client_.sendRaw(pieces[0]));
  // Skipping fragment 1 makes fragment 2 arrive out of order, and the error carries the message's
  // transaction id, 77.
  ASSERT_TRUE(client_.sendRaw(pieces[2]));
  auto error = client_.receiveType(mbim::MessageType::FunctionError);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->transactionId, 77u);
  EXPECT_EQ(error->errorCode, static_cast<std::uint32_t>(mbim::ProtocolError::FragmentOutOfSequence));
}

TEST_F(SimulatorTest, FailFaultAnswersTheNextMatchingCommandWithItsStatus) {
  ASSERT_TRUE(client_.openSession());
  sim::Fault fault;
  fault.kind = sim::FaultKind::Fail;
  fault.status = mbim::status::kBusy;
  // The fault is limited to the CXP service and is used only once: other services pass, the first
  // CXP command gets Busy with no payload, and the next one succeeds.
  fault.service = kCxp;
  modem_->injectFault(fault);
  auto other = client_.query(mbim::cid::kDeviceCaps);  // another service: untouched
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, mbim::status::kSuccess);
  auto failed = client_.command(kCxp, 1, CommandType::Query);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, mbim::status::kBusy);
  EXPECT_TRUE(failed->payload.empty());
  auto next = client_.command(kCxp, 1, CommandType::Query);  // used up
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, mbim::status::kSuccess);
}

TEST_F(SimulatorTest, DuplicateFaultAnswersTwiceWithTheSameTransaction) {
  ASSERT_TRUE(client_.openSession());
  // The second COMMAND_DONE has the same transaction id. command() returns the first, and the copy
  // then waits unread for the receiveType below.
  modem_->injectFault(sim::Fault{sim::FaultKind::Duplicate});
  auto first = client_.query(mbim::cid::kRadioState);
  ASSERT_TRUE(first);
  auto second = client_.receiveType(mbim::MessageType::CommandDone);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->transactionId, first->transactionId);
  EXPECT_EQ(second->payload, first->payload);
}

TEST_F(ScaledSimulatorTest, DelayedAndLateAnswersStillCome) {
  ASSERT_TRUE(client_.openSession());  // time-outs below: documented 60 s, 6 s real
  sim::Fault delay;
  delay.kind = sim::FaultKind::Delay;
  // 2000 ms of scaled time, which the command's 60000 ms wait covers.
  delay.delayMs = 2000;
  modem_->injectFault(delay);
  auto delayed = client_.command(mbim::kUuidBasicConnect, mbim::cid::kRadioState, CommandType::Query, {}, 60000);
  ASSERT_TRUE(delayed);
  EXPECT_EQ(delayed->status, mbim::status::kSuccess);

  modem_->injectFault(sim::Fault{sim::FaultKind::Late});
  const std::uint32_t lateTid = client_.nextTid();
  // Sent with send() rather than command() so that the test does not wait for this answer.
  ASSERT_TRUE(client_.send(mbim::Message::command(lateTid, mbim::kUuidBasicConnect, mbim::cid::kDeviceCaps,
                                                  CommandType::Query, {})));
  // The caller gave up; its next command is answered first, the late answer after it.
  auto next = client_.command(mbim::kUuidBasicConnect, mbim::cid::kRegisterState, CommandType::Query, {}, 60000);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->cid, mbim::cid::kRegisterState);
  // command() above accepted only its own transaction id; receiveType here picks up the held-back
  // answer.
  auto late = client_.receiveType(mbim::MessageType::CommandDone, 60000);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->transactionId, lateTid);
  EXPECT_EQ(late->cid, mbim::cid::kDeviceCaps);
}

TEST_F(SimulatorTest, DropFaultTakesTheModemAwayAndReattachBringsItBack) {
  ASSERT_TRUE(client_.openSession());
  modem_->injectFault(sim::Fault{sim::FaultKind::Drop});
  const std::string oldNode = modem_.node();
  ASSERT_TRUE(client_.send(mbim::Message::command(client_.nextTid(), mbim::kUuidBasicConnect, 1,
                                                  CommandType::Query, {})));
  EXPECT_FALSE(client_.receive(3000));  // no answer: the node closed
  // waitForClientOpen(false, ...) waits until the simulator no longer sees a client. After that
  // the modem reports dropped, no interfaces remain and indications fail.
  ASSERT_TRUE(modem_->waitForClientOpen(false, 5000));
  EXPECT_TRUE(modem_->dropped());
  std::vector<os::DeviceInterface> all;
  os::readDeviceInterfaces(all);
  EXPECT_TRUE(all.empty());
  EXPECT_FALSE(modem_->sendRebootIndicate(1, 1));

  // The client lets go of the old node before reattach. The control interface then leads to the
  // modem's current node, which a new client opens and starts a session on from scratch.
  client_.close();
  ASSERT_EQ(modem_->reattach(), ERROR_SUCCESS);
  EXPECT_FALSE(modem_->dropped());
  std::vector<std::wstring> control;
  os::listDeviceInterfaces(guidOf(mbim::identity::kMbimControlClassText), 0, control);
  ASSERT_EQ(control.size(), 1u);
  std::string node;
  ASSERT_EQ(os::getDeviceInterfaceHostNode(control[0], node), os::CR_SUCCESS);
  EXPECT_EQ(node, modem_.node());
  MbimTestClient again;
  ASSERT_EQ(again.open(node), ERROR_SUCCESS);
  ASSERT_TRUE(again.openSession());
  auto caps = again.query(mbim::cid::kDeviceCaps);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->status, mbim::status::kSuccess);
  (void)oldNode;
}

TEST_F(SimulatorTest, DropFromOutsideClosesTheNode) {
  ASSERT_TRUE(client_.openSession());
  modem_->dropInterface();
  EXPECT_TRUE(modem_->dropped());
  EXPECT_FALSE(client_.receive(2000));
  // A second reattach while attached is refused with ERROR_ALREADY_EXISTS.
  EXPECT_EQ(modem_->reattach(), ERROR_SUCCESS);
  EXPECT_EQ(modem_->reattach(), ERROR_ALREADY_EXISTS);
}

TEST_F(SimulatorTest, AHandlerCanDropTheModemAfterItsAnswer) {
  modem_->deviceServices().onSet(kAtTunnel, 9, [](sim::ModemSimulator& m, const sim::ServiceRequest&) {
    m.dropInterface();  // a reset: the answer still goes out first
    return sim::ServiceReply{mbim::status::kSuccess, {1}};
  });
  ASSERT_TRUE(client_.openSession());
  auto done = client_.command(kAtTunnel, 9, CommandType::Set, {});
  ASSERT_TRUE(done);
  EXPECT_EQ(done->payload, Bytes{1});
  EXPECT_FALSE(client_.receive(3000));  // then the node closes
  ASSERT_EQ(modem_->reattach(), ERROR_SUCCESS);
  std::vector<os::DeviceInterface> all;
  os::readDeviceInterfaces(all);
  // Reattach restores both interfaces.
  EXPECT_EQ(all.size(), 2u);
}

TEST_F(SimulatorTest, OneClientAtATimeAndItsSessionEndsWithIt) {
  ASSERT_TRUE(client_.openSession());
  ASSERT_TRUE(modem_->clientOpen());
  MbimTestClient second;
  // A second holder is refused with ERROR_BUSY while the first one has the node.
  EXPECT_EQ(second.open(modem_.node()), ERROR_BUSY);

  client_.close();
  // Waits until the simulator has seen the hang-up before the second client opens the node.
  ASSERT_TRUE(modem_->waitForClientOpen(false, 5000));
  ASSERT_EQ(second.open(modem_.node()), ERROR_SUCCESS);
  // A new client starts unopened.
  ASSERT_TRUE(second.send(mbim::Message::command(1, mbim::kUuidBasicConnect, 1, CommandType::Query, {})));
  auto error = second.receive();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->type, mbim::MessageType::FunctionError);
  ASSERT_TRUE(second.openSession());
}

TEST_F(SimulatorTest, CloseEndsTheSession) {
  ASSERT_TRUE(client_.openSession());
  // After CLOSE_DONE the session is over, so the radio change below is not indicated.
  ASSERT_TRUE(client_.send(mbim::Message::close(client_.nextTid())));
  auto done = client_.receiveType(mbim::MessageType::CloseDone);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, mbim::status::kSuccess);
  EXPECT_FALSE(modem_->clientOpen());
  EXPECT_FALSE(modem_->setRadio(false));
}

TEST_F(SimulatorTest, ACommandTypeOtherThanQueryOrSetIsRefused) {
  ASSERT_TRUE(client_.openSession());
  // Type value 2 is neither Query nor Set. It is still answered with a COMMAND_DONE, with status
  // InvalidParameters and no payload.
  auto done = client_.command(mbim::kUuidBasicConnect, mbim::cid::kRadioState, static_cast<CommandType>(2));
  ASSERT_TRUE(done);
  EXPECT_EQ(done->type, mbim::MessageType::CommandDone);
  EXPECT_EQ(done->status, mbim::status::kInvalidParameters);
  EXPECT_TRUE(done->payload.empty());
  EXPECT_TRUE(modem_->commands().empty());  // nothing was run
}

TEST_F(SimulatorTest, AForgottenSessionAnswersNotOpenedUntilOpenedAgain) {
  ASSERT_TRUE(client_.openSession());
  // forgetSession ends the session on the modem's side only; the client still holds the node and
  // must send OPEN again.
  modem_->forgetSession();
  EXPECT_FALSE(modem_->clientOpen());
  EXPECT_TRUE(client_.refusedAsNotOpened());
  ASSERT_TRUE(client_.openSession());
  auto caps = client_.query(mbim::cid::kDeviceCaps);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->status, mbim::status::kSuccess);
}

TEST_F(SimulatorTest, APartialMessageOfAClosedClientIsDroppedForTheNext) {
  // Half of an OPEN, then the client goes.
  const std::vector<mbim::Bytes> frames = mbim::encodeFragments(mbim::Message::open(1, 4096), 4096);
  ASSERT_EQ(frames.size(), 1u);
  // Only the first 8 bytes of the single OPEN frame are sent, leaving half a message with the
  // simulator.
  ASSERT_TRUE(client_.sendRaw(mbim::Bytes(frames[0].begin(), frames[0].begin() + 8)));
  os::sleepMs(50);  // the simulator has read it
  client_.close();
  // The next client opens and writes at once, while the simulator takes in the hang-up.
  MbimTestClient next;
  ASSERT_EQ(next.open(modem_.node()), ERROR_SUCCESS);
  // This OPEN succeeding shows that the earlier half message was not joined with the new client's
  // bytes.
  ASSERT_TRUE(next.openSession());
  auto caps = next.query(mbim::cid::kDeviceCaps);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->status, mbim::status::kSuccess);
}

// Uses ModemSimulator directly, without SimulatedModem. A second start while running gives
// ERROR_ALREADY_EXISTS, a repeated stop is harmless, and a stopped simulator can start again.
TEST(SimulatorLifecycle, StartTwiceIsRefusedAndStopIsIdempotent) {
  TempMachineRoot root;
  sim::ModemSimulator modem;
  ASSERT_EQ(modem.start(sim::ModemState::defaults()), ERROR_SUCCESS);
  EXPECT_EQ(modem.start(sim::ModemState::defaults()), ERROR_ALREADY_EXISTS);
  modem.stop();
  modem.stop();
  EXPECT_FALSE(modem.running());
  ASSERT_EQ(modem.start(sim::ModemState::defaults()), ERROR_SUCCESS);
  EXPECT_TRUE(modem.running());
}

}  // namespace
}  // namespace skerry::test
