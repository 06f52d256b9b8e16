#pragma once
// Runs the built skerry-machine as a separate process of the test's machine root and collects
// what it printed (through its --stdout/--stderr options, since a process is started without
// a shell).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "common/win32_types.h"
#include "os/process.h"
#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"

namespace skerry::test {

struct ToolResult {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

inline std::wstring widen(const std::string& utf8) { return text::utf8ToWide(utf8); }

inline DWORD startTool(const std::vector<std::wstring>& args, os::Process& process) {
  os::ProcessStartInfo info;
  info.path = widen(builtBinary("skerry-machine"));
  info.arguments = args;
  return os::Process::start(info, process);
}

// Runs "skerry-machine ARGS..." to its end (a minute at most, as a fail-safe).
inline ToolResult runTool(const TempMachineRoot& root, const std::vector<std::wstring>& args) {
  static std::atomic<int> counter{0};
  const std::string base = root.hostPath("tool-run-" + std::to_string(counter++));
  std::vector<std::wstring> full = {L"--stdout", widen(base + ".out"), L"--stderr",
                                    widen(base + ".err")};
  full.insert(full.end(), args.begin(), args.end());
  ToolResult result;
  os::Process process;
  DWORD started = startTool(full, process);
  if (started != ERROR_SUCCESS) {
    ADD_FAILURE() << "skerry-machine did not start: " << started;
    return result;
  }
  if (process.wait(60000) != WAIT_OBJECT_0) {
    process.terminate(1);
    process.wait(10000);
    ADD_FAILURE() << "skerry-machine did not end within a minute";
  }
  process.exitCode(result.exitCode);
  result.out = readTextFile(base + ".out");
  result.err = readTextFile(base + ".err");
  return result;
}

// The text split at line feeds; a last line without one is kept.
inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

}  // namespace skerry::test
