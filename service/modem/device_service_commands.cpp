/*
 * Sets and reads the modem's vendor device-service values: boot mode, port switches, the PCIe-only
 * state and single u32 settings. Each function that reaches the modem builds its payload with
 * modem_records encoders and runs one SetCommand or QueryCommand through set or query. It then
 * traces the outcome and returns the HRESULT. Queries accept only an answer of exactly one u32 and
 * copy it to the caller only on success.
 */
#include "service/modem/device_service_commands.h"

#include <array>
#include <string>
#include <vector>

#include "common/modem_records.h"
#include "service/mbim/mbim_exports.h"
#include "service/mbim/mbim_layer.h"
#include "service/modem/dual_ipc_settings.h"
#include "service/worker/tracing.h"

namespace rec = modem_records;

namespace {

// Command ids are per service: id 1 and id 2 each appear under several services, so an id only
// means something together with its service id.
constexpr unsigned long kFwUpdateCommandId = 1;
constexpr unsigned long kFwUpdateTimeoutMs = 30000;
constexpr unsigned long kPcieOnlyCommandId = 2;
constexpr unsigned long kPcieOnlyTimeoutMs = 3000;
constexpr unsigned long kPortSwitchCommandId = 1;
constexpr unsigned long kTraceTimeoutMs = 6000;
constexpr unsigned long kUsbProfileTimeoutMs = 3000;
constexpr unsigned long kEsimRestrictionCommandId = 1;
constexpr unsigned long kRatConfigurationCommandId = 2;
constexpr unsigned long kCxpStateCommandId = 1;
constexpr unsigned long kValueSetTimeoutMs = 3000;

unsigned hex(HRESULT hr) { return static_cast<unsigned>(hr); }

// The outcome of one exchange: response has room for 4096 bytes, and length is what the modem
// reported.
struct Exchange {
  HRESULT hr = S_OK;
  unsigned long length = 0;
  std::array<unsigned char, 4096> response{};
};

// The detected interface is looked up on every call, so each exchange goes to whichever interface
// is detected at that moment.
Exchange set(const wchar_t* service, unsigned long commandId, rec::Bytes payload, unsigned long timeout) {
  Exchange e;
  std::wstring interfaceId = DetectedInterfaceId();
  std::wstring serviceId = service;
  e.hr = static_cast<HRESULT>(SetCommand(interfaceId.data(), serviceId.data(), commandId,
                                         static_cast<unsigned long>(payload.size()), payload.data(), &e.length,
                                         e.response.data(), timeout));
  return e;
}

// Queries send no payload and pass no timeout; only the response buffer and its length come back.
Exchange query(const wchar_t* service, unsigned long commandId) {
  Exchange e;
  std::wstring interfaceId = DetectedInterfaceId();
  std::wstring serviceId = service;
  e.hr = static_cast<HRESULT>(
      QueryCommand(interfaceId.data(), serviceId.data(), commandId, 0, nullptr, &e.length, e.response.data()));
  return e;
}

// A query answer that is exactly one u32; E_FAIL for any other length.
HRESULT u32Answer(const Exchange& e, std::uint32_t& value) {
  // A transport failure passes through unchanged. Only a successful exchange with the wrong
  // length, such as an 8-byte answer, becomes E_FAIL.
  if (e.hr != S_OK) return e.hr;
  return rec::decodeU32(e.response.data(), e.length, value) ? S_OK : E_FAIL;
}

}  // namespace

HRESULT VEXEL_FWUSVC_MBIM_Extension(unsigned long bootMode, unsigned long timeout) {
  const char* name = "VEXEL_FWUSVC_MBIM_Extension";
  WriteTraceLine("VEXEL_FWUSVC_MBIM_Extension : %s ++\n", name);
  // Values are traced through int casts, so a boot mode or timeout above INT_MAX shows as
  // negative.
  WriteTraceLine("VEXEL_FWUSVC_MBIM_Extension : %s: BootMode: %d Timeout: %d \n", name, static_cast<int>(bootMode),
                 static_cast<int>(timeout));
  // In this file only the firmware-update command checks the MBIM connection first; the others go
  // straight to SetCommand.
  if (CheckMbimInterfaceConnected() != 1) {
    WriteTraceLine("VEXEL_FWUSVC_MBIM_Extension : %s -- MBIM not available\n", name);
    return E_FAIL;
  }
  // The payload is bootMode then timeout as two u32 words. The timeout sent to the modem is
  // separate from the 30000 ms the call itself waits.
  const Exchange e = set(kFwUpdateServiceId, kFwUpdateCommandId,
                         rec::encodeU32Pair(static_cast<std::uint32_t>(bootMode), static_cast<std::uint32_t>(timeout)),
                         kFwUpdateTimeoutMs);
  if (e.hr == S_OK)
    WriteTraceLine("VEXEL_FWUSVC_MBIM_Extension : %s: SetCommand OK\n", name);
  else
    WriteTraceLine("VEXEL_FWUSVC_MBIM_Extension : %s: SetCommand FAILED, 0x%X\n", name, hex(e.hr));
  return e.hr;
}

HRESULT VEXEL_SET_PCIE_ONLY_STATE() {
  const char* name = "VEXEL_SET_PCIE_ONLY_STATE";
  WriteTraceLine("VEXEL_SET_PCIE_ONLY_STATE : %s ++\n", name);
  const std::vector<std::int32_t> settings = modem::dualIpcSettings();
  // dualIpcSettings may return fewer values than kDualIpcEntries, which is refused. Of a longer
  // list, only the first kDualIpcEntries values are used.
  if (settings.size() < rec::kDualIpcEntries) {
    // Made-up values could move the modem's logging or AT port; leave its configuration alone.
    WriteTraceLine("VEXEL_SET_PCIE_ONLY_STATE : %s: dual IPC settings incomplete: %zu\n", name, settings.size());
    return E_FAIL;
  }
  std::array<std::int32_t, rec::kDualIpcEntries> values{};
  for (std::size_t i = 0; i < rec::kDualIpcEntries; ++i) {
    values[i] = settings[i];
    // Each value is traced with its name from kDualIpcNames before sending, so the trace records
    // exactly what the modem is told.
    WriteTraceLine("VEXEL_SET_PCIE_ONLY_STATE : %s: %s=%d\n", name, rec::kDualIpcNames[i], values[i]);
  }
  const Exchange e = set(kPcieOnlyServiceId, kPcieOnlyCommandId, rec::encodePcieOnlyList(values), kPcieOnlyTimeoutMs);
  if (e.hr == S_OK)
    WriteTraceLine("VEXEL_SET_PCIE_ONLY_STATE : %s: SetCommand OK\n", name);
  else
    WriteTraceLine("VEXEL_SET_PCIE_ONLY_STATE : %s: SetCommand FAILED, 0x%X\n", name, hex(e.hr));
  return e.hr;
}

HRESULT VEXEL_TRCSVC_MBIM_Extension(unsigned long portNum, unsigned long portStatus) {
  const char* name = "VEXEL_TRCSVC_MBIM_Extension";
  WriteTraceLine("VEXEL_TRCSVC_MBIM_Extension : %s ++\n", name);
  WriteTraceLine("VEXEL_TRCSVC_MBIM_Extension : %s ++: portNum: %d, portStatus: %d\n", name,
                 static_cast<int>(portNum), static_cast<int>(portStatus));
  const Exchange e = set(kTraceServiceId, kPortSwitchCommandId,
                         rec::encodeU32Pair(static_cast<std::uint32_t>(portNum), static_cast<std::uint32_t>(portStatus)),
                         kTraceTimeoutMs);
  HRESULT hr = e.hr;
  // kMbnGenericFailure from the port switch counts as success: it is traced and S_OK is returned,
  // so the caller cannot tell it from a clean switch.
  if (hr == kMbnGenericFailure) {
    WriteTraceLine("VEXEL_TRCSVC_MBIM_Extension : %s: SetCommand 0x80548212\n", name);
    hr = S_OK;
  } else if (hr != S_OK) {
    WriteTraceLine("VEXEL_TRCSVC_MBIM_Extension : %s: SetCommand FAILED, 0x%X\n", name, hex(hr));
  } else {
    WriteTraceLine("VEXEL_TRCSVC_MBIM_Extension : %s: SetCommand OK\n", name);
  }
  WriteTraceLine("VEXEL_TRCSVC_MBIM_Extension : %s --\n", name);
  return hr;
}

HRESULT VEXEL_USB_PROFILE_MBIM_Extension(unsigned long portNum, unsigned long portStatus) {
  const char* name = "VEXEL_USB_PROFILE_MBIM_Extension";
  WriteTraceLine("VEXEL_USB_PROFILE_MBIM_Extension : %s ++\n", name);
  WriteTraceLine("VEXEL_USB_PROFILE_MBIM_Extension : %s ++: portNum: %d, portStatus: %d\n", name,
                 static_cast<int>(portNum), static_cast<int>(portStatus));
  const Exchange e = set(kUsbProfileServiceId, kPortSwitchCommandId,
                         rec::encodeU32Pair(static_cast<std::uint32_t>(portNum), static_cast<std::uint32_t>(portStatus)),
                         kUsbProfileTimeoutMs);
  HRESULT hr = e.hr;
  // Same treatment as the trace port switch: kMbnGenericFailure is traced and turned into S_OK.
  if (hr == kMbnGenericFailure) {
    WriteTraceLine("VEXEL_USB_PROFILE_MBIM_Extension : %s: SetCommand 0x80548212\n", name);
    hr = S_OK;
  } else if (hr != S_OK) {
    WriteTraceLine("VEXEL_USB_PROFILE_MBIM_Extension : %s: SetCommand FAILED, 0x%X\n", name, hex(hr));
  } else {
    WriteTraceLine("VEXEL_USB_PROFILE_MBIM_Extension : %s: SetCommand OK\n", name);
  }
  WriteTraceLine("VEXEL_USB_PROFILE_MBIM_Extension : %s --\n", name);
  return hr;
}

HRESULT QUERY_VEXEL_MBIM_ESIM_RESTRICTION_INFO(unsigned* value) {
  WriteTraceLine("QUERY_VEXEL_MBIM_ESIM_RESTRICTION_INFO : ++\n");
  const Exchange e = query(kEsimRatServiceId, kEsimRestrictionCommandId);
  std::uint32_t answer = 0;
  const HRESULT hr = u32Answer(e, answer);
  if (hr != S_OK) {
    // The traced length is whatever the exchange reported, which tells a transport failure apart
    // from a wrong-sized answer.
    WriteTraceLine("QUERY_VEXEL_MBIM_ESIM_RESTRICTION_INFO : QueryCommand FAILED, hr: 0x%x, ulResponseLength: %d\n",
                   hex(hr), static_cast<int>(e.length));
    return hr;
  }
  // A null value is allowed: the query still runs and is traced, and only the copy is skipped.
  if (value != nullptr) *value = answer;
  WriteTraceLine("QUERY_VEXEL_MBIM_ESIM_RESTRICTION_INFO : resp=%d\n", static_cast<int>(answer));
  WriteTraceLine("QUERY_VEXEL_MBIM_ESIM_RESTRICTION_INFO : --\n");
  return S_OK;
}

HRESULT SET_VEXEL_MBIM_ESIM_RESTRICTION_INFO(unsigned value, unsigned long timeout) {
  WriteTraceLine("SET_VEXEL_MBIM_ESIM_RESTRICTION_INFO : ++\n");
  WriteTraceLine("SET_VEXEL_MBIM_ESIM_RESTRICTION_INFO : To set: %d\n", static_cast<int>(value));
  // The caller chooses the timeout here, unlike the RAT set, which always waits
  // kValueSetTimeoutMs.
  const Exchange e = set(kEsimRatServiceId, kEsimRestrictionCommandId, rec::encodeU32(value), timeout);
  if (e.hr != S_OK)
    WriteTraceLine("SET_VEXEL_MBIM_ESIM_RESTRICTION_INFO : SetCommand FAILED, hr: 0x%x, ulResponseLength: %d\n",
                   hex(e.hr), static_cast<int>(e.length));
  else
    WriteTraceLine("SET_VEXEL_MBIM_ESIM_RESTRICTION_INFO : SetCommad OK\n");
  WriteTraceLine("SET_VEXEL_MBIM_ESIM_RESTRICTION_INFO : --\n");
  return e.hr;
}

HRESULT QUERY_MBIM_CXP_STATE(unsigned* state) {
  WriteTraceLine("QUERY_MBIM_CXP_STATE : ++\n");
  const Exchange e = query(kCxpStateServiceId, kCxpStateCommandId);
  std::uint32_t answer = 0;
  // CXP state has its own service, while the eSIM restriction and the RAT configuration share
  // kEsimRatServiceId under command ids 1 and 2.
  const HRESULT hr = u32Answer(e, answer);
  if (hr != S_OK) {
    WriteTraceLine("QUERY_MBIM_CXP_STATE : QueryCommand FAILED, hr: 0x%x, ulResponseLength: %d\n", hex(hr),
                   static_cast<int>(e.length));
    return hr;
  }
  if (state != nullptr) *state = answer;
  WriteTraceLine("QUERY_MBIM_CXP_STATE : pCXPState=%d\n", static_cast<int>(answer));
  WriteTraceLine("QUERY_MBIM_CXP_STATE : --\n");
  return S_OK;
}

HRESULT QUERY_MBIM_RAT_CONFIGURATION(unsigned* rat) {
  WriteTraceLine("QUERY_MBIM_RAT_CONFIGURATION : ++\n");
  const Exchange e = query(kEsimRatServiceId, kRatConfigurationCommandId);
  std::uint32_t answer = 0;
  const HRESULT hr = u32Answer(e, answer);
  if (hr != S_OK) {
    WriteTraceLine("QUERY_MBIM_RAT_CONFIGURATION : QueryCommand FAILED, hr: 0x%x, ulResponseLength: %d\n", hex(hr),
                   static_cast<int>(e.length));
    return hr;
  }
  if (rat != nullptr) *rat = answer;
  WriteTraceLine("QUERY_MBIM_RAT_CONFIGURATION : resp=%d\n", static_cast<int>(answer));
  WriteTraceLine("QUERY_MBIM_RAT_CONFIGURATION : --\n");
  return S_OK;
}

HRESULT SET_MBIM_RAT_CONFIGURATION(unsigned value) {
  // Only the low 8 bits are sent, widened back to a u32: 0x1203 is sent as 3.
  const std::uint32_t lowByte = value & 0xFFu;
  WriteTraceLine("SET_MBIM_RAT_CONFIGURATION : ++\n");
  WriteTraceLine("SET_MBIM_RAT_CONFIGURATION : To set: %d\n", static_cast<int>(lowByte));
  const Exchange e = set(kEsimRatServiceId, kRatConfigurationCommandId, rec::encodeU32(lowByte), kValueSetTimeoutMs);
  if (e.hr != S_OK)
    WriteTraceLine("SET_MBIM_RAT_CONFIGURATION : SetCommand FAILED, hr: 0x%x, ulResponseLength: %d\n", hex(e.hr),
                   static_cast<int>(e.length));
  else
    WriteTraceLine("SET_MBIM_RAT_CONFIGURATION : SetCommad OK\n");
  WriteTraceLine("SET_MBIM_RAT_CONFIGURATION : --\n");
  return e.hr;
}
