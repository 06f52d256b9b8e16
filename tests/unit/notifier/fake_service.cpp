/*
 * Runs a real helper program as the service through the test's service manager, so the app's pipe
 * and PID checks meet a separate process. The constructor builds the command line from the
 * options, creates and starts the service, and polls until it reports running. The destructor
 * stops the service, ends its process if it does not stop, removes it, and fails the test if the
 * process's logs contain sanitizer or runtime-error reports. send issues a custom control code,
 * and received reads the record file the helper writes, one line per message.
 */
#include "tests/unit/notifier/fake_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/text_conversion.h"
#include "os/process.h"
#include "os/service_command_line.h"
#include "tests/support/temp_install.h"

namespace notifier::test {

namespace {

constexpr auto kPollLimit = std::chrono::seconds(30);

// Calls condition every 10 ms until it is true or the 30-second kPollLimit has passed. The
// condition is checked before the deadline, so one that is already true returns at once.
template <typename Condition>
bool pollUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPollLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

FakeService::FakeService(const skerry::test::TempMachineRoot& machine, const Options& options)
    : recordPath_(machine.hostPath("fake-service-received.txt")), logFolder_(machine.hostPath("scm/log")) {
  EXPECT_EQ(os::ServiceManager::open(os::SC_MANAGER_ALL_ACCESS, manager_), ERROR_SUCCESS);
  os::ServiceConfig config;
  config.serviceName = L"WWAN Skerry Service";
  // The program path is quoted and the record path goes through quoteCommandLineArgument, so paths
  // containing spaces reach the helper as single arguments.
  config.binaryPathName = L"\"" + text::utf8ToWide(skerry::test::builtBinary("notifier_fake_service")) +
                          L"\" --record " + os::quoteCommandLineArgument(text::utf8ToWide(recordPath_));
  if (options.echo) config.binaryPathName += L" --echo";
  if (!options.servicePipe) config.binaryPathName += L" --no-pipe";
  // After a failed create, service_ stays unopened, so the destructor returns at once and
  // running() stays false.
  if (os::Service::create(manager_, config, os::SERVICE_ALL_ACCESS, service_) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot create the service";
    return;
  }
  // The messages are passed as start arguments, which is where the helper gets the texts that
  // send(i) writes.
  const DWORD started = service_.start(options.messages);
  EXPECT_EQ(started, ERROR_SUCCESS);
  // Only a successful start is polled; running_ means the manager reported SERVICE_RUNNING within
  // 30 seconds.
  running_ = started == ERROR_SUCCESS && pollUntil([&] {
               os::ServiceStatus status;
               return service_.queryStatus(status) == ERROR_SUCCESS && status.dwCurrentState == os::SERVICE_RUNNING;
             });
  EXPECT_TRUE(running_);
}

FakeService::~FakeService() {
  if (!service_.isOpen()) return;
  // The PID is read before stopping, while the service still has a process to report.
  const std::uint32_t pid = processId();
  os::ServiceStatus status;
  service_.control(os::SERVICE_CONTROL_STOP, status);
  const bool stopped = pollUntil([&] {
    os::ServiceStatus now;
    return service_.queryStatus(now) == ERROR_SUCCESS && now.dwCurrentState == os::SERVICE_STOPPED;
  });
  // A PID of 0 means the status query failed, so there is no process to end.
  if (!stopped && pid != 0) os::terminateProcess(pid, 1);
  service_.remove();
  // What the service process printed (its sanitizer reports land there) must be clean.
  std::error_code error;
  // The error_code overload keeps a missing log folder from throwing; the loop then does nothing.
  for (const auto& entry : std::filesystem::directory_iterator(logFolder_, error)) {
    const std::string log = skerry::test::readTextFile(entry.path().string());
    for (const char* report : {"Sanitizer", "runtime error:"})
      EXPECT_EQ(log.find(report), std::string::npos) << entry.path() << ":\n" << log;
  }
}

std::uint32_t FakeService::processId() const {
  os::ServiceStatusProcess status;
  return service_.queryStatusEx(status) == ERROR_SUCCESS ? status.dwProcessId : 0;
}

DWORD FakeService::send(std::size_t index) const {
  os::ServiceStatus status;
  // Custom control codes start at 128, so index 0 sends code 128; the header states that send(i)
  // writes messages[i].
  return service_.control(static_cast<DWORD>(128 + index), status);
}

std::vector<std::string> FakeService::received() const {
  std::vector<std::string> lines;
  const std::string text = skerry::test::readTextFile(recordPath_);
  std::size_t start = 0;
  // Splits on '\n'. A final line without a newline is still returned, and a trailing newline adds
  // no empty line: "a\n" gives just "a".
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool FakeService::waitForReceived(const std::string& message) const {
  return pollUntil([&] {
    for (const auto& line : received())
      if (line == message) return true;
    return false;
  });
}

}  // namespace notifier::test
