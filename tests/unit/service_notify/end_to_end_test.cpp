// End to end on the host: the service's side of the channel (this test program, started again
// by the machine's service manager as "WWAN Skerry Service", so the app accepts it) starts the
// real notification app in a logged-on session on an Xvfb display and shows a flash's messages;
// the test takes a screenshot at 45% and looks for the progress bar in it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/text_conversion.h"
#include "os/clock.h"
#include "os/library.h"
#include "os/machine.h"
#include "os/pipe.h"
#include "os/process.h"
#include "os/service.h"
#include "os/service_dispatcher.h"
#include "os/session.h"
#include "service/flash/file_io.h"
#include "service/flash/ui_call_permission.h"
#include "service/notify/notify_ui.h"
#include "service/notify/pipe_server_control.h"
#include "service/pool/worker_pool.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/temp_install.h"
#include "tests/unit/service_notify/notify_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kServiceName[] = L"WWAN Skerry Service";
constexpr char kXvfb[] = "/usr/bin/Xvfb";
constexpr char kImport[] = "/usr/bin/import";
// The progress bar is 350 pixels wide.
constexpr int kBarWidth = 350;

// Files through which the two processes meet, in the machine root.
std::string meetingFile(const std::string& name) { return os::machineRoot() + "/e2e-" + name; }

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path + ".tmp");
  out << text;
  out.close();
  fs::rename(path + ".tmp", path);
}

bool waitForFile(const std::string& path, int boundMs) {
  return skerry::test::eventually([&] { return fs::exists(path); }, boundMs);
}

// ---- The service's side, run inside the service process ----

std::atomic<std::uintptr_t> g_status{0};

void report(DWORD state) {
  os::ServiceStatus status;
  status.dwServiceType = os::SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == os::SERVICE_RUNNING ? os::SERVICE_ACCEPT_STOP : 0;
  os::setServiceStatus(os::ServiceStatusHandle{g_status.load()}, status);
}

DWORD handler(DWORD control, DWORD, void*, void*) {
  if (control == os::SERVICE_CONTROL_STOP) report(os::SERVICE_STOPPED);
  return ERROR_SUCCESS;
}

void runScenario(const std::wstring& appFolder) {
  std::ofstream trail(meetingFile("trail"), std::ios::app);
  SetNotificationAppFolder(appFolder);
  UiCallPermission::instance().m_bUiAllowed = true;
  UiCallPermission::instance().m_bAllowCallUi = true;
  SkerrySvcWork::getInstance()->m_bRunning = true;
  WorkerPool::instance().Submit(CFileIo::CreatePipeServer, nullptr, nullptr, 1);

  NotifyUi(L"Preparing...");  // starts the app
  trail << "started " << g_dwUIProcessID.load() << std::endl;
  // The window takes longer to come up than the scaled start-up checks wait.
  const bool pipeUp = skerry::test::eventually(
      [] { return os::waitNamedPipe(kNotificationPipeName, 0) == ERROR_SUCCESS; }, 60000);
  trail << "pipe " << pipeUp << std::endl;
  NotifyUi(L"Preparing...");
  NotifyUi(L"45% complete");
  writeFile(meetingFile("at45"), std::to_string(g_dwUIProcessID.load()));
  waitForFile(meetingFile("shot-taken"), 60000);
  NotifyUi(L"Update complete!");
  os::sleepMs(500);
  const std::uint32_t app = g_dwUIProcessID.load();
  NotifyUi(L"Close APP");
  os::Process process;
  DWORD ended = WAIT_FAILED;
  if (app != 0 && os::Process::open(app, process) == ERROR_SUCCESS) ended = process.wait(60000);
  trail << "app ended " << (ended == WAIT_OBJECT_0) << std::endl;
  SkerrySvcWork::getInstance()->m_bRunning = false;
  StopNotificationPipeServer();
  writeFile(meetingFile("done"), ended == WAIT_OBJECT_0 ? "exited" : "running");
}

void serviceMain(DWORD argc, wchar_t** argv) {
  os::ServiceStatusHandle handle;
  if (os::registerServiceCtrlHandlerEx(kServiceName, handler, nullptr, handle) != ERROR_SUCCESS) return;
  g_status = handle.value;
  report(os::SERVICE_RUNNING);
  runScenario(argc > 1 ? argv[1] : L"");
  report(os::SERVICE_STOPPED);
}

// Run only by the service manager (the outer test names it on the command line).
TEST(NotifyEndToEndService, DISABLED_ServiceSide) {
  const os::ServiceTableEntry table[] = {{kServiceName, serviceMain}, {nullptr, nullptr}};
  EXPECT_EQ(os::startServiceCtrlDispatcher(table), ERROR_SUCCESS);
}

// ---- The screenshot ----

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// A binary PPM (P6, maxval 255) as ImageMagick writes it.
bool readPpm(const std::string& path, Image& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> image.width >> image.height >> maxval;
  if (magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0) return false;
  in.get();
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
  return in.gcount() == static_cast<std::streamsize>(image.rgb.size());
}

// The theme's accent fills the bar: clearly blue, whatever its exact shade.
bool isFill(const std::uint8_t* p) { return p[2] >= 150 && p[2] >= p[0] + 60 && p[2] >= p[1] + 20; }

// The longest horizontal run of fill-coloured pixels in the image.
int longestFillRun(const Image& image) {
  int longest = 0;
  for (int y = 0; y < image.height; ++y) {
    int run = 0;
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      run = isFill(p) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

// ---- The outer test ----

class Xvfb {
 public:
  Xvfb() {
    for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
      const int number = 300 + static_cast<int>((os::currentProcessId() + attempt * 37) % 500);
      if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
      os::ProcessStartInfo info;
      info.path = text::utf8ToWide(kXvfb);
      info.arguments = {L":" + std::to_wstring(number), L"-screen", L"0", L"1024x768x24", L"-nolisten", L"tcp"};
      if (os::Process::start(info, process_) != ERROR_SUCCESS) continue;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      if (skerry::test::eventually([&] { return fs::exists(socket) || process_.wait(0) == WAIT_OBJECT_0; }, 20000) &&
          process_.wait(0) != WAIT_OBJECT_0)
        display_ = ":" + std::to_string(number);
    }
  }
  ~Xvfb() {
    if (process_.valid()) {
      process_.terminate(0);
      process_.wait(10000);
    }
  }
  const std::string& display() const { return display_; }

 private:
  os::Process process_;
  std::string display_;
};

TEST(NotifyEndToEnd, TheServiceStartsTheAppWhichShowsProgressAndClosesAfterCloseApp) {
  if (!fs::exists(kXvfb)) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(fs::exists(kImport)) << "ImageMagick's import is needed for the screenshot";
  ASSERT_TRUE(fs::exists(skerry::test::builtBinary("ModemSkerryNotification")));
  skerry::test::TempMachineRoot machine;
  skerry::test::ScaledClock clock(0.2);
  Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "no free X display";

  os::SessionInfo session{1, skerry::test::currentUserName(), os::SessionState::Active, true,
                          {"DISPLAY=" + xvfb.display()}};
  ASSERT_EQ(os::logonSession(session), ERROR_SUCCESS);
  skerry::test::TempInstall install(machine, {"ModemSkerryNotification"});

  os::ServiceManager manager;
  ASSERT_EQ(os::ServiceManager::open(os::SC_MANAGER_ALL_ACCESS, manager), ERROR_SUCCESS);
  os::ServiceConfig config;
  config.serviceName = kServiceName;
  config.binaryPathName = L"\"" + os::currentExecutablePath() +
                          L"\" --gtest_filter=NotifyEndToEndService.DISABLED_ServiceSide"
                          L" --gtest_also_run_disabled_tests";
  os::Service service;
  ASSERT_EQ(os::Service::create(manager, config, os::SERVICE_ALL_ACCESS, service), ERROR_SUCCESS);
  ASSERT_EQ(service.start({install.programDir()}), ERROR_SUCCESS);

  const bool at45 = waitForFile(meetingFile("at45"), 90000);
  std::string shotError;
  int run = -1;
  if (at45) {
    // Let the window draw the new value, then take the screen as it is.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string shot = machine.hostPath("at45.ppm");
    os::ProcessStartInfo info;
    info.path = text::utf8ToWide(kImport);
    info.arguments = {L"-display", text::utf8ToWide(xvfb.display()), L"-window", L"root", L"-depth", L"8",
                      text::utf8ToWide(shot)};
    os::Process import;
    DWORD code = 1;
    if (os::Process::start(info, import) == ERROR_SUCCESS && import.wait(60000) == WAIT_OBJECT_0)
      import.exitCode(code);
    Image image;
    if (code == 0 && readPpm(shot, image)) {
      run = longestFillRun(image);
    } else
      shotError = "screenshot failed";
  }
  writeFile(meetingFile("shot-taken"), "yes");
  const bool done = waitForFile(meetingFile("done"), 90000);

  std::ifstream trail(meetingFile("trail"));
  const std::string trailText((std::istreambuf_iterator<char>(trail)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(at45) << trailText;
  EXPECT_TRUE(shotError.empty()) << shotError;
  EXPECT_GE(run, kBarWidth * 30 / 100) << "progress fill run " << run;
  EXPECT_LE(run, kBarWidth * 60 / 100) << "progress fill run " << run;
  ASSERT_TRUE(done) << trailText;
  std::ifstream doneFile(meetingFile("done"));
  std::string outcome;
  doneFile >> outcome;
  EXPECT_EQ(outcome, "exited") << trailText;

  // The app's own log shows each message it parsed.
  std::ifstream log(install.programHost("SkerryNotification.log"));
  const std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  for (const char* message : {"Preparing...", "45% complete", "Update complete!", "Close APP"})
    EXPECT_NE(logText.find(std::string("Parser message: ") + message), std::string::npos) << message;

  // The service reports stopped once its scenario is over.
  for (int i = 0; i < 200; ++i) {
    os::ServiceStatus status;
    if (service.queryStatus(status) == ERROR_SUCCESS && status.dwCurrentState == os::SERVICE_STOPPED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace
