#include "imagematch/fwupdate/fw_update_check.h"

#include "imagematch/files/file_helpers.h"
#include "imagematch/log/lib_log.h"
#include "imagematch/state/globals.h"

namespace imagematch {

namespace {

void emptyFlashFolder(const PathSet& paths) {
  if (pathExists(paths.flashFolder)) deleteFolder(paths.flashFolder);
  makeFolders(paths.flashFolder);
}

}  // namespace

bool isFwUpdateCheck(const PathSet& paths, const FwUpdateInfo* info, const int* modemFeatureFlag) {
  logDetail("IsFwUpdateCheck enter.");
  g_strFlashTypes.clear();
  g_strCustModel.clear();
  g_strWWANConfigID.clear();
  g_strTargetMdVersion.clear();
  if (!info) {
    logError("IsFwUpdateCheck FwUpdateInfo is null");
    return false;
  }
  emptyFlashFolder(paths);
  g_strFwUpdateOption = "auto";

  // The image branches run here. When none of them copied an image the folder goes again.
  deleteFolder(paths.flashFolder);
  logDetail("IsFwUpdateCheck return false.");
  return false;
}

}  // namespace imagematch
