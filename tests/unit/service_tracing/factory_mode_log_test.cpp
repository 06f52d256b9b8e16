// The factory-mode log: creation, appends, the result line rewrite, and the locale it uses.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <locale>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "service/worker/factory_mode_log.h"
#include "tests/support/machine_root.h"

namespace {

using skerry::test::readTextFile;
using skerry::test::TempMachineRoot;
using skerry::test::writeTextFile;

// TearDown closes the log, so an open file does not carry over into the next test.
class FactoryModeLog : public ::testing::Test {
 protected:
  void TearDown() override { CloseFactoryModeLog(); }
  std::string content() const { return readTextFile(path()); }
  // The guest path C:\Factory_mode.log maps to this host file under the temporary root.
  std::string path() const { return root_.hostPath("drive_c/Factory_mode.log"); }
  TempMachineRoot root_;
};

TEST_F(FactoryModeLog, CreatedEmptyThenAppended) {
  // Existing content is placed there to show that opening truncates the file.
  writeTextFile(path(), "old content\n");
  ASSERT_EQ(OpenFactoryModeLog(), 0);
  EXPECT_EQ(content(), "");  // truncated
  // A plain append writes the text as given, while an event append prefixes a date, a tab, a time
  // and another tab.
  EXPECT_EQ(AppendFactoryModeLog(L"FAIL\n"), 0);
  EXPECT_EQ(AppendFactoryModeLogEvent(L"START FLASH \n"), 0);
  EXPECT_EQ(AppendFactoryModeLogEvent(L"AP: %ls \n", L"AP_V1.0"), 0);
  std::istringstream lines(content());
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "FAIL");
  for (const char* event : {"START FLASH ", "AP: AP_V1.0 "}) {
    ASSERT_TRUE(std::getline(lines, line));
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0, used = 0;
    // %n stores how many characters were consumed and is not counted, so 7 conversions mean the
    // full stamp parsed; the rest of the line is the event text.
    ASSERT_EQ(std::sscanf(line.c_str(), "%d-%d-%d\t%2d:%2d:%2d.%3d\t%n", &year, &month, &day, &hour, &minute,
                          &second, &millisecond, &used),
              7)
        << line;
    EXPECT_EQ(line.substr(static_cast<std::size_t>(used)), event);
    // Two-digit hours to seconds and three-digit milliseconds, zero-padded.
    EXPECT_EQ(line.find('\t') + 13, line.rfind('\t')) << line;
    EXPECT_TRUE(year >= 2000 && month >= 1 && month <= 12 && day >= 1 && day <= 31) << line;
  }
  EXPECT_FALSE(std::getline(lines, line));
}

// Appends before open return -1 and create no file; appends after close return -1 and leave the
// file empty.
TEST_F(FactoryModeLog, AppendWithoutOpenLogWritesNothing) {
  EXPECT_EQ(AppendFactoryModeLog(L"FAIL\n"), -1);
  EXPECT_EQ(AppendFactoryModeLogEvent(L"START FLASH \n"), -1);
  EXPECT_FALSE(std::filesystem::exists(path()));
  ASSERT_EQ(OpenFactoryModeLog(), 0);
  CloseFactoryModeLog();
  EXPECT_EQ(AppendFactoryModeLog(L"FAIL\n"), -1);
  EXPECT_EQ(content(), "");
}

TEST_F(FactoryModeLog, OpenFailsWhereTheFileCannotBe) {
  // A folder at the file's path makes the open fail, and appends then return -1.
  std::filesystem::create_directories(path());  // a folder in its place
  EXPECT_EQ(OpenFactoryModeLog(), -1);
  EXPECT_EQ(AppendFactoryModeLog(L"FAIL\n"), -1);
}

TEST_F(FactoryModeLog, ResultLineIsReplacedWhole) {
  struct Case {
    const char* before;
    const wchar_t* word;
    const char* after;
  };
  // Only the first line is replaced, whatever its length. A last line with no newline gets one, an
  // empty file becomes the word plus a newline, and empty lines further down are kept.
  const Case cases[] = {
      {"PASS1\n2024-1-2\t03:04:05.006\tFLASH SUCCESS \n", L"FAIL", "FAIL\n2024-1-2\t03:04:05.006\tFLASH SUCCESS \n"},
      {"FAIL\n", L"FLASH", "FLASH\n"},
      {"FLASH\nline two\nline three", L"PASS2", "PASS2\nline two\nline three\n"},
      {"", L"FAIL", "FAIL\n"},
      {"PASS\n\nafter an empty line\n", L"PASS1", "PASS1\n\nafter an empty line\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    writeTextFile(path(), c.before);
    SetFactoryModeLogResult(c.word);
    EXPECT_EQ(content(), c.after);
  }
}

// A missing file is not created by a set, and a get on it returns an empty string.
TEST_F(FactoryModeLog, ResultOfAMissingFileDoesNothing) {
  SetFactoryModeLogResult(L"PASS");
  EXPECT_FALSE(std::filesystem::exists(path()));
  EXPECT_EQ(GetFactoryModeLogResult(), L"");
}

// The result line changes length (FAIL to FLASH is 4 to 5 characters), yet later appends still
// land after every earlier line.
TEST_F(FactoryModeLog, AppendsGoOnBehindARewrittenResult) {
  ASSERT_EQ(OpenFactoryModeLog(), 0);
  AppendFactoryModeLog(L"FAIL\n");
  AppendFactoryModeLog(L"event one\n");
  SetFactoryModeLogResult(L"FLASH");
  EXPECT_EQ(GetFactoryModeLogResult(), L"FLASH");
  AppendFactoryModeLog(L"event two\n");
  SetFactoryModeLogResult(L"PASS1");
  AppendFactoryModeLog(L"event three\n");
  EXPECT_EQ(content(), "PASS1\nevent one\nevent two\nevent three\n");
}

TEST_F(FactoryModeLog, WideTextIsWrittenAsUtf8) {
  ASSERT_EQ(OpenFactoryModeLog(), 0);
  // %ls takes a wide string. The output is UTF-8: é becomes two bytes and 中 becomes three.
  AppendFactoryModeLog(L"Modem: %ls \n", L"caf\u00e9 \u4e2d");
  EXPECT_EQ(content(), "Modem: caf\xC3\xA9 \xE4\xB8\xAD \n");
}

TEST_F(FactoryModeLog, LocaleFallsBackAndTheProcessKeepsItsOwn) {
  // Picks the first locale in the list that the system accepts, and falls back to "C" when none is
  // accepted.
  EXPECT_EQ(ChooseFactoryModeLogLocale({"xx_NOWHERE.UTF-8", "C.UTF-8"}), "C.UTF-8");
  EXPECT_EQ(ChooseFactoryModeLogLocale({"xx_NOWHERE.UTF-8"}), "C");
  const std::string chosen = FactoryModeLogLocaleName();
  EXPECT_EQ(chosen, ChooseFactoryModeLogLocale({"en_US.UTF-8", "C.UTF-8"}));

  // The process's C locale and the global C++ locale are captured to show that logging does not
  // change them.
  const std::string processBefore = std::setlocale(LC_ALL, nullptr);
  const std::string globalBefore = std::locale().name();
  ASSERT_EQ(OpenFactoryModeLog(), 0);
  AppendFactoryModeLog(L"FAIL\n");
  SetFactoryModeLogResult(L"PASS");
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processBefore);
  EXPECT_EQ(std::locale().name(), globalBefore);
}

TEST_F(FactoryModeLog, ConcurrentAppendsAndRewritesLoseNothing) {
  ASSERT_EQ(OpenFactoryModeLog(), 0);
  AppendFactoryModeLog(L"FAIL\n");
  constexpr int kWriters = 4;
  constexpr int kLines = 40;
  std::vector<std::thread> threads;
  for (int writer = 0; writer < kWriters; ++writer)
    threads.emplace_back([writer] {
      for (int line = 0; line < kLines; ++line) AppendFactoryModeLog(L"writer %d line %d\n", writer, line);
    });
  threads.emplace_back([] {
    // Even rounds write FLASH and odd rounds write PASS1, while four writers append at the same
    // time.
    for (int round = 0; round < kLines; ++round) SetFactoryModeLogResult(round % 2 ? L"PASS1" : L"FLASH");
  });
  for (std::thread& thread : threads) thread.join();

  std::istringstream lines(content());
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_TRUE(line == "PASS1" || line == "FLASH") << line;
  // A failed set insert means a duplicate line. With 4 writers × 40 lines, exactly 160 distinct
  // lines must follow the result line.
  std::set<std::string> seen;
  while (std::getline(lines, line)) EXPECT_TRUE(seen.insert(line).second) << line;
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kLines));
}

}  // namespace
