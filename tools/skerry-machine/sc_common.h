#pragma once
// What the operations of "skerry-machine sc" share: the layouts and messages of Windows'
// sc.exe, and its "name= value" option syntax.
#include <map>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/service.h"
#include "tools/skerry-machine/subcommand.h"

namespace skerry::machine::sc {

// One operation: its name as typed after "sc", its run function (arguments after the
// service name are in `args`, the service name first) and its help text.
struct Operation {
  const wchar_t* name;
  int (*run)(const std::vector<std::wstring>& args, Output& io);
  const wchar_t* help;
};
const std::vector<Operation>& operations();

// "[SC] <what> FAILED <code>:", a blank line, the system's message and a blank line; returns
// the code, which is sc.exe's exit code.
int reportFailure(Output& io, const std::wstring& what, DWORD code);
// "[SC] <what> SUCCESS".
int reportSuccess(Output& io, const std::wstring& what);
// The operation's help (sc.exe prints it for a malformed command); ERROR_INVALID_COMMAND_LINE.
int reportUsage(Output& io, const wchar_t* operation);

// The system's message for a code, with the texts of the service codes the host's table
// lacks.
std::string messageFor(DWORD code);

// The status blocks of "sc query" (no process line) and "sc queryex" / "sc start" (with PID
// and FLAGS), each preceded by a blank line.
std::wstring statusBlock(const std::wstring& serviceName, const os::ServiceStatus& status);
std::wstring statusBlockEx(const std::wstring& serviceName, const os::ServiceStatusProcess& status);
// "sc qc" and "sc qfailure" bodies (after their SUCCESS line).
std::wstring configBlock(const os::ServiceConfig& config);
std::wstring failureActionsBlock(const std::wstring& serviceName,
                                 const os::ServiceFailureActions& actions);

// "name= value" pairs after the service name. Names compare without regard to case and are
// given in lower case with their '='. false for a name not in `known`, a name without its
// value, or a word that is no option.
bool parseOptions(const std::vector<std::wstring>& args, std::size_t first,
                  const std::vector<std::wstring>& known, std::map<std::wstring, std::wstring>& out);

std::wstring lowerCase(std::wstring text);
// A decimal number, all of the text.
bool parseDecimal(const std::wstring& text, DWORD& out);

// Opens the SCM and the service with the given rights, reporting a failure the way sc.exe
// does ("OpenSCManager" / openFailureLabel). Returns 0 or the exit code.
int openService(Output& io, const std::wstring& name, DWORD access, os::Service& out,
                const std::wstring& openFailureLabel = L"OpenService");

int runCreate(const std::vector<std::wstring>& args, Output& io);
int runStart(const std::vector<std::wstring>& args, Output& io);
int runStop(const std::vector<std::wstring>& args, Output& io);
int runQuery(const std::vector<std::wstring>& args, Output& io);
int runQueryEx(const std::vector<std::wstring>& args, Output& io);
int runQueryConfig(const std::vector<std::wstring>& args, Output& io);
int runDelete(const std::vector<std::wstring>& args, Output& io);
int runFailure(const std::vector<std::wstring>& args, Output& io);
int runQueryFailure(const std::vector<std::wstring>& args, Output& io);

}  // namespace skerry::machine::sc
