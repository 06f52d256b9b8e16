// NotifyUi, the UI permission test and who the app is.
#include "service/notify/notify_ui.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "os/clock.h"
#include "os/library.h"
#include "os/thread.h"
#include "service/flash/file_io.h"
#include "service/flash/ui_call_permission.h"
#include "service/session/enum_user_logon_session.h"
#include "service/worker/install_root.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

// The sending thread's copy: what a 512-byte buffer of UTF-16 holds with its terminator.
constexpr std::size_t kSenderCopyCharacters = 255;

// One sender at a time, taken with a bound. A flag under a plain mutex rather than a
// std::timed_mutex: the sanitizer of the threaded tests misreads the timed lock's unlock.
class SenderGate {
 public:
  bool tryEnterFor(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!free_.wait_for(guard, bound, [this] { return !busy_; })) return false;
    busy_ = true;
    return true;
  }
  void leave() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      busy_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex lock_;
  std::condition_variable free_;
  bool busy_ = false;
};

// Process-wide state below is never destroyed: a sending thread may still run while the
// process ends.
SenderGate& notifyUiGate() {
  static SenderGate* const gate = new SenderGate();
  return *gate;
}

class GateHold {
 public:
  ~GateHold() {
    if (held) notifyUiGate().leave();
  }
  bool held = false;
};

struct AppFolder {
  std::mutex lock;
  std::wstring override;
};
AppFolder& appFolder() {
  static AppFolder* const folder = new AppFolder();
  return *folder;
}

}  // namespace

bool NotifyUiWith(const std::wstring& message, std::function<void(const std::wstring&)> sender) {
  const std::uint64_t start = os::tickCountMs();
  GateHold hold;
  hold.held = notifyUiGate().tryEnterFor(std::chrono::milliseconds(os::scaledMilliseconds(kNotifyUiWaitMs)));
  if (!hold.held) {
    WriteTraceLine("NotifyUi : another message is being sent, dropped: %ls\n", message.c_str());
    return false;
  }
  // The thread owns its copy: it may outlive this call and the caller's text.
  std::wstring copy = message.substr(0, kSenderCopyCharacters);
  os::Thread thread;
  if (os::Thread::start([copy = std::move(copy), sender = std::move(sender)] { sender(copy); },
                        thread) != ERROR_SUCCESS) {
    WriteTraceLine("NotifyUi : sending thread could not be created, dropped: %ls\n",
                   message.c_str());
    return true;
  }
  const std::uint64_t spent = os::tickCountMs() - start;
  const DWORD left = spent >= kNotifyUiWaitMs ? 0 : static_cast<DWORD>(kNotifyUiWaitMs - spent);
  if (thread.join(left) != WAIT_OBJECT_0) {
    WriteTraceLine("NotifyUi : sending thread still busy, it finishes on its own\n");
    thread.detach();
  }
  return true;
}

void NotifyUi(const std::wstring& message) {
  NotifyUiWith(message, [](const std::wstring& text) {
    SkerrySvcWork::getInstance()->sendMessageToUIThread(text);
  });
}

bool IsUiCallPermitted() {
  const UiCallPermission& permission = UiCallPermission::instance();
  if (!permission.m_bUiAllowed.load() || !permission.m_bAllowCallUi.load()) return false;
  return EnumUserLogonSession::GetCurrentSessionId() != 0;
}

std::wstring NotificationAppPath() {
  std::wstring folder;
  {
    std::lock_guard<std::mutex> guard(appFolder().lock);
    folder = appFolder().override;
  }
  if (folder.empty()) folder = CFileIo::getInstance()->GetServiceFolder();
  // Before the worker recorded its folder (or outside the service): the running executable's.
  if (folder.empty()) folder = folderOfPath(os::currentExecutablePath());
  return folder + L"\\" + kNotificationAppExe;
}

void SetNotificationAppFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> guard(appFolder().lock);
  appFolder().override = folder;
}

bool IsNotificationAppProcess(std::uint32_t processId) {
  if (processId == 0) return false;
  if (processId == g_dwUIProcessID.load()) return true;
  const DWORD found = CFileIo::FindProcess(kNotificationAppExe);
  g_dwUIProcessID.store(found);
  return processId == found;
}
