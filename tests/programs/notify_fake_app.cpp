// Test helper: plays the notification app's side of the two pipes, configured by its
// environment (so a test also sees that the session's environment reached it):
//   NOTIFY_FAKE_RECORD  file that gets one line per event: "args <words>" at start, then each
//                       message received on the app's pipe, "dropped" for a malformed frame
//   NOTIFY_FAKE_MODE    "serve" (default): create the app's pipe and record what arrives;
//                       "hello": the same, and first send "UI START" to the service's pipe;
//                       "silent": never create the pipe;
//                       "mute": connect to the service's pipe, record "connected" and send
//                       nothing until killed
//   NOTIFY_FAKE_PIPE_DELAY_MS  (optional) documented ms, scaled, to wait before creating the
//                       app's pipe, as a slow start would
// Ends after "Close APP", when killed, or after two minutes.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/text_conversion.h"
#include "common/ui_frame.h"
#include "os/clock.h"
#include "os/pipe.h"

namespace {

const wchar_t kAppPipe[] = L"\\\\.\\pipe\\SkerryNotificationPipe";
const wchar_t kServicePipe[] = L"\\\\.\\pipe\\SkerryServicePipe";

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void record(const std::string& line) {
  const std::string path = variable("NOTIFY_FAKE_RECORD");
  if (path.empty()) return;
  std::ofstream out(path, std::ios::app);
  out << line << "\n";
}

void sendToService(const std::wstring& message) {
  if (os::waitNamedPipe(kServicePipe, 5000) != ERROR_SUCCESS) return;
  os::PipeConnection connection;
  if (os::connectPipe(kServicePipe, connection) != ERROR_SUCCESS) return;
  const ui_frame::Frame frame = ui_frame::encode(message);
  connection.write(frame.data(), frame.size());
  connection.close();
}

}  // namespace

int main(int argc, char** argv) {
  std::string words;
  for (int i = 1; i < argc; ++i) words += std::string(i > 1 ? " " : "") + argv[i];
  record("args " + words);
  const std::string mode = variable("NOTIFY_FAKE_MODE");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  if (mode == "mute") {
    os::PipeConnection connection;
    if (os::waitNamedPipe(kServicePipe, 5000) == ERROR_SUCCESS &&
        os::connectPipe(kServicePipe, connection) == ERROR_SUCCESS)
      record("connected");
    while (std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
  }
  if (mode == "silent") {
    while (std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
  }
  if (const std::string delay = variable("NOTIFY_FAKE_PIPE_DELAY_MS"); !delay.empty())
    os::sleepMs(static_cast<DWORD>(std::stoul(delay)));
  os::PipeServer server;
  if (DWORD created = os::PipeServer::create(kAppPipe, server); created != ERROR_SUCCESS) {
    record("pipe failed " + std::to_string(created));
    return static_cast<int>(created);
  }
  std::thread watchdog([&server, deadline] {
    while (std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.stop();
  });
  watchdog.detach();
  if (mode == "hello") sendToService(L"UI START");
  os::PipeConnection connection;
  std::vector<std::uint8_t> bytes;
  while (server.accept(connection) == ERROR_SUCCESS) {
    const DWORD read = connection.readMessage(bytes, 512);
    connection.close();
    if (read == ERROR_BROKEN_PIPE) continue;  // a pipe test
    const ui_frame::Decoded decoded = ui_frame::decode(bytes.data(), bytes.size());
    if (read != ERROR_SUCCESS || !decoded.message) {
      record("dropped");
      continue;
    }
    record(text::wideToUtf8(*decoded.message));
    if (*decoded.message == L"Close APP") break;
  }
  std::_Exit(0);  // the watchdog may still sleep
}
