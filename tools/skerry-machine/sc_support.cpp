// sc.exe's messages, its option syntax and the opening of a service.
#include <cwctype>
#include <utility>

#include "common/text_conversion.h"
#include "os/system_error.h"
#include "tools/skerry-machine/sc_common.h"

namespace skerry::machine::sc {

namespace {

// Windows' texts for the service codes the host's message table does not hold.
const std::pair<DWORD, const char*> kServiceMessages[] = {
    {os::ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {os::ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {os::ERROR_DEPENDENT_SERVICES_RUNNING,
     "A stop control has been sent to a service that other running services are dependent on."},
    {os::ERROR_SERVICE_DISABLED,
     "The service cannot be started, either because it is disabled or because it has no enabled "
     "devices associated with it."},
    {os::ERROR_CIRCULAR_DEPENDENCY, "Circular service dependency was specified."},
    {os::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT,
     "The service process could not connect to the service controller."},
    {os::ERROR_SERVICE_SPECIFIC_ERROR, "The service has returned a service-specific error code."},
    {os::ERROR_PROCESS_ABORTED, "The process terminated unexpectedly."},
    {os::ERROR_SERVICE_DEPENDENCY_FAIL, "The dependency service or group failed to start."},
    {os::ERROR_SERVICE_DEPENDENCY_DELETED,
     "The dependency service does not exist or has been marked for deletion."},
    {os::ERROR_SERVICE_NEVER_STARTED, "No attempts to start the service have been made since the last boot."},
    {os::ERROR_DUPLICATE_SERVICE_NAME,
     "The name is already in use as either a service name or a service display name."},
    {os::ERROR_SERVICE_NOT_IN_EXE,
     "The executable program that this service is configured to run in does not implement the "
     "service."},
    {os::ERROR_INVALID_COMMAND_LINE,
     "Invalid command line argument. Consult the Windows Installer SDK for detailed command line "
     "help."},
};

}  // namespace

// Looks in kServiceMessages first and falls back to the system's own text, so a code listed there
// never reaches systemErrorMessage.
std::string messageFor(DWORD code) {
  for (const auto& [known, text] : kServiceMessages)
    if (known == code) return text;
  return os::systemErrorMessage(code);
}

// Prints "[SC] <what> FAILED <code>:", then a blank line, the UTF-8 message widened, and another
// blank line, as sc.exe lays it out; the code itself is returned as the exit code.
int reportFailure(Output& io, const std::wstring& what, DWORD code) {
  io.out(L"[SC] " + what + L" FAILED " + std::to_wstring(code) + L":\n\n" +
         text::utf8ToWide(messageFor(code)) + L"\n\n");
  return static_cast<int>(code);
}

int reportSuccess(Output& io, const std::wstring& what) {
  io.out(L"[SC] " + what + L" SUCCESS\n");
  return 0;
}

// Folds only ASCII A-Z; every other character, non-ASCII letters included, is left as it is.
std::wstring lowerCase(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return text;
}

bool parseDecimal(const std::wstring& text, DWORD& out) {
  // At most ten digits keeps the value below 10^10, so the unsigned long long cannot overflow
  // before the range check; e.g. "4294967296" passes the length test and is refused at the
  // 0xFFFFFFFF check. Signs and spaces are refused as non-digits.
  if (text.empty() || text.size() > 10) return false;
  unsigned long long value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + static_cast<unsigned>(c - L'0');
  }
  if (value > 0xFFFFFFFFull) return false;
  out = static_cast<DWORD>(value);
  return true;
}

// Arguments from first on are read as name/value pairs; names are lowercased before being matched
// against known, and values are kept as given. A repeated name keeps its last value, and an
// unknown name or a trailing name with no value fails the whole parse.
bool parseOptions(const std::vector<std::wstring>& args, std::size_t first,
                  const std::vector<std::wstring>& known, std::map<std::wstring, std::wstring>& out) {
  out.clear();
  for (std::size_t i = first; i < args.size(); i += 2) {
    const std::wstring name = lowerCase(args[i]);
    bool isKnown = false;
    for (const auto& candidate : known) isKnown = isKnown || candidate == name;
    if (!isKnown || i + 1 >= args.size()) return false;
    out[name] = args[i + 1];
  }
  return true;
}

// Connects to the service manager with connect rights only, then opens name with access. Either
// failure prints the sc.exe-style block, labelled OpenSCManager or openFailureLabel, and returns
// its code; 0 means out holds the opened service.
int openService(Output& io, const std::wstring& name, DWORD access, os::Service& out,
                const std::wstring& openFailureLabel) {
  os::ServiceManager manager;
  DWORD result = os::ServiceManager::open(os::SC_MANAGER_CONNECT, manager);
  if (result != ERROR_SUCCESS) return reportFailure(io, L"OpenSCManager", result);
  result = os::Service::open(manager, name, access, out);
  if (result != ERROR_SUCCESS) return reportFailure(io, openFailureLabel, result);
  return 0;
}

}  // namespace skerry::machine::sc
