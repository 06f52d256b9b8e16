// The flash procedure as the main thread calls it, until it is built: runs the fake a test put
// in its seam, else traces that it was called and flashes nothing.
#include "service/seams/seams.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

DWORD SkerrySvcWork::HandleModemFlash() {
  if (auto fake = seams::HandleModemFlash.fake()) return (*fake)();
  WriteTraceLine("SkerrySvcWork::HandleModemFlash : called\n");
  return 0;
}
