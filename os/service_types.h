#pragma once
// The values and records of the service control manager (SCM), as the Win32 service API
// defines them: access rights, service types, start types, states, controls, the status
// records and the failure actions. Shared by the client side (os/service.h) and the service
// side (os/service_dispatcher.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/win32_types.h"

namespace os {

// Win32 codes the service API returns that common/win32_types.h does not hold yet.
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_DEPENDENT_SERVICES_RUNNING = 1051;
inline constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
inline constexpr DWORD ERROR_CIRCULAR_DEPENDENCY = 1059;
inline constexpr DWORD ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
inline constexpr DWORD ERROR_SERVICE_SPECIFIC_ERROR = 1066;
inline constexpr DWORD ERROR_PROCESS_ABORTED = 1067;
inline constexpr DWORD ERROR_SERVICE_DEPENDENCY_FAIL = 1068;
inline constexpr DWORD ERROR_SERVICE_DEPENDENCY_DELETED = 1075;
inline constexpr DWORD ERROR_SERVICE_NEVER_STARTED = 1077;
inline constexpr DWORD ERROR_DUPLICATE_SERVICE_NAME = 1078;
inline constexpr DWORD ERROR_SERVICE_NOT_IN_EXE = 1083;
inline constexpr DWORD ERROR_INVALID_COMMAND_LINE = 1639;
inline constexpr DWORD NO_ERROR = 0;

// Access rights. The host checks them as Windows does, so a handle opened with too few rights
// fails here as it would there.
inline constexpr DWORD DELETE = 0x00010000;
inline constexpr DWORD READ_CONTROL = 0x00020000;
inline constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000;
inline constexpr DWORD GENERIC_ALL = 0x10000000;

inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SC_MANAGER_LOCK = 0x0008;
inline constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
inline constexpr DWORD SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0x000F003F;

inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
inline constexpr DWORD SERVICE_START = 0x0010;
inline constexpr DWORD SERVICE_STOP = 0x0020;
inline constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
inline constexpr DWORD SERVICE_INTERROGATE = 0x0080;
inline constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FF;

// Service types.
inline constexpr DWORD SERVICE_KERNEL_DRIVER = 0x001;
inline constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x002;
inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x010;
inline constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x020;
inline constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x100;

// Start types and error control.
inline constexpr DWORD SERVICE_BOOT_START = 0;
inline constexpr DWORD SERVICE_SYSTEM_START = 1;
inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;
inline constexpr DWORD SERVICE_ERROR_IGNORE = 0;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;
inline constexpr DWORD SERVICE_ERROR_SEVERE = 2;
inline constexpr DWORD SERVICE_ERROR_CRITICAL = 3;

// Current states.
inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

// Controls. Codes 128 to 255 are the service's own (user-defined) controls.
inline constexpr DWORD SERVICE_CONTROL_STOP = 0x01;
inline constexpr DWORD SERVICE_CONTROL_PAUSE = 0x02;
inline constexpr DWORD SERVICE_CONTROL_CONTINUE = 0x03;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 0x04;
inline constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 0x05;
inline constexpr DWORD SERVICE_CONTROL_PARAMCHANGE = 0x06;
inline constexpr DWORD SERVICE_CONTROL_NETBINDADD = 0x07;
inline constexpr DWORD SERVICE_CONTROL_NETBINDREMOVE = 0x08;
inline constexpr DWORD SERVICE_CONTROL_NETBINDENABLE = 0x09;
inline constexpr DWORD SERVICE_CONTROL_NETBINDDISABLE = 0x0A;
inline constexpr DWORD SERVICE_CONTROL_DEVICEEVENT = 0x0B;
inline constexpr DWORD SERVICE_CONTROL_HARDWAREPROFILECHANGE = 0x0C;
inline constexpr DWORD SERVICE_CONTROL_POWEREVENT = 0x0D;
inline constexpr DWORD SERVICE_CONTROL_SESSIONCHANGE = 0x0E;
inline constexpr DWORD SERVICE_CONTROL_PRESHUTDOWN = 0x0F;
inline constexpr DWORD SERVICE_CONTROL_TIMECHANGE = 0x10;
inline constexpr DWORD SERVICE_CONTROL_TRIGGEREVENT = 0x20;
inline constexpr DWORD SERVICE_USER_CONTROL_FIRST = 128;
inline constexpr DWORD SERVICE_USER_CONTROL_LAST = 255;

// Controls accepted.
inline constexpr DWORD SERVICE_ACCEPT_STOP = 0x001;
inline constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x002;
inline constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x004;
inline constexpr DWORD SERVICE_ACCEPT_PARAMCHANGE = 0x008;
inline constexpr DWORD SERVICE_ACCEPT_NETBINDCHANGE = 0x010;
inline constexpr DWORD SERVICE_ACCEPT_HARDWAREPROFILECHANGE = 0x020;
inline constexpr DWORD SERVICE_ACCEPT_POWEREVENT = 0x040;
inline constexpr DWORD SERVICE_ACCEPT_SESSIONCHANGE = 0x080;
inline constexpr DWORD SERVICE_ACCEPT_PRESHUTDOWN = 0x100;
inline constexpr DWORD SERVICE_ACCEPT_TIMECHANGE = 0x200;
inline constexpr DWORD SERVICE_ACCEPT_TRIGGEREVENT = 0x400;

// Which dependents an enumeration lists.
inline constexpr DWORD SERVICE_ACTIVE = 0x1;
inline constexpr DWORD SERVICE_INACTIVE = 0x2;
inline constexpr DWORD SERVICE_STATE_ALL = 0x3;

// Failure actions.
inline constexpr DWORD SC_ACTION_NONE = 0;
inline constexpr DWORD SC_ACTION_RESTART = 1;
inline constexpr DWORD SC_ACTION_REBOOT = 2;
inline constexpr DWORD SC_ACTION_RUN_COMMAND = 3;

// A dependency on a load-order group rather than a service starts with this character.
inline constexpr wchar_t SC_GROUP_IDENTIFIER = L'+';

// SERVICE_STATUS.
struct ServiceStatus {
  DWORD dwServiceType = 0;
  DWORD dwCurrentState = 0;
  DWORD dwControlsAccepted = 0;
  DWORD dwWin32ExitCode = 0;
  DWORD dwServiceSpecificExitCode = 0;
  DWORD dwCheckPoint = 0;
  DWORD dwWaitHint = 0;
};

// SERVICE_STATUS_PROCESS (QueryServiceStatusEx with SC_STATUS_PROCESS_INFO).
struct ServiceStatusProcess {
  DWORD dwServiceType = 0;
  DWORD dwCurrentState = 0;
  DWORD dwControlsAccepted = 0;
  DWORD dwWin32ExitCode = 0;
  DWORD dwServiceSpecificExitCode = 0;
  DWORD dwCheckPoint = 0;
  DWORD dwWaitHint = 0;
  DWORD dwProcessId = 0;      // 0 while no process runs the service
  DWORD dwServiceFlags = 0;
};

// ENUM_SERVICE_STATUSW: one entry of a dependents enumeration. The names point into the
// caller's buffer, behind the array of entries, as Windows lays them out.
struct EnumServiceStatus {
  wchar_t* lpServiceName;
  wchar_t* lpDisplayName;
  ServiceStatus status;  // the ServiceStatus member of the Win32 structure
};

// The configuration CreateService takes and QueryServiceConfig gives back.
struct ServiceConfig {
  std::wstring serviceName;       // case kept as created; compared without regard to case
  std::wstring displayName;       // empty at creation: the service name
  DWORD serviceType = SERVICE_WIN32_OWN_PROCESS;
  DWORD startType = SERVICE_DEMAND_START;
  DWORD errorControl = SERVICE_ERROR_NORMAL;
  // A Windows command line: the program's absolute path (quoted when it holds blanks) and
  // its arguments.
  std::wstring binaryPathName;
  std::wstring loadOrderGroup;
  std::vector<std::wstring> dependencies;  // service names; "+Group" for a group
  std::wstring serviceStartName;           // empty at creation: "LocalSystem"
};

// SC_ACTION.
struct ServiceAction {
  DWORD type = SC_ACTION_NONE;
  DWORD delayMs = 0;
  friend bool operator==(const ServiceAction&, const ServiceAction&) = default;
};

// SERVICE_FAILURE_ACTIONS as ChangeServiceConfig2 takes it: a member left empty (nullopt)
// stays as it is, like a null pointer there; an empty text or an empty action list removes
// the setting. resetPeriodSeconds counts only together with actions.
struct ServiceFailureActionsChange {
  DWORD resetPeriodSeconds = 0;
  std::optional<std::wstring> rebootMessage;
  std::optional<std::wstring> command;
  std::optional<std::vector<ServiceAction>> actions;
};

// The failure actions as QueryServiceConfig2 gives them.
struct ServiceFailureActions {
  DWORD resetPeriodSeconds = 0;
  std::wstring rebootMessage;
  std::wstring command;
  std::vector<ServiceAction> actions;
};

}  // namespace os
