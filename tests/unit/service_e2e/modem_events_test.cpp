// What the modem does on its own wakes the service: a SIM swap through the simulator's control
// command starts a switch round; a RAT request in the registry reaches the modem corrected.
#include <gtest/gtest.h>

#include <algorithm>

#include "os/mbim/device_identity.h"
#include "service/registry/registry_keys.h"
#include "tests/unit/service_e2e/e2e_fixture.h"

namespace skerry::test {
namespace {

TEST_F(EndToEnd, ASimSwapWakesASwitchRound) {
  installAndStart();
  // The swap comes while the main thread waits (not during its boot round, which clears the
  // triggers it finds); without the main thread the swap is still seen by the event sink.
  EXPECT_TRUE(waitForLine("SkerrySvcWork::waitFwUpdateConditionCheck : ============ Waiting for event trigger ============\n"));

  const os::ProcessOutput removed = simCtl({"sim", "remove"});
  ASSERT_EQ(removed.exitCode, 0u) << removed.out << removed.err;
  EXPECT_EQ(removed.out, "sim removed, indicated\n");
  ASSERT_TRUE(waitForLine("SkerrySvcWork::SetConditionEvent : SetEvent -> (5) SIM_REMOVE_EVENT_TRIGGER\n"));
  EXPECT_TRUE(waitForLine(
      "SkerrySvcWork::waitFwUpdateConditionCheck : ============ EventTrigger (5): SIM_REMOVE_EVENT_TRIGGER ============\n"));
  trace_.clear();
  const os::ProcessOutput inserted = simCtl({"sim", "insert"});
  ASSERT_EQ(inserted.exitCode, 0u) << inserted.out << inserted.err;
  ASSERT_TRUE(waitForLine("SkerrySvcWork::SetConditionEvent : SetEvent -> (4) SIM_INSERT_EVENT_TRIGGER\n"));
  EXPECT_TRUE(waitForLine(
      "SkerrySvcWork::waitFwUpdateConditionCheck : ============ EventTrigger (4): SIM_INSERT_EVENT_TRIGGER ============\n"));
  // The round hands the library the switch mode on both sides.
  EXPECT_TRUE(waitForLine("SkerrySvcWork::prepareMbimInfo : FwUpdateMode: 2\n"));
  EXPECT_TRUE(waitForLine("SkerrySvcWork::prepareMbimInfo : SarAntUpdateMode: 2\n"));
  uninstall();
}

// The modem's reset request (CXP state 1) is read by the next round that asks the SIM state.
// Its notification reaches only a client subscribed to the CXP service, which the service is
// not between rounds, so the notification's own path (trigger 14) is the event sink's test.
TEST_F(EndToEnd, ARoundReadsTheModemsResetRequest) {
  installAndStart();
  EXPECT_TRUE(waitForLine("SkerrySvcWork::waitFwUpdateConditionCheck : ============ Waiting for event trigger ============\n"));

  const os::ProcessOutput cxp = simCtl({"cxp", "1", "--quiet"});
  ASSERT_EQ(cxp.exitCode, 0u) << cxp.out << cxp.err;
  EXPECT_EQ(modem_->state().cxpState, 1u);
  trace_.clear();
  // A firmware request wakes an update round; the boot round already ran the eSIM check, so this
  // one asks the SIM state and then the CXP state.
  putDword(regkey::kWudf, regvalue::kNewFwPackage, 1);
  EXPECT_TRUE(waitForLine(
      "SkerrySvcWork::waitFwUpdateConditionCheck : ============ EventTrigger (1): FW_UPGRADE_EVENT_TRIGGER ============\n"));
  EXPECT_TRUE(waitForLine("SkerrySvcWork::queryOEMdll : uCXPState: 1\n"));
  EXPECT_TRUE(waitForLine("SkerrySvcWork::queryOEMdll : set bNeedResetMdm = true\n"));
  EXPECT_TRUE(waitForLine("SkerrySvcWork::TriggerResetForNoNeedFlashCase : Ready to send RESET\n"));
  uninstall();
}

TEST_F(EndToEnd, ARatRequestOfTwoEndsAsSixInTheRegistryAndTheModem) {
  putDword(regkey::kService, regvalue::kRatConfiguration, 2);
  installAndStart();

  EXPECT_TRUE(waitUntil([] { return readDword(regkey::kService, regvalue::kRatConfiguration) == 6u; }))
      << readDword(regkey::kService, regvalue::kRatConfiguration).value_or(99);
  EXPECT_TRUE(waitUntil([this] { return vendor_->state().ratConfiguration == 6u; }))
      << vendor_->state().ratConfiguration;
  const std::string set = "set " + mbim::formatUuid(mbim::uuidFromText(mbim::identity::kServiceEsimRat)) + " " +
                          std::to_string(mbim::identity::kCidRatConfiguration) + " 06000000";
  const std::vector<std::string> listing = modem_->commandListing();
  EXPECT_NE(std::find(listing.begin(), listing.end(), set), listing.end());
  uninstall();
}

}  // namespace
}  // namespace skerry::test
