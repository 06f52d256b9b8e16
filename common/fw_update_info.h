#pragma once
// The record the service fills and hands to the image-matching library by pointer. Both are
// built separately, so the layout is fixed byte for byte: 744 bytes, int32 little-endian,
// 8-bit NUL-terminated texts in fixed arrays.
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct FwUpdateInfo {
  std::int32_t FwUpdateMode;      // firmware action requested (mode codes below)
  std::int32_t SarAntUpdateMode;  // SAR-antenna package action requested (mode codes below)
  std::int32_t BiosSarUpdate;     // 1 = also check the BIOS SAR table
  char Regmcc[32];                // MCC of the registered network; empty when not registered
  char mcc[32];                   // home MCC of the SIM; empty without SIM
  char mnc[32];                   // home MNC of the SIM
  char NextIccid[32];
  char IMEINum[32];
  char SkuGuid[32];               // WWAN configuration identifier from the BIOS
  char Subsysid[40];              // PCI subsystem ID from the modem's NVM, "FFFFFFFF" when unset
  char TasVersion[32];
  char BodySarVersion[32];
  std::int32_t CurCarrierID;
  std::int32_t LockCarrierID;
  std::int32_t LockMode;          // 1 = locked to LockCarrierID
  std::int32_t AutoMode;          // 1 = carrier follows the SIM
  std::int32_t INT32Reserved[5];
  char AP[40];
  char Modem[40];
  char OEM_OTA[40];
  char OP_OTA[40];
  char SarAnt[40];
  char charReserved[5][40];
};

static_assert(std::is_standard_layout_v<FwUpdateInfo>);
static_assert(std::is_trivially_copyable_v<FwUpdateInfo>);
static_assert(sizeof(FwUpdateInfo) == 744);
static_assert(offsetof(FwUpdateInfo, FwUpdateMode) == 0);
static_assert(offsetof(FwUpdateInfo, SarAntUpdateMode) == 4);
static_assert(offsetof(FwUpdateInfo, BiosSarUpdate) == 8);
static_assert(offsetof(FwUpdateInfo, Regmcc) == 12);
static_assert(offsetof(FwUpdateInfo, mcc) == 44);
static_assert(offsetof(FwUpdateInfo, mnc) == 76);
static_assert(offsetof(FwUpdateInfo, NextIccid) == 108);
static_assert(offsetof(FwUpdateInfo, IMEINum) == 140);
static_assert(offsetof(FwUpdateInfo, SkuGuid) == 172);
static_assert(offsetof(FwUpdateInfo, Subsysid) == 204);
static_assert(offsetof(FwUpdateInfo, TasVersion) == 244);
static_assert(offsetof(FwUpdateInfo, BodySarVersion) == 276);
static_assert(offsetof(FwUpdateInfo, CurCarrierID) == 308);
static_assert(offsetof(FwUpdateInfo, LockCarrierID) == 312);
static_assert(offsetof(FwUpdateInfo, LockMode) == 316);
static_assert(offsetof(FwUpdateInfo, AutoMode) == 320);
static_assert(offsetof(FwUpdateInfo, INT32Reserved) == 324);
static_assert(offsetof(FwUpdateInfo, AP) == 344);
static_assert(offsetof(FwUpdateInfo, Modem) == 384);
static_assert(offsetof(FwUpdateInfo, OEM_OTA) == 424);
static_assert(offsetof(FwUpdateInfo, OP_OTA) == 464);
static_assert(offsetof(FwUpdateInfo, SarAnt) == 504);
static_assert(offsetof(FwUpdateInfo, charReserved) == 544);

// Mode codes of FwUpdateInfo::FwUpdateMode. Written as FwUpdateMode::FwUpdate, the way the
// traces name them; any other value means "nothing to do" to the library.
namespace FwUpdateMode {
inline constexpr std::int32_t FwNone = -1;  // branch skipped
inline constexpr std::int32_t FwUpdate = 1;
inline constexpr std::int32_t FwSwitch = 2;  // the carrier-dependent image follows the SIM
inline constexpr std::int32_t FwRecovery = 3;
inline constexpr std::int32_t FwRollback = 4;
}  // namespace FwUpdateMode

// Mode codes of FwUpdateInfo::SarAntUpdateMode (the same numbers as above).
namespace SarAntUpdateMode {
inline constexpr std::int32_t SarAntNone = -1;
inline constexpr std::int32_t SarAntUpdate = 1;
inline constexpr std::int32_t SarAntSwitch = 2;
inline constexpr std::int32_t SarAntRecovery = 3;
inline constexpr std::int32_t SarAntRollback = 4;
}  // namespace SarAntUpdateMode
