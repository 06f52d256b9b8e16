// The event sink's device-service callbacks: the command channel's completions and the
// modem's own notifications (CXP reset request, NVM sync success, thermal shut-down).
#include <algorithm>
#include <string>

#include "common/condition_trigger.h"
#include "service/conditions/condition_check.h"
#include "service/mbim/completion_record.h"
#include "service/mbim/device_service_id.h"
#include "service/mbim/mbim_events.h"
#include "service/mbim/mbn_sinks.h"
#include "service/mbim/reboot_indicate.h"
#include "service/registry/registry.h"
#include "service/worker/factory_mode_log.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

using namespace os::mbn;

namespace {

// Wrapped with HRESULT_FROM_WIN32 to mark a query answer that did not fit in the caller's store.
constexpr DWORD kErrorMoreData = 234;  // ERROR_MORE_DATA
// The longest device-service ID read from a notification (characters).
constexpr std::size_t kServiceIdReadChars = 256;

// Casts an HRESULT to unsigned so it matches the unsigned argument that the %X trace format
// expects.
unsigned hex(HRESULT hr) { return static_cast<unsigned>(hr); }

// Returns an empty string when the service is null or its ID cannot be read, and cuts any longer
// ID to 256 characters.
std::wstring serviceIdOf(const std::shared_ptr<DeviceService>& service) {
  std::wstring id;
  if (service && SUCCEEDED(service->DeviceServiceID(id)) && id.size() > kServiceIdReadChars)
    id.resize(kServiceIdReadChars);
  return id;
}

}  // namespace

// Traced only; the list of supported commands is neither stored nor signalled to a waiter.
HRESULT CMbnSinks::OnQuerySupportedCommandsComplete(Ptr<DeviceService> /*deviceService*/,
                                                    const std::vector<ULONG>& /*commandIDList*/,
                                                    HRESULT /*status*/, ULONG /*requestID*/) {
  WriteTraceLine("CMbnSinks::OnQuerySupportedCommandsComplete :    *****Received OnQuerySupportedCommandsComplete Event\n");
  return S_OK;
}

HRESULT CMbnSinks::OnOpenCommandSessionComplete(Ptr<DeviceService> /*deviceService*/,
                                                HRESULT status, ULONG requestID) {
  // The outcome is recorded before the event is set, so a waiter woken by the event finds the
  // status already in place. Open carries no payload, hence nullptr, 0 and false.
  g_CompletionRecord().deliver(CompletionKind::Open, requestID, status, nullptr, 0, false);
  g_Event_OpenCommandSessionComplete.set();
  return S_OK;
}

HRESULT CMbnSinks::OnCloseCommandSessionComplete(Ptr<DeviceService> /*deviceService*/,
                                                 HRESULT status, ULONG requestID) {
  // Follows the same order as the open completion: record first, then signal.
  g_CompletionRecord().deliver(CompletionKind::Close, requestID, status, nullptr, 0, false);
  g_Event_CloseCommandSessionComplete.set();
  return S_OK;
}

HRESULT CMbnSinks::OnQueryCommandComplete(Ptr<DeviceService> /*deviceService*/, ULONG responseID,
                                          std::span<const BYTE> deviceServiceData, HRESULT status,
                                          ULONG requestID) {
  WriteTraceLine("CMbnSinks::OnQueryCommandComplete : requestID = %lu, responseID = %lu, status = 0x%X\n",
                 static_cast<unsigned long>(requestID), static_cast<unsigned long>(responseID), hex(status));
  // The caller's buffer holds 4096 bytes: a longer answer is refused whole rather than cut.
  const bool tooLong = status == S_OK && deviceServiceData.size() > kResponseStoreBytes;
  // Example: S_OK with 5000 bytes gives kept = HRESULT_FROM_WIN32(234), so the waiter sees a
  // failure and no bytes. A failed status passes through unchanged whatever its length.
  const HRESULT kept = tooLong ? HRESULT_FROM_WIN32(kErrorMoreData) : status;
  // An empty success is recorded without a payload, so the waiter gets S_OK with nothing to copy.
  const bool keepPayload = kept == S_OK && !deviceServiceData.empty();
  const Delivery delivery = g_CompletionRecord().deliver(
      CompletionKind::Query, requestID, kept, deviceServiceData.data(), deviceServiceData.size(), keepPayload);
  // A duplicate returns before the event is set, so a repeated completion for one request neither
  // wakes a waiter a second time nor logs the refusal again.
  if (delivery == Delivery::Duplicate) {
    WriteTraceLine("CMbnSinks::OnQueryCommandComplete : It is duplicate message\n");
    return S_OK;
  }
  if (tooLong)
    WriteTraceLine("CMbnSinks::OnQueryCommandComplete : response of %lu bytes is longer than 4096, refused\n",
                   static_cast<unsigned long>(deviceServiceData.size()));
  // Set for every delivery that is not a duplicate. The set-command path differs: it signals only
  // when the record reports that someone was waiting.
  g_Event_QueryCommandComplete.set();
  return S_OK;
}

HRESULT CMbnSinks::OnSetCommandComplete(Ptr<DeviceService> deviceService, ULONG responseID,
                                        std::span<const BYTE> deviceServiceData, HRESULT status,
                                        ULONG requestID) {
  WriteTraceLine("CMbnSinks::OnSetCommandComplete : requestID = %lu, responseID = %lu, status = 0x%X\n",
                 static_cast<unsigned long>(requestID), static_cast<unsigned long>(responseID), hex(status));
  const std::wstring serviceId = serviceIdOf(deviceService);
  // Only the AT tunnel answers a set with bytes for the caller.
  const bool atTunnel = SameDeviceServiceId(serviceId, kAtTunnelServiceId);
  // The payload is kept only for the AT tunnel; set answers from other services are recorded with
  // their status alone.
  const Delivery delivery =
      g_CompletionRecord().deliver(CompletionKind::Set, requestID, status, deviceServiceData.data(),
                                   deviceServiceData.size(), atTunnel);
  if (delivery == Delivery::Duplicate) {
    WriteTraceLine("CMbnSinks::OnSetCommandComplete : It is duplicate message\n");
    return S_OK;
  }
  if (atTunnel) {
    // The trace copy is capped at kResponseStoreBytes and built from an explicit length, because
    // the answer bytes need not end in a zero.
    const std::size_t kept = std::min(deviceServiceData.size(), kResponseStoreBytes);
    const std::string text(reinterpret_cast<const char*>(deviceServiceData.data()), kept);
    WriteTraceLine("CMbnSinks::OnSetCommandComplete : Response = %s\n", text.c_str());
  }
  // Only a delivery that the record marks as awaited sets the event. Otherwise the result sits in
  // the record and no one is woken.
  if (delivery == Delivery::RecordedAwaited)
    g_Event_SetCommandComplete.set();
  return S_OK;
}

HRESULT CMbnSinks::OnEventNotification(Ptr<DeviceService> deviceService, ULONG eventID,
                                       std::span<const BYTE> deviceServiceData) {
  const std::wstring serviceId = serviceIdOf(deviceService);
  WriteTraceLine("CMbnSinks::OnEventNotification : \t *****Received OnEventNotification Event, eventID: %d, UUID: %ls\n",
                 static_cast<int>(eventID), serviceId.c_str());
  // No data stands for an array whose bounds cannot be read: nothing more to do.
  if (deviceServiceData.empty())
    return S_OK;
  // Clamped to 0x7FFFFFFF so that converting the span size to int for the %d traces and the
  // element test cannot overflow.
  const int elements = static_cast<int>(std::min<std::size_t>(deviceServiceData.size(), 0x7FFFFFFF));

  if (SameDeviceServiceId(serviceId, kCxpServiceId)) {
    WriteTraceLine("CMbnSinks::OnEventNotification : \t *****Received CXP Notification Event, NumElements = %d\n",
                   elements);
    // A CXP notification counts only when it carries exactly one byte, and then the worker's reset
    // condition is raised. Any other size is traced and dropped.
    if (elements == 1)
      SkerrySvcWork::getInstance()->SetConditionEvent(CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER);
    else
      WriteTraceLine("CMbnSinks::OnEventNotification : Num is not 1\n");
    return S_OK;
  }
  // After the first trace line, notifications from other services are ignored, and so is any event
  // ID other than 1 on the reboot-indicate service.
  if (eventID != 1 || !SameDeviceServiceId(serviceId, kRebootIndicateServiceId))
    return S_OK;

  WriteTraceLine("CMbnSinks::OnEventNotification : \t *****Received reboot indicate Notification Event, NumElements = %d\n",
                 elements);
  // Decoding and classification are done by the reboot-indicate helpers; this handler acts only on
  // the class they return.
  const RebootIndicateMessage message =
      DecodeRebootIndicate(deviceServiceData.data(), deviceServiceData.size());
  WriteTraceLine("CMbnSinks::OnEventNotification : msg_type: 0x%08x\n", message.msg_type);
  WriteTraceLine("CMbnSinks::OnEventNotification : msg_value: 0x%08x\n", message.msg_value);
  switch (ClassifyRebootIndicate(message)) {
    case RebootIndicateAction::NvmSyncSuccess: {
      // The registry load flag is set on every NVM sync success. The factory-mode log line is
      // added only when the worker reports factory mode or a factory update.
      Registry::setLoadComplete(4);
      SkerrySvcWork* worker = SkerrySvcWork::getInstance();
      if (worker->m_bIsFactoryMode.load() || worker->m_bIsFactoryUpdate.load())
        AppendFactoryModeLogEvent(L"NVM SYNC SUCCESS \n");
      break;
    }
    case RebootIndicateAction::ThermalShutdown:
      WriteTraceLine("CMbnSinks::OnEventNotification : Received thermal_shutdown notification\n");
      // Runs inside the callback, so the layer's calling thread waits until the shut-down handling
      // returns.
      ConditionCheck::ThermalShutdownHandleProcess();
      break;
    // Any other decoded message is traced above and otherwise ignored.
    case RebootIndicateAction::None:
      break;
  }
  return S_OK;
}

// The data-session callbacks are traced only; their status and request ID are dropped.
HRESULT CMbnSinks::OnOpenDataSessionComplete(Ptr<DeviceService> /*deviceService*/,
                                             HRESULT /*status*/, ULONG /*requestID*/) {
  WriteTraceLine("CMbnSinks::OnOpenDataSessionComplete :    *****Received OnOpenDataSessionComplete Event\n");
  return S_OK;
}

HRESULT CMbnSinks::OnCloseDataSessionComplete(Ptr<DeviceService> /*deviceService*/,
                                              HRESULT /*status*/, ULONG /*requestID*/) {
  WriteTraceLine("CMbnSinks::OnCloseDataSessionComplete :    *****Received OnCloseDataSessionComplete Event\n");
  return S_OK;
}

HRESULT CMbnSinks::OnWriteDataComplete(Ptr<DeviceService> /*deviceService*/, HRESULT /*status*/,
                                       ULONG /*requestID*/) {
  WriteTraceLine("CMbnSinks::OnWriteDataComplete :    *****Received OnWriteDataComplete Event\n");
  return S_OK;
}

HRESULT CMbnSinks::OnReadData(Ptr<DeviceService> /*deviceService*/,
                              std::span<const BYTE> deviceServiceData) {
  WriteTraceLine("CMbnSinks::OnReadData : \t *****Received OnReadData Event\n");
  WriteTraceLine("CMbnSinks::OnReadData : \t Response = ");
  // Each byte is written with a separate trace call, so a long read produces one trace write per
  // byte.
  for (BYTE b : deviceServiceData)
    WriteTraceLine("CMbnSinks::OnReadData : %02X ", static_cast<unsigned>(b));
  WriteTraceLine("CMbnSinks::OnReadData : \n");
  WriteTraceLine("CMbnSinks::OnReadData : \t NumElements = %d\n",
                 static_cast<int>(std::min<std::size_t>(deviceServiceData.size(), 0x7FFFFFFF)));
  return S_OK;
}

// Traced only; the interface ID and the new state are not used.
HRESULT CMbnSinks::OnInterfaceStateChange(const std::wstring& /*interfaceID*/,
                                          MBN_DEVICE_SERVICES_INTERFACE_STATE /*stateChange*/) {
  WriteTraceLine("CMbnSinks::OnInterfaceStateChange :    *****Received OnInterfaceStateChange Event\n");
  return S_OK;
}
