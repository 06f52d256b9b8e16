// The net-adapter reset channel, until it is built: each reset runs the fake a test put in its
// seam, else traces that it was called and fails.
#include "service/monitor/net_adapter_io_control.h"

#include "service/seams/seams.h"
#include "service/worker/tracing.h"

bool CNetAdapterIoControl::TriggerPLDR() {
  if (auto fake = seams::TriggerPLDR.fake()) return (*fake)();
  WriteTraceLine("CNetAdapterIoControl::TriggerPLDR : called\n");
  return false;
}

bool CNetAdapterIoControl::TriggerFLDR() {
  if (auto fake = seams::TriggerFLDR.fake()) return (*fake)();
  WriteTraceLine("CNetAdapterIoControl::TriggerFLDR : called\n");
  return false;
}
