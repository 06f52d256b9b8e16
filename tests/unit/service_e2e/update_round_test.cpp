// One update end to end: a package delivered as the driver package does, the service's round
// against the simulated modem, the library's answer, the flags and fingerprints left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "common/text_conversion.h"
#include "service/registry/registry_keys.h"
#include "tests/unit/service_e2e/e2e_fixture.h"

namespace skerry::test {
namespace {

namespace fs = std::filesystem;

// The service traces this line on entering the flash procedure; the two later tests require that
// it never appears.
constexpr char kFlashCalled[] = "SkerrySvcWork::HandleModemFlash : called\n";

// Size and last-write time (seconds since 1970, low 32 bits) of a file, as the service keeps them.
std::pair<DWORD, DWORD> fingerprint(const std::string& hostPath) {
  const auto size = static_cast<DWORD>(fs::file_size(hostPath));
  // file_clock's epoch is unspecified, so the time is moved to system_clock before the seconds
  // since 1970 are counted.
  const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(hostPath));
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(written.time_since_epoch()).count();
  // The seconds are cast to unsigned and masked, so 0x123456789 s is kept as 0x23456789.
  return {size, static_cast<DWORD>(static_cast<std::uint64_t>(seconds) & 0xFFFFFFFFu)};
}

// Empty when the value is absent; the failure messages print 99 in that case.
std::optional<DWORD> newFwPackage() { return readDword(regkey::kWudf, regvalue::kNewFwPackage); }

TEST_F(EndToEnd, ANewerPackageIsLaidOutAndFlashed) {
  modemCarries("0.9");
  installAndStart();
  const std::string package = buildPackage("1.0");
  deliverFirmware(package);

  // ASSERT, so the later waits are skipped when the round never got the library's answer.
  ASSERT_TRUE(waitForLine("SkerrySvcWork::queryOEMdll : ImageMatchLib resultCode true\n")) << serviceLog();
  EXPECT_TRUE(waitForLine("SkerrySvcWork::implementMainThread : Handle Modem flash here...\n"));
  EXPECT_TRUE(waitForLine(kFlashCalled));
  // The firmware flag reads 2 after a round the library answered true; the lambda rereads the
  // registry on each try.
  EXPECT_TRUE(waitUntil([] { return newFwPackage() == 2u; })) << newFwPackage().value_or(99);
  // The kept fingerprint must equal the delivered file's size and the low 32 bits of its write
  // time, computed as the service does.
  const auto [size, modified] = fingerprint(installRootHost() + "Firmware/FwPackage.flz");
  EXPECT_EQ(readDword(regkey::kService, regvalue::kFwPackageSize), size);
  EXPECT_EQ(readDword(regkey::kService, regvalue::kFwPackageModify), modified);
  const auto files = flashDataFiles();
  ASSERT_TRUE(files);
  EXPECT_NE(std::find(files->begin(), files->end(), "scatter.xml"), files->end());
  uninstall();
}

TEST_F(EndToEnd, TheSameVersionsAreNotFlashed) {
  modemCarries("1.0");
  putText(regkey::kDriver, L"IMEINum", text::utf8ToWide(modem_->state().imei));
  installAndStart();
  deliverFirmware(buildPackage("1.0"));

  ASSERT_TRUE(waitForLine("SkerrySvcWork::queryOEMdll : ImageMatchLib resultCode false\n")) << serviceLog();
  // When the library answers false, the firmware flag ends at 4 rather than 2.
  EXPECT_TRUE(waitUntil([] { return newFwPackage() == 4u; })) << newFwPackage().value_or(99);
  EXPECT_FALSE(traced(kFlashCalled));
  EXPECT_FALSE(traced("SkerrySvcWork::implementMainThread : Handle Modem flash here...\n"));
  uninstall();
}

TEST_F(EndToEnd, WithoutTheLibraryEveryRoundEndsWithNothingToFlash) {
  installAndStart(false);
  deliverFirmware(buildPackage("1.0"));

  // Only the start of the line is matched; whatever follows it is left unchecked.
  EXPECT_TRUE(waitForLineStarting("SkerrySvcWork::queryOEMdll : LoadLibrary failure with ")) << serviceLog();
  EXPECT_FALSE(traced(kFlashCalled));
  uninstall();
}

}  // namespace
}  // namespace skerry::test
