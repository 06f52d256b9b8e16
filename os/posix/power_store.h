#pragma once
// The power file (<machine root>/machine/power):
//
//   ac-line 1                    SYSTEM_POWER_STATUS, field for field
//   battery-flag 128
//   battery-percent 255
//   system-status 0
//   battery-life-time 4294967295
//   battery-full-life-time 4294967295
//   power-source 0               GUID_ACDC_POWER_SOURCE: 0 AC, 1 DC, 2 short-term
//   suspended 0
//   next-event 3
//   event 1 4                    journal of power broadcasts: number, PBT_* type
//
// A missing line keeps the default of a desktop on AC power without a battery.
#include <string>

#include "common/win32_types.h"
#include "os/posix/machine_state_store.h"
#include "os/power.h"

namespace os::facts {

inline constexpr const char* kPowerFile = "power";

struct PowerFile {
  PowerState state;
  Journal journal;
};

// ERROR_BADDB when the text is damaged or a value is out of range.
DWORD parsePower(const std::string& content, PowerFile& out);
std::string formatPower(const PowerFile& power);
// The file on disk, or the defaults when it does not exist.
DWORD readPower(PowerFile& out, const std::string& dir = stateDirectory());

}  // namespace os::facts
