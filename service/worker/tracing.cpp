/*
 * Writes the service's text trace lines as ETW events and runs the service's own trace session.
 * RegisterTraceProvider registers the provider with enableCallback, which turns each session
 * enable or disable into one bit per descriptor in g_enableState. WriteTraceLine reads that bit
 * and the handle before it formats anything, and can also echo the line to stderr. StartETWTrace
 * runs on the thread that StartTraceSessionIfNeeded starts: it starts the session, enables the
 * provider in it and blocks on g_Event_LogSession until EndTraceSession signals it, then disables
 * and stops the session. When no own session event exists, EndTraceSession stops the named session
 * with StopETWTrace instead.
 */
#include "service/worker/tracing.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

#include "common/trace_line.h"
#include "os/clock.h"
#include "os/thread.h"
#include "service/registry/registry.h"
#include "service/registry/registry_keys.h"

namespace {

// Every line goes out as event 16; the others are declared for tools that read the manifest.
constexpr os::EVENT_DESCRIPTOR kEventDescriptors[] = {
    {kTraceLineEventId, 0, 0, os::TRACE_LEVEL_INFORMATION, 0, 0, 0},
    {17, 0, 0, os::TRACE_LEVEL_ERROR, 0, 0, 0},
    {18, 0, 0, os::TRACE_LEVEL_WARNING, 0, 0, 0},
    {19, 0, 0, os::TRACE_LEVEL_CRITICAL, 0, 0, 0},
    {20, 0, 0, os::TRACE_LEVEL_VERBOSE, 0, 0, 0},
};
// Bit i of eventBits stands for kEventDescriptors[i], so bit 0 is the trace-line event, the first
// entry.
constexpr std::uint32_t kTraceLineBit = 1u << 0;

// One bit per descriptor, kept by the enable callback and read by every writer.
struct ProviderEnableState {
  // Zero until a session enables the provider, and zero again after a disable or an
  // unregistration, so writers drop lines by default.
  std::atomic<std::uint32_t> eventBits{0};
};

ProviderEnableState g_enableState;
// Zero means not registered; each writer loads it once per line and skips the event when it reads
// zero.
std::atomic<os::REGHANDLE> g_traceHandle{0};
// Serializes RegisterTraceProvider and UnregisterTraceProvider, so two registrations never race to
// store a handle.
std::mutex g_registrationLock;
std::atomic<bool> g_echoToStderr{false};

bool eventEnabled(const os::EVENT_DESCRIPTOR& event, BYTE level, QWORD matchAny, QWORD matchAll) {
  // Level 0 from the controller means every level; otherwise an event passes when its level is at
  // or below the enabled one. For example, enabling at TRACE_LEVEL_INFORMATION passes events 16 to
  // 19 but not the verbose event 20.
  const bool levelMatches = level == 0 || level >= event.Level;
  // Every descriptor here has keyword 0, so this test is true for all of them and only the level
  // decides.
  const bool keywordMatches = event.Keyword == 0 || ((event.Keyword & matchAny) != 0 &&
                                                     (event.Keyword & matchAll) == matchAll);
  return levelMatches && keywordMatches;
}

void enableCallback(const os::GUID*, DWORD isEnabled, BYTE level, QWORD matchAnyKeyword,
                    QWORD matchAllKeyword, const void*, void* context) {
  // context is the &g_enableState that RegisterTraceProvider passes to EventRegister.
  auto* state = static_cast<ProviderEnableState*>(context);
  if (isEnabled == os::EVENT_CONTROL_CODE_ENABLE_PROVIDER) {
    // The bits are built in a local and published with one atomic store, so a writer never sees a
    // half-built set.
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < std::size(kEventDescriptors); ++i)
      if (eventEnabled(kEventDescriptors[i], level, matchAnyKeyword, matchAllKeyword))
        bits |= 1u << i;
    state->eventBits.store(bits);
  } else if (isEnabled == os::EVENT_CONTROL_CODE_DISABLE_PROVIDER) {
    // A disable clears every bit; any other control code reaches neither branch and leaves the
    // bits unchanged.
    state->eventBits.store(0);
  }
}

// Guards g_sessionThread, which StartTraceSessionIfNeeded fills and EndTraceSession empties from
// different threads.
std::mutex g_sessionThreadLock;
os::Thread g_sessionThread;  // guarded by g_sessionThreadLock

// How long the worker's stop waits for the session thread to stop its session. The thread is
// never abandoned silently in tests: it only ever waits for g_Event_LogSession.
constexpr DWORD kSessionThreadJoinMs = 5000;

}  // namespace

// Exists only between StartTraceSessionIfNeeded and EndTraceSession, which is how EndTraceSession
// tells an own session apart from none.
LogSessionEvent g_Event_LogSession;

bool LogSessionEvent::exists() const {
  std::lock_guard<std::mutex> guard(lock_);
  return event_.valid();
}

os::Event LogSessionEvent::get() const {
  std::lock_guard<std::mutex> guard(lock_);
  return event_;
}

bool LogSessionEvent::createIfMissing() {
  std::lock_guard<std::mutex> guard(lock_);
  // A second call keeps the existing event, so the call made before the thread starts and the one
  // inside StartETWTrace share one event.
  if (!event_.valid()) event_ = os::Event::create(false, false);
  return event_.valid();
}

void LogSessionEvent::signal() const {
  std::lock_guard<std::mutex> guard(lock_);
  event_.set();
}

void LogSessionEvent::close() {
  std::lock_guard<std::mutex> guard(lock_);
  event_.close();
}

bool IsTraceLineEnabled() {
  // Uses the same test as WriteTraceLine but ignores the stderr echo, so a caller can skip
  // building costly arguments when no event would go out.
  return g_traceHandle.load() != 0 && (g_enableState.eventBits.load() & kTraceLineBit) != 0;
}

void SetTraceLineEcho(bool echo) { g_echoToStderr = echo; }

void WriteTraceLine(const char* format, ...) {
  const os::REGHANDLE handle = g_traceHandle.load();
  // Both atomics are read once here, so the choice to format, echo and write rests on one snapshot
  // even if a session disables the provider meanwhile.
  const bool enabled = handle != 0 && (g_enableState.eventBits.load() & kTraceLineBit) != 0;
  const bool echo = g_echoToStderr.load();
  // Returns before formatting, so a line that is neither enabled nor echoed costs only three
  // atomic loads.
  if (!enabled && !echo) return;

  char line[kTraceLineBufferSize];
  // A null format writes the literal text NULL instead of formatting.
  const char* text = "NULL";
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    formatTraceLineV(line, format, args);
    va_end(args);
    text = line;
  }
  if (echo) std::fputs(text, stderr);  // one call per line: lines of two threads never mix
  if (!enabled) return;
  os::EVENT_DATA_DESCRIPTOR data[2];
  os::EventDataDescCreate(&data[0], nullptr, 0);
  data[0].Reserved = 2;  // provider traits: none are sent
  // The length counts the terminating NUL, so the event carries a zero-terminated narrow string.
  os::EventDataDescCreate(&data[1], text, static_cast<DWORD>(std::strlen(text) + 1));
  // Always the first descriptor, event 16, with no activity ids attached.
  os::EventWriteTransfer(handle, &kEventDescriptors[0], nullptr, nullptr, 2, data);
}

void RegisterTraceProvider() {
  std::lock_guard<std::mutex> guard(g_registrationLock);
  // When a provider is already registered, the existing handle and enable bits are kept.
  if (g_traceHandle.load() != 0) return;
  os::REGHANDLE handle = 0;
  // On failure the handle stays 0, so every line is dropped or only echoed, and a later call may
  // try again.
  if (os::EventRegister(kSkerryTraceProviderGuid, enableCallback, &g_enableState, &handle) ==
      ERROR_SUCCESS)
    g_traceHandle.store(handle);
}

void UnregisterTraceProvider() {
  std::lock_guard<std::mutex> guard(g_registrationLock);
  // The handle is cleared before EventUnregister, so a writer that loads it afterwards sees 0 and
  // skips the event.
  const os::REGHANDLE handle = g_traceHandle.exchange(0);
  if (handle == 0) return;
  os::EventUnregister(handle);
  // Cleared after unregistering, so a later registration starts with no events enabled until its
  // callback runs.
  g_enableState.eventBits.store(0);
}

bool IsAutoLoggerStarted() {
  DWORD start = 0;
  // A failed read, such as a missing key or value, returns true, so no own session is started.
  if (Registry::queryRegistryDWORD(os::RegRoot::LocalMachine, regkey::kAutoLogger,
                                   regvalue::kAutoLoggerStart, start) != ERROR_SUCCESS)
    return true;
  return start != 0;
}

namespace {

// Room behind the fixed properties for the log file name, and for a session name that
// ControlTrace may copy back when stopping by name.
constexpr std::size_t kLogFileNameRoom = 52;
constexpr std::size_t kStopNameRoom = 1024;

// The trace lines print the session handle with "%016X", which takes its low 32 bits.
unsigned lowHandleBits(os::TRACEHANDLE handle) { return static_cast<unsigned>(handle & 0xFFFFFFFFu); }

struct FreeBlock {
  // Frees with std::free to match the calloc that allocates the variable-size properties blocks.
  void operator()(void* block) const { std::free(block); }
};
using PropertiesBlock = std::unique_ptr<os::EVENT_TRACE_PROPERTIES, FreeBlock>;

// Stops the session (when one was started) and says how it went.
void cleanUpSession(os::TRACEHANDLE session, os::EVENT_TRACE_PROPERTIES* properties) {
  // Handle 0 means StartTrace produced no session, so there is nothing to stop and only the trace
  // line is written.
  if (session == 0) {
    WriteTraceLine("StartETWTrace : cleanup with SessionHandle=0x%016X\n", lowHandleBits(session));
    return;
  }
  // Stops by handle, using the same properties block that StartTrace was given.
  const DWORD status =
      os::ControlTraceW(session, kSkerryTraceSessionName, properties, os::EVENT_TRACE_CONTROL_STOP);
  if (status != ERROR_SUCCESS)
    WriteTraceLine("StartETWTrace : ControlTrace(stop) failed with %lu\n", static_cast<unsigned long>(status));
}

}  // namespace

void StartETWTrace() {
  // A failure here is only traced; the start goes on, and the wait below uses whatever get
  // returns.
  if (!g_Event_LogSession.createIfMissing())
    WriteTraceLine("StartETWTrace : Failed to CreateEvent for g_Event_LogSession!\n");
  // Our own handle: the worker's stop closes the global one while this thread still waits.
  const os::Event stopEvent = g_Event_LogSession.get();

  // Room for the session name and its NUL: 13 characters plus one, which is 14 * sizeof(wchar_t)
  // bytes.
  const std::size_t nameBytes = (std::wcslen(kSkerryTraceSessionName) + 1) * sizeof(wchar_t);
  // The layout is the properties struct, then the session name at LoggerNameOffset, then 52 wide
  // characters for the log file name at LogFileNameOffset.
  const std::size_t blockSize =
      sizeof(os::EVENT_TRACE_PROPERTIES) + nameBytes + kLogFileNameRoom * sizeof(wchar_t);
  // calloc zero-fills the block, so the name area starts empty, every field not set below is zero,
  // and the log file name stays terminated after wcsncpy.
  PropertiesBlock properties(static_cast<os::EVENT_TRACE_PROPERTIES*>(std::calloc(1, blockSize)));
  if (!properties) {
    WriteTraceLine("StartETWTrace : Unable to allocate %d bytes for properties structure.\n",
                   static_cast<int>(blockSize));
    // With handle 0 this only traces the cleanup.
    cleanUpSession(0, nullptr);
    return;
  }
  os::EVENT_TRACE_PROPERTIES& p = *properties;
  // BufferSize is the size of the whole block, both name areas included.
  p.Wnode.BufferSize = static_cast<DWORD>(blockSize);
  p.Wnode.Flags = os::WNODE_FLAG_TRACED_GUID;
  p.Wnode.ClientContext = 1;  // query performance counter
  p.Wnode.Guid = kSkerryTraceSessionGuid;
  // In circular mode, once MaximumFileSize is reached, the file wraps over its oldest events
  // instead of growing.
  p.LogFileMode = os::EVENT_TRACE_FILE_MODE_CIRCULAR | os::EVENT_TRACE_NO_PER_PROCESSOR_BUFFERING;
  p.MaximumFileSize = 10;  // MB
  p.BufferSize = 4;        // KB
  p.MinimumBuffers = 4;
  // Equal minimum and maximum counts fix the session at four 4 KB buffers.
  p.MaximumBuffers = 4;
  p.FlushTimer = 1;  // second
  p.LoggerNameOffset = sizeof(os::EVENT_TRACE_PROPERTIES);
  p.LogFileNameOffset = static_cast<DWORD>(sizeof(os::EVENT_TRACE_PROPERTIES) + nameBytes);
  auto* logFileName = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(&p) + p.LogFileNameOffset);
  // Copies at most 51 characters; the 50-character path fits, and the last slot keeps the zero
  // from calloc.
  std::wcsncpy(logFileName, kSkerryTraceLogFile, kLogFileNameRoom - 1);

  os::TRACEHANDLE session = 0;
  // StartTrace fills session with the new handle; after a failure it may still be 0, which
  // cleanUpSession checks.
  DWORD status = os::StartTraceW(&session, kSkerryTraceSessionName, &p);
  if (status != ERROR_SUCCESS) {
    WriteTraceLine("StartETWTrace : StartTrace() failed with %lu\n, SessionHandle=0x%016X",
                   static_cast<unsigned long>(status), lowHandleBits(session));
    cleanUpSession(session, &p);
    return;
  }
  // lowHandleBits keeps only the low 32 bits, so a handle of 0x1234567890 prints as
  // 0000000034567890.
  WriteTraceLine("StartETWTrace : StartTrace() OK, SessionHandle=0x%016X\n", lowHandleBits(session));
  // Enables at verbose level with no keyword filter, so enableCallback sets every bit, the
  // trace-line bit included.
  status = os::EnableTraceEx2(session, &kSkerryTraceProviderGuid, os::EVENT_CONTROL_CODE_ENABLE_PROVIDER,
                              os::TRACE_LEVEL_VERBOSE, 0, 0, 0, nullptr);
  if (status != ERROR_SUCCESS) {
    WriteTraceLine("StartETWTrace : EnableTrace() failed with %lu\n", static_cast<unsigned long>(status));
    cleanUpSession(session, &p);
    return;
  }
  WriteTraceLine("StartETWTrace : Log session start OK, waiting for service stop.\n");
  // The event is auto-reset, so each signal lets this one waiter through.
  stopEvent.wait(INFINITE);

  // Disabled before the stop, so enableCallback clears the bits and later lines of this process
  // are dropped.
  status = os::EnableTraceEx2(session, &kSkerryTraceProviderGuid, os::EVENT_CONTROL_CODE_DISABLE_PROVIDER,
                              os::TRACE_LEVEL_VERBOSE, 0, 0, 0, nullptr);
  if (status != ERROR_SUCCESS)
    WriteTraceLine("StartETWTrace : EnableTraceEx2 failed with %lu\n", static_cast<unsigned long>(status));
  // Also reached when the disable failed, so the session is stopped either way.
  cleanUpSession(session, &p);
}

void StopETWTrace() {
  // No room for a log file name is reserved: only LoggerNameOffset is set, and LogFileNameOffset
  // stays 0 from calloc.
  const std::size_t blockSize = sizeof(os::EVENT_TRACE_PROPERTIES) + kStopNameRoom * sizeof(wchar_t);
  PropertiesBlock properties(static_cast<os::EVENT_TRACE_PROPERTIES*>(std::calloc(1, blockSize)));
  if (!properties) return;
  properties->Wnode.BufferSize = static_cast<DWORD>(blockSize);
  properties->Wnode.Flags = os::WNODE_FLAG_TRACED_GUID;
  properties->LoggerNameOffset = sizeof(os::EVENT_TRACE_PROPERTIES);
  WriteTraceLine("StopETWTrace : StopETWTrace is calling ControlTrace(stop)\n");
  // Handle 0 together with a name stops whichever session has that name, such as one the
  // AutoLogger started.
  const DWORD status = os::ControlTraceW(0, kSkerryTraceSessionName, properties.get(),
                                         os::EVENT_TRACE_CONTROL_STOP);
  if (status != ERROR_SUCCESS)
    WriteTraceLine("StopETWTrace : StopETWTrace ControlTrace(stop) failed with %lu\n",
                   static_cast<unsigned long>(status));
  else
    WriteTraceLine("StopETWTrace : StopETWTrace ControlTrace stop trace success!\n");
}

bool StartTraceSessionIfNeeded() {
  // A started AutoLogger, or a Start value that cannot be read, means no own session: nothing is
  // done and false is returned.
  if (IsAutoLoggerStarted()) return false;
  // From the next boot on the AutoLogger runs the session; the key itself is the installer's.
  Registry::setRegistryDWORD(os::RegRoot::LocalMachine, regkey::kAutoLogger,
                             regvalue::kAutoLoggerStart, 1, false, true);
  // Made here rather than only by the thread, so a stop that comes before the thread ran
  // still finds the event and ends the session instead of leaving the thread waiting.
  g_Event_LogSession.createIfMissing();
  os::Thread thread;
  // If the thread cannot start, the registry value and the event both stay; EndTraceSession then
  // still finds the event and signals it, with no thread to join.
  if (os::Thread::start(StartETWTrace, thread) != ERROR_SUCCESS) return false;
  {
    std::lock_guard<std::mutex> guard(g_sessionThreadLock);
    // Moved in under the lock, so EndTraceSession on another thread sees either the whole thread
    // or none.
    g_sessionThread = std::move(thread);
  }
  // Gives StartETWTrace time to start the session before the worker writes its next trace lines.
  os::sleepMs(100);
  return true;
}

void EndTraceSession() {
  // No event means StartTraceSessionIfNeeded made no own session, or an earlier end already closed
  // it, so the session is stopped by name.
  if (!g_Event_LogSession.exists()) {
    WriteTraceLine("SkerrySvcWork::stopSkerryServiceWork : g_Event_LogSession is NULL, call StopETWTrace()\n");
    StopETWTrace();
    return;
  }
  WriteTraceLine("SkerrySvcWork::stopSkerryServiceWork : SetEvent -> g_Event_LogSession\n");
  g_Event_LogSession.signal();
  os::sleepMs(100);
  // After close, exists() reports false, so a second EndTraceSession stops by name instead of
  // signalling again.
  g_Event_LogSession.close();
  os::Thread thread;
  {
    std::lock_guard<std::mutex> guard(g_sessionThreadLock);
    thread = std::move(g_sessionThread);
  }
  // With no thread, because it never started or was already taken, there is no wait; otherwise the
  // wait is bounded by kSessionThreadJoinMs and the stop goes on whatever it returns.
  if (thread.valid()) thread.join(kSessionThreadJoinMs);
}
