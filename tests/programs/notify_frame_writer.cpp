// Test helper: waits until the file argv[1] exists (so the test can first note this process
// as the app), then writes one message of the kind argv[3] to the pipe named argv[2] and
// closes it:
//   good TEXT      a proper 256-byte frame of TEXT
//   short          100 bytes
//   long           300 bytes
//   unterminated   256 bytes of 'A' characters with no zero character
// Exits with 0, or the Win32 code of the step that failed. With NOTIFY_WRITER_STAY set in its
// environment it stays until the file argv[1] is gone again (at most a minute), so a server
// that checks who its client is finds the process still running.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/text_conversion.h"
#include "common/ui_frame.h"
#include "os/pipe.h"

int main(int argc, char** argv) {
  if (argc < 4) return static_cast<int>(ERROR_INVALID_PARAMETER);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::ifstream(argv[1]).good()) {
    if (std::chrono::steady_clock::now() > deadline) return static_cast<int>(ERROR_SEM_TIMEOUT);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::wstring name = text::utf8ToWide(argv[2]);
  const std::string kind = argv[3];
  std::vector<std::uint8_t> bytes;
  if (kind == "good" && argc > 4) {
    const ui_frame::Frame frame = ui_frame::encode(text::utf8ToWide(argv[4]));
    bytes.assign(frame.begin(), frame.end());
  } else if (kind == "short") {
    bytes.assign(100, 0);
    bytes[0] = 'x';
  } else if (kind == "long") {
    bytes.assign(300, 0);
    bytes[0] = 'x';
  } else if (kind == "unterminated") {
    for (int i = 0; i < 128; ++i) {
      bytes.push_back('A');
      bytes.push_back(0);
    }
  } else {
    return static_cast<int>(ERROR_INVALID_PARAMETER);
  }
  if (DWORD waited = os::waitNamedPipe(name, 5000); waited != ERROR_SUCCESS) return static_cast<int>(waited);
  os::PipeConnection connection;
  if (DWORD connected = os::connectPipe(name, connection); connected != ERROR_SUCCESS)
    return static_cast<int>(connected);
  if (DWORD written = connection.write(bytes.data(), bytes.size()); written != ERROR_SUCCESS)
    return static_cast<int>(written);
  connection.close();
  if (std::getenv("NOTIFY_WRITER_STAY") != nullptr) {
    while (std::ifstream(argv[1]).good() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}
