#pragma once
// The app's side of the channel to the service: who the service is (its process, from the
// service control manager) and the app-to-service pipe.
#include <cstdint>
#include <string>

#include "common/win32_types.h"
#include "notifier/notification_log.h"

namespace notifier {

inline constexpr const wchar_t* kServiceName = L"WWAN Skerry Service";
inline constexpr const wchar_t* kNotificationPipeName = L"\\\\.\\pipe\\SkerryNotificationPipe";
inline constexpr const wchar_t* kServicePipeName = L"\\\\.\\pipe\\SkerryServicePipe";

inline constexpr const wchar_t* kUiStartMessage = L"UI START";
inline constexpr const wchar_t* kSvcAliveMessage = L"SVC alive?";
inline constexpr const wchar_t* kMbimArrivalMessage = L"MBIM_ARRIVAL";

// The service as the service control manager sees it now.
struct ServiceProcess {
  DWORD error = ERROR_SUCCESS;  // of the query; the other fields count only on success
  DWORD state = 0;
  std::uint32_t processId = 0;
  bool running() const { return error == ERROR_SUCCESS && state == 4 /* SERVICE_RUNNING */; }
};
ServiceProcess QuerySkerryServiceStatus();

// What the app's logic needs of the service; the tests put a fake in its place.
class ServiceLink {
 public:
  virtual ~ServiceLink() = default;
  // The process that may write to the app's pipe: the running service's; 0 when none runs.
  virtual std::uint32_t serviceProcessId() = 0;
  // Writes one message to the service's pipe (SendMessageToSVC).
  virtual void SendMessageToSVC(const std::wstring& message) = 0;
};

// The real link: the service control manager and the service's pipe.
class ScmServiceLink : public ServiceLink {
 public:
  explicit ScmServiceLink(NotificationLog& log) : log_(log) {}
  std::uint32_t serviceProcessId() override;
  void SendMessageToSVC(const std::wstring& message) override;

 private:
  NotificationLog& log_;
};

// One frame to the service's pipe, only when the service runs and the pipe's server is the
// service's own process (a squatter on the name never hears from the app). Logs with the tag
// "SendMessageToSVC"; returns the Win32 code of the step that failed.
DWORD SendMessageToSVC(const std::wstring& message, NotificationLog& log);

}  // namespace notifier
