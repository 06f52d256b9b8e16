// A service program that never finishes stopping: it runs, and on STOP reports STOP_PENDING
// (wait hint 1000 ms) and stays there until the test ends its process. For the tests of a
// service stuck in stop-pending.
#include "os/event.h"
#include "os/service_dispatcher.h"

namespace {

os::ServiceStatusHandle g_handle;

void report(DWORD state, DWORD waitHint) {
  os::ServiceStatus status;
  status.dwServiceType = os::SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = os::SERVICE_ACCEPT_STOP;
  status.dwCheckPoint = state == os::SERVICE_RUNNING ? 0 : 1;
  status.dwWaitHint = waitHint;
  os::setServiceStatus(g_handle, status);
}

void handler(DWORD control) {
  if (control == os::SERVICE_CONTROL_STOP) report(os::SERVICE_STOP_PENDING, 1000);
}

void serviceMain(DWORD, wchar_t** argv) {
  if (os::registerServiceCtrlHandler(argv[0], handler, g_handle) != os::NO_ERROR) return;
  report(os::SERVICE_RUNNING, 0);
  os::Event::create(true).wait(INFINITE);
}

}  // namespace

int main() {
  static const os::ServiceTableEntry table[] = {{L"stuck", serviceMain}, {nullptr, nullptr}};
  return static_cast<int>(os::startServiceCtrlDispatcher(table));
}
