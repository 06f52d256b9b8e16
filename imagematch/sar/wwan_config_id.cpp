/*
 * Checks, reads and adjusts the WWAN configuration identifier, and compares a firmware version
 * with the ISED TA-SAR threshold.
 */
#include "imagematch/sar/wwan_config_id.h"

#include <cstdio>
#include <tuple>

#include "imagematch/log/lib_log.h"
#include "imagematch/registry/registry_access.h"
#include "imagematch/registry/registry_paths.h"
#include "imagematch/text/text_rules.h"

namespace imagematch {

bool CheckWwanConfigIDFormat(const std::string& id) {
  // The rfind calls pin the dots: "ABCD.EFGH.IJKL.0012" has them at 4, 9 and 14, and no dot may
  // sit in positions 5–8, 10–13 or 15–18.
  if (id.size() != 19) return false;
  if (id.rfind('.') != 14) return false;
  if (id.rfind('.', 13) != 9) return false;
  return id.rfind('.', 8) == 4;
}

bool GetRegisterWwanConfigID(std::string& id) {
  std::string value;
  // A return of 0 from GetRegKeyValue is taken as a read value. A badly formatted service value
  // falls through to the driver key instead of failing.
  if (GetRegKeyValue(kServiceKey, kWwanConfigIdValue, value) == 0) {
    logDetail("Not read the WwanConfigID from SkerryService, use Register WwanConfigID: %s", value.c_str());
    if (CheckWwanConfigIDFormat(value)) {
      logDetail("Register WwanConfigID check ok, DEV_OTA map use register WwanConfigID");
      id = value;
      return true;
    }
  }
  if (GetRegKeyValue(kDriverKey, kWwanConfigIdValue, value) == 0) {
    logDetail("Not found WwanConfigID from SkerryService, use oem defined WwanConfigID: %s", value.c_str());
    if (CheckWwanConfigIDFormat(value)) {
      logDetail("Register WwanConfigID check ok, DEV_OTA map use register WwanConfigID");
      id = value;
      return true;
    }
  }
  return false;
}

std::string raiseLastGroup(const std::string& id, int k) {
  const std::size_t dot = id.rfind('.');
  if (dot == std::string::npos) return id;
  const long long raised = parseDecimalWide(std::string_view(id).substr(dot + 1)) + k;
  char group[32];
  // With k = 2, a last group "0012" becomes "0014". "%04lld" pads but never cuts, so 9999 + 2
  // gives "10001" and a 20-character identifier.
  std::snprintf(group, sizeof group, "%04lld", raised);
  return id.substr(0, dot + 1) + group;
}

bool isVersionBelowTaSarThreshold(const std::string& version) {
  logDetail("The Fw version to be flahsed:%s", version.c_str());
  if (version.empty()) return true;
  // Only the last eight characters count, so "XX29.19.07" reads as 29, 19, 7 and is not below,
  // while "29.19.06" is. The tuples compare major first, so 28.99.99 is below.
  const std::string tail = version.size() > 8 ? version.substr(version.size() - 8) : version;
  const std::size_t firstDot = tail.find('.');
  const std::string major = tail.substr(0, firstDot);
  std::string minor;
  std::string patch;
  if (firstDot != std::string::npos) {
    const std::size_t secondDot = tail.find('.', firstDot + 1);
    minor = tail.substr(firstDot + 1, secondDot == std::string::npos ? std::string::npos : secondDot - firstDot - 1);
    if (secondDot != std::string::npos) patch = tail.substr(secondDot + 1);
  }
  return std::make_tuple(parseDecimal(major), parseDecimal(minor), parseDecimal(patch)) <
         std::make_tuple(29, 19, 7);
}

}  // namespace imagematch
