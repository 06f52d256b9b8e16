#pragma once
// The decision's tests run the real worker in this process with a machine root of their own,
// a scaled clock, the worker's events, and fakes in the seams of the callees that belong to
// other subsystems (the flash procedure, the battery, the image-matching round, ...).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/condition_trigger.h"
#include "os/device.h"
#include "os/registry.h"
#include "service/decision/decision_state.h"
#include "service/flash/file_io.h"
#include "service/mbim/mbim_layer.h"
#include "service/monitor/device_monitor.h"
#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"
#include "service/seams/seams.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/trace_capture.h"
#include "tests/support/trace_sequence.h"

namespace skerry::test {

inline constexpr os::RegRoot kLocalMachine = os::RegRoot::LocalMachine;

inline void setDword(const wchar_t* key, const wchar_t* name, DWORD value) {
  ASSERT_EQ(Registry::setRegistryDWORD(kLocalMachine, key, name, value, true, true), ERROR_SUCCESS);
}

inline DWORD readDword(const wchar_t* key, const wchar_t* name, DWORD missing = 0xDEADBEEF) {
  DWORD value = missing;
  Registry::queryRegistryDWORD(kLocalMachine, key, name, value);
  return value;
}

inline void setFwFlag(DWORD v) { setDword(regkey::kWudf, regvalue::kNewFwPackage, v); }
inline void setFwExtFlag(DWORD v) { setDword(regkey::kWudf, regvalue::kNewFwPackageExt, v); }
inline void setSarFlag(DWORD v) { setDword(regkey::kSarConfig, regvalue::kConfigInst, v); }

// The modem's net adapter (network class) and its device (modem class) as the machine shows
// them; `problem` 22 is a disabled driver.
inline void addNetAdapter(bool present, DWORD problem = 0) {
  os::DeviceInterface net;
  net.classGuid = kNetAdapterInterfaceClass;
  net.instanceId = L"PCI\\VEN_14C3&DEV_4D75&SUBSYS_4D7514C3\\4&1";
  net.path = L"\\\\?\\PCI#VEN_14C3&DEV_4D75&SUBSYS_4D7514C3#4&1#{cac88484-7515-4c03-82e6-71a87abac361}";
  net.present = present;
  net.problemCode = problem;
  ASSERT_EQ(os::addDeviceInterface(net), ERROR_SUCCESS);
  os::DeviceInterface device = net;
  device.classGuid = decision::kModemDeviceClass;
  device.path = L"\\\\?\\PCI#VEN_14C3&DEV_4D75&SUBSYS_4D7514C3#4&1#{c471d7f9-a744-45e8-b376-f9a01093009f}";
  ASSERT_EQ(os::addDeviceInterface(device), ERROR_SUCCESS);
}

class DecisionTest : public testing::Test {
 protected:
  void SetUp() override {
    worker->initGlobalEvents();
    worker->resetConditionEvent();
    worker->m_bRunning = true;
    worker->m_ContinousFailure = 0;
    worker->m_dwFlashLimitRebootCount = 0;
    worker->m_bNeedBiosSarTrigger = true;
    CFileIo::getInstance()->modifyFwUpdateInfo([](FwUpdateInfo& info) { info = CFileIo::initialFwUpdateInfo(); });
    DeviceMonitor::m_DevicePowerStatus = DEVICE_RESUMED;
    bInterfaceConnected = 0;
    g_bEsimRestrictionCheckPending = false;
    g_bLowBatteryPending = false;
    decision::dropLowBatteryPair();
    decision::clearFlashDataNote();
  }

  void TearDown() override {
    worker->m_bRunning = false;
    DeviceMonitor::m_DevicePowerStatus = DEVICE_RESUMED;
    bInterfaceConnected = 0;
    decision::dropLowBatteryPair();
    decision::clearFlashDataNote();
    worker->deinitGlobalEvents();
  }

  FwUpdateInfo record() const { return CFileIo::getInstance()->getFwUpdateInfo(); }

  // Waits until every line traced so far has reached the capture.
  static void settle(const TraceCapture& capture) {
    WriteTraceLine("DecisionTest : settled\n");
    EXPECT_TRUE(capture.waitFor("DecisionTest : settled\n"));
  }

  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  TempMachineRoot machine;
  ScaledClock clock{0.01};
};

}  // namespace skerry::test
