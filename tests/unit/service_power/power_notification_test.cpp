// The power-source notification: a flash refused for low battery is resumed (BATTERY_PLUGIN)
// when the PC goes on external power, once; otherwise the notification only traces.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/condition_trigger.h"
#include "os/power.h"
#include "service/power/battery_power_supply.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/machine_root.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_power/power_test_support.h"

namespace skerry::test {
namespace {

// Expected trace lines, matched whole, including the newline.
const std::string kOnAc = "BatteryPowerSupply::PowerNotifyCallback : The computer is powered by an AC power source.\n";
const std::string kOnUps =
    "BatteryPowerSupply::PowerNotifyCallback : The computer is powered by a short-term power source such as a UPS device.\n";
const std::string kOnBattery =
    "BatteryPowerSupply::PowerNotifyCallback : The system is receiving power from built-in batteries.\n";
// The line SetConditionEvent traces when it signals the plug-in trigger.
const std::string kPluginSignalled = "SkerrySvcWork::SetConditionEvent : SetEvent -> (9) BATTERY_PLUGIN_EVENT_TRIGGER\n";

// Switches the power source the way `skerry-machine power ac|source` does.
void switchSource(DWORD source) {
  // Every source except PoDc marks the AC line online, so PoHot counts as external power too.
  // `held` records the source that notifications report.
  ASSERT_EQ(ERROR_SUCCESS, os::updatePowerStatus([source](os::SystemPowerStatus& status, DWORD& held) {
              status.ACLineStatus = source == os::PoDc ? os::AC_LINE_OFFLINE : os::AC_LINE_ONLINE;
              held = source;
            }));
}

class PowerNotification : public testing::Test {
 protected:
  // The trigger events are created and reset first, so the plug-in event starts unsignalled. The
  // power state is written before any supply registers, so the first report is "on battery".
  void SetUp() override {
    worker_->initGlobalEvents();
    worker_->resetConditionEvent();
    g_bLowBatteryPending = false;
    // A laptop on battery; the registration's first report is "on battery".
    ASSERT_EQ(ERROR_SUCCESS, os::writePowerStatus(powerStatus(os::AC_LINE_OFFLINE, os::BATTERY_FLAG_LOW, 10), os::PoDc));
  }

  void TearDown() override {
    // The supply goes before the worker's events are torn down, so no notification arrives once
    // the events are gone.
    supply_.reset();
    g_bLowBatteryPending = false;
    worker_->deinitGlobalEvents();
  }

  void registerSupply() {
    supply_ = std::make_unique<BatteryPowerSupply>();
    // The registration returns after the current source was reported.
    ASSERT_TRUE(settleTrace(capture_));
    // Registration reports the current source exactly once.
    EXPECT_EQ(1, countLines(capture_, kOnBattery));
  }

  // Switches the source and waits for the notification's line (its n-th occurrence).
  void switchAndAwait(DWORD source, const std::string& line, long occurrence) {
    switchSource(source);
    // Counts include earlier lines still in the capture, so the loop waits for the n-th
    // occurrence. It gives up after 1000 settles.
    for (int i = 0; i < 1000 && countLines(capture_, line) < occurrence; ++i) {
      ASSERT_TRUE(settleTrace(capture_));
    }
    ASSERT_EQ(occurrence, countLines(capture_, line));
  }

  bool pluginSignalled() const {
    // A zero timeout checks the event without blocking.
    return worker_->m_ConditionEvents[BATTERY_PLUGIN_EVENT_TRIGGER].get().wait(0) == WAIT_OBJECT_0;
  }

  // Members are built in declaration order, so the worker singleton is fetched before the machine
  // root and the capture exist.
  SkerrySvcWork* worker_ = SkerrySvcWork::getInstance();
  TempMachineRoot machine_;
  TraceCapture capture_;
  std::unique_ptr<BatteryPowerSupply> supply_;
};

TEST_F(PowerNotification, PluggingInWhileAFlashWaitsSignalsOnceAndClearsTheWait) {
  registerSupply();
  // Set after registration, so only the switch below can act on it.
  g_bLowBatteryPending = true;
  switchAndAwait(os::PoAc, kOnAc, 1);
  ASSERT_TRUE(settleTrace(capture_));
  EXPECT_EQ(1, countLines(capture_, kPluginSignalled));
  EXPECT_TRUE(pluginSignalled());
  EXPECT_FALSE(g_bLowBatteryPending.load());

  // Unplugged and plugged in again: nothing waits any more.
  switchAndAwait(os::PoDc, kOnBattery, 2);
  switchAndAwait(os::PoAc, kOnAc, 2);
  ASSERT_TRUE(settleTrace(capture_));
  // The second plug-in adds no signal line, and the event no longer reads as signalled.
  EXPECT_EQ(1, countLines(capture_, kPluginSignalled));
  EXPECT_FALSE(pluginSignalled());
}

TEST_F(PowerNotification, AShortTermSourceResumesTheFlashToo) {
  registerSupply();
  g_bLowBatteryPending = true;
  switchAndAwait(os::PoHot, kOnUps, 1);
  ASSERT_TRUE(settleTrace(capture_));
  EXPECT_EQ(1, countLines(capture_, kPluginSignalled));
  EXPECT_TRUE(pluginSignalled());
  EXPECT_FALSE(g_bLowBatteryPending.load());
}

TEST_F(PowerNotification, PluggingInWithoutAWaitingFlashOnlyTraces) {
  registerSupply();
  switchAndAwait(os::PoAc, kOnAc, 1);
  ASSERT_TRUE(settleTrace(capture_));
  EXPECT_EQ(0, countLines(capture_, kPluginSignalled));
  EXPECT_FALSE(pluginSignalled());
}

TEST_F(PowerNotification, GoingOnBatteryKeepsTheWait) {
  // Starting on AC makes the registration's first report the AC line instead of the battery line.
  ASSERT_EQ(ERROR_SUCCESS, os::writePowerStatus(powerStatus(os::AC_LINE_ONLINE, os::BATTERY_FLAG_LOW, 10), os::PoAc));
  supply_ = std::make_unique<BatteryPowerSupply>();
  ASSERT_TRUE(settleTrace(capture_));
  EXPECT_EQ(1, countLines(capture_, kOnAc));
  g_bLowBatteryPending = true;
  switchAndAwait(os::PoDc, kOnBattery, 1);
  ASSERT_TRUE(settleTrace(capture_));
  EXPECT_EQ(0, countLines(capture_, kPluginSignalled));
  EXPECT_TRUE(g_bLowBatteryPending.load());
}

TEST_F(PowerNotification, AfterUnregisterNothingIsNotified) {
  registerSupply();
  // After unregistering, the pending flag set below must stay set through the switch.
  supply_->UnRegisterPowerSupplyNotification();
  g_bLowBatteryPending = true;
  // A witness registration sees the change, so it did happen.
  os::Notification witness;
  os::Event sawAc = os::Event::create(true);
  ASSERT_EQ(ERROR_SUCCESS, os::registerPowerSettingNotification(
                               os::GUID_ACDC_POWER_SOURCE,
                               [sawAc](const os::Guid&, DWORD value) {
                                 if (value == os::PoAc) sawAc.set();
                               },
                               witness));
  switchSource(os::PoAc);
  // The witness seeing PoAc proves the source did change, so the missing AC line means the
  // unregistered supply got no call.
  ASSERT_EQ(WAIT_OBJECT_0, sawAc.wait(10000));
  witness.close();
  ASSERT_TRUE(settleTrace(capture_));
  EXPECT_EQ(0, countLines(capture_, kOnAc));
  EXPECT_EQ(0, countLines(capture_, kPluginSignalled));
  EXPECT_TRUE(g_bLowBatteryPending.load());
  // Destroying the supply adds no second pair of unregister lines after the explicit call.
  supply_.reset();
  EXPECT_EQ(1, countLines(capture_, "BatteryPowerSupply::UnRegisterPowerSupplyNotification : ++\n"));
  EXPECT_EQ(1, countLines(capture_, "BatteryPowerSupply::UnRegisterPowerSupplyNotification : --\n"));
}

TEST_F(PowerNotification, WithoutTheWorkersEventsTheWaitIsClearedWithoutASignal) {
  // The events are gone before registration, yet the flag is still cleared. Neither the signal
  // line nor the NULL-event error line is traced.
  worker_->deinitGlobalEvents();
  registerSupply();
  g_bLowBatteryPending = true;
  switchAndAwait(os::PoAc, kOnAc, 1);
  ASSERT_TRUE(settleTrace(capture_));
  EXPECT_EQ(0, countLines(capture_, kPluginSignalled));
  EXPECT_EQ(0, countLines(capture_, "SkerrySvcWork::SetConditionEvent : SetEvent (9) error, event is NULL\n"));
  EXPECT_FALSE(g_bLowBatteryPending.load());
}

TEST(PowerNotifyCallback, OtherSettingsAndUnknownSourcesOnlyTrace) {
  TempMachineRoot machine;
  TraceCapture capture;
  g_bLowBatteryPending = true;
  // A different power setting is ignored, with no AC line and a return of 0. Source value 3 traces
  // only "unknown value". The pending flag survives both calls.
  EXPECT_EQ(0u, BatteryPowerSupply::PowerNotifyCallback(os::GUID_MONITOR_POWER_ON, os::PoAc));
  EXPECT_EQ(0u, BatteryPowerSupply::PowerNotifyCallback(os::GUID_ACDC_POWER_SOURCE, 3));
  ASSERT_TRUE(settleTrace(capture));
  EXPECT_EQ(0, countLines(capture, kOnAc));
  EXPECT_EQ(1, countLines(capture, "BatteryPowerSupply::PowerNotifyCallback : PowerNotifyCallback unknown value\n"));
  EXPECT_TRUE(g_bLowBatteryPending.load());
  // The flag is a global shared with other tests, so it is put back to false here.
  g_bLowBatteryPending = false;
}

}  // namespace
}  // namespace skerry::test
