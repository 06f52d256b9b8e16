// StartService failures: what the caller gets and what the status shows afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "os/service.h"
#include "tests/support/scaled_clock.h"
#include "tests/support/temp_install.h"
#include "tests/unit/os_service/service_fixture.h"

namespace {

using skerry::test::ServiceFixture;

class StartFailure : public ServiceFixture {
 protected:
  // Starts and expects the failure, then a stopped service showing the code.
  void expectStartFails(const os::Service& service, DWORD expected) {
    EXPECT_EQ(service.start(), expected);
    os::ServiceStatusProcess status;
    ASSERT_EQ(service.queryStatusEx(status), ERROR_SUCCESS);
    EXPECT_EQ(status.dwCurrentState, os::SERVICE_STOPPED);
    EXPECT_EQ(status.dwProcessId, 0u);
  }
};

TEST_F(StartFailure, AMissingProgram) {
  os::Service service = create(L"NoFile", L"\"C:\\Program Files\\Skerry\\Missing.exe\" -x");
  os::Service folderMissing = create(L"NoFolder", L"C:\\Nowhere\\At\\All\\svc.exe");
  os::Service relative = create(L"Relative", L"svc.exe");
  skerry::test::writeTextFile(machine_.hostPath("drive_c/Program Files/Skerry/readme.txt"), "x");
  expectStartFails(service, ERROR_FILE_NOT_FOUND);
  expectStartFails(folderMissing, ERROR_PATH_NOT_FOUND);
  expectStartFails(relative, ERROR_FILE_NOT_FOUND);
}

TEST_F(StartFailure, AnUnquotedPathWithBlanksIsNotGuessedAt) {
  // The program "C:\Program" does not exist; Windows' old habit of trying longer and longer
  // prefixes would find "C:\Program Files\Skerry\svc"; the safe reading does not.
  skerry::test::writeTextFile(machine_.hostPath("drive_c/Program Files/Skerry/svc"), "");
  os::Service service = create(L"Unquoted", L"C:\\Program Files\\Skerry\\svc");
  expectStartFails(service, ERROR_FILE_NOT_FOUND);
}

TEST_F(StartFailure, AProgramThatEndsWithoutConnecting) {
  os::Service service = create(L"Quitter", serviceCommandLine({L"--no-dispatcher"}));
  expectStartFails(service, os::ERROR_PROCESS_ABORTED);
  os::ServiceStatus status;
  ASSERT_EQ(service.queryStatus(status), ERROR_SUCCESS);
  EXPECT_EQ(status.dwWin32ExitCode, os::ERROR_PROCESS_ABORTED);
}

TEST_F(StartFailure, AProgramThatNeverConnectsTimesOutAndIsEnded) {
  // The stand-in's 30 s wait, scaled, has a floor of a few seconds; the program idles longer.
  skerry::test::ScaledClock clock(0.1);
  os::Service service = create(L"Sleeper", serviceCommandLine({L"--idle"}));
  expectStartFails(service, ERROR_SERVICE_REQUEST_TIMEOUT);
  os::ServiceStatus status;
  ASSERT_EQ(service.queryStatus(status), ERROR_SUCCESS);
  EXPECT_EQ(status.dwWin32ExitCode, ERROR_SERVICE_REQUEST_TIMEOUT);
}

TEST_F(StartFailure, ADisabledService) {
  os::ServiceConfig config;
  config.serviceName = L"Off";
  config.startType = os::SERVICE_DISABLED;
  config.binaryPathName = serviceCommandLine();
  os::Service service;
  ASSERT_EQ(os::Service::create(manager_, config, os::SERVICE_ALL_ACCESS, service), ERROR_SUCCESS);
  expectStartFails(service, os::ERROR_SERVICE_DISABLED);
}

TEST_F(StartFailure, DependenciesThatAreMissingOrFail) {
  os::Service orphan = create(L"Orphan", serviceCommandLine(), {L"NotInstalled"});
  expectStartFails(orphan, os::ERROR_SERVICE_DEPENDENCY_DELETED);
  create(L"Broken", L"C:\\Missing\\broken.exe");
  os::Service needy = create(L"Needy", serviceCommandLine(), {L"Broken"});
  expectStartFails(needy, os::ERROR_SERVICE_DEPENDENCY_FAIL);
  // A dependency on a group alone is not simulated and does not stop the start.
  os::Service grouped = create(L"Grouped", serviceCommandLine({L"--no-dispatcher"}), {L"+Group"});
  expectStartFails(grouped, os::ERROR_PROCESS_ABORTED);
}

}  // namespace
