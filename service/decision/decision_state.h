#pragma once
// State the main thread's decision keeps between its steps, and the small look-ups its steps
// share. Only the main thread writes this state; the flash procedure and the library round
// read it on the same thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "common/win32_types.h"
#include "os/machine_state.h"

namespace decision {

// The device class through which the modem's net-adapter device (its PCI function) is looked
// up, absent devices included.
inline constexpr os::Guid kModemDeviceClass = {
    0xC471D7F9, 0xA744, 0x45E8, {0xB3, 0x76, 0xF9, 0xA0, 0x10, 0x93, 0x00, 0x9F}};

// Whether the flash data file ("...\download_agent\flash.xml") existed when the current round
// began. The recovery check decides on this note, so a query round that emptied the flash data
// folder meanwhile cannot hide an interrupted flash.
void noteFlashDataAtRoundStart(bool exists);
bool flashDataNotedAtRoundStart();
void clearFlashDataNote();

// A recovery or rollback pair refused for low battery. BATTERY_PLUGIN decides with it instead of
// the package flags until a round with it reaches the flash procedure.
void keepLowBatteryPair(std::int32_t fwMode, std::int32_t sarMode);
std::optional<std::pair<std::int32_t, std::int32_t>> keptLowBatteryPair();
void dropLowBatteryPair();

// Whether the modem layer holds a connected Mobile Broadband interface (no connecting).
bool mbimInterfaceConnected();

// The firmware package flag as one decision reads it: "NewFwPackage_Ext" 1 counts as
// "NewFwPackage" 1 and is put back to 0 (with the caller's trace prefix); otherwise
// "NewFwPackage" read once.
DWORD readFirmwarePackageFlag(const char* tracePrefix);
// "Config_Inst" read once.
DWORD readSarPackageFlag();

// Both modes of the process-wide record at once.
void setModes(std::int32_t fwMode, std::int32_t sarMode);

}  // namespace decision
