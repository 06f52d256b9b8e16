// A library that links the os layer (as ImageMatchLib does) and starts a tool must leave
// nothing of itself behind when it is unloaded: no thread (which would run on in unmapped
// code), no descriptor, no unreaped child.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "os/library.h"
#include "os/process.h"
#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"

namespace {

namespace fs = std::filesystem;
using skerry::test::builtBinary;
using skerry::test::TempMachineRoot;

using RunToolFn = std::uint32_t (*)(const char*, const char*, const char*, std::uint32_t);
using StartToolFn = std::uint32_t (*)(const char*, const char*, const char*);

constexpr int kRounds = 100;
constexpr std::uint32_t kToolWaitMs = 60000;
const std::string kLibrary = "skerry_test_tool_library.so";

std::size_t entriesOf(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

// A process's state letter and parent from its "stat" line: "pid (name) state parent ...".
// False when there is no such process (any more).
bool processState(const std::string& pid, char& state, std::uint32_t& parent) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(file, line)) return false;
  const std::size_t nameEnd = line.rfind(')');
  if (nameEnd == std::string::npos) return false;
  std::istringstream rest(line.substr(nameEnd + 1));
  return static_cast<bool>(rest >> state >> parent);
}

// Ended children of this process that nobody reaped.
std::size_t zombieChildren() {
  const std::uint32_t self = os::currentProcessId();
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state = 0;
    std::uint32_t parent = 0;
    if (processState(name, state, parent) && state == 'Z' && parent == self) ++count;
  }
  return count;
}

struct Footprint {
  std::size_t threads = 0;
  std::size_t descriptors = 0;
  std::size_t zombies = 0;
  bool operator==(const Footprint&) const = default;
};

Footprint footprint() { return {entriesOf("/proc/self/task"), entriesOf("/proc/self/fd"), zombieChildren()}; }

std::ostream& operator<<(std::ostream& out, const Footprint& f) {
  return out << f.threads << " threads, " << f.descriptors << " descriptors, " << f.zombies << " zombies";
}

// Waits (in real time, bounded) until a child the library started has ended: it is a zombie
// waiting for the library's reaper, or already reaped.
void waitUntilEnded(std::uint32_t pid) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  char state = 0;
  std::uint32_t parent = 0;
  while (processState(std::to_string(pid), state, parent) && state != 'Z') {
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "process " << pid << " does not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class LibraryUnload : public testing::Test {
 protected:
  const std::string library_ = builtBinary(kLibrary);
  // The rounds run small host programs, which start far faster than our sanitized ones.
  const std::string failingTool_ = "/bin/false";
  const std::string quickTool_ = "/bin/true";
  const std::string sleepingTool_ = builtBinary("imagematch_tool_stub");
  TempMachineRoot machine_;

  // One round before anything is counted: a sanitizer's runtime starts a helper thread of its
  // own with the first thread the process starts, and keeps it.
  void SetUp() override {
    os::Library library;
    auto runTool = load<RunToolFn>(library, "skerryTestRunTool");
    ASSERT_NE(runTool, nullptr);
    ASSERT_EQ(runTool(failingTool_.c_str(), nullptr, nullptr, kToolWaitMs), 1u);
  }

  // Loads the library and resolves one of its entry points.
  template <typename Fn>
  Fn load(os::Library& library, const char* entry) const {
    EXPECT_EQ(os::Library::load(std::wstring(library_.begin(), library_.end()), library), ERROR_SUCCESS);
    return library.resolveAs<Fn>(entry);
  }
};

TEST_F(LibraryUnload, AToolRunAndWaitedForLeavesNothingBehindTheUnload) {
  const Footprint before = footprint();
  for (int round = 0; round < kRounds; ++round) {
    os::Library library;
    auto runTool = load<RunToolFn>(library, "skerryTestRunTool");
    ASSERT_NE(runTool, nullptr);
    ASSERT_EQ(runTool(failingTool_.c_str(), nullptr, nullptr, kToolWaitMs), 1u) << "round " << round;
    library.free();
  }
  EXPECT_EQ(footprint(), before);
}

TEST_F(LibraryUnload, AToolWhoseHandleWasDroppedIsReapedAndItsReaperEndsWithTheLibrary) {
  const Footprint before = footprint();
  for (int round = 0; round < kRounds; ++round) {
    os::Library library;
    auto startTool = load<StartToolFn>(library, "skerryTestStartTool");
    ASSERT_NE(startTool, nullptr);
    const std::uint32_t pid = startTool(quickTool_.c_str(), nullptr, nullptr);
    ASSERT_NE(pid, 0u) << "round " << round;
    // The unload follows the tool's end at once, while the library's reaper is waking to reap it.
    waitUntilEnded(pid);
    library.free();
  }
  EXPECT_EQ(footprint(), before);
}

TEST_F(LibraryUnload, AToolStillRunningAtTheUnloadLeavesNoThreadOrDescriptor) {
  const Footprint before = footprint();
  std::uint32_t pid = 0;
  {
    os::Library library;
    auto startTool = load<StartToolFn>(library, "skerryTestStartTool");
    ASSERT_NE(startTool, nullptr);
    pid = startTool(sleepingTool_.c_str(), "sleep", nullptr);
    ASSERT_NE(pid, 0u);
  }
  // Its child has no one left to reap it once it ends; the thread watching it is gone.
  const Footprint after = footprint();
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(after.descriptors, before.descriptors);
  EXPECT_EQ(os::terminateProcess(pid, 1), ERROR_SUCCESS);
}

}  // namespace
