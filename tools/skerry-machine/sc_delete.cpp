// sc delete NAME: a running service is marked for deletion and leaves when it stops.
#include "tools/skerry-machine/sc_common.h"

namespace skerry::machine::sc {

int runDelete(const std::vector<std::wstring>& args, Output& io) {
  if (args.size() != 1) return reportUsage(io, L"delete");
  os::Service service;
  if (int failed = openService(io, args[0], os::DELETE, service)) return failed;
  DWORD result = service.remove();
  if (result != ERROR_SUCCESS) return reportFailure(io, L"DeleteService", result);
  return reportSuccess(io, L"DeleteService");
}

}  // namespace skerry::machine::sc
