// The real ModemSkerryNotification program: without a display, and in a real window on a
// virtual X server, driven through its pipe by the registered service.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/text_conversion.h"
#include "os/machine.h"
#include "os/process.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/temp_install.h"
#include "tests/unit/notifier/fake_service.h"
#include "tests/unit/notifier/notifier_fakes.h"

namespace {

namespace fs = std::filesystem;
using notifier::test::FakeService;

// The program's file name, used both to install it and to locate it and its log beside it.
constexpr const char* kProgram = "ModemSkerryNotification";
// The virtual screen size. It is passed to the X server and used by filledFraction to find the
// window anchored at the bottom right.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// The condition is checked before any sleep, so a condition that already holds returns at once.
// The function returns false once 30 s of steady-clock time have passed, and slice sets how often
// the condition is checked again.
template <typename Condition>
bool pollUntil(Condition condition, std::chrono::milliseconds slice = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(slice);
  }
  return true;
}

// The environment of the window program: only what it needs (the program carries the
// sanitizer suppressions for GTK itself).
std::vector<std::string> windowEnvironment(const std::string& display) {
  // An empty display leaves DISPLAY unset entirely; the no-display test relies on this.
  std::vector<std::string> environment = {"NO_AT_BRIDGE=1", "GDK_BACKEND=x11"};
  if (!display.empty()) environment.push_back("DISPLAY=" + display);
  // Only these variables pass through from the test's own environment, and only when they are
  // non-empty. Everything else is withheld from the program.
  for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const std::string value = os::environmentVariable(name);
    if (!value.empty()) environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

// A virtual X server on a display number no other server holds.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    // Deriving the base from the process id spreads concurrent runs over displays 300 to 699. With
    // pid 1234 the base is 300 + 34 = 334, and up to 40 numbers, 334 to 373, are tried.
    const int base = 300 + static_cast<int>(os::currentProcessId() % 400);
    for (int attempt = 0; attempt < 40 && display_.empty(); ++attempt) {
      const int number = base + attempt;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      // An existing socket or lock file means another server holds that number.
      if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
      os::ProcessStartInfo info;
      info.path = L"/usr/bin/Xvfb";
      info.arguments = {L":" + std::to_wstring(number), L"-screen", L"0",
                        std::to_wstring(kScreenWidth) + L"x" + std::to_wstring(kScreenHeight) + L"x24",
                        L"-nolisten", L"tcp"};
      os::Process server;
      // If the server cannot even be launched, the constructor returns with an empty display,
      // which the test treats as a failure.
      if (os::Process::start(info, server) != ERROR_SUCCESS) return;
      DWORD code = 0;
      // Waits until the socket appears or the server has stopped, either because its exit code
      // cannot be read or because it is no longer STILL_ACTIVE.
      const bool up = pollUntil([&] { return fs::exists(socket) || server.exitCode(code) != ERROR_SUCCESS || code != os::STILL_ACTIVE; });
      // pollUntil also returns true when the server died, so both the socket and a still-running
      // server are checked again before the number is accepted.
      if (up && fs::exists(socket) && server.exitCode(code) == ERROR_SUCCESS && code == os::STILL_ACTIVE) {
        server_ = std::move(server);
        display_ = ":" + std::to_string(number);
      } else {
        // A server that failed to come up is killed and the next number is tried. The loop stops
        // as soon as display_ is set.
        server.terminate(1);
        server.wait(5000);
      }
    }
  }
  // Only a server that was kept is stopped, with a bounded wait for it to exit.
  ~VirtualDisplay() {
    if (server_.valid()) {
      server_.terminate(0);
      server_.wait(10000);
    }
  }
  const std::string& display() const { return display_; }

 private:
  os::Process server_;
  std::string display_;
};

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // Pixels are stored row by row at 3 bytes each. For example, (2, 1) in a 4-pixel-wide image
  // starts at byte (1*4 + 2)*3 = 18.
  const unsigned char* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// A binary PPM (P6) as ImageMagick writes it.
bool readPpm(const std::string& path, Image& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  // Reads the text header fields: magic, width, height and maximum value. Only P6 with a maximum
  // of 255, one byte per channel, is accepted.
  if (!(in >> magic >> image.width >> image.height >> maxValue) || magic != "P6" || maxValue != 255) return false;
  // Skips the single whitespace byte that separates the header from the pixel data.
  in.get();
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
  // A file shorter than the header promises yields false.
  return static_cast<std::size_t>(in.gcount()) == image.rgb.size();
}

// How much of the progress bar's width (350 pixels at (21, 85) in the window, which sits at
// the bottom right of the screen) is filled: the widest run of the theme's accent colour.
double filledFraction(const Image& image) {
  // The bar's left edge is 1024 - 401 + 21 = 644 on screen, and its top is 768 - 151 + 85 = 702.
  const int left = kScreenWidth - 401 + 21;
  const int top = kScreenHeight - 151 + 85;
  int widest = 0;
  // Scans 20 rows of the bar, clipped to the image bounds.
  for (int y = top; y < top + 20 && y < image.height; ++y) {
    int run = 0;
    for (int x = left; x < left + 350 && x < image.width; ++x) {
      const unsigned char* p = image.at(x, y);
      // In RGB order p[2] is blue. The accent test requires strong blue that also exceeds red by
      // more than 60.
      const bool accent = p[2] > 150 && p[2] > p[0] + 60;
      // A pixel outside the accent colour resets the run, so the result is the longest unbroken
      // stretch, not a total count.
      run = accent ? run + 1 : 0;
      widest = std::max(widest, run);
    }
  }
  // For example, a widest run of 157 pixels gives 157 / 350 ≈ 0.449, inside the 0.40 to 0.50
  // window the test accepts for 45%.
  return widest / 350.0;
}

bool screenshot(const std::string& display, const std::string& path) {
  os::ProcessStartInfo info;
  info.path = L"/usr/bin/import";
  // Captures the whole root window at 8 bits per channel. The output format follows the file name,
  // which the test gives a .ppm extension.
  info.arguments = {L"-display", text::utf8ToWide(display), L"-window", L"root", L"-depth", L"8", text::utf8ToWide(path)};
  os::Process import;
  if (os::Process::start(info, import) != ERROR_SUCCESS) return false;
  // code starts at 1 so that an exit code that was never read cannot pass as success.
  DWORD code = 1;
  // Waits without a bound. Success requires that the wait ends, the exit code can be read, and
  // that code is zero.
  return import.wait(INFINITE) == WAIT_OBJECT_0 && import.exitCode(code) == ERROR_SUCCESS && code == 0;
}

// With DISPLAY unset, the program must exit with code 1 and leave exactly one log entry saying
// why.
TEST(NotifierProgram, WithoutADisplayItLogsWhyAndExitsWithAnError) {
  skerry::test::TempMachineRoot machine;
  skerry::test::TempInstall install(machine, {kProgram});
  os::ProcessStartInfo info;
  info.path = text::utf8ToWide(install.programHost(kProgram));
  info.environment = windowEnvironment("");
  os::Process app;
  ASSERT_EQ(os::Process::start(info, app), ERROR_SUCCESS);
  // Bounded wait, so a program that hangs fails the test instead of blocking it.
  ASSERT_EQ(app.wait(60000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_EQ(app.exitCode(code), ERROR_SUCCESS);
  EXPECT_EQ(code, 1u);
  const auto entries = notifier::test::logEntries(install.programHost("SkerryNotification.log"));
  EXPECT_EQ(entries, std::vector<std::string>{
                         "wWinMain: Cannot open the display \"(DISPLAY is not set)\": no window can be shown, exiting"});
}

// The service sends one message at a time and waits for the program to log each one, so the order
// of handling is fixed. The bar is checked on screen while at 45%.
TEST(NotifierProgram, ShowsProgressInARealWindowAndClosesAfterCloseApp) {
  // Without the virtual X server binary the test is skipped rather than failed.
  if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no /usr/bin/Xvfb";
  skerry::test::TempMachineRoot machine;
  skerry::test::ScaledClock clock(0.1);
  skerry::test::TempInstall install(machine, {kProgram});
  VirtualDisplay display;
  ASSERT_FALSE(display.display().empty()) << "no virtual X server could start";
  // send(i) delivers messages[i]: 0 is "Preparing...", 1 is "45% complete", 2 is "Update
  // complete!" and 3 is "Close APP".
  FakeService service(machine, {.echo = true,
                                .servicePipe = true,
                                .messages = {L"Preparing...", L"45% complete", L"Update complete!", L"Close APP"}});
  ASSERT_TRUE(service.running());

  os::ProcessStartInfo info;
  info.path = text::utf8ToWide(install.programHost(kProgram));
  info.environment = windowEnvironment(display.display());
  os::Process app;
  ASSERT_EQ(os::Process::start(info, app), ERROR_SUCCESS);
  const std::string log = install.programHost("SkerryNotification.log");

  // The program announces itself with "UI START" before the service sends anything, so no message
  // goes out before the program is listening.
  ASSERT_TRUE(service.waitForReceived("UI START"));
  ASSERT_EQ(service.send(0), ERROR_SUCCESS);
  ASSERT_TRUE(notifier::test::waitForEntry(log, "ParserMessage: Parser message: Preparing..."));
  ASSERT_EQ(service.send(1), ERROR_SUCCESS);
  ASSERT_TRUE(notifier::test::waitForEntry(log, "ParserMessage: Parser message: 45% complete"));

  // The window draws on its next frame: look until the bar shows 45% (a bounded wait).
  const std::string shot = machine.hostPath("window.ppm");
  double fraction = 0;
  // Takes and reads a screenshot every 200 ms until the bar reads between 40% and 50%, or 30 s
  // pass. A failed capture or read simply counts as not drawn yet.
  const bool drawn = pollUntil(
      [&] {
        Image image;
        if (!screenshot(display.display(), shot) || !readPpm(shot, image)) return false;
        fraction = filledFraction(image);
        return fraction > 0.40 && fraction < 0.50;
      },
      std::chrono::milliseconds(200));
  EXPECT_TRUE(drawn) << "filled fraction of the bar: " << fraction;

  ASSERT_EQ(service.send(2), ERROR_SUCCESS);
  ASSERT_TRUE(notifier::test::waitForEntry(log, "ParserMessage: Parser message: Update complete!"));
  ASSERT_EQ(service.send(3), ERROR_SUCCESS);
  // After "Close APP" the program arms a 5000 ms timer, checked in the log below, before it quits.
  ASSERT_EQ(app.wait(300000), WAIT_OBJECT_0);  // 5 s after "Close APP", with a wide margin
  DWORD code = 1;
  ASSERT_EQ(app.exitCode(code), ERROR_SUCCESS);
  EXPECT_EQ(code, 0u);  // also: no sanitizer report
  const auto entries = notifier::test::logEntries(log);
  EXPECT_TRUE(notifier::test::hasEntry(entries, "WndProc: m_nTimer = SetTimer 5000(ms)"));
  // The quit must come from the countdown started by "Close APP", not from the automatic close
  // path.
  EXPECT_TRUE(notifier::test::hasEntry(entries, "CountdownCloseApp: PostQuitMessage"));
  EXPECT_FALSE(notifier::test::hasEntry(entries, "AutoCloseApp: PostQuitMessage"));
}

}  // namespace
