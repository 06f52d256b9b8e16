// Load, call, unload, load again: the library really leaves the process, its log file is
// closed in between, and the log lives in the host program's folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/imagematch_harness.h"
#include "tests/support/imagematch_tables.h"

namespace {

namespace fs = std::filesystem;
using namespace skerry::test::imagematch;
using skerry::test::readTextFile;
using skerry::test::TempMachineRoot;
using skerry::test::writeTextFile;

using Steps = std::vector<std::vector<std::string>>;

// The host runs these steps in order: "mapped" reports whether the library is loaded, "logfds"
// reports 1 while the log is open and 0 once it is closed, and "free" unloads the library. The
// call with the two-character MCC "31" fails, so its step is the name, result 0, count 5 and ten
// zero slots, 13 entries in all.
TEST(LibraryLifecycle, UnloadsClosesTheLogAndStartsAfreshOnTheNextLoad) {
  TempMachineRoot machine;
  LibraryInstall library(machine);
  const HostRun run = library.run({"mapped", "load", "mapped", "logfds", "HPUEFunctionCorrection", "31", "@array",
                                   "@count", "free", "mapped", "logfds", "load", "mapped", "logfds", "free", "mapped",
                                   "logfds"});
  EXPECT_EQ(run.exitCode, 0u);
  std::vector<std::string> call = {"HPUEFunctionCorrection", "0", "5"};
  call.resize(13, "0");
  const Steps expected = {{"mapped", "0"}, {"load", "0"}, {"mapped", "1"}, {"logfds", "1"}, call,
                          {"free"},        {"mapped", "0"}, {"logfds", "0"}, {"load", "0"}, {"mapped", "1"},
                          {"logfds", "1"}, {"free"},        {"mapped", "0"}, {"logfds", "0"}};
  EXPECT_EQ(run.steps, expected);
  const std::string log = library.logText();
  // Each load writes one start line and one attach line, and each unload writes one detach line,
  // so there are two of each. The log begins with a start line because no file existed before.
  EXPECT_EQ(linesWith(log, "---------------log start------------------").size(), 2u);
  EXPECT_EQ(linesWith(log, "process attach of dll").size(), 2u);
  EXPECT_EQ(linesWith(log, "process detach of dll").size(), 2u);
  EXPECT_EQ(log.rfind("---------------log start------------------\n", 0), 0u);
}

// The log sits in the program folder, while the identifier table is looked for below the install
// root, where nothing was placed, which gives the not-exist line.
TEST(LibraryLifecycle, TheLogBelongsToTheHostProgramsFolder) {
  TempMachineRoot machine;
  LibraryInstall library(machine);
  library.call({"InitParameter", "x"});
  EXPECT_TRUE(fs::exists(library.logHost()));
  const std::string log = library.logText();
  EXPECT_TRUE(hasLine(log, "[DETAIL] ") && hasLine(log, ": process attach of dll"));
  // The identifier table is looked for below the install root, the program folder's parent.
  EXPECT_TRUE(hasLine(log, "WwanDeviceIdImageMappingTable.xml not exist."));
}

// 0xA00000 is 10 MiB, one byte over the largest size kept. Loading moves the old log over the
// existing backup (the log path plus "bk.log") and starts a new log.
TEST(LibraryLifecycle, ALargeLogIsRotatedWhenTheLibraryLoads) {
  TempMachineRoot machine;
  LibraryInstall library(machine);
  writeTextFile(library.logHost(), "previous load\n");
  fs::resize_file(library.logHost(), 0xA00000);
  writeTextFile(library.logHost() + "bk.log", "older backup");
  library.call({"InitParameter", "x"});
  EXPECT_EQ(fs::file_size(library.logHost() + "bk.log"), 0xA00000u);
  EXPECT_EQ(library.logText().rfind("---------------log start------------------\n", 0), 0u);
}

// With a null record, the call answers 0 before touching the flash folder, so the image stays and
// the usual "return false" line is never written.
TEST(IsFwUpdateCheck, ANullRecordAnswersNoAndLeavesTheFlashFolderAlone) {
  TempMachineRoot machine;
  LibraryInstall library(machine);
  writeTextFile(library.flashFolderHost() + "/OP_OTA.img", "image");
  EXPECT_EQ(library.call({"IsFwUpdateCheck", kNull, "1"}), (std::vector<std::string>{"0"}));
  EXPECT_EQ(readTextFile(library.flashFolderHost() + "/OP_OTA.img"), "image");
  const std::string log = library.logText();
  EXPECT_TRUE(hasLine(log, "[ERROR]  ") && hasLine(log, ": IsFwUpdateCheck FwUpdateInfo is null"));
  EXPECT_FALSE(hasLine(log, "IsFwUpdateCheck return false."));
}

// With flag 0 or null, the flash folder is deleted with all its files and subfolders, while its
// parent under the install root stays.
TEST(IsFwUpdateCheck, TheFlashFolderIsEmptiedAndRemovedWhenNothingWasPrepared) {
  for (const char* flag : {"0", kNull}) {
    TempMachineRoot machine;
    LibraryInstall library(machine);
    writeTextFile(library.flashFolderHost() + "/scatter.xml", "old");
    writeTextFile(library.flashFolderHost() + "/download_agent/da.bin", "old");
    EXPECT_EQ(library.call({"IsFwUpdateCheck", "@record", flag}), (std::vector<std::string>{"0"}));
    EXPECT_FALSE(fs::exists(library.flashFolderHost()));
    EXPECT_TRUE(fs::is_directory(library.installRootHost() + "/FwSwitchBin"));
    EXPECT_TRUE(hasLine(library.logText(), "IsFwUpdateCheck enter."));
    EXPECT_TRUE(hasLine(library.logText(), "IsFwUpdateCheck return false."));
  }
}

}  // namespace
