#pragma once
// A machine root with the notification channel's pieces laid out by code: a logged-on session
// of this process's user, a stand-in app (tests/programs/notify_fake_app) installed under the
// app's name in a program folder of the test's own, the service's pipe server on a pool of the
// test's own, and helpers to look at what the stand-in received.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/process.h"
#include "service/pool/worker_pool.h"
#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"

namespace skerry::test {

// The name of the user this test runs as (for a session whose app needs no user switch).
std::string currentUserName();

// Generous fail-safe bounds, never timed assertions (documented ms; scaled by the clock).
inline constexpr DWORD kSettleMs = 20000;

// Polls a condition with a bound of `boundMs` real milliseconds.
bool eventually(const std::function<bool()>& condition, int boundMs = 10000);

class NotifyFixture : public ::testing::Test {
 protected:
  NotifyFixture();
  ~NotifyFixture() override;

  // Session 1, active, on the console, of this process's user, with `environment`.
  void logOn(std::vector<std::string> environment = {});
  void allowUi(bool uiAllowed, bool allowCallUi);

  // The record file the stand-in app writes, and its lines so far.
  std::string recordPath() const { return machine_.hostPath("app-record.txt"); }
  std::string foreignRecordPath() const { return machine_.hostPath("foreign-record.txt"); }
  static std::vector<std::string> readLines(const std::string& path);
  // The session variables that configure the stand-in app.
  std::vector<std::string> appEnvironment(const std::string& mode = "serve") const;

  // Starts the stand-in directly: as "ModemSkerryNotification.exe" (asApp) or under its own
  // name (a foreign program), in the given mode, recording into `record`.
  os::Process startFakeApp(bool asApp, const std::string& mode, const std::string& record);
  // Starts a notify_frame_writer that writes once `gate` exists.
  os::Process startFrameWriter(const std::string& gate, const std::vector<std::string>& arguments);

  // Copies the built `program` under the app's name into <machine root>/drive_c/<folder>/ and
  // returns that folder ("C:\<folder>"). It is the installed app only once the test points
  // the app's folder there (SetNotificationAppFolder).
  std::wstring copyAsApp(const std::string& program, const std::string& folder);
  // Starts the program named like the app in `folder`, as `user` when given.
  os::Process startNamedLikeApp(const std::wstring& folder, std::vector<std::string> environment,
                                std::vector<std::wstring> arguments = {},
                                std::optional<std::string> user = std::nullopt);

  // Runs the service's pipe server on the fixture's pool while the worker "runs".
  void startPipeServer();
  void stopPipeServer();

  // Processes named like the app in this machine root.
  std::vector<std::uint32_t> appProcesses() const;

  TempMachineRoot machine_;
  TempInstall install_;
  std::unique_ptr<WorkerPool> pool_;
  std::vector<std::uint32_t> started_;
};

}  // namespace skerry::test
