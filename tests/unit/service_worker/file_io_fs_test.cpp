/*
 * Tests CFileIo's file-system helpers against a temporary machine root, where a Windows path such
 * as C:\pkg\a.bin is a host file under drive_c/pkg. FileIoFs builds a small tree before each test.
 * Parameterised suites then check existence by wildcard, the pattern matcher alone, path sizes,
 * times, folder checks, removal and copying, and wide-to-UTF-8 cutting. The package-size poll loop
 * is driven through fileio_detail with an injected reader and sleeper, so its read and sleep
 * counts can be counted without waiting. Where a helper traces, a TraceCapture taken just before
 * the call lets expectTraceLines compare the exact lines it wrote.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "os/file.h"
#include "service/flash/file_io.h"
#include "service/flash/file_io_internal.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_worker/trace_lines.h"

namespace fs = std::filesystem;

namespace {

using skerry::test::expectTraceLines;
using skerry::test::readTextFile;
using skerry::test::TempMachineRoot;
using skerry::test::TraceCapture;
using skerry::test::writeTextFile;

// Readable, stable test names: the parameters as text, never as raw bytes.
std::string ascii(const wchar_t* text) {
  std::string out;
  for (const wchar_t* c = text; c && *c; ++c)
    out += *c < 0x80 ? static_cast<char>(*c) : '?';
  return out;
}

// A small tree under C:\pkg:
//   a.bin (10 bytes), sub\b.bin (5 bytes), empty\ (no entries)
class FileIoFs : public testing::Test {
 protected:
  // The tree holds 10 + 5 = 15 bytes, which the size and copy tests below expect.
  void SetUp() override {
    writeTextFile(machine.hostPath("drive_c/pkg/a.bin"), std::string(10, 'a'));
    writeTextFile(machine.hostPath("drive_c/pkg/sub/b.bin"), std::string(5, 'b'));
    // The empty folder gets no file, so it has to be made by itself; it is the case where a folder
    // exists but a wildcard inside it finds nothing.
    fs::create_directories(machine.hostPath("drive_c/pkg/empty"));
  }
  TempMachineRoot machine;
};

// found is the int checkFileExist must return: 1 when something matches, 0 when nothing does.
struct ExistCase {
  const wchar_t* path;
  int found;
};

// gtest prints this in failure messages, so each case shows its path instead of raw bytes.
void PrintTo(const ExistCase& c, std::ostream* out) { *out << ascii(c.path); }

class CheckFileExist : public FileIoFs, public testing::WithParamInterface<ExistCase> {};

TEST_P(CheckFileExist, FindsWhatAFindFirstFinds) {
  const ExistCase& c = GetParam();
  TraceCapture capture;
  EXPECT_EQ(CFileIo::checkFileExist(c.path), c.found);
  // Widening each wchar_t to a char one by one is right only for ASCII; the non-ASCII path has its
  // own test below.
  const std::string path(c.path, c.path + std::wcslen(c.path));  // ASCII cases
  expectTraceLines(capture, {"CFileIo::checkFileExist : File: " + path +
                             (c.found ? " exist\n" : " NOT exist\n")});
}

// Folders count as found even when empty, but empty\* is 0 because the folder has no entries;
// ?.bin finds a.bin because its name is one character before .bin; and the empty path finds
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Paths, CheckFileExist,
    testing::Values(ExistCase{L"C:\\pkg\\a.bin", 1}, ExistCase{L"C:\\pkg\\sub", 1},
                    ExistCase{L"C:\\pkg\\empty", 1}, ExistCase{L"C:\\pkg\\missing.bin", 0},
                    ExistCase{L"C:\\nowhere\\a.bin", 0}, ExistCase{L"C:\\pkg\\*.bin", 1},
                    ExistCase{L"C:\\pkg\\*.flz", 0}, ExistCase{L"C:\\pkg\\?.bin", 1},
                    ExistCase{L"C:\\pkg\\empty\\*", 0}, ExistCase{L"C:\\pkg\\*.*", 1},
                    // Host names compare case-sensitively.
                    ExistCase{L"C:\\pkg\\A.BIN", 0}, ExistCase{L"", 0}));

// The file is created under its UTF-8 name, looked up by its wide name, and the trace must carry
// the UTF-8 bytes whole rather than the '?' of ascii().
TEST_F(FileIoFs, CheckFileExistTracesNonAsciiPathsWhole) {
  writeTextFile(machine.hostPath("drive_c/pkg/Firmware-\xc3\xa9t\xc3\xa9.flz"), "x");
  TraceCapture capture;
  EXPECT_EQ(CFileIo::checkFileExist(L"C:\\pkg\\Firmware-\u00e9t\u00e9.flz"), 1);
  expectTraceLines(capture,
                   {"CFileIo::checkFileExist : File: C:\\pkg\\Firmware-\xc3\xa9t\xc3\xa9.flz exist\n"});
}

struct PatternCase {
  const wchar_t* pattern;
  const wchar_t* name;
  bool matches;
};
void PrintTo(const PatternCase& c, std::ostream* out) {
  *out << ascii(c.pattern) << " vs " << ascii(c.name);
}
class FindPattern : public testing::TestWithParam<PatternCase> {};
TEST_P(FindPattern, Matches) {
  const PatternCase& c = GetParam();
  // The matcher is called with no file system: '*' takes any run of characters, including none,
  // and '?' takes exactly one; the match is case-sensitive and must reach the end of the name, so
  // *.flz fails on FwPackage.flz.bak.
  EXPECT_EQ(fileio_detail::matchesFindPattern(c.pattern, c.name), c.matches)
      << "pattern " << testing::PrintToString(std::wstring(c.pattern));
}
// *.* matches noext, so the dot in the pattern does not demand a dot in the name; a*b*c matches
// aXbYbZc, so a '*' must be able to pass over a later b.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FindPattern,
    testing::Values(PatternCase{L"*", L"x", true}, PatternCase{L"*.*", L"noext", true},
                    PatternCase{L"*.flz", L"FwPackage.flz", true},
                    PatternCase{L"*.flz", L"FwPackage.flz.bak", false},
                    PatternCase{L"Fw*.flz", L"FwPackage.flz", true},
                    PatternCase{L"?.bin", L"a.bin", true}, PatternCase{L"?.bin", L"ab.bin", false},
                    PatternCase{L"a*b*c", L"aXbYbZc", true}, PatternCase{L"a*b*c", L"aXbYc", true},
                    PatternCase{L"a*b*c", L"aXcY", false}, PatternCase{L"exact", L"exact", true},
                    PatternCase{L"exact", L"Exact", false}));

struct SizeCase {
  const wchar_t* path;
  std::uint64_t size;
};
void PrintTo(const SizeCase& c, std::ostream* out) { *out << ascii(c.path); }
class PathSize : public FileIoFs, public testing::WithParamInterface<SizeCase> {};
// A file gives its own size and a folder gives the sum of everything below it: pkg is 10 + 5 = 15,
// empty is 0, and a missing or empty path is 0 too.
TEST_P(PathSize, IsTheFileSizeOrTheRecursiveSum) {
  EXPECT_EQ(CFileIo::GetPathSize(GetParam().path), GetParam().size);
}
INSTANTIATE_TEST_SUITE_P(Paths, PathSize,
                         testing::Values(SizeCase{L"C:\\pkg", 15}, SizeCase{L"C:\\pkg\\a.bin", 10},
                                         SizeCase{L"C:\\pkg\\sub", 5}, SizeCase{L"C:\\pkg\\empty", 0},
                                         SizeCase{L"C:\\pkg\\missing", 0}, SizeCase{L"", 0}));

// The link sub\loop points back to pkg, so following it would count pkg again inside itself; a
// result of exactly 15 shows the link was skipped.
TEST_F(FileIoFs, FolderSizeDoesNotFollowALinkToAFolder) {
  // A link back up would loop for ever if it were followed.
  fs::create_directory_symlink(machine.hostPath("drive_c/pkg"), machine.hostPath("drive_c/pkg/sub/loop"));
  EXPECT_EQ(CFileIo::GetPathSize(L"C:\\pkg"), 15u);
}

// The file is given a write time 400 days ago, and the expected value is that time as whole
// seconds since 1970.
TEST_F(FileIoFs, PathTimeIsTheLastWriteInSecondsSince1970) {
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(machine.hostPath("drive_c/pkg/a.bin"), when);
  // file_clock and the system clock need not share an epoch, so the time goes through
  // file_clock::to_sys before its seconds are taken.
  const auto expected = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::file_clock::to_sys(when).time_since_epoch())
                            .count();
  EXPECT_EQ(CFileIo::GetPathTime(L"C:\\pkg\\a.bin"), static_cast<std::uint64_t>(expected));
  // A missing path gives 0, while a folder has a write time of its own and gives a nonzero value.
  EXPECT_EQ(CFileIo::GetPathTime(L"C:\\pkg\\missing"), 0u);
  EXPECT_GT(CFileIo::GetPathTime(L"C:\\pkg\\sub"), 0u);
}

TEST_F(FileIoFs, IsDirectoryOnlyForFolders) {
  EXPECT_TRUE(CFileIo::IsDirectory(L"C:\\pkg"));
  EXPECT_TRUE(CFileIo::IsDirectory(L"C:\\pkg\\empty"));
  EXPECT_FALSE(CFileIo::IsDirectory(L"C:\\pkg\\a.bin"));
  EXPECT_FALSE(CFileIo::IsDirectory(L"C:\\pkg\\missing"));
  // Files, missing paths and the empty path are all false.
  EXPECT_FALSE(CFileIo::IsDirectory(L""));
}

TEST_F(FileIoFs, RemoveFolderRemovesEverythingBelowAndTheFolder) {
  // RemoveFolder returns false once there is no folder to remove, so the second call on the same
  // path fails.
  EXPECT_TRUE(CFileIo::RemoveFolder("C:\\pkg"));
  EXPECT_FALSE(fs::exists(machine.hostPath("drive_c/pkg")));
  EXPECT_FALSE(CFileIo::RemoveFolder("C:\\pkg"));
}

TEST_F(FileIoFs, RemoveFolderRemovesALinkButNotWhatItPointsTo) {
  writeTextFile(machine.hostPath("drive_c/keep/precious.txt"), "keep");
  fs::create_directory_symlink(machine.hostPath("drive_c/keep"), machine.hostPath("drive_c/pkg/sub/link"));
  // The link inside pkg goes away with pkg, but the folder it points to and the file in it are
  // kept.
  EXPECT_TRUE(CFileIo::RemoveFolder("C:\\pkg"));
  EXPECT_FALSE(fs::exists(machine.hostPath("drive_c/pkg")));
  EXPECT_EQ(readTextFile(machine.hostPath("drive_c/keep/precious.txt")), "keep");
}

TEST_F(FileIoFs, RemoveFolderTakesUtf8Paths) {
  // The literal is split because "\xb6dem" would read the 'd' and 'e' as more hex digits of the
  // same escape; RemoveFolder takes a narrow UTF-8 path.
  writeTextFile(machine.hostPath("drive_c/M\xc3\xb6" "dem/x.txt"), "x");
  EXPECT_TRUE(CFileIo::RemoveFolder("C:\\M\xc3\xb6" "dem"));
  EXPECT_FALSE(fs::exists(machine.hostPath("drive_c/M\xc3\xb6" "dem")));
}

TEST_F(FileIoFs, CopyFolderCopiesTheTreeOverExistingFiles) {
  writeTextFile(machine.hostPath("drive_c/backup/a.bin"), "old");
  writeTextFile(machine.hostPath("drive_c/backup/other.txt"), "stays");
  // a.bin is overwritten with the source's ten a's, other.txt in the destination is left alone,
  // and the empty folder is copied as a folder.
  EXPECT_TRUE(CFileIo::CopyFolder(L"C:\\pkg", L"C:\\backup"));
  EXPECT_EQ(readTextFile(machine.hostPath("drive_c/backup/a.bin")), std::string(10, 'a'));
  EXPECT_EQ(readTextFile(machine.hostPath("drive_c/backup/sub/b.bin")), std::string(5, 'b'));
  EXPECT_TRUE(fs::is_directory(machine.hostPath("drive_c/backup/empty")));
  EXPECT_EQ(readTextFile(machine.hostPath("drive_c/backup/other.txt")), "stays");
}

TEST_F(FileIoFs, CopyFolderCreatesAMissingDestinationWithItsParents) {
  // Every missing parent of the destination is made, and a size of 15 shows the whole tree
  // arrived.
  EXPECT_TRUE(CFileIo::CopyFolder(L"C:\\pkg", L"C:\\new\\deep\\copy"));
  EXPECT_EQ(CFileIo::GetPathSize(L"C:\\new\\deep\\copy"), 15u);
}

TEST_F(FileIoFs, CopyFolderFromAMissingSourceDoesNothing) {
  // It returns false and creates no destination at all.
  EXPECT_FALSE(CFileIo::CopyFolder(L"C:\\missing", L"C:\\backup"));
  EXPECT_FALSE(fs::exists(machine.hostPath("drive_c/backup")));
}

TEST_F(FileIoFs, CopyFolderRefusesADestinationInsideTheSource) {
  TraceCapture capture;
  // The copy is refused before anything is written, with one trace line naming both paths; a
  // destination equal to the source is refused too.
  EXPECT_FALSE(CFileIo::CopyFolder(L"C:\\pkg", L"C:\\pkg\\sub\\backup"));
  expectTraceLines(capture, {"CFileIo::CopyFolder : C:\\pkg\\sub\\backup lies inside C:\\pkg, "
                             "not copied\n"});
  EXPECT_FALSE(fs::exists(machine.hostPath("drive_c/pkg/sub/backup")));
  EXPECT_FALSE(CFileIo::CopyFolder(L"C:\\pkg", L"C:\\pkg"));
}

// sizeAppearsAtRead is the read, counted from 1, from which the reader returns 42; reads and
// sleeps are the calls expected in total.
struct PollCase {
  DWORD waitMs;
  int sizeAppearsAtRead;  // 0: never
  int reads;
  int sleeps;
};
void PrintTo(const PollCase& c, std::ostream* out) {
  *out << "wait " << c.waitMs << " size at read " << c.sizeAppearsAtRead;
}
class PackageSizePolls : public testing::TestWithParam<PollCase> {};

// The loop reads, and while the size is 0 it sleeps 100 ms and reads again, up to
// packageSizePollCount(waitMs) sleeps; then it reads once more and returns that last value. With
// wait 1000 and the size appearing at read 4, reads 1 to 3 give 0 with 3 sleeps, read 4 gives 42,
// and the closing read 5 gives 42.
TEST_P(PackageSizePolls, PollWhileZeroThenReadOnceMore) {
  const PollCase& c = GetParam();
  int reads = 0, sleeps = 0;
  const std::uint64_t size = fileio_detail::pollPackageSize(
      c.waitMs,
      [&] {
        ++reads;
        return c.sizeAppearsAtRead != 0 && reads >= c.sizeAppearsAtRead ? std::uint64_t{42} : 0;
      },
      [&](DWORD ms) {
        // Every sleep is 100 ms, whatever the wait.
        EXPECT_EQ(ms, 100u);
        ++sleeps;
      });
  EXPECT_EQ(reads, c.reads);
  EXPECT_EQ(sleeps, c.sleeps);
  // The result is the closing read, so it is 42 only when that read's number has reached
  // sizeAppearsAtRead.
  EXPECT_EQ(size, c.sizeAppearsAtRead != 0 && c.reads >= c.sizeAppearsAtRead ? 42u : 0u);
}

// Wait 250 allows 2 polls: read, sleep, read, sleep, then the closing read, so 3 reads and 2
// sleeps; a size at read 1 stops with no sleep, but read 2 is still made.
INSTANTIATE_TEST_SUITE_P(
    Waits, PackageSizePolls,
    testing::Values(PollCase{0, 0, 2, 1}, PollCase{50, 0, 2, 1}, PollCase{100, 0, 2, 1},
                    PollCase{199, 0, 2, 1}, PollCase{250, 0, 3, 2}, PollCase{1000, 0, 11, 10},
                    PollCase{1000, 1, 2, 0}, PollCase{1000, 4, 5, 3},
                    PollCase{1000, 11, 11, 10}));

// The wait is raised to at least 100 and then divided by 100 with no rounding up, so 1099 gives
// 10, and 0xFFFFFFFF gives 42949672 without overflowing.
TEST(PackageSizePollCount, IsMaxOfWaitAnd100Over100) {
  EXPECT_EQ(fileio_detail::packageSizePollCount(0), 1u);
  EXPECT_EQ(fileio_detail::packageSizePollCount(50), 1u);
  EXPECT_EQ(fileio_detail::packageSizePollCount(1000), 10u);
  EXPECT_EQ(fileio_detail::packageSizePollCount(1099), 10u);
  EXPECT_EQ(fileio_detail::packageSizePollCount(0xFFFFFFFF), 42949672u);
}

TEST_F(FileIoFs, CheckPackageSizeReportsTheSize) {
  skerry::test::ScaledClock clock;
  TraceCapture capture;
  // A present 10-byte file gives 10 and a single trace line with that size.
  EXPECT_EQ(CFileIo::CheckPackageSize(L"C:\\pkg\\a.bin", 1000), 10u);
  expectTraceLines(capture, {"CFileIo::CheckPackageSize : C:\\pkg\\a.bin file size: 10\n"});
}

TEST_F(FileIoFs, CheckPackageSizeOfAMissingPackageGivesZeroAfterItsPolls) {
  skerry::test::ScaledClock clock;
  TraceCapture capture;
  // A missing package gives 0 and is still traced once with size 0.
  EXPECT_EQ(CFileIo::CheckPackageSize(L"C:\\Firmware\\FwPackage.flz", 1000), 0u);
  expectTraceLines(capture, {"CFileIo::CheckPackageSize : C:\\Firmware\\FwPackage.flz file size: 0\n"});
}

// whole is the expected return: true only when all of the text fit with its terminator.
struct Utf8Case {
  const wchar_t* wide;
  std::size_t bufferSize;
  const char* expected;
  bool whole;
};
void PrintTo(const Utf8Case& c, std::ostream* out) {
  *out << ascii(c.wide) << " into " << c.bufferSize;
}
class WideToUtf8 : public testing::TestWithParam<Utf8Case> {};
TEST_P(WideToUtf8, ConvertsAndCutsAtWholeCharacters) {
  const Utf8Case& c = GetParam();
  // The byte just past bufferSize is set to '#' and must stay '#', which shows nothing was written
  // beyond the buffer.
  std::vector<char> buffer(c.bufferSize + 1, '#');  // one guard byte behind
  EXPECT_EQ(CFileIo::WideToUtf8(c.wide, buffer.data(), c.bufferSize), c.whole);
  // With a zero-size buffer there is no string to compare; the guard at index 0 must still be '#',
  // so not even a terminator is written.
  if (c.bufferSize > 0) {
    EXPECT_STREQ(buffer.data(), c.expected);
  }
  EXPECT_EQ(buffer[c.bufferSize], '#');
}
INSTANTIATE_TEST_SUITE_P(
    Texts, WideToUtf8,
    testing::Values(Utf8Case{L"FwPackage", 32, "FwPackage", true},
                    Utf8Case{L"M\u00f6dem", 32, "M\xc3\xb6" "dem", true},
                    Utf8Case{L"M\u00f6dem", 3, "M", false},  // never half of the o-umlaut
                    Utf8Case{L"abc", 4, "abc", true}, Utf8Case{L"abcd", 4, "abc", false},
                    Utf8Case{nullptr, 8, "", true}, Utf8Case{L"x", 0, "", false}));

}  // namespace
