// Multi-IMSI SIMs change their MCC/MNC without a network; a SIM that comes back to an MCC/MNC
// it already had, while there is no network, must not make the round flash or reset the modem.
// The service remembers, for its whole run, one SIM and the MCC/MNC texts seen with it.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "service/bridge/round_steps.h"
#include "service/conditions/condition_check.h"
#include "service/worker/tracing.h"

namespace bridge {

namespace {

struct MultiImsiMemory {
  std::mutex lock;
  std::string iccid;
  std::vector<std::string> mccMncSeen;
};

MultiImsiMemory& memory() {
  static MultiImsiMemory instance;
  return instance;
}

}  // namespace

bool multiImsiSkipsRound(const FwUpdateInfo& info) {
  if (!ConditionCheck::CheckMutliIMSIFeatureEnable()) return false;
  const std::string current = fieldText(info.mcc) + fieldText(info.mnc);
  WriteTraceLine("SkerrySvcWork::queryOEMdll : Current mccmnc is %s.\n", current.c_str());
  const std::string iccid = fieldText(info.NextIccid);
  if (iccid.empty()) return false;

  MultiImsiMemory& remembered = memory();
  std::lock_guard<std::mutex> hold(remembered.lock);
  if (remembered.iccid != iccid) {
    remembered.iccid = iccid;
    remembered.mccMncSeen.clear();
    if (!current.empty()) remembered.mccMncSeen.push_back(current);
    return false;
  }
  const auto& seen = remembered.mccMncSeen;
  const bool known = std::find(seen.begin(), seen.end(), current) != seen.end();
  if (known && !current.empty() && fieldText(info.Regmcc).size() < 3) {
    WriteTraceLine(
        "SkerrySvcWork::queryOEMdll : Network is not connected and IMSI is in Multi IMSI list, skip fw update and CXP reset module.\n");
    return true;
  }
  if (!known && !current.empty()) remembered.mccMncSeen.push_back(current);
  return false;
}

}  // namespace bridge
