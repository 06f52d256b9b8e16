// Test helper: a tool the image-matching library starts in the user's session. It answers
// through its exit code only, so it needs no write access to the machine root:
//   exit N             exits with N
//   env NAME VALUE     exits 0 when the variable holds the value, else 1
//   user               exits 0 when it runs as a user other than root, else 1
//   sleep              sleeps 20 s (real time), for the wait's time-out
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "os/machine.h"
#include "os/process.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "env" && argc == 4) return os::environmentVariable(argv[2]) == argv[3] ? 0 : 1;
  if (mode == "user") {
    std::uint32_t uid = 0;
    return os::processUserId(os::currentProcessId(), uid) && uid != 0 ? 0 : 1;
  }
  if (mode == "sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    return 0;
  }
  return 2;
}
