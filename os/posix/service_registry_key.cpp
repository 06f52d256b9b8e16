// The service's key in the registry, HKLM\SYSTEM\CurrentControlSet\Services\<name>, as the
// SCM keeps it: written when the service is created, removed with everything below it (the
// service's Parameters among it) when the service leaves the table. The stand-in's table stays
// the authority; the key is there so the registry reads as it would on Windows.
#include "os/posix/service_registry_key.h"

#include "os/registry.h"

namespace os::scm {

namespace {

constexpr const wchar_t* kServicesKey = L"SYSTEM\\CurrentControlSet\\Services\\";

}  // namespace

void writeServiceKey(const ServiceConfig& config) {
  RegistryKey key;
  if (RegistryKey::create(RegRoot::LocalMachine, kServicesKey + config.serviceName, KEY_ALL_ACCESS,
                          key) != ERROR_SUCCESS)
    return;
  const std::vector<std::uint8_t> imagePath = regStringBytes(config.binaryPathName);
  key.setValue(L"ImagePath", REG_EXPAND_SZ, imagePath.data(), static_cast<DWORD>(imagePath.size()));
  key.setString(L"DisplayName", config.displayName);
  key.setDword(L"Type", config.serviceType);
  key.setDword(L"Start", config.startType);
  key.setDword(L"ErrorControl", config.errorControl);
  key.setString(L"ObjectName", config.serviceStartName);
  if (!config.loadOrderGroup.empty()) key.setString(L"Group", config.loadOrderGroup);
  std::vector<std::wstring> services, groups;
  for (const auto& dependency : config.dependencies) {
    if (!dependency.empty() && dependency[0] == SC_GROUP_IDENTIFIER)
      groups.push_back(dependency.substr(1));
    else
      services.push_back(dependency);
  }
  if (!services.empty()) key.setMultiString(L"DependOnService", services);
  if (!groups.empty()) key.setMultiString(L"DependOnGroup", groups);
}

void removeServiceKey(const std::wstring& serviceName) {
  RegistryKey::deleteTree(RegRoot::LocalMachine, kServicesKey + serviceName);
}

}  // namespace os::scm
