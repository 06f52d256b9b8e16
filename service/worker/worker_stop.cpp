// The worker's stop sequence, in its documented order, with the joins that make it end what
// the start began: before the events are closed, every thread the worker started has ended
// (or is traced as left), and the modem notifications are removed, so no callback of the
// worker runs after the stop returns.
#include "common/condition_trigger.h"
#include "os/console_control.h"
#include "service/conditions/condition_check.h"
#include "service/mbim/mbim_layer.h"
#include "service/modem/nvm_sync_poller.h"
#include "service/monitor/device_monitor.h"
#include "service/notify/notify_ui.h"
#include "service/notify/pipe_server_control.h"
#include "service/power/battery_power_supply.h"
#include "service/session/enum_user_logon_session.h"
#include "service/worker/factory_mode_log.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"
#include "service/worker/worker_threads.h"

namespace {

// The most the stop waits for each of its threads, and for the NVM poller.
constexpr DWORD kJoinWaitMs = 5000;
constexpr const char* kStopPrefix = "SkerrySvcWork::stopSkerryServiceWork : ";

}  // namespace

void SkerrySvcWork::requestStop() {
  m_bStopRequested = true;
  m_bRunning = false;
  worker_stop::signal();
  stopNvmSyncPolling();
}

void SkerrySvcWork::stopSkerryServiceWork() {
  WriteTraceLine("SkerrySvcWork::stopSkerryServiceWork : ++\n");
  m_bRunning = false;
  StopNotificationPipeServer();
  // After the pipe server, whose "echo" answers go through the sender.
  StopNotifyUiSender();
  stopNvmSyncPolling();
  worker_stop::signal();

  if (m_bIsFactoryMode || m_bIsFactoryUpdate) CloseFactoryModeLog();
  if (BatteryPowerSupply* powerSupply = m_pPowerSupply.exchange(nullptr)) {
    powerSupply->UnRegisterPowerSupplyNotification();
    delete powerSupply;
  }
  m_pFileIo = nullptr;
  SetConditionEvent(WORK_CLOSE_EVENT_TRIGGER);
  if (m_Event_OnMbimInterfaceArrival.exists()) {
    WriteTraceLine("SkerrySvcWork::stopSkerryServiceWork : SetEvent -> m_Event_OnMbimInterfaceArrival\n");
    m_Event_OnMbimInterfaceArrival.set();
  }
  if (g_Event_MBNInterfaceArrival.exists()) {
    WriteTraceLine("SkerrySvcWork::stopSkerryServiceWork : SetEvent -> g_Event_MBNInterfaceArrival\n");
    g_Event_MBNInterfaceArrival.set();
  }
  DeviceMonitor::UnRegisterPowerNotification();
  EnumUserLogonSession::UnRegisterScreenNotification();
  os::SetConsoleCtrlHandler(DeviceMonitor::HandlerPCRoutine, 0);

  // The main thread first: it is the one that starts the four watchers.
  worker_threads::joinAll(kStopPrefix, {"implementMainThread"}, kJoinWaitMs);
  if (!waitNvmSyncPollingIdle(kJoinWaitMs))
    WriteTraceLine("SkerrySvcWork::stopSkerryServiceWork : Thread: pollingNvmSyncStatusThread still running, left\n");
  DeInitRegisterMBIMInterface();

  deinitGlobalEvents();
  ConditionCheck::KillUIAPP();
  EndTraceSession();
  // The next start begins afresh: the stop request of this run is spent.
  m_bStopRequested = false;
  WriteTraceLine("SkerrySvcWork::stopSkerryServiceWork : --\n");
}
