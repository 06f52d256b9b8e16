/*
 * Tests the configuration ID helpers: format checking of the dotted four-group ID, raising its
 * last group by a step, comparing a firmware version with a threshold, and reading a registered ID
 * from two registry keys in a fixed order. Table-driven cases pin down each boundary. The version
 * and registry tests run on a temporary machine root whose log is checked for the lines the code
 * writes.
 */
#include <gtest/gtest.h>

#include "imagematch/sar/wwan_config_id.h"
#include "in_process_log.h"
#include "tests/support/imagematch_harness.h"

namespace {

using namespace imagematch;
using imagematch_test::InProcessLog;
using skerry::test::TempMachineRoot;
using skerry::test::imagematch::hasLine;
using skerry::test::imagematch::setHklmString;

// These are the two HKLM keys read by GetRegisterWwanConfigID; the service key is tried before the
// driver key.
constexpr const char* kServiceKey = "SOFTWARE\\WOW6432Node\\Vexel\\SkerryService";
constexpr const char* kDriverKey = "SYSTEM\\CurrentControlSet\\Control\\Corvane\\FwUpdateDriver";

TEST(WwanConfigIdFormat, FourGroupsOfFourJoinedByDots) {
  struct Case {
    const char* id;
    bool ok;
  } cases[] = {
      {"ABCD.EFGH.IJKL.0009", true}, {"abcd.1234.5678.9999", true}, {"ABCD.EFGH.IJKL.009", false},
      {"ABCD.EFGH.IJKL.00009", false}, {"ABCDE.FGH.IJKL.0009", false}, {"ABCD.EFGHI.JKL.0009", false},
      {"ABCD.EFGH.IJKLM0009", false}, {"ABCD.EF.H.IJKL.0009", false}, {"ABCDEFGHIJKLMNOPQRS", false},
      {"", false},
  };
  // Only exactly four groups of four characters joined by dots pass; either letter case and digits
  // are accepted. A group one character short or long, a missing or extra dot, or the empty string
  // fails.
  for (const Case& c : cases) EXPECT_EQ(CheckWwanConfigIDFormat(c.id), c.ok) << c.id;
}

// The last group is read as a number, raised by k and zero-padded to at least four digits: 0009 +
// 1 gives 0010, 9999 + 1 grows to 10000, and an empty last group counts as 0 so it gives 0001. An
// ID without dots, such as default, comes back unchanged.
TEST(IsedTaSarRule, RaisesTheLastGroupKeepingAtLeastFourDigits) {
  struct Case {
    const char* id;
    int k;
    const char* raised;
  } cases[] = {
      {"ABCD.EFGH.IJKL.0009", 1, "ABCD.EFGH.IJKL.0010"}, {"ABCD.EFGH.IJKL.0003", 2, "ABCD.EFGH.IJKL.0005"},
      {"ABCD.EFGH.IJKL.9999", 1, "ABCD.EFGH.IJKL.10000"}, {"ABCD.EFGH.IJKL.12", 2, "ABCD.EFGH.IJKL.0014"},
      {"ABCD.EFGH.IJKL.", 1, "ABCD.EFGH.IJKL.0001"},      {"default", 2, "default"},
  };
  for (const Case& c : cases) EXPECT_EQ(raiseLastGroup(c.id, c.k), c.raised) << c.id;
}

TEST(VersionThreshold, VersionsBelow29_19_07AreBelow) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  struct Case {
    const char* version;
    bool below;
  } cases[] = {
      {"", true},           {"MOLY.29.19.06", true}, {"NR.28.25.00", true},  {"29.19.07", false},
      {"XX_30.00.00", false}, {"1.29.20.00", false},  {"29.18.99", true},    {"29", true},
      {"30", false},
  };
  // The comparison skips any text prefix: 29.19.07 itself is not below, 29.18.99 is, a lone 29 is
  // below while 30 is not, and an empty version counts as below.
  for (const Case& c : cases) EXPECT_EQ(isVersionBelowTaSarThreshold(c.version), c.below) << c.version;
  // The threshold check logs the version it was given.
  EXPECT_TRUE(hasLine(log.text(), "The Fw version to be flahsed:MOLY.29.19.06"));
}

TEST(RegisteredWwanConfigId, TheServiceKeyComesFirstThenTheDriverKey) {
  struct Case {
    const char* label;
    const char* service;  // null: not set
    const char* driver;
    bool found;
    const char* id;
  } cases[] = {
      {"service value of valid format", "AAAA.BBBB.CCCC.0001", "DDDD.EEEE.FFFF.0002", true, "AAAA.BBBB.CCCC.0001"},
      {"service value malformed: driver value", "AAAA.BBBB", "DDDD.EEEE.FFFF.0002", true, "DDDD.EEEE.FFFF.0002"},
      {"only the driver value", nullptr, "DDDD.EEEE.FFFF.0002", true, "DDDD.EEEE.FFFF.0002"},
      {"both malformed", "x", "", false, "unchanged"},
      {"neither set", nullptr, nullptr, false, "unchanged"},
  };
  // Each case gets a fresh machine root so values written for one case cannot leak into the next.
  for (const Case& c : cases) {
    TempMachineRoot machine;
    InProcessLog log(machine);
    if (c.service) setHklmString(kServiceKey, "WwanDeviceConfigurationID", c.service);
    if (c.driver) setHklmString(kDriverKey, "WwanDeviceConfigurationID", c.driver);
    // Seeded with a marker so the not-found cases can show the output is left untouched.
    std::string id = "unchanged";
    EXPECT_EQ(GetRegisterWwanConfigID(id), c.found) << c.label;
    EXPECT_EQ(id, c.id) << c.label;
    // Whenever the service value exists, it is logged whether its format is valid or not.
    if (c.service) {
      EXPECT_TRUE(hasLine(log.text(), std::string("Not read the WwanConfigID from SkerryService, use Register WwanConfigID: ") +
                                          c.service))
          << c.label;
    }
    if (c.found) {
      EXPECT_TRUE(hasLine(log.text(), "Register WwanConfigID check ok, DEV_OTA map use register WwanConfigID"));
    }
  }
}

}  // namespace
