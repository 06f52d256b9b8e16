// The wait for the modem to come back as a Mobile Broadband interface: at service start for
// its interface, after a flash for its net adapter. Both waits also end on the worker's stop.
#include "common/condition_trigger.h"
#include "service/flash/file_io.h"
#include "service/mbim/mbim_layer.h"
#include "service/monitor/device_monitor.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"

namespace {

constexpr DWORD kServiceRunning = 4;
constexpr DWORD kSliceMs = 1000;

bool deviceSuspended() { return DeviceMonitor::m_DevicePowerStatus.load() == DEVICE_SUSPENDED; }

void traceEnd(const char* tail) {
  WriteTraceLine("WaitForMbimInterfaceArrival : End waiting MBIM interface...%s\n", tail);
}

}  // namespace

bool SkerrySvcWork::WaitForMbimInterfaceArrival(DWORD timeoutMs, bool bBootup) {
  WriteTraceLine("WaitForMbimInterfaceArrival : Start waiting MBIM interface...TIMEOUT: %d(ms)\n",
                 static_cast<int>(timeoutMs));
  if (bInterfaceConnected.load()) {
    traceEnd("MbimInterfaceConnected.");
    return true;
  }

  if (bBootup) {
    const os::Event arrival = m_Event_OnMbimInterfaceArrival.get();
    if (!arrival.valid()) return false;
    arrival.reset();
    if (worker_stop::waitFor(arrival, timeoutMs) == WAIT_OBJECT_0) {
      traceEnd("MbimInterfaceArrival.");
      return true;
    }
    // The modem's net adapter is there but the system's WWAN service does not run, so no
    // interface can ever arrive: the modem counts as back.
    if (!worker_stop::signalled() && DeviceMonitor::IsVexelNetAdapterPresent() &&
        CFileIo::GetWwanSvcState() != kServiceRunning) {
      traceEnd("Wwan AutoConfig service is NOT running.");
      return true;
    }
    traceEnd("return false.");
    return false;
  }

  const os::Event arrival = m_Event_NetadapterDeviceArrival.get();
  if (!arrival.valid()) {
    traceEnd("m_Event_NetadapterDeviceArrival is NULL return false.");
    return false;
  }
  arrival.reset();
  const DWORD limitMs = timeoutMs > kSliceMs ? timeoutMs : kSliceMs;
  if (deviceSuspended()) {
    traceEnd("device suspended. Return true.");
    return true;
  }
  for (DWORD elapsedMs = 0;;) {
    const DWORD waited = worker_stop::waitFor(arrival, kSliceMs);
    if (waited == WAIT_OBJECT_0) {
      traceEnd("m_Event_NetadapterDeviceArrival received.");
      if (bInterfaceConnected.load()) resetConditionEvent(MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER);
      return true;
    }
    if (waited == worker_stop::kStopped) break;
    elapsedMs += kSliceMs;
    if (!m_Event_NetadapterDeviceArrival.exists()) {
      traceEnd("m_Event_NetadapterDeviceArrival is NULL2 return false.");
      return false;
    }
    if (elapsedMs > limitMs) break;
    if (deviceSuspended()) {
      traceEnd("device suspended. Return true.");
      return true;
    }
  }
  traceEnd("return false.");
  return false;
}
