// ConditionCheck::KillUIAPP: ends the notification app, found by its executable name and
// kept only when it really is the app (its full path and user).
#include "service/conditions/condition_check.h"
#include "service/flash/file_io.h"
#include "service/notify/app_identity.h"
#include "service/notify/notify_ui.h"
#include "service/worker/process_flags.h"
#include "service/worker/tracing.h"

void ConditionCheck::KillUIAPP() {
  const DWORD processId = FindNotificationApp();
  g_dwUIProcessID.store(processId);
  if (processId == 0) return;
  WriteTraceLine("ConditionCheck::KillUIAPP : KillProcess: %d\n", static_cast<int>(processId));
  CFileIo::KillProcess(processId);
  g_dwUIProcessID.store(0);
}
