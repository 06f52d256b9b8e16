// Accessors of keys that belong to other components or to the operating system.
#include <cwchar>

#include "service/registry/registry.h"
#include "service/registry/registry_access.h"
#include "service/registry/registry_keys.h"
#include "service/worker/tracing.h"

using registry_access::readDword;
using registry_access::readText;

namespace {

constexpr os::RegRoot kHklm = os::RegRoot::LocalMachine;
// Builds above this number are Windows 11.
constexpr long kLastWindows10Build = 21999;

DWORD allowDiscoveryServer(const char* accessor, const char* carrier, const wchar_t* host) {
  // Each carrier's allowed server is a subkey of the discovery-servers key named after its host.
  // Only the key's presence is written, with no values under it.
  const std::wstring path = std::wstring(regkey::kEuiccDiscoveryServers) + L"\\" + host;
  os::RegistryKey key;
  // Opening the key for reading first means an existing key is reported as success and nothing is
  // created, so repeated calls give the same result.
  if (os::RegistryKey::open(kHklm, path, os::KEY_READ, key) == ERROR_SUCCESS) {
    WriteTraceLine("Registry::%s : The %s registry key path already exists, no need create.\n",
                   accessor, carrier);
    return ERROR_SUCCESS;
  }
  // When creation fails, its error is returned to the caller as well as traced.
  const DWORD status = os::RegistryKey::create(kHklm, path, os::KEY_WRITE, key);
  if (status == ERROR_SUCCESS)
    WriteTraceLine("Registry::%s : Create the %s registry key path success.\n", accessor, carrier);
  else
    WriteTraceLine("Registry::%s : Create the %s registry key path failed, error = %d.\n", accessor,
                   carrier, static_cast<int>(status));
  return status;
}

}  // namespace

DWORD Registry::QueryRegistryWccdStatus() {
  // BiosSarState reads as 7 when the other vendor's service has not published it.
  return readDword("QueryRegistryWccdStatus", regkey::kWirelessCcd, regvalue::kBiosSarState, 7);
}

DWORD Registry::queryeSIMEnable(std::wstring& text) {
  return readText("queryeSIMEnable", regkey::kWwanConfig, regvalue::kEsimEnable, text);
}

DWORD Registry::deleteeSIMEnable() {
  os::RegistryKey key;
  const DWORD status = os::RegistryKey::open(kHklm, regkey::kWwanConfig, os::KEY_SET_VALUE, key);
  // Returns the error from opening when the key cannot be opened; otherwise returns the status of
  // deleting the value.
  return status == ERROR_SUCCESS ? key.deleteValue(regvalue::kEsimEnable) : status;
}

bool Registry::GetOSVerFromRegistryKey() {
  std::wstring build;
  if (readText("GetOSVerFromRegistryKey", regkey::kWindowsVersion, regvalue::kCurrentBuildNumber,
               build) != ERROR_SUCCESS)
    return false;
  // wcstol parses the leading digits, so text that is not a number parses as 0 and gives false.
  // Build 22000 gives true and 19045 gives false.
  return std::wcstol(build.c_str(), nullptr, 10) > kLastWindows10Build;
}

std::wstring Registry::queryImageState() {
  // The preset complete state stands when the value cannot be read, so a missing ImageState counts
  // as a finished setup.
  std::wstring state = L"IMAGE_STATE_COMPLETE";
  readText("queryImageState", regkey::kSetupState, regvalue::kImageState, state);
  return state;
}

DWORD Registry::QueryRegistryLaunchUserOOBE() {
  return readDword("QueryRegistryLaunchUserOOBE", regkey::kOobe, regvalue::kLaunchUserOobe, 0);
}

DWORD Registry::queryEndTimeStamp(std::vector<BYTE>& data) {
  const DWORD status =
      queryRegistry(kHklm, regkey::kOobeStats, regvalue::kEndTimeStamp, data, REG_BINARY);
  if (status != ERROR_SUCCESS) registry_access::traceMissing("queryEndTimeStamp", regvalue::kEndTimeStamp);
  return status;
}

DWORD Registry::queryBaseBoardProduct(std::wstring& text) {
  return readText("queryBaseBoardProduct", regkey::kBios, regvalue::kBaseBoardProduct, text);
}

DWORD Registry::querySystemManufacturer(std::wstring& text) {
  return readText("querySystemManufacturer", regkey::kBios, regvalue::kSystemManufacturer, text);
}

DWORD Registry::querySystemProductName(std::wstring& text) {
  return readText("querySystemProductName", regkey::kBios, regvalue::kSystemProductName, text);
}

DWORD Registry::querySystemSKU(std::wstring& text) {
  return readText("querySystemSKU", regkey::kBios, regvalue::kSystemSku, text);
}

DWORD Registry::SetRegistryTMBUICC() {
  // Both carriers go through allowDiscoveryServer; only the host and the trace label differ.
  return allowDiscoveryServer("SetRegistryTMBUICC", "T-Mobile", regkey::kTMobileDiscoveryHost);
}

DWORD Registry::SetRegistryVWZUICC() {
  return allowDiscoveryServer("SetRegistryVWZUICC", "VZW", regkey::kVerizonDiscoveryHost);
}
