// The worker's start sequence, in its documented order.
#include <algorithm>
#include <cwctype>

#include "common/error_text.h"
#include "os/clock.h"
#include "os/console_control.h"
#include "service/conditions/condition_check.h"
#include "service/flash/file_io.h"
#include "service/mbim/mbim_layer.h"
#include "service/modem/nvm_sync_poller.h"
#include "service/monitor/device_monitor.h"
#include "service/platform/smbios.h"
#include "service/pool/worker_pool.h"
#include "service/power/battery_power_supply.h"
#include "service/registry/registry.h"
#include "service/session/enum_user_logon_session.h"
#include "service/worker/factory_mode_log.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"
#include "service/worker/worker_threads.h"

namespace {

constexpr DWORD kStartNvmPollingTimeoutMs = 5000;
constexpr DWORD kMainThreadRetryMs = 5000;
constexpr std::size_t kWwanConfigIdSize = 32;
constexpr std::size_t kVersionChars = 32;

// Lower-cases each character with towlower in the current C locale, so the option compare below
// ignores case.
std::wstring lowerCase(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

void readFactoryOption(SkerrySvcWork& worker) {
  std::wstring option;
  // A failed read leaves both factory flags as they were.
  if (Registry::queryFwUpdateOption(option) != ERROR_SUCCESS) return;
  option = lowerCase(option);
  // Only these two values set a flag after lower-casing: Factory_Mode, for example, sets
  // m_bIsFactoryMode, and any other value sets neither.
  if (option == L"factory_mode") {
    WriteTraceLine("SkerrySvcWork::startSkerryServiceWork : Set m_bIsFactoryMode = true.\n");
    worker.m_bIsFactoryMode = true;
  } else if (option == L"factory_update") {
    WriteTraceLine("SkerrySvcWork::startSkerryServiceWork : Set m_bIsFactoryUpdate = true.\n");
    worker.m_bIsFactoryUpdate = true;
  }
}

// Creates the main thread, retrying every 5000 ms while that fails; a stop that comes meanwhile
// ends the retries.
void startMainThread() {
  for (;;) {
    const DWORD rc = worker_threads::start("implementMainThread", SkerrySvcWork::implementMainThread);
    // Success ends the retries at once; worker_threads keeps the thread under this name for the
    // stop's join.
    if (rc == ERROR_SUCCESS) break;
    const std::string error = FormatErrorText(rc);
    WriteTraceLine("SkerrySvcWork::startSkerryServiceWork : Thread: implementMainThread FAILED: %s\n",
                   error.c_str());
    // Returns without the OK line, so no main thread runs and the stop's join finds none under
    // this name.
    if (!worker_stop::sleep(kMainThreadRetryMs)) return;
  }
  WriteTraceLine("SkerrySvcWork::startSkerryServiceWork : Thread: implementMainThread OK\n");
}

}  // namespace

void SkerrySvcWork::startSkerryServiceWork() {
  // Runs first, so the trace lines of every step below can reach the own session.
  StartTraceSessionIfNeeded();
  // A stop asked for before this start began leaves the worker not running: every loop of its
  // threads then ends at once and the stop that follows finds nothing blocked.
  if (!m_bStopRequested.load()) {
    // Clears a stop signal left over from an earlier run before the worker is marked running.
    worker_stop::clear();
    m_bRunning = true;
  }
  CFileIo* fileIo = CFileIo::getInstance();
  m_pFileIo = fileIo;

  std::wstring version;
  CFileIo::GetServiceVersion(version);
  // Cut to 32 characters before it is traced and passed to CheckServiceRegistry.
  if (version.size() > kVersionChars) version.resize(kVersionChars);
  WriteTraceLine("SkerrySvcWork::startSkerryServiceWork : \n\nversion: %ls\n\n", version.c_str());

  DeleteTarnService();
  ConditionCheck::KillUIAPP();
  fileIo->SetServiceFolder();
  Registry::CheckServiceRegistry(version);
  // Any result other than 1, an error value included, counts as off.
  m_bEurcrptFeature = Registry::queryEurcrptFeature() == 1 ? 1 : 0;

  char wwanConfigId[kWwanConfigIdSize];
  // The buffer size is passed as SetWwanConfigID's bound, and the resulting text goes on to
  // loadOEMdllInitParameter.
  SMBIOS::SetWwanConfigID(wwanConfigId, sizeof(wwanConfigId));
  WriteTraceLine("SkerrySvcWork::startSkerryServiceWork : Prepare strWWANCoinfgID: %s\n", wwanConfigId);
  loadOEMdllInitParameter(wwanConfigId);

  os::SetConsoleCtrlHandler(DeviceMonitor::HandlerPCRoutine, 1);
  m_pPowerSupply = new BatteryPowerSupply();
  DeviceMonitor::RegisterPnpStatusNotifyCallback();
  EnumUserLogonSession::RegisterScreenNotification(0);
  m_dwResetType = static_cast<std::int32_t>(Registry::queryResetType());
  initGlobalEvents();
  initMBIMInterfaceMonitor();
  DeviceMonitor::InitializeMonitors();
  CheckMbimInterfaceConnected();

  // A stop that came during the start must not be undone here: its poller stop stays.
  if (!m_bStopRequested.load()) {
    resetNvmSyncPollingStop();
    pollingNvmSyncStatusThread(kStartNvmPollingTimeoutMs);
  }
  // The pipe server runs as a pool task, not as a worker_threads thread, so joinAll at the stop
  // does not wait for it.
  WorkerPool::instance().Submit(CFileIo::CreatePipeServer, nullptr, nullptr, 1);
  ConditionCheck::startMonitorConfigModemBlacklistRegistryThread();

  readFactoryOption(*this);
  if (m_bIsFactoryMode || m_bIsFactoryUpdate) {
    // The result starts as FAIL, and only a later SetFactoryModeLogResult call changes it.
    OpenFactoryModeLog();
    SetFactoryModeLogResult(L"FAIL");
  }
  startMainThread();
  WriteTraceLine("SkerrySvcWork::startSkerryServiceWork : --\n");
}
