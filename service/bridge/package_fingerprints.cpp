// The packages an update round works on: their size is checked before the library unpacks
// them, and their size and time are kept afterwards, so a package replaced without any flag is
// noticed later.
#include <cstdint>
#include <string>

#include "common/install_layout.h"
#include "service/bridge/round_steps.h"
#include "service/conditions/condition_check.h"
#include "service/flash/file_io.h"
#include "service/registry/registry.h"
#include "service/worker/install_root.h"
#include "service/worker/skerry_svc_work.h"

namespace bridge {

void checkPackages(const RoundModes& modes, const FwUpdateInfo& info) {
  const std::string subsysId = fieldText(info.Subsysid);
  const auto check = [&](const wchar_t* package) {
    CFileIo::CheckPackageSize(installPath(package), 5000);
    if (ConditionCheck::IsRATCorrectionAllowed()) ConditionCheck::CheckIs4GModule(subsysId.c_str());
  };
  if (modes.fw == 1) check(kFwPackageFile);
  if (modes.sar == 1) check(kSarPackageFile);
}

}  // namespace bridge

namespace {

// Registry values are 32 bits: sizes and times keep their low 32 bits.
void storeFingerprint(const wchar_t* package, DWORD (*setSize)(DWORD), DWORD (*setTime)(DWORD)) {
  const std::wstring path = installPath(package);
  const std::uint64_t size = CFileIo::GetPathSize(path);
  const std::uint64_t time = CFileIo::GetPathTime(path);
  if (size != 0) setSize(static_cast<DWORD>(size));
  if (time != 0) setTime(static_cast<DWORD>(time));
}

}  // namespace

void SkerrySvcWork::storePackageFingerprints(int fwMode, int sarMode) {
  if (fwMode == 1)
    storeFingerprint(kFwPackageFile, Registry::setRegistryFwPackageSize, Registry::setRegistryFwPackageModify);
  if (sarMode == 1)
    storeFingerprint(kSarPackageFile, Registry::setRegistrySarPackageSize, Registry::setRegistrySarPackageModify);
}
