/*
 * Test fixture for service tests: it opens a service manager with full access, builds the test
 * service's command line around a per-test record file, and keeps the names of services it created
 * or was told to track. Tests create or open services, start them, then poll a service's state or
 * the record file through pollUntil, which gives up after a fixed bound. On teardown, each tracked
 * service that still reports a process id has that process terminated. Then every file in the
 * machine root's "scm/log" directory is checked for sanitizer reports.
 */
#include "tests/unit/os_service/service_fixture.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/text_conversion.h"
#include "os/process.h"
#include "os/service_command_line.h"
#include "tests/support/temp_install.h"

namespace skerry::test {

namespace {

// Fail-safe bound of the polls: far beyond what a healthy run needs.
constexpr auto kPollLimit = std::chrono::seconds(30);
// Polls every 10 ms, so the 30 s limit allows about 3000 checks.
constexpr auto kPollSlice = std::chrono::milliseconds(10);

// Evaluates the condition before the first sleep, so an already-true condition returns at once.
// The deadline is checked only after a failed check, so the condition runs at least once even if
// the clock has already passed the limit.
template <typename Condition>
bool pollUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPollLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollSlice);
  }
  return true;
}

}  // namespace

// Empty lines between feeds are kept, and text after the last feed is kept without one. A trailing
// feed adds no empty entry. For example, "a\n\nb" gives {"a","","b"} and "a\n" gives {"a"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

ServiceFixture::ServiceFixture() {
  // EXPECT rather than ASSERT: a failed open is recorded, and the test body still runs with
  // manager_ not open.
  EXPECT_EQ(os::ServiceManager::open(os::SC_MANAGER_ALL_ACCESS, manager_), ERROR_SUCCESS);
}

ServiceFixture::~ServiceFixture() {
  // A name that no longer opens, or has no process id, is skipped. This covers a failed create, a
  // deleted service, or a stopped one.
  for (const auto& name : tracked_) {
    os::Service service;
    os::ServiceStatusProcess status;
    if (os::Service::open(manager_, name, os::SERVICE_QUERY_STATUS, service) == ERROR_SUCCESS &&
        service.queryStatusEx(status) == ERROR_SUCCESS && status.dwProcessId != 0) {
      os::Process process;
      if (os::Process::open(status.dwProcessId, process) == ERROR_SUCCESS) {
        // Ends the process with exit code 1 and waits up to 10 s for it to go.
        process.terminate(1);
        process.wait(10000);
      }
    }
  }
  std::error_code error;
  const std::string logs = machine_.hostPath("scm/log");
  // The error_code overload means a missing log directory yields no entries instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(logs, error)) {
    const std::string log = readTextFile(entry.path().string());
    // A hit fails the test with the log's path and its full text.
    for (const char* report : {"Sanitizer", "runtime error:"})
      EXPECT_EQ(log.find(report), std::string::npos) << entry.path() << ":\n" << log;
  }
}

std::wstring ServiceFixture::serviceCommandLine(const std::vector<std::wstring>& options) const {
  // The binary path gets plain surrounding quotes. The record path and every option go through
  // quoteCommandLineArgument.
  std::wstring line = L"\"" + text::utf8ToWide(builtBinary("skerry_test_service")) + L"\" --record " +
                      os::quoteCommandLineArgument(text::utf8ToWide(recordPath()));
  for (const auto& option : options) line += L" " + os::quoteCommandLineArgument(option);
  return line;
}

std::vector<std::string> ServiceFixture::recordLines() const { return lines(readTextFile(recordPath())); }

os::Service ServiceFixture::create(const std::wstring& name, const std::wstring& binaryPath,
                                   const std::vector<std::wstring>& dependencies) {
  os::ServiceConfig config;
  config.serviceName = name;
  config.binaryPathName = binaryPath;
  config.dependencies = dependencies;
  os::Service service;
  EXPECT_EQ(os::Service::create(manager_, config, os::SERVICE_ALL_ACCESS, service), ERROR_SUCCESS)
      << text::wideToUtf8(name);
  // The name is tracked even when creation failed; teardown then finds nothing to open and skips
  // it.
  tracked_.push_back(name);
  return service;
}

os::Service ServiceFixture::open(const std::wstring& name, DWORD access) {
  os::Service service;
  EXPECT_EQ(os::Service::open(manager_, name, access, service), ERROR_SUCCESS) << text::wideToUtf8(name);
  return service;
}

bool ServiceFixture::waitForState(const os::Service& service, DWORD state) {
  return pollUntil([&] {
    os::ServiceStatus status;
    // A failed status query counts as not yet there, so polling goes on until the deadline.
    return service.queryStatus(status) == ERROR_SUCCESS && status.dwCurrentState == state;
  });
}

bool ServiceFixture::waitForRecordLine(const std::string& line) {
  return pollUntil([&] {
    // Rereads the whole record file on every poll and matches whole lines exactly.
    for (const auto& seen : recordLines())
      if (seen == line) return true;
    return false;
  });
}

}  // namespace skerry::test
