#pragma once
// The app's end of the service-to-app pipe "\\.\pipe\SkerryNotificationPipe": created as the
// first and only instance, read on a thread of its own. A client is heard only when its
// process is the running service; a refused client is logged and gets nothing. Each
// connection carries one 256-byte frame; anything else is dropped and logged.
#include <functional>
#include <memory>
#include <string>

#include "common/win32_types.h"
#include "notifier/notification_log.h"
#include "notifier/service_link.h"
#include "os/thread.h"

namespace notifier {

class AppPipeServer {
 public:
  // Called on the pipe thread with each accepted message.
  using Sink = std::function<void(const std::wstring& message)>;

  AppPipeServer(std::shared_ptr<NotificationLog> log, std::shared_ptr<ServiceLink> link);
  ~AppPipeServer();  // stop()
  AppPipeServer(const AppPipeServer&) = delete;
  AppPipeServer& operator=(const AppPipeServer&) = delete;

  // Creates the pipe and starts the reading thread. ERROR_ACCESS_DENIED when another live
  // server holds the name (logged; the app then hears nothing and closes by its timers).
  DWORD start(Sink sink);
  // Wakes the thread, stops delivering and joins the thread (bounded). Call it once the
  // window's loop has ended, so a delivery waiting for the window has returned.
  void stop();
  bool running() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  os::Thread thread_;
};

}  // namespace notifier
