#pragma once
// The service side of the SCM: what a service program calls. StartServiceCtrlDispatcher,
// RegisterServiceCtrlHandler(Ex) and SetServiceStatus, with the Win32 threading: the thread
// that calls the dispatcher runs the control handlers, and each service's main function runs
// on a thread of its own.
#include <cstdint>
#include <string>

#include "common/win32_types.h"
#include "os/service_types.h"

namespace os {

// LPSERVICE_MAIN_FUNCTIONW: argv[0] is the service name, then the start arguments.
using ServiceMainFunction = void (*)(DWORD argc, wchar_t** argv);

// SERVICE_TABLE_ENTRYW; the table ends with an entry whose name is null. For an own-process
// service the first entry runs, whatever its name.
struct ServiceTableEntry {
  const wchar_t* lpServiceName;
  ServiceMainFunction lpServiceProc;
};

// Connects the process to the SCM, starts the service's main function on a new thread and
// runs the control handlers on the calling thread until the service reports SERVICE_STOPPED;
// then waits for the main function to return and returns ERROR_SUCCESS.
// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the process was not started by the SCM (run
// from a console), ERROR_SERVICE_ALREADY_RUNNING when called a second time,
// ERROR_INVALID_DATA for an empty table.
// On the host the service's standard input is then /dev/null and its output and error go to
// the service's log file (docs/service-control.md): a service has no console.
DWORD startServiceCtrlDispatcher(const ServiceTableEntry* table);

// LPHANDLER_FUNCTION and LPHANDLER_FUNCTION_EX. The Ex handler returns NO_ERROR, or
// ERROR_CALL_NOT_IMPLEMENTED for a control it does not handle; that code reaches the caller
// of ControlService.
using ServiceHandlerFunction = void (*)(DWORD control);
using ServiceHandlerExFunction = DWORD (*)(DWORD control, DWORD eventType, void* eventData,
                                           void* context);

// SERVICE_STATUS_HANDLE: needs no closing; 0 is no handle.
struct ServiceStatusHandle {
  std::uintptr_t value = 0;
  explicit operator bool() const { return value != 0; }
};

// RegisterServiceCtrlHandler(Ex), called from the service's main function. The name is not
// checked for an own-process service, as on Windows. ERROR_SERVICE_NOT_IN_EXE when no
// dispatcher runs in this process, ERROR_INVALID_PARAMETER for a null handler.
DWORD registerServiceCtrlHandler(const std::wstring& serviceName, ServiceHandlerFunction handler,
                                 ServiceStatusHandle& out);
DWORD registerServiceCtrlHandlerEx(const std::wstring& serviceName,
                                   ServiceHandlerExFunction handler, void* context,
                                   ServiceStatusHandle& out);

// SetServiceStatus: the record every status query then shows. SERVICE_STOPPED ends the
// dispatcher's wait. ERROR_INVALID_HANDLE for a handle not of this run, ERROR_INVALID_DATA for
// an unknown state.
DWORD setServiceStatus(ServiceStatusHandle handle, const ServiceStatus& status);

}  // namespace os
