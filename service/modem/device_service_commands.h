#pragma once
// The modem vendor's other device-service commands: the firmware-update boot-mode request,
// the PCIe-only configuration list, the trace-port and USB-profile switches, the eSIM
// restriction value, the CXP state and the RAT configuration. Each is one QueryCommand or
// SetCommand with a small little-endian payload; results are HRESULTs (0 on success) and the
// queries write their out-parameter only on success.
#include <cstdint>

#include "common/win32_types.h"

// The services' IDs exactly as the modem's documentation spells them.
inline constexpr const wchar_t* kFwUpdateServiceId = L"{0ED374CB-F835-4474-BC11-3B3FD76F5641}";
inline constexpr const wchar_t* kPcieOnlyServiceId = L"{4ADA4962-B988-46C3-87A7-97F20F994ABB}";
inline constexpr const wchar_t* kTraceServiceId = L"{59a7f323-fe5a-4301-b185-b8ea9e6167b7}";
inline constexpr const wchar_t* kUsbProfileServiceId = L"{fa142322-166b-4fd9-89f0-99be90ae8e3d}";
inline constexpr const wchar_t* kEsimRatServiceId = L"{3E167449-8EB3-423b-8F8F-473E82F5813F}";
inline constexpr const wchar_t* kCxpStateServiceId = L"{4EDD4F2F-522C-4ED7-9A14-DD8085680601}";

// E_MBN_FAILURE: the modem's own generic failure status. The two port switches count it as
// success; a failure of the transport (a lost session, a gone device) is never this status.
inline constexpr HRESULT kMbnGenericFailure = static_cast<HRESULT>(0x80548212);

HRESULT VEXEL_FWUSVC_MBIM_Extension(unsigned long bootMode, unsigned long timeout);
// Sends the first six values of the dual-IPC settings list; fewer than six are refused with
// E_FAIL and nothing is sent.
HRESULT VEXEL_SET_PCIE_ONLY_STATE();
HRESULT VEXEL_TRCSVC_MBIM_Extension(unsigned long portNum, unsigned long portStatus);
HRESULT VEXEL_USB_PROFILE_MBIM_Extension(unsigned long portNum, unsigned long portStatus);
HRESULT QUERY_VEXEL_MBIM_ESIM_RESTRICTION_INFO(unsigned* value);
HRESULT SET_VEXEL_MBIM_ESIM_RESTRICTION_INFO(unsigned value, unsigned long timeout);
HRESULT QUERY_MBIM_CXP_STATE(unsigned* state);
HRESULT QUERY_MBIM_RAT_CONFIGURATION(unsigned* rat);
HRESULT SET_MBIM_RAT_CONFIGURATION(unsigned value);
