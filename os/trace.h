#pragma once
// Event tracing in the shape of Windows' ETW, so the service's tracing code is the same on both
// backends:
//
//   providers   EventRegister / EventUnregister / EventWriteTransfer; a provider learns through
//               its enable callback whether some session wants its events;
//   sessions    StartTraceW / EnableTraceEx2 / ControlTraceW (query, flush, stop by handle or
//               by name); a session writes the events it collects into its log file (.etl)
//               and hands them to its real-time consumers;
//   consumers   OpenTraceW / ProcessTrace / CloseTrace over a log file or a live session.
//
// The structures and constants carry the Win32 names because they are those of ETW, field for
// field where the host uses them. On the host a provider and the sessions that enable it may
// live in different processes of one machine root; docs/tracing.md describes the run-time
// folder (<root>/run/trace/) and the .etl format. A provider never blocks and never fails its
// caller because no session listens: events nobody wants are dropped.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/win32_number.h"
#include "common/win32_types.h"

namespace os {

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

// "{89FF445E-1FA7-42CF-81E7-BCE9EC56B5F5}" (upper case, braces) and its parse (braces optional,
// any case).
std::string guidToString(const GUID& guid);
bool parseGuid(std::string_view text, GUID& out);

using REGHANDLE = std::uint64_t;
using TRACEHANDLE = std::uint64_t;
// The SDK's macro casts a pointer, so it cannot be checked at compile time; it stands alone.
#if !defined(SKERRY_WIN32_SDK_IN_VIEW)
inline constexpr TRACEHANDLE INVALID_PROCESSTRACE_HANDLE = ~TRACEHANDLE{0};
#endif

// Codes ETW returns that the portable code meets.
SKERRY_WIN32_NUMBER(DWORD, ERROR_BAD_LENGTH, 24);
SKERRY_WIN32_NUMBER(DWORD, ERROR_BAD_PATHNAME, 161);
SKERRY_WIN32_NUMBER(DWORD, ERROR_CANCELLED, 1223);
SKERRY_WIN32_NUMBER(DWORD, ERROR_WMI_INSTANCE_NOT_FOUND, 4201);

// ---------------------------------------------------------------------------------------------
// Providers

struct EVENT_DESCRIPTOR {
  WORD Id;
  BYTE Version;
  BYTE Channel;
  BYTE Level;
  BYTE Opcode;
  WORD Task;
  QWORD Keyword;
};

struct EVENT_DATA_DESCRIPTOR {
  QWORD Ptr;
  DWORD Size;
  DWORD Reserved;  // 0: event data; 1 and 2 (event / provider metadata) are not stored
};

inline void EventDataDescCreate(EVENT_DATA_DESCRIPTOR* descriptor, const void* data, DWORD size) {
  descriptor->Ptr = reinterpret_cast<std::uintptr_t>(data);
  descriptor->Size = size;
  descriptor->Reserved = 0;
}

// Control codes handed to an enable callback and taken by EnableTraceEx2.
SKERRY_WIN32_NUMBER(DWORD, EVENT_CONTROL_CODE_DISABLE_PROVIDER, 0);
SKERRY_WIN32_NUMBER(DWORD, EVENT_CONTROL_CODE_ENABLE_PROVIDER, 1);
SKERRY_WIN32_NUMBER(DWORD, EVENT_CONTROL_CODE_CAPTURE_STATE, 2);

// Trace levels.
SKERRY_WIN32_NUMBER(BYTE, TRACE_LEVEL_NONE, 0);
SKERRY_WIN32_NUMBER(BYTE, TRACE_LEVEL_CRITICAL, 1);
SKERRY_WIN32_NUMBER(BYTE, TRACE_LEVEL_ERROR, 2);
SKERRY_WIN32_NUMBER(BYTE, TRACE_LEVEL_WARNING, 3);
SKERRY_WIN32_NUMBER(BYTE, TRACE_LEVEL_INFORMATION, 4);
SKERRY_WIN32_NUMBER(BYTE, TRACE_LEVEL_VERBOSE, 5);

// Called when the set of sessions that enable the provider changes: with
// EVENT_CONTROL_CODE_ENABLE_PROVIDER and the union of what they ask (level 0 when any asks
// for level 0, else the highest level; the OR of their match-any keywords; the AND of their
// match-all keywords), or with EVENT_CONTROL_CODE_DISABLE_PROVIDER when the last one left.
// Calls for one registration never overlap, and none comes after EventUnregister returned.
// The callback may write events but must not register or unregister providers.
using PENABLECALLBACK = void (*)(const GUID* sourceId, DWORD isEnabled, BYTE level,
                                 QWORD matchAnyKeyword, QWORD matchAllKeyword,
                                 const void* filterData, void* callbackContext);

// Registers a provider of this process. When a session already enables it, the callback runs
// once before this returns. ERROR_INVALID_PARAMETER for a null handle pointer.
DWORD EventRegister(const GUID& providerId, PENABLECALLBACK callback, void* callbackContext,
                    REGHANDLE* handle);
// ERROR_INVALID_HANDLE for a handle that is not (or no longer) registered.
DWORD EventUnregister(REGHANDLE handle);

// Sends one event to every session that enables it at the event's level and keywords. The
// event's data is the concatenation of the descriptors of type 0. Never blocks: the event is
// queued and a thread of the process delivers it. ERROR_SUCCESS also when no session wants
// it; ERROR_INVALID_HANDLE for an unknown handle; ERROR_MORE_DATA when the event is larger
// than a session can store (64 KiB); ERROR_NOT_ENOUGH_MEMORY when the queue of the process is
// full (the event is lost and counted by the session).
DWORD EventWriteTransfer(REGHANDLE handle, const EVENT_DESCRIPTOR* descriptor,
                         const GUID* activityId, const GUID* relatedActivityId,
                         DWORD userDataCount, const EVENT_DATA_DESCRIPTOR* userData);

// ---------------------------------------------------------------------------------------------
// Sessions

SKERRY_WIN32_NUMBER(DWORD, WNODE_FLAG_TRACED_GUID, 0x00020000);

SKERRY_WIN32_NUMBER(DWORD, EVENT_TRACE_FILE_MODE_NONE, 0x00000000);
SKERRY_WIN32_NUMBER(DWORD, EVENT_TRACE_FILE_MODE_SEQUENTIAL, 0x00000001);
SKERRY_WIN32_NUMBER(DWORD, EVENT_TRACE_FILE_MODE_CIRCULAR, 0x00000002);
SKERRY_WIN32_NUMBER(DWORD, EVENT_TRACE_REAL_TIME_MODE, 0x00000100);
SKERRY_WIN32_NUMBER(DWORD, EVENT_TRACE_NO_PER_PROCESSOR_BUFFERING, 0x10000000);

SKERRY_WIN32_NUMBER(DWORD, EVENT_TRACE_CONTROL_QUERY, 0);
SKERRY_WIN32_NUMBER(DWORD, EVENT_TRACE_CONTROL_STOP, 1);
SKERRY_WIN32_NUMBER(DWORD, EVENT_TRACE_CONTROL_FLUSH, 3);

struct WNODE_HEADER {
  DWORD BufferSize;          // the whole properties block, in bytes
  DWORD ProviderId;
  std::uint64_t HistoricalContext;  // StartTraceW stores the session handle here
  std::int64_t TimeStamp;
  GUID Guid;                 // the session's GUID
  DWORD ClientContext;       // 1: performance counter, 2: system time (both stored as FILETIME)
  DWORD Flags;               // WNODE_FLAG_TRACED_GUID is required
};

// The fixed part of a properties block; the logger name and the log file name follow it in
// the same allocation, at the offsets given (wide text with a terminating zero).
struct EVENT_TRACE_PROPERTIES {
  WNODE_HEADER Wnode;
  DWORD BufferSize;          // KB per buffer; 0 means 64
  DWORD MinimumBuffers;
  DWORD MaximumBuffers;
  DWORD MaximumFileSize;     // MB; 0 means no limit (not allowed for a circular file)
  DWORD LogFileMode;
  DWORD FlushTimer;          // seconds; 0 writes whenever the session is idle
  DWORD EnableFlags;
  std::int32_t AgeLimit;
  // Filled by StartTraceW and ControlTraceW.
  DWORD NumberOfBuffers;
  DWORD FreeBuffers;
  DWORD EventsLost;
  DWORD BuffersWritten;
  DWORD LogBuffersLost;
  DWORD RealTimeBuffersLost;
  std::uint64_t LoggerThreadId;
  DWORD LogFileNameOffset;
  DWORD LoggerNameOffset;
};

// Starts a session owned by this process. The log file name is a Windows path mapped through
// os::hostPath; its folder is created when missing; an existing file is replaced. Names
// compare without regard to case. ERROR_ALREADY_EXISTS while a live session has the name;
// ERROR_BAD_LENGTH when Wnode.BufferSize is too small for the block or for the logger name at
// LoggerNameOffset (where the name is copied, as ETW does); ERROR_INVALID_PARAMETER for a
// missing name or flag, a file mode without a file name, a circular file without a maximum
// size, or neither a file nor real-time mode; ERROR_BAD_PATHNAME, ERROR_ACCESS_DENIED, ... when
// the file cannot be created.
DWORD StartTraceW(TRACEHANDLE* sessionHandle, const wchar_t* loggerName,
                  EVENT_TRACE_PROPERTIES* properties);

// With a handle: a session of this process. With handle 0: the session of that name, in any
// process of the machine root. QUERY fills the block; FLUSH writes the session's buffers and
// returns once every event this process wrote before the call has been stored (and, for a
// session of this process, handed to its real-time consumers); STOP stores those events too,
// then ends the session (its providers are told, its file is completed) and fills the block.
// ERROR_WMI_INSTANCE_NOT_FOUND when no such session runs (also for the handle of a session that
// ended, whoever stopped it); ERROR_INVALID_HANDLE for a handle never given out; ERROR_BAD_LENGTH
// when the block is smaller than the fixed part; ERROR_INVALID_PARAMETER without a block.
DWORD ControlTraceW(TRACEHANDLE sessionHandle, const wchar_t* loggerName,
                    EVENT_TRACE_PROPERTIES* properties, DWORD controlCode);

// Enables or disables a provider in a session of this process; registered providers in every
// process of the machine root are told (those of this process before this returns).
// ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED for CAPTURE_STATE.
DWORD EnableTraceEx2(TRACEHANDLE sessionHandle, const GUID* providerId, DWORD controlCode,
                     BYTE level, QWORD matchAnyKeyword, QWORD matchAllKeyword, DWORD timeout,
                     const void* enableParameters);

struct TraceProviderEnable {
  GUID provider;
  BYTE level;
  QWORD matchAnyKeyword;
  QWORD matchAllKeyword;
};

struct TraceSessionInfo {
  std::wstring name;
  GUID guid;
  std::uint32_t processId;
  DWORD logFileMode;
  std::string logFileHostPath;  // empty for a real-time-only session
  DWORD maximumFileSizeMb;
  std::vector<TraceProviderEnable> providers;
};

// The running sessions of the machine root (like "logman query -ets"), sorted by name.
std::vector<TraceSessionInfo> queryAllTraceSessions();

// ---------------------------------------------------------------------------------------------
// Consumers

struct EVENT_HEADER {
  WORD Size;
  WORD HeaderType;
  WORD Flags;
  WORD EventProperty;
  DWORD ThreadId;
  DWORD ProcessId;
  std::int64_t TimeStamp;  // FILETIME: 100 ns since 1601-01-01 (UTC)
  GUID ProviderId;
  EVENT_DESCRIPTOR EventDescriptor;
  GUID ActivityId;
};

struct EVENT_RECORD {
  EVENT_HEADER EventHeader;
  WORD UserDataLength;
  const void* UserData;
  void* UserContext;  // EVENT_TRACE_LOGFILEW::Context
};

using PEVENT_RECORD_CALLBACK = void (*)(EVENT_RECORD* record);

inline constexpr DWORD PROCESS_TRACE_MODE_REAL_TIME = 0x00000100;
inline constexpr DWORD PROCESS_TRACE_MODE_EVENT_RECORD = 0x10000000;
// Host extension: keep reading a log file as its session writes it (like "tail -f") until
// CloseTrace is called or the process is interrupted.
inline constexpr DWORD PROCESS_TRACE_MODE_FOLLOW_FILE = 0x00010000;

struct TRACE_LOGFILE_HEADER {
  DWORD BufferSize;       // bytes
  DWORD MaximumFileSize;  // MB
  DWORD LogFileMode;
  DWORD BuffersWritten;
  DWORD EventsLost;
  std::int64_t StartTime;  // FILETIME
  std::int64_t EndTime;    // FILETIME; 0 while the session runs
  GUID SessionGuid;
  std::wstring LoggerName;
};

struct EVENT_TRACE_LOGFILEW {
  const wchar_t* LogFileName = nullptr;  // a Windows path (mapped) or a host path
  const wchar_t* LoggerName = nullptr;   // with PROCESS_TRACE_MODE_REAL_TIME
  DWORD ProcessTraceMode = 0;
  PEVENT_RECORD_CALLBACK EventRecordCallback = nullptr;
  void* Context = nullptr;
  TRACE_LOGFILE_HEADER LogfileHeader{};  // filled by OpenTraceW for a file
};

// Opens a log file, or a real-time session of this process (a session of another process
// gives ERROR_NOT_SUPPORTED: start a session of your own for its providers instead). Returns
// INVALID_PROCESSTRACE_HANDLE on failure, with os::lastError() telling why
// (ERROR_FILE_NOT_FOUND, ERROR_BAD_FORMAT, ERROR_WMI_INSTANCE_NOT_FOUND, ...).
TRACEHANDLE OpenTraceW(EVENT_TRACE_LOGFILEW* logfile);

// Delivers the events of the opened traces to their callbacks on the calling thread. Files
// are delivered in time order (several files merged) and the call returns at their end (with
// FOLLOW_FILE: when closed). A real-time trace must be the only handle; the call returns when
// its session stops (ERROR_SUCCESS) or CloseTrace is called (ERROR_CANCELLED).
DWORD ProcessTrace(const TRACEHANDLE* handles, DWORD handleCount, const void* startTime,
                   const void* endTime);

// Ends a consumer; a ProcessTrace running on it returns. Events not yet delivered are dropped.
DWORD CloseTrace(TRACEHANDLE handle);

// Makes Ctrl-C (SIGINT) and SIGTERM end every ProcessTrace of this process (ERROR_CANCELLED)
// instead of killing it, so a command-line consumer can stop its session cleanly.
void stopTraceProcessingOnInterrupt();

}  // namespace os
