#pragma once
// The service's trace log: one text line per event of the service's provider, and the
// service's own trace session with its log file.
#include <mutex>

#include "common/win32_types.h"
#include "os/event.h"
#include "os/trace.h"

// The provider every line of the service is written by, and the service's own session.
inline constexpr os::GUID kSkerryTraceProviderGuid = {
    0x89FF445E, 0x1FA7, 0x42CF, {0x81, 0xE7, 0xBC, 0xE9, 0xEC, 0x56, 0xB5, 0xF5}};
inline constexpr os::GUID kSkerryTraceSessionGuid = {
    0xF418B735, 0x4A5F, 0x4F7A, {0xAF, 0x40, 0xAB, 0xB3, 0x6C, 0x6F, 0x26, 0x85}};
inline constexpr const wchar_t* kSkerryTraceSessionName = L"WwanSkerrySvc";
inline constexpr const wchar_t* kSkerryTraceLogFile =
    L"c:\\windows\\System32\\LogFiles\\WMI\\WwanSkerrySvc.etl";

// The event every trace line is written as (informational).
inline constexpr WORD kTraceLineEventId = 16;

// Formats one trace line ("Class::method : text\n") and writes it as event 16 when a session
// has enabled it; silently nothing otherwise. Outside text goes in as an argument only.
void WriteTraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Also prints every trace line on standard error (the foreground debug run), whether or not a
// session receives it.
void SetTraceLineEcho(bool echo);

// EventRegister of the service's provider; nothing when it is registered already.
void RegisterTraceProvider();
// EventUnregister; nothing when it is not registered.
void UnregisterTraceProvider();
// Whether event 16 would be written now (a session enables it and the provider is registered).
bool IsTraceLineEnabled();

// True unless the AutoLogger's "Start" value reads 0 (a missing key or value counts as
// started: then nobody asked the service to run a session of its own).
bool IsAutoLoggerStarted();

// The body of the session thread: starts the service's own session, enables the provider in
// it, waits for g_Event_LogSession, then disables and stops it.
void StartETWTrace();
// Stops, by name, a session "WwanSkerrySvc" that this process did not start.
void StopETWTrace();

// The stop event of the own session. The session thread and the worker's stop both reach it,
// so every access goes through this lock-guarded holder.
class LogSessionEvent {
 public:
  bool exists() const;
  // The event (a shared handle, so a waiter keeps it alive); empty when it does not exist.
  os::Event get() const;
  // Creates the event (auto-reset, non-signalled) unless it exists; false when that failed.
  bool createIfMissing();
  void signal() const;
  void close();

 private:
  mutable std::mutex lock_;
  os::Event event_;
};
extern LogSessionEvent g_Event_LogSession;

// Session start, first thing the worker does: when the AutoLogger is not started ("Start" is
// 0), sets "Start" to 1 so it runs the session from the next boot on, starts the session
// thread running StartETWTrace and gives the session 100 ms to come up. Otherwise nothing.
// Returns whether the thread was started.
bool StartTraceSessionIfNeeded();

// Session end, last thing the worker's stop does: wakes the own session thread through
// g_Event_LogSession (then waits, bounded, until it has stopped its session), or, when there
// is no own session, stops the AutoLogger's with StopETWTrace.
void EndTraceSession();
