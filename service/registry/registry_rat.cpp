// Validation of the requested radio-access-technology set.
#include "service/registry/registry.h"
#include "service/worker/tracing.h"

namespace {

// Each row maps one RAT configuration byte to whether it is valid. Valid rows name themselves as
// replacement, and invalid rows name the configuration that is written in their place.
struct RatEntry {
  BYTE configuration;
  bool valid;
  BYTE replacement;
};

// Sets the modem cannot run are replaced by the nearest set it can.
constexpr RatEntry kRatTable[] = {
    {1, true, 1},    {2, false, 6},   {3, false, 7},   {4, true, 4},
    {5, false, 7},   {6, true, 6},    {7, true, 7},    {8, true, 8},
    {9, true, 9},    {10, false, 14}, {11, false, 15}, {12, true, 12},
    {13, false, 15}, {14, true, 14},  {15, true, 15},  {255, true, 255},
};
// Guards the row count, so adding or removing a configuration must update this check too.
static_assert(std::size(kRatTable) == 16);

}  // namespace

DWORD Registry::CheckRatConfigurationRegistry(DWORD value) {
  // Only the low byte is looked up: 0x104 is treated as 4, which is valid and returned unchanged.
  const BYTE configuration = static_cast<BYTE>(value & 0xFF);
  for (const RatEntry& entry : kRatTable) {
    if (entry.configuration != configuration) continue;
    if (entry.valid) {
      WriteTraceLine("Registry::CheckRatConfigurationRegistry : registry is valid. %d\n", configuration);
      return configuration;
    }
    WriteTraceLine(
        "Registry::CheckRatConfigurationRegistry : registry is invalid, service will correct registry from %d to %d\n",
        configuration, entry.replacement);
    // For 2, the table writes 6 and returns 6. The replacement is returned even when storing it
    // failed.
    if (setRegistryRATConfiguration(entry.replacement) != ERROR_SUCCESS)
      WriteTraceLine("Registry::CheckRatConfigurationRegistry : SetRegistryRATConfiguration: %d FAILED\n",
                     entry.replacement);
    return entry.replacement;
  }
  // A byte with no row, such as 0 or 16, returns 255 without touching the registry.
  return 255;
}
