/*
 * Builds a temporary install holding the library, the host program and any extra files, and drives
 * the host as a child process. run passes a result file and the steps as arguments, waits up to
 * two minutes, then splits each result line into words. call wraps one step between "load" and
 * "free" and checks that the host loaded the library before returning that step's result words.
 * The free functions write and read HKEY_LOCAL_MACHINE values and search log text.
 */
#include "tests/support/imagematch_harness.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/text_conversion.h"
#include "os/process.h"
#include "os/registry.h"

namespace skerry::test::imagematch {

namespace {

// Two minutes per host run; a timed-out wait only adds a test failure, and the result file is
// still read afterwards.
constexpr DWORD kHostWaitMs = 120000;

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  // Splits on whitespace, so "load 0" gives {"load", "0"} and a blank line gives no words.
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

}  // namespace

LibraryInstall::LibraryInstall(const TempMachineRoot& machine, const std::vector<std::string>& extraFiles)
    : install_(machine, [&] {
        std::vector<std::string> files = {"ImageMatchLib.so", "imagematch_host"};
        files.insert(files.end(), extraFiles.begin(), extraFiles.end());
        return files;
      }()) {}

std::string LibraryInstall::sarAntFolderHost() const { return installRootHost() + "/FwSwitchBin/SarAntData"; }
std::string LibraryInstall::flashFolderHost() const { return installRootHost() + "/FwSwitchBin/FlashData"; }
std::string LibraryInstall::logHost() const { return install_.programHost("ImageMatchLib.log"); }
std::string LibraryInstall::logText() const { return readTextFile(logHost()); }

void LibraryInstall::putSarAntFile(const std::string& name, const std::string& content) const {
  writeTextFile(sarAntFolderHost() + "/" + name, content);
}

HostRun LibraryInstall::run(const std::vector<std::string>& steps) const {
  const std::string resultFile = installRootHost() + "/host-result.txt";
  os::ProcessStartInfo info;
  // The result file path goes first, then one argument for each step, in order.
  info.path = install_.programDir() + L"\\imagematch_host";
  info.arguments.push_back(text::utf8ToWide(resultFile));
  for (const std::string& step : steps) info.arguments.push_back(text::utf8ToWide(step));
  HostRun run;
  os::Process process;
  EXPECT_EQ(os::Process::start(info, process), ERROR_SUCCESS);
  // When the start fails, the run comes back with exit code 0 and no steps.
  if (!process.valid()) return run;
  EXPECT_EQ(process.wait(kHostWaitMs), WAIT_OBJECT_0);
  EXPECT_EQ(process.exitCode(run.exitCode), ERROR_SUCCESS);
  std::istringstream lines(readTextFile(resultFile));
  for (std::string line; std::getline(lines, line);) run.steps.push_back(words(line));
  return run;
}

std::vector<std::string> LibraryInstall::call(const std::vector<std::string>& step) const {
  std::vector<std::string> steps = {"load"};
  steps.insert(steps.end(), step.begin(), step.end());
  steps.push_back("free");
  HostRun result = run(steps);
  EXPECT_EQ(result.exitCode, 0u);
  // Exactly three lines are expected: load, the step, and free. Any other count, or a load line
  // other than "load 0", fails the test and yields an empty list.
  if (result.steps.size() != 3 || result.steps[0] != std::vector<std::string>{"load", "0"}) {
    ADD_FAILURE() << "the host did not load the library and call " << step.front();
    return {};
  }
  std::vector<std::string> fields = result.steps[1];
  // Drops the step's name, so a line "match 0 3" comes back as {"0", "3"}.
  fields.erase(fields.begin());
  return fields;
}

void setHklmString(const std::string& keyPath, const std::string& valueName, const std::string& value) {
  os::RegistryKey key;
  // ASSERT_EQ in a void function returns from it at once, so no value is written when the key
  // cannot be created or opened.
  ASSERT_EQ(os::RegistryKey::create(os::RegRoot::LocalMachine, text::utf8ToWide(keyPath), os::KEY_ALL_ACCESS, key),
            ERROR_SUCCESS);
  ASSERT_EQ(key.setString(text::utf8ToWide(valueName), text::utf8ToWide(value)), ERROR_SUCCESS);
}

void setHklmDword(const std::string& keyPath, const std::string& valueName, DWORD value) {
  os::RegistryKey key;
  ASSERT_EQ(os::RegistryKey::create(os::RegRoot::LocalMachine, text::utf8ToWide(keyPath), os::KEY_ALL_ACCESS, key),
            ERROR_SUCCESS);
  ASSERT_EQ(key.setDword(text::utf8ToWide(valueName), value), ERROR_SUCCESS);
}

std::optional<std::string> readHklmString(const std::string& keyPath, const std::string& valueName) {
  os::RegistryKey key;
  // A missing key and a missing value both give nullopt, so callers cannot tell the two apart.
  if (os::RegistryKey::open(os::RegRoot::LocalMachine, text::utf8ToWide(keyPath), os::KEY_READ, key) != ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value;
  if (key.queryString(text::utf8ToWide(valueName), value) != ERROR_SUCCESS) return std::nullopt;
  return text::wideToUtf8(value);
}

std::vector<std::string> linesWith(const std::string& text, const std::string& piece) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(piece) != std::string::npos) out.push_back(line);
  return out;
}

bool hasLine(const std::string& text, const std::string& piece) { return !linesWith(text, piece).empty(); }

bool matchesShape(const std::string& text, const std::string& shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // Example: the shape "v#.#" matches "v2.7" but not "vx.7"; "v2.70" already fails the length
    // check.
    if (shape[i] == '#' ? !digit : text[i] != shape[i]) return false;
  }
  return true;
}

}  // namespace skerry::test::imagematch
