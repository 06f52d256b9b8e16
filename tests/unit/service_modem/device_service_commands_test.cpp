// The other vendor device-service commands against the simulated modem, each with its payload
// as the modem received it: firmware-update reset into the flash port, PCIe-only list, port
// switches (0x80548212 counted as success), eSIM restriction, CXP state, RAT configuration.
#include <gtest/gtest.h>

#include "os/clock.h"
#include "os/device.h"
#include "service/modem/device_service_commands.h"
#include "service/modem/dual_ipc_settings.h"
#include "service/registry/registry.h"
#include "tests/unit/service_modem/modem_fixture.h"

namespace skerry::test {
namespace {

namespace id = mbim::identity;
namespace rec = modem_records;

using DeviceServiceCommands = ModemTest;

// Returns true only when the device list can be read and an entry with this exact path is marked
// present. A read failure counts as absent.
bool interfacePresent(const std::wstring& path) {
  std::vector<os::DeviceInterface> all;
  if (os::readDeviceInterfaces(all) != ERROR_SUCCESS) return false;
  for (const os::DeviceInterface& d : all)
    if (d.path == path && d.present) return true;
  return false;
}

TEST_F(DeviceServiceCommands, FirmwareUpdateResetSendsBootModeAndEntersTheFlashPort) {
  modem.clearCommands();
  TraceCapture capture;
  ASSERT_EQ(VEXEL_FWUSVC_MBIM_Extension(1, 50000), S_OK);
  const auto sent = received(id::kServiceFirmwareUpdate);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, mbim::CommandType::Set);
  EXPECT_EQ(sent[0].cid, 1u);
  // Boot mode and timeout travel as a pair of 32-bit values.
  EXPECT_EQ(sent[0].payload, rec::encodeU32Pair(1, 50000));
  EXPECT_TRUE(capture.waitFor(
      "VEXEL_FWUSVC_MBIM_Extension : VEXEL_FWUSVC_MBIM_Extension: BootMode: 1 Timeout: 50000 \n"));
  EXPECT_TRUE(capture.waitFor("VEXEL_FWUSVC_MBIM_Extension : VEXEL_FWUSVC_MBIM_Extension: SetCommand OK\n"));
  // The flash port appears; the modem's interfaces leave.
  EXPECT_TRUE(interfacePresent(sim::vendor::flashPortPath(0)));
  // Polls for up to 100 rounds of 100 ms for the modem's interfaces to leave after the reset.
  for (int i = 0; i < 100 && !modem.dropped(); ++i) os::sleepMs(100);
  EXPECT_TRUE(modem.dropped());
  EXPECT_FALSE(interfacePresent(modem.netAdapterPath()));
  EXPECT_TRUE(model->state().inFlashMode);

  // Back from the download mode: the boot signature passes its after-flash values.
  ASSERT_EQ(sim::vendor::returnFromFlashMode(modem, *model), ERROR_SUCCESS);
  EXPECT_FALSE(interfacePresent(sim::vendor::flashPortPath(0)));
  EXPECT_TRUE(interfacePresent(modem.netAdapterPath()));
  EXPECT_EQ(model->nextBootSignature(), 0u);
}

TEST_F(DeviceServiceCommands, FirmwareUpdateResetNeedsTheModem) {
  modem.dropInterface();
  modem.clearCommands();
  TraceCapture capture;
  // Without the modem, the call returns E_FAIL and sends nothing.
  EXPECT_EQ(VEXEL_FWUSVC_MBIM_Extension(1, 50000), E_FAIL);
  EXPECT_TRUE(capture.waitFor("VEXEL_FWUSVC_MBIM_Extension : VEXEL_FWUSVC_MBIM_Extension -- MBIM not available\n"));
  EXPECT_TRUE(modem.commands().empty());
}

TEST_F(DeviceServiceCommands, PcieOnlyListCarriesTheFirstSixSettings) {
  // The shared setting list is cleared before and after, so no other test sees these values.
  modem::clearDualIpcSettingsForTest();
  // Seven settings are stored but only the first six are sent, as one list with cid 2 on the NVM
  // service. The modem sees the sixth as md_pcie_port_config, and the first is traced as
  // md_at_interface.
  for (std::int32_t v : {2, 0, 1, 2, 3, 4, 9}) modem::appendDualIpcSetting(v);
  modem.clearCommands();
  TraceCapture capture;
  ASSERT_EQ(VEXEL_SET_PCIE_ONLY_STATE(), S_OK);
  const auto sent = received(id::kServiceNvm);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].cid, 2u);
  EXPECT_EQ(sent[0].payload, rec::encodePcieOnlyList({2, 0, 1, 2, 3, 4}));
  ASSERT_EQ(model->state().pcieOnlyLists.size(), 1u);
  EXPECT_EQ(model->state().pcieOnlyLists[0][5].name, "md_pcie_port_config");
  EXPECT_TRUE(capture.waitFor("VEXEL_SET_PCIE_ONLY_STATE : VEXEL_SET_PCIE_ONLY_STATE: md_at_interface=2\n"));
  EXPECT_TRUE(capture.waitFor("VEXEL_SET_PCIE_ONLY_STATE : VEXEL_SET_PCIE_ONLY_STATE: SetCommand OK\n"));
  modem::clearDualIpcSettingsForTest();
}

TEST_F(DeviceServiceCommands, IncompletePcieOnlyListIsNotSent) {
  modem::clearDualIpcSettingsForTest();
  // With only three settings, the call returns E_FAIL and nothing is sent.
  for (std::int32_t v : {2, 0, 1}) modem::appendDualIpcSetting(v);
  modem.clearCommands();
  EXPECT_EQ(VEXEL_SET_PCIE_ONLY_STATE(), E_FAIL);
  EXPECT_TRUE(received(id::kServiceNvm).empty());
  modem::clearDualIpcSettingsForTest();
}

// One port switch: its service, the command function under test, and the trace line expected when
// the modem reports the switch already set.
struct PortCase {
  const char* name;
  const char* service;
  HRESULT (*command)(unsigned long, unsigned long);
  const char* alreadyLine;
};

class PortSwitch : public ModemTest, public testing::WithParamInterface<PortCase> {};

TEST_P(PortSwitch, SendsPortAndStatusAndCountsAlreadySetAsSuccess) {
  const PortCase& c = GetParam();
  modem.clearCommands();
  TraceCapture capture;
  // Port 128 with status 1 goes out as a Set with cid 1, carrying the two values as a 32-bit pair.
  EXPECT_EQ(c.command(128, 1), S_OK);
  const auto sent = received(c.service);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, mbim::CommandType::Set);
  EXPECT_EQ(sent[0].cid, 1u);
  EXPECT_EQ(sent[0].payload, rec::encodeU32Pair(128, 1));
  // The same switch again: the modem answers 0x80548212, which counts as success.
  EXPECT_EQ(c.command(128, 1), S_OK);
  EXPECT_TRUE(capture.waitFor(c.alreadyLine));
}

TEST_P(PortSwitch, AgainstAForgottenSessionIsNotSuccessAndTheLayerRecovers) {
  const PortCase& c = GetParam();
  // After the modem forgets the session, the first switch must fail, and with a code other than
  // the generic failure.
  modem.forgetSession();  // a reset of the modem's MBIM function
  TraceCapture capture;
  const HRESULT lost = c.command(128, 1);
  EXPECT_NE(lost, S_OK);
  EXPECT_NE(lost, kMbnGenericFailure);
  // The layer opens the device again by itself: the switch goes through afterwards.
  HRESULT again = lost;
  // Retries up to 50 times, 20 ms apart, until the layer has reopened the device on its own and
  // the switch succeeds.
  for (int i = 0; i < 50 && again != S_OK; ++i) {
    if (i > 0) os::sleepMs(20);
    again = c.command(128, 1);
  }
  EXPECT_EQ(again, S_OK);
  EXPECT_TRUE(modem.clientOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Ports, PortSwitch,
    testing::Values(PortCase{"Trace", id::kServiceTracePort, &VEXEL_TRCSVC_MBIM_Extension,
                             "VEXEL_TRCSVC_MBIM_Extension : VEXEL_TRCSVC_MBIM_Extension: SetCommand 0x80548212\n"},
                    PortCase{"UsbProfile", id::kServiceUsbProfile, &VEXEL_USB_PROFILE_MBIM_Extension,
                             "VEXEL_USB_PROFILE_MBIM_Extension : VEXEL_USB_PROFILE_MBIM_Extension: SetCommand "
                             "0x80548212\n"}),
    [](const testing::TestParamInfo<PortCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceServiceCommands, OtherPortSwitchFailuresAreReturned) {
  sim::Fault fault;
  fault.kind = sim::FaultKind::Fail;
  fault.status = mbim::status::kBusy;
  fault.service = serviceUuid(id::kServiceUsbProfile);
  modem.injectFault(fault);
  TraceCapture capture;
  // A busy status must come back as HRESULT_FROM_WIN32(ERROR_BUSY), traced as 0x800700AA, followed
  // by the exit line.
  EXPECT_EQ(VEXEL_USB_PROFILE_MBIM_Extension(1152, 0), HRESULT_FROM_WIN32(ERROR_BUSY));
  EXPECT_TRUE(capture.waitFor(
      "VEXEL_USB_PROFILE_MBIM_Extension : VEXEL_USB_PROFILE_MBIM_Extension: SetCommand FAILED, 0x800700AA\n"));
  EXPECT_TRUE(capture.waitFor("VEXEL_USB_PROFILE_MBIM_Extension : VEXEL_USB_PROFILE_MBIM_Extension --\n"));
}

TEST_F(DeviceServiceCommands, EsimRestrictionQueryAndSet) {
  model->update([](sim::vendor::VendorState& s) { s.esimRestriction = 3; });
  unsigned value = 0;
  ASSERT_EQ(QUERY_VEXEL_MBIM_ESIM_RESTRICTION_INFO(&value), S_OK);
  EXPECT_EQ(value, 3u);
  modem.clearCommands();
  // The timeout argument of 3000 is not part of the payload. Only the restriction value 1 is sent,
  // as one 32-bit value.
  ASSERT_EQ(SET_VEXEL_MBIM_ESIM_RESTRICTION_INFO(1, 3000), S_OK);
  const auto sent = received(id::kServiceEsimRat);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].cid, 1u);
  EXPECT_EQ(sent[0].payload, rec::encodeU32(1));
  EXPECT_EQ(model->state().esimRestriction, 1u);
}

TEST_F(DeviceServiceCommands, RatConfigurationSendsTheLowByte) {
  modem.clearCommands();
  TraceCapture capture;
  // Only the low byte of 0x1234 is sent, as 0x34 (traced as 52), in a four-byte little-endian
  // value. The query reads back 0x34.
  ASSERT_EQ(SET_MBIM_RAT_CONFIGURATION(0x1234), S_OK);
  const auto sent = received(id::kServiceEsimRat);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].cid, 2u);
  EXPECT_EQ(sent[0].payload, (rec::Bytes{0x34, 0, 0, 0}));
  EXPECT_TRUE(capture.waitFor("SET_MBIM_RAT_CONFIGURATION : To set: 52\n"));
  unsigned rat = 0;
  ASSERT_EQ(QUERY_MBIM_RAT_CONFIGURATION(&rat), S_OK);
  EXPECT_EQ(rat, 0x34u);
}

TEST_F(DeviceServiceCommands, CxpStateIsExactlyFourBytes) {
  sim::vendor::setCxpState(modem, 1, false);
  unsigned state = 7;
  ASSERT_EQ(QUERY_MBIM_CXP_STATE(&state), S_OK);
  EXPECT_EQ(state, 1u);

  // The query handler is replaced with one that replies eight bytes. The result must be E_FAIL
  // with the output left at 7, because only a four-byte reply is accepted.
  modem.deviceServices().onQuery(serviceUuid(id::kServiceCxp), id::kCidCxpState,
                                 [](sim::ModemSimulator&, const sim::ServiceRequest&) {
                                   return sim::ServiceReply{mbim::status::kSuccess, rec::Bytes(8, 1)};
                                 });
  TraceCapture capture;
  state = 7;
  EXPECT_EQ(QUERY_MBIM_CXP_STATE(&state), E_FAIL);
  EXPECT_EQ(state, 7u);
  EXPECT_TRUE(capture.waitFor("QUERY_MBIM_CXP_STATE : QueryCommand FAILED, hr: 0x80004005, ulResponseLength: 8\n"));
}

TEST_F(DeviceServiceCommands, FailedQueryLeavesTheValue) {
  sim::Fault fault;
  fault.kind = sim::FaultKind::Fail;
  fault.service = serviceUuid(id::kServiceEsimRat);
  modem.injectFault(fault);
  // A failed query must leave the caller's value at 42 and return the modem failure code.
  unsigned value = 42;
  EXPECT_EQ(QUERY_VEXEL_MBIM_ESIM_RESTRICTION_INFO(&value), os::mbn::E_MBN_FAILURE);
  EXPECT_EQ(value, 42u);
}

TEST_F(DeviceServiceCommands, CxpNotificationRaisesTheResetTrigger) {
  unsigned state = 0;
  ASSERT_EQ(QUERY_MBIM_CXP_STATE(&state), S_OK);  // opens the CXP session, so its indications come
  // Trigger 14 is reset first, so the wait below can only pass on a fresh raise from this
  // notification.
  SkerrySvcWork::getInstance()->resetConditionEvent(CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER);
  TraceCapture capture;
  EXPECT_TRUE(sim::vendor::setCxpState(modem, 1, true));
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::SetConditionEvent : SetEvent -> (14) CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER\n"));
  ASSERT_EQ(QUERY_MBIM_CXP_STATE(&state), S_OK);
  EXPECT_EQ(state, 1u);
}

TEST_F(DeviceServiceCommands, NvmSyncSuccessNotificationIsRecorded) {
  TraceCapture capture;
  EXPECT_TRUE(sim::vendor::notifyNvmSyncSuccess(modem));
  EXPECT_TRUE(capture.waitFor("CMbnSinks::OnEventNotification : msg_value: 0x7fffffff\n"));
  // Polls for up to 100 rounds of 100 ms for the notification to store LoadComplete as 4.
  for (int i = 0; i < 100 && Registry::queryLoadComplete() != 4; ++i) os::sleepMs(100);
  EXPECT_EQ(Registry::queryLoadComplete(), 4u);
}

}  // namespace
}  // namespace skerry::test
