#pragma once
// The worker's main thread with the real image-matching round: a round test's temporary
// install and fake library (tests/unit/service_bridge/round_fixture.h), the main thread on a
// thread of the test, and fakes only in the seams of the flash procedure, the battery, the
// modem reset and the notices. The fake flash looks at the registry when it is called, so a
// test sees what the round had written before it.
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "service/seams/seams.h"
#include "tests/support/machine_root.h"
#include "tests/support/main_thread_runner.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_bridge/round_fixture.h"

namespace skerry::test {

inline constexpr DWORD kMissing = 0xDEADBEEF;
inline constexpr std::size_t kFwPackageBytes = 4321;
inline constexpr std::size_t kSarPackageBytes = 1234;

// A package flag or fingerprint below HKLM; kMissing when it is not there.
DWORD readFlag(const wchar_t* key, const wchar_t* name);

// The registry as the flash procedure found it.
struct FlashSeen {
  DWORD fwFlag = kMissing;
  DWORD sarFlag = kMissing;
  DWORD fwSize = kMissing;
  DWORD fwModify = kMissing;
  DWORD sarSize = kMissing;
  DWORD sarModify = kMissing;
};

class LoopInInstall : public RoundInInstall {
 public:
  using RoundInInstall::installHost;
  using RoundInInstall::modem;

  // The script of the fake library: IsFwUpdateCheck answers `flash` and logs the three
  // package flags as it finds them.
  static void scriptLibrary(bool flash);
  // A package on disk, as its driver puts it there before it sets its flag. A package whose
  // fingerprint is not kept yet makes the switch check ask for its update.
  static void layFwPackage();
  static void laySarPackage();

  void startMainThread() { runner.start(); }
  // Waits until the main thread waits on its triggers for the n-th time (from its start).
  void waitForWait(int n);
  bool stopMainThread() { return runner.stop(); }
  // Threads the main thread started that the stop could not join.
  int threadsLeft() const { return runner.leftRunning(); }

  // The modes of each IsFwUpdateCheck call, in order.
  static std::vector<std::pair<int, int>> libraryModes();
  std::vector<FlashSeen> flashes();

  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  std::atomic<DWORD> batteryLevel{255};
  std::atomic<DWORD> flashResult{6};
  std::atomic<int> resets{0};
  TraceCapture capture;

 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::mutex lock_;
  std::vector<FlashSeen> flashes_;
  ScopedFake<DWORD()> flash_{seams::HandleModemFlash, [this] { return fakeFlash(); }};
  ScopedFake<DWORD()> battery_{seams::checkBatteryLevel, [this] { return batteryLevel.load(); }};
  ScopedFake<bool()> pldr_{seams::TriggerPLDR, [this] { return ++resets, true; }};
  ScopedFake<bool()> fldr_{seams::TriggerFLDR, [this] { return ++resets, true; }};
  ScopedFake<void()> flex_{seams::WWANFlexThread, [] {}};
  ScopedFake<void(int)> notice_{seams::RestModemUIShowCaller, [](int) {}};
  MainThreadRunner runner;

  DWORD fakeFlash();
};

}  // namespace skerry::test
