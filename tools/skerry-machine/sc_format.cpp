// The layouts sc.exe prints: status blocks, the configuration and the failure actions. The
// blanks at the ends of some lines are sc.exe's own.
#include <string>

#include "tools/skerry-machine/sc_common.h"

namespace skerry::machine::sc {

namespace {

// Lower-case hexadecimal with no prefix and no leading zeros. The do-while makes 0 print as "0",
// and 255 prints as "ff".
std::wstring hex(DWORD value) {
  static const wchar_t digits[] = L"0123456789abcdef";
  std::wstring out;
  do {
    out.insert(out.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return out;
}

std::wstring dec(DWORD value) { return std::to_wstring(value); }

const wchar_t* typeName(DWORD type) {
  // The interactive flag is masked off before matching, so a type carrying it still gets its base
  // name; typeLine reports the flag on its own. Any other type gives an empty name.
  switch (type & ~os::SERVICE_INTERACTIVE_PROCESS) {
    case os::SERVICE_KERNEL_DRIVER: return L"KERNEL_DRIVER";
    case os::SERVICE_FILE_SYSTEM_DRIVER: return L"FILE_SYSTEM_DRIVER";
    case os::SERVICE_WIN32_OWN_PROCESS: return L"WIN32_OWN_PROCESS";
    case os::SERVICE_WIN32_SHARE_PROCESS: return L"WIN32_SHARE_PROCESS";
    default: return L"";
  }
}

// Unknown values give an empty name here and in the two functions below, so the line shows only
// the number.
const wchar_t* stateName(DWORD state) {
  switch (state) {
    case os::SERVICE_STOPPED: return L"STOPPED";
    case os::SERVICE_START_PENDING: return L"START_PENDING";
    case os::SERVICE_STOP_PENDING: return L"STOP_PENDING";
    case os::SERVICE_RUNNING: return L"RUNNING";
    case os::SERVICE_CONTINUE_PENDING: return L"CONTINUE_PENDING";
    case os::SERVICE_PAUSE_PENDING: return L"PAUSE_PENDING";
    case os::SERVICE_PAUSED: return L"PAUSED";
    default: return L"";
  }
}

const wchar_t* startTypeName(DWORD startType) {
  switch (startType) {
    case os::SERVICE_BOOT_START: return L"BOOT_START";
    case os::SERVICE_SYSTEM_START: return L"SYSTEM_START";
    case os::SERVICE_AUTO_START: return L"AUTO_START";
    case os::SERVICE_DEMAND_START: return L"DEMAND_START";
    case os::SERVICE_DISABLED: return L"DISABLED";
    default: return L"";
  }
}

const wchar_t* errorControlName(DWORD errorControl) {
  switch (errorControl) {
    case os::SERVICE_ERROR_IGNORE: return L"IGNORE";
    case os::SERVICE_ERROR_NORMAL: return L"NORMAL";
    case os::SERVICE_ERROR_SEVERE: return L"SEVERE";
    case os::SERVICE_ERROR_CRITICAL: return L"CRITICAL";
    default: return L"";
  }
}

// Any type not listed, SC_ACTION_NONE included, prints as NONE.
const wchar_t* actionName(DWORD type) {
  switch (type) {
    case os::SC_ACTION_RESTART: return L"RESTART";
    case os::SC_ACTION_REBOOT: return L"REBOOT";
    case os::SC_ACTION_RUN_COMMAND: return L"RUN PROCESS";
    default: return L"NONE";
  }
}

// "        NAME<padding>: " with the value column where sc.exe has it.
std::wstring field(const wchar_t* name) {
  // Pads the label to 27 columns, so after ": " every value starts at column 29. For example,
  // "TYPE" makes 8 + 4 = 12 characters and gets 15 blanks. A label longer than 19 characters is
  // not cut, only left unpadded.
  std::wstring line = L"        ";
  line += name;
  if (line.size() < 27) line.resize(27, L' ');
  return line + L": ";
}

std::wstring typeLine(DWORD type) {
  // The hex number is the whole type with the interactive bit included, while the name is that of
  // the base type.
  std::wstring line = field(L"TYPE") + hex(type) + L"  " + typeName(type) + L"  ";
  if (type & os::SERVICE_INTERACTIVE_PROCESS) line += L"(interactive)";
  return line + L"\n";
}

std::wstring statusLines(const std::wstring& serviceName, const os::ServiceStatus& status) {
  const DWORD accepted = status.dwControlsAccepted;
  std::wstring block = L"\nSERVICE_NAME: " + serviceName + L"\n";
  block += typeLine(status.dwServiceType);
  block += field(L"STATE") + dec(status.dwCurrentState) + L"  " + stateName(status.dwCurrentState) + L" \n";
  // The controls line sits under the STATE value, indented 32 blanks. Each of the three words is
  // chosen by testing its own bit of the accepted-controls mask.
  block += std::wstring(32, L' ') + L"(" +
           (accepted & os::SERVICE_ACCEPT_STOP ? L"STOPPABLE" : L"NOT_STOPPABLE") + L", " +
           (accepted & os::SERVICE_ACCEPT_PAUSE_CONTINUE ? L"PAUSABLE" : L"NOT_PAUSABLE") + L", " +
           (accepted & os::SERVICE_ACCEPT_SHUTDOWN ? L"ACCEPTS_SHUTDOWN" : L"IGNORES_SHUTDOWN") + L")\n";
  // Exit codes print in decimal and then in hex, e.g. 1077 prints as "1077  (0x435)".
  block += field(L"WIN32_EXIT_CODE") + dec(status.dwWin32ExitCode) + L"  (0x" + hex(status.dwWin32ExitCode) + L")\n";
  block += field(L"SERVICE_EXIT_CODE") + dec(status.dwServiceSpecificExitCode) + L"  (0x" +
           hex(status.dwServiceSpecificExitCode) + L")\n";
  // The checkpoint and the wait hint print only in hex, with a 0x prefix.
  block += field(L"CHECKPOINT") + L"0x" + hex(status.dwCheckPoint) + L"\n";
  block += field(L"WAIT_HINT") + L"0x" + hex(status.dwWaitHint) + L"\n";
  return block;
}

}  // namespace

std::wstring statusBlock(const std::wstring& serviceName, const os::ServiceStatus& status) {
  return statusLines(serviceName, status);
}

std::wstring statusBlockEx(const std::wstring& serviceName, const os::ServiceStatusProcess& status) {
  // This aggregate initializer relies on ServiceStatus declaring these seven fields in this order.
  // The process id is left out here and added as the PID line below.
  const os::ServiceStatus plain{status.dwServiceType,   status.dwCurrentState,
                                status.dwControlsAccepted, status.dwWin32ExitCode,
                                status.dwServiceSpecificExitCode, status.dwCheckPoint,
                                status.dwWaitHint};
  std::wstring block = statusLines(serviceName, plain);
  block += field(L"PID") + dec(status.dwProcessId) + L"\n";
  // FLAGS is always printed with no value.
  block += field(L"FLAGS") + L"\n";
  return block;
}

std::wstring configBlock(const os::ServiceConfig& config) {
  std::wstring block = L"\nSERVICE_NAME: " + config.serviceName + L"\n";
  block += typeLine(config.serviceType);
  // Three blanks separate the number from the name here, against two in the status lines.
  block += field(L"START_TYPE") + dec(config.startType) + L"   " + startTypeName(config.startType) + L"\n";
  block += field(L"ERROR_CONTROL") + dec(config.errorControl) + L"   " +
           errorControlName(config.errorControl) + L"\n";
  block += field(L"BINARY_PATH_NAME") + config.binaryPathName + L"\n";
  block += field(L"LOAD_ORDER_GROUP") + config.loadOrderGroup + L"\n";
  // TAG always prints 0, whatever the configuration holds.
  block += field(L"TAG") + L"0\n";
  block += field(L"DISPLAY_NAME") + config.displayName + L"\n";
  // The first dependency goes on the label's line. Each further one gets its own line, with a
  // blank label of 27 columns plus ": " so the names line up. With no dependencies, the label line
  // simply ends.
  block += field(L"DEPENDENCIES");
  for (std::size_t i = 0; i < config.dependencies.size(); ++i) {
    if (i > 0) block += std::wstring(27, L' ') + L": ";
    block += config.dependencies[i] + L"\n";
  }
  if (config.dependencies.empty()) block += L"\n";
  block += field(L"SERVICE_START_NAME") + config.serviceStartName + L"\n";
  return block;
}

std::wstring failureActionsBlock(const std::wstring& serviceName,
                                 const os::ServiceFailureActions& actions) {
  // Unlike field, this label is padded to 37 columns, and resize would also cut a longer name.
  // Values start at column 39.
  auto label = [](const wchar_t* name) {
    std::wstring line = L"        ";
    line += name;
    line.resize(37, L' ');
    return line + L": ";
  };
  std::wstring block = L"\nSERVICE_NAME: " + serviceName + L"\n";
  // The period prints in decimal, so 0xFFFFFFFF shows as 4294967295.
  block += label(L"RESET_PERIOD (in seconds)") + dec(actions.resetPeriodSeconds) + L"\n";
  block += label(L"REBOOT_MESSAGE") + actions.rebootMessage + L"\n";
  block += label(L"COMMAND_LINE") + actions.command + L"\n";
  // With no actions, the FAILURE_ACTIONS line is left out entirely. Later actions are indented 39
  // blanks so they sit under the first.
  for (std::size_t i = 0; i < actions.actions.size(); ++i) {
    block += i == 0 ? label(L"FAILURE_ACTIONS") : std::wstring(39, L' ');
    block += std::wstring(actionName(actions.actions[i].type)) + L" -- Delay = " +
             dec(actions.actions[i].delayMs) + L" milliseconds.\n";
  }
  return block;
}

}  // namespace skerry::machine::sc
