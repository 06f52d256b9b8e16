/*
 * Tests NotificationLog against real files in a temporary machine root. It covers the form of one
 * entry, the move of an oversized log to a backup on open, and that close can be repeated and
 * later writes skip the file. It also checks how the debug level picks file and stdout output, the
 * cutting of long formatted text, and the folderOf and joinPath path helpers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "common/text_conversion.h"
#include "notifier/notification_log.h"
#include "tests/support/machine_root.h"
#include "tests/unit/notifier/notifier_fakes.h"

namespace {

using notifier::NotificationLog;
using skerry::test::TempMachineRoot;

// Returns 0 when the file is missing, so an absent backup reads as empty instead of throwing.
std::uint64_t sizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

TEST(NotificationLog, EntryIsHeaderTagAndOneLine) {
  TempMachineRoot machine;
  NotificationLog log(3);
  ASSERT_TRUE(log.open(text::utf8ToWide(machine.path())));
  log.write("wWinMain", "m_maxCloseTimer = SetTimer: %d(ms)", 360000);
  log.close();
  const std::string text = skerry::test::readTextFile(machine.hostPath("SkerryNotification.log"));
  // A date, a tab, the time with milliseconds, a tab, then "tag: text" and a newline. regex_match
  // requires the whole file to be this single entry.
  const std::regex entry(R"(\d{4}-\d{1,2}-\d{1,2}\t\d\d:\d\d:\d\d\.\d\d\d\twWinMain: m_maxCloseTimer = SetTimer: 360000\(ms\)\n)");
  EXPECT_TRUE(std::regex_match(text, entry)) << text;
}

TEST(NotificationLog, ALogAboveTenMebibytesGoesToTheBackupAndStartsEmpty) {
  struct Case {
    std::uint64_t size;
    bool rotated;
  };
  // 10485760 is exactly 10 MiB (10 × 1024 × 1024). Only the row one byte above it rotates, so the
  // limit is strictly greater than.
  for (const Case& row : {Case{10485761, true}, Case{10485760, false}, Case{100, false}}) {
    TempMachineRoot machine;
    const std::string logPath = machine.hostPath("SkerryNotification.log");
    const std::string backupPath = machine.hostPath("SkerryNotification.logbk.log");
    skerry::test::writeTextFile(logPath, "old entry\n");
    // resize_file pads the short file with zero bytes up to the wanted size and keeps "old
    // entry\n" at its start.
    std::filesystem::resize_file(logPath, row.size);
    NotificationLog log(3);
    ASSERT_TRUE(log.open(text::utf8ToWide(machine.path())));
    if (row.rotated) {
      EXPECT_EQ(sizeOf(logPath), 0u) << row.size;
      EXPECT_EQ(sizeOf(backupPath), row.size);
      // The backup keeps the old file whole and unshortened, since its size equals the original.
      EXPECT_EQ(skerry::test::readTextFile(backupPath).substr(0, 10), "old entry\n");
    } else {
      EXPECT_EQ(sizeOf(logPath), row.size);
      EXPECT_FALSE(std::filesystem::exists(backupPath)) << row.size;
    }
    log.write("wWinMain", "after open");
    log.close();
    const std::string text = skerry::test::readTextFile(logPath);
    EXPECT_NE(text.find("wWinMain: after open\n"), std::string::npos);
    // The log begins with the old entry exactly when it was not rotated.
    EXPECT_EQ(text.rfind("old entry\n", 0) == 0, !row.rotated) << row.size;
  }
}

TEST(NotificationLog, ClosesOnceAndWritesNothingToTheFileAfterwards) {
  TempMachineRoot machine;
  NotificationLog log(3);
  ASSERT_TRUE(log.open(text::utf8ToWide(machine.path())));
  log.write("AutoCloseApp", "PostQuitMessage");
  log.close();
  // A second close must do no harm.
  log.close();
  EXPECT_FALSE(log.isOpen());
  // Written after close; the entries below show it never reaches the file.
  log.write("WndProc", "PostQuitMessage");
  const auto entries = notifier::test::logEntries(machine.hostPath("SkerryNotification.log"));
  EXPECT_EQ(entries, std::vector<std::string>{"AutoCloseApp: PostQuitMessage"});
}

TEST(NotificationLog, DebugLevelChoosesTheOutputs) {
  struct Case {
    int level;
    bool toFile;
    const char* toStdout;
  };
  // Level 0 writes nothing, 1 writes only to stdout, 2 to both, 3 only to the file, and 4 is out
  // of range and prints a fixed notice instead of the entry.
  const Case cases[] = {{0, false, ""},
                        {1, false, "Tag: text\n"},
                        {2, true, "Tag: text\n"},
                        {3, true, ""},
                        {4, false, "Wrong WDS debug level"}};
  for (const Case& row : cases) {
    TempMachineRoot machine;
    NotificationLog log(row.level);
    ASSERT_TRUE(log.open(text::utf8ToWide(machine.path())));
    testing::internal::CaptureStdout();
    log.write("Tag", "text");
    const std::string out = testing::internal::GetCapturedStdout();
    log.close();
    const auto entries = notifier::test::logEntries(machine.hostPath("SkerryNotification.log"));
    EXPECT_EQ(notifier::test::hasEntry(entries, "Tag: text"), row.toFile) << row.level;
    const std::string expected = row.toStdout;
    if (expected.empty()) {
      EXPECT_EQ(out, "") << row.level;
    } else if (expected == "Wrong WDS debug level") {
      EXPECT_EQ(out, expected);
    } else {
      // The stdout line carries the same header, so only the tab-prefixed tag and text are
      // matched.
      EXPECT_NE(out.find("\tTag: text\n"), std::string::npos) << row.level << out;
    }
  }
}

TEST(NotificationLog, OutsideTextIsCutToItsBufferAtAWholeCharacter) {
  TempMachineRoot machine;
  NotificationLog log(3);
  ASSERT_TRUE(log.open(text::utf8ToWide(machine.path())));
  // 3000 ASCII bytes must be cut, leaving the entry under 1100 bytes.
  const std::string longText(3000, 'x');
  // 600 two-byte characters make 1200 bytes, forcing a cut that could land in the middle of a
  // character.
  const std::string wide = text::wideToUtf8(std::wstring(600, L'\u00e9'));  // two bytes each
  log.write("ParserMessage", "Parser message: %s", longText.c_str());
  log.write("ParserMessage", "Parser message: %s", wide.c_str());
  log.close();
  const auto entries = notifier::test::logEntries(machine.hostPath("SkerryNotification.log"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_LT(entries[0].size(), 1100u);
  // The test relies on a round trip through wide text changing any split sequence, so equal bytes
  // mean the cut fell between characters.
  EXPECT_EQ(text::wideToUtf8(text::utf8ToWide(entries[1])), entries[1]);  // no broken character
}

TEST(NotificationLog, FolderOfAProgramPath) {
  // folderOf drops the last component at either kind of separator, and joinPath uses the separator
  // that matches the folder.
  EXPECT_EQ(NotificationLog::folderOf(L"C:\\Program Files\\Skerry\\bin\\ModemSkerryNotification.exe"),
            L"C:\\Program Files\\Skerry\\bin");
  EXPECT_EQ(NotificationLog::folderOf(L"/opt/skerry/ModemSkerryNotification"), L"/opt/skerry");
  EXPECT_EQ(NotificationLog::joinPath(L"C:\\bin", notifier::kLogFileName), L"C:\\bin\\SkerryNotification.log");
  EXPECT_EQ(NotificationLog::joinPath(L"/opt/x", notifier::kLogFileName), L"/opt/x/SkerryNotification.log");
}

}  // namespace
