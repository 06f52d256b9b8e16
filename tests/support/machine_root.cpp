/*
 * Gives each test a scratch folder to use as the machine root. The constructor creates a uniquely
 * named folder under the system temp directory, adds drive_c and installs the folder with
 * os::setMachineRoot, keeping the previous SKERRY_MACHINE_ROOT value. The destructor installs that
 * value again and removes the folder unless SKERRY_KEEP_TEST_ROOTS is set. The file helpers read
 * and write fixtures in binary mode.
 */
#include "tests/support/machine_root.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "os/machine.h"

namespace fs = std::filesystem;

namespace skerry::test {

namespace {

// Names follow root-<suite.test>-<random hex><attempt>. Characters other than letters, digits, '.'
// and '_' become '_', and the label is cut to 40 characters. A failed create is retried, and the
// function throws after 102 failures.
std::string makeUniqueFolder() {
  fs::path base = fs::temp_directory_path() / "skerry-test";
  fs::create_directories(base);
  std::string pattern = (base / "root-").string();
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test current_test_info is null, so the label falls back to "test".
  std::string label = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
  for (char& c : label)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = '_';
  if (label.size() > 40) label.resize(40);
  for (unsigned attempt = 0;; ++attempt) {
    std::ostringstream name;
    name << pattern << label << '-' << std::hex << std::random_device{}() << attempt;
    std::error_code error;
    if (fs::create_directory(name.str(), error)) return name.str();
    if (attempt > 100) throw std::runtime_error("cannot create a temporary machine root");
  }
}

}  // namespace

TempMachineRoot::TempMachineRoot()
    : path_(makeUniqueFolder()), previous_(os::environmentVariable("SKERRY_MACHINE_ROOT")) {
  fs::create_directories(path_ + "/drive_c");
  os::setMachineRoot(path_);
}

TempMachineRoot::~TempMachineRoot() {
  os::setMachineRoot(previous_);
  // Any non-empty value keeps the folder for inspection; removal errors go into an error_code, so
  // the destructor does not throw.
  if (os::environmentVariable("SKERRY_KEEP_TEST_ROOTS").empty()) {
    std::error_code error;
    fs::remove_all(path_, error);
  }
}

std::string TempMachineRoot::hostPath(const std::string& relative) const {
  // An empty relative path gives the root itself, with no trailing slash.
  return relative.empty() ? path_ : path_ + "/" + relative;
}

void writeTextFile(const std::string& hostPath, const std::string& content) {
  fs::path path(hostPath);
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // Binary and truncating: the content is written byte for byte and replaces any old file.
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + hostPath);
  out << content;
}

std::string readTextFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  // A missing or unreadable file reads as an empty string, the same as an empty file.
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace skerry::test
