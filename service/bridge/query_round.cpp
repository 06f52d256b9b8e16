// One image-matching round: the gates, the modem's and the SIM's state into the record, the
// side checks around the library, the library's decision and what follows from it. Every step
// lives in its own file (round_steps.h); this file keeps their order.
#include <string>

#include "os/library.h"
#include "service/bridge/oem_library.h"
#include "service/bridge/round_steps.h"
#include "service/conditions/condition_check.h"
#include "service/flash/file_io.h"
#include "service/mbim/modem_information.h"
#include "service/registry/registry.h"
#include "service/seams/seams.h"
#include "service/worker/factory_mode_log.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

constexpr char kRound[] = "SkerrySvcWork::queryOEMdll";

struct Exports {
  IsFwUpdateCheckFn isFwUpdateCheck = nullptr;
  EsimDisableCheckFn esimDisableCheck = nullptr;
  SarSwitchCheckFn sarSwitchCheck = nullptr;
};

// Resolves the three exports a round needs, in this order; the first one missing is traced.
bool resolveExports(const os::Library& library, Exports& out) {
  out.isFwUpdateCheck = library.resolveAs<IsFwUpdateCheckFn>("IsFwUpdateCheck");
  if (out.isFwUpdateCheck == nullptr) {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : IsFwUpdateCheckFuc is null \n");
    return false;
  }
  out.esimDisableCheck = library.resolveAs<EsimDisableCheckFn>("esimDisableCheck");
  if (out.esimDisableCheck == nullptr) {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : IsEsimCheckFuc is null \n");
    return false;
  }
  out.sarSwitchCheck = library.resolveAs<SarSwitchCheckFn>("SarSwitchCheck");
  if (out.sarSwitchCheck == nullptr) {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : sarSwitchCheckFuc is null \n");
    return false;
  }
  return true;
}

bool registeredOnNetwork() {
  const auto state = g_registerState.load();
  return state == os::mbn::MBN_REGISTER_STATE_HOME || state == os::mbn::MBN_REGISTER_STATE_ROAMING ||
         state == os::mbn::MBN_REGISTER_STATE_PARTNER;
}

}  // namespace

int SkerrySvcWork::queryOEMdll() {
  // Tests of the main loop fix the round's answer without a library or a modem.
  if (auto fake = seams::queryOEMdll.fake()) return (*fake)();
  WriteTraceLine("SkerrySvcWork::queryOEMdll : ++\n");
  CFileIo* fileIo = CFileIo::getInstance();
  const bridge::RoundModes modes{fileIo->getFwUpdateMode(), fileIo->getSarAntUpdateMode()};

  if (bridge::oobeHoldsUpdateBack(modes)) return 4;

  g_bQueryingOemDll.store(true);
  if (!bridge::waitForBiosSarTable(modes)) {
    // The service is stopping: nothing of the round is worth starting now.
    g_bQueryingOemDll.store(false);
    WriteTraceLine("SkerrySvcWork::queryOEMdll : --\n");
    return 0;
  }

  bool flash = false;
  bool needResetModem = false;
  os::Library library;
  Exports exports;
  // The library part: each gate that stops the round leaves nothing to flash.
  do {
    if (nvmBootSigBlockCheck(modes.fw, modes.sar)) break;
    if (!loadImageMatchLibrary(kRound, library)) break;
    if (!resolveExports(library, exports)) break;

    CFileIo::CleanFlashDataFolder();
    bridge::applyPcieOnlyMode();
    needResetModem = bridge::modemAsksForReset(exports.esimDisableCheck);
    if (!bridge::modemInformationAllowsRound(modes)) break;

    const bridge::ModemFacts facts = bridge::readModemFacts();
    bridge::decideSarRegion(exports.sarSwitchCheck, fileIo->getFwUpdateInfo(), facts);
    // The library reads a consistent copy, never the record a removal may reset meanwhile.
    FwUpdateInfo info = fileIo->getFwUpdateInfo();
    bridge::prepareMbimInfo(info);
    bridge::checkPackages(modes, info);
    bridge::deleteEsimTestProfileOnce(info);

    // Bounded copies: a field the modem filled whole has no terminator.
    const std::string provisioningIccid = bridge::fieldText(info.charReserved[0]);
    const std::string simIccid = bridge::fieldText(info.NextIccid);
    if (IsEnableProvisioningIccidWa(provisioningIccid.c_str(), simIccid.c_str())) {
      WriteTraceLine(
          "SkerrySvcWork::queryOEMdll : IsEnableProvisioningIccidWa return true, skip query oemdll, set resultCode is false, set bNeedResetMdm is false.\n");
      needResetModem = false;
      break;
    }
    int modemFeatureFlag = (facts.isQzPc && facts.isedSupport == 0) ? 1 : 0;
    WriteTraceLine("SkerrySvcWork::queryOEMdll : nModemFeatureFlag: %d\n", modemFeatureFlag);
    flash = exports.isFwUpdateCheck(&info, &modemFeatureFlag);
    if (!flash) bridge::recordNothingToFlash(info);
    bridge::recordPackageFlags(modes, flash);
    storePackageFingerprints(modes.fw, modes.sar);
  } while (false);

  g_bQueryingOemDll.store(false);
  bridge::prepareHpueCorrection();
  bridge::runCustomization();
  if (bridge::multiImsiSkipsRound(fileIo->getFwUpdateInfo())) {
    flash = false;
    needResetModem = false;
  }

  int result = 0;
  if (flash) {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : ImageMatchLib resultCode true\n");
    if (BatteryLevelCheck() == 1) {
      result = 1;
    } else {
      WriteTraceLine("SkerrySvcWork::queryOEMdll : Battery low level!!\n");
      if (m_bIsFactoryMode.load() || m_bIsFactoryUpdate.load()) AppendFactoryModeLogEvent(L"Battery low level!! \n");
      result = 2;
    }
  } else {
    WriteTraceLine("SkerrySvcWork::queryOEMdll : ImageMatchLib resultCode false\n");
  }

  if (result == 0 || result == 2) {
    if (needResetModem && TriggerResetForNoNeedFlashCase()) {
      const DWORD rebootCount = m_dwFlashLimitRebootCount.load();
      WriteTraceLine("SkerrySvcWork::queryOEMdll : CallUI-m_dwFlashLimitRebootCount: %d\n", static_cast<int>(rebootCount));
      if (rebootCount == 0) ConditionCheck::RestModemUIShowCaller(0);
      result = 3;
    }
    if (g_bHpuePrepared.load() && Registry::QueryRegistryHPUECorrectionEnabled() == 1 && registeredOnNetwork())
      ConditionCheck::CheckHPUECorrectionRadio();
  }

  if (library.loaded()) library.free();
  WriteTraceLine("SkerrySvcWork::queryOEMdll : --\n");
  return result;
}
