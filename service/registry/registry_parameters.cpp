// Accessors of the service's SCM parameters and of the driver configuration.
#include "service/registry/registry.h"
#include "service/registry/registry_access.h"
#include "service/registry/registry_keys.h"

using registry_access::readDword;
using registry_access::readText;

namespace {
constexpr os::RegRoot kHklm = os::RegRoot::LocalMachine;
}  // namespace

DWORD Registry::queryEurcrptFeature() {
  // A missing EurcrptFeature reads as 1, unlike WWANFlexRat below, which reads as 0.
  return readDword("queryEurcrptFeature", regkey::kParameters, regvalue::kEurcrptFeature, 1);
}

DWORD Registry::QueryRegistryWWANFlexRAT() {
  return readDword("QueryRegistryWWANFlexRAT", regkey::kParameters, regvalue::kWwanFlexRat, 0);
}

DWORD Registry::SetRegistryWWANFlexRAT(DWORD value) {
  // Creates the parameters key if it is missing and flushes the write.
  return setRegistryDWORD(kHklm, regkey::kParameters, regvalue::kWwanFlexRat, value, true, true);
}

DWORD Registry::queryTest_Profile_Status(std::wstring& status) {
  return readText("queryTest_Profile_Status", regkey::kParameters, regvalue::kTestProfileStatus, status);
}

DWORD Registry::setTest_Profile_Status(const std::wstring& status) {
  return SetRegistry(kHklm, regkey::kParameters, regvalue::kTestProfileStatus, 0, status.c_str(),
                     true, false);
}

// The driver-configuration reads below return readText's status and fill the output string on
// success.
DWORD Registry::queryFwUpdateOption(std::wstring& option) {
  return readText("queryFwUpdateOption", regkey::kDriver, regvalue::kFwUpdateOption, option);
}

DWORD Registry::QueryRegistryHPUECorrectionEnabled() {
  return readDword("QueryRegistryHPUECorrectionEnabled", regkey::kDriver, regvalue::kHpueCorrection, 0);
}

DWORD Registry::QueryRegistryIsLaunchUserEnable() {
  return readDword("QueryRegistryIsLaunchUserEnable", regkey::kDriver, regvalue::kIsLaunchUserEnable, 0);
}

DWORD Registry::QueryRegistryIsOOBEEndTimeCheckEnabled() {
  // OOBEEndTimeCheck reads as 1 when absent, while the other DWORD flags of the driver key read as
  // 0.
  return readDword("QueryRegistryIsOOBEEndTimeCheckEnabled", regkey::kDriver,
                   regvalue::kOobeEndTimeCheck, 1);
}

DWORD Registry::QueryRegistryIsPowerNotificationEnabled() {
  return readDword("QueryRegistryIsPowerNotificationEnabled", regkey::kDriver,
                   regvalue::kLowPowerUpdate, 0);
}

DWORD Registry::QueryRegistryPCIeOnlyEnable() {
  return readDword("QueryRegistryPCIeOnlyEnable", regkey::kDriver, regvalue::kPcieOnlyEnable, 0);
}

// skus starts empty and the status of the read is dropped, so a value that cannot be read and an
// empty list both give an empty string.
std::wstring Registry::QueryRegistryPCIeOnlySKUID() {
  std::wstring skus;
  readText("QueryRegistryPCIeOnlySKUID", regkey::kDriver, regvalue::kPcieOnlySkuId, skus);
  return skus;
}

DWORD Registry::QueryRegistryRATCorrectionEnabled() {
  return readDword("QueryRegistryRATCorrectionEnabled", regkey::kDriver, regvalue::kRatCorrection, 0);
}

DWORD Registry::QueryRegistryTMBUICCEnabled() {
  return readDword("QueryRegistryTMBUICCEnabled", regkey::kDriver, regvalue::kTmbUicc, 0);
}

DWORD Registry::QueryRegistryVWZUICCEnabled() {
  return readDword("QueryRegistryVWZUICCEnabled", regkey::kDriver, regvalue::kVzwUicc, 0);
}

DWORD Registry::QueryRegistryIsBiosSarEnable() {
  // Like the other driver flags, a missing IsBiosSarEnable reads as 0.
  return readDword("QueryRegistryIsBiosSarEnable", regkey::kDriver, regvalue::kIsBiosSarEnable, 0);
}

DWORD Registry::queryFlashLimitRebootCount() {
  // A missing FlashLimitRebootCount reads as 0.
  return readDword("queryFlashLimitRebootCount", regkey::kDriver, regvalue::kFlashLimitRebootCount, 0);
}

DWORD Registry::setFlashLimitRebootCount(DWORD value) {
  // Does not create the driver key, so the write fails when the PC-specific configuration key is
  // absent. The write is flushed.
  return setRegistryDWORD(kHklm, regkey::kDriver, regvalue::kFlashLimitRebootCount, value, false, true);
}

DWORD Registry::queryDisable_Profile_Feature(std::wstring& text) {
  return readText("queryDisable_Profile_Feature", regkey::kDriver, regvalue::kDisableProfileFeature, text);
}

DWORD Registry::queryIMEINum(std::wstring& text) {
  // The IMEI number is read as text, not as a DWORD.
  return readText("queryIMEINum", regkey::kDriver, regvalue::kImeiNum, text);
}

DWORD Registry::queryMulti_IMSI_Feature(std::wstring& text) {
  return readText("queryMulti_IMSI_Feature", regkey::kDriver, regvalue::kMultiImsiFeature, text);
}
