/*
 * Runs the worker's main thread against a round test's install and fake library, with the flash,
 * battery, modem reset, flex and notice seams faked. SetUp first resets the worker instance, the
 * global pending flags and the registry flags to those of a freshly installed machine, then
 * scripts the library to answer "no flash". The fake flash takes a snapshot of the package flags
 * and fingerprints under a lock and returns flashResult, so a test can compare what the round had
 * written before it flashed. waitForWait counts the main thread's waiting lines in the trace
 * capture, so a test acts only once the thread waits on its triggers.
 */
#include "tests/unit/service_loop/loop_fixture.h"

#include <chrono>
#include <thread>

#include "common/text_conversion.h"
#include "os/file.h"
#include "service/monitor/device_monitor.h"
#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"
#include "service/worker/process_flags.h"

namespace skerry::test {

namespace {

// A script line that tells the fake library to log one value, with the key and the value name
// joined by "|".
std::string shown(const wchar_t* key, const wchar_t* name) {
  return "show = " + text::wideToUtf8(key) + "|" + text::wideToUtf8(name) + "\n";
}

// Counts only exact whole-line matches.
int count(const std::vector<std::string>& lines, const std::string& line) {
  int n = 0;
  for (const std::string& seen : lines)
    if (seen == line) ++n;
  return n;
}

}  // namespace

DWORD readFlag(const wchar_t* key, const wchar_t* name) {
  // Starts at kMissing, and a failed query also returns kMissing, so an absent value and a read
  // error look the same.
  DWORD value = kMissing;
  if (Registry::queryRegistryDWORD(os::RegRoot::LocalMachine, key, name, value) != ERROR_SUCCESS) return kMissing;
  return value;
}

void LoopInInstall::SetUp() {
  RoundInInstall::SetUp();
  // A skipped base set-up leaves no install, so nothing here may run.
  if (IsSkipped()) return;
  // The worker is a single process-wide instance, so state left by an earlier test is reset before
  // each test.
  worker->resetConditionEvent();
  worker->m_bRunning = true;
  worker->m_ContinousFailure = 0;
  worker->m_dwFlashLimitRebootCount = 0;
  DeviceMonitor::m_DevicePowerStatus = DEVICE_RESUMED;
  g_bEsimRestrictionCheckPending = false;
  g_bLowBatteryPending = false;
  // Boot failures are counted but never reach recovery in these tests.
  setRegistryDword(regkey::kService, regvalue::kMaxBootupFailure, 2);
  setRegistryDword(regkey::kService, regvalue::kBootupFailure, 0);
  // The drivers' flags as an installed machine has them, before any package came.
  setRegistryDword(regkey::kWudf, regvalue::kNewFwPackage, 0);
  setRegistryDword(regkey::kWudf, regvalue::kNewFwPackageExt, 0);
  setRegistryDword(regkey::kSarConfig, regvalue::kConfigInst, 0);
  scriptLibrary(false);
}

void LoopInInstall::TearDown() {
  // The main thread is stopped before the base set-up tears down the install it works in.
  if (runner.running()) stopMainThread();
  RoundInInstall::TearDown();
}

void LoopInInstall::scriptLibrary(bool flash) {
  // With flash true, the script starts with "IsFwUpdateCheck = 1" and asks the library to log the
  // three package flags it finds.
  writeScript(std::string("IsFwUpdateCheck = ") + (flash ? "1" : "0") + "\n" +
              shown(regkey::kWudf, regvalue::kNewFwPackage) + shown(regkey::kWudf, regvalue::kNewFwPackageExt) +
              shown(regkey::kSarConfig, regvalue::kConfigInst));
}

void LoopInInstall::layFwPackage() {
  // 4321 bytes, the size the rows expect in the kept firmware fingerprint.
  writeTextFile(installHost("Firmware\\FwPackage.flz"), std::string(kFwPackageBytes, 'f'));
}

void LoopInInstall::laySarPackage() {
  writeTextFile(installHost("Firmware\\cvwwanConfig.flz"), std::string(kSarPackageBytes, 's'));
}

void LoopInInstall::waitForWait(int n) {
  // Bounded in real time: the waits before it are scaled down already.
  for (int tries = 0; tries < 3000; ++tries) {
    // Counts every waiting line since the capture began, so n counts from the start, not from the
    // previous call.
    if (count(capture.lines(), kMainThreadWaiting) >= n) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the main thread did not wait a " << n << ". time";
}

std::vector<std::pair<int, int>> LoopInInstall::libraryModes() {
  // One pair per IsFwUpdateCheck call, in call order.
  std::vector<std::pair<int, int>> out;
  for (const LibraryCall& call : calls("IsFwUpdateCheck"))
    out.emplace_back(std::stoi(call.field("FwUpdateMode")), std::stoi(call.field("SarAntUpdateMode")));
  return out;
}

std::vector<FlashSeen> LoopInInstall::flashes() {
  // Returns a copy taken under the lock, since the fake flash appends from the main thread.
  std::lock_guard<std::mutex> hold(lock_);
  return flashes_;
}

DWORD LoopInInstall::fakeFlash() {
  FlashSeen seen;
  // Read at the moment of the call, so the snapshot holds what the round wrote before it flashed.
  seen.fwFlag = readFlag(regkey::kWudf, regvalue::kNewFwPackage);
  seen.sarFlag = readFlag(regkey::kSarConfig, regvalue::kConfigInst);
  seen.fwSize = readFlag(regkey::kService, regvalue::kFwPackageSize);
  seen.fwModify = readFlag(regkey::kService, regvalue::kFwPackageModify);
  seen.sarSize = readFlag(regkey::kService, regvalue::kSarPackageSize);
  seen.sarModify = readFlag(regkey::kService, regvalue::kSarPackageModify);
  std::lock_guard<std::mutex> hold(lock_);
  flashes_.push_back(seen);
  // Defaults to 6; a test sets it to script a different flash outcome.
  return flashResult.load();
}

}  // namespace skerry::test
