// Thermal shut-down handling. Until the notice and the modem reset land this only records that
// the event sink handed it a thermal shut-down.
#include "service/conditions/condition_check.h"
#include "service/worker/tracing.h"

void ConditionCheck::ThermalShutdownHandleProcess() {
  WriteTraceLine("ConditionCheck::ThermalShutdownHandleProcess : called\n");
}
