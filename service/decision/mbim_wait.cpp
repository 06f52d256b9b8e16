// The start of every round: the wait for the modem's Mobile Broadband interface and for its
// network registration, and the settings applied once the interface is there.
#include <memory>

#include "common/condition_trigger.h"
#include "service/conditions/condition_check.h"
#include "service/decision/decision_state.h"
#include "service/flash/file_io.h"
#include "service/mbim/mbim_events.h"
#include "service/mbim/mbim_exports.h"
#include "service/mbim/mbim_layer.h"
#include "service/monitor/device_monitor.h"
#include "service/worker/install_root.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"

namespace {

// Normal time-out for the MBIM interface's arrival at round start. It drops to the 20 s value
// below when the flash data file is found, and the 6 s value caps each registration wait.
constexpr DWORD kMbimArrivalTimeoutMs = 50000;
constexpr DWORD kMbimArrivalAfterFlashTimeoutMs = 20000;
constexpr DWORD kRegisterWaitMs = 6000;

// Reads the registration pointer while holding the layer's lock, so the read is never mixed with a
// concurrent change to it. True only when a registration object exists.
bool hasRegistration() {
  MbimLayerState& layer = g_MbimLayer();
  std::lock_guard<std::mutex> hold(layer.lock);
  return layer.g_MbnRegistration != nullptr;
}

// Home, roaming and partner count as registered. Any other state, including none, sends the caller
// into the wait for a state change.
bool registeredOnANetwork(MBN_REGISTER_STATE state) {
  return state == os::mbn::MBN_REGISTER_STATE_HOME || state == os::mbn::MBN_REGISTER_STATE_ROAMING ||
         state == os::mbn::MBN_REGISTER_STATE_PARTNER;
}

}  // namespace

// With no registration object this only sleeps 6 s. With one, it logs a state that is already
// registered, or else waits up to 6 s for a state change. Either way it ends by marking the eSIM
// restriction check pending.
void SkerrySvcWork::WaitRegisterStatusAvailable() {
  if (!hasRegistration()) {
    worker_stop::sleep(kRegisterWaitMs);
    return;
  }
  MBN_REGISTER_STATE state = os::mbn::MBN_REGISTER_STATE_NONE;
  if (GetRegisterState(nullptr, &state) == S_OK && registeredOnANetwork(state)) {
    WriteTraceLine("SkerrySvcWork::WaitRegisterStatusAvailable : RegisterState is %d\n", static_cast<int>(state));
  } else {
    const os::Event changed = g_Event_OnRegisterStateChange.get();
    if (!changed.valid()) {
      WriteTraceLine("SkerrySvcWork::WaitRegisterStatusAvailable : g_Event_OnRegisterStateChange is NULL\n");
      worker_stop::sleep(kRegisterWaitMs);
    } else {
      // Cleared before waiting, so a change signalled earlier cannot end the wait at once; only a
      // change from here on counts.
      changed.reset();
      WriteTraceLine("SkerrySvcWork::WaitRegisterStatusAvailable : Start waiting OnRegisterStateChange, timeout: %d(ms)\n",
                     static_cast<int>(kRegisterWaitMs));
      if (worker_stop::waitFor(changed, kRegisterWaitMs) == WAIT_OBJECT_0)
        g_bEsimRestrictionCheckPending.store(true);
      WriteTraceLine("SkerrySvcWork::WaitRegisterStatusAvailable : End waiting OnRegisterStateChange\n");
    }
  }
  if (hasRegistration()) g_bEsimRestrictionCheckPending.store(true);
}

void SkerrySvcWork::WaitMbimStatusAtServiceStart(bool bBootup) {
  DWORD timeoutMs = kMbimArrivalTimeoutMs;
  // `checkFileExist` returns 1 when found. The note is read later in the round by
  // `RecoverFlashConditionCheck`, which clears it.
  const bool flashData = CFileIo::checkFileExist(installPath(kFlashXmlFile)) == 1;
  decision::noteFlashDataAtRoundStart(flashData);
  if (flashData) {
    WriteTraceLine("SkerrySvcWork::WaitMbimStatusAtServiceStart : FlashData Flash xml file exists, reduce the wait MBIM arrival timeout.\n");
    timeoutMs = kMbimArrivalAfterFlashTimeoutMs;
  }
  WriteTraceLine("SkerrySvcWork::WaitMbimStatusAtServiceStart : Waiting MBIM arrival in %d(ms)...bBootup: %d\n",
                 static_cast<int>(timeoutMs), bBootup ? 1 : 0);
  // The registration wait and the reset of the arrival trigger happen only on arrival. On time-out
  // or failure the round goes on without them.
  if (WaitForMbimInterfaceArrival(timeoutMs, bBootup)) {
    WaitRegisterStatusAvailable();
    resetConditionEvent(MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER);
  } else {
    WriteTraceLine("SkerrySvcWork::WaitMbimStatusAtServiceStart : Waiting MBIM arrival TIMEOUT or other FAILURE\n");
  }
  if (worker_stop::signalled()) return;

  // At boot, an MBIM interface that is connected while the modem's own net adapter is absent and
  // an older modem is present is taken as the wrong interface. The round then waits for the net
  // adapter's arrival event.
  if (bBootup && !DeviceMonitor::IsVexelNetAdapterPresent() && decision::mbimInterfaceConnected() &&
      DeviceMonitor::IsOlderModemPresent()) {
    WriteTraceLine("SkerrySvcWork::WaitMbimStatusAtServiceStart : Detect wrong MBIM interface, wait for Netadapter driver arrival\n");
    // No time-out: only the modem's own net adapter ends this wait, or the service's stop.
    if (worker_stop::waitFor(m_Event_NetadapterDeviceArrival.get(), INFINITE) == worker_stop::kStopped) return;
  }
  // Runs on arrival and on time-out alike. `CheckRatConfigurationProcess` itself returns early
  // when no MBIM interface is connected.
  CheckRatConfigurationProcess();
  ConditionCheck::CheckConfigModem5GBlacklistProcess();
}
