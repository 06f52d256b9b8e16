// sc start NAME [arguments...] and sc stop NAME.
#include "tools/skerry-machine/sc_common.h"

namespace skerry::machine::sc {

// No size check is needed here: runSc only calls this with the service name present. Every word
// after the name is handed to the service as a start argument.
int runStart(const std::vector<std::wstring>& args, Output& io) {
  os::Service service;
  if (int failed = openService(io, args[0], os::SERVICE_START | os::SERVICE_QUERY_STATUS, service))
    return failed;
  DWORD result = service.start(std::vector<std::wstring>(args.begin() + 1, args.end()));
  if (result != ERROR_SUCCESS) return reportFailure(io, L"StartService", result);
  os::ServiceStatusProcess status;
  // The status block is shown only if this follow-up query works, which is why
  // SERVICE_QUERY_STATUS is asked for at open. A failed query still exits 0, since the start
  // itself succeeded.
  if (service.queryStatusEx(status) == ERROR_SUCCESS) io.out(statusBlockEx(args[0], status));
  return 0;
}

int runStop(const std::vector<std::wstring>& args, Output& io) {
  if (args.size() != 1) return reportUsage(io, L"stop");
  os::Service service;
  if (int failed = openService(io, args[0], os::SERVICE_STOP | os::SERVICE_QUERY_STATUS, service))
    return failed;
  os::ServiceStatus status;
  DWORD result = service.control(os::SERVICE_CONTROL_STOP, status);
  if (result != ERROR_SUCCESS) return reportFailure(io, L"ControlService", result);
  io.out(statusBlock(args[0], status));
  return 0;
}

}  // namespace skerry::machine::sc
