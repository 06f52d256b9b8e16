// The pure decisions of the round: ISED support from the modem's version, the provisioning-SIM
// work-around and the NVM gate, as tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "service/modem/nvm_sync_poller.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/trace_capture.h"

namespace skerry::test {
namespace {

// Each case pairs a version text with the value CheckIfModemSupportsIsedByFW must return for it,
// one of 0, 1 or 2.
struct IsedCase {
  const char* version;
  int expected;
};

// The release is read from the last two dot-separated fields. "X81600Y.1.23.20" has only four
// fields and still reads as 23.20. In "81600.0000.00.19_x.0" the text after 19 is ignored, giving
// 19.0 and the result 1. An unknown family, an empty text or too few fields give 2.
TEST(IsedSupport, FamilyAndReleaseDecide) {
  const IsedCase cases[] = {
      {"81600.0000.00.23.19", 0}, {"81600.0000.00.23.18", 1}, {"81600.0000.00.24.0", 1},
      {"81600.0000.00.25.7", 1},  {"81600.0000.00.26.0", 0},  {"11600.0000.00.22.99", 1},
      {"11600.0000.00.23.19", 0}, {"11600.0000.00.23.5", 1},  {"11600.0000.00.24.0", 0},
      {"12345.0000.00.23.19", 2}, {"X81600Y.1.23.20", 0},     {"A11600.1.22.0", 1},
      {"81600.0000.00.23.19_x", 0}, {"81600.0000.00.19_x.0", 1}, {"", 2},
      {"81600.23", 2},            {"81600", 2},
  };
  // The version is streamed into each failure message so a failing row can be told apart from the
  // others in the loop.
  for (const IsedCase& c : cases)
    EXPECT_EQ(SkerrySvcWork::CheckIfModemSupportsIsedByFW(c.version), c.expected) << c.version;
  // A null pointer is answered like the empty text, with 2.
  EXPECT_EQ(SkerrySvcWork::CheckIfModemSupportsIsedByFW(nullptr), 2);
}

// A field that is not a number is traced as "Invalid argument" and one too large to convert as
// "Out of range". Both messages name the field and the call returns 2, while a readable version
// traces only its result.
TEST(IsedSupport, UnreadableReleaseNamesTheComponent) {
  TraceCapture capture;
  EXPECT_EQ(SkerrySvcWork::CheckIfModemSupportsIsedByFW("81600.0000.ab.19"), 2);
  EXPECT_EQ(SkerrySvcWork::CheckIfModemSupportsIsedByFW("81600.0000.23.99999999999"), 2);
  EXPECT_EQ(SkerrySvcWork::CheckIfModemSupportsIsedByFW("81600.0000.23.19"), 0);
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::CheckIfModemSupportsIsedByFW : SkerrySvcWork::CheckIfModemSupportsIsedByFW Invalid argument: ab, return 2\n"));
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::CheckIfModemSupportsIsedByFW : SkerrySvcWork::CheckIfModemSupportsIsedByFW Out of range: 99999999999, return 2\n"));
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::CheckIfModemSupportsIsedByFW : SkerrySvcWork::CheckIfModemSupportsIsedByFW return 0\n"));
}

struct IccidCase {
  const char* provisioning;
  const char* sim;
  bool expected;
};

// True only when the SIM ICCID is non-empty and equals the start of the provisioning one. A SIM
// ICCID longer than the provisioning one is never a prefix.
TEST(ProvisioningIccid, SimIccidMustBeAPrefixOfTheProvisioningOne) {
  const IccidCase cases[] = {
      {"8901410321111851072", "8901410321111851072", true},
      {"89014103211118510720", "8901410321", true},
      {"89014103211118510720", "8901410322", false},
      {"8901410321", "89014103211118510720", false},
      {"89014103211118510720", "", false},
      {"", "8901410321", false},
  };
  for (const IccidCase& c : cases)
    EXPECT_EQ(SkerrySvcWork::IsEnableProvisioningIccidWa(c.provisioning, c.sim), c.expected)
        << c.provisioning << " / " << c.sim;
}

TEST(ProvisioningIccid, TracesTheComparedTexts) {
  TraceCapture capture;
  // The trace shows the provisioning ICCID cut to the SIM's length: 20 digits are passed in and
  // only the first 10 are printed.
  EXPECT_TRUE(SkerrySvcWork::IsEnableProvisioningIccidWa("89014103211118510720", "8901410321"));
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::IsEnableProvisioningIccidWa : ProvisioningIccid: 8901410321, wstrNextIccid: 8901410321\n"));
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::IsEnableProvisioningIccidWa : Return: 1\n"));
}

// Blocking needs g_NvmSyncStatus at 1 and both arguments at 2. Changing either argument, or moving
// the status to 2, lets the call through.
TEST(NvmGate, BlocksOnlySwitchRoundsBeforeSynchronisation) {
  TraceCapture capture;
  g_NvmSyncStatus.store(1);
  EXPECT_TRUE(SkerrySvcWork::nvmBootSigBlockCheck(2, 2));
  EXPECT_FALSE(SkerrySvcWork::nvmBootSigBlockCheck(1, 2));
  EXPECT_FALSE(SkerrySvcWork::nvmBootSigBlockCheck(2, -1));
  g_NvmSyncStatus.store(2);
  EXPECT_FALSE(SkerrySvcWork::nvmBootSigBlockCheck(2, 2));
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::nvmBootSigBlockCheck : Block Fw Switch!! g_NvmSyncStatus: 1.\n"));
}

}  // namespace
}  // namespace skerry::test
