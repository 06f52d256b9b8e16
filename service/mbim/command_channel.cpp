// The device-service command channel: four blocking calls over the asynchronous exchange of
// the Mobile Broadband device services. Each waits for the answer with its own request ID.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "os/system_error.h"
#include "service/mbim/command_session_table.h"
#include "service/mbim/command_wait.h"
#include "service/mbim/completion_record.h"
#include "service/mbim/mbim_events.h"
#include "service/mbim/mbim_exports.h"
#include "service/mbim/mbim_layer.h"
#include "service/worker/tracing.h"

namespace {

// No device-services context, no device service, or no session (ERROR_NOT_SUPPORTED).
constexpr long kNoSession = 50;
// Opens and closes wait at most 3000 ms for the modem's answer; SetCommand uses the caller's
// timeout instead.
constexpr DWORD kSessionTimeoutMs = 3000;
constexpr DWORD kQueryTimeoutMs = 3000;

// Gives the raw bits of an HRESULT so that %X prints failure codes as eight hex digits instead of
// a negative number.
unsigned hex(HRESULT hr) { return static_cast<unsigned>(hr); }

// A null ID becomes an empty string, so GetDeviceService is asked for an empty ID and no null
// pointer is dereferenced.
std::wstring idText(const wchar_t* id) { return id != nullptr ? std::wstring(id) : std::wstring(); }

// Opens and closes run one at a time each: an answer wakes one waiter.
std::mutex& openLock() {
  // Each lock is allocated once and never deleted, so it stays usable during process exit.
  // Initialisation of a function-local static is thread-safe in C++.
  static std::mutex* lock = new std::mutex();
  return *lock;
}
std::mutex& closeLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}
// Queries and sets each have their own lock and still take the open lock inside
// OpenCommandSession. A query and a set can overlap, but their opens run one after the other; the
// open lock is never held while one of these is taken.
std::mutex& queryLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}
std::mutex& setLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

// Turns a wait result into a failing HRESULT; for example, WAIT_TIMEOUT (258) becomes 0x80070102.
HRESULT waitResult(DWORD wait) { return HRESULT_FROM_WIN32(wait); }

// The command's payload; false when it cannot be built (no bytes behind a non-zero size, or
// no memory).
bool buildPayload(unsigned long size, const unsigned char* data, std::vector<BYTE>& payload,
                  bool& allocationFailed) {
  // Both outputs are reset first, so a false return leaves an empty payload and the flag tells
  // which failure it was.
  allocationFailed = false;
  payload.clear();
  // An empty command succeeds without looking at data, even when data is null.
  if (size == 0)
    return true;
  try {
    // The buffer is sized before data is checked, so a null pointer with a non-zero size returns
    // false with allocationFailed still false.
    payload.resize(size);
  } catch (const std::bad_alloc&) {
    allocationFailed = true;
    return false;
  } catch (const std::length_error&) {
    allocationFailed = true;
    return false;
  }
  if (data == nullptr)
    return false;
  // data must point to at least size readable bytes.
  std::memcpy(payload.data(), data, size);
  return true;
}

}  // namespace

long OpenCommandSession(wchar_t* deviceServiceId) {
  // Held for the whole call, including a wait of up to 3000 ms for the answer.
  std::lock_guard<std::mutex> serial(openLock());
  // The shared pointer keeps the context alive for this call even if a disconnection clears the
  // stored one meanwhile.
  const std::shared_ptr<os::mbn::DeviceServicesContext> context = CurrentDeviceServicesContext();
  if (!context) {
    WriteTraceLine("OpenCommandSession : g_MbnDeviceServicesContext is NULL\n");
    // 50 is positive, so FAILED() does not see it, but QueryCommand and SetCommand treat any
    // result other than S_OK as no session.
    return kNoSession;
  }
  const std::wstring id = idText(deviceServiceId);
  std::shared_ptr<os::mbn::DeviceService> service;
  HRESULT hr = context->GetDeviceService(id, service);
  if (FAILED(hr)) {
    WriteTraceLine("OpenCommandSession : GetDeviceService FAILED: 0x%X\n", hex(hr));
    return hr;
  }
  if (!service) {
    WriteTraceLine("OpenCommandSession : pMbnDeviceService is NULL\n");
    return kNoSession;
  }
  bool open = false;
  // E_PENDING counts as an answer here; open then keeps whatever value the call left, starting
  // from false.
  hr = service->IsCommandSessionOpen(open);
  if (FAILED(hr) && hr != E_PENDING) {
    WriteTraceLine("OpenCommandSession : get_IsCommandSessionOpen FAILED: 0x%X\n", hex(hr));
    return hr;
  }
  // An open session returns the read's own result without sending an open and without touching the
  // session table.
  if (open)
    return hr;

  CompletionRecord& record = g_CompletionRecord();
  // The event is reset before the request is sent. An answer that arrives during the send leaves
  // the event set instead of having its signal cleared afterwards.
  g_Event_OpenCommandSessionComplete.reset();
  record.beginRequest(CompletionKind::Open);
  os::mbn::ULONG requestId = 0;
  // The service fills in requestId, and WaitForOwnAnswer accepts only the answer that carries this
  // ID.
  hr = service->OpenCommandSession(requestId);
  // E_PENDING means the request was accepted and answers asynchronously, so the code goes on to
  // wait.
  if (FAILED(hr) && hr != E_PENDING) {
    WriteTraceLine("OpenCommandSession : OpenCommandSession FAILED: 0x%X\n", hex(hr));
    return hr;
  }
  WriteTraceLine("OpenCommandSession : OpenCommandSession call successful... waiting for callback\n");
  CommandAnswer answer;
  const DWORD wait = WaitForOwnAnswer(CompletionKind::Open, g_Event_OpenCommandSessionComplete,
                                      requestId, kSessionTimeoutMs, answer);
  // A timeout or failed wait records nothing in the session table.
  if (wait != WAIT_OBJECT_0)
    return waitResult(wait);
  // A negative status is a failure HRESULT from the modem's callback.
  if (answer.status < 0) {
    WriteTraceLine("OpenCommandSession : OpenCommandSession callback FAILED: 0x%X\n", hex(answer.status));
    return answer.status;
  }
  // The session is listed only after a successful answer. A full table does not change the result,
  // but the session is then not among those teardown closes.
  g_CommandSessionTable().record(id.c_str());
  WriteTraceLine("OpenCommandSession : OpenCommandSession result: 0x%X\n", hex(answer.status));
  // This may be S_OK or another success code; QueryCommand and SetCommand go on only with exactly
  // S_OK.
  return answer.status;
}

// Returns 1 or 0, not an HRESULT: 1 when the open-state read gave S_OK and no close wait timed out
// or failed, even if the close call or its answer failed.
int CloseCommandSession(wchar_t* deviceServiceId) {
  std::lock_guard<std::mutex> serial(closeLock());
  const std::shared_ptr<os::mbn::DeviceServicesContext> context = CurrentDeviceServicesContext();
  // Without a context there is nothing to close, and the session table is left unchanged.
  if (!context)
    return 0;
  const std::wstring id = idText(deviceServiceId);
  std::shared_ptr<os::mbn::DeviceService> service;
  HRESULT hr = context->GetDeviceService(id, service);
  if (FAILED(hr) || !service) {
    WriteTraceLine("CloseCommandSession : GetDeviceService FAILED\n");
    return 0;
  }
  bool open = false;
  // Kept apart from hr because the result depends on this read, not on how the close went.
  const HRESULT readHr = service->IsCommandSessionOpen(open);
  if (FAILED(readHr) && readHr != E_PENDING) {
    WriteTraceLine("CloseCommandSession : get_IsCommandSessionOpen FAILED\n");
    return 0;
  }
  if (open) {
    CompletionRecord& record = g_CompletionRecord();
    g_Event_CloseCommandSessionComplete.reset();
    record.beginRequest(CompletionKind::Close);
    os::mbn::ULONG requestId = 0;
    hr = service->CloseCommandSession(requestId);
    if (FAILED(hr) && hr != E_PENDING) {
      WriteTraceLine("CloseCommandSession : CloseCommandSession call Failed\n");
    } else if (hr == S_OK || hr == E_PENDING) {
      WriteTraceLine("CloseCommandSession : CloseCommandSession call successful... waiting for callback\n");
      CommandAnswer answer;
      const DWORD wait = WaitForOwnAnswer(CompletionKind::Close, g_Event_CloseCommandSessionComplete,
                                          requestId, kSessionTimeoutMs, answer);
      if (wait != WAIT_OBJECT_0)
        return 0;
      if (answer.status < 0)
        WriteTraceLine("CloseCommandSession : CloseCommandSession callback FAILED: 0x%X\n", hex(answer.status));
      else
        g_CommandSessionTable().markClosed(id.c_str());
    }
  }
  return readHr == S_OK ? 1 : 0;
}

// Every return value is an HRESULT except 50 for no session; the interface ID is not used.
long QueryCommand(wchar_t* /*interfaceID*/, wchar_t* deviceServiceID, unsigned long commandID,
                  unsigned long commandDataSize, unsigned char* pCommandData,
                  unsigned long* pResponseLength, unsigned char* pResponseData) {
  std::lock_guard<std::mutex> serial(queryLock());
  WriteTraceLine("QueryCommand : ++\n");
  // Any result but S_OK means no session (50 included: no context or no service).
  HRESULT hr = OpenCommandSession(deviceServiceID);
  if (hr != S_OK) {
    WriteTraceLine("QueryCommand : OpenCommandSession FAILED: 0x%X\n", static_cast<unsigned>(os::lastError()));
    // The open's own code is replaced by 50 here, and the trace prints the thread's last error
    // rather than that code.
    return kNoSession;
  }
  // Read again after the open, because a disconnection in between may have cleared it.
  const std::shared_ptr<os::mbn::DeviceServicesContext> context = CurrentDeviceServicesContext();
  if (!context) {
    WriteTraceLine("QueryCommand :  g_MbnDeviceServicesContext is NULL.\n");
    return kNoSession;
  }
  const std::wstring id = idText(deviceServiceID);
  WriteTraceLine("QueryCommand : deviceServiceID: %ls.\n", id.c_str());
  std::shared_ptr<os::mbn::DeviceService> service;
  hr = context->GetDeviceService(id, service);
  if (FAILED(hr)) {
    WriteTraceLine("QueryCommand : g_MbnDeviceServicesContext->GetDeviceService Failed.0x%X\n", hex(hr));
    return hr;
  }
  if (!service)
    return kNoSession;
  // Null pointers are only logged here: a null command buffer with a non-zero size fails in
  // buildPayload, and a null response buffer only skips the copy.
  if (pCommandData == nullptr)
    WriteTraceLine("QueryCommand : pCommandData = NULL\n");
  if (pResponseData == nullptr)
    WriteTraceLine("QueryCommand : pResponseData = NULL\n");

  std::vector<BYTE> payload;
  bool allocationFailed = false;
  if (!buildPayload(commandDataSize, pCommandData, payload, allocationFailed)) {
    // Nothing is sent; the caller learns that nothing was (never a success without an answer).
    if (allocationFailed)
      WriteTraceLine("QueryCommand : psaCommandData == NULL\n");
    // Both memory failure and missing command bytes return E_OUTOFMEMORY.
    return E_OUTOFMEMORY;
  }

  CompletionRecord& record = g_CompletionRecord();
  // Both the record reset and the event reset come before the send, for the same reason as in
  // OpenCommandSession.
  record.beginRequest(CompletionKind::Query);
  g_Event_QueryCommandComplete.reset();
  os::mbn::ULONG requestId = 0;
  // With a zero size the span is empty.
  hr = service->QueryCommand(commandID, std::span<const BYTE>(payload), requestId);
  if (FAILED(hr) && hr != E_PENDING) {
    WriteTraceLine("QueryCommand : QueryCommand call FAILED: 0x%X\n", hex(hr));
    return hr;
  }
  // Positive success codes such as S_FALSE return at once without waiting; E_PENDING is negative
  // and goes on to the wait.
  if (hr > 0)
    return hr;
  WriteTraceLine("QueryCommand : QueryCommand call successful... waiting for callback -> requestID=%d\n",
                 static_cast<int>(requestId));
  CommandAnswer answer;
  const DWORD wait = WaitForOwnAnswer(CompletionKind::Query, g_Event_QueryCommandComplete,
                                      requestId, kQueryTimeoutMs, answer);
  if (wait != WAIT_OBJECT_0)
    return waitResult(wait);
  if (answer.status < 0) {
    WriteTraceLine("QueryCommand : QueryCommand callback FAILED: 0x%X\n", hex(answer.status));
    return answer.status;
  }
  // pResponseData must have room for answer.length bytes, which is at most 4096 because the record
  // keeps no more.
  if (pResponseData != nullptr && answer.length > 0)
    std::memcpy(pResponseData, answer.data.data(), answer.length);
  // The length is written even when pResponseData is null, so a caller can learn the answer's
  // size.
  if (pResponseLength != nullptr)
    *pResponseLength = answer.length;
  WriteTraceLine("QueryCommand : --\n");
  return answer.status;
}

long SetCommand(wchar_t* /*interfaceID*/, wchar_t* deviceServiceID, unsigned long commandID,
                unsigned long commandDataSize, unsigned char* pCommandData,
                unsigned long* pResponseLength, unsigned char* pResponseData, unsigned long timeout) {
  // Checked before any lock or open, so a call without this pointer sends nothing.
  if (pResponseLength == nullptr)
    return E_POINTER;  // the one output every caller must give
  std::lock_guard<std::mutex> serial(setLock());
  HRESULT hr = OpenCommandSession(deviceServiceID);
  // Any result other than S_OK, including 50, is reported as 50.
  if (hr != S_OK) {
    WriteTraceLine("SetCommand : OpenCommandSession FAILED: 0x%X\n", hex(hr));
    return kNoSession;
  }
  const std::shared_ptr<os::mbn::DeviceServicesContext> context = CurrentDeviceServicesContext();
  if (!context) {
    WriteTraceLine("SetCommand : g_MbnDeviceServicesContext is NULL\n");
    return kNoSession;
  }
  const std::wstring id = idText(deviceServiceID);
  std::shared_ptr<os::mbn::DeviceService> service;
  hr = context->GetDeviceService(id, service);
  if (FAILED(hr)) {
    WriteTraceLine("SetCommand : GetDeviceService FAILED: 0x%X\n", hex(hr));
    return hr;
  }
  if (!service) {
    WriteTraceLine("SetCommand : pMbnDeviceService is NULL\n");
    return kNoSession;
  }

  std::vector<BYTE> payload;
  bool allocationFailed = false;
  // The two log texts tell memory failure apart from missing command bytes, but both return
  // E_OUTOFMEMORY.
  if (!buildPayload(commandDataSize, pCommandData, payload, allocationFailed)) {
    if (allocationFailed)
      WriteTraceLine("SetCommand : psaCommandData is NULL\n");
    else
      WriteTraceLine("SetCommand : SafeArrayPutElement FAILED\n");
    return E_OUTOFMEMORY;
  }
  // Dumps the bytes to standard output as hex; for example, 0x01 and 0xAB print "01 AB ".
  if (!payload.empty()) {
    std::printf("\t Command Data=\n");
    for (BYTE b : payload)
      std::printf("%02X ", static_cast<unsigned>(b));
    std::fflush(stdout);
  }

  CompletionRecord& record = g_CompletionRecord();
  record.beginRequest(CompletionKind::Set);
  g_Event_SetCommandComplete.reset();
  os::mbn::ULONG requestId = 0;
  hr = service->SetCommand(commandID, std::span<const BYTE>(payload), requestId);
  if (FAILED(hr) && hr != E_PENDING) {
    WriteTraceLine("SetCommand : SetCommand call FAILED\n");
    return hr;
  }
  // A positive success code returns without waiting, as in QueryCommand.
  if (hr > 0)
    return hr;
  WriteTraceLine("SetCommand : SetCommand call successful... waiting for callback -> requestID=%d, timeout=%d\n",
                 static_cast<int>(requestId), static_cast<int>(timeout));
  CommandAnswer answer;
  // The caller's timeout, in milliseconds, replaces the fixed 3000 ms used by the other calls.
  const DWORD wait = WaitForOwnAnswer(CompletionKind::Set, g_Event_SetCommandComplete, requestId,
                                      static_cast<DWORD>(timeout), answer);
  if (wait != WAIT_OBJECT_0) {
    WriteTraceLine("SetCommand : SetCommand WaitForSingleObject FAILED: 0x%X\n", static_cast<unsigned>(wait));
    return waitResult(wait);
  }
  if (answer.status < 0) {
    WriteTraceLine("SetCommand : SetCommand callback FAILED: 0x%X\n", hex(answer.status));
    return answer.status;
  }
  *pResponseLength = answer.length;
  // The length is always written, because pResponseLength was checked at entry; the bytes are
  // copied only when there is a buffer.
  if (pResponseData != nullptr && answer.length > 0)
    std::memcpy(pResponseData, answer.data.data(), answer.length);
  WriteTraceLine("SetCommand : SetCommand callback OK.\n");
  return answer.status;
}
