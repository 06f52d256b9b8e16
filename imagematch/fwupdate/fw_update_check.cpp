/*
 * Decides whether the modem gets flashed and stages the files for it. It clears the shared
 * selection globals, derives the customer model and config ID from the record, logs the record and
 * starts from an empty flash folder. It then records the OOBE and SIM gates and runs the BIOS SAR,
 * firmware and SAR-antenna branches, which share state through the globals such as
 * g_strFlashTypes. Only after a branch has prepared something are the scatter file rewritten and
 * the download agent copied in, so this order of calls must be kept.
 */
#include "imagematch/fwupdate/fw_update_check.h"

#include "imagematch/biossar/bios_sar_branch.h"
#include "imagematch/description/scatter_file.h"
#include "imagematch/files/file_helpers.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/sar/sar_ant_branch.h"
#include "imagematch/sar/wwan_config_id.h"
#include "imagematch/selection/fw_selection.h"
#include "imagematch/selection/record_text.h"
#include "imagematch/selection/update_option.h"
#include "imagematch/state/globals.h"

namespace imagematch {

namespace {

constexpr const char* kDownloadAgentName = "download_agent";

void emptyFlashFolder(const PathSet& paths) {
  // Deleting and recreating the folder keeps images from an earlier call out of this call's set.
  if (pathExists(paths.flashFolder)) deleteFolder(paths.flashFolder);
  makeFolders(paths.flashFolder);
}

bool answerNo(const PathSet& paths) {
  // Removing the folder here leaves no partly prepared images for a later flash step to pick up.
  if (pathExists(paths.flashFolder)) deleteFolder(paths.flashFolder);
  logDetail("IsFwUpdateCheck return false.");
  return false;
}

void takeBiosIdentifier(const FwUpdateInfo& info) {
  const std::string skuGuid = recordText(info.SkuGuid);
  logDetail("BIOS WwanConfigID: %s", skuGuid.c_str());
  if (CheckWwanConfigIDFormat(skuGuid)) {
    logDetail("BIOS WwanConfigID check ok");
    // When the format check passes, the first nine characters become the customer model and the
    // whole string the config ID. Otherwise the config ID comes from the registry when it can be
    // read (else it stays cleared) and the model is "default".
    g_strCustModel = skuGuid.substr(0, 9);
    g_strWWANConfigID = skuGuid;
  } else {
    std::string registryId;
    if (GetRegisterWwanConfigID(registryId)) g_strWWANConfigID = registryId;
    logDetail("BIOS WwanConfigID check failed,CustModel=default");
    g_strCustModel = "default";
  }
  logDetail("WwanDeviceConfigurationID = %s, CustModel = %s", g_strWWANConfigID.c_str(), g_strCustModel.c_str());
}

void logRecord(const FwUpdateInfo& info) {
  logDetail("FwUpdateMode=%d,SarAntUpdateMode=%d,Regmcc=%s,mcc=%s,mnc=%s", info.FwUpdateMode, info.SarAntUpdateMode,
            recordText(info.Regmcc).c_str(), recordText(info.mcc).c_str(), recordText(info.mnc).c_str());
  logDetail("NextIccid=%s,IMEINum=%s,SkuGuid=%s", recordText(info.NextIccid).c_str(),
            recordText(info.IMEINum).c_str(), recordText(info.SkuGuid).c_str());
  logDetail("CurCarrierID=%d,LockCarrierID=%d,LockMode=%d,AutoMode=%d", info.CurCarrierID, info.LockCarrierID,
            info.LockMode, info.AutoMode);
  logDetail("TasVersion=%s, BodySarVersion=%s\n", recordText(info.TasVersion).c_str(),
            recordText(info.BodySarVersion).c_str());
  const std::string modem = recordText(info.Modem);
  // The module type is derived from the full modem text, EXT part included, before the version is
  // logged without it.
  g_iModuleType = moduleTypeOf(modem);
  if (modem.find("EXT") != std::string::npos) logDetail("The Module Type is %d", g_iModuleType.load());
  logDetail("AP=%s,Modem=%s,OEM_OTA=%s,OP_OTA=%s,SarAnt=%s,Subsysid=%s\n", recordText(info.AP).c_str(),
            modemVersionWithoutExt(modem).c_str(), recordText(info.OEM_OTA).c_str(), recordText(info.OP_OTA).c_str(),
            recordText(info.SarAnt).c_str(), recordText(info.Subsysid).c_str());
}

}  // namespace

bool isFwUpdateCheck(const PathSet& paths, const FwUpdateInfo* record, const int* modemFeatureFlag) {
  logDetail("IsFwUpdateCheck enter.");
  // These globals are filled by this call and its branches, so they are reset first to keep a
  // previous call's values out.
  g_strFlashTypes.clear();
  g_strCustModel.clear();
  g_strWWANConfigID.clear();
  g_strTargetMdVersion.clear();
  // A null record returns before the flash folder is touched.
  if (!record) {
    logError("IsFwUpdateCheck FwUpdateInfo is null");
    return false;
  }
  const FwUpdateInfo& info = *record;

  takeBiosIdentifier(info);
  logRecord(info);
  emptyFlashFolder(paths);

  // Only the flag records this; the decision goes on, and the flag is read elsewhere.
  if (IsChkOOBEModeEnable(paths) && !IsOOBEMode()) {
    logDetail("Windows is not OOBE mode, skip fwupdate this time.");
    g_bOobeAllowed = false;
  }
  // Recovery in either mode does not need a SIM. Otherwise an empty MCC in the record is taken as
  // no SIM, when the configuration asks for one.
  if (info.FwUpdateMode != FwUpdateMode::FwRecovery && info.SarAntUpdateMode != SarAntUpdateMode::SarAntRecovery &&
      IsChkUpdateNeedSIMEnable(paths) && recordText(info.mcc).empty()) {
    logDetail("SIM card is needed, can not fwupdate this time.");
    g_bSimAllowed = false;
  }

  g_strFwUpdateOption = "auto";
  g_strFwUpdateOption = GetCfgFwUpdateOption(paths);

  const int biosSar = biosSarBranch(paths, info);

  FwSelection firmware{paths, info};
  int firmwareResult = 0;
  // With FwNone the firmware branch is skipped and counts as nothing prepared.
  if (info.FwUpdateMode != FwUpdateMode::FwNone) firmwareResult = FwModeCheck(firmware);

  // The SAR-antenna branch still runs after a failed firmware copy: in update mode it brings
  // the new tables and the stored identifier up to date, which does not depend on the flash.
  int sarAnt = 0;
  if (info.SarAntUpdateMode != SarAntUpdateMode::SarAntNone) sarAnt = sarAntBranch(paths, info, modemFeatureFlag);

  // A partial set of firmware images is never handed to the flash step.
  if (firmware.copyFailed) return answerNo(paths);

  // Each branch result is nonzero when it prepared something; all three zero means there is
  // nothing to flash.
  if (!biosSar && !firmwareResult && !sarAnt) return answerNo(paths);

  logDetail("Type: %s", g_strFlashTypes.c_str());
  if (g_strFlashTypes.size() < 4) {
    logDetail("Packageimage not copy to FlashData");
    return false;
  }

  // A scatter file that is missing or still names types in is_download must not be flashed.
  if (ModifyScatter(paths) == 0) return answerNo(paths);

  // Both paths are plain concatenations, so flashFolder and firmwareDataFolder() must already end
  // in a separator.
  const std::string agent = paths.flashFolder + kDownloadAgentName + "\\";
  const std::string agentSource = paths.firmwareDataFolder() + kDownloadAgentName + "\\";
  // The trailing backslash makes makeFolders create the agent folder itself, not just its parent.
  makeFolders(agent);
  logDetail("%s", agent.c_str());
  logDetail("%s", agentSource.c_str());
  if (!pathExists(agentSource)) {
    logDetail("download agent not exist");
    return false;
  }
  // CopyFileInDir is false when any file is missing, so a partial agent is never reported as
  // ready.
  if (!CopyFileInDir(agent, agentSource)) {
    logDetail("Copy download agent faild");
    return false;
  }
  logDetail("Copy download agent ok");
  logDetail("IsFwUpdateCheck return true.");
  return true;
}

}  // namespace imagematch
