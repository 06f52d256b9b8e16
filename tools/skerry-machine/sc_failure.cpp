// sc failure NAME [reset= N actions= restart/60000/...] [reboot= MESSAGE] [command= LINE]
// and sc qfailure NAME.
#include "tools/skerry-machine/sc_common.h"

namespace skerry::machine::sc {

namespace {

// The reset period stored when reset= is given as "infinite", in any letter case.
constexpr DWORD kInfinite = 0xFFFFFFFF;

// "restart/60000/reboot/1000/run/0"; an empty text is no actions at all.
bool parseActions(const std::wstring& text, std::vector<os::ServiceAction>& out) {
  // Unlike splitDependencies in create, empty pieces are kept here, and pieces are read in pairs
  // of type then delay. "run/5000/reboot/800" gives four parts and two actions. "/0" gives an
  // empty type, which is SC_ACTION_NONE with delay 0. "restart/60000/run" has three parts and
  // fails.
  out.clear();
  if (text.empty()) return true;
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find(L'/', start);
    parts.push_back(text.substr(start, slash == std::wstring::npos ? std::wstring::npos : slash - start));
    if (slash == std::wstring::npos) break;
    start = slash + 1;
  }
  // An odd count means some type has no delay after it.
  if (parts.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    os::ServiceAction action;
    const std::wstring type = lowerCase(parts[i]);
    if (type == L"restart")
      action.type = os::SC_ACTION_RESTART;
    else if (type == L"reboot")
      action.type = os::SC_ACTION_REBOOT;
    else if (type == L"run")
      action.type = os::SC_ACTION_RUN_COMMAND;
    else if (type.empty())
      action.type = os::SC_ACTION_NONE;
    else
      return false;
    // The delay must be a decimal number that fills the whole piece.
    if (!parseDecimal(parts[i + 1], action.delayMs)) return false;
    out.push_back(action);
  }
  return true;
}

}  // namespace

int runFailure(const std::vector<std::wstring>& args, Output& io) {
  std::map<std::wstring, std::wstring> options;
  // At least one option is needed, and reset= and actions= must come together or not at all.
  if (!parseOptions(args, 1, {L"reset=", L"reboot=", L"command=", L"actions="}, options) ||
      options.empty() || options.count(L"reset=") != options.count(L"actions="))
    return reportUsage(io, L"failure");

  os::ServiceFailureActionsChange change;
  if (options.count(L"actions=")) {
    const std::wstring reset = lowerCase(options[L"reset="]);
    // "INFINITE" and "Infinite" both match because reset was lower-cased first. Anything else must
    // be a plain decimal count of seconds.
    if (reset == L"infinite")
      change.resetPeriodSeconds = kInfinite;
    else if (!parseDecimal(reset, change.resetPeriodSeconds))
      return reportUsage(io, L"failure");
    std::vector<os::ServiceAction> actions;
    if (!parseActions(options[L"actions="], actions)) return reportUsage(io, L"failure");
    change.actions = std::move(actions);
  }
  if (options.count(L"reboot=")) change.rebootMessage = options[L"reboot="];
  if (options.count(L"command=")) change.command = options[L"command="];

  os::Service service;
  // The service is opened only after the whole command line has parsed.
  if (int failed = openService(io, args[0], os::SERVICE_CHANGE_CONFIG | os::SERVICE_START, service))
    return failed;
  DWORD result = service.changeFailureActions(change);
  if (result != ERROR_SUCCESS) return reportFailure(io, L"ChangeServiceConfig2", result);
  return reportSuccess(io, L"ChangeServiceConfig2");
}

int runQueryFailure(const std::vector<std::wstring>& args, Output& io) {
  if (args.size() != 1) return reportUsage(io, L"qfailure");
  os::Service service;
  if (int failed = openService(io, args[0], os::SERVICE_QUERY_CONFIG, service)) return failed;
  os::ServiceFailureActions actions;
  DWORD result = service.queryFailureActions(actions);
  if (result != ERROR_SUCCESS) return reportFailure(io, L"QueryServiceConfig2", result);
  // The SUCCESS line is printed before the block. Its return value is dropped because this path
  // always exits 0.
  reportSuccess(io, L"QueryServiceConfig2");
  io.out(failureActionsBlock(args[0], actions));
  return 0;
}

}  // namespace skerry::machine::sc
