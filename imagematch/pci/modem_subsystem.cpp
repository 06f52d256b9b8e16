/*
 * Finds the modem's PCI subsystem ID among the present devices: subsystemOfInstanceId matches one
 * instance ID against the modem prefix, and modemPciSubsystemId runs it over every listed device.
 */
#include "imagematch/pci/modem_subsystem.h"

#include <vector>

#include "imagematch/log/lib_log.h"
#include "imagematch/text/text_rules.h"
#include "os/pci.h"

namespace imagematch {

std::string subsystemOfInstanceId(const std::string& instanceId) {
  const std::string upper = toUpper(instanceId);
  const std::string prefix = kModemPciPrefix;
  const std::size_t at = upper.find(prefix);
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + prefix.size();
  // The ID ends at the next "&", or at the end of the text when none follows, so
  // "...SUBSYS_1234ABCD&REV_00" gives "1234ABCD".
  const std::size_t end = upper.find('&', start);
  return upper.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string modemPciSubsystemId() {
  std::vector<std::wstring> devices;
  if (os::listPresentDevices(devices) != ERROR_SUCCESS) {
    logError("SetupDiGetClassDevs Failed!");
    return std::string();
  }
  std::string subsystem;
  for (const std::wstring& device : devices) {
    const std::string instanceId = narrow(device);
    const std::string found = subsystemOfInstanceId(instanceId);
    if (found.empty()) continue;
    logDetail("%s", instanceId.c_str());
    // Each match overwrites the one before, so with several modems the last listed wins.
    subsystem = found;
  }
  return subsystem;
}

}  // namespace imagematch
