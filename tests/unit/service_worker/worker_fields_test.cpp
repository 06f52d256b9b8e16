/*
 * Checks the worker singleton of this process. getInstance returns the same pointer on each call,
 * and its fields start with fixed values: no events until initGlobalEvents. Constructing it sets
 * the global install-root strings from the path of the running program. The 32-byte guarded text
 * keeps at most 31 characters and can be cleared.
 */
#include <gtest/gtest.h>

#include "os/library.h"
#include "service/worker/install_root.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/machine_root.h"

namespace {

TEST(WorkerInstance, IsOneInstanceWithTheDocumentedStartValues) {
  // The machine root is created before the first getInstance, so the constructor computes its
  // paths under the temporary root.
  skerry::test::TempMachineRoot machine;
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(SkerrySvcWork::getInstance(), worker);

  EXPECT_FALSE(worker->m_bRunning);
  EXPECT_EQ(worker->m_szPreRegMcc.get(), "");
  EXPECT_TRUE(worker->m_bRegMccCheckPending);
  EXPECT_FALSE(worker->m_bIsFactoryMode);
  EXPECT_FALSE(worker->m_bIsFactoryUpdate);
  EXPECT_TRUE(worker->m_bNeedBiosSarTrigger);
  EXPECT_EQ(worker->m_dwFlashLimitRebootCount, 0u);
  EXPECT_EQ(worker->m_ContinousFailure, 0u);
  EXPECT_EQ(worker->m_dwResetType, 2);
  EXPECT_EQ(worker->m_bEurcrptFeature, 1);
  EXPECT_EQ(worker->m_pFileIo, nullptr);
  EXPECT_EQ(worker->m_pPowerSupply, nullptr);

  // No event exists before initGlobalEvents.
  EXPECT_FALSE(worker->m_Event_OnMbimInterfaceArrival.exists());
  EXPECT_FALSE(worker->m_Event_NetadapterDeviceArrival.exists());
  EXPECT_FALSE(worker->m_Event_NetadapterDeviceRemoval.exists());
  EXPECT_FALSE(worker->m_Event_FlashPortDeviceArrival.exists());
  EXPECT_FALSE(g_Event_MBNInterfaceArrival.exists());
  for (const EventSlot& slot : worker->m_ConditionEvents) EXPECT_FALSE(slot.exists());
}

TEST(WorkerInstance, ConstructorComputesTheInstallRootFromTheRunningProgram) {
  skerry::test::TempMachineRoot machine;
  SkerrySvcWork::getInstance();
  const std::wstring expected = installRootFromExecutablePath(os::currentExecutablePath());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(g_wstrInstallRoot, expected);
  EXPECT_EQ(g_strInstallRoot, std::string(expected.begin(), expected.end()));  // ASCII build path
  // The folder is appended straight after the root, so the root ends with its own separator.
  EXPECT_EQ(installPath(kFlashDataFolder), expected + L"FwSwitchBin\\FlashData");
}

TEST(WorkerPreRegMcc, KeepsAtMost31BytesAndClears) {
  GuardedText<32> mcc;
  mcc.set("460");
  EXPECT_EQ(mcc.get(), "460");
  mcc.set(std::string(40, '9'));
  // With capacity 32 at most 31 characters are kept, so a 40-character value loses its last 9.
  EXPECT_EQ(mcc.get(), std::string(31, '9'));
  mcc.clear();
  EXPECT_TRUE(mcc.empty());
  // A null value gives an empty string rather than failing.
  mcc.set(nullptr);
  EXPECT_EQ(mcc.get(), "");
}

}  // namespace
