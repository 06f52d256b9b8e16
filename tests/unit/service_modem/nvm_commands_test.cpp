// The NVM record readers and writer against the simulated modem: each record's request as the
// modem received it, the values landing in FwUpdateInfo, the TAS and body SAR versions, and
// the rejected records (wrong IDs, wrong Data_len, shorter than its header and data).
#include <gtest/gtest.h>

#include <cstring>

#include "service/modem/nvm_commands.h"
#include "tests/unit/service_modem/modem_fixture.h"

namespace skerry::test {
namespace {

namespace id = mbim::identity;
namespace rec = modem_records;

using NvmCommands = ModemTest;

// Each NVM read checked here is a query on CID 5 whose payload is the file ID plus record 1, laid
// out as encodeNvmReadRequest does it.
void expectReadRequest(const sim::ReceivedCommand& c, std::uint32_t file) {
  EXPECT_EQ(c.type, mbim::CommandType::Query);
  EXPECT_EQ(c.cid, 5u);
  EXPECT_EQ(c.payload, rec::encodeNvmReadRequest(file, 1));
}

// Vendor extras set each package field, and "erased" for sarant makes SarAnt read back empty. The
// query must send exactly one NVM read, for file 2243, and fill FwUpdateInfo.
TEST_F(NvmCommands, FirmwarePackageRecordFillsThePackageInformation) {
  std::string error;
  ASSERT_TRUE(model->applyExtras({{"nvm.ap", "AP_9"},
                                  {"nvm.md", "MD_8"},
                                  {"nvm.oem_ota", "OEM_7"},
                                  {"nvm.op_ota", "OP_6"},
                                  {"nvm.sarant", "erased"},
                                  {"nvm.cur_carrier_id", "5"},
                                  {"nvm.lock_carrier_id", "6"},
                                  {"nvm.lock_mode", "1"},
                                  {"nvm.auto_mode", "0"}},
                                 error))
      << error;
  // Clears the commands SetUp sent, so received() sees only this query's.
  modem.clearCommands();
  TraceCapture capture;
  ASSERT_EQ(VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY(), S_OK);
  const auto sent = received(id::kServiceNvm);
  ASSERT_EQ(sent.size(), 1u);
  expectReadRequest(sent[0], 2243);
  const FwUpdateInfo info = CFileIo::getInstance()->getFwUpdateInfo();
  EXPECT_EQ(info.CurCarrierID, 5);
  EXPECT_EQ(info.LockCarrierID, 6);
  EXPECT_EQ(info.LockMode, 1);
  EXPECT_EQ(info.AutoMode, 0);
  EXPECT_STREQ(info.AP, "AP_9");
  EXPECT_STREQ(info.Modem, "MD_8");
  EXPECT_STREQ(info.OEM_OTA, "OEM_7");
  EXPECT_STREQ(info.OP_OTA, "OP_6");
  EXPECT_STREQ(info.SarAnt, "");
  // settle writes a marker line and waits for it, so every earlier line is in the capture and
  // contains() can check them without waiting for each.
  settle(capture);
  for (const char* line : {"VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : stat.File_Id=2243\n",
                           "VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : stat.Record_Id=1\n",
                           "VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : stat.Data_len=436\n",
                           "VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : sizeof(Fw_Package_Info)=436\n",
                           "VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : CurCarrierID: 5\n",
                           "VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : Reserved[4]: 0\n",
                           "VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : AP: AP_9\n",
                           "VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : SarAnt: \n",
                           "VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : charReserved[4]: \n",
                           "VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : --\n"})
    EXPECT_TRUE(capture.contains(line)) << line;
}

// BiosSarUpdate is 0 after SetUp resets FwUpdateInfo, so the package query sends nothing over the
// AT tunnel.
TEST_F(NvmCommands, WithoutBiosSarUpdateNoAtCommandIsSent) {
  modem.clearCommands();
  ASSERT_EQ(VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY(), S_OK);
  EXPECT_TRUE(received(id::kServiceAtTunnel).empty());
}

// With BiosSarUpdate set, both versions are read over the AT tunnel and replace the stale values;
// the default model answers TAS_V1.0.3 and BODYSAR_V2.1.
TEST_F(NvmCommands, BiosSarUpdateReadsBothVersionsAndClearsStaleOnes) {
  CFileIo::getInstance()->modifyFwUpdateInfo([](FwUpdateInfo& info) {
    info.BiosSarUpdate = 1;
    std::strcpy(info.TasVersion, "OLD_TAS");
    std::strcpy(info.BodySarVersion, "OLD_BODY");
  });
  ASSERT_EQ(VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY(), S_OK);
  FwUpdateInfo info = CFileIo::getInstance()->getFwUpdateInfo();
  EXPECT_STREQ(info.TasVersion, "TAS_V1.0.3");
  EXPECT_STREQ(info.BodySarVersion, "BODYSAR_V2.1");

  // The modem no longer answers the body SAR version: the old one does not survive.
  model->overrideAtAnswer("AT+BODYSARVER?", "\r\nERROR\r\n");
  ASSERT_EQ(VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY(), S_OK);
  info = CFileIo::getInstance()->getFwUpdateInfo();
  EXPECT_STREQ(info.TasVersion, "TAS_V1.0.3");
  EXPECT_STREQ(info.BodySarVersion, "");
}

// TasVersion holds 31 characters plus a terminator, so a 40-character answer is cut to 31.
TEST_F(NvmCommands, LongVersionIsCutTo31Characters) {
  CFileIo::getInstance()->modifyFwUpdateInfo([](FwUpdateInfo& info) { info.BiosSarUpdate = 1; });
  model->update([](sim::vendor::VendorState& s) { s.tasVersion = std::string(40, 'T'); });
  ASSERT_EQ(VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY(), S_OK);
  EXPECT_EQ(std::string(CFileIo::getInstance()->getFwUpdateInfo().TasVersion), std::string(31, 'T'));
}

// One malformed answer to the package read and the exception text that the trace must then show.
struct BadRecordCase {
  const char* name;
  rec::Bytes answer;
  const char* exceptionText;  // the caught text, or null for no record check
};

// Same 12-byte header as a real record, but Data_len and the number of 'Z' data bytes are chosen
// separately so the header and data can disagree.
rec::Bytes packageRecord(std::uint32_t file, std::uint32_t record, std::uint32_t dataLen, std::size_t dataBytes) {
  rec::Bytes b;
  rec::putU32(b, file);
  rec::putU32(b, record);
  rec::putU32(b, dataLen);
  b.resize(b.size() + dataBytes, 'Z');
  return b;
}

// Each case seeds stale package values with BiosSarUpdate on, then answers the read with a
// malformed record.
class BadPackageRecord : public ModemTest, public testing::WithParamInterface<BadRecordCase> {};

TEST_P(BadPackageRecord, IsRejectedAndLeavesThePackageInformationReset) {
  const BadRecordCase& c = GetParam();
  CFileIo::getInstance()->modifyFwUpdateInfo([](FwUpdateInfo& info) {
    info.BiosSarUpdate = 1;
    info.CurCarrierID = 77;
    std::strcpy(info.AP, "stale");
  });
  answerNvmWith(c.answer);
  modem.clearCommands();
  TraceCapture capture;
  // Each rejected record gives E_OUTOFMEMORY, and the package fields go back to their reset values
  // (CurCarrierID -1, AP empty) instead of keeping 77 and "stale".
  EXPECT_EQ(VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY(), E_OUTOFMEMORY);
  const FwUpdateInfo info = CFileIo::getInstance()->getFwUpdateInfo();
  EXPECT_EQ(info.CurCarrierID, -1);
  EXPECT_STREQ(info.AP, "");
  // A record that fails its check does not refresh the versions.
  EXPECT_TRUE(received(id::kServiceAtTunnel).empty());
  EXPECT_TRUE(capture.waitFor(std::string("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : catched exception: ") +
                              c.exceptionText + "\n"));
}

// File 2244 and record 2 fail the ID checks, and Data_len 435 fails because 436 is required. 300
// data bytes or an 11-byte answer are too short for the header plus data.
INSTANTIATE_TEST_SUITE_P(
    Records, BadPackageRecord,
    testing::Values(BadRecordCase{"WrongFile", packageRecord(2244, 1, 436, 436), "mbim_nvm_lid_rw.File_Id not match"},
                    BadRecordCase{"WrongRecord", packageRecord(2243, 2, 436, 436),
                                  "mbim_nvm_lid_rw.Record_Id not match"},
                    BadRecordCase{"DataLen435", packageRecord(2243, 1, 435, 435), "mbim_nvm_lid_rw.Data_len not match"},
                    BadRecordCase{"ShorterThanDataLen", packageRecord(2243, 1, 436, 300), "mbim_nvm_lid_rw too short"},
                    BadRecordCase{"ShorterThanHeader", rec::Bytes(11, 0), "mbim_nvm_lid_rw too short"}),
    [](const testing::TestParamInfo<BadRecordCase>& info) { return std::string(info.param.name); });

// An injected failure on the NVM service makes the query return E_MBN_FAILURE with a zero response
// length. Because BiosSarUpdate is set, the versions are still read, so TasVersion is filled.
TEST_F(NvmCommands, FailedPackageQueryStillRefreshesTheVersions) {
  CFileIo::getInstance()->modifyFwUpdateInfo([](FwUpdateInfo& info) { info.BiosSarUpdate = 1; });
  sim::Fault fault;
  fault.kind = sim::FaultKind::Fail;
  fault.service = serviceUuid(id::kServiceNvm);
  modem.injectFault(fault);
  TraceCapture capture;
  EXPECT_EQ(VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY(), os::mbn::E_MBN_FAILURE);
  EXPECT_STREQ(CFileIo::getInstance()->getFwUpdateInfo().TasVersion, "TAS_V1.0.3");
  EXPECT_TRUE(capture.waitFor(
      "VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : QueryCommand FAILED, hr: 0x80548212, ulResponseLength: 0\n"));
}

// A success reply with no payload is turned into E_FAIL, traced as 0x80004005 with a zero response
// length.
TEST_F(NvmCommands, EmptyPackageAnswerIsEFail) {
  answerNvmWith({});
  TraceCapture capture;
  EXPECT_EQ(VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY(), E_FAIL);
  EXPECT_TRUE(capture.waitFor(
      "VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : QueryCommand FAILED, hr: 0x80004005, ulResponseLength: 0\n"));
}

// The SIM slot is the first data byte of the file 61226 record; starting slot at 99 shows the
// output is written.
TEST_F(NvmCommands, SimSlotIsDataByteZero) {
  model->update([](sim::vendor::VendorState& s) { s.simSlot = 2; });
  modem.clearCommands();
  unsigned slot = 99;
  ASSERT_EQ(VEXEL_EXTION_NVM_SIMSLOT_QUERY(&slot), S_OK);
  EXPECT_EQ(slot, 2u);
  const auto sent = received(id::kServiceNvm);
  ASSERT_EQ(sent.size(), 1u);
  expectReadRequest(sent[0], 61226);
}

// Three rejections that all leave slot at 99: Data_len 3 instead of 4, file 61227 instead of
// 61226, and Data_len 4 with only 2 data bytes present.
TEST_F(NvmCommands, SimSlotRejectsOtherRecords) {
  unsigned slot = 99;
  answerNvmWith(rec::encodeNvmRecord(61226, 1, rec::Bytes{1, 0, 0}));
  TraceCapture capture;
  EXPECT_EQ(VEXEL_EXTION_NVM_SIMSLOT_QUERY(&slot), E_FAIL);
  EXPECT_TRUE(
      capture.waitFor("VEXEL_EXTION_NVM_SIMSLOT_QUERY : Data_len is not 4, NVM stuct might changed.\n"));
  answerNvmWith(rec::encodeNvmRecord(61227, 1, rec::Bytes{1, 0, 0, 0}));
  EXPECT_EQ(VEXEL_EXTION_NVM_SIMSLOT_QUERY(&slot), E_FAIL);
  answerNvmWith(packageRecord(61226, 1, 4, 2));
  EXPECT_EQ(VEXEL_EXTION_NVM_SIMSLOT_QUERY(&slot), E_FAIL);
  EXPECT_EQ(slot, 99u);
}

// The default record, read from file 2253, gives "4d7514c3". Bytes 34 12 78 56 give svid 0x1234
// and sdid 0x5678, printed sdid first as "56781234".
TEST_F(NvmCommands, SubsystemIdIsDeviceThenVendor) {
  modem.clearCommands();
  TraceCapture capture;
  ASSERT_EQ(VEXEL_EXTION_NVM_SSVID_QUERY(), S_OK);
  EXPECT_STREQ(CFileIo::getInstance()->getFwUpdateInfo().Subsysid, "4d7514c3");
  expectReadRequest(received(id::kServiceNvm).at(0), 2253);

  answerNvmWith(rec::encodeNvmRecord(2253, 1, rec::Bytes{0x34, 0x12, 0x78, 0x56}));
  ASSERT_EQ(VEXEL_EXTION_NVM_SSVID_QUERY(), S_OK);
  EXPECT_STREQ(CFileIo::getInstance()->getFwUpdateInfo().Subsysid, "56781234");
  EXPECT_TRUE(capture.waitFor("VEXEL_EXTION_NVM_SSVID_QUERY : nfspss.pcie_svid=0x1234, pcie_sdid=0x5678\n"));
  EXPECT_TRUE(capture.waitFor("VEXEL_EXTION_NVM_SSVID_QUERY : SubSysID=56781234\n"));
}

// A 2-byte data part fails the Data_len check and gives E_OUTOFMEMORY, as a bad package record
// does.
TEST_F(NvmCommands, SubsystemIdMismatchIsOutOfMemory) {
  answerNvmWith(rec::encodeNvmRecord(2253, 1, rec::Bytes{1, 2}));
  TraceCapture capture;
  EXPECT_EQ(VEXEL_EXTION_NVM_SSVID_QUERY(), E_OUTOFMEMORY);
  EXPECT_TRUE(capture.waitFor(
      "VEXEL_EXTION_NVM_SSVID_QUERY : catched exception: mbim_nvm_lid_rw.Data_len not match\n"));
}

struct SyncCase {
  const char* name;
  rec::Bytes answer;
  int expected;
};

class SyncStatus : public ModemTest, public testing::WithParamInterface<SyncCase> {};

TEST_P(SyncStatus, ReadsTheBootSignature) {
  answerNvmWith(GetParam().answer);
  EXPECT_EQ(VEXEL_EXTION_NVM_SYNC_STATUS_QUERY(), GetParam().expected);
}

// A value is returned only for file 2247, record 1 and 0 to 3 held in up to four bytes. A 7, zero
// length, five bytes, wrong IDs, a short record or an empty reply all give 0.
INSTANTIATE_TEST_SUITE_P(
    Records, SyncStatus,
    testing::Values(SyncCase{"Two", rec::encodeNvmRecord(2247, 1, rec::encodeU32(2)), 2},
                    SyncCase{"Seven", rec::encodeNvmRecord(2247, 1, rec::encodeU32(7)), 0},
                    SyncCase{"TwoBytes", rec::encodeNvmRecord(2247, 1, rec::Bytes{2, 0}), 2},
                    SyncCase{"ZeroLen", rec::encodeNvmRecord(2247, 1, {}), 0},
                    SyncCase{"FiveBytes", rec::encodeNvmRecord(2247, 1, rec::Bytes{3, 0, 0, 0, 0}), 0},
                    SyncCase{"WrongFile", rec::encodeNvmRecord(2248, 1, rec::encodeU32(2)), 0},
                    SyncCase{"WrongRecord", rec::encodeNvmRecord(2247, 3, rec::encodeU32(2)), 0},
                    SyncCase{"Short", packageRecord(2247, 1, 4, 1), 0},
                    SyncCase{"Empty", {}, 0}),
    [](const testing::TestParamInfo<SyncCase>& info) { return std::string(info.param.name); });

// The set payload is the read request (file 2247 as C7 08, record 1), then Data_len 4 and the
// value 1 in little-endian; the query that follows reads the 1 back.
TEST_F(NvmCommands, SyncStatusSetWritesTheRecord) {
  modem.clearCommands();
  TraceCapture capture;
  ASSERT_EQ(VEXEL_EXTION_NVM_SYNC_STATUS_SET(1), S_OK);
  const auto sent = received(id::kServiceNvm);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, mbim::CommandType::Set);
  EXPECT_EQ(sent[0].cid, 5u);
  EXPECT_EQ(sent[0].payload, (rec::Bytes{0xC7, 0x08, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(VEXEL_EXTION_NVM_SYNC_STATUS_QUERY(), 1);
  EXPECT_TRUE(capture.waitFor("VEXEL_EXTION_NVM_SYNC_STATUS_SET : SetCommad OK\n"));
}

// pendingBootSignatures are answered one per query in order, 0 then 1 then 3; after that the modem
// answers 2 on every query.
TEST_F(NvmCommands, BootSignatureAfterAFlashSettlesOnTwo) {
  model->update([](sim::vendor::VendorState& s) { s.pendingBootSignatures = {0, 1, 3}; });
  EXPECT_EQ(VEXEL_EXTION_NVM_SYNC_STATUS_QUERY(), 0);
  EXPECT_EQ(VEXEL_EXTION_NVM_SYNC_STATUS_QUERY(), 1);
  EXPECT_EQ(VEXEL_EXTION_NVM_SYNC_STATUS_QUERY(), 3);
  EXPECT_EQ(VEXEL_EXTION_NVM_SYNC_STATUS_QUERY(), 2);
  EXPECT_EQ(VEXEL_EXTION_NVM_SYNC_STATUS_QUERY(), 2);
}

}  // namespace
}  // namespace skerry::test
