// A stand-in for the service at the other end of the notification app's pipes, run by the
// SCM stand-in as "WWAN Skerry Service" so that the app's peer checks see a real service
// process. Each message it receives on "\\.\pipe\SkerryServicePipe" is appended to the
// record file (UTF-8, one line each); with --echo it answers each with "echo" as the service
// does. Its start arguments are messages to send: user control 128 + i writes argument i as
// one frame to "\\.\pipe\SkerryNotificationPipe" (the handler returns the Win32 code).
//
// Options (from the binary path): --record FILE, --echo, --no-pipe (no service pipe).
#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/text_conversion.h"
#include "common/ui_frame.h"
#include "os/event.h"
#include "os/pipe.h"
#include "os/service_dispatcher.h"

namespace {

constexpr wchar_t kAppPipe[] = L"\\\\.\\pipe\\SkerryNotificationPipe";
constexpr wchar_t kServicePipe[] = L"\\\\.\\pipe\\SkerryServicePipe";
constexpr DWORD kFirstSendControl = 128;

std::string g_recordPath;
bool g_echo = false;
bool g_noPipe = false;
std::mutex g_lock;  // the record file and the messages
std::vector<std::wstring> g_messages;
std::atomic<std::uintptr_t> g_statusHandle{0};
os::Event g_stopEvent;
os::PipeServer g_server;

void record(const std::string& line) {
  if (g_recordPath.empty()) return;
  std::lock_guard<std::mutex> guard(g_lock);
  std::ofstream out(g_recordPath, std::ios::app | std::ios::binary);
  out << line << '\n';
}

DWORD sendToApp(const std::wstring& message) {
  os::PipeConnection pipe;
  if (DWORD connected = os::connectPipe(kAppPipe, pipe); connected != ERROR_SUCCESS) return connected;
  const ui_frame::Frame frame = ui_frame::encode(message);
  const DWORD written = pipe.write(frame.data(), frame.size());
  pipe.close();
  return written;
}

void report(DWORD state) {
  os::ServiceStatus status;
  status.dwServiceType = os::SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == os::SERVICE_RUNNING ? os::SERVICE_ACCEPT_STOP : 0;
  os::setServiceStatus(os::ServiceStatusHandle{g_statusHandle.load()}, status);
}

DWORD handler(DWORD control, DWORD, void*, void*) {
  if (control == os::SERVICE_CONTROL_STOP) {
    report(os::SERVICE_STOP_PENDING);
    g_server.stop();
    g_stopEvent.set();
    return os::NO_ERROR;
  }
  if (control >= kFirstSendControl && control <= os::SERVICE_USER_CONTROL_LAST) {
    std::wstring message;
    {
      std::lock_guard<std::mutex> guard(g_lock);
      const std::size_t index = control - kFirstSendControl;
      if (index >= g_messages.size()) return ERROR_INVALID_PARAMETER;
      message = g_messages[index];
    }
    return sendToApp(message);
  }
  return os::NO_ERROR;
}

void serve() {
  for (;;) {
    os::PipeConnection connection;
    if (g_server.accept(connection) != ERROR_SUCCESS) return;
    std::vector<std::uint8_t> bytes;
    const DWORD read = connection.readMessage(bytes, ui_frame::kFrameBytes + 1);
    connection.close();
    if (read != ERROR_SUCCESS) continue;
    const ui_frame::Decoded decoded = ui_frame::decode(bytes.data(), bytes.size());
    if (!decoded.message) continue;
    record(text::wideToUtf8(*decoded.message));
    if (g_echo) sendToApp(L"echo");
  }
}

void serviceMain(DWORD argc, wchar_t** argv) {
  os::ServiceStatusHandle handle;
  if (os::registerServiceCtrlHandlerEx(argv[0], handler, nullptr, handle) != os::NO_ERROR) return;
  g_statusHandle = handle.value;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    for (DWORD i = 1; i < argc; ++i) g_messages.push_back(argv[i]);
  }
  std::thread server;
  if (!g_noPipe && os::PipeServer::create(kServicePipe, g_server) == ERROR_SUCCESS) server = std::thread(serve);
  report(os::SERVICE_RUNNING);
  g_stopEvent.wait(INFINITE);
  g_server.stop();
  if (server.joinable()) server.join();
  report(os::SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--record" && i + 1 < argc) {
      g_recordPath = argv[++i];
    } else if (option == "--echo") {
      g_echo = true;
    } else if (option == "--no-pipe") {
      g_noPipe = true;
    }
  }
  g_stopEvent = os::Event::create(true);
  static const wchar_t kName[] = L"WWAN Skerry Service";
  const os::ServiceTableEntry table[] = {{kName, serviceMain}, {nullptr, nullptr}};
  return static_cast<int>(os::startServiceCtrlDispatcher(table));
}
