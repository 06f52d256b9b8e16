/*
 * Tests the FwUpdateInfo record kept by CFileIo: its starting values, the mode accessors, the two
 * resets, and that a copy is never torn while other threads write. Fields are checked as byte
 * ranges between offsetof positions, so every byte of a range is covered whatever the field types.
 * A record is first filled with one byte value, a reset is run, and then each range must hold
 * either that value or the reset's values. Each test builds a FreshFileIo so it gets a record of
 * its own instead of the shared instance's.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "service/flash/file_io.h"
#include "tests/support/machine_root.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_worker/trace_lines.h"

namespace {

using skerry::test::expectTraceLines;
using skerry::test::TraceCapture;

// A fresh helper per test, whatever earlier tests of this process did to the shared one.
class FreshFileIo : public CFileIo {};

// Views the record as raw bytes so ranges spanning several fields can be compared.
const unsigned char* bytesOf(const FwUpdateInfo& info) {
  return reinterpret_cast<const unsigned char*>(&info);
}

// The range is half-open, from up to but not including to; an empty range is true.
bool allBytes(const FwUpdateInfo& info, std::size_t from, std::size_t to, unsigned char value) {
  for (std::size_t offset = from; offset < to; ++offset)
    if (bytesOf(info)[offset] != value) return false;
  return true;
}

// Every byte, padding included, gets the same value, so any byte that later differs was changed by
// the code under test.
FwUpdateInfo filledWith(unsigned char value) {
  FwUpdateInfo info;
  std::memset(&info, value, sizeof info);
  return info;
}

TEST(FileIoRecord, StartsWithTheDocumentedValues) {
  FreshFileIo io;
  // A new record has both modes and the four IDs and modes at -1, BiosSarUpdate at 0, and zeros
  // from Regmcc up to CurCarrierID and from INT32Reserved to the end; it must equal
  // initialFwUpdateInfo byte for byte.
  const FwUpdateInfo info = io.getFwUpdateInfo();
  EXPECT_EQ(info.FwUpdateMode, -1);
  EXPECT_EQ(info.SarAntUpdateMode, -1);
  EXPECT_EQ(info.BiosSarUpdate, 0);
  EXPECT_TRUE(allBytes(info, offsetof(FwUpdateInfo, Regmcc), offsetof(FwUpdateInfo, CurCarrierID), 0));
  EXPECT_EQ(info.CurCarrierID, -1);
  EXPECT_EQ(info.LockCarrierID, -1);
  EXPECT_EQ(info.LockMode, -1);
  EXPECT_EQ(info.AutoMode, -1);
  EXPECT_TRUE(allBytes(info, offsetof(FwUpdateInfo, INT32Reserved), sizeof(FwUpdateInfo), 0));
  EXPECT_EQ(std::memcmp(&info, &static_cast<const FwUpdateInfo&>(CFileIo::initialFwUpdateInfo()),
                        sizeof info),
            0);
  // getInstance returns the same object each time.
  EXPECT_EQ(CFileIo::getInstance(), CFileIo::getInstance());
}

TEST(FileIoRecord, ModesAreReadAndWrittenUnderTheLock) {
  FreshFileIo io;
  io.setFwUpdateMode(FwUpdateMode::FwUpdate);
  io.setSarAntUpdateMode(SarAntUpdateMode::SarAntSwitch);
  // The setters store the enum values, and the getters return them as 1 and 2.
  EXPECT_EQ(io.getFwUpdateMode(), 1);
  EXPECT_EQ(io.getSarAntUpdateMode(), 2);
  io.modifyFwUpdateInfo([](FwUpdateInfo& info) { std::strcpy(info.Regmcc, "460"); });
  EXPECT_STREQ(io.getFwUpdateInfo().Regmcc, "460");
}

TEST(FileIoRecord, ResetPackageInfoRestoresCurCarrierIdToTheEndOnly) {
  skerry::test::TempMachineRoot machine;
  FreshFileIo io;
  io.modifyFwUpdateInfo([](FwUpdateInfo& info) { info = filledWith(0x5A); });
  TraceCapture capture;
  // Starting from all 0x5A, the reset sets CurCarrierID through AutoMode to -1 and zeroes
  // everything from INT32Reserved on; every byte before CurCarrierID keeps 0x5A.
  io.resetFwPackageInfoStruct();
  expectTraceLines(capture, {"CFileIo::resetFwPackageInfoStruct :  DONE.\n"});

  const FwUpdateInfo info = io.getFwUpdateInfo();
  EXPECT_TRUE(allBytes(info, 0, offsetof(FwUpdateInfo, CurCarrierID), 0x5A));
  EXPECT_EQ(info.CurCarrierID, -1);
  EXPECT_EQ(info.LockCarrierID, -1);
  EXPECT_EQ(info.LockMode, -1);
  EXPECT_EQ(info.AutoMode, -1);
  EXPECT_TRUE(allBytes(info, offsetof(FwUpdateInfo, INT32Reserved), sizeof(FwUpdateInfo), 0));
}

TEST(FileIoRecord, ResetUpdateInfoAlsoClearsRegmccToSubsysid) {
  skerry::test::TempMachineRoot machine;
  FreshFileIo io;
  io.modifyFwUpdateInfo([](FwUpdateInfo& info) { info = filledWith(0x5A); });
  TraceCapture capture;
  // The trace shows that this reset runs the package reset first and then writes its own line.
  io.resetFwUpdateInfoStruct();
  expectTraceLines(capture, {"CFileIo::resetFwPackageInfoStruct :  DONE.\n",
                             "CFileIo::resetFwUpdateInfoStruct :  DONE.\n"});

  const FwUpdateInfo info = io.getFwUpdateInfo();
  // The modes and the BIOS SAR request belong to the decision, not to the modem: kept.
  EXPECT_TRUE(allBytes(info, 0, offsetof(FwUpdateInfo, Regmcc), 0x5A));
  // Regmcc to Subsysid: 232 bytes cleared.
  EXPECT_TRUE(allBytes(info, offsetof(FwUpdateInfo, Regmcc), offsetof(FwUpdateInfo, TasVersion), 0));
  // This offset difference holds the cleared range to its documented size; a new field between
  // Regmcc and TasVersion would change it.
  EXPECT_EQ(offsetof(FwUpdateInfo, TasVersion) - offsetof(FwUpdateInfo, Regmcc), 232u);
  // TasVersion and BodySarVersion are in neither part and stay.
  EXPECT_TRUE(allBytes(info, offsetof(FwUpdateInfo, TasVersion), offsetof(FwUpdateInfo, CurCarrierID),
                       0x5A));
  EXPECT_EQ(info.CurCarrierID, -1);
  EXPECT_EQ(info.AutoMode, -1);
  EXPECT_TRUE(allBytes(info, offsetof(FwUpdateInfo, INT32Reserved), sizeof(FwUpdateInfo), 0));
}

// A reader copying the record for the library never sees half of a change.
TEST(FileIoRecord, CopiesAreConsistentWhileOtherThreadsWrite) {
  skerry::test::TempMachineRoot machine;
  FreshFileIo io;
  io.modifyFwUpdateInfo([](FwUpdateInfo& info) { info = filledWith(1); });
  // The writer cycles fill values 2 to 200, the resetter runs 200 resets, and the reader takes up
  // to 2000 copies while both run.
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // The fill never reaches 0 or 0xFF, the byte values of the reset's 0 and -1, so a reset field
    // is never mistaken for a fill.
    for (unsigned char value = 2; !stop.load(); value = value == 200 ? 2 : value + 1)
      io.modifyFwUpdateInfo([value](FwUpdateInfo& info) { info = filledWith(value); });
  });
  std::thread resetter([&] {
    for (int round = 0; round < 200 && !stop.load(); ++round) io.resetFwUpdateInfoStruct();
  });

  int tornRound = -1;
  for (int round = 0; round < 2000 && tornRound < 0; ++round) {
    const FwUpdateInfo copy = io.getFwUpdateInfo();
    // Byte 0 lies in a range no reset touches, so it is the fill value whether or not a reset has
    // run.
    const unsigned char first = bytesOf(copy)[0];
    // Either all one fill value, or a fill value with the reset parts applied whole.
    const bool uniform = allBytes(copy, 0, sizeof copy, first);
    const bool afterReset =
        allBytes(copy, offsetof(FwUpdateInfo, Regmcc), offsetof(FwUpdateInfo, TasVersion), 0) &&
        copy.CurCarrierID == -1 && copy.AutoMode == -1 &&
        allBytes(copy, offsetof(FwUpdateInfo, INT32Reserved), sizeof copy, 0) &&
        allBytes(copy, 0, offsetof(FwUpdateInfo, Regmcc), first) &&
        allBytes(copy, offsetof(FwUpdateInfo, TasVersion), offsetof(FwUpdateInfo, CurCarrierID),
                 first);
    if (!uniform && !afterReset) tornRound = round;
  }
  // stop ends the writer's loop; the resetter may already have finished its 200 rounds.
  stop = true;
  writer.join();
  resetter.join();
  EXPECT_EQ(tornRound, -1) << "a copy mixed two states";
}

}  // namespace
