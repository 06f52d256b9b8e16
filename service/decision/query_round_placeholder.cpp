// Stand-ins for the image-matching round until it lands: the round answers what a test put in
// its seam, else 0 (nothing to flash).
#include "service/seams/seams.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

int SkerrySvcWork::queryOEMdll() {
  WriteTraceLine("SkerrySvcWork::queryOEMdll : called\n");
  if (auto fake = seams::queryOEMdll.fake()) return (*fake)();
  return 0;
}

void SkerrySvcWork::WriteImageNamesToFactoryLog(const FwUpdateInfo& /*info*/) {}
