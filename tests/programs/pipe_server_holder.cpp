// Test helper: creates the pipe server named argv[1] and serves it, dropping each message,
// until it is killed (at most two minutes). Exits with the Win32 code when creation fails.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/pipe.h"

int main(int argc, char** argv) {
  if (argc != 2) return static_cast<int>(ERROR_INVALID_PARAMETER);
  const std::string ascii = argv[1];
  os::PipeServer server;
  if (DWORD created = os::PipeServer::create(std::wstring(ascii.begin(), ascii.end()), server);
      created != ERROR_SUCCESS)
    return static_cast<int>(created);

  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> guard(lock);
    if (!done.wait_for(guard, std::chrono::minutes(2), [&] { return finished; })) server.stop();
  });
  os::PipeConnection connection;
  std::vector<std::uint8_t> message;
  while (server.accept(connection) == ERROR_SUCCESS) {
    connection.readMessage(message, 4096);
    connection.close();
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
  }
  done.notify_all();
  watchdog.join();
  return 0;
}
