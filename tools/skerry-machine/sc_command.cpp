// skerry-machine sc <operation> <service name> [options]: the SCM stand-in with the syntax,
// output and exit codes of Windows' sc.exe.
#include <algorithm>

#include "tools/skerry-machine/sc_common.h"

namespace skerry::machine::sc {

namespace {

// Printed by runSc for an empty command line, a help request in place of the command, or an
// unknown command. Only the help request exits with 0; the other two return
// ERROR_INVALID_COMMAND_LINE.
const wchar_t kGeneralUsage[] =
    L"DESCRIPTION:\n"
    L"        skerry-machine sc works with the service control manager of the machine root\n"
    L"        and the services it holds, like Windows' sc.exe.\n"
    L"USAGE:\n"
    L"        skerry-machine sc <command> [service name] <option1> <option2>...\n"
    L"\n"
    L"        Commands:\n"
    L"          query-----------Shows the status of a service.\n"
    L"          queryex---------Shows the extended status of a service (with its process).\n"
    L"          start-----------Starts a service.\n"
    L"          stop------------Sends a STOP request to a service.\n"
    L"          create----------Creates a service.\n"
    L"          delete----------Deletes a service.\n"
    L"          qc--------------Shows the configuration of a service.\n"
    L"          failure---------Sets the actions taken when a service fails.\n"
    L"          qfailure--------Shows the actions taken when a service fails.\n"
    L"\n"
    L"        \"skerry-machine sc <command> /?\" shows a command's options.\n"
    L"        The exit code is 0 on success, else the Win32 error code.\n";

// Each help text below is reached two ways. runSc prints it when the service name is missing or is
// a help request, and reportUsage prints it when an operation rejects its arguments. Both find it
// through the matching entry in operations().
const wchar_t kQueryHelp[] =
    L"DESCRIPTION:\n"
    L"        Shows the status of a service.\n"
    L"USAGE:\n"
    L"        skerry-machine sc query [service name]\n";
const wchar_t kQueryExHelp[] =
    L"DESCRIPTION:\n"
    L"        Shows the extended status of a service: its status and its process id.\n"
    L"USAGE:\n"
    L"        skerry-machine sc queryex [service name]\n";
const wchar_t kStartHelp[] =
    L"DESCRIPTION:\n"
    L"        Starts a service running.\n"
    L"USAGE:\n"
    L"        skerry-machine sc start [service name] <arg1> <arg2> ...\n";
const wchar_t kStopHelp[] =
    L"DESCRIPTION:\n"
    L"        Sends a STOP control request to a service.\n"
    L"USAGE:\n"
    L"        skerry-machine sc stop [service name]\n";
// The option names listed here, lower-cased, must be among those runCreate passes to parseOptions,
// since any other name makes it print this text again.
const wchar_t kCreateHelp[] =
    L"DESCRIPTION:\n"
    L"        Creates a service entry in the service table.\n"
    L"USAGE:\n"
    L"        skerry-machine sc create [service name] [binPath= ] <option1> <option2>...\n"
    L"\n"
    L"OPTIONS:\n"
    L"NOTE: The option name includes the equal sign.\n"
    L"      A space is required between the equal sign and the value.\n"
    L" type= <own|share|kernel|filesys>\n"
    L"       (default = own)\n"
    L" start= <boot|system|auto|demand|disabled>\n"
    L"       (default = demand)\n"
    L" error= <normal|severe|critical|ignore>\n"
    L"       (default = normal)\n"
    L" binPath= <the program's absolute path, quoted when it holds blanks, and its arguments>\n"
    L" group= <LoadOrderGroup>\n"
    L" depend= <Dependencies(separated by / (forward slash))>\n"
    L" obj= <AccountName>\n"
    L"       (default = LocalSystem)\n"
    L" DisplayName= <display name>\n";
const wchar_t kDeleteHelp[] =
    L"DESCRIPTION:\n"
    L"        Deletes a service entry from the service table. A running service is marked\n"
    L"        for deletion and removed when it stops.\n"
    L"USAGE:\n"
    L"        skerry-machine sc delete [service name]\n";
const wchar_t kQcHelp[] =
    L"DESCRIPTION:\n"
    L"        Shows the configuration of a service.\n"
    L"USAGE:\n"
    L"        skerry-machine sc qc [service name]\n";
// runFailure enforces the pairing of reset= and actions= stated here by comparing how often each
// of the two options was given.
const wchar_t kFailureHelp[] =
    L"DESCRIPTION:\n"
    L"        Changes the actions taken when a service fails.\n"
    L"USAGE:\n"
    L"        skerry-machine sc failure [service name] <option1> <option2>...\n"
    L"\n"
    L"OPTIONS:\n"
    L"        reset=   <Length of period of no failures (in seconds)\n"
    L"                  after which to reset the failure count to 0 (may be INFINITE)>\n"
    L"                  (Must be used in conjunction with actions= )\n"
    L"        reboot=  <Message broadcast before rebooting on failure>\n"
    L"        command= <Command line to be run on failure>\n"
    L"        actions= <Failure actions and their delay time (in milliseconds),\n"
    L"                  separated by / (forward slash) -- e.g., run/5000/reboot/800\n"
    L"                  Valid actions are <run|restart|reboot> >\n"
    L"                  (Must be used in conjunction with the reset= option)\n";
const wchar_t kQFailureHelp[] =
    L"DESCRIPTION:\n"
    L"        Shows the actions taken when a service fails.\n"
    L"USAGE:\n"
    L"        skerry-machine sc qfailure [service name]\n";

// args[0] is the command word. Everything after it is handed to the operation, so each run
// function sees the service name as its own args[0].
int runSc(const std::vector<std::wstring>& args, Output& io) {
  // A help request as the command prints the general usage and exits 0. An empty command line
  // prints the same text but fails.
  if (args.empty() || isHelpRequest(args[0])) {
    io.out(kGeneralUsage);
    return args.empty() ? static_cast<int>(os::ERROR_INVALID_COMMAND_LINE) : 0;
  }
  // Lower-casing lets "QUERY" or "Query" match the lower-case names in operations(). The service
  // name and later words are passed on unchanged.
  const std::wstring name = lowerCase(args[0]);
  const auto& all = operations();
  auto operation = std::find_if(all.begin(), all.end(),
                                [&](const Operation& candidate) { return name == candidate.name; });
  if (operation == all.end()) {
    io.out(kGeneralUsage);
    return static_cast<int>(os::ERROR_INVALID_COMMAND_LINE);
  }
  // Past this check args holds at least the command and a service name. That is why run functions
  // such as runStart can read their args[0] without checking the size.
  if (args.size() < 2 || isHelpRequest(args[1])) {
    io.out(operation->help);
    return args.size() < 2 ? static_cast<int>(os::ERROR_INVALID_COMMAND_LINE) : 0;
  }
  // Drops the command word, e.g. {"start", "svc", "a"} becomes {"svc", "a"}. The operation's
  // result is the process exit code.
  return operation->run(std::vector<std::wstring>(args.begin() + 1, args.end()), io);
}

// A namespace-scope object, so it is built during static initialization from the subcommand name
// "sc", its one-line summary and runSc as the entry point.
const SubcommandRegistration kRegistration(
    {"sc", "services: create, start, stop, query, delete, failure (as sc.exe)", runSc});

}  // namespace

const std::vector<Operation>& operations() {
  // A function-local static, built once on first call and shared by runSc and reportUsage. Names
  // must be unique and lower case, because both callers compare them against a lower-cased word
  // and stop at the first match.
  static const std::vector<Operation> all = {
      {L"query", runQuery, kQueryHelp},
      {L"queryex", runQueryEx, kQueryExHelp},
      {L"start", runStart, kStartHelp},
      {L"stop", runStop, kStopHelp},
      {L"create", runCreate, kCreateHelp},
      {L"delete", runDelete, kDeleteHelp},
      {L"qc", runQueryConfig, kQcHelp},
      {L"failure", runFailure, kFailureHelp},
      {L"qfailure", runQueryFailure, kQFailureHelp},
  };
  return all;
}

// Matching is case-insensitive on the caller's name. A name not in the table prints nothing but
// still yields ERROR_INVALID_COMMAND_LINE.
int reportUsage(Output& io, const wchar_t* operation) {
  for (const auto& candidate : operations()) {
    if (lowerCase(operation) == candidate.name) {
      io.out(candidate.help);
      break;
    }
  }
  return static_cast<int>(os::ERROR_INVALID_COMMAND_LINE);
}

}  // namespace skerry::machine::sc
