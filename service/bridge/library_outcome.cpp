// What a library answer leaves behind: the factory-mode result and the image names of a round
// with nothing to flash, and the package flags of the update modes.
#include <string>

#include "common/text_conversion.h"
#include "service/bridge/round_steps.h"
#include "service/registry/registry.h"
#include "service/worker/factory_mode_log.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

std::wstring wide(const std::string& text) { return text::utf8ToWide(text); }

}  // namespace

void SkerrySvcWork::WriteImageNamesToFactoryLog(const FwUpdateInfo& info) {
  AppendFactoryModeLogEvent(L"AP: %ls \n", wide(bridge::fieldText(info.AP)).c_str());
  AppendFactoryModeLogEvent(L"Modem: %ls \n", wide(bridge::fieldText(info.Modem)).c_str());
  AppendFactoryModeLogEvent(L"OEM_OTA: %ls \n", wide(bridge::fieldText(info.OEM_OTA)).c_str());
  AppendFactoryModeLogEvent(L"OP_OTA: %ls \n", wide(bridge::fieldText(info.OP_OTA)).c_str());
  AppendFactoryModeLogEvent(L"SarAnt: %ls \n", wide(bridge::fieldText(info.SarAnt)).c_str());
}

namespace bridge {

void recordNothingToFlash(const FwUpdateInfo& info) {
  WriteTraceLine("SkerrySvcWork::queryOEMdll : Set PASS result in Factory_mode.log\n");
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  if (worker->m_bIsFactoryMode.load()) {
    SetFactoryModeLogResult(L"PASS");
  } else if (worker->m_bIsFactoryUpdate.load()) {
    // "FLASH" is what the flash left; the round after it confirms the flash took.
    const std::wstring current = GetFactoryModeLogResult();
    if (current == L"FLASH") {
      SetFactoryModeLogResult(L"PASS1");
    } else if (current != L"PASS1") {
      SetFactoryModeLogResult(L"PASS2");
    }
  }
  SkerrySvcWork::WriteImageNamesToFactoryLog(info);
}

void recordPackageFlags(const RoundModes& modes, bool flash) {
  const DWORD value = flash ? 2 : 4;
  if (modes.fw == 1) Registry::setNewFwPackage(value);
  if (modes.sar == 1) Registry::setConfig_Inst(value, false);
}

}  // namespace bridge
