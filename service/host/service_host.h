#pragma once
// The service program's four roles: install, uninstall, the foreground debug run, and the
// service itself under the service control manager (SCM): its main function, its control
// handler, its status reports and its start-up, run and shut-down.
#include <functional>

#include "common/win32_types.h"
#include "os/service_types.h"

inline constexpr wchar_t kSkerryServiceName[] = L"WWAN Skerry Service";

// The service's main function, given to the dispatcher.
void SvcMain(DWORD argc, wchar_t** argv);
// The control handler (the plain form that gets only the control code).
void SvcCtrlHandler(DWORD control);
// Fills the process's status record and sends it to the SCM.
void ReportSvcStatus(DWORD currentState, DWORD win32ExitCode, DWORD waitHint);
// Start-up, run and shut-down, on the dispatcher's service thread; returns once stopped.
void SvcInit();

// The administration paths. Each returns the process exit code: 0 on success, else the Win32
// code of the failed step (the host passes on its low 8 bits; 1 when those are 0).
int SvcInstall();
int SvcUninstall();
// The foreground run: the worker in this console process until Ctrl+C or a termination
// request; then the worker is stopped and the run returns 0.
int SvcDebugRun();

// The program's entry: dispatches on the first argument (compared without regard to case).
int SkerryServiceMain(int argc, char** argv);

// The exit code a Win32 code becomes on the host.
int exitCodeOf(DWORD win32Code);

// Tests stand a recorder in for SetServiceStatus; empty restores it.
using ServiceStatusSink = std::function<void(const os::ServiceStatus&)>;
void SetServiceStatusSink(ServiceStatusSink sink);
