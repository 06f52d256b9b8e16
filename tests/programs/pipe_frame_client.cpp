// Test helper: writes one 256-byte frame (argv[2] as UTF-16LE, zero padded) to the pipe named
// argv[1], the way the app writes to the service, and closes it. Exits with 0, or the Win32
// code of the step that failed.
#include <cstdint>
#include <string>
#include <vector>

#include "os/pipe.h"

namespace {
std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return static_cast<int>(ERROR_INVALID_PARAMETER);
  const std::wstring name = widen(argv[1]);
  if (DWORD waited = os::waitNamedPipe(name, 5000); waited != ERROR_SUCCESS) return static_cast<int>(waited);
  std::vector<std::uint8_t> frame(256, 0);
  const std::string text = argv[2];
  for (std::size_t i = 0; i < text.size() && 2 * i + 1 < frame.size() - 2; ++i)
    frame[2 * i] = static_cast<std::uint8_t>(text[i]);
  os::PipeConnection connection;
  if (DWORD connected = os::connectPipe(name, connection); connected != ERROR_SUCCESS)
    return static_cast<int>(connected);
  if (DWORD written = connection.write(frame.data(), frame.size()); written != ERROR_SUCCESS)
    return static_cast<int>(written);
  connection.close();
  return 0;
}
