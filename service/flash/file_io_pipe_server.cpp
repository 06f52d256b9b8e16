// CFileIo::CreatePipeServer: the service's end of the pipe the app writes to.
#include <cstdint>
#include <vector>

#include "common/ui_frame.h"
#include "os/clock.h"
#include "os/pipe.h"
#include "service/conditions/condition_check.h"
#include "service/flash/file_io.h"
#include "service/notify/notify_ui.h"
#include "service/notify/pipe_server_control.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

constexpr DWORD kAfterReadSleepMs = 5;
// A client that connects and stays silent is dropped after this (documented ms, scaled), so
// it cannot hold the server from the next client.
constexpr DWORD kReadTimeoutMs = 5000;
// One frame is 256 bytes; reading one byte more than that tells an oversized message apart.
constexpr std::size_t kReadLimitBytes = 512;

class Registration {
 public:
  explicit Registration(os::PipeServer& server)
      : server_(server), active_(RegisterNotificationPipeServer(server)) {}
  ~Registration() {
    if (active_) UnregisterNotificationPipeServer(server_);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  bool active() const { return active_; }

 private:
  os::PipeServer& server_;
  bool active_;
};

void serveClient(os::PipeConnection& connection) {
  const std::uint32_t client = connection.peerProcessId();
  if (!IsNotificationAppProcess(client)) {
    WriteTraceLine("CFileIo::CreatePipeServer : client is not the UI APP, refused process ID: %d\n",
                   static_cast<int>(client));
    return;
  }
  std::vector<std::uint8_t> bytes;
  const DWORD read = connection.readMessage(bytes, kReadLimitBytes, kReadTimeoutMs);
  if (read == ERROR_BROKEN_PIPE) return;  // a pipe test: connected and closed at once
  if (read == ERROR_SEM_TIMEOUT) {
    WriteTraceLine("CFileIo::CreatePipeServer : no message within %d ms, client dropped, process ID: %d\n",
                   static_cast<int>(kReadTimeoutMs), static_cast<int>(client));
    return;
  }
  if (read != ERROR_SUCCESS && read != ERROR_MORE_DATA) return;  // the stop, or a broken read
  const ui_frame::Decoded decoded =
      read == ERROR_MORE_DATA ? ui_frame::Decoded{} : ui_frame::decode(bytes.data(), bytes.size());
  if (!decoded.message) {
    WriteTraceLine("CFileIo::CreatePipeServer : message dropped: %s\n",
                   ui_frame::describe(decoded.error));
    return;
  }
  WriteTraceLine("CFileIo::CreatePipeServer : received message from UI: %ls\n",
                 decoded.message->c_str());
  if (IsUiCallPermitted()) {
    NotifyUi(L"echo");
  } else {
    WriteTraceLine("CFileIo::CreatePipeServer : UI APP is not allowed to show.\n");
    ConditionCheck::KillUIAPP();
  }
}

}  // namespace

DWORD CFileIo::CreatePipeServer(void* /*unused*/) {
  os::PipeServer server;
  if (DWORD created = os::PipeServer::create(kServicePipeName, server); created != ERROR_SUCCESS) {
    WriteTraceLine("CFileIo::CreatePipeServer : CreateNamedPipe FAILED: %d\n", static_cast<int>(created));
    return 1;
  }
  Registration registration(server);
  if (!registration.active()) return 0;
  SkerrySvcWork* const worker = SkerrySvcWork::getInstance();
  while (worker->m_bRunning.load()) {
    os::PipeConnection connection;
    const DWORD accepted = server.accept(connection);
    if (accepted == ERROR_OPERATION_ABORTED || accepted == ERROR_INVALID_HANDLE) break;
    if (accepted == ERROR_SUCCESS && worker->m_bRunning.load()) serveClient(connection);
    connection.close();
    os::sleepMs(kAfterReadSleepMs);
  }
  return 0;
}
