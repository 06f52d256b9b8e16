// The gates of a round, each in a fresh install with the fake library: the launch user's OOBE,
// the NVM synchronisation, the BIOS SAR table wait, a missing library or export, and the
// modem-information failure rules. A gate that stops the round leaves the library unasked.
#include <gtest/gtest.h>

#include <thread>

#include "common/condition_trigger.h"
#include "os/clock.h"
#include "os/file.h"
#include "os/registry.h"
#include "service/modem/nvm_sync_poller.h"
#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"
#include "service/worker/factory_mode_log.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "tests/support/machine_root.h"
#include "tests/support/trace_capture.h"
#include "tests/support/trace_sequence.h"
#include "tests/unit/service_bridge/round_fixture.h"

namespace skerry::test {
namespace {

void holdInOobe() {
  setRegistryDword(regkey::kDriver, regvalue::kIsLaunchUserEnable, 1);
  setRegistryDword(regkey::kOobe, regvalue::kLaunchUserOobe, 1);
}

// With the factory-update flag on and the log result preset to "FAIL", the OOBE hold is expected
// to make queryOEMdll return 4, rewrite the result to "PASS2", write the skip line into the log
// and leave the library unloaded. The flag is put back at the end because the worker is a
// process-wide singleton that later code in the same child process would see.
ROUND_TEST(OobeHoldsAnUpdateBackAndRecordsPass2) {
  holdInOobe();
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->m_bIsFactoryUpdate.store(true);
  ASSERT_EQ(OpenFactoryModeLog(), 0);
  SetFactoryModeLogResult(L"FAIL");
  TraceCapture capture;
  setModes(1, 2);
  EXPECT_EQ(worker->queryOEMdll(), 4);
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::queryOEMdll : PC in OOBE stage,goto CONDITION_CHECK\n"));
  EXPECT_EQ(GetFactoryModeLogResult(), L"PASS2");
  CloseFactoryModeLog();
  const std::string log = readTextFile(os::hostPath(std::wstring(kFactoryModeLogPath)));
  EXPECT_NE(log.find("SKIP UPDATE IN OOBE STAGE \n"), std::string::npos) << log;
  EXPECT_FALSE(g_bQueryingOemDll.load());
  EXPECT_TRUE(calls().empty());  // the library was not even loaded
  worker->m_bIsFactoryUpdate.store(false);
}

// The same hold does not stop rounds with fwMode 2 or -1. Both return 0 and both reach the
// library, so IsFwUpdateCheck is logged twice.
ROUND_TEST(OobeLetsSwitchRoundsThrough) {
  holdInOobe();
  setModes(2, -1);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0);
  setModes(-1, -1);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0);
  EXPECT_EQ(calls("IsFwUpdateCheck").size(), 2u);
}

// A sync status of 1 stops a round with fwMode 2 before the library is loaded and before
// g_bQueryingOemDll is left set. A round with fwMode 1 is not stopped by it. The test ends by
// storing 2 into the process-wide status.
ROUND_TEST(UnsynchronisedNvmBlocksSwitchRounds) {
  g_NvmSyncStatus.store(1);
  TraceCapture capture;
  setModes(2, 2);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0);
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::nvmBootSigBlockCheck : Block Fw Switch!! g_NvmSyncStatus: 1.\n"));
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(g_bQueryingOemDll.load());
  setModes(1, 2);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0);
  EXPECT_FALSE(calls().empty());  // not a switch round: the library was loaded
  g_NvmSyncStatus.store(2);
}

// A helper thread raises BIN_READY_TRIGGER 5 s into the wait. The round then sets BiosSarUpdate to
// 1, both in the record and in what IsFwUpdateCheck receives, and clears m_bNeedBiosSarTrigger.
// The trace sequence fixes the order of those three steps.
ROUND_TEST(BiosSarTableReadyWithinTheWait) {
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->m_bNeedBiosSarTrigger.store(true);
  TraceCapture capture;
  // The thread starts before queryOEMdll, so its event arrives while the round is already waiting.
  std::thread bios([worker] {
    os::sleepMs(5000);  // documented ms: well inside the 60 s wait
    worker->SetConditionEvent(BIN_READY_TRIGGER);
  });
  setModes(-1, -1);
  EXPECT_EQ(worker->queryOEMdll(), 0);
  // The thread is joined before the checks; a std::thread destroyed while still joinable calls
  // std::terminate.
  bios.join();
  EXPECT_FALSE(worker->m_bNeedBiosSarTrigger.load());
  EXPECT_EQ(record().BiosSarUpdate, 1);
  const auto seen = calls("IsFwUpdateCheck");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].field("BiosSarUpdate"), "1");
  expectTraceSequence(capture, {"SkerrySvcWork::queryOEMdll : m_bNeedBiosSarTrigger is true \n",
                                "SkerrySvcWork::queryOEMdll : Set BiosSarUpdate to 1 \n",
                                "SkerrySvcWork::queryOEMdll : Set m_bNeedBiosSarTrigger to false \n"});
}

// With no event, the round waits at least 60000 ms of tick count. m_bNeedBiosSarTrigger stays set
// and the library sees BiosSarUpdate "0". A round with modes 3, 3 then adds a second
// IsFwUpdateCheck call.
ROUND_TEST(BiosSarWaitEndsAfterSixtySeconds) {
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->m_bNeedBiosSarTrigger.store(true);
  setModes(-1, -1);
  const auto before = os::tickCountMs();
  EXPECT_EQ(worker->queryOEMdll(), 0);
  EXPECT_GE(os::tickCountMs() - before, 60000u);
  EXPECT_TRUE(worker->m_bNeedBiosSarTrigger.load());
  EXPECT_EQ(calls("IsFwUpdateCheck").at(0).field("BiosSarUpdate"), "0");
  // Recovery rounds never wait.
  setModes(3, 3);
  EXPECT_EQ(worker->queryOEMdll(), 0);
  EXPECT_EQ(calls("IsFwUpdateCheck").size(), 2u);
}

// Two seconds into the wait the stopper both raises WORK_CLOSE and signals stop. The round returns
// 0 without loading the library.
ROUND_TEST(StopDuringTheBiosSarWaitEndsTheRound) {
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->m_bNeedBiosSarTrigger.store(true);
  std::thread stopper([worker] {
    os::sleepMs(2000);
    worker->SetConditionEvent(WORK_CLOSE_EVENT_TRIGGER);
    worker_stop::signal();
  });
  setModes(-1, -1);
  EXPECT_EQ(worker->queryOEMdll(), 0);
  stopper.join();
  // The stop signal is cleared after the join, so it cannot cut short any later wait in this child
  // process.
  worker_stop::clear();
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(g_bQueryingOemDll.load());
  // WORK_CLOSE stays set for the main thread's next wait.
  EXPECT_EQ(os::waitAny(worker->conditionEvents(), 0), WAIT_OBJECT_0 + WORK_CLOSE_EVENT_TRIGGER);
}

// With the library gone, each of two rounds returns 0 and traces its own LoadLibrary failure. The
// script's answer of 1 is never read, and the package-status flags stay 0.
ROUND_TEST(MissingLibraryMakesEveryRoundNothingToFlash) {
  removeLibrary();
  writeScript("IsFwUpdateCheck = 1\n");
  TraceCapture capture;
  setModes(1, 1);
  setRegistryDword(regkey::kService, L"BootupATFailure", 2);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0);
  int failures = 0;
  for (const std::string& line : capture.lines())
    if (line.rfind("SkerrySvcWork::queryOEMdll : LoadLibrary failure with ", 0) == 0) ++failures;
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(Registry::queryNewFwPackageStatus(0, 0, false), 0u);  // flags untouched
}

// One case: the build of the fake that lacks one export, and the trace line expected for it.
struct MissingExport {
  const char* build;
  const char* line;
};

ROUND_TEST(MissingExportsAbandonTheRound) {
  const MissingExport cases[] = {
      {"fake_imagematch_without_IsFwUpdateCheck", "SkerrySvcWork::queryOEMdll : IsFwUpdateCheckFuc is null \n"},
      {"fake_imagematch_without_esimDisableCheck", "SkerrySvcWork::queryOEMdll : IsEsimCheckFuc is null \n"},
      {"fake_imagematch_without_SarSwitchCheck", "SkerrySvcWork::queryOEMdll : sarSwitchCheckFuc is null \n"},
  };
  writeScript("IsFwUpdateCheck = 1\n");
  for (const MissingExport& c : cases) {
    installLibrary(c.build);
    // Clearing the log for each build makes the two-entry check below count only that build's load
    // and unload.
    clearCalls();
    TraceCapture capture;
    setModes(-1, -1);
    EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0) << c.build;
    EXPECT_TRUE(capture.waitFor(c.line)) << c.build;
    const auto seen = calls();
    ASSERT_EQ(seen.size(), 2u) << c.build;  // loaded and freed, nothing called
    EXPECT_EQ(seen[0].name, "load");
    EXPECT_EQ(seen[1].name, "unload");
  }
}

// startModem is never called here, so the modem query fails. A round with fwMode 2 is then blocked
// before IsFwUpdateCheck, and the stored failure count stays 0.
ROUND_TEST(FailedModemQueryBlocksSwitchRounds) {
  setRegistryDword(regkey::kService, L"BootupATFailure", 0);
  TraceCapture capture;
  setModes(2, 2);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0);
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::queryOEMdll :  UpdateMbnInfo result is false. Blocked switch action!!\n"));
  EXPECT_TRUE(calls("IsFwUpdateCheck").empty());
  EXPECT_EQ(Registry::queryBootUpATFailRegistry(), 0u);
}

// Two rounds starting from a count of 0 leave it at 1, not 2. Both skip the update because the
// count is below the maximum, so the library is never asked.
ROUND_TEST(FailedModemQueryCountsOncePerRunAndBlocksUpdates) {
  setRegistryDword(regkey::kService, L"BootupATFailure", 0);
  TraceCapture capture;
  setModes(1, 2);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0);
  EXPECT_EQ(Registry::queryBootUpATFailRegistry(), 1u);
  EXPECT_TRUE(capture.waitFor(
      "SkerrySvcWork::queryOEMdll : AT Over MBIM Fail: BootUpATFailStatus did not reach max fail time, skip update...\n"));
  EXPECT_TRUE(calls("IsFwUpdateCheck").empty());
}

// With a count of 2 and the resume flag set, the update is blocked and the flag is left true. Once
// the flag is cleared, the round asks the library once, resets the count to 0 and traces the
// resume state as False.
ROUND_TEST(FailedModemQueryAfterResumeBlocksUpdates) {
  setRegistryDword(regkey::kService, L"BootupATFailure", 2);
  g_bResumedFromSuspend.store(true);
  TraceCapture capture;
  setModes(-1, 1);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0);
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::queryOEMdll : UpdateMbnInfo result is false. Blocked update action!!\n"));
  EXPECT_TRUE(calls("IsFwUpdateCheck").empty());
  EXPECT_TRUE(g_bResumedFromSuspend.load());
  // Without the resume the update goes on with what was filled, and the count starts afresh.
  g_bResumedFromSuspend.store(false);
  EXPECT_EQ(SkerrySvcWork::getInstance()->queryOEMdll(), 0);
  EXPECT_EQ(calls("IsFwUpdateCheck").size(), 1u);
  EXPECT_EQ(Registry::queryBootUpATFailRegistry(), 0u);
  EXPECT_TRUE(capture.waitFor("SkerrySvcWork::queryOEMdll : SYSTEM_RESUME_SUSPEND: False.\n"));
}

}  // namespace
}  // namespace skerry::test
