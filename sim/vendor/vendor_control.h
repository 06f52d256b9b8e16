#pragma once
// The `ctl` verbs for the vendor state a service round reads: the firmware-package record
// (versions, carrier IDs, the provisioning ICCID), the CXP state with its reset request and
// the RAT configuration; and their lines in `ctl status`.
#include <optional>
#include <string>
#include <vector>

#include "sim/control.h"
#include "sim/vendor/vendor_model.h"

namespace sim::vendor {

// The result of a vendor verb, or nothing when args[0] is none of them.
std::optional<ControlResult> executeVendorControl(ModemSimulator& modem, VendorModel& model,
                                                  const std::vector<std::string>& args);
// The usage lines of the vendor verbs.
std::string vendorControlUsage();
// "package: ...", "provisioning-iccid: ...", "rat: ..." lines.
std::string vendorStatusText(const VendorModel& model);

}  // namespace sim::vendor
