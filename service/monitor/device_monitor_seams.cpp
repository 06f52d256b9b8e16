// The device monitor's notification side as the worker's start and stop call it. Until the
// monitor itself is built these only trace that they were called; the console handler already
// answers 1 to every event, as the monitor's will.
#include "service/monitor/device_monitor.h"
#include "service/worker/tracing.h"

namespace {

// {0FBC87D3-225C-4DB1-B3B8-73C476638875}: the flash port and the NMEA port.
constexpr os::Guid kModemPortInterfaceClass = {
    0x0FBC87D3, 0x225C, 0x4DB1, {0xB3, 0xB8, 0x73, 0xC4, 0x76, 0x63, 0x88, 0x75}};
// {3336E5E4-018A-4669-84C5-BD05F3BD368B}: the GNSS port.
constexpr os::Guid kGnssInterfaceClass = {
    0x3336E5E4, 0x018A, 0x4669, {0x84, 0xC5, 0xBD, 0x05, 0xF3, 0xBD, 0x36, 0x8B}};

}  // namespace

BOOL DeviceMonitor::HandlerPCRoutine(DWORD /*controlType*/) {
  WriteTraceLine("DeviceMonitor::HandlerPCRoutine : called\n");
  return 1;
}

void DeviceMonitor::RegisterPnpStatusNotifyCallback() {
  WriteTraceLine("DeviceMonitor::RegisterPnpStatusNotifyCallback : called\n");
}

void DeviceMonitor::UnRegisterPowerNotification() {
  WriteTraceLine("DeviceMonitor::UnRegisterPowerNotification : called\n");
}

bool DeviceMonitor::InitializeMonitor(DWORD /*monitorNumber*/, const os::Guid& /*interfaceClass*/,
                                      const wchar_t* /*hwId*/, const wchar_t* /*displayName*/) {
  WriteTraceLine("DeviceMonitor::InitializeMonitor : called\n");
  return true;
}

void DeviceMonitor::InitializeMonitors() {
  InitializeMonitor(1, kNetAdapterInterfaceClass, kVexelNetAdapterHwId, L"VEXEL_WWAN_NETADAPTER");
  InitializeMonitor(0, kModemPortInterfaceClass, L"VID_8087&PID_0B5D", L"FLASH_PORT_DEVICE");
  InitializeMonitor(4, kGnssInterfaceClass, L"VID_8087&PID_0B5E", L"GNSS_PORT");
  InitializeMonitor(5, kModemPortInterfaceClass, L"VID_8087&PID_0B66", L"NMEA_PORT");
}

std::atomic<DWORD> DeviceMonitor::m_DevicePowerStatus{DEVICE_RESUMED};
