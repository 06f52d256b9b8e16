// The provisioning-SIM work-around: with the SIM the modem was provisioned with (its ICCID is
// a prefix of the stored provisioning ICCID), the round asks the library nothing.
#include <algorithm>
#include <string>

#include "common/text_conversion.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

bool SkerrySvcWork::IsEnableProvisioningIccidWa(const char* provisioningIccid, const char* nextIccid) {
  std::wstring provisioning = text::utf8ToWide(provisioningIccid ? provisioningIccid : "");
  const std::wstring sim = text::utf8ToWide(nextIccid ? nextIccid : "");
  bool result = false;
  if (!provisioning.empty() && !sim.empty()) {
    provisioning.resize(std::min(provisioning.size(), sim.size()));
    WriteTraceLine("SkerrySvcWork::IsEnableProvisioningIccidWa : ProvisioningIccid: %ls, wstrNextIccid: %ls\n",
                   provisioning.c_str(), sim.c_str());
    result = provisioning == sim;
  }
  WriteTraceLine("SkerrySvcWork::IsEnableProvisioningIccidWa : Return: %d\n", result ? 1 : 0);
  return result;
}
