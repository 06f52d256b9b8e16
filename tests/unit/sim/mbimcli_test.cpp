// The outside check: a real MBIM tool (mbimcli, Debian's libmbim-utils) run against the
// simulator's node must print the simulator's state, value by value.
#include <gtest/gtest.h>

#include "common/text_conversion.h"
#include "os/process_output.h"
#include "tests/support/machine_root.h"
#include "tests/support/sim_modem.h"

namespace skerry::test {
namespace {

constexpr const wchar_t* kMbimcli = L"/usr/bin/mbimcli";

// The value mbimcli prints as "<label>: '<value>'".
std::string valueOf(const std::string& output, const std::string& label) {
  // For the label "Device ID" the key is Device ID: followed by a quote, and the value runs up to
  // the next quote. Only the first occurrence in the output is used.
  const std::string key = label + ": '";
  const std::size_t at = output.find(key);
  // Missing or unterminated labels return a marker string rather than failing here, so the
  // EXPECT_EQ message shows which label went wrong.
  if (at == std::string::npos) return "<missing " + label + ">";
  const std::size_t begin = at + key.size();
  const std::size_t end = output.find('\'', begin);
  if (end == std::string::npos) return "<unterminated " + label + ">";
  return output.substr(begin, end - begin);
}

// Values the tests compare against mbimcli's output. Provider ids print as MCC then MNC, so 208
// and 10 show as 20810.
sim::ModemState scenarioState() {
  sim::ModemState s = sim::ModemState::defaults();
  s.imei = "490154203237518";
  s.firmwareInfo = "81600.0000.00.30.11.07";
  s.hardwareInfo = "V2.1";
  s.imsi = "262011234567890";
  s.iccid = "89490112345678901234";
  s.homeMcc = "262";
  s.homeMnc = "01";
  s.homeProviderName = "Heimnetz";
  s.registerState = mbim::RegisterState::Roaming;
  s.registeredMcc = "208";
  s.registeredMnc = "10";
  s.registeredProviderName = "Voisin";
  s.hwRadio = mbim::RadioSwitch::On;
  s.swRadio = mbim::RadioSwitch::On;
  return s;
}

class MbimcliCheck : public ::testing::Test {
 protected:
  // The simulated modem must be running before any test calls mbimcli on its node.
  void SetUp() override { ASSERT_EQ(modem_.started(), ERROR_SUCCESS); }

  // Runs mbimcli on the node with one action; skips the test where the tool is not installed.
  std::string mbimcli(const std::string& action) {
    os::ProcessStartInfo info;
    info.path = kMbimcli;
    // -d names the device node, and action is a single mbimcli flag such as --query-device-caps.
    info.arguments = {L"-d", text::utf8ToWide(modem_.node()), text::utf8ToWide(action)};
    os::ProcessOutput output;
    const DWORD rc = os::runProcessCapturingOutput(info, 60000, output);
    // A missing binary only sets missing_ and returns empty output. The test then skips through
    // SKIP_WITHOUT_MBIMCLI, which therefore has to follow the first mbimcli call.
    if (rc == ERROR_FILE_NOT_FOUND) {
      missing_ = true;
      return {};
    }
    EXPECT_EQ(rc, ERROR_SUCCESS) << action;
    EXPECT_EQ(output.exitCode, 0u) << action << "\n" << output.out << output.err;
    return output.out;
  }

  // Member order builds the machine root before modem_ and destroys it after modem_.
  TempMachineRoot root_;
  SimulatedModem modem_{scenarioState()};
  bool missing_ = false;
};

// Only checked after the first mbimcli call in each test; if that run found the tool, the later
// calls in the same test run normally.
#define SKIP_WITHOUT_MBIMCLI() \
  if (missing_) GTEST_SKIP() << "mbimcli is not installed (Debian package libmbim-utils)"

TEST_F(MbimcliCheck, DeviceCaps) {
  const std::string out = mbimcli("--query-device-caps");
  SKIP_WITHOUT_MBIMCLI();
  EXPECT_EQ(valueOf(out, "Device ID"), "490154203237518");
  EXPECT_EQ(valueOf(out, "Firmware info"), "81600.0000.00.30.11.07");
  EXPECT_EQ(valueOf(out, "Hardware info"), "V2.1");
  EXPECT_EQ(valueOf(out, "Device type"), "embedded");
  EXPECT_EQ(valueOf(out, "Cellular class"), "gsm");
  EXPECT_EQ(valueOf(out, "Data class"), "lte");
  EXPECT_EQ(valueOf(out, "Max sessions"), "1");
}

TEST_F(MbimcliCheck, SubscriberReadyStatusFollowsTheSim) {
  std::string out = mbimcli("--query-subscriber-ready-status");
  SKIP_WITHOUT_MBIMCLI();
  EXPECT_EQ(valueOf(out, "Ready state"), "initialized");
  EXPECT_EQ(valueOf(out, "Subscriber ID"), "262011234567890");
  EXPECT_EQ(valueOf(out, "SIM ICCID"), "89490112345678901234");

  // Each mbimcli run queries afresh, so a change made through the running modem must show in the
  // very next run.
  modem_->setSimInserted(false);
  out = mbimcli("--query-subscriber-ready-status");
  EXPECT_EQ(valueOf(out, "Ready state"), "sim-not-inserted");
}

TEST_F(MbimcliCheck, RegistrationState) {
  std::string out = mbimcli("--query-registration-state");
  SKIP_WITHOUT_MBIMCLI();
  EXPECT_EQ(valueOf(out, "Register state"), "roaming");
  EXPECT_EQ(valueOf(out, "Provider ID"), "20810");
  EXPECT_EQ(valueOf(out, "Provider name"), "Voisin");

  // The new MCC and MNC are joined into the provider id: 262 and 01 print as 26201.
  modem_->setRegisterState(mbim::RegisterState::Home, "262", "01");
  out = mbimcli("--query-registration-state");
  EXPECT_EQ(valueOf(out, "Register state"), "home");
  EXPECT_EQ(valueOf(out, "Provider ID"), "26201");
}

TEST_F(MbimcliCheck, RadioState) {
  std::string out = mbimcli("--query-radio-state");
  SKIP_WITHOUT_MBIMCLI();
  EXPECT_EQ(valueOf(out, "Hardware radio state"), "on");
  EXPECT_EQ(valueOf(out, "Software radio state"), "on");

  modem_->setRadio(false);
  out = mbimcli("--query-radio-state");
  EXPECT_EQ(valueOf(out, "Software radio state"), "off");
}

TEST_F(MbimcliCheck, HomeProvider) {
  const std::string out = mbimcli("--query-home-provider");
  SKIP_WITHOUT_MBIMCLI();
  EXPECT_EQ(valueOf(out, "Provider ID"), "26201");
  EXPECT_EQ(valueOf(out, "Provider name"), "Heimnetz");
}

}  // namespace
}  // namespace skerry::test
