// Condition checks the worker already calls but that are built later: each traces that it was
// called and does nothing else.
#include "service/conditions/condition_check.h"
#include "service/worker/tracing.h"

void ConditionCheck::CheckConfigModem5GBlacklistProcess() {
  WriteTraceLine("ConditionCheck::CheckConfigModem5GBlacklistProcess : called\n");
}

std::uint32_t ConditionCheck::SilentInstallFlashLimitRebootCount() {
  WriteTraceLine("ConditionCheck::SilentInstallFlashLimitRebootCount : called\n");
  return 0;
}

void ConditionCheck::ControlATURCIndicateThread() {
  WriteTraceLine("ConditionCheck::ControlATURCIndicateThread : called\n");
}
