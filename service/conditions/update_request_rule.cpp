// ConditionCheck::ConsiderUpdateRegistry: which package-request values ask for an update.
#include "service/conditions/condition_check.h"
#include "service/worker/tracing.h"

DWORD ConditionCheck::ConsiderUpdateRegistry(DWORD value) {
  WriteTraceLine("ConditionCheck::ConsiderUpdateRegistry :  Get registry: %d\n", static_cast<int>(value));
  // 1 a new package, 2 and 3 a round under way when the service stopped, 6 a repeat request;
  // the other codes are outcomes (done, failed) or no request at all.
  const DWORD accepted = (value == 1 || value == 2 || value == 3 || value == 6) ? 1 : 0;
  WriteTraceLine("ConditionCheck::ConsiderUpdateRegistry :  return: %d\n", static_cast<int>(accepted));
  return accepted;
}
