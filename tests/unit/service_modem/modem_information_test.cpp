// The modem information queries against the simulated modem: UpdateMbnInfo filling
// FwUpdateInfo field by field from a scenario, the home provider from the SIM's files or the
// network, the ICCID, the state readers, SIM insert and remove signalling their triggers, and
// the failures the queries name.
#include <gtest/gtest.h>

#include <cstring>

#include "service/mbim/modem_information.h"
#include "service/modem/mbn_info_update.h"
#include "sim/scenario.h"
#include "tests/unit/service_modem/modem_fixture.h"

namespace skerry::test {
namespace {

// The scenario gives every field UpdateMbnInfo fills a distinct value, so each assertion shows
// which source a field came from. The registered network (208/15, roaming) differs from the home
// provider (262/01), so Regmcc cannot be mistaken for mcc.
constexpr const char* kScenario = R"(
[device]
imei = 490154203237518
subsystem = 0B1A17AA
[sim]
imsi = 262019876543210
iccid = 89490200001234567895
[home]
mcc = 262
mnc = 01
[register]
state = roaming
mcc = 208
mnc = 15
[nvm]
ap = AP_SCENARIO
md = MD_SCENARIO
oem_ota = OEM_SCENARIO
op_ota = OP_SCENARIO
sarant = SAR_SCENARIO
cur_carrier_id = 11
lock_carrier_id = 12
lock_mode = 1
auto_mode = 0
tas_version = TAS_SCN
body_sar_version = BODY_SCN
)";

// Starts the simulator from kScenario instead of the defaults; SetUp and TearDown otherwise stay
// those of ModemTest.
class ScenarioModem : public ModemTest {
 protected:
  // ModemTest::SetUp passes this state to modem.start, so the scenario is in place before the
  // interface is registered. Keys the base state does not model land in state.extras and go to the
  // vendor model. A failure in either step reports its error text, but the test still goes on with
  // the partly applied state.
  sim::ModemState initialState() override {
    sim::ModemState state = sim::ModemState::defaults();
    std::string error;
    EXPECT_TRUE(sim::applyScenarioText(kScenario, state, error)) << error;
    EXPECT_TRUE(model->applyExtras(state.extras, error)) << error;
    return state;
  }
};

// BiosSarUpdate is set so the TAS and body SAR versions are read too. Regmcc is seeded with a
// stale "999" to show that UpdateMbnInfo overwrites it with the registered network's MCC.
TEST_F(ScenarioModem, UpdateMbnInfoFillsEveryField) {
  CFileIo::getInstance()->modifyFwUpdateInfo([](FwUpdateInfo& info) {
    info.BiosSarUpdate = 1;
    std::strcpy(info.Regmcc, "999");
  });
  TraceCapture capture;
  // UpdateMbnInfo returns 1 on success and 0 on failure, as the two failure tests at the end show.
  ASSERT_EQ(UpdateMbnInfo(), 1);
  const FwUpdateInfo info = CFileIo::getInstance()->getFwUpdateInfo();
  EXPECT_STREQ(info.Regmcc, "208");
  EXPECT_STREQ(info.mcc, "262");
  EXPECT_STREQ(info.mnc, "01");
  EXPECT_STREQ(info.NextIccid, "89490200001234567895");
  EXPECT_STREQ(info.IMEINum, "490154203237518");
  // The scenario writes the subsystem in upper case; the value read back from the modem is
  // formatted in lower-case hex.
  EXPECT_STREQ(info.Subsysid, "0b1a17aa");
  EXPECT_STREQ(info.TasVersion, "TAS_SCN");
  EXPECT_STREQ(info.BodySarVersion, "BODY_SCN");
  EXPECT_EQ(info.CurCarrierID, 11);
  EXPECT_EQ(info.LockCarrierID, 12);
  EXPECT_EQ(info.LockMode, 1);
  EXPECT_EQ(info.AutoMode, 0);
  EXPECT_STREQ(info.AP, "AP_SCENARIO");
  EXPECT_STREQ(info.Modem, "MD_SCENARIO");
  EXPECT_STREQ(info.OEM_OTA, "OEM_SCENARIO");
  EXPECT_STREQ(info.OP_OTA, "OP_SCENARIO");
  EXPECT_STREQ(info.SarAnt, "SAR_SCENARIO");
  // UpdateMbnInfo also stores the register state in the atomic g_registerState, and the trace
  // checked next prints it as a number.
  EXPECT_EQ(g_registerState.load(), os::mbn::MBN_REGISTER_STATE_ROAMING);
  EXPECT_TRUE(capture.waitFor("UpdateMbnInfo : g_registerState: 4\n"));
  // lengthMCCMNC is 5 here: the three-digit MCC 262 plus the two-digit MNC 01.
  EXPECT_TRUE(capture.waitFor("GetHomeProvider : use lengthMCCMNC = 5\n"));
  // The closing trace line appears on success, and UpdateMbnInfoFailsWithoutTheModem shows it also
  // appears on failure.
  EXPECT_TRUE(capture.waitFor("UpdateMbnInfo : -- \n"));
}

using ModemInformation = ModemTest;

// In the default model the MNC length comes from the SIM's administrative data, read with AT+CRSM
// (overridden in a later test). That data gives three digits, so the IMSI prefix splits as 310 and
// 410 rather than 310 and 41.
TEST_F(ModemInformation, ThreeDigitMncFromTheSimsAdministrativeData) {
  ASSERT_EQ(GetHomeProvider(), 0);
  const FwUpdateInfo info = CFileIo::getInstance()->getFwUpdateInfo();
  EXPECT_STREQ(info.mcc, "310");
  EXPECT_STREQ(info.mnc, "410");
}

// Turning on echo in the vendor model must not change the parsed results: mcc, mnc and the ICCID
// match the non-echo defaults.
TEST_F(ModemInformation, EchoedAnswersGiveTheSameValues) {
  model->update([](sim::vendor::VendorState& s) { s.echo = true; });
  ASSERT_EQ(GetHomeProvider(), 0);
  // GetIccidInformation also returns 1 when it rejects the answer (see IccidErrorLeavesItEmpty),
  // so only the NextIccid check below proves that parsing worked.
  EXPECT_EQ(GetIccidInformation(), 1);
  const FwUpdateInfo info = CFileIo::getInstance()->getFwUpdateInfo();
  EXPECT_STREQ(info.mcc, "310");
  EXPECT_STREQ(info.mnc, "410");
  EXPECT_STREQ(info.NextIccid, "89014103211118510720");
}

// When the AT+CRSM read answers ERROR, GetHomeProvider falls back to the provider ID from the MBIM
// layer, set here to 234/15, and traces the fallback.
TEST_F(ModemInformation, WithoutAdministrativeDataTheNetworksProviderIdIsUsed) {
  model->overrideAtAnswer("AT+CRSM=176,28589,0,0,4", "\r\nERROR\r\n");
  modem.setHomeProvider("234", "15", "Other");
  TraceCapture capture;
  ASSERT_EQ(GetHomeProvider(), 0);
  const FwUpdateInfo info = CFileIo::getInstance()->getFwUpdateInfo();
  EXPECT_STREQ(info.mcc, "234");
  EXPECT_STREQ(info.mnc, "15");
  EXPECT_TRUE(capture.waitFor(
      "GetHomeProvider : at+crsm=176,28589,0,0,4 response exception, not find 2 or 3 keyword, to call MBIM API.\n"));
}

// The five-digit IMSI is too short to hold an MCC and MNC, so GetHomeProvider returns 1 and leaves
// mcc empty.
TEST_F(ModemInformation, ShortImsiIsRejected) {
  model->overrideAtAnswer("AT+CIMI", "\r\n31041\r\n\r\nOK\r\n");
  TraceCapture capture;
  EXPECT_EQ(GetHomeProvider(), 1);
  EXPECT_STREQ(CFileIo::getInstance()->getFwUpdateInfo().mcc, "");
  EXPECT_TRUE(capture.waitFor("GetHomeProvider : at+cimi return not OK or lenght not valid\n"));
}

// A full-length IMSI is still rejected when the answer ends in ERROR instead of OK, because the
// final status line is checked as well as the digits.
TEST_F(ModemInformation, ImsiErrorIsRejected) {
  model->overrideAtAnswer("AT+CIMI", "\r\n310410123456789\r\n\r\nERROR\r\n");
  EXPECT_EQ(GetHomeProvider(), 1);
}

// Without a SIM the ready state is not initialized, so GetHomeProvider skips its queries and still
// returns 0. UpdateMbnInfo then succeeds with mcc, mnc and the ICCID all empty.
TEST_F(ModemInformation, WithoutSimHomeProviderIsEmptyButSucceeds) {
  modem.setSimInserted(false);
  TraceCapture capture;
  EXPECT_EQ(GetHomeProvider(), 0);
  EXPECT_STREQ(CFileIo::getInstance()->getFwUpdateInfo().mcc, "");
  EXPECT_TRUE(capture.waitFor(
      "GetHomeProvider : MBN_READY_STATE_INITIALIZED != simState, no need to GetHomeProvider\n"));
  EXPECT_EQ(UpdateMbnInfo(), 1);
  const FwUpdateInfo info = CFileIo::getInstance()->getFwUpdateInfo();
  EXPECT_STREQ(info.mcc, "");
  EXPECT_STREQ(info.mnc, "");
  EXPECT_STREQ(info.NextIccid, "");
}

// The spaces inside the +CCID answer are dropped, so five groups of four digits give the 20-digit
// ICCID.
TEST_F(ModemInformation, IccidAnswerWithSpacesGivesTwentyDigits) {
  model->overrideAtAnswer("AT+CCID", "\r\n+CCID: 8901 4103 2111 1851 0720\r\n\r\nOK\r\n");
  EXPECT_EQ(GetIccidInformation(), 1);
  EXPECT_STREQ(CFileIo::getInstance()->getFwUpdateInfo().NextIccid, "89014103211118510720");
}

// The digits are valid, but the trailing ERROR rejects the answer. NextIccid stays empty while the
// return value is still 1.
TEST_F(ModemInformation, IccidErrorLeavesItEmpty) {
  model->overrideAtAnswer("AT+CCID", "\r\n+CCID: 89014103211118510720\r\n\r\nERROR\r\n");
  TraceCapture capture;
  EXPECT_EQ(GetIccidInformation(), 1);
  EXPECT_STREQ(CFileIo::getInstance()->getFwUpdateInfo().NextIccid, "");
  EXPECT_TRUE(capture.waitFor("GetIccidInformation : at+ccid return not OK or lenght not valid\n"));
}

// The IMEI comes back as a wide string in caps.deviceID and is also stored as a narrow string in
// IMEINum.
TEST_F(ModemInformation, CapabilityGivesTheImei) {
  MBIM_INTERFACE_CAPS caps{};
  ASSERT_EQ(GetInterfaceCapability(nullptr, &caps), 0);
  EXPECT_EQ(std::wstring(caps.deviceID), L"356938035643809");
  EXPECT_STREQ(CFileIo::getInstance()->getFwUpdateInfo().IMEINum, "356938035643809");
}

// GetProviderID returns 1 here and writes the registered network's MCC into Regmcc; it returns 0
// once the interface is gone.
TEST_F(ModemInformation, RegisterStateAndProviderId) {
  MBN_REGISTER_STATE state = os::mbn::MBN_REGISTER_STATE_NONE;
  ASSERT_EQ(GetRegisterState(nullptr, &state), S_OK);
  EXPECT_EQ(state, os::mbn::MBN_REGISTER_STATE_HOME);
  EXPECT_EQ(GetProviderID(nullptr, nullptr), 1);
  EXPECT_STREQ(CFileIo::getInstance()->getFwUpdateInfo().Regmcc, "310");
}

TEST_F(ModemInformation, RadioAndConnectionState) {
  std::wstring id = DetectedInterfaceId();
  MBN_RADIO sw = os::mbn::MBN_RADIO_OFF, hw = os::mbn::MBN_RADIO_OFF;
  ASSERT_EQ(GetRadioState(id.data(), &sw, &hw), S_OK);
  EXPECT_EQ(sw, os::mbn::MBN_RADIO_ON);
  EXPECT_EQ(hw, os::mbn::MBN_RADIO_ON);
  unsigned long request = 0;
  EXPECT_TRUE(SUCCEEDED(SetRadioState(id.data(), os::mbn::MBN_RADIO_OFF, &request)));
  // SetRadioState only starts a request, so this loop polls the simulator up to 100 times, 100 ms
  // apart, until the software radio reads Off; only then is the connection state expected to be
  // deactivated.
  for (int i = 0; i < 100 && modem.state().swRadio != mbim::RadioSwitch::Off; ++i) os::sleepMs(100);
  EXPECT_EQ(modem.state().swRadio, mbim::RadioSwitch::Off);
  MBN_ACTIVATION_STATE activation = os::mbn::MBN_ACTIVATION_STATE_NONE;
  EXPECT_EQ(GetConnectionState(id.data(), &activation), S_OK);
  EXPECT_EQ(activation, os::mbn::MBN_ACTIVATION_STATE_DEACTIVATED);
}

// After DeInitRegisterMBIMInterface there is no interface, and each call reports failure in its
// own convention. Those conventions are a failed HRESULT, E_FAIL, 1 for GetReadyState,
// GetHomeProvider and GetInterfaceCapability, and 0 for GetProviderID.
TEST_F(ModemInformation, MissingObjectsAreFailures) {
  DeInitRegisterMBIMInterface();
  std::wstring id = DetectedInterfaceId();
  MBN_RADIO sw = os::mbn::MBN_RADIO_ON, hw = os::mbn::MBN_RADIO_ON;
  unsigned long request = 0;
  MBN_ACTIVATION_STATE activation = os::mbn::MBN_ACTIVATION_STATE_NONE;
  MBN_REGISTER_STATE state = os::mbn::MBN_REGISTER_STATE_NONE;
  EXPECT_TRUE(FAILED(GetRadioState(id.data(), &sw, &hw)));
  EXPECT_TRUE(FAILED(SetRadioState(id.data(), os::mbn::MBN_RADIO_OFF, &request)));
  EXPECT_TRUE(FAILED(GetConnectionState(id.data(), &activation)));
  EXPECT_EQ(GetRegisterState(nullptr, &state), E_FAIL);
  EXPECT_EQ(GetReadyState(false), 1);
  EXPECT_EQ(GetHomeProvider(), 1);
  EXPECT_EQ(GetProviderID(nullptr, nullptr), 0);
  MBIM_INTERFACE_CAPS caps{};
  EXPECT_EQ(GetInterfaceCapability(nullptr, &caps), 1);
  // The failed GetRadioState leaves its outputs alone, so sw keeps the ON it was given.
  EXPECT_EQ(sw, os::mbn::MBN_RADIO_ON);
}

// True only if the worker holds an event for the trigger and that event is signalled now; wait(0)
// polls without blocking.
bool signalledNow(int trigger) {
  const auto events = SkerrySvcWork::getInstance()->conditionEvents();
  return events[trigger] && events[trigger].wait(0) == WAIT_OBJECT_0;
}

// resetConditionEvent clears the triggers first, so only what GetReadyState(true) raises is seen.
TEST_F(ModemInformation, SimInsertAndRemoveSignalTheirTriggers) {
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->resetConditionEvent();
  ASSERT_EQ(GetReadyState(true), 0);
  EXPECT_TRUE(signalledNow(SIM_INSERT_EVENT_TRIGGER));

  TraceCapture capture;
  modem.setSimInserted(false);
  // The sink reads the new state on its own; let it finish before asking again.
  capture.waitFor("GetReadyState :    SIM card state -> SIM NOT INSERTED\n");
  // Clears the insert signal raised above, so the check that follows shows that the removal raises
  // SIM_REMOVE alone.
  worker->resetConditionEvent();
  ASSERT_EQ(GetReadyState(true), 0);
  EXPECT_EQ(g_ReadyState.load(), os::mbn::MBN_READY_STATE_SIM_NOT_INSERTED);
  EXPECT_TRUE(signalledNow(SIM_REMOVE_EVENT_TRIGGER));
  EXPECT_FALSE(signalledNow(SIM_INSERT_EVENT_TRIGGER));
}

// With false, GetReadyState raises no trigger while the SIM is present, yet it still clears a
// SIM_REMOVE that was set beforehand.
TEST_F(ModemInformation, ReadyStateWithoutRaisingStillResetsSimRemove) {
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->resetConditionEvent();
  worker->SetConditionEvent(SIM_REMOVE_EVENT_TRIGGER);
  ASSERT_EQ(GetReadyState(false), 0);
  EXPECT_FALSE(signalledNow(SIM_REMOVE_EVENT_TRIGGER));
  EXPECT_FALSE(signalledNow(SIM_INSERT_EVENT_TRIGGER));
}

// dropInterface takes the simulated interface away, so UpdateMbnInfo returns 0 but still writes
// its closing trace line.
TEST_F(ModemInformation, UpdateMbnInfoFailsWithoutTheModem) {
  modem.dropInterface();
  TraceCapture capture;
  EXPECT_EQ(UpdateMbnInfo(), 0);
  EXPECT_TRUE(capture.waitFor("UpdateMbnInfo : -- \n"));
}

// An empty NVM answer fails the package query; UpdateMbnInfo tries it twice and returns 0 after
// the second failure.
TEST_F(ModemInformation, UpdateMbnInfoFailsAfterTwoPackageFailures) {
  answerNvmWith({});
  TraceCapture capture;
  EXPECT_EQ(UpdateMbnInfo(), 0);
  EXPECT_TRUE(capture.waitFor(
      "UpdateMbnInfo : VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY failed 2 times, set retResult = FALSE\n"));
}

}  // namespace
}  // namespace skerry::test
