// Starting an NVM synchronisation polling run on its own thread (modem arrival, net-adapter
// arrival). The run itself is in service/modem/nvm_sync_poller.cpp.
#include "common/error_text.h"
#include "service/modem/nvm_sync_poller.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {
constexpr DWORD kArrivalPollingTimeoutMs = 30000;
}  // namespace

void SkerrySvcWork::startPollingNvmSyncStatus() {
  const DWORD rc = startNvmSyncPollingThread(kArrivalPollingTimeoutMs);
  if (rc != ERROR_SUCCESS) {
    const std::string error = FormatErrorText(rc);
    WriteTraceLine("SkerrySvcWork::startPollingNvmSyncStatus : Thread: pollingNvmSyncStatusThread FAILED: %s\n",
                   error.c_str());
  }
}
