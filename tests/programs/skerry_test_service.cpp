// A small service program for the SCM stand-in's tests. It runs under the dispatcher, reports
// START_PENDING then RUNNING, and on STOP reports STOP_PENDING and then STOPPED and exits.
// Each step it sees is appended to a record file, one line each:
//   main argc=N args=A|B|...      the service's main function ran with these arguments
//   control=C eventType=E data=HEX   the handler received a control
//   stopped                       the last status was reported
//   dispatcher=CODE               the dispatcher returned (or failed) with this code
//
// Options (from the service's binary path):
//   --record FILE       where the lines go (host path)
//   --accept N          controls accepted while running (decimal or 0x..); default 0x5
//   --exit-code N       Win32 exit code of the final SERVICE_STOPPED report
//   --plain-handler     register the handler without event data (RegisterServiceCtrlHandler)
//   --no-dispatcher     end at once without connecting
//   --idle              never connect; sleep a minute (documented time)
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "common/text_conversion.h"
#include "os/clock.h"
#include "os/event.h"
#include "os/service_dispatcher.h"

namespace {

constexpr DWORD kUnhandledUserControl = 201;

std::string g_recordPath;
DWORD g_accept = os::SERVICE_ACCEPT_STOP | os::SERVICE_ACCEPT_SHUTDOWN;
DWORD g_exitCode = 0;
bool g_plainHandler = false;

std::mutex g_recordLock;
std::atomic<std::uintptr_t> g_statusHandle{0};
std::atomic<DWORD> g_checkPoint{1};
os::Event g_stopEvent;

void record(const std::string& line) {
  if (g_recordPath.empty()) return;
  std::lock_guard<std::mutex> guard(g_recordLock);
  std::ofstream out(g_recordPath, std::ios::app | std::ios::binary);
  out << line << '\n';
}

void report(DWORD state, DWORD accepted, DWORD exitCode, DWORD waitHint) {
  os::ServiceStatus status;
  status.dwServiceType = os::SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = accepted;
  status.dwWin32ExitCode = exitCode;
  const bool settled = state == os::SERVICE_RUNNING || state == os::SERVICE_STOPPED;
  status.dwCheckPoint = settled ? 0 : g_checkPoint++;
  status.dwWaitHint = waitHint;
  os::setServiceStatus(os::ServiceStatusHandle{g_statusHandle.load()}, status);
}

std::string hex(const void* data, DWORD size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (DWORD i = 0; data && i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xF];
  }
  return out;
}

DWORD handleControl(DWORD control, DWORD eventType, void* eventData, std::size_t dataSize) {
  record("control=" + std::to_string(control) + " eventType=" + std::to_string(eventType) +
         " data=" + hex(eventData, static_cast<DWORD>(dataSize)));
  if (control == os::SERVICE_CONTROL_STOP) {
    report(os::SERVICE_STOP_PENDING, g_accept, 0, 1000);
    g_stopEvent.set();
  }
  return control == kUnhandledUserControl ? os::ERROR_CALL_NOT_IMPLEMENTED : os::NO_ERROR;
}

// The event data's size is not passed to a handler; the tests send WTSSESSION_NOTIFICATION
// (8 bytes) with the session change and nothing with the others.
DWORD handlerEx(DWORD control, DWORD eventType, void* eventData, void*) {
  return handleControl(control, eventType, eventData, eventData ? 8 : 0);
}

void plainHandler(DWORD control) { handleControl(control, 0, nullptr, 0); }

void serviceMain(DWORD argc, wchar_t** argv) {
  os::ServiceStatusHandle handle;
  DWORD registered = g_plainHandler ? os::registerServiceCtrlHandler(argv[0], plainHandler, handle)
                                    : os::registerServiceCtrlHandlerEx(argv[0], handlerEx, nullptr, handle);
  if (registered != os::NO_ERROR) {
    record("register=" + std::to_string(registered));
    return;
  }
  g_statusHandle = handle.value;
  report(os::SERVICE_START_PENDING, 0, 0, 3000);
  std::string line = "main argc=" + std::to_string(argc) + " args=";
  for (DWORD i = 0; i < argc; ++i) line += (i ? "|" : "") + text::wideToUtf8(argv[i]);
  record(line);
  report(os::SERVICE_RUNNING, g_accept, 0, 0);
  g_stopEvent.wait(INFINITE);
  record("stopped");
  report(os::SERVICE_STOPPED, 0, g_exitCode, 0);
}

DWORD parseNumber(const char* text) { return static_cast<DWORD>(std::strtoul(text, nullptr, 0)); }

}  // namespace

int main(int argc, char** argv) {
  bool noDispatcher = false, idle = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    if (option == "--record" && hasValue) {
      g_recordPath = argv[++i];
    } else if (option == "--accept" && hasValue) {
      g_accept = parseNumber(argv[++i]);
    } else if (option == "--exit-code" && hasValue) {
      g_exitCode = parseNumber(argv[++i]);
    } else if (option == "--plain-handler") {
      g_plainHandler = true;
    } else if (option == "--no-dispatcher") {
      noDispatcher = true;
    } else if (option == "--idle") {
      idle = true;
    }
  }
  if (noDispatcher) return 0;
  if (idle) {
    os::sleepMs(60000);
    return 0;
  }
  g_stopEvent = os::Event::create(true);
  static const wchar_t kName[] = L"SkerryTestService";
  const os::ServiceTableEntry table[] = {{kName, serviceMain}, {nullptr, nullptr}};
  DWORD result = os::startServiceCtrlDispatcher(table);
  record("dispatcher=" + std::to_string(result));
  return 0;
}
