// Condition checks the worker already calls but that are built later: each runs the fake a
// test put in its seam, else traces that it was called and gives the neutral answer.
#include "service/conditions/condition_check.h"
#include "service/seams/seams.h"
#include "service/worker/tracing.h"

void ConditionCheck::CheckConfigModem5GBlacklistProcess() {
  if (auto fake = seams::CheckConfigModem5GBlacklistProcess.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::CheckConfigModem5GBlacklistProcess : called\n");
}

std::uint32_t ConditionCheck::SilentInstallFlashLimitRebootCount() {
  if (auto fake = seams::SilentInstallFlashLimitRebootCount.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::SilentInstallFlashLimitRebootCount : called\n");
  return 0;
}

void ConditionCheck::ControlATURCIndicateThread() {
  if (auto fake = seams::ControlATURCIndicateThread.fake()) return (*fake)();
  WriteTraceLine("ConditionCheck::ControlATURCIndicateThread : called\n");
}
