#pragma once
// The modem vendor's NVM-extension device service: records read with a query and written
// with a set, both command 5, addressed by file ID and record ID. The service reads the
// firmware-package information, the SIM slot, the PCIe subsystem ID and the NVM-sync status,
// and writes the NVM-sync status.
#include <cstdint>

#include "common/fw_update_info.h"
#include "common/win32_types.h"

inline constexpr const wchar_t* kNvmServiceId = L"{4ADA4962-B988-46C3-87A7-97F20F994ABB}";
inline constexpr unsigned long kNvmRecordCommandId = 5;
inline constexpr unsigned long kNvmSetTimeoutMs = 3000;

// Fills the package-information part of the worker's FwUpdateInfo (reset first), and, when
// BiosSarUpdate is 1, TasVersion and BodySarVersion through the AT tunnel.
HRESULT VEXEL_EXTION_NVM_FWUPDATEINFO_QUERY();
// *simSlot (data byte 0 of record 61226) on S_OK.
HRESULT VEXEL_EXTION_NVM_SIMSLOT_QUERY(unsigned* simSlot);
// FwUpdateInfo's Subsysid: "<sdid><svid>" in lower-case hex, as a PnP SUBSYS_ identifier.
HRESULT VEXEL_EXTION_NVM_SSVID_QUERY();
// The boot signature 0..3; 0 on every failure.
int VEXEL_EXTION_NVM_SYNC_STATUS_QUERY();
HRESULT VEXEL_EXTION_NVM_SYNC_STATUS_SET(int value);

namespace modem {

// Copies a 436-byte firmware-package record into the package-information part of `info`
// (CurCarrierID to charReserved, byte for byte), empties the text fields whose first byte
// is 0xFF and ends every 40-byte text inside its field.
void applyFwPackageInfo(const std::uint8_t* record, FwUpdateInfo& info);

// "<sdid><svid>": four lower-case hex digits each.
void subsystemIdText(std::uint16_t svid, std::uint16_t sdid, char (&out)[9]);

// The boot signature of a record's data: its first `dataLength` bytes little-endian when
// 1..4 of them are there, else 0; a value above 3 is 0.
int bootSignatureOf(const std::uint8_t* data, std::uint32_t dataLength);

}  // namespace modem
