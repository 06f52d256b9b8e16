/*
 * Reads and writes the modem's NVM records over the vendor's NVM device service and folds the
 * results into CFileIo's FwUpdateInfo. Each query builds a read request for one file ID through
 * queryRecord and decodes the answer with decodeNvmRecord. It then checks the header length, file
 * ID and record ID, then (for all but the boot-signature query) the declared data length, and
 * finally that the answer holds the whole data, stopping at the first mismatch. The package-info
 * query copies the record raw over FwUpdateInfo from CurCarrierID on and may then refresh the TAS
 * and body-SAR versions over AT. The subsystem-ID query stores an eight-digit hex text, the
 * SIM-slot and boot-signature queries return their values, and the boot-signature set writes one
 * 32-bit value.
 */
#include "service/modem/nvm_commands.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/modem_records.h"
#include "common/text_conversion.h"
#include "service/flash/file_io.h"
#include "service/mbim/mbim_exports.h"
#include "service/mbim/mbim_layer.h"
#include "service/modem/at_tunnel.h"
#include "service/worker/tracing.h"

namespace rec = modem_records;

namespace modem {

// The static_assert ties the FwUpdateInfo layout to the record: the bytes from CurCarrierID
// through the end of charReserved must be exactly kFwPackageInfoBytes, so one memcpy fills all of
// those fields in declaration order, and resizing or reordering any of them breaks the build
// instead of the data.
void applyFwPackageInfo(const std::uint8_t* record, FwUpdateInfo& info) {
  static_assert(offsetof(FwUpdateInfo, charReserved) + sizeof(FwUpdateInfo::charReserved) -
                    offsetof(FwUpdateInfo, CurCarrierID) ==
                rec::kFwPackageInfoBytes);
  auto* base = reinterpret_cast<std::uint8_t*>(&info) + offsetof(FwUpdateInfo, CurCarrierID);
  std::memcpy(base, record, rec::kFwPackageInfoBytes);
  // The record's ten text fields. A field whose first byte is 0xFF is zeroed across
  // kPackageTextBytes and so reads as empty; then every field has its last byte forced to NUL.
  char* texts[] = {info.AP,  info.Modem, info.OEM_OTA, info.OP_OTA, info.SarAnt,
                   info.charReserved[0], info.charReserved[1], info.charReserved[2],
                   info.charReserved[3], info.charReserved[4]};
  for (char* field : texts) {
    if (static_cast<unsigned char>(field[0]) == 0xFF) std::memset(field, 0, rec::kPackageTextBytes);
    // A full 40-byte text would run into the next field for every reader of the record.
    field[rec::kPackageTextBytes - 1] = '\0';
  }
}

void subsystemIdText(std::uint16_t svid, std::uint16_t sdid, char (&out)[9]) {
  // The device ID comes first: svid 0x1234 and sdid 0xABCD give "abcd1234". Both are 16-bit, so
  // the text is always eight lowercase hex digits plus the terminator, exactly filling out.
  std::snprintf(out, sizeof out, "%04x%04x", static_cast<unsigned>(sdid), static_cast<unsigned>(svid));
}

int bootSignatureOf(const std::uint8_t* data, std::uint32_t dataLength) {
  // Null data, an empty value or one longer than four bytes yields 0.
  if (data == nullptr || dataLength == 0 || dataLength > 4) return 0;
  std::uint32_t value = 0;
  // Little-endian: byte i supplies bits 8i to 8i+7, so {0x02, 0x00} gives 2 and {0x00, 0x01} gives
  // 256.
  for (std::uint32_t i = 0; i < dataLength; ++i) value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  // Only 0 to 3 pass; 256 from the example above, or any larger value, becomes 0, the same as a
  // failed read.
  return value > 3 ? 0 : static_cast<int>(value);
}

}  // namespace modem

namespace {

// One raw NVM answer: the transport's HRESULT, the reported length and a fixed 4096-byte buffer
// that receives the answer.
struct NvmAnswer {
  HRESULT hr = S_OK;
  unsigned long length = 0;
  std::array<unsigned char, 4096> data{};
};

NvmAnswer queryRecord(std::uint32_t fileId) {
  NvmAnswer answer;
  // Every query reads record kNvmRecordId of the given file; only the file ID differs between the
  // queries.
  rec::Bytes request = rec::encodeNvmReadRequest(fileId, rec::kNvmRecordId);
  std::wstring interfaceId = DetectedInterfaceId();
  std::wstring serviceId = kNvmServiceId;
  answer.hr = static_cast<HRESULT>(QueryCommand(interfaceId.data(), serviceId.data(), kNvmRecordCommandId,
                                                static_cast<unsigned long>(request.size()), request.data(),
                                                &answer.length, answer.data.data()));
  return answer;
}

// Reinterprets an HRESULT as unsigned for the %x traces, so negative failure codes print in their
// usual hexadecimal form.
unsigned hex(HRESULT hr) { return static_cast<unsigned>(hr); }

// Copies a UTF-8 text into a fixed field, cut to whole characters, always terminated.
template <std::size_t N>
void storeText(char (&field)[N], const std::string& text) {
  // Zero fill first, then copy at most N - 1 bytes trimmed back to a whole UTF-8 character, so the
  // last byte always stays NUL.
  std::memset(field, 0, N);
  const std::size_t length = text::completeUtf8PrefixLength(std::string_view(text).substr(0, N - 1));
  std::memcpy(field, text.data(), length);
}

}  // namespace

HRESULT VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY() {
  WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : ++\n");
  CFileIo* fileIo = CFileIo::getInstance();
  // The reset comes before the query, so it happens on every path, failures included.
  fileIo->resetFwPackageInfoStruct();

  HRESULT result = S_OK;
  const NvmAnswer answer = queryRecord(rec::kFileFwPackageInfo);
  // A successful transport call with an empty answer becomes E_FAIL. Either way the function goes
  // on to the SAR step below and returns this failure afterwards.
  if (answer.hr != S_OK || answer.length == 0) {
    result = answer.hr != S_OK ? answer.hr : E_FAIL;
    WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : QueryCommand FAILED, hr: 0x%x, ulResponseLength: %d\n",
                   hex(result), static_cast<int>(answer.length));
  } else {
    rec::NvmRecord record;
    const rec::NvmDecode decoded = rec::decodeNvmRecord(answer.data.data(), answer.length, record);
    const char* mismatch = nullptr;
    // The checks run in sequence, and the first one that fails names the mismatch; the !mismatch
    // guards skip every later check.
    if (decoded == rec::NvmDecode::ShortHeader) {
      WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : mbim_nvm_lid_rw too short: %lu\n", answer.length);
      mismatch = "mbim_nvm_lid_rw too short";
    }
    if (!mismatch) {
      WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : stat.File_Id=%d\n", static_cast<int>(record.fileId));
      if (record.fileId != rec::kFileFwPackageInfo) {
        WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : mbim_nvm_lid_rw.File_Id not match\n");
        mismatch = "mbim_nvm_lid_rw.File_Id not match";
      }
    }
    if (!mismatch) {
      WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : stat.Record_Id=%d\n", static_cast<int>(record.recordId));
      if (record.recordId != rec::kNvmRecordId) {
        WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : mbim_nvm_lid_rw.Record_Id not match\n");
        mismatch = "mbim_nvm_lid_rw.Record_Id not match";
      }
    }
    if (!mismatch) {
      WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : stat.Data_len=%d\n", static_cast<int>(record.dataLength));
      WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : sizeof(Fw_Package_Info)=%zu\n",
                     static_cast<std::size_t>(rec::kFwPackageInfoBytes));
      // Short data is tested only once the declared length matches, so an answer that is both
      // wrongly sized and cut short is reported as a length mismatch.
      if (record.dataLength != rec::kFwPackageInfoBytes) {
        WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : mbim_nvm_lid_rw.Data_len not match\n");
        mismatch = "mbim_nvm_lid_rw.Data_len not match";
      } else if (decoded == rec::NvmDecode::ShortData) {
        WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : mbim_nvm_lid_rw too short: %lu\n", answer.length);
        mismatch = "mbim_nvm_lid_rw too short";
      }
    }
    if (mismatch) {
      // A record that is not the one asked for ends the query; the versions are not refreshed.
      WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : catched exception: %s\n", mismatch);
      // Any malformed or mismatched record gives E_OUTOFMEMORY, distinct from the transport codes
      // passed through above; the closing trace line is skipped too.
      return E_OUTOFMEMORY;
    }

    // The record's data is known here to hold exactly kFwPackageInfoBytes, which is what
    // applyFwPackageInfo copies.
    fileIo->modifyFwUpdateInfo([&](FwUpdateInfo& info) { modem::applyFwPackageInfo(record.data.data(), info); });
    const FwUpdateInfo info = fileIo->getFwUpdateInfo();
    WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : CurCarrierID: %d\n", info.CurCarrierID);
    WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : LockCarrierID: %d\n", info.LockCarrierID);
    WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : LockMode: %d\n", info.LockMode);
    WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : AutoMode: %d\n", info.AutoMode);
    for (int i = 0; i < 5; ++i)
      WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : Reserved[%d]: %d\n", i, info.INT32Reserved[i]);
    WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : AP: %s\n", info.AP);
    WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : Modem: %s\n", info.Modem);
    WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : OEM_OTA: %s\n", info.OEM_OTA);
    WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : OP_OTA: %s\n", info.OP_OTA);
    WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : SarAnt: %s\n", info.SarAnt);
    for (int i = 0; i < 5; ++i)
      WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : charReserved[%d]: %s\n", i, info.charReserved[i]);
    result = S_OK;
  }

  // Reached both after a good record and after a transport failure; the flag is read from the
  // record as it stands after any package update.
  if (fileIo->getFwUpdateInfo().BiosSarUpdate == 1) {
    // Cleared first, so a version that cannot be read now never passes for the current one.
    fileIo->modifyFwUpdateInfo([](FwUpdateInfo& info) {
      std::memset(info.TasVersion, 0, sizeof info.TasVersion);
      std::memset(info.BodySarVersion, 0, sizeof info.BodySarVersion);
    });
    const std::wstring tas = getAtcmdRespValue(L"at+gttasver?\r\n", L"GTTASARVER");
    // An empty value leaves the field as cleared above.
    if (!tas.empty()) {
      const std::string utf8 = text::wideToUtf8(tas);
      fileIo->modifyFwUpdateInfo([&](FwUpdateInfo& info) { storeText(info.TasVersion, utf8); });
    }
    const std::wstring bodySar = getAtcmdRespValue(L"at+bodysarver?\r\n", L"BODYSARVER");
    if (!bodySar.empty()) {
      const std::string utf8 = text::wideToUtf8(bodySar);
      fileIo->modifyFwUpdateInfo([&](FwUpdateInfo& info) { storeText(info.BodySarVersion, utf8); });
    }
  }

  WriteTraceLine("VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY : --\n");
  return result;
}

HRESULT VEXEL_EXTION_NVM_SIMSLOT_QUERY(unsigned* simSlot) {
  WriteTraceLine("VEXEL_EXTION_NVM_SIMSLOT_QUERY : ++\n");
  const NvmAnswer answer = queryRecord(rec::kFileSimSlot);
  // Transport errors pass through unchanged and an empty answer becomes E_FAIL. Every later
  // failure is also E_FAIL, and *simSlot is left untouched on all of them.
  if (answer.hr != S_OK || answer.length == 0) {
    const HRESULT hr = answer.hr != S_OK ? answer.hr : E_FAIL;
    WriteTraceLine("VEXEL_EXTION_NVM_SIMSLOT_QUERY : QueryCommand FAILED, hr: 0x%x, ulResponseLength: %d\n",
                   hex(hr), static_cast<int>(answer.length));
    return hr;
  }
  rec::NvmRecord record;
  const rec::NvmDecode decoded = rec::decodeNvmRecord(answer.data.data(), answer.length, record);
  if (decoded == rec::NvmDecode::ShortHeader) {
    WriteTraceLine("VEXEL_EXTION_NVM_SIMSLOT_QUERY : mbim_nvm_lid_rw too short: %lu\n", answer.length);
    return E_FAIL;
  }
  WriteTraceLine("VEXEL_EXTION_NVM_SIMSLOT_QUERY : stat.File_Id=%d\n", static_cast<int>(record.fileId));
  if (record.fileId != rec::kFileSimSlot) {
    WriteTraceLine("VEXEL_EXTION_NVM_SIMSLOT_QUERY : mbim_nvm_lid_rw.File_Id not match\n");
    return E_FAIL;
  }
  WriteTraceLine("VEXEL_EXTION_NVM_SIMSLOT_QUERY : stat.Record_Id=%d\n", static_cast<int>(record.recordId));
  if (record.recordId != rec::kNvmRecordId) return E_FAIL;
  WriteTraceLine("VEXEL_EXTION_NVM_SIMSLOT_QUERY : stat.Data_len=%d\n", static_cast<int>(record.dataLength));
  if (record.dataLength != rec::kSimSlotBytes) {
    WriteTraceLine("VEXEL_EXTION_NVM_SIMSLOT_QUERY : Data_len is not 4, NVM stuct might changed.\n");
    return E_FAIL;
  }
  if (decoded == rec::NvmDecode::ShortData) {
    WriteTraceLine("VEXEL_EXTION_NVM_SIMSLOT_QUERY : mbim_nvm_lid_rw too short: %lu\n", answer.length);
    return E_FAIL;
  }
  // Only the first byte of the kSimSlotBytes data is taken as the slot; the other bytes are
  // ignored.
  const unsigned slot = record.data[0];
  // A null out-pointer is allowed, and the slot is then only traced.
  if (simSlot != nullptr) *simSlot = slot;
  WriteTraceLine("VEXEL_EXTION_NVM_SIMSLOT_QUERY : simSlot=%d\n", static_cast<int>(slot));
  WriteTraceLine("VEXEL_EXTION_NVM_SIMSLOT_QUERY : --\n");
  return S_OK;
}

HRESULT VEXEL_EXTION_NVM_SSVID_QUERY() {
  WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : ++\n");
  const NvmAnswer answer = queryRecord(rec::kFileSubsystemId);
  if (answer.hr != S_OK || answer.length == 0) {
    const HRESULT hr = answer.hr != S_OK ? answer.hr : E_FAIL;
    WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : QueryCommand FAILED, hr: 0x%x, ulResponseLength: %d\n",
                   hex(hr), static_cast<int>(answer.length));
    return hr;
  }
  rec::NvmRecord record;
  const rec::NvmDecode decoded = rec::decodeNvmRecord(answer.data.data(), answer.length, record);
  const char* mismatch = nullptr;
  if (decoded == rec::NvmDecode::ShortHeader) {
    WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : mbim_nvm_lid_rw too short: %lu\n", answer.length);
    mismatch = "mbim_nvm_lid_rw too short";
  }
  if (!mismatch) {
    WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : stat.File_Id=%d\n", static_cast<int>(record.fileId));
    if (record.fileId != rec::kFileSubsystemId) {
      WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : mbim_nvm_lid_rw.File_Id not match\n");
      mismatch = "mbim_nvm_lid_rw.File_Id not match";
    }
  }
  if (!mismatch) {
    WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : stat.Record_Id=%d\n", static_cast<int>(record.recordId));
    if (record.recordId != rec::kNvmRecordId) {
      WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : mbim_nvm_lid_rw.Record_Id not match\n");
      mismatch = "mbim_nvm_lid_rw.Record_Id not match";
    }
  }
  if (!mismatch) {
    WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : stat.Data_len=%d\n", static_cast<int>(record.dataLength));
    if (record.dataLength != rec::kSubsystemIdBytes) {
      WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : mbim_nvm_lid_rw.Data_len not match\n");
      mismatch = "mbim_nvm_lid_rw.Data_len not match";
    } else if (decoded == rec::NvmDecode::ShortData) {
      WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : mbim_nvm_lid_rw too short: %lu\n", answer.length);
      mismatch = "mbim_nvm_lid_rw too short";
    }
  }
  // As in the package-info query, a malformed or mismatched record gives E_OUTOFMEMORY and leaves
  // Subsysid unchanged.
  if (mismatch) {
    WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : catched exception: %s\n", mismatch);
    return E_OUTOFMEMORY;
  }

  WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : nfspss=%zu\n", static_cast<std::size_t>(rec::kSubsystemIdBytes));
  // The first two data bytes are the vendor ID and the next two the device ID, each read by
  // readU16.
  const std::uint16_t svid = rec::readU16(record.data.data());
  const std::uint16_t sdid = rec::readU16(record.data.data() + 2);
  WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : nfspss.pcie_svid=0x%x, pcie_sdid=0x%x\n",
                 static_cast<unsigned>(svid), static_cast<unsigned>(sdid));
  char subsystem[9] = {};
  modem::subsystemIdText(svid, sdid, subsystem);
  // Subsysid is zeroed before the eight characters are copied, so no byte past them survives from
  // an earlier value.
  CFileIo::getInstance()->modifyFwUpdateInfo([&](FwUpdateInfo& info) {
    std::memset(info.Subsysid, 0, sizeof info.Subsysid);
    std::memcpy(info.Subsysid, subsystem, 8);
  });
  WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : SubSysID=%s\n", subsystem);
  WriteTraceLine("VEXEL_EXTION_NVM_SSVID_QUERY : --\n");
  return S_OK;
}

int VEXEL_EXTION_NVM_SYNC_STATUS_QUERY() {
  WriteTraceLine("VEXEL_EXTION_NVM_SYNC_STATUS_QUERY : ++\n");
  const NvmAnswer answer = queryRecord(rec::kFileBootSignature);
  // Every failure here returns 0, which is also what a stored signature of 0, or any stored value
  // above 3, returns.
  if (answer.hr != S_OK || answer.length == 0) {
    const HRESULT hr = answer.hr != S_OK ? answer.hr : E_FAIL;
    WriteTraceLine("VEXEL_EXTION_NVM_SYNC_STATUS_QUERY : QueryCommand FAILED, hr: 0x%x, ulResponseLength: %d\n",
                   hex(hr), static_cast<int>(answer.length));
    return 0;
  }
  rec::NvmRecord record;
  const rec::NvmDecode decoded = rec::decodeNvmRecord(answer.data.data(), answer.length, record);
  if (decoded == rec::NvmDecode::ShortHeader) {
    WriteTraceLine("VEXEL_EXTION_NVM_SYNC_STATUS_QUERY : mbim_nvm_lid_rw too short: %lu\n", answer.length);
    return 0;
  }
  if (record.fileId != rec::kFileBootSignature) {
    WriteTraceLine("VEXEL_EXTION_NVM_SYNC_STATUS_QUERY : mbim_nvm_lid_rw.File_Id not match\n");
    return 0;
  }
  if (record.recordId != rec::kNvmRecordId) return 0;
  if (decoded == rec::NvmDecode::ShortData) {
    WriteTraceLine("VEXEL_EXTION_NVM_SYNC_STATUS_QUERY : mbim_nvm_lid_rw too short: %lu\n", answer.length);
    return 0;
  }
  std::uint32_t raw = 0;
  // The declared length is never checked against a fixed size. This raw value is built like
  // bootSignatureOf but without its 0-to-3 limit and is only traced, so the trace can show 256
  // while 0 is returned.
  if (record.dataLength >= 1 && record.dataLength <= 4) {
    for (std::uint32_t i = 0; i < record.dataLength; ++i) raw |= static_cast<std::uint32_t>(record.data[i]) << (8 * i);
  }
  WriteTraceLine("VEXEL_EXTION_NVM_SYNC_STATUS_QUERY : boot_sig: %d\n", static_cast<int>(raw));
  const int value = modem::bootSignatureOf(record.data.data(), record.dataLength);
  WriteTraceLine("VEXEL_EXTION_NVM_SYNC_STATUS_QUERY : -- return: %d\n", value);
  return value;
}

HRESULT VEXEL_EXTION_NVM_SYNC_STATUS_SET(int value) {
  WriteTraceLine("VEXEL_EXTION_NVM_SYNC_STATUS_SET : ++\n");
  rec::Bytes request = rec::encodeNvmRecord(rec::kFileBootSignature, rec::kNvmRecordId,
                                            rec::encodeU32(static_cast<std::uint32_t>(value)));
  // The set's response is received into this buffer but never examined; only the HRESULT reaches
  // the caller.
  std::array<unsigned char, 4096> response{};
  unsigned long responseLength = 0;
  std::wstring interfaceId = DetectedInterfaceId();
  std::wstring serviceId = kNvmServiceId;
  const HRESULT hr = static_cast<HRESULT>(SetCommand(interfaceId.data(), serviceId.data(), kNvmRecordCommandId,
                                                     static_cast<unsigned long>(request.size()), request.data(),
                                                     &responseLength, response.data(), kNvmSetTimeoutMs));
  if (hr != S_OK)
    WriteTraceLine("VEXEL_EXTION_NVM_SYNC_STATUS_SET : SetCommand FAILED, hr: 0x%x, ulResponseLength: %d\n", hex(hr),
                   static_cast<int>(responseLength));
  else
    WriteTraceLine("VEXEL_EXTION_NVM_SYNC_STATUS_SET : SetCommad OK\n");
  WriteTraceLine("VEXEL_EXTION_NVM_SYNC_STATUS_SET : --\n");
  return hr;
}
