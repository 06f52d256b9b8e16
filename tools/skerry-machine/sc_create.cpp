// sc create NAME binPath= "..." [type= ] [start= ] [error= ] [group= ] [tag= ] [depend= A/B]
//           [obj= ] [DisplayName= ] [password= ]
#include "tools/skerry-machine/sc_common.h"

namespace skerry::machine::sc {

namespace {

// Maps one keyword accepted after type=, start= or error= to the value stored in the
// configuration.
struct Word {
  const wchar_t* text;
  DWORD value;
};

const Word kTypes[] = {{L"own", os::SERVICE_WIN32_OWN_PROCESS},
                       {L"share", os::SERVICE_WIN32_SHARE_PROCESS},
                       {L"kernel", os::SERVICE_KERNEL_DRIVER},
                       {L"filesys", os::SERVICE_FILE_SYSTEM_DRIVER}};
const Word kStartTypes[] = {{L"boot", os::SERVICE_BOOT_START},
                            {L"system", os::SERVICE_SYSTEM_START},
                            {L"auto", os::SERVICE_AUTO_START},
                            {L"demand", os::SERVICE_DEMAND_START},
                            {L"disabled", os::SERVICE_DISABLED}};
const Word kErrorControls[] = {{L"normal", os::SERVICE_ERROR_NORMAL},
                               {L"severe", os::SERVICE_ERROR_SEVERE},
                               {L"critical", os::SERVICE_ERROR_CRITICAL},
                               {L"ignore", os::SERVICE_ERROR_IGNORE}};

// Only the input is lower-cased, so table words must stay lower case; e.g. "Auto" matches "auto".
// On no match, out is left untouched and false is returned.
template <std::size_t N>
bool lookUp(const Word (&words)[N], const std::wstring& text, DWORD& out) {
  const std::wstring lower = lowerCase(text);
  for (const auto& word : words) {
    if (lower == word.text) {
      out = word.value;
      return true;
    }
  }
  return false;
}

// Empty pieces are dropped: "A//B/" yields {"A","B"}, and an empty text yields no names. Tracing
// "A/B": the slash at 1 closes "A" and start moves to 2. With no further slash, the end (3) closes
// "B", and start becomes 4, which ends the loop.
std::vector<std::wstring> splitDependencies(const std::wstring& text) {
  std::vector<std::wstring> names;
  std::size_t start = 0;
  // The <= lets the piece after the last slash be read.
  while (start <= text.size()) {
    std::size_t slash = text.find(L'/', start);
    if (slash == std::wstring::npos) slash = text.size();
    if (slash > start) names.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  return names;
}

}  // namespace

int runCreate(const std::vector<std::wstring>& args, Output& io) {
  std::map<std::wstring, std::wstring> options;
  // Option names arrive lower-case with their '=', as parseOptions gives them. binPath= is the
  // only required one. An unknown name or a name without its value prints the create help.
  if (!parseOptions(args, 1,
                    {L"type=", L"start=", L"error=", L"binpath=", L"group=", L"tag=", L"depend=",
                     L"obj=", L"displayname=", L"password="},
                    options) ||
      options.count(L"binpath=") == 0)
    return reportUsage(io, L"create");

  os::ServiceConfig config;
  config.serviceName = args[0];
  config.binaryPathName = options[L"binpath="];
  // An option left out keeps whatever ServiceConfig starts with. A word that is given but not
  // recognized, such as "type= foo", is a usage error rather than a fallback.
  if (options.count(L"type=") && !lookUp(kTypes, options[L"type="], config.serviceType))
    return reportUsage(io, L"create");
  if (options.count(L"start=") && !lookUp(kStartTypes, options[L"start="], config.startType))
    return reportUsage(io, L"create");
  if (options.count(L"error=") && !lookUp(kErrorControls, options[L"error="], config.errorControl))
    return reportUsage(io, L"create");
  if (options.count(L"group=")) config.loadOrderGroup = options[L"group="];
  if (options.count(L"depend=")) config.dependencies = splitDependencies(options[L"depend="]);
  if (options.count(L"obj=")) config.serviceStartName = options[L"obj="];
  if (options.count(L"displayname=")) config.displayName = options[L"displayname="];

  // Every option is checked before the SCM is opened, so a syntax error never reaches the service
  // manager.
  os::ServiceManager manager;
  DWORD result = os::ServiceManager::open(os::SC_MANAGER_CREATE_SERVICE, manager);
  if (result != ERROR_SUCCESS) return reportFailure(io, L"OpenSCManager", result);
  os::Service service;
  result = os::Service::create(manager, config, os::SERVICE_ALL_ACCESS, service);
  if (result != ERROR_SUCCESS) return reportFailure(io, L"CreateService", result);
  return reportSuccess(io, L"CreateService");
}

}  // namespace skerry::machine::sc
