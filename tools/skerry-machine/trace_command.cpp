// "skerry-machine trace": follow the trace of running programs live, show a session's .etl
// file, list the running sessions and stop one by name.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "os/process.h"
#include "os/system_error.h"
#include "os/trace.h"
#include "service/worker/tracing.h"
#include "tools/skerry-machine/subcommand.h"

namespace skerry::machine {

namespace {

void printTraceHelp(Output& io) {
  io.out(
      L"skerry-machine trace follow [--name NAME] [--provider GUID] [--level N] [--count N] [--verbose]\n"
      L"skerry-machine trace show FILE [--follow] [--verbose]\n"
      L"skerry-machine trace list\n"
      L"skerry-machine trace stop NAME\n"
      L"\n"
      L"follow  Starts a real-time trace session of its own that enables the provider\n"
      L"        (default: the service's, " +
      text::utf8ToWide(os::guidToString(kSkerryTraceProviderGuid)) +
      L") at level N (default 5)\n"
      L"        and prints every event as it arrives, in every process of the machine root,\n"
      L"        until Ctrl-C, until N events were printed (--count), or until someone stops\n"
      L"        the session. NAME defaults to SkerryTraceFollow-<process id>.\n"
      L"show    Prints the events of an .etl file, oldest first. FILE is a Windows path of\n"
      L"        the machine root (\"c:\\windows\\System32\\LogFiles\\WMI\\WwanSkerrySvc.etl\" is\n"
      L"        the service's) or a host path. --follow keeps printing what the session\n"
      L"        adds (it writes its buffers at least once a second) until Ctrl-C.\n"
      L"list    Lists the running sessions: name, process, log file, enabled providers.\n"
      L"stop    Stops a running session by name, as ControlTrace(stop) does.\n"
      L"\n"
      L"An event is printed as its text (the service's events are text lines); with\n"
      L"--verbose each line starts with the local time, the process and thread, the event\n"
      L"id and level. Events that are not text are printed as hexadecimal bytes.\n");
}

// Filled by parseOptions for every action; level defaults to verbose and a count of 0 means no
// limit.
struct Options {
  std::vector<std::wstring> positional;
  std::wstring name;
  std::wstring provider;
  unsigned long level = os::TRACE_LEVEL_VERBOSE;
  unsigned long count = 0;
  bool verbose = false;
  bool follow = false;
};

// Base 0 lets wcstoul read "0x10" as 16 and a leading 0 as octal ("010" is 8); any trailing
// character, as in "5x", rejects the whole text.
bool parseNumber(const std::wstring& text, unsigned long& out) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  out = std::wcstoul(text.c_str(), &end, 0);
  return end && *end == L'\0';
}

// false (after a message) on a bad argument.
bool parseOptions(const std::vector<std::wstring>& args, Options& out, Output& io) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    // Takes the next argument as target's value and advances i past it, so that value is never
    // read again as an option.
    auto value = [&](std::wstring& target) {
      if (i + 1 >= args.size()) {
        io.errLine(L"skerry-machine trace: " + arg + L" needs a value");
        return false;
      }
      target = args[++i];
      return true;
    };
    std::wstring number;
    if (arg == L"--name") {
      if (!value(out.name)) return false;
    } else if (arg == L"--provider") {
      if (!value(out.provider)) return false;
    } else if (arg == L"--level" || arg == L"--count") {
      if (!value(number)) return false;
      // --level is capped at 255 because it is later passed to EnableTraceEx2 as a BYTE; --count
      // has no cap beyond unsigned long.
      if (!parseNumber(number, arg == L"--level" ? out.level : out.count) ||
          (arg == L"--level" && out.level > 255)) {
        io.errLine(L"skerry-machine trace: bad number for " + arg + L": " + number);
        return false;
      }
    } else if (arg == L"--verbose") {
      out.verbose = true;
    } else if (arg == L"--follow") {
      out.follow = true;
    } else if (arg.rfind(L"--", 0) == 0) {
      io.errLine(L"skerry-machine trace: unknown option " + arg);
      return false;
    } else {
      out.positional.push_back(arg);
    }
  }
  return true;
}

std::wstring hexBytes(const unsigned char* data, std::size_t size) {
  std::wstring text;
  wchar_t pair[4];
  for (std::size_t i = 0; i < size; ++i) {
    // Each byte gives two upper-case hex digits plus the terminator, which is why pair holds 4
    // wide characters; bytes are separated by single spaces.
    std::swprintf(pair, 4, L"%02X", data[i]);
    if (i) text += L' ';
    text += pair;
  }
  return text;
}

std::wstring describe(const os::EVENT_RECORD& event, bool verbose) {
  const auto* data = static_cast<const unsigned char*>(event.UserData);
  const std::size_t size = event.UserDataLength;
  std::wstring line;
  if (verbose) {
    // FILETIME to local time.
    const std::int64_t unix100ns = event.EventHeader.TimeStamp - 116444736000000000LL;
    const std::time_t seconds = static_cast<std::time_t>(unix100ns / 10000000);
    // The tool prints from one thread, so the shared result of localtime is safe here.
    std::tm parts{};
    // If localtime fails, parts stays zero-initialized and the prefix shows those zero fields.
    if (const std::tm* local = std::localtime(&seconds)) parts = *local;
    wchar_t prefix[128];
    std::swprintf(prefix, 128, L"%04d-%02d-%02d %02d:%02d:%02d.%03d %u %u %u %u: ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(unix100ns / 10000 % 1000), event.EventHeader.ProcessId,
                  event.EventHeader.ThreadId, unsigned{event.EventHeader.EventDescriptor.Id},
                  unsigned{event.EventHeader.EventDescriptor.Level});
    line = prefix;
  }
  // Text means exactly one zero byte, at the end: "hi\0" prints as hi, while "a\0b\0" or data with
  // no final zero is shown as hex.
  const bool isText = size > 0 && data[size - 1] == 0 && std::memchr(data, 0, size - 1) == nullptr;
  if (isText) {
    line += text::utf8ToWide(std::string(reinterpret_cast<const char*>(data), size - 1));
  } else {
    line += L"[" + std::to_wstring(size) + L" bytes] " + hexBytes(data, size);
  }
  // A newline is added only when the line lacks one, so a text event that already ends in a
  // newline is not doubled.
  if (line.empty() || line.back() != L'\n') line += L'\n';
  return line;
}

// Shared by follow and show as the callback context; consumer holds the handle from OpenTraceW so
// the callback can close it.
struct Printer {
  Output* io;
  bool verbose;
  unsigned long limit;
  unsigned long printed = 0;
  os::TRACEHANDLE consumer = os::INVALID_PROCESSTRACE_HANDLE;

  static void onEvent(os::EVENT_RECORD* event) {
    auto* self = static_cast<Printer*>(event->UserContext);
    // A limit of 0 means unlimited; once the limit is reached, events still delivered before
    // CloseTrace takes effect are dropped.
    if (self->limit && self->printed >= self->limit) return;
    self->io->out(describe(*event, self->verbose));
    std::fflush(nullptr);  // a person (or a pipe) sees each line at once
    // Closing the consumer at the limit makes ProcessTrace return, e.g. --count 3 closes it right
    // after the third event is printed.
    if (self->limit && ++self->printed == self->limit) os::CloseTrace(self->consumer);
  }
};

std::wstring errorText(DWORD code) {
  return std::to_wstring(code) + L" (" + text::utf8ToWide(os::systemErrorMessage(code)) + L")";
}

int runFollow(const Options& options, Output& io) {
  os::GUID provider = kSkerryTraceProviderGuid;
  if (!options.provider.empty() && !os::parseGuid(text::wideToUtf8(options.provider), provider)) {
    io.errLine(L"skerry-machine trace: bad provider GUID " + options.provider);
    return 2;
  }
  const std::wstring name = options.name.empty()
                                ? L"SkerryTraceFollow-" + std::to_wstring(os::currentProcessId())
                                : options.name;
  // EVENT_TRACE_PROPERTIES must be followed by room for the logger name, which StartTraceW copies
  // to LoggerNameOffset; the block is zeroed so every other field starts at 0.
  const std::size_t size = sizeof(os::EVENT_TRACE_PROPERTIES) + (name.size() + 1) * sizeof(wchar_t);
  std::vector<char> block(size, '\0');
  auto* properties = reinterpret_cast<os::EVENT_TRACE_PROPERTIES*>(block.data());
  properties->Wnode.BufferSize = static_cast<DWORD>(size);
  properties->Wnode.Flags = os::WNODE_FLAG_TRACED_GUID;
  properties->LogFileMode = os::EVENT_TRACE_REAL_TIME_MODE;
  properties->LoggerNameOffset = sizeof(os::EVENT_TRACE_PROPERTIES);
  os::TRACEHANDLE session = 0;
  DWORD status = os::StartTraceW(&session, name.c_str(), properties);
  if (status != ERROR_SUCCESS) {
    io.errLine(L"skerry-machine trace: cannot start session " + name + L": " + errorText(status));
    return 1;
  }
  Printer printer{&io, options.verbose, options.count};
  os::EVENT_TRACE_LOGFILEW logfile;
  logfile.LoggerName = name.c_str();
  logfile.ProcessTraceMode = os::PROCESS_TRACE_MODE_REAL_TIME | os::PROCESS_TRACE_MODE_EVENT_RECORD;
  logfile.EventRecordCallback = &Printer::onEvent;
  logfile.Context = &printer;
  printer.consumer = os::OpenTraceW(&logfile);
  // The provider is enabled only after the consumer is open, so status holds whichever step failed
  // first: OpenTraceW's last error or EnableTraceEx2's result.
  status = printer.consumer == os::INVALID_PROCESSTRACE_HANDLE
               ? os::lastError()
               : os::EnableTraceEx2(session, &provider, os::EVENT_CONTROL_CODE_ENABLE_PROVIDER,
                                    static_cast<BYTE>(options.level), 0, 0, 0, nullptr);
  if (status == ERROR_SUCCESS) {
    // Installed before ProcessTrace, which blocks until Ctrl-C, the count limit or the session's
    // end.
    os::stopTraceProcessingOnInterrupt();
    io.err(L"Following " + text::utf8ToWide(os::guidToString(provider)) + L" in session " + name +
           L"; Ctrl-C ends.\n");
    std::fflush(nullptr);
    os::ProcessTrace(&printer.consumer, 1, nullptr, nullptr);
  } else {
    io.errLine(L"skerry-machine trace: cannot follow: " + errorText(status));
  }
  // The consumer is closed and the session stopped on every path after StartTraceW succeeded, so a
  // failed enable does not leave the session running.
  os::CloseTrace(printer.consumer);
  // The stop block has no room for names; the session is addressed by its handle, with a null
  // name.
  std::vector<char> stopBlock(sizeof(os::EVENT_TRACE_PROPERTIES), '\0');
  auto* stop = reinterpret_cast<os::EVENT_TRACE_PROPERTIES*>(stopBlock.data());
  stop->Wnode.BufferSize = static_cast<DWORD>(stopBlock.size());
  // Fails harmlessly when someone else stopped the session already.
  os::ControlTraceW(session, nullptr, stop, os::EVENT_TRACE_CONTROL_STOP);
  // 0 only when the follow ran; open or enable failures give 1.
  return status == ERROR_SUCCESS ? 0 : 1;
}

int runShow(const Options& options, Output& io) {
  if (options.positional.size() != 1) {
    io.errLine(L"skerry-machine trace show: give one FILE");
    return 2;
  }
  // No limit: show prints every event in the file.
  Printer printer{&io, options.verbose, 0};
  os::EVENT_TRACE_LOGFILEW logfile;
  logfile.LogFileName = options.positional.front().c_str();
  logfile.ProcessTraceMode =
      os::PROCESS_TRACE_MODE_EVENT_RECORD | (options.follow ? os::PROCESS_TRACE_MODE_FOLLOW_FILE : 0);
  logfile.EventRecordCallback = &Printer::onEvent;
  logfile.Context = &printer;
  printer.consumer = os::OpenTraceW(&logfile);
  if (printer.consumer == os::INVALID_PROCESSTRACE_HANDLE) {
    io.errLine(L"skerry-machine trace show: cannot read " + options.positional.front() + L": " +
               errorText(os::lastError()));
    return 1;
  }
  if (options.follow) os::stopTraceProcessingOnInterrupt();
  const DWORD status = os::ProcessTrace(&printer.consumer, 1, nullptr, nullptr);
  os::CloseTrace(printer.consumer);
  // ERROR_CANCELLED is treated as a normal end, like success.
  if (status != ERROR_SUCCESS && status != os::ERROR_CANCELLED) {
    io.errLine(L"skerry-machine trace show: " + errorText(status));
    return 1;
  }
  return 0;
}

int runList(Output& io) {
  const auto sessions = os::queryAllTraceSessions();
  // An empty list is success with a message, not an error.
  if (sessions.empty()) {
    io.outLine(L"No trace session runs.");
    return 0;
  }
  for (const os::TraceSessionInfo& session : sessions) {
    io.outLine(L"Session " + session.name + L" (process " + std::to_wstring(session.processId) + L")");
    if (!session.logFileHostPath.empty())
      io.outLine(L"    Log file: " + text::utf8ToWide(session.logFileHostPath) +
                 ((session.logFileMode & os::EVENT_TRACE_FILE_MODE_CIRCULAR)
                      ? L" (circular, " + std::to_wstring(session.maximumFileSizeMb) + L" MB)"
                      : L""));
    if (session.logFileMode & os::EVENT_TRACE_REAL_TIME_MODE) io.outLine(L"    Real time");
    for (const os::TraceProviderEnable& enable : session.providers) {
      wchar_t keywords[64];
      // Keywords print as any-mask/all-mask in hex, e.g. 0xFF/0x0.
      std::swprintf(keywords, 64, L"0x%llX/0x%llX", static_cast<unsigned long long>(enable.matchAnyKeyword),
                    static_cast<unsigned long long>(enable.matchAllKeyword));
      io.outLine(L"    Provider " + text::utf8ToWide(os::guidToString(enable.provider)) + L" level " +
                 std::to_wstring(enable.level) + L" keywords " + keywords);
    }
  }
  return 0;
}

int runStop(const Options& options, Output& io) {
  if (options.positional.size() != 1) {
    io.errLine(L"skerry-machine trace stop: give one NAME");
    return 2;
  }
  // Room for 1024 wide characters after the properties lets ControlTraceW return the session's
  // names inside the block.
  const std::size_t size = sizeof(os::EVENT_TRACE_PROPERTIES) + 1024 * sizeof(wchar_t);
  std::vector<char> block(size, '\0');
  auto* properties = reinterpret_cast<os::EVENT_TRACE_PROPERTIES*>(block.data());
  properties->Wnode.BufferSize = static_cast<DWORD>(size);
  properties->Wnode.Flags = os::WNODE_FLAG_TRACED_GUID;
  properties->LoggerNameOffset = sizeof(os::EVENT_TRACE_PROPERTIES);
  // Handle 0 with a name stops the session by name, as the help says ControlTrace(stop) does.
  const DWORD status = os::ControlTraceW(0, options.positional.front().c_str(), properties,
                                         os::EVENT_TRACE_CONTROL_STOP);
  if (status != ERROR_SUCCESS) {
    io.errLine(L"skerry-machine trace stop: " + options.positional.front() + L": " + errorText(status));
    return 1;
  }
  io.outLine(L"Stopped " + options.positional.front() + L".");
  return 0;
}

int runTrace(const std::vector<std::wstring>& args, Output& io) {
  // No arguments prints help and exits 2; a help request as the action exits 0.
  if (args.empty() || isHelpRequest(args.front())) {
    printTraceHelp(io);
    return args.empty() ? 2 : 0;
  }
  Options options;
  const std::vector<std::wstring> rest(args.begin() + 1, args.end());
  // A help request anywhere after the action wins over parsing, so "trace show f.etl --help"
  // prints help instead of reading the file.
  for (const std::wstring& arg : rest)
    if (isHelpRequest(arg)) {
      printTraceHelp(io);
      return 0;
    }
  if (!parseOptions(rest, options, io)) return 2;
  const std::wstring& action = args.front();
  // follow and list refuse positionals here; show and stop check their own count, and every other
  // combination falls through to the usage error.
  if (action == L"follow" && options.positional.empty()) return runFollow(options, io);
  if (action == L"show") return runShow(options, io);
  if (action == L"list" && options.positional.empty()) return runList(io);
  if (action == L"stop") return runStop(options, io);
  io.errLine(L"skerry-machine trace: unknown use; see skerry-machine trace --help");
  return 2;
}

// A namespace-scope object whose constructor adds "trace" to the subcommand table during static
// initialization.
const SubcommandRegistration registration(
    {"trace", "trace sessions: follow live, show an .etl file, list, stop", runTrace});

}  // namespace

}  // namespace skerry::machine
