#include "tests/unit/service_notify/notify_fixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/text_conversion.h"
#include "os/clock.h"
#include "os/file.h"
#include "os/session.h"
#include "service/flash/file_io.h"
#include "service/flash/ui_call_permission.h"
#include "service/notify/app_identity.h"
#include "service/notify/notify_ui.h"
#include "service/notify/pipe_server_control.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"

namespace skerry::test {

namespace fs = std::filesystem;

// Looks this process's uid up in /etc/passwd by matching the third colon-separated field: for uid
// 0, the line "root:x:0:0:..." gives "root". If no line matches it falls back to $USER, and it
// returns an empty name if the uid can't be read.
std::string currentUserName() {
  std::uint32_t uid = 0;
  if (!os::processUserId(os::currentProcessId(), uid)) return {};
  std::ifstream passwd("/etc/passwd");
  std::string line;
  while (std::getline(passwd, line)) {
    // name:password:uid:...
    std::stringstream fields(line);
    std::string name, password, id;
    if (std::getline(fields, name, ':') && std::getline(fields, password, ':') &&
        std::getline(fields, id, ':') && id == std::to_string(uid))
      return name;
  }
  const char* user = std::getenv("USER");
  return user ? user : "";
}

// The condition is checked before the deadline, so a condition that is already true returns true
// without sleeping. Otherwise it polls every 5 ms and returns false only when a check fails after
// the deadline has passed.
bool eventually(const std::function<bool()>& condition, int boundMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

NotifyFixture::NotifyFixture() : install_(machine_, {"notify_fake_app"}) {
  fs::rename(fs::path(install_.programDirHost()) / "notify_fake_app",
             fs::path(install_.programDirHost()) / "ModemSkerryNotification");
  SetNotificationAppFolder(install_.programDir());
  // Clears any app record and UI permission left over from an earlier test.
  g_dwUIProcessID = 0;
  RecordStartedNotificationApp({});
  allowUi(false, false);
}

NotifyFixture::~NotifyFixture() {
  // The pipe server and the UI sender are stopped before any process is killed.
  stopPipeServer();
  StopNotifyUiSender();
  for (std::uint32_t pid : started_) os::terminateProcess(pid, 0);
  // After the fixture's own children, any process found by the app's name is killed too, which
  // covers apps the service started itself.
  for (std::uint32_t pid : appProcesses()) os::terminateProcess(pid, 0);
  SetNotificationAppFolder(L"");
  g_dwUIProcessID = 0;
  RecordStartedNotificationApp({});
  allowUi(false, false);
}

void NotifyFixture::logOn(std::vector<std::string> environment) {
  os::SessionInfo session;
  session.id = 1;
  session.userName = currentUserName();
  session.state = os::SessionState::Active;
  session.console = true;
  session.environment = std::move(environment);
  // A fatal assertion here returns only from logOn, so the calling test keeps running after a
  // failure.
  ASSERT_FALSE(session.userName.empty());
  ASSERT_EQ(os::logonSession(session), ERROR_SUCCESS);
}

void NotifyFixture::allowUi(bool uiAllowed, bool allowCallUi) {
  UiCallPermission::instance().m_bUiAllowed = uiAllowed;
  UiCallPermission::instance().m_bAllowCallUi = allowCallUi;
}

std::vector<std::string> NotifyFixture::readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> NotifyFixture::appEnvironment(const std::string& mode) const {
  return {"NOTIFY_FAKE_RECORD=" + recordPath(), "NOTIFY_FAKE_MODE=" + mode};
}

os::Process NotifyFixture::startFakeApp(bool asApp, const std::string& mode,
                                        const std::string& record) {
  os::ProcessStartInfo info;
  // With asApp the renamed copy in the program folder is run; otherwise the built binary runs
  // under its own name.
  info.path = asApp ? install_.programDir() + L"\\ModemSkerryNotification"
                     : os::windowsPath(builtBinary("notify_fake_app"));
  info.environment = std::vector<std::string>{"NOTIFY_FAKE_RECORD=" + record,
                                              "NOTIFY_FAKE_MODE=" + mode};
  os::Process process;
  EXPECT_EQ(os::Process::start(info, process), ERROR_SUCCESS);
  started_.push_back(process.pid());
  return process;
}

os::Process NotifyFixture::startFrameWriter(const std::string& gate,
                                            const std::vector<std::string>& arguments) {
  os::ProcessStartInfo info;
  info.path = os::windowsPath(builtBinary("notify_frame_writer"));
  // The gate path always comes first, ahead of the caller's arguments.
  info.arguments.push_back(text::utf8ToWide(gate));
  for (const std::string& argument : arguments) info.arguments.push_back(text::utf8ToWide(argument));
  os::Process process;
  EXPECT_EQ(os::Process::start(info, process), ERROR_SUCCESS);
  started_.push_back(process.pid());
  return process;
}

std::wstring NotifyFixture::copyAsApp(const std::string& program, const std::string& folder) {
  const fs::path hostFolder = fs::path(machine_.hostPath("drive_c")) / folder;
  fs::create_directories(hostFolder);
  fs::copy_file(builtBinary(program), hostFolder / "ModemSkerryNotification",
                fs::copy_options::overwrite_existing);
  return L"C:\\" + text::utf8ToWide(folder);
}

os::Process NotifyFixture::startNamedLikeApp(const std::wstring& folder,
                                             std::vector<std::string> environment,
                                             std::vector<std::wstring> arguments,
                                             std::optional<std::string> user) {
  os::ProcessStartInfo info;
  info.path = folder + L"\\ModemSkerryNotification";
  info.environment = std::move(environment);
  info.arguments = std::move(arguments);
  info.userName = std::move(user);
  os::Process process;
  EXPECT_EQ(os::Process::start(info, process), ERROR_SUCCESS);
  started_.push_back(process.pid());
  return process;
}

void NotifyFixture::startPipeServer() {
  pool_ = std::make_unique<WorkerPool>(2, 4);
  // The worker is marked running before the server task is submitted; stopPipeServer clears the
  // mark before it asks the server to stop.
  SkerrySvcWork::getInstance()->m_bRunning = true;
  ASSERT_EQ(pool_->Submit(CFileIo::CreatePipeServer, nullptr, nullptr, 1), 1);
  // Waits up to the default 10000 ms for the server to report that it is running.
  ASSERT_TRUE(eventually([] { return IsNotificationPipeServerRunning(); }));
}

void NotifyFixture::stopPipeServer() {
  SkerrySvcWork::getInstance()->m_bRunning = false;
  EXPECT_TRUE(StopNotificationPipeServer(kSettleMs));
  if (pool_) {
    EXPECT_TRUE(pool_->Stop(kSettleMs));
  }
  // The pool is released even when Stop reports a failure, so a second call finds no pool.
  pool_.reset();
}

std::vector<std::uint32_t> NotifyFixture::appProcesses() const {
  return os::findProcessesByName(kNotificationAppExe);
}

}  // namespace skerry::test
