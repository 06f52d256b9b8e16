// The service program installed into a machine and run by the SCM stand-in: install, the
// start lines, the watchers reacting to a delivered package, a BIOS SAR table and the screen,
// the stop ending the process, uninstall; the install and uninstall exit codes; and the
// foreground run ended by a termination request during its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/text_conversion.h"
#include "os/clock.h"
#include "os/console_control.h"
#include "os/process.h"
#include "os/process_output.h"
#include "os/registry.h"
#include "os/service.h"
#include "os/session.h"
#include "os/smbios.h"
#include "service/registry/registry_keys.h"
#include "tests/support/machine_root.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/sim_modem.h"
#include "tests/support/temp_install.h"
#include "tests/support/trace_capture.h"
#include "tests/support/trace_sequence.h"
#include "tests/unit/tools/tool_runner.h"

namespace skerry::test {
namespace {

constexpr wchar_t kServiceName[] = L"WWAN Skerry Service";
// Traced once the worker's main thread is started; the tests wait on it before they read state the
// service sets at its start.
constexpr char kStarted[] = "SkerrySvcWork::startSkerryServiceWork : Thread: implementMainThread OK\n";

// Creates the value under HKLM when it is missing; a failed ASSERT here returns only from this
// helper, and the calling test runs on.
void setDword(const wchar_t* subKey, const wchar_t* name, DWORD value) {
  os::RegistryKey key;
  ASSERT_EQ(os::RegistryKey::create(os::RegRoot::LocalMachine, subKey, os::KEY_ALL_ACCESS, key), ERROR_SUCCESS);
  ASSERT_EQ(key.setDword(name, value), ERROR_SUCCESS);
  key.flush();
}

// A table with the WWAN configuration structure of 14c3.1020.4d75.0000, then the end of table.
std::vector<std::uint8_t> wwanSmbiosTable() {
  // Byte 1 holds the structure's length, 44, the size of this zeroed area; the GUID fills bytes 4
  // to 19 and the fields below fill bytes 21 to 28.
  std::vector<std::uint8_t> area(44, 0);
  area[0] = 133;
  area[1] = 44;
  const std::uint8_t guid[16] = {0xF9, 0xB4, 0x95, 0x78, 0x4D, 0x92, 0x0A, 0x41,
                                 0x96, 0x39, 0x12, 0x38, 0x62, 0xB2, 0x8A, 0x63};
  std::copy(guid, guid + 16, area.begin() + 4);
  const std::pair<std::size_t, std::uint8_t> fields[] = {
      {21, 0xc3}, {22, 0x14},                     // first component
      {23, 1},    {24, 0},    {25, 2}, {26, 0},   // model nibbles
      {27, 0x75}, {28, 0x4d},                     // product
  };
  for (const auto& [offset, byte] : fields) area[offset] = byte;
  std::vector<std::uint8_t> table = area;
  // Two zero bytes close the first structure's empty string set; an end-of-table structure of type
  // 127 and length 4 follows, with its own two closing zeros.
  table.insert(table.end(), {0, 0, 127, 4, 0xFF, 0xFF, 0, 0});
  return table;
}

std::wstring readText(const wchar_t* subKey, const wchar_t* name) {
  os::RegistryKey key;
  std::wstring text = L"<none>";
  if (os::RegistryKey::open(os::RegRoot::LocalMachine, subKey, os::KEY_READ, key) == ERROR_SUCCESS)
    key.queryString(name, text);
  return text;
}

class InstalledService : public ::testing::Test {
 protected:
  InstalledService() {
    // The firmware delivery lands in this folder, and the first test reads the file back from it.
    std::filesystem::create_directories(install_.installRootHost() + "Firmware");
  }
  // Runs before the members are destroyed, so the machine root and the install still exist while
  // the process is ended.
  ~InstalledService() override {
    // Whatever happened, no service process outlives the test.
    terminateServiceProcess(kServiceName);
  }

  // Starts the program with a single argument and waits up to 600000 ms; a failed run is recorded,
  // and the output is still returned for the caller's checks.
  os::ProcessOutput run(const std::string& hostProgram, const std::wstring& argument) {
    os::ProcessStartInfo info;
    info.path = text::utf8ToWide(hostProgram);
    info.arguments = {argument};
    os::ProcessOutput output;
    EXPECT_EQ(os::runProcessCapturingOutput(info, 600000, output), ERROR_SUCCESS);
    return output;
  }
  os::ProcessOutput service(const std::wstring& argument) {
    // Runs the installed copy of the program, not the built binary that the outside-the-drives
    // test uses.
    return run(install_.programHost("SkerryService"), argument);
  }

  // EXPECT rather than ASSERT, because the helper returns a value; a failed open hands back the
  // default handle.
  os::Service open() {
    os::ServiceManager manager;
    EXPECT_EQ(os::ServiceManager::open(os::SC_MANAGER_ALL_ACCESS, manager), ERROR_SUCCESS);
    os::Service handle;
    EXPECT_EQ(os::Service::open(manager, kServiceName, os::SERVICE_ALL_ACCESS, handle), ERROR_SUCCESS);
    return handle;
  }

  // Asks only for connect and query-status rights; false when either the manager or the service
  // cannot be opened, which after an uninstall means the service is gone.
  bool exists() {
    os::ServiceManager manager;
    os::Service handle;
    return os::ServiceManager::open(os::SC_MANAGER_CONNECT, manager) == ERROR_SUCCESS &&
           os::Service::open(manager, kServiceName, os::SERVICE_QUERY_STATUS, handle) == ERROR_SUCCESS;
  }

  std::string serviceLog() const { return readTextFile(machine_.hostPath("scm/log/WWAN_Skerry_Service.log")); }

  // Stops the service and waits (bounded) until its process is gone.
  void stopAndExpectProcessEnded() {
    // The process id is read while the service still runs, so its process can be found after the
    // stop.
    os::Service handle = open();
    os::ServiceStatusProcess before;
    ASSERT_EQ(handle.queryStatusEx(before), ERROR_SUCCESS);
    os::ServiceStatus status;
    ASSERT_EQ(handle.control(os::SERVICE_CONTROL_STOP, status), ERROR_SUCCESS);
    // With the 0.02 clock, 3000 polls of 100 ms come to about 6 s at most; the loop ends at the
    // first status that reads stopped.
    for (int poll = 0; poll < 3000 && status.dwCurrentState != os::SERVICE_STOPPED; ++poll) {
      os::sleepMs(100);  // documented, scaled
      handle.queryStatus(status);
    }
    EXPECT_EQ(status.dwCurrentState, os::SERVICE_STOPPED);
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
    os::Process process;
    // When the process is already gone, the open fails and there is nothing to wait for.
    if (os::Process::open(before.dwProcessId, process) == ERROR_SUCCESS) {
      EXPECT_EQ(process.wait(600000), WAIT_OBJECT_0);  // documented, scaled: 12 s
    }
  }

  // Declared before install_, so the install is laid out inside this machine root and is removed
  // before it.
  TempMachineRoot machine_;
  // Scales the documented waits by 0.02, so 600000 ms becomes 12 s.
  ScaledClock clock_{0.02};
  TempInstall install_{machine_, {"SkerryService", "ImageMatchLib.so", "ModemSkerryNotification"}};
  TraceCapture trace_;
};

TEST_F(InstalledService, RunsItsStartWatchesAndEndsOnStopThenUninstalls) {
  // Both BIOS SAR values are set before the install, so they are already present when the service
  // starts.
  setDword(regkey::kDriver, regvalue::kIsBiosSarEnable, 1);
  setDword(regkey::kWirelessCcd, regvalue::kBiosSarState, 7);
  const os::ProcessOutput installed = service(L"install");
  EXPECT_EQ(installed.out, "Service installed successfully\n");
  EXPECT_EQ(installed.exitCode, 0u);

  os::Service handle = open();
  os::ServiceConfig config;
  ASSERT_EQ(handle.queryConfig(config), ERROR_SUCCESS);
  EXPECT_EQ(config.binaryPathName, L"\"" + install_.programDir() + L"\\SkerryService\"");
  EXPECT_EQ(config.serviceType, os::SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(config.startType, os::SERVICE_AUTO_START);
  EXPECT_EQ(config.errorControl, os::SERVICE_ERROR_NORMAL);
  EXPECT_EQ(config.serviceStartName, L"LocalSystem");

  // Only after the start line are the failure actions read: a reset period of 86400 s, one day,
  // and three restarts, each after 60000 ms.
  ASSERT_TRUE(trace_.waitFor(kStarted)) << serviceLog();
  os::ServiceFailureActions actions;
  ASSERT_EQ(handle.queryFailureActions(actions), ERROR_SUCCESS);
  EXPECT_EQ(actions.resetPeriodSeconds, 86400u);
  EXPECT_EQ(actions.actions, std::vector<os::ServiceAction>(3, {os::SC_ACTION_RESTART, 60000}));
  os::ServiceStatus status;
  ASSERT_EQ(handle.queryStatus(status), ERROR_SUCCESS);
  EXPECT_EQ(status.dwCurrentState, os::SERVICE_RUNNING);
  // 0x81 combines the Win32 accept flags for stop (0x1) and session change (0x80).
  EXPECT_EQ(status.dwControlsAccepted, 0x81u);

  // A delivered firmware package.
  ASSERT_TRUE(trace_.waitFor("Registry::monitorFwUpdateRegistryThread : WaitForSingleObject, wait registry to be changed...\n"));
  // The package is written only once the firmware watcher waits, so the flag change falls inside
  // that wait.
  const std::string package = machine_.hostPath("incoming/FwPackage.flz");
  // The embedded NUL is kept: subtracting 1 from sizeof drops only the literal's terminator, and
  // the length-taking string constructor does not stop at the zero byte.
  constexpr char kPackageBytes[] = "PK\3\4 firmware\0package";
  writeTextFile(package, std::string(kPackageBytes, sizeof kPackageBytes - 1));
  const ToolResult firmware = runTool(machine_, {L"deliver", L"firmware", text::utf8ToWide(package)});
  EXPECT_EQ(firmware.exitCode, 0u) << firmware.err;
  // The delivered bytes must arrive unchanged in the install's Firmware folder.
  EXPECT_EQ(readTextFile(install_.installRootHost() + "Firmware/FwPackage.flz"), readTextFile(package));
  EXPECT_TRUE(trace_.waitFor("SkerrySvcWork::SetConditionEvent : SetEvent -> (1) FW_UPGRADE_EVENT_TRIGGER\n"));
  // A SAR package.
  ASSERT_TRUE(trace_.waitFor("Registry::monitorSarRegistryThread : WaitForSingleObject, wait registry to be changed...\n"));
  // The same file goes in a second time as a config package, which sets off the SAR watcher.
  const ToolResult sarPackage = runTool(machine_, {L"deliver", L"config", text::utf8ToWide(package)});
  EXPECT_EQ(sarPackage.exitCode, 0u) << sarPackage.err;
  EXPECT_TRUE(trace_.waitFor("SkerrySvcWork::SetConditionEvent : SetEvent -> (2) SAR_UPGRADE_EVENT_TRIGGER\n"));
  // The BIOS SAR table.
  const ToolResult biosSar = runTool(machine_, {L"bios-sar", L"ready"});
  // The BIOS SAR tool must succeed before its trigger, number 17, is awaited.
  EXPECT_EQ(biosSar.exitCode, 0u) << biosSar.err;
  EXPECT_TRUE(trace_.waitFor("SkerrySvcWork::SetConditionEvent : SetEvent -> (17) BIN_READY_TRIGGER\n"));
  // The screen off, then on.
  ASSERT_EQ(os::setScreenState(0), ERROR_SUCCESS);
  EXPECT_TRUE(trace_.waitFor("EnumUserLogonSession::ScreenNotifyCallback : ScreenState changed: **** MONITOR_SCREEN_POWER_OFF\n"));
  ASSERT_EQ(os::setScreenState(1), ERROR_SUCCESS);
  // After the screen comes back on, the callback traces both reboot counts, 0 here.
  EXPECT_TRUE(trace_.waitFor("EnumUserLogonSession::ScreenNotifyCallback : pre_dwFlashLimitRebootCount: 0, m_dwFlashLimitRebootCount: 0\n"));

  stopAndExpectProcessEnded();
  // The three stop lines must appear in this order.
  expectTraceSequence(trace_, {"SkerrySvcWork::stopSkerryServiceWork : ++\n",
                               "SkerrySvcWork::SetConditionEvent : SetEvent -> (0) WORK_CLOSE_EVENT_TRIGGER\n",
                               "SkerrySvcWork::deinitGlobalEvents : --\n"});
  const std::string log = serviceLog();
  EXPECT_NE(log.find("ChangeServiceConfig2 successfully.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("SvcCtrlHandler: Received SERVICE_CONTROL_STOP\n"), std::string::npos) << log;
  // Any sanitizer or runtime-error report in the log fails the test.
  for (const char* report : {"Sanitizer", "runtime error:"}) EXPECT_EQ(log.find(report), std::string::npos) << log;

  const os::ProcessOutput removed = service(L"uninstall");
  EXPECT_EQ(removed.out, "Service removed successfully\n");
  EXPECT_EQ(removed.exitCode, 0u);
  EXPECT_FALSE(exists());
}

TEST_F(InstalledService, RunsWithTheModemAndUninstallStopsIt) {
  SimulatedModem modem;
  ASSERT_EQ(modem.started(), ERROR_SUCCESS);
  // Loaded before the install, so the service finds the WWAN structure when it starts and prepares
  // its configuration ID from it.
  ASSERT_EQ(os::loadSmbiosTable(wwanSmbiosTable(), {}), ERROR_SUCCESS);
  // The command word is matched regardless of case: INSTALL here and Uninstall below work as
  // install and uninstall do.
  EXPECT_EQ(service(L"INSTALL").exitCode, 0u);
  ASSERT_TRUE(trace_.waitFor(kStarted)) << serviceLog();
  EXPECT_TRUE(trace_.waitFor("SkerrySvcWork::startSkerryServiceWork : --\n"));
  // The ID read from the table is passed on to the library's init parameters, which end with
  // result code 1.
  expectTraceSequence(trace_, {"SkerrySvcWork::startSkerryServiceWork : Prepare strWWANCoinfgID: 14c3.1020.4d75.0000\n",
                               "SkerrySvcWork::loadOEMdllInitParameter : pWWANCoinfgID:14c3.1020.4d75.0000\n",
                               "SkerrySvcWork::loadOEMdllInitParameter : --, resultCode: 1\n"});
  // Two values in two keys: the reader's in the service's, the library's in the driver's (no
  // mapping table yet, so empty).
  EXPECT_EQ(readText(regkey::kService, regvalue::kWwanDeviceConfigurationId), L"14c3.1020.4d75.0000");
  EXPECT_EQ(readText(regkey::kDriver, regvalue::kWwanDeviceConfigurationId), L"");

  const os::ProcessOutput removed = service(L"Uninstall");
  // "Service dwCurrentState == SERVICE_STOPPED" comes first when the stop ended within the
  // polls; on a slow host the service is deleted while it still stops.
  EXPECT_NE(removed.out.find("Service removed successfully\n"), std::string::npos) << removed.out;
  EXPECT_EQ(removed.exitCode, 0u);
  EXPECT_FALSE(exists());
  // The stop that uninstall sets off still runs the worker's whole stop, up to its closing line.
  EXPECT_TRUE(trace_.waitFor("SkerrySvcWork::stopSkerryServiceWork : --\n"));
}

TEST_F(InstalledService, WithTraceLevelZeroItRunsWithoutTracing) {
  // With level 0 no trace line is captured, so the start is found in the SCM log instead.
  setDword(regkey::kService, regvalue::kTraceLevel, 0);
  EXPECT_EQ(service(L"install").exitCode, 0u);
  bool started = false;
  for (int poll = 0; poll < 3000 && !started; ++poll) {
    os::sleepMs(100);  // documented, scaled
    started = serviceLog().find("ChangeServiceConfig2 successfully.\n") != std::string::npos;
  }
  ASSERT_TRUE(started);
  stopAndExpectProcessEnded();
  // The streamed front() runs only when the check fails, that is, only when at least one line
  // exists.
  EXPECT_TRUE(trace_.lines().empty()) << trace_.lines().front();
  EXPECT_EQ(service(L"uninstall").exitCode, 0u);
}

TEST_F(InstalledService, InstallingTwiceFailsWithTheSCMsCode) {
  EXPECT_EQ(service(L"install").exitCode, 0u);
  const os::ProcessOutput again = service(L"install");
  // 1073 is the Win32 code for a service that already exists; the exit code keeps its low 8 bits,
  // 1073 - 1024 = 49.
  EXPECT_EQ(again.out, "CreateService failed (1073)\n");
  EXPECT_EQ(again.exitCode, 49u);
  EXPECT_EQ(service(L"uninstall").exitCode, 0u);
}

TEST_F(InstalledService, UninstallWithoutAServiceFails) {
  const os::ProcessOutput removed = service(L"uninstall");
  // 1060 is the Win32 code for a service that does not exist; its low 8 bits give 36.
  EXPECT_EQ(removed.out, "OpenService failed (1060)\n");
  EXPECT_EQ(removed.exitCode, 36u);
}

TEST_F(InstalledService, InstallFromOutsideTheMachinesDrivesRegistersNothing) {
  const os::ProcessOutput installed = run(builtBinary("SkerryService"), L"install");
  // Here the exit code equals the Win32 code, because 161 is below 256.
  EXPECT_EQ(installed.out, "Cannot install service (161)\n");
  EXPECT_EQ(installed.exitCode, 161u);
  EXPECT_FALSE(exists());
}

TEST_F(InstalledService, WithoutAnArgumentOutsideTheSCMItEndsQuietly) {
  os::ProcessStartInfo info;
  info.path = text::utf8ToWide(install_.programHost("SkerryService"));
  os::ProcessOutput output;
  ASSERT_EQ(os::runProcessCapturingOutput(info, 600000, output), ERROR_SUCCESS);
  EXPECT_EQ(output.exitCode, 0u);
  EXPECT_EQ(output.out, "");
}

TEST_F(InstalledService, DebugEndsCleanlyOnATerminationRequestDuringItsStart) {
  os::ProcessStartInfo info;
  // Started directly, with no output capture, so the test holds its pid and can send it a console
  // event.
  info.path = install_.programDir() + L"\\SkerryService";
  info.arguments = {L"DEBUG"};
  os::Process process;
  ASSERT_EQ(os::Process::start(info, process), ERROR_SUCCESS);
  // The service traces this line during its start, when it finds no service to delete, so the
  // close event arrives while the start is still running.
  ASSERT_TRUE(trace_.waitFor("SkerrySvcWork::DeleteTarnService : OpenService failed (1060)\n"));
  ASSERT_TRUE(os::GenerateConsoleCtrlEvent(os::CTRL_CLOSE_EVENT, process.pid()));
  ASSERT_EQ(process.wait(600000), WAIT_OBJECT_0);  // documented, scaled: 12 s
  // Starts non-zero, so an exit code that is never filled in cannot pass as 0.
  DWORD code = 1;
  process.exitCode(code);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(trace_.contains("SkerrySvcWork::stopSkerryServiceWork : --\n"));
}

}  // namespace
}  // namespace skerry::test
