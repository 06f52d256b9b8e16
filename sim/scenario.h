#pragma once
// Scenario files: the simulated modem's initial state as INI-like text.
//
//   # comment (also ';')
//   [device]
//   imei = 356938035643809
//   [register]
//   state = roaming
//
// Sections and keys are listed in docs/modem-simulator.md. Keys of the known sections must be
// known; sections the basic model does not know ([at], [nvm], ...) are kept as extras under
// "section.key" for the device-service handlers. Values run to the end of the line with the
// surrounding blanks removed. Any error names its line and leaves the state untouched.
#include <string>

#include "sim/modem_state.h"

namespace sim {

bool applyScenarioText(const std::string& text, ModemState& state, std::string& error);
bool applyScenarioFile(const std::string& hostPath, ModemState& state, std::string& error);

}  // namespace sim
