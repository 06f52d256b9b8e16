// A small library built like ImageMatchLib (the os layer linked in, only its entry points
// exported) that starts programs, so the tests can unload it after it ran a child.
#include <cstdint>
#include <string>

#include "os/process.h"

namespace {

os::ProcessStartInfo programInfo(const char* path, const char* argument1, const char* argument2) {
  os::ProcessStartInfo info;
  const std::string narrow = path;
  info.path.assign(narrow.begin(), narrow.end());
  for (const char* argument : {argument1, argument2}) {
    if (!argument) continue;
    const std::string text = argument;
    info.arguments.emplace_back(text.begin(), text.end());
  }
  return info;
}

}  // namespace

// Runs the program and waits for it, as the library runs a tool: its exit code, or 0xFFFFFFFF
// when it did not start or end within the wait.
extern "C" [[gnu::visibility("default")]] std::uint32_t skerryTestRunTool(const char* path, const char* argument1,
                                                                           const char* argument2,
                                                                           std::uint32_t waitMs) {
  os::Process process;
  if (os::Process::start(programInfo(path, argument1, argument2), process) != ERROR_SUCCESS) return 0xFFFFFFFF;
  DWORD code = 0xFFFFFFFF;
  if (process.wait(waitMs) != WAIT_OBJECT_0 || process.exitCode(code) != ERROR_SUCCESS) return 0xFFFFFFFF;
  return code;
}

// Starts the program and drops its handle at once, as a tool that outlived the wait is left:
// its process id, 0 when it did not start.
extern "C" [[gnu::visibility("default")]] std::uint32_t skerryTestStartTool(const char* path, const char* argument1,
                                                                             const char* argument2) {
  os::Process process;
  if (os::Process::start(programInfo(path, argument1, argument2), process) != ERROR_SUCCESS) return 0;
  return process.pid();
}
