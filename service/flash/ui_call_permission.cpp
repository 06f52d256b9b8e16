#include "service/flash/ui_call_permission.h"

UiCallPermission& UiCallPermission::instance() {
  // Never destroyed: threads still running at the end of the process may read it.
  static UiCallPermission* const record = new UiCallPermission();
  return *record;
}
