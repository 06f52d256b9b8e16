// The UI permission test and where the app is installed.
#include "service/notify/notify_ui.h"

#include <mutex>

#include "os/library.h"
#include "service/flash/file_io.h"
#include "service/flash/ui_call_permission.h"
#include "service/session/enum_user_logon_session.h"
#include "service/worker/install_root.h"

namespace {

// Never destroyed: the sender may still look the app up while the process ends.
struct AppFolder {
  std::mutex lock;
  std::wstring override;
};
AppFolder& appFolder() {
  static AppFolder* const folder = new AppFolder();
  return *folder;
}

}  // namespace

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
