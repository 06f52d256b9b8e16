// sc query NAME, sc queryex NAME and sc qc NAME.
#include "tools/skerry-machine/sc_common.h"

namespace skerry::machine::sc {

namespace {

// sc.exe names the step that failed after the enumeration it runs for a query.
constexpr const wchar_t* kQueryOpenLabel = L"EnumQueryServicesStatus:OpenService";

}  // namespace

int runQuery(const std::vector<std::wstring>& args, Output& io) {
  if (args.size() != 1) return reportUsage(io, L"query");
  os::Service service;
  if (int failed = openService(io, args[0], os::SERVICE_QUERY_STATUS, service, kQueryOpenLabel))
    return failed;
  os::ServiceStatus status;
  DWORD result = service.queryStatus(status);
  if (result != ERROR_SUCCESS) return reportFailure(io, L"QueryServiceStatus", result);
  io.out(statusBlock(args[0], status));
  return 0;
}

int runQueryEx(const std::vector<std::wstring>& args, Output& io) {
  if (args.size() != 1) return reportUsage(io, L"queryex");
  os::Service service;
  if (int failed = openService(io, args[0], os::SERVICE_QUERY_STATUS, service, kQueryOpenLabel))
    return failed;
  os::ServiceStatusProcess status;
  DWORD result = service.queryStatusEx(status);
  if (result != ERROR_SUCCESS) return reportFailure(io, L"QueryServiceStatusEx", result);
  io.out(statusBlockEx(args[0], status));
  return 0;
}

int runQueryConfig(const std::vector<std::wstring>& args, Output& io) {
  if (args.size() != 1) return reportUsage(io, L"qc");
  os::Service service;
  if (int failed = openService(io, args[0], os::SERVICE_QUERY_CONFIG, service)) return failed;
  os::ServiceConfig config;
  DWORD result = service.queryConfig(config);
  if (result != ERROR_SUCCESS) return reportFailure(io, L"QueryServiceConfig", result);
  reportSuccess(io, L"QueryServiceConfig");
  config.serviceName = args[0];
  io.out(configBlock(config));
  return 0;
}

}  // namespace skerry::machine::sc
