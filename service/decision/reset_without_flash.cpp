// A modem reset asked for by the modem in a round that flashes nothing.
#include "service/monitor/device_monitor.h"
#include "service/monitor/net_adapter_io_control.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"

// The removal event is cleared before the reset, so only a removal caused by this reset ends the
// wait. Reset type 1 sends FLDR and any other value sends PLDR. Once the reset is sent, the result
// is true even when the removal is not seen within 10 s.
bool SkerrySvcWork::TriggerResetForNoNeedFlashCase() {
  WriteTraceLine("SkerrySvcWork::TriggerResetForNoNeedFlashCase : Ready to send RESET\n");
  m_Event_NetadapterDeviceRemoval.reset();
  const bool reset = m_dwResetType.load() == 1 ? CNetAdapterIoControl::TriggerFLDR()
                                                 : CNetAdapterIoControl::TriggerPLDR();
  if (!reset) {
    WriteTraceLine("SkerrySvcWork::TriggerResetForNoNeedFlashCase : RESET Modem FAILED\n");
    return false;
  }
  WriteTraceLine("SkerrySvcWork::TriggerResetForNoNeedFlashCase : RESET Modem OK\n");
  const os::Event removal = m_Event_NetadapterDeviceRemoval.get();
  // The wait is skipped when the adapter is already gone or the event was never created.
  if (DeviceMonitor::IsVexelNetAdapterPresent() && removal.valid()) {
    WriteTraceLine("SkerrySvcWork::TriggerResetForNoNeedFlashCase : Waiting for Netadapter device removal start\n");
    if (worker_stop::waitFor(removal, 10000) == WAIT_OBJECT_0)
      WriteTraceLine("SkerrySvcWork::TriggerResetForNoNeedFlashCase : Waiting for Netadapter device removal OK\n");
    else
      WriteTraceLine("SkerrySvcWork::TriggerResetForNoNeedFlashCase : Waiting for Netadapter device removal Timeout or other FAILURE.\n");
  }
  return true;
}
