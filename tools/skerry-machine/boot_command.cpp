// "skerry-machine boot": what Windows does at boot for this machine root, as far as the
// product meets it: every AutoLogger trace session whose "Start" is 1 is started, the way the
// system's AutoLogger starts it before any service runs.
//
// A session lives in the process that started it, so the sessions are held by a child
// ("boot --hold", not for people), which stays until every one of them was stopped (by the
// service's ControlTrace(stop), "trace stop NAME", ...) or the machine root is gone.
#include <cstdio>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "os/clock.h"
#include "os/file.h"
#include "os/library.h"
#include "os/machine.h"
#include "os/process.h"
#include "os/registry.h"
#include "os/system_error.h"
#include "os/trace.h"
#include "tools/skerry-machine/subcommand.h"

namespace skerry::machine {

namespace {

// Relative to HKLM. Each sub-key is one session, and its sub-keys named by GUIDs are that
// session's providers.
constexpr const wchar_t* kAutoLoggerKey = L"SYSTEM\\CurrentControlSet\\Control\\WMI\\AutoLogger";
// How long "boot" waits for its holder to report the sessions running.
constexpr DWORD kHolderReadyMs = 10000;
// Poll step of that wait: at most 10000 / 50 = 200 rounds before the start is judged failed.
constexpr DWORD kHolderPollMs = 50;
// How often the holder looks whether its sessions still run.
constexpr DWORD kHoldCheckMs = 500;

void printBootHelp(Output& io) {
  io.out(
      L"skerry-machine boot\n"
      L"\n"
      L"Plays what Windows does at boot for this machine root: starts every AutoLogger trace\n"
      L"session (HKLM\\" + std::wstring(kAutoLoggerKey) + L"\\NAME) whose \"Start\" is 1,\n"
      L"with the key's settings (\"FileName\", \"Guid\", \"LogFileMode\", \"MaxFileSize\",\n"
      L"\"BufferSize\", \"FlushTimer\", \"ClockType\") and the providers of its {GUID} sub-keys\n"
      L"whose \"Enabled\" is not 0 (\"EnableLevel\", \"MatchAnyKeyword\", \"MatchAllKeyword\").\n"
      L"A session already running is left as it is. The sessions run in a background process\n"
      L"of this tool until each is stopped (\"skerry-machine trace stop NAME\", or the service's\n"
      L"own stop). Prints one line per session; exit code 1 when one could not start.\n");
}

// One provider to enable in a session. When the registry leaves a value out, it defaults to
// verbose level and masks of 0, which means no keyword filter.
struct ProviderSetting {
  os::GUID guid{};
  BYTE level = os::TRACE_LEVEL_VERBOSE;
  QWORD matchAny = 0;
  QWORD matchAll = 0;
};

// One AutoLogger session as read from its key. Each default here is kept when reading the matching
// value fails.
struct AutoLoggerSession {
  std::wstring name;
  std::wstring logFile;
  os::GUID guid{};
  DWORD logFileMode = os::EVENT_TRACE_FILE_MODE_SEQUENTIAL;
  DWORD maxFileSize = 0;
  DWORD bufferSize = 0;
  DWORD flushTimer = 0;
  DWORD clockType = 1;
  std::vector<ProviderSetting> providers;
};

// Returns the read value only when the query succeeds; any failure, such as a missing value,
// yields otherwise.
DWORD dwordOr(const os::RegistryKey& key, const wchar_t* name, DWORD otherwise) {
  DWORD value = otherwise;
  return key.queryDword(name, value) == ERROR_SUCCESS ? value : otherwise;
}

// Keywords may be stored as QWORD or DWORD: the QWORD read is tried first, then the DWORD, then 0.
QWORD keywordOr(const os::RegistryKey& key, const wchar_t* name) {
  QWORD value = 0;
  if (key.queryQword(name, value) == ERROR_SUCCESS) return value;
  return dwordOr(key, name, 0);
}

// The sessions whose "Start" is 1, with Windows' defaults for what the key leaves out.
std::vector<AutoLoggerSession> enabledSessions() {
  // A missing AutoLogger key or a failed enumeration yields an empty list rather than an error.
  std::vector<AutoLoggerSession> sessions;
  os::RegistryKey loggers;
  std::vector<std::wstring> names;
  if (os::RegistryKey::open(os::RegRoot::LocalMachine, kAutoLoggerKey, os::KEY_READ, loggers) !=
          ERROR_SUCCESS ||
      loggers.enumSubKeys(names) != ERROR_SUCCESS)
    return sessions;
  for (const std::wstring& name : names) {
    os::RegistryKey key;
    // A sub-key that cannot be opened or has no Start value counts as disabled, since Start
    // defaults to 0 here.
    if (os::RegistryKey::open(os::RegRoot::LocalMachine, std::wstring(kAutoLoggerKey) + L"\\" + name,
                              os::KEY_READ, key) != ERROR_SUCCESS ||
        dwordOr(key, L"Start", 0) != 1)
      continue;
    AutoLoggerSession session;
    session.name = name;
    // An absent or empty FileName falls back to NAME.etl under System32\LogFiles\WMI. For example,
    // session Foo writes c:\windows\System32\LogFiles\WMI\Foo.etl.
    if (key.queryString(L"FileName", session.logFile) != ERROR_SUCCESS || session.logFile.empty())
      session.logFile = L"c:\\windows\\System32\\LogFiles\\WMI\\" + name + L".etl";
    std::wstring guid;
    if (key.queryString(L"Guid", guid) == ERROR_SUCCESS)
      os::parseGuid(text::wideToUtf8(guid), session.guid);
    session.logFileMode = dwordOr(key, L"LogFileMode", session.logFileMode);
    session.maxFileSize = dwordOr(key, L"MaxFileSize", session.maxFileSize);
    session.bufferSize = dwordOr(key, L"BufferSize", session.bufferSize);
    session.flushTimer = dwordOr(key, L"FlushTimer", session.flushTimer);
    session.clockType = dwordOr(key, L"ClockType", session.clockType);
    std::vector<std::wstring> providerKeys;
    key.enumSubKeys(providerKeys);
    for (const std::wstring& providerKey : providerKeys) {
      ProviderSetting provider;
      os::RegistryKey sub;
      // A provider sub-key is skipped when its name is not a GUID, when it cannot be opened, or
      // when Enabled is 0. A missing Enabled counts as 1, so providers are on unless turned off.
      if (!os::parseGuid(text::wideToUtf8(providerKey), provider.guid) ||
          os::RegistryKey::open(os::RegRoot::LocalMachine,
                                std::wstring(kAutoLoggerKey) + L"\\" + name + L"\\" + providerKey,
                                os::KEY_READ, sub) != ERROR_SUCCESS ||
          dwordOr(sub, L"Enabled", 1) == 0)
        continue;
      // The cast keeps only the low byte of EnableLevel; for example 0x105 becomes 5.
      provider.level = static_cast<BYTE>(dwordOr(sub, L"EnableLevel", os::TRACE_LEVEL_VERBOSE));
      provider.matchAny = keywordOr(sub, L"MatchAnyKeyword");
      provider.matchAll = keywordOr(sub, L"MatchAllKeyword");
      session.providers.push_back(provider);
    }
    sessions.push_back(std::move(session));
  }
  return sessions;
}

// Lowers ASCII only: 'A' to 'Z' gain 32, so L'F' (0x46) becomes L'f' (0x66). Other characters stay
// as they are.
std::wstring lowered(std::wstring text) {
  for (wchar_t& c : text) c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
  return text;
}

// Session names compare without regard to case, as ETW's do.
bool sessionRuns(const std::wstring& name) {
  // Queries all running sessions on every call, so the answer reflects sessions that other
  // processes started or stopped meanwhile.
  for (const os::TraceSessionInfo& running : os::queryAllTraceSessions())
    if (lowered(running.name) == lowered(name)) return true;
  return false;
}

std::vector<char> propertiesBlock(const AutoLoggerSession& session) {
  // Both names follow the fixed structure as zero-terminated wide strings. Name "Foo" takes
  // (3+1)*2 = 8 bytes and a 10-character log file takes 22, so size is
  // sizeof(EVENT_TRACE_PROPERTIES) + 30.
  const std::size_t nameBytes = (session.name.size() + 1) * sizeof(wchar_t);
  const std::size_t size =
      sizeof(os::EVENT_TRACE_PROPERTIES) + nameBytes + (session.logFile.size() + 1) * sizeof(wchar_t);
  // The block is zero-filled, so both string terminators and every field not set below are 0. The
  // logger name area stays zeroed, because StartTraceW receives the name as its own argument.
  std::vector<char> block(size, '\0');
  auto* p = reinterpret_cast<os::EVENT_TRACE_PROPERTIES*>(block.data());
  p->Wnode.BufferSize = static_cast<DWORD>(size);
  p->Wnode.Flags = os::WNODE_FLAG_TRACED_GUID;
  p->Wnode.Guid = session.guid;
  // The session's ClockType value is carried in the WNODE header's ClientContext.
  p->Wnode.ClientContext = session.clockType;
  p->BufferSize = session.bufferSize;
  p->MaximumFileSize = session.maxFileSize;
  p->LogFileMode = session.logFileMode;
  p->FlushTimer = session.flushTimer;
  p->LoggerNameOffset = sizeof(os::EVENT_TRACE_PROPERTIES);
  p->LogFileNameOffset = static_cast<DWORD>(sizeof(os::EVENT_TRACE_PROPERTIES) + nameBytes);
  // copy() writes no terminator; the zero fill of the block supplies it.
  session.logFile.copy(reinterpret_cast<wchar_t*>(block.data() + p->LogFileNameOffset),
                       session.logFile.size());
  return block;
}

// In the holder: starts the sessions not yet running and keeps them until all were stopped.
int runHold(Output& io) {
  // Handles of the sessions this process itself started; only these are watched below.
  std::vector<os::TRACEHANDLE> held;
  for (const AutoLoggerSession& session : enabledSessions()) {
    // A session that already runs, for instance one an earlier holder started, is left untouched
    // and is not held.
    if (sessionRuns(session.name)) continue;
    std::vector<char> block = propertiesBlock(session);
    auto* properties = reinterpret_cast<os::EVENT_TRACE_PROPERTIES*>(block.data());
    os::TRACEHANDLE handle = 0;
    DWORD status = os::StartTraceW(&handle, session.name.c_str(), properties);
    // Providers are enabled one by one. The first failure stops the loop and keeps its status, so
    // the session is reported and stopped below.
    for (const ProviderSetting& provider : session.providers) {
      if (status != ERROR_SUCCESS) break;
      status = os::EnableTraceEx2(handle, &provider.guid, os::EVENT_CONTROL_CODE_ENABLE_PROVIDER,
                                  provider.level, provider.matchAny, provider.matchAll, 0, nullptr);
    }
    if (status != ERROR_SUCCESS) {
      io.errLine(L"skerry-machine boot: session " + session.name + L" did not start: " +
                 text::utf8ToWide(os::systemErrorMessage(status)));
      // A session that started but had a provider fail is stopped again with the same properties
      // block. When StartTraceW itself failed, handle is still 0 and nothing is stopped.
      if (handle != 0) os::ControlTraceW(handle, nullptr, properties, os::EVENT_TRACE_CONTROL_STOP);
      continue;
    }
    held.push_back(handle);
  }
  const std::string root = os::machineRoot();
  // Holds while any handle remains and the machine root's folder exists; removing that folder ends
  // the holder even with sessions still running.
  while (!held.empty() && os::directoryExists(os::windowsPath(root))) {
    os::sleepMs(kHoldCheckMs);
    std::vector<os::TRACEHANDLE> running;
    for (os::TRACEHANDLE handle : held) {
      // Room for the fixed structure plus 1024 wide characters after it, for the name the query
      // writes back.
      std::vector<char> block(sizeof(os::EVENT_TRACE_PROPERTIES) + 1024 * sizeof(wchar_t), '\0');
      auto* query = reinterpret_cast<os::EVENT_TRACE_PROPERTIES*>(block.data());
      query->Wnode.BufferSize = static_cast<DWORD>(block.size());
      query->LoggerNameOffset = sizeof(os::EVENT_TRACE_PROPERTIES);
      // Only ERROR_WMI_INSTANCE_NOT_FOUND drops a handle. Any other result, including other
      // errors, keeps it for the next round.
      if (os::ControlTraceW(handle, nullptr, query, os::EVENT_TRACE_CONTROL_QUERY) !=
          os::ERROR_WMI_INSTANCE_NOT_FOUND)
        running.push_back(handle);
    }
    held = std::move(running);
  }
  // The holder returns 0 even when a session failed to start. That failure shows only on its error
  // output and in the parent's check of which sessions run.
  return 0;
}

int runBoot(const std::vector<std::wstring>& args, Output& io) {
  if (!args.empty() && isHelpRequest(args[0])) {
    printBootHelp(io);
    return 0;
  }
  // Checked before the general argument test, so --hold is accepted only as the sole argument.
  if (args.size() == 1 && args[0] == L"--hold") return runHold(io);
  if (!args.empty()) {
    io.errLine(L"skerry-machine boot: takes no arguments; see skerry-machine boot --help");
    return 2;
  }
  const std::vector<AutoLoggerSession> sessions = enabledSessions();
  bool anyToStart = false;
  // Sessions that already run are reported here. A holder is started only when at least one
  // enabled session is missing.
  for (const AutoLoggerSession& session : sessions) {
    if (sessionRuns(session.name))
      io.outLine(L"AutoLogger session " + session.name + L" already runs.");
    else
      anyToStart = true;
  }
  if (!anyToStart) {
    // When every session already runs, the lines above are the whole report; this message appears
    // only when no session is enabled.
    if (sessions.empty()) io.outLine(L"No AutoLogger session has Start set to 1.");
    return 0;
  }
  os::ProcessStartInfo info;
  info.path = os::currentExecutablePath();
  // The holder gets the same machine root, as a Windows path, so it reads the same registry and
  // watches the same folder.
  info.arguments = {L"--root", os::windowsPath(os::machineRoot()), L"boot", L"--hold"};
  os::Process holder;
  if (DWORD started = os::Process::start(info, holder); started != ERROR_SUCCESS) {
    io.errLine(L"skerry-machine boot: cannot start the session holder: " +
               text::utf8ToWide(os::systemErrorMessage(started)));
    return 1;
  }
  // Ready when every session runs, or when the holder ended (it said why on its error output).
  int exitCode = 0;
  // Checks every 50 ms. A round in which all sessions run ends the wait with exit code 0; the
  // holder's exit, or 10000 ms passed, ends it with 1.
  for (DWORD waited = 0;; waited += kHolderPollMs) {
    bool allRun = true;
    for (const AutoLoggerSession& session : sessions) allRun = allRun && sessionRuns(session.name);
    if (allRun) break;
    if (holder.wait(0) == WAIT_OBJECT_0 || waited >= kHolderReadyMs) {
      exitCode = 1;
      break;
    }
    os::sleepMs(kHolderPollMs);
  }
  // Rechecks every enabled session, so one that stopped between the wait and this report is
  // printed as not running.
  for (const AutoLoggerSession& session : sessions) {
    if (sessionRuns(session.name))
      io.outLine(L"AutoLogger session " + session.name + L" started, writing " + session.logFile + L".");
    else
      io.errLine(L"skerry-machine boot: AutoLogger session " + session.name + L" is not running.");
  }
  return exitCode;
}

const SubcommandRegistration kBoot{
    {"boot", "start the AutoLogger trace sessions, as Windows does at boot", runBoot}};

}  // namespace

}  // namespace skerry::machine
