// The foreground debug run: the worker in this console process, every trace line also on
// standard error, until Ctrl+C or a termination request.
#include "os/console_control.h"
#include "os/event.h"
#include "service/host/service_host.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

// Never destroyed: the console thread may signal it up to the end of the process.
const os::Event& debugStopEvent() {
  static const os::Event* const event = new os::Event(os::Event::create(true, false));
  return *event;
}

// Consulted before any handler the worker installs, so none of theirs can swallow the stop.
BOOL debugCtrlHandler(DWORD /*controlType*/) {
  SkerrySvcWork::getInstance()->requestStop();
  debugStopEvent().set();
  return 1;
}

}  // namespace

int SvcDebugRun() {
  SetTraceLineEcho(true);
  RegisterTraceProvider();
  os::SetFirstConsoleCtrlHandler(debugCtrlHandler);
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->startSkerryServiceWork();
  debugStopEvent().wait(INFINITE);
  worker->stopSkerryServiceWork();
  UnregisterTraceProvider();
  return 0;
}
