// The worker's side of showing a message: find or start the app, then write one frame to it.
#include <exception>
#include <mutex>

#include "common/ui_frame.h"
#include "os/clock.h"
#include "os/pipe.h"
#include "service/conditions/condition_check.h"
#include "service/flash/file_io.h"
#include "service/flash/ui_call_permission.h"
#include "service/notify/app_identity.h"
#include "service/notify/notify_ui.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

// Together these bound the wait for a freshly started app's pipe to at most ten pipe checks, with
// a 100 ms sleep after each one that fails.
constexpr int kAppStartupChecks = 10;
constexpr DWORD kAppStartupSleepMs = 100;

// One start of the app at a time, whoever sends: a second sender waits and then finds the app
// the first one started. Never destroyed, like the rest of the channel's process-wide state.
std::mutex& appStartLock() {
  static std::mutex* const lock = new std::mutex();
  return *lock;
}

// Any result other than ERROR_SUCCESS within the default timeout, such as no pipe or a timeout,
// counts as "no app".
bool appPipeExists() {
  return os::waitNamedPipe(kNotificationPipeName, kPipeDefaultTimeoutMs) == ERROR_SUCCESS;
}

}  // namespace

void SkerrySvcWork::sendMessageToUIThread(const std::wstring& message) {
  try {
    WriteTraceLine("SkerrySvcWork::sendMessageToUIThread : %ls\n", message.c_str());
    // When showing is not permitted, the app is killed and the message is dropped, so a message
    // never reaches an app that may no longer show.
    if (!IsUiCallPermitted()) {
      WriteTraceLine("SkerrySvcWork::sendMessageToUIThread : UI APP is not allowed to show.\n");
      ConditionCheck::KillUIAPP();
      return;
    }
    std::unique_lock<std::mutex> starting(appStartLock());
    // The app is looked up again on every send, so an app that exited since the last message is
    // noticed here.
    g_dwUIProcessID.store(FindNotificationApp());
    if (g_dwUIProcessID.load() == 0) {
      WriteTraceLine("SkerrySvcWork::sendMessageToUIThread : g_dwUIProcessID is 0\n");
      g_dwUIProcessID.store(FindNotificationApp());
      WriteTraceLine("SkerrySvcWork::sendMessageToUIThread : g_dwUIProcessID is %d, m_bAllowCallUi is %d\n",
                     static_cast<int>(g_dwUIProcessID.load()),
                     UiCallPermission::instance().m_bAllowCallUi.load() ? 1 : 0);
      // Permission is checked again right before starting, because it may have been withdrawn
      // while this sender waited for the start lock.
      if (g_dwUIProcessID.load() == 0 && IsUiCallPermitted()) {
        // The new process's id is only traced; g_dwUIProcessID stays 0 until a later send finds
        // the app.
        const DWORD processId = CallFlashNotification(NotificationAppPath());
        if (processId != 0) {
          WriteTraceLine("SkerrySvcWork::sendMessageToUIThread : Call UI APP success, process ID: %d\n",
                         static_cast<int>(processId));
          // The loop ends as soon as the pipe appears; when it never does, the check below drops
          // the message.
          for (int count = 0; count < kAppStartupChecks && !appPipeExists(); ++count) {
            WriteTraceLine("SkerrySvcWork::sendMessageToUIThread : Wait UI APP startup. Count: %d\n",
                           count);
            os::sleepMs(kAppStartupSleepMs);
          }
        } else {
          WriteTraceLine("SkerrySvcWork::sendMessageToUIThread : Call UI APP FAILED, process ID: 0\n");
        }
      }
    }
    // Only finding and starting the app are serialized; the write itself runs without the lock.
    starting.unlock();
    if (appPipeExists()) {
      CreateFileToApp(message);
    } else {
      WriteTraceLine("SkerrySvcWork::sendMessageToUIThread : WaitNamedPipeW is FALSE\n");
    }
  } catch (const std::exception& error) {
    // Only std::exception is caught here; anything else leaves the method.
    WriteTraceLine("SkerrySvcWork::sendMessageToUIThread : Catched exception: %s\n", error.what());
  }
}

void SkerrySvcWork::CreateFileToApp(const std::wstring& message) {
  os::PipeConnection connection;
  // A failed connect drops the message without a trace.
  if (os::connectPipe(kNotificationPipeName, connection) != ERROR_SUCCESS) return;
  // Whoever holds the pipe's name gets nothing unless it is the app this service started.
  const std::uint32_t server = connection.peerProcessId();
  if (!IsNotificationAppProcess(server)) {
    WriteTraceLine("SkerrySvcWork::CreateFileToApp : pipe server is not the UI APP, refused process ID: %d\n",
                   static_cast<int>(server));
    connection.close();
    return;
  }
  const ui_frame::Frame frame = ui_frame::encode(message);
  // write returns a status code, not a byte count; anything other than ERROR_SUCCESS is traced.
  if (DWORD written = connection.write(frame.data(), frame.size()); written != ERROR_SUCCESS)
    WriteTraceLine("SkerrySvcWork::CreateFileToApp : WriteFile GetLastError: 0x%x\n", written);
  connection.close();
}
