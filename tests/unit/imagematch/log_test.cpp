/*
 * Drives the library's shared log object directly in the test process. OpenLog opens it at a
 * Windows path that maps into a temporary machine root and closes it when the test ends, so every
 * test starts with the log closed. The cases check what open creates and writes, the prefix and
 * timestamp of each level, the size at which an existing log becomes the backup, that lines from
 * several threads stay whole, and that writes do nothing before open and after close.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "imagematch/log/lib_log.h"
#include "tests/support/imagematch_harness.h"
#include "tests/support/machine_root.h"

namespace {

namespace fs = std::filesystem;
using imagematch::libLog;
using skerry::test::readTextFile;
using skerry::test::TempMachineRoot;
using skerry::test::writeTextFile;

// None of these folders exists beforehand, so opening here shows that open creates them.
constexpr const char* kLogPath = "C:\\logs\\deep\\ImageMatchLib.log";
constexpr const char* kStart = "---------------log start------------------\n";

// Splits on newlines; a final newline adds no empty entry, so a log holding only kStart gives one
// line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct OpenLog {
  explicit OpenLog(const TempMachineRoot& machine) : host(machine.hostPath("drive_c/logs/deep/ImageMatchLib.log")) {
    libLog().open(kLogPath);
  }
  ~OpenLog() { libLog().close(); }
  std::string host;
};

TEST(LibraryLog, WritesNothingAndReturnsZeroWhileNotOpen) {
  TempMachineRoot machine;
  EXPECT_FALSE(libLog().isOpen());
  // A write to a closed log returns 0 and does not even create the log folder.
  EXPECT_EQ(imagematch::logDetail("%s", "nothing"), 0);
  EXPECT_FALSE(fs::exists(machine.hostPath("drive_c/logs")));
}

TEST(LibraryLog, OpenCreatesTheFoldersAndWritesTheStartLine) {
  TempMachineRoot machine;
  OpenLog log(machine);
  ASSERT_TRUE(libLog().isOpen());
  EXPECT_EQ(readTextFile(log.host), kStart);
}

TEST(LibraryLog, EachLevelHasItsPrefixFollowedByTheLocalTime) {
  TempMachineRoot machine;
  OpenLog log(machine);
  struct Case {
    int level;
    const char* prefix;
  } cases[] = {{1, "[ERROR] "}, {2, "[WARNING] "}, {4, "[DETAIL]"}, {3, "[DETAIL]"}, {0, "[DETAIL]"}};
  // write returns the length of the formatted message alone: "level 1" is 7 characters, with the
  // prefix and time not counted.
  for (const Case& c : cases) EXPECT_EQ(libLog().write(c.level, "level %d", c.level), 7);
  const std::vector<std::string> written = lines(readTextFile(log.host));
  // Six lines: the start line, then one per case in order.
  ASSERT_EQ(written.size(), 6u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string shape =
        std::string(cases[i].prefix) + " ##-## ##:##:##:###: level " + std::to_string(cases[i].level);
    EXPECT_TRUE(skerry::test::imagematch::matchesShape(written[i + 1], shape)) << written[i + 1];
  }
}

TEST(LibraryLog, OutsideTextIsWrittenAsItIs) {
  TempMachineRoot machine;
  OpenLog log(machine);
  const std::string outside = "%s%n%x 100% \\ path";
  // The argument's percent signs and backslash are copied without formatting; the result is the 8
  // characters of "Value = " plus the argument's 18, so 26.
  EXPECT_EQ(imagematch::logError("Value = %s", outside.c_str()), static_cast<int>(outside.size() + 8));
  EXPECT_TRUE(skerry::test::imagematch::hasLine(readTextFile(log.host), ": Value = " + outside));
}

// 0xA00000 is 10 MiB. At open, the log replaces the older backup whole, and the log restarts with
// only the start line.
TEST(LibraryLog, ALogLargerThanTenMebibytesLessOneBecomesTheBackupAtOpen) {
  TempMachineRoot machine;
  const std::string host = machine.hostPath("drive_c/logs/deep/ImageMatchLib.log");
  const std::string backup = host + "bk.log";
  writeTextFile(host, "old log\n");
  fs::resize_file(host, 0xA00000);
  writeTextFile(backup, "older backup");
  {
    OpenLog log(machine);
    EXPECT_EQ(readTextFile(host), kStart);
  }
  EXPECT_EQ(fs::file_size(backup), 0xA00000u);
  EXPECT_EQ(readTextFile(backup).substr(0, 8), "old log\n");
}

TEST(LibraryLog, ALogOfTenMebibytesLessOneIsKept) {
  TempMachineRoot machine;
  const std::string host = machine.hostPath("drive_c/logs/deep/ImageMatchLib.log");
  writeTextFile(host, "");
  fs::resize_file(host, 0x9FFFFF);
  { OpenLog log(machine); }
  // At 0x9FFFFF the file is kept, and the start line is appended after its contents instead of
  // replacing them.
  EXPECT_EQ(fs::file_size(host), 0x9FFFFFu + std::string(kStart).size());
  EXPECT_FALSE(fs::exists(host + "bk.log"));
}

// Four threads write 200 lines each, so 801 lines with the start line, and every line must parse
// as one writer's line with nothing from another mixed in.
TEST(LibraryLog, ConcurrentWritersNeverInterleaveWithinALine) {
  TempMachineRoot machine;
  OpenLog log(machine);
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) imagematch::logDetail("writer %d line %d %s", t, i, "0123456789abcdef");
    });
  for (std::thread& writer : writers) writer.join();
  const std::vector<std::string> written = lines(readTextFile(log.host));
  ASSERT_EQ(written.size(), 1u + kThreads * kLines);
  for (std::size_t i = 1; i < written.size(); ++i) {
    const std::string& line = written[i];
    const std::size_t text = line.find(": writer ");
    ASSERT_NE(text, std::string::npos) << line;
    EXPECT_TRUE(skerry::test::imagematch::matchesShape(line.substr(0, text), "[DETAIL] ##-## ##:##:##:###")) << line;
    // " 0123456789abcdef" is 17 characters, so the line must end right after it.
    EXPECT_EQ(line.size() - line.find(" 0123456789abcdef"), 17u) << line;
    // ": writer " is 9 characters and the writer number is one digit, so " line " must start 10
    // characters after the match.
    EXPECT_EQ(line.find(" line "), text + 10) << line;
  }
}

// A write after close returns 0 and leaves the file exactly as it was.
TEST(LibraryLog, AfterCloseWritesReturnZeroAndTheFileStaysAsItWas) {
  TempMachineRoot machine;
  std::string host;
  {
    OpenLog log(machine);
    host = log.host;
    imagematch::logDetail("before close");
  }
  const std::string before = readTextFile(host);
  EXPECT_EQ(imagematch::logDetail("after close"), 0);
  EXPECT_EQ(readTextFile(host), before);
}

}  // namespace
