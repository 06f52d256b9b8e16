/*
 * Pins the byte layout of FwUpdateInfo, a fixed 744-byte record. Each field is set through its
 * member, the raw bytes are copied out, and each value is read back at a fixed offset, with
 * integers decoded little-endian. It also checks the span of the modem and SIM block and the
 * numeric codes of both update-mode enums.
 */
#include "common/fw_update_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Assembles four bytes, low byte first, then reinterprets the result as signed, so bytes FE FF FF
// FF read back as -2.
std::int32_t int32At(const unsigned char* bytes, std::size_t offset) {
  // The record is little-endian by definition, so read it that way, not the host's way.
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[offset]) |
                              static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
                              static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
                              static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
  return static_cast<std::int32_t>(value);
}

// Depends on the zeroed record, so each text field has its terminator within its own bytes.
std::string textAt(const unsigned char* bytes, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(bytes + offset));
}

TEST(FwUpdateInfo, FieldsLandAtTheirDocumentedOffsets) {
  FwUpdateInfo info;
  // Zeroing first leaves every unused text byte and any padding at 0. That way textAt stops inside
  // its field and the byte copy is repeatable.
  std::memset(&info, 0, sizeof info);
  info.FwUpdateMode = FwUpdateMode::FwRecovery;
  info.SarAntUpdateMode = SarAntUpdateMode::SarAntNone;
  info.BiosSarUpdate = 1;
  std::strcpy(info.Regmcc, "460");
  std::strcpy(info.mcc, "310");
  std::strcpy(info.mnc, "260");
  std::strcpy(info.NextIccid, "8901260123456789012");
  std::strcpy(info.IMEINum, "356938035643809");
  std::strcpy(info.SkuGuid, "ABCD.EFGH.IJKL.MNOP");
  std::strcpy(info.Subsysid, "FFFFFFFF");
  std::strcpy(info.TasVersion, "TAS_1.2");
  std::strcpy(info.BodySarVersion, "BODY_3.4");
  info.CurCarrierID = 7;
  info.LockCarrierID = -2;
  info.LockMode = 1;
  info.AutoMode = 0x01020304;
  for (int i = 0; i < 5; ++i) info.INT32Reserved[i] = 100 + i;
  std::strcpy(info.AP, "AP.01");
  std::strcpy(info.Modem, "MD.02_EXT3");
  std::strcpy(info.OEM_OTA, "OEM.03");
  std::strcpy(info.OP_OTA, "OP.04");
  std::strcpy(info.SarAnt, "SAR.05");
  for (int i = 0; i < 5; ++i) info.charReserved[i][0] = static_cast<char>('a' + i);

  unsigned char bytes[744];
  // Stops the build if the struct size ever differs from the 744 bytes the offsets below assume.
  static_assert(sizeof bytes == sizeof info);
  std::memcpy(bytes, &info, sizeof info);

  EXPECT_EQ(int32At(bytes, 0), 3);
  // SarAntNone is -1, so all four of its bytes are FF.
  EXPECT_EQ(int32At(bytes, 4), -1);
  EXPECT_EQ(int32At(bytes, 8), 1);
  EXPECT_EQ(textAt(bytes, 12), "460");
  EXPECT_EQ(textAt(bytes, 44), "310");
  EXPECT_EQ(textAt(bytes, 76), "260");
  EXPECT_EQ(textAt(bytes, 108), "8901260123456789012");
  EXPECT_EQ(textAt(bytes, 140), "356938035643809");
  EXPECT_EQ(textAt(bytes, 172), "ABCD.EFGH.IJKL.MNOP");
  EXPECT_EQ(textAt(bytes, 204), "FFFFFFFF");
  // Subsysid starts at 204 and TasVersion at 244, so Subsysid takes 40 bytes while the text fields
  // before it take 32 each.
  EXPECT_EQ(textAt(bytes, 244), "TAS_1.2");
  EXPECT_EQ(textAt(bytes, 276), "BODY_3.4");
  EXPECT_EQ(int32At(bytes, 308), 7);
  EXPECT_EQ(int32At(bytes, 312), -2);
  EXPECT_EQ(int32At(bytes, 316), 1);
  // AutoMode 0x01020304 stored little-endian puts 0x04 at its first byte, 320, and 0x01 at its
  // last, 323.
  EXPECT_EQ(bytes[320], 0x04);
  EXPECT_EQ(bytes[323], 0x01);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(int32At(bytes, 324 + 4 * i), 100 + i);
  EXPECT_EQ(textAt(bytes, 344), "AP.01");
  EXPECT_EQ(textAt(bytes, 384), "MD.02_EXT3");
  EXPECT_EQ(textAt(bytes, 424), "OEM.03");
  EXPECT_EQ(textAt(bytes, 464), "OP.04");
  EXPECT_EQ(textAt(bytes, 504), "SAR.05");
  // The five charReserved rows are 40 bytes apart, so the last starts at 704 and ends at the
  // record's 744th byte.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bytes[544 + 40 * i], 'a' + i);
}

// Regmcc at offset 12 and TasVersion at 244 give 244 - 12 = 232.
TEST(FwUpdateInfo, ModemAndSimFieldsSpanTheDocumented232Bytes) {
  // Regmcc to Subsysid are cleared as one block when the modem goes away.
  EXPECT_EQ(offsetof(FwUpdateInfo, TasVersion) - offsetof(FwUpdateInfo, Regmcc), 232u);
}

TEST(FwUpdateInfo, ModeCodes) {
  EXPECT_EQ(FwUpdateMode::FwUpdate, 1);
  EXPECT_EQ(FwUpdateMode::FwSwitch, 2);
  EXPECT_EQ(FwUpdateMode::FwRecovery, 3);
  EXPECT_EQ(FwUpdateMode::FwRollback, 4);
  EXPECT_EQ(FwUpdateMode::FwNone, -1);
  EXPECT_EQ(SarAntUpdateMode::SarAntUpdate, 1);
  EXPECT_EQ(SarAntUpdateMode::SarAntSwitch, 2);
  EXPECT_EQ(SarAntUpdateMode::SarAntRecovery, 3);
  EXPECT_EQ(SarAntUpdateMode::SarAntRollback, 4);
  EXPECT_EQ(SarAntUpdateMode::SarAntNone, -1);
}

}  // namespace
