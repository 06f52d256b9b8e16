// The modem-information step of a round: the record is refreshed from the modem and the SIM;
// when that fails, switch rounds stop, and update rounds stop during the first failing starts
// and right after a resume. Then the modem's firmware version goes into `Modem`.
#include <cstring>

#include "service/bridge/round_steps.h"
#include "service/conditions/condition_check.h"
#include "service/flash/file_io.h"
#include "service/modem/mbn_info_update.h"
#include "service/registry/registry.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace bridge {

namespace {

// The failure rules; true when the round may go on with what was filled.
bool failedQueryAllowsRound(const RoundModes& modes) {
  if (modes.bothAre(2)) {
    WriteTraceLine("SkerrySvcWork::queryOEMdll :  UpdateMbnInfo result is false. Blocked switch action!!\n");
    return false;
  }
  const DWORD failures = Registry::queryBootUpATFailRegistry();
  if (failures < 2) {
    if (!g_bBootUpATFailCounted.exchange(true)) Registry::setBootUpATFailRegistry(failures + 1);
    if (modes.eitherIs(1)) {
      WriteTraceLine(
          "SkerrySvcWork::queryOEMdll : AT Over MBIM Fail: BootUpATFailStatus did not reach max fail time, skip update...\n");
      return false;
    }
  }
  if (g_bResumedFromSuspend.load() && modes.eitherIs(1)) {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : UpdateMbnInfo result is false. Blocked update action!!\n");
    return false;
  }
  return true;
}

}  // namespace

bool modemInformationAllowsRound(const RoundModes& modes) {
  if (!UpdateMbnInfo() && !failedQueryAllowsRound(modes)) return false;
  g_bResumedFromSuspend.store(false);
  WriteTraceLine("SkerrySvcWork::queryOEMdll : SYSTEM_RESUME_SUSPEND: False.\n");
  Registry::setBootUpATFailRegistry(0);
  return true;
}

ModemFacts readModemFacts() {
  char version[sizeof(FwUpdateInfo::Modem)] = {};
  if (ConditionCheck::GetWwanModemVer(version) == 1) {
    // A text that fills the whole field has no room for its terminator: Modem stays empty.
    const bool fits = std::memchr(version, '\0', sizeof(version)) != nullptr;
    CFileIo::getInstance()->modifyFwUpdateInfo([&](FwUpdateInfo& info) {
      std::memset(info.Modem, 0, sizeof(info.Modem));
      if (fits) std::memcpy(info.Modem, version, sizeof(info.Modem));
    });
    WriteTraceLine("SkerrySvcWork::queryOEMdll : Final Modem: %s\n", fits ? version : "");
  }
  ModemFacts facts;
  facts.isQzPc = ConditionCheck::IsQzPc();
  const std::string modem = fieldText(CFileIo::getInstance()->getFwUpdateInfo().Modem);
  facts.isedSupport = SkerrySvcWork::CheckIfModemSupportsIsedByFW(modem.c_str());
  WriteTraceLine("SkerrySvcWork::queryOEMdll : bIsQzPc: %d, modemSupportIsedResult: %d\n", facts.isQzPc ? 1 : 0,
                 facts.isedSupport);
  return facts;
}

}  // namespace bridge
