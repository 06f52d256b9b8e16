// sc query NAME, sc queryex NAME and sc qc NAME.
#include "tools/skerry-machine/sc_common.h"

namespace skerry::machine::sc {

namespace {

// sc.exe names the step that failed after the enumeration it runs for a query.
constexpr const wchar_t* kQueryOpenLabel = L"EnumQueryServicesStatus:OpenService";

// sc query and sc queryex differ only in the status they ask for and how it is printed.
template <typename Status>
int printStatus(const std::vector<std::wstring>& args, Output& io, const wchar_t* verb,
                const wchar_t* call, DWORD (os::Service::*query)(Status&) const,
                std::wstring (*format)(const std::wstring&, const Status&)) {
  if (args.size() != 1) return reportUsage(io, verb);
  os::Service service;
  if (int failed = openService(io, args[0], os::SERVICE_QUERY_STATUS, service, kQueryOpenLabel))
    return failed;
  Status status;
  DWORD result = (service.*query)(status);
  if (result != ERROR_SUCCESS) return reportFailure(io, call, result);
  io.out(format(args[0], status));
  return 0;
}

}  // namespace

int runQuery(const std::vector<std::wstring>& args, Output& io) {
  return printStatus<os::ServiceStatus>(args, io, L"query", L"QueryServiceStatus",
                                        &os::Service::queryStatus, statusBlock);
}

int runQueryEx(const std::vector<std::wstring>& args, Output& io) {
  return printStatus<os::ServiceStatusProcess>(args, io, L"queryex", L"QueryServiceStatusEx",
                                               &os::Service::queryStatusEx, statusBlockEx);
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
