// Whether the modem asks for a reset in a round that may flash nothing: the PC maker's eSIM
// switch, the library's eSIM restriction (when it is due), else the modem's CXP state.
#include "common/condition_trigger.h"
#include "service/bridge/round_steps.h"
#include "service/conditions/condition_check.h"
#include "service/mbim/modem_information.h"
#include "service/modem/device_service_commands.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/tracing.h"

namespace bridge {

bool modemAsksForReset(EsimDisableCheckFn esimDisableCheck) {
  if (ConditionCheck::OlimEsimFeatureCheck()) return true;
  if (g_bEsimRestrictionCheckPending.exchange(false))
    return SkerrySvcWork::checkEsimRestriction(esimDisableCheck);

  if (GetReadyState(false) != 0) return false;
  const os::mbn::ULONG simState = g_ReadyState.load();
  WriteTraceLine("SkerrySvcWork::queryOEMdll : Get sim state: %d\n", static_cast<int>(simState));
  if (simState != os::mbn::MBN_READY_STATE_INITIALIZED) return false;
  worker_stop::sleep(1000);
  SkerrySvcWork::getInstance()->resetConditionEvent(CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER);
  unsigned cxpState = 0;
  QUERY_MBIM_CXP_STATE(&cxpState);
  WriteTraceLine("SkerrySvcWork::queryOEMdll : uCXPState: %d\n", static_cast<int>(cxpState));
  if (cxpState != 1) return false;
  WriteTraceLine("SkerrySvcWork::queryOEMdll : set bNeedResetMdm = true\n");
  return true;
}

}  // namespace bridge
