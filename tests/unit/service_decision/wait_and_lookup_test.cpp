// The wait for the modem's interface in both of its forms, the device look-ups it relies on,
// and a stop during the main thread's long waits.
#include <atomic>
#include <chrono>
#include <thread>

#include "os/clock.h"

#include "service/worker/worker_threads.h"
#include "tests/unit/service_decision/decision_fixture.h"

namespace skerry::test {
namespace {

using WaitForInterface = DecisionTest;

TEST_F(WaitForInterface, AConnectedInterfaceNeedsNoWait) {
  bInterfaceConnected = 1;
  EXPECT_TRUE(worker->WaitForMbimInterfaceArrival(50000, true));
  EXPECT_TRUE(worker->WaitForMbimInterfaceArrival(50000, false));
}

TEST_F(WaitForInterface, AtStartTheArrivalEndsTheWait) {
  // Signalled until the wait ends: the wait resets the event before it starts waiting.
  std::atomic<bool> ended{false};
  std::thread arrival([&] {
    while (!ended.load()) {
      worker->m_Event_OnMbimInterfaceArrival.set();
      os::sleepMs(1000);
    }
  });
  TraceCapture capture;
  EXPECT_TRUE(worker->WaitForMbimInterfaceArrival(500000, true));
  ended = true;
  arrival.join();
  EXPECT_TRUE(capture.waitFor("WaitForMbimInterfaceArrival : End waiting MBIM interface...MbimInterfaceArrival.\n"));
}

TEST_F(WaitForInterface, AtStartATimeOutIsFalseUnlessTheWwanServiceIsDown) {
  TraceCapture capture;
  EXPECT_FALSE(worker->WaitForMbimInterfaceArrival(500, true));
  EXPECT_TRUE(capture.waitFor("WaitForMbimInterfaceArrival : End waiting MBIM interface...return false.\n"));
  worker->m_Event_OnMbimInterfaceArrival.close();
  EXPECT_FALSE(worker->WaitForMbimInterfaceArrival(500, true));
}

TEST_F(WaitForInterface, AfterAFlashTheNetAdapterArrivalEndsTheWait) {
  // Signalled until the wait ends: the wait resets the event before it starts waiting.
  std::atomic<bool> ended{false};
  std::thread arrival([&] {
    while (!ended.load()) {
      worker->m_Event_NetadapterDeviceArrival.set();
      os::sleepMs(1000);
    }
  });
  EXPECT_TRUE(worker->WaitForMbimInterfaceArrival(500000, false));
  ended = true;
  arrival.join();
}

TEST_F(WaitForInterface, AfterAFlashAShortTimeOutStillWaitsAtLeastASecond) {
  TraceCapture capture;
  // 500 documented ms: the wait runs its 1000 ms slices past a second before it gives up. A
  // lower bound only (a wait never ends early), so the check holds on any machine load.
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(worker->WaitForMbimInterfaceArrival(500, false));
  const auto waited = std::chrono::steady_clock::now() - began;
  EXPECT_GE(waited, std::chrono::microseconds(static_cast<long>(1000 * 1000 * clock.scale())));
  EXPECT_TRUE(capture.waitFor("WaitForMbimInterfaceArrival : End waiting MBIM interface...return false.\n"));
}

TEST_F(WaitForInterface, AfterAFlashASuspendedModemCountsAsBack) {
  DeviceMonitor::m_DevicePowerStatus = DEVICE_SUSPENDED;
  TraceCapture capture;
  EXPECT_TRUE(worker->WaitForMbimInterfaceArrival(50000, false));
  EXPECT_TRUE(capture.waitFor("WaitForMbimInterfaceArrival : End waiting MBIM interface...device suspended. Return true.\n"));
  worker->m_Event_NetadapterDeviceArrival.close();
  EXPECT_FALSE(worker->WaitForMbimInterfaceArrival(50000, false));
  EXPECT_TRUE(capture.waitFor("WaitForMbimInterfaceArrival : End waiting MBIM interface...m_Event_NetadapterDeviceArrival is NULL return false.\n"));
}

using DeviceLookups = DecisionTest;

TEST_F(DeviceLookups, ProblemCodeOfPresentAndAbsentDevices) {
  DWORD code = 99;
  EXPECT_EQ(DeviceMonitor::GetDeviceProblemCode(decision::kModemDeviceClass, kVexelNetAdapterHwId, code), 0u);
  addNetAdapter(true, os::CM_PROB_DISABLED);
  EXPECT_EQ(DeviceMonitor::GetDeviceProblemCode(decision::kModemDeviceClass, kVexelNetAdapterHwId, code), 1u);
  EXPECT_EQ(code, 22u);
  EXPECT_EQ(worker->CheckNetAdapterDriverDisabled(), 1);
  addNetAdapter(true, 0);
  EXPECT_EQ(DeviceMonitor::GetDeviceProblemCode(decision::kModemDeviceClass, kVexelNetAdapterHwId, code), 1u);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(worker->CheckNetAdapterDriverDisabled(), 0);
  addNetAdapter(false, 0);  // unplugged: no device node to read
  EXPECT_EQ(DeviceMonitor::GetDeviceProblemCode(decision::kModemDeviceClass, kVexelNetAdapterHwId, code), 0u);
}

TEST_F(DeviceLookups, OlderModems) {
  EXPECT_FALSE(DeviceMonitor::IsOlderModemPresent());
  const os::Guid olderClass = {0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};
  for (const wchar_t* id : {L"PCI\\VEN_8086&DEV_7360\\1", L"PCI\\VEN_8086&DEV_7560\\2"}) {
    os::DeviceInterface older;
    older.classGuid = olderClass;
    older.instanceId = id;
    older.path = os::defaultInterfacePath(id, olderClass);
    older.present = false;
    ASSERT_EQ(os::addDeviceInterface(older), ERROR_SUCCESS);
    EXPECT_FALSE(DeviceMonitor::IsOlderModemPresent()) << "an absent one does not count";
    older.present = true;
    ASSERT_EQ(os::addDeviceInterface(older), ERROR_SUCCESS);
    EXPECT_TRUE(DeviceMonitor::IsOlderModemPresent());
    ASSERT_EQ(os::removeDeviceInterface(older.path, true), ERROR_SUCCESS);
  }
}

// A stop during the long waits of a round ends the main thread at once, whatever the waits'
// own time-outs; the clock runs unscaled so those would take most of a minute.
class StopDuringWait : public DecisionTest {
 protected:
  void runAndStopWhenTraced(const std::string& line, double scale = 1.0) {
    ScaledClock scaled{scale};
    ScopedFake<int()> round(seams::queryOEMdll, [] { return 0; });
    ScopedFake<void()> flex(seams::WWANFlexThread, [] {});
    TraceCapture capture;
    const os::Event done = os::Event::create(true);
    std::thread mainThread([&] {
      SkerrySvcWork::implementMainThread();
      done.set();
    });
    EXPECT_TRUE(capture.waitFor(line));
    worker->m_bRunning = false;
    worker_stop::signal();
    worker->SetConditionEvent(WORK_CLOSE_EVENT_TRIGGER);
    // Far below the waits' own 50 s and 6 s.
    EXPECT_EQ(done.wait(3000), WAIT_OBJECT_0);
    mainThread.join();
    worker_threads::joinAll("StopDuringWait", {}, 60000);
    worker_stop::clear();
    EXPECT_TRUE(capture.waitFor("SkerrySvcWork::implementMainThread : --\n"));
  }
};

TEST_F(StopDuringWait, TheMbimWait) {
  runAndStopWhenTraced("WaitForMbimInterfaceArrival : Start waiting MBIM interface...TIMEOUT: 50000(ms)\n");
}

TEST_F(StopDuringWait, TheRegistrationWait) {
  bInterfaceConnected = 1;  // the interface is there: the registration wait follows at once
  runAndStopWhenTraced("WaitForMbimInterfaceArrival : End waiting MBIM interface...MbimInterfaceConnected.\n");
}

TEST_F(StopDuringWait, TheWaitForTheRightNetAdapter) {
  bInterfaceConnected = 1;
  const os::Guid olderClass = {0x3ABF6F2D, 0x71C4, 0x462A, {0x8A, 0x92, 0x1E, 0x68, 0x61, 0xE6, 0xAF, 0x27}};
  os::DeviceInterface older;
  older.classGuid = olderClass;
  older.instanceId = L"PCI\\VEN_8086&DEV_7560\\2";
  older.path = os::defaultInterfacePath(older.instanceId, olderClass);
  ASSERT_EQ(os::addDeviceInterface(older), ERROR_SUCCESS);
  ScopedFake<void()> blacklist(seams::CheckConfigModem5GBlacklistProcess, [] { ADD_FAILURE() << "went past the wait"; });
  // Scaled: the registration wait before it is not what this test stops; this wait has no
  // time-out of its own.
  runAndStopWhenTraced("SkerrySvcWork::WaitMbimStatusAtServiceStart : Detect wrong MBIM interface, wait for Netadapter driver arrival\n",
                       0.01);
}

}  // namespace
}  // namespace skerry::test
