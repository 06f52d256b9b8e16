// The vendor payload layouts and the service's record decoders: NVM records short and long,
// the firmware-package record with erased and full-length texts, the subsystem ID, the boot
// signature, the PCIe-only list and the small value payloads.
#include <gtest/gtest.h>

#include <cstring>

#include "common/modem_records.h"
#include "service/flash/file_io.h"
#include "service/modem/nvm_commands.h"

namespace rec = modem_records;

namespace {

// 2243 is 0x08C3, so the request starts C3 08 00 00, followed by record 1 as 01 00 00 00. Seven
// bytes, one short of that request's eight, are refused.
TEST(NvmRecord, ReadRequestIsFileAndRecordLittleEndian) {
  EXPECT_EQ(rec::encodeNvmReadRequest(2243, 1), (rec::Bytes{0xC3, 0x08, 0, 0, 1, 0, 0, 0}));
  std::uint32_t file = 0, record = 0;
  const rec::Bytes request = rec::encodeNvmReadRequest(61226, 1);
  ASSERT_TRUE(rec::decodeNvmReadRequest(request.data(), request.size(), file, record));
  EXPECT_EQ(file, 61226u);
  EXPECT_EQ(record, 1u);
  EXPECT_FALSE(rec::decodeNvmReadRequest(request.data(), 7, file, record));
}

// One row of the length table: the input bytes, the expected decode result and the dataLength the
// decoder must report, even when it rejects the record.
struct DecodeCase {
  const char* name;
  rec::Bytes bytes;
  rec::NvmDecode expected;
  std::uint32_t dataLength;
};

class NvmDecoding : public testing::TestWithParam<DecodeCase> {};

// dataLength is checked in every case, because the header is decoded before the data is found
// short, so OneShort reports 436 and HugeDataLen 0xFFFFFFFF. On Ok the copied data is exactly
// dataLength bytes, so the five extra bytes in Longer are not kept.
TEST_P(NvmDecoding, RejectsWhatIsShorterThanHeaderPlusDataLen) {
  const DecodeCase& c = GetParam();
  rec::NvmRecord record;
  EXPECT_EQ(rec::decodeNvmRecord(c.bytes.data(), c.bytes.size(), record), c.expected);
  EXPECT_EQ(record.dataLength, c.dataLength);
  if (c.expected == rec::NvmDecode::Ok) {
    EXPECT_EQ(record.data.size(), c.dataLength);
  }
}

// Builds a 12-byte header of file, record ID and Data_len, then dataBytes filler bytes of 0xAB.
// len and dataBytes are set separately so the two can disagree.
rec::Bytes header(std::uint32_t file, std::uint32_t id, std::uint32_t len, std::size_t dataBytes) {
  rec::Bytes b;
  rec::putU32(b, file);
  rec::putU32(b, id);
  rec::putU32(b, len);
  b.resize(b.size() + dataBytes, 0xAB);
  return b;
}

// Fewer than 12 bytes gives ShortHeader, and a header with Data_len 0 alone is Ok. Data even one
// byte shorter than Data_len gives ShortData, as does a Data_len of 0xFFFFFFFF with only 4 bytes
// present.
INSTANTIATE_TEST_SUITE_P(
    Lengths, NvmDecoding,
    testing::Values(DecodeCase{"Empty", {}, rec::NvmDecode::ShortHeader, 0},
                    DecodeCase{"ElevenBytes", rec::Bytes(11, 0), rec::NvmDecode::ShortHeader, 0},
                    DecodeCase{"HeaderOnlyZeroLen", header(2247, 1, 0, 0), rec::NvmDecode::Ok, 0},
                    DecodeCase{"Exact", header(2247, 1, 4, 4), rec::NvmDecode::Ok, 4},
                    DecodeCase{"OneShort", header(2243, 1, 436, 435), rec::NvmDecode::ShortData, 436},
                    DecodeCase{"Longer", header(2247, 1, 4, 9), rec::NvmDecode::Ok, 4},
                    DecodeCase{"HugeDataLen", header(2247, 1, 0xFFFFFFFF, 4), rec::NvmDecode::ShortData, 0xFFFFFFFF}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Eight 32-bit fields fill bytes 0–35: curCarrierId at 0, lockCarrierId at 4, autoMode at 12,
// int32Reserved[4] at 32. The texts take 40 bytes each from 36, so sarAnt, the fifth, starts at
// 36+4×40=196. charReserved starts at 236, its entry 4 at 236+160=396, ending at 436. The -2 shows
// that signed values survive the unsigned read.
TEST(FwPackageInfo, LayoutIs436BytesAtTheDocumentedOffsets) {
  rec::FwPackageInfoFields f;
  f.curCarrierId = 7;
  f.lockCarrierId = -2;
  f.autoMode = 1;
  f.int32Reserved[4] = 99;
  f.ap = "AP1";
  f.sarAnt = "SAR";
  f.charReserved[4] = "R5";
  const rec::Bytes b = rec::encodeFwPackageInfo(f);
  ASSERT_EQ(b.size(), 436u);
  EXPECT_EQ(rec::readU32(b.data() + 0), 7u);
  EXPECT_EQ(static_cast<std::int32_t>(rec::readU32(b.data() + 4)), -2);
  EXPECT_EQ(rec::readU32(b.data() + 12), 1u);
  EXPECT_EQ(rec::readU32(b.data() + 32), 99u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 36)), "AP1");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 196)), "SAR");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 236 + 160)), "R5");
}

// apErased encodes the AP field as erased, and both applyFwPackageInfo and packageText turn it
// into an empty string. A 40-character modem text fills its field with no terminator and is read
// back as 39 characters.
TEST(FwPackageInfo, AppliedByteForByteWithErasedAndFullTextsTerminated) {
  rec::FwPackageInfoFields f;
  f.curCarrierId = 12;
  f.lockCarrierId = 34;
  f.lockMode = 1;
  f.autoMode = 0;
  f.apErased = true;
  f.modem = std::string(40, 'M');  // fills its field: no terminator on the wire
  f.oemOta = "OEM";
  f.opOta = "OP";
  f.sarAnt = "SA";
  const rec::Bytes b = rec::encodeFwPackageInfo(f);
  FwUpdateInfo info = CFileIo::initialFwUpdateInfo();
  // Subsysid is filled with 'x' up to its last byte, so the check below shows that
  // applyFwPackageInfo writes only the package fields.
  std::memset(info.Subsysid, 'x', sizeof info.Subsysid - 1);
  modem::applyFwPackageInfo(b.data(), info);
  EXPECT_EQ(info.CurCarrierID, 12);
  EXPECT_EQ(info.LockCarrierID, 34);
  EXPECT_EQ(info.LockMode, 1);
  EXPECT_EQ(info.AutoMode, 0);
  EXPECT_EQ(std::string(info.AP), "");
  EXPECT_EQ(std::string(info.Modem), std::string(39, 'M'));
  EXPECT_EQ(std::string(info.OEM_OTA), "OEM");
  EXPECT_EQ(std::string(info.OP_OTA), "OP");
  EXPECT_EQ(std::string(info.SarAnt), "SA");
  EXPECT_EQ(info.Subsysid[0], 'x');  // nothing outside the package part changes
  EXPECT_EQ(rec::packageText(b.data() + rec::kOffAp), "");
  EXPECT_EQ(rec::packageText(b.data() + rec::kOffModem), std::string(39, 'M'));
}

// The wire holds two little-endian 16-bit values, 0x1234 then 0x5678. subsystemIdText prints the
// second one first in lower-case hex, so the result is "56781234", and 0x14C3 with 0x4D75 gives
// "4d7514c3".
TEST(SubsystemId, DeviceIdThenVendorIdInLowerCaseHex) {
  const rec::Bytes b{0x34, 0x12, 0x78, 0x56};
  EXPECT_EQ(rec::readU16(b.data()), 0x1234);
  EXPECT_EQ(rec::readU16(b.data() + 2), 0x5678);
  char text[9];
  modem::subsystemIdText(0x1234, 0x5678, text);
  EXPECT_STREQ(text, "56781234");
  modem::subsystemIdText(0x14C3, 0x4D75, text);
  EXPECT_STREQ(text, "4d7514c3");
  EXPECT_EQ(rec::encodeSubsystemId(0x1234, 0x5678), b);
}

// Only a value from 0 to 3, read from 1 to 4 bytes, is returned. A 7, a set high byte
// (0x01000002), a length of 0 and a length of 5 all give 0.
TEST(BootSignature, FirstDataLenBytesAndAbove3IsZero) {
  const std::uint8_t seven[4] = {7, 0, 0, 0};
  const std::uint8_t two[2] = {2, 0};
  const std::uint8_t three[4] = {3, 0, 0, 0};
  const std::uint8_t high[4] = {2, 0, 0, 1};
  EXPECT_EQ(modem::bootSignatureOf(seven, 4), 0);
  EXPECT_EQ(modem::bootSignatureOf(two, 2), 2);
  EXPECT_EQ(modem::bootSignatureOf(three, 4), 3);
  EXPECT_EQ(modem::bootSignatureOf(high, 4), 0);
  EXPECT_EQ(modem::bootSignatureOf(three, 0), 0);
  EXPECT_EQ(modem::bootSignatureOf(three, 5), 0);
}

// The list is a 4-byte count of 6 followed by six 32-byte entries, each a name NUL-padded to 28
// bytes and a 32-bit value: 4+6×32 = 196 bytes. The last value, 4, sits at 4+5×32+28, and 195
// bytes do not decode.
TEST(PcieOnlyList, Always196BytesWithNulPaddedNames) {
  const rec::Bytes b = rec::encodePcieOnlyList({2, 0, 1, 2, 3, 4});
  ASSERT_EQ(b.size(), 196u);
  EXPECT_EQ(rec::readU32(b.data()), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const std::uint8_t* entry = b.data() + 4 + 32 * i;
    const std::string name = rec::kDualIpcNames[i];
    EXPECT_EQ(std::memcmp(entry, name.data(), name.size()), 0);
    for (std::size_t k = name.size(); k < 28; ++k) EXPECT_EQ(entry[k], 0) << name << " byte " << k;
  }
  EXPECT_EQ(rec::readU32(b.data() + 4 + 32 * 5 + 28), 4u);
  std::vector<rec::DualIpcEntry> entries;
  ASSERT_TRUE(rec::decodePcieOnlyList(b.data(), b.size(), entries));
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[1].name, "ap_logging_interface");
  EXPECT_EQ(entries[0].value, 2);
  EXPECT_FALSE(rec::decodePcieOnlyList(b.data(), 195, entries));
}

// decodeU32 accepts exactly 4 bytes and refuses eight, even though the first four would do; four
// 0x01 bytes read as 0x01010101. The pair must round-trip 1 and 50000.
TEST(ValuePayloads, ExactlyFourOrEightBytes) {
  EXPECT_EQ(rec::encodeU32(0x34), (rec::Bytes{0x34, 0, 0, 0}));
  std::uint32_t v = 0;
  const rec::Bytes eight(8, 1);
  EXPECT_FALSE(rec::decodeU32(eight.data(), eight.size(), v));
  EXPECT_TRUE(rec::decodeU32(eight.data(), 4, v));
  EXPECT_EQ(v, 0x01010101u);
  std::uint32_t a = 0, b = 0;
  const rec::Bytes pair = rec::encodeU32Pair(1, 50000);
  ASSERT_TRUE(rec::decodeU32Pair(pair.data(), pair.size(), a, b));
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 50000u);
}

}  // namespace
