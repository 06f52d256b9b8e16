// Backups of the images of the last successful flash, the source of a later rollback. The new
// copy is made in a staging folder first and replaces the old backup only once it is whole,
// so a failed copy never leaves the service without any rollback source.
#include <string>

#include "common/text_conversion.h"
#include "os/file.h"
#include "service/flash/file_io.h"
#include "service/worker/install_root.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

void backupFolder(const char* prefix, const wchar_t* sourceFolder) {
  const std::wstring source = installPath(sourceFolder);
  const std::wstring backup = source + L"bk";
  const std::wstring staging = source + L"bk.staging";
  const std::string sourceText = text::wideToUtf8(source);
  const std::string backupText = text::wideToUtf8(backup);

  CFileIo::RemoveFolder(text::wideToUtf8(staging));  // left by an earlier copy that failed
  WriteTraceLine("%s : Start copy (%s) to (%s)\n", prefix, sourceText.c_str(), backupText.c_str());
  bool copied = CFileIo::IsDirectory(source) && CFileIo::CopyFolder(source, staging);
  if (copied) {
    copied = (!CFileIo::IsDirectory(backup) || CFileIo::RemoveFolder(backupText)) &&
             os::moveFile(staging, backup) == ERROR_SUCCESS;
  }
  if (!copied) {
    CFileIo::RemoveFolder(text::wideToUtf8(staging));
    WriteTraceLine("%s : Copy (%s) to (%s) FAILED, the previous backup is kept\n", prefix,
                   sourceText.c_str(), backupText.c_str());
    return;
  }
  WriteTraceLine("%s : Done copy (%s) to (%s)\n", prefix, sourceText.c_str(), backupText.c_str());
}

}  // namespace

void SkerrySvcWork::backupFwPackageData() {
  backupFolder("SkerrySvcWork::backupFwPackageData", kFirmwareDataFolder);
}

void SkerrySvcWork::backupSarPackageData() {
  backupFolder("SkerrySvcWork::backupSarPackageData", kSarAntDataFolder);
}
