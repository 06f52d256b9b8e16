#pragma once
// The threads the worker started and joins at its stop: the main thread and the registry
// watchers. The description lets them run on by themselves; the worker keeps them instead, so
// its stop can wait (bounded) until none of them can touch an event or a notification it is
// about to remove.
#include <string>

#include "common/win32_types.h"
#include "os/thread.h"

namespace worker_threads {

// Starts `body` on a new thread and keeps it under `name`. ERROR_SUCCESS, or why no thread
// could be started.
DWORD start(const std::string& name, void (*body)());

// Waits at most `documentedMs` (scaled) for the named thread (the first kept one of that
// name) to end, as a starter waits on a new thread's handle. True when it ended.
bool waitStarted(const std::string& name, DWORD documentedMs);

// Joins the named threads first (in the given order), then every other kept thread, each for
// at most `documentedMs` (scaled). A thread still running afterwards is traced with
// `tracePrefix` and left to end on its own. Returns how many were left.
int joinAll(const char* tracePrefix, const std::initializer_list<const char*>& first,
            DWORD documentedMs);

// How many kept threads have not been joined yet.
int running();

}  // namespace worker_threads
