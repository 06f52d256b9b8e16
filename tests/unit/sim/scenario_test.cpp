/*
 * Tests the scenario parser, which applies INI-style text to a ModemState. The text has [section]
 * headers, key = value lines, # comment lines and blank lines, and each known key is checked and
 * converted into its field. Keys of sections the parser does not know are stored in extras under
 * section.key. A failing text yields an error of the form "line N: ..." and leaves the checked
 * fields at their defaults. The file variant reports an unreadable file with "cannot read".
 */
#include <gtest/gtest.h>

#include "sim/scenario.h"
#include "tests/support/machine_root.h"

namespace skerry::test {
namespace {

TEST(SimScenario, SetsEveryKnownField) {
  // Besides every key, the text has a comment line, a blank line and a section header padded with
  // spaces, and all of them must be accepted.
  const std::string text =
      "# a roaming modem\n"
      "[device]\n"
      "imei = 490154203237518\n"
      "firmware = 81600.0000.00.30.11.07\n"
      "hardware = V2.0\n"
      "interface_id = {11112222-3333-4444-5555-666677778888}\n"
      "subsystem = 1A2B3C4D\n"
      "instance = 2\n"
      "driver_version = 31.2.0.1\n"
      "\n"
      "[sim]\n"
      "inserted = yes\n"
      "ready_state = device-locked\n"
      "imsi = 262011234567890\n"
      "iccid = 8949011234567890123F\n"
      "phone_numbers = +4915112345678, +4915187654321\n"
      "[home]\n"
      "mcc = 262\n"
      "mnc = 01\n"
      "name = Heimnetz\n"
      "  [register]  \n"
      "state = roaming\n"
      "mcc = 208\n"
      "mnc = 10\n"
      "name = Voisin\n"
      "roaming_text = en itinerance\n"
      "[radio]\n"
      "hw = on\n"
      "sw = off\n"
      "[connect]\n"
      "state = activated\n"
      "[cxp]\n"
      "state = 0x2\n";
  sim::ModemState s = sim::ModemState::defaults();
  std::string error;
  ASSERT_TRUE(sim::applyScenarioText(text, s, error)) << error;
  EXPECT_EQ(s.imei, "490154203237518");
  EXPECT_EQ(s.firmwareInfo, "81600.0000.00.30.11.07");
  EXPECT_EQ(s.hardwareInfo, "V2.0");
  EXPECT_EQ(s.interfaceId, L"{11112222-3333-4444-5555-666677778888}");
  // subsystem is read as hex, so 1A2B3C4D becomes 0x1A2B3C4D; the three-digit value 123 is
  // rejected further down.
  EXPECT_EQ(s.subsystem, 0x1A2B3C4Du);
  EXPECT_EQ(s.instance, 2u);
  EXPECT_EQ(s.driverVersion, L"31.2.0.1");
  EXPECT_TRUE(s.simInserted);
  EXPECT_EQ(s.readyState, mbim::ReadyState::DeviceLocked);
  EXPECT_EQ(s.imsi, "262011234567890");
  EXPECT_EQ(s.iccid, "8949011234567890123F");
  // phone_numbers is split at commas, and the spaces around each number are trimmed.
  EXPECT_EQ(s.telephoneNumbers, (std::vector<std::string>{"+4915112345678", "+4915187654321"}));
  EXPECT_EQ(s.homeMcc + s.homeMnc, "26201");
  EXPECT_EQ(s.homeProviderName, "Heimnetz");
  EXPECT_EQ(s.registerState, mbim::RegisterState::Roaming);
  EXPECT_EQ(s.registeredMcc + s.registeredMnc, "20810");
  EXPECT_EQ(s.registeredProviderName, "Voisin");
  EXPECT_EQ(s.roamingText, "en itinerance");
  EXPECT_EQ(s.hwRadio, mbim::RadioSwitch::On);
  EXPECT_EQ(s.swRadio, mbim::RadioSwitch::Off);
  EXPECT_EQ(s.connectState, mbim::ActivationState::Activated);
  // The cxp state accepts a 0x prefix: 0x2 becomes 2.
  EXPECT_EQ(s.cxpState, 2u);
}

TEST(SimScenario, UnknownSectionsAreKeptForTheDeviceServices) {
  sim::ModemState s = sim::ModemState::defaults();
  std::string error;
  // Unknown-section values keep backslash sequences as literal text, with nothing unescaped. Keys
  // may contain characters such as '+', and the spaces around '=' are optional.
  ASSERT_TRUE(sim::applyScenarioText("[at]\nAT+CCID = \\r\\n+CCID: 1234\\r\\n\\r\\nOK\\r\\n\n[nvm]\nboot_signature=2\n",
                                     s, error))
      << error;
  EXPECT_EQ(s.extras["at.AT+CCID"], "\\r\\n+CCID: 1234\\r\\n\\r\\nOK\\r\\n");
  EXPECT_EQ(s.extras["nvm.boot_signature"], "2");
}

TEST(SimScenario, ErrorsNameTheLineAndChangeNothing) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each case breaks one rule. Line numbers count from 1 and point at the offending key or header,
  // even when a valid header comes first.
  const Case cases[] = {
      {"imei = 1\n", "line 1: key outside a section"},
      {"[device]\nimei 1\n", "line 2: expected key = value"},
      {"[device\n", "line 1: unterminated section"},
      {"[device]\ncolour = red\n", "line 2: unknown key device.colour"},
      {"[device]\nimei = 12ab\n", "line 2: bad value for device.imei"},
      {"[device]\ninterface_id = 11112222-3333-4444-5555-666677778888\n", "line 2: bad value for device.interface_id"},
      {"[device]\nsubsystem = 123\n", "line 2: bad value for device.subsystem"},
      {"[sim]\ninserted = maybe\n", "line 2: bad value for sim.inserted"},
      {"[sim]\nready_state = 9\n", "line 2: bad value for sim.ready_state"},
      {"[home]\nmcc = 31\n", "line 2: bad value for home.mcc"},
      {"[home]\nmnc = 4101\n", "line 2: bad value for home.mnc"},
      {"[register]\nstate = orbiting\n", "line 2: bad value for register.state"},
      {"[register]\nname = a\tb\n", "line 2: bad value for register.name"},
      {"[radio]\nsw = dim\n", "line 2: bad value for radio.sw"},
      {"[connect]\nstate = up\n", "line 2: bad value for connect.state"},
      {"[bad section]\n", "line 1: bad section name"},
  };
  for (const Case& c : cases) {
    sim::ModemState s = sim::ModemState::defaults();
    std::string error;
    EXPECT_FALSE(sim::applyScenarioText(c.text, s, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // s starts from defaults() each time, so matching a fresh defaults() imei and a still-inserted
    // SIM shows that a failed apply left these fields unchanged.
    EXPECT_EQ(s.imei, sim::ModemState::defaults().imei) << c.text;
    EXPECT_TRUE(s.simInserted) << c.text;
  }
}

TEST(SimScenario, ReadsAFile) {
  TempMachineRoot root;
  const std::string path = root.hostPath("scenario.ini");
  writeTextFile(path, "[sim]\ninserted = no\n");
  sim::ModemState s = sim::ModemState::defaults();
  std::string error;
  ASSERT_TRUE(sim::applyScenarioFile(path, s, error)) << error;
  EXPECT_FALSE(s.simInserted);
  // s is reused from the successful read above; only the result and the error text are checked.
  EXPECT_FALSE(sim::applyScenarioFile(root.hostPath("missing.ini"), s, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST(SimScenario, StateNamesRoundTrip) {
  // Values 0 through 6 of both enums must come back unchanged after going to a name and being
  // parsed again.
  for (std::uint32_t v = 0; v <= 6; ++v) {
    mbim::RegisterState r;
    ASSERT_TRUE(sim::parseRegisterState(sim::registerStateName(static_cast<mbim::RegisterState>(v)), r));
    EXPECT_EQ(static_cast<std::uint32_t>(r), v);
    mbim::ReadyState y;
    ASSERT_TRUE(sim::parseReadyState(sim::readyStateName(static_cast<mbim::ReadyState>(v)), y));
    EXPECT_EQ(static_cast<std::uint32_t>(y), v);
  }
}

}  // namespace
}  // namespace skerry::test
