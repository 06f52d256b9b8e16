#pragma once
// Console control events, in SetConsoleCtrlHandler's shape: handlers a process adds to be told
// that the user pressed Ctrl+C or that its console, the session or the machine is closing.
//
// On Windows the system calls the handlers on a thread of its own, the last one added first,
// until one returns TRUE; when none does, the default handler ends the process. On the host
// the events are signals of the process: SIGINT is CTRL_C_EVENT, SIGQUIT CTRL_BREAK_EVENT,
// SIGHUP and SIGTERM CTRL_CLOSE_EVENT. They are handled on a thread of the os layer in the same
// order; when no handler takes an event, the signal's default action follows (the process
// ends by that signal). Signals are only caught once a handler was added.
#include "common/win32_number.h"
#include "common/win32_types.h"

namespace os {

SKERRY_WIN32_NUMBER(DWORD, CTRL_C_EVENT, 0);
SKERRY_WIN32_NUMBER(DWORD, CTRL_BREAK_EVENT, 1);
SKERRY_WIN32_NUMBER(DWORD, CTRL_CLOSE_EVENT, 2);
SKERRY_WIN32_NUMBER(DWORD, CTRL_LOGOFF_EVENT, 5);
SKERRY_WIN32_NUMBER(DWORD, CTRL_SHUTDOWN_EVENT, 6);

// PHANDLER_ROUTINE: TRUE when the handler took the event.
using ConsoleCtrlHandler = BOOL (*)(DWORD controlType);

// SetConsoleCtrlHandler: adds (add TRUE) or removes (add FALSE) the handler; a handler added
// twice is called twice and must be removed twice. A null handler with add TRUE makes the
// process ignore CTRL_C_EVENT, with add FALSE restores it. FALSE when a handler to remove is
// not there (last error ERROR_INVALID_PARAMETER) or the events cannot be caught.
BOOL SetConsoleCtrlHandler(ConsoleCtrlHandler handler, BOOL add);

// The process's own handler, consulted before every handler SetConsoleCtrlHandler added,
// whenever those were added: a program that must end on an event sets it, so that a library's
// handler that takes every event cannot swallow it. Null removes it. FALSE when the events
// cannot be caught.
BOOL SetFirstConsoleCtrlHandler(ConsoleCtrlHandler handler);

// GenerateConsoleCtrlEvent: sends CTRL_C_EVENT or CTRL_BREAK_EVENT to the processes of a
// console process group. On the host the group is one process of this machine, by id, and
// CTRL_CLOSE_EVENT may be sent too (what ending a console window does on Windows): the
// process gets SIGINT, SIGQUIT or SIGTERM. FALSE with ERROR_INVALID_PARAMETER for another event
// or a process that does not exist.
BOOL GenerateConsoleCtrlEvent(DWORD controlEvent, DWORD processGroupId);

}  // namespace os
