// The service table alone: create, open, configuration, names, access rights, failure actions
// and deletion of a stopped service. No service process runs here.
#include <gtest/gtest.h>

#include "os/registry.h"
#include "os/service.h"
#include "tests/unit/os_service/service_fixture.h"

namespace {

using skerry::test::ServiceFixture;

// A quoted path with a space plus an argument; the tests check it is stored and read back
// unchanged.
constexpr const wchar_t* kBinary = L"\"C:\\Program Files\\Skerry\\SkerryService.exe\" -x";

class ServiceTable : public ServiceFixture {};

TEST_F(ServiceTable, ANewServiceIsStoppedAndNeverStarted) {
  os::ServiceConfig config;
  config.serviceName = L"Alpha Service";
  config.displayName = L"Alpha Display";
  config.startType = os::SERVICE_AUTO_START;
  config.binaryPathName = kBinary;
  // The "+" prefix marks a group; the registry test below shows such entries stored apart from
  // plain service names.
  config.dependencies = {L"Beta", L"+Group"};
  os::Service created;
  ASSERT_EQ(os::Service::create(manager_, config, os::SERVICE_ALL_ACCESS, created), ERROR_SUCCESS);
  EXPECT_EQ(created.name(), L"Alpha Service");

  // Names compare without regard to case; the stored spelling is kept.
  os::Service opened = open(L"ALPHA service");
  EXPECT_EQ(opened.name(), L"Alpha Service");
  os::ServiceStatusProcess status;
  ASSERT_EQ(opened.queryStatusEx(status), ERROR_SUCCESS);
  // serviceType was never set, so this is the default type a config gets.
  EXPECT_EQ(status.dwServiceType, os::SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(status.dwCurrentState, os::SERVICE_STOPPED);
  EXPECT_EQ(status.dwWin32ExitCode, os::ERROR_SERVICE_NEVER_STARTED);
  EXPECT_EQ(status.dwControlsAccepted, 0u);
  EXPECT_EQ(status.dwProcessId, 0u);

  os::ServiceConfig read;
  ASSERT_EQ(opened.queryConfig(read), ERROR_SUCCESS);
  EXPECT_EQ(read.serviceName, L"Alpha Service");
  EXPECT_EQ(read.displayName, L"Alpha Display");
  EXPECT_EQ(read.startType, os::SERVICE_AUTO_START);
  // errorControl and serviceStartName were not set either; these are their stored defaults.
  EXPECT_EQ(read.errorControl, os::SERVICE_ERROR_NORMAL);
  EXPECT_EQ(read.binaryPathName, kBinary);
  EXPECT_EQ(read.dependencies, (std::vector<std::wstring>{L"Beta", L"+Group"}));
  EXPECT_EQ(read.serviceStartName, L"LocalSystem");
}

TEST_F(ServiceTable, TheDisplayNameDefaultsToTheServiceName) {
  create(L"Plain", kBinary);
  os::ServiceConfig read;
  ASSERT_EQ(open(L"plain").queryConfig(read), ERROR_SUCCESS);
  EXPECT_EQ(read.displayName, L"Plain");
}

TEST_F(ServiceTable, AMissingServiceDoesNotExist) {
  os::Service service;
  EXPECT_EQ(os::Service::open(manager_, L"Nothing", os::SERVICE_ALL_ACCESS, service),
            ERROR_SERVICE_DOES_NOT_EXIST);
  // A refused open leaves the handle closed, and calls on it answer ERROR_INVALID_HANDLE.
  EXPECT_FALSE(service.isOpen());
  os::ServiceStatus status;
  EXPECT_EQ(service.queryStatus(status), ERROR_INVALID_HANDLE);
}

// One refused creation: its test name, the config to try, and the Win32 code expected.
struct CreateCase {
  const char* label;
  os::ServiceConfig config;
  DWORD expected;
};

// Each case gets a fresh fixture, so services created in one case are gone before the next.
class CreateRefused : public ServiceFixture, public ::testing::WithParamInterface<CreateCase> {};

// Type and start type are taken as raw numbers, so cases can pass values outside the named
// constants.
os::ServiceConfig configOf(const wchar_t* name, const wchar_t* display, DWORD type, DWORD start,
                           const wchar_t* binary, std::vector<std::wstring> dependencies = {}) {
  os::ServiceConfig config;
  config.serviceName = name;
  config.displayName = display;
  config.serviceType = type;
  config.startType = start;
  config.binaryPathName = binary;
  config.dependencies = std::move(dependencies);
  return config;
}

TEST_P(CreateRefused, WithTheWin32Code) {
  os::Service existing;
  // Every case runs against this service, so the duplicate cases collide with its name "Existing"
  // or its display name "Existing Display".
  ASSERT_EQ(os::Service::create(manager_, configOf(L"Existing", L"Existing Display", 0x10, 3, kBinary),
                                os::SERVICE_ALL_ACCESS, existing),
            ERROR_SUCCESS);
  os::Service service;
  EXPECT_EQ(os::Service::create(manager_, GetParam().config, os::SERVICE_ALL_ACCESS, service),
            GetParam().expected);
  // A refused creation leaves the output handle closed.
  EXPECT_FALSE(service.isOpen());
}

// Names and display names share one case-blind namespace. Only a name equal to an existing name
// gives ERROR_SERVICE_EXISTS; any match involving a display name gives
// ERROR_DUPLICATE_SERVICE_NAME. The temporary 257-character string lives until configOf has copied
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateRefused,
    ::testing::Values(
        CreateCase{"SameName", configOf(L"EXISTING", L"", 0x10, 3, kBinary), ERROR_SERVICE_EXISTS},
        CreateCase{"NameIsAnotherDisplayName", configOf(L"existing display", L"", 0x10, 3, kBinary),
                   os::ERROR_DUPLICATE_SERVICE_NAME},
        CreateCase{"DisplayNameIsAnotherName", configOf(L"New", L"existing", 0x10, 3, kBinary),
                   os::ERROR_DUPLICATE_SERVICE_NAME},
        CreateCase{"DisplayNameIsAnotherDisplayName",
                   configOf(L"New", L"EXISTING DISPLAY", 0x10, 3, kBinary),
                   os::ERROR_DUPLICATE_SERVICE_NAME},
        CreateCase{"EmptyName", configOf(L"", L"", 0x10, 3, kBinary), os::ERROR_INVALID_NAME},
        CreateCase{"SlashInName", configOf(L"a/b", L"", 0x10, 3, kBinary), os::ERROR_INVALID_NAME},
        CreateCase{"BackslashInName", configOf(L"a\\b", L"", 0x10, 3, kBinary), os::ERROR_INVALID_NAME},
        CreateCase{"LongName", configOf(std::wstring(257, L'n').c_str(), L"", 0x10, 3, kBinary),
                   os::ERROR_INVALID_NAME},
        CreateCase{"UnknownType", configOf(L"New", L"", 0x40, 3, kBinary), ERROR_INVALID_PARAMETER},
        CreateCase{"BootStartForAProgram", configOf(L"New", L"", 0x10, 0, kBinary),
                   ERROR_INVALID_PARAMETER},
        CreateCase{"UnknownStartType", configOf(L"New", L"", 0x10, 5, kBinary), ERROR_INVALID_PARAMETER},
        CreateCase{"UnknownErrorControl",
                   [] {
                     // errorControl is not a configOf parameter, so the config is built first and
                     // the field is then set to an out-of-range value.
                     os::ServiceConfig config = configOf(L"New", L"", 0x10, 3, kBinary);
                     config.errorControl = 4;
                     return config;
                   }(),
                   ERROR_INVALID_PARAMETER},
        CreateCase{"NoBinaryPath", configOf(L"New", L"", 0x10, 3, L""), ERROR_INVALID_PARAMETER},
        CreateCase{"DependsOnItself", configOf(L"New", L"", 0x10, 3, kBinary, {L"new"}),
                   os::ERROR_CIRCULAR_DEPENDENCY}),
    [](const auto& info) { return std::string(info.param.label); });

// A depends on B and B on C, so C depending on "a" would close a loop. The lower-case spelling
// shows dependency names match case-blind.
TEST_F(ServiceTable, ADependencyCircleThroughOthersIsRefused) {
  create(L"A", kBinary, {L"B"});
  create(L"B", kBinary, {L"C"});
  os::Service service;
  EXPECT_EQ(os::Service::create(manager_, configOf(L"C", L"", 0x10, 3, kBinary, {L"a"}),
                                os::SERVICE_ALL_ACCESS, service),
            os::ERROR_CIRCULAR_DEPENDENCY);
  // The refused service must not be left half-created.
  EXPECT_EQ(os::Service::open(manager_, L"C", os::SERVICE_ALL_ACCESS, service), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServiceTable, CreatingNeedsTheCreateRightOfTheManager) {
  os::ServiceManager connectOnly;
  ASSERT_EQ(os::ServiceManager::open(os::SC_MANAGER_CONNECT, connectOnly), ERROR_SUCCESS);
  os::Service service;
  // A manager opened with only the connect right cannot create.
  EXPECT_EQ(os::Service::create(connectOnly, configOf(L"New", L"", 0x10, 3, kBinary),
                                os::SERVICE_ALL_ACCESS, service),
            ERROR_ACCESS_DENIED);
  os::ServiceManager generic;
  ASSERT_EQ(os::ServiceManager::open(os::GENERIC_WRITE, generic), ERROR_SUCCESS);
  // A generic write right on the manager is enough to create.
  EXPECT_EQ(os::Service::create(generic, configOf(L"New", L"", 0x10, 3, kBinary),
                                os::SERVICE_ALL_ACCESS, service),
            ERROR_SUCCESS);
}

// One access check: the right to open with, the call to make through a function pointer, and the
// code expected.
struct AccessCase {
  const char* label;
  DWORD access;
  DWORD (*operation)(const os::Service&);
  DWORD expected;
};

class ServiceAccess : public ServiceFixture, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(ServiceAccess, IsCheckedAsOnWindows) {
  create(L"Guarded", kBinary);
  // create() makes the service with full access; it is reopened here with only the case's rights.
  os::Service service = open(L"Guarded", GetParam().access);
  EXPECT_EQ(GetParam().operation(service), GetParam().expected);
}

DWORD queryStatus(const os::Service& s) {
  os::ServiceStatus status;
  return s.queryStatus(status);
}
DWORD queryConfig(const os::Service& s) {
  os::ServiceConfig config;
  return s.queryConfig(config);
}
DWORD stop(const os::Service& s) {
  os::ServiceStatus status;
  return s.control(os::SERVICE_CONTROL_STOP, status);
}
DWORD userControl(const os::Service& s) {
  os::ServiceStatus status;
  // The case named UserControlWithout expects this code to be denied to a handle that holds only
  // SERVICE_STOP.
  return s.control(200, status);
}
DWORD start(const os::Service& s) { return s.start(); }
DWORD remove(const os::Service& s) { return s.remove(); }
// The cases show that a restart action needs SERVICE_START besides SERVICE_CHANGE_CONFIG.
DWORD restartAction(const os::Service& s) {
  os::ServiceFailureActionsChange change;
  change.actions = std::vector<os::ServiceAction>{{os::SC_ACTION_RESTART, 1000}};
  return s.changeFailureActions(change);
}
DWORD enumerate(const os::Service& s) {
  DWORD needed = 0, returned = 0;
  // Asks with no buffer. With the right, success is expected, as a new service has no dependents
  // to return.
  return s.enumDependents(os::SERVICE_STATE_ALL, nullptr, 0, needed, returned);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceAccess,
    ::testing::Values(
        AccessCase{"QueryStatusWithout", os::SERVICE_QUERY_CONFIG, queryStatus, ERROR_ACCESS_DENIED},
        AccessCase{"QueryStatusWith", os::SERVICE_QUERY_STATUS, queryStatus, ERROR_SUCCESS},
        AccessCase{"QueryStatusGenericRead", os::GENERIC_READ, queryStatus, ERROR_SUCCESS},
        AccessCase{"QueryConfigWithout", os::SERVICE_QUERY_STATUS, queryConfig, ERROR_ACCESS_DENIED},
        AccessCase{"StopWithout", os::SERVICE_QUERY_STATUS, stop, ERROR_ACCESS_DENIED},
        AccessCase{"StopWithStoppedService", os::SERVICE_STOP, stop, ERROR_SERVICE_NOT_ACTIVE},
        AccessCase{"UserControlWithout", os::SERVICE_STOP, userControl, ERROR_ACCESS_DENIED},
        AccessCase{"StartWithout", os::SERVICE_STOP, start, ERROR_ACCESS_DENIED},
        AccessCase{"DeleteWithout", os::SERVICE_ALL_ACCESS & ~os::DELETE, remove, ERROR_ACCESS_DENIED},
        AccessCase{"RestartActionNeedsStart", os::SERVICE_CHANGE_CONFIG, restartAction, ERROR_ACCESS_DENIED},
        AccessCase{"RestartActionWithStart", os::SERVICE_CHANGE_CONFIG | os::SERVICE_START,
                   restartAction, ERROR_SUCCESS},
        AccessCase{"EnumerateWithout", os::SERVICE_QUERY_STATUS, enumerate, ERROR_ACCESS_DENIED},
        AccessCase{"EnumerateWith", os::SERVICE_ENUMERATE_DEPENDENTS, enumerate, ERROR_SUCCESS}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ServiceTable, FailureActionsAreStoredAndChangedPartly) {
  os::Service service = create(L"Failing", kBinary);
  os::ServiceFailureActions actions;
  ASSERT_EQ(service.queryFailureActions(actions), ERROR_SUCCESS);
  // A new service has no failure actions and a zero reset period.
  EXPECT_EQ(actions.resetPeriodSeconds, 0u);
  EXPECT_TRUE(actions.actions.empty());

  os::ServiceFailureActionsChange change;
  change.resetPeriodSeconds = 86400;
  // Three restart actions, each with a 60000 ms delay, and a one-day reset period in seconds.
  change.actions = std::vector<os::ServiceAction>(3, {os::SC_ACTION_RESTART, 60000});
  ASSERT_EQ(service.changeFailureActions(change), ERROR_SUCCESS);
  // Read back through a fresh handle under a different case, so the values come from the stored
  // record and not the handle.
  ASSERT_EQ(open(L"failing").queryFailureActions(actions), ERROR_SUCCESS);
  EXPECT_EQ(actions.resetPeriodSeconds, 86400u);
  EXPECT_EQ(actions.actions, change.actions);
  EXPECT_EQ(actions.rebootMessage, L"");
  EXPECT_EQ(actions.command, L"");

  // Without actions, the reset period and the actions stay; texts change only when given.
  os::ServiceFailureActionsChange texts;
  // Ignored, because this change gives no actions; only the reboot message changes.
  texts.resetPeriodSeconds = 5;
  texts.rebootMessage = L"Rebooting\nsoon 100%";
  ASSERT_EQ(service.changeFailureActions(texts), ERROR_SUCCESS);
  ASSERT_EQ(service.queryFailureActions(actions), ERROR_SUCCESS);
  EXPECT_EQ(actions.resetPeriodSeconds, 86400u);
  EXPECT_EQ(actions.actions.size(), 3u);
  // The line feed and percent sign in the message are kept as given.
  EXPECT_EQ(actions.rebootMessage, L"Rebooting\nsoon 100%");

  // An empty list removes the actions.
  os::ServiceFailureActionsChange none;
  none.actions = std::vector<os::ServiceAction>{};
  ASSERT_EQ(service.changeFailureActions(none), ERROR_SUCCESS);
  ASSERT_EQ(service.queryFailureActions(actions), ERROR_SUCCESS);
  EXPECT_TRUE(actions.actions.empty());
  // Removing the actions also resets the reset period to 0.
  EXPECT_EQ(actions.resetPeriodSeconds, 0u);

  os::ServiceFailureActionsChange bad;
  bad.actions = std::vector<os::ServiceAction>{{7, 0}};
  // An unknown action type is refused.
  EXPECT_EQ(service.changeFailureActions(bad), ERROR_INVALID_PARAMETER);
}

TEST_F(ServiceTable, DeletingAStoppedServiceRemovesItAtOnce) {
  os::Service service = create(L"Short Lived", kBinary);
  ASSERT_EQ(service.remove(), ERROR_SUCCESS);
  os::Service again;
  EXPECT_EQ(os::Service::open(manager_, L"Short Lived", os::SERVICE_ALL_ACCESS, again),
            ERROR_SERVICE_DOES_NOT_EXIST);
  // The old handle still answers as a stopped service, and refuses what needs the record.
  os::ServiceStatus status;
  ASSERT_EQ(service.queryStatus(status), ERROR_SUCCESS);
  EXPECT_EQ(status.dwCurrentState, os::SERVICE_STOPPED);
  // The old handle still reaches the deleted record, so calls that need it report
  // ERROR_SERVICE_MARKED_FOR_DELETE.
  EXPECT_EQ(service.remove(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(service.start(), ERROR_SERVICE_MARKED_FOR_DELETE);
  // The name is free again, and the old handle does not reach the new service.
  os::Service successor = create(L"short lived", kBinary);
  EXPECT_EQ(service.remove(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(successor.name(), L"short lived");
}

TEST_F(ServiceTable, TheServicesRegistryKeyComesAndGoesWithIt) {
  const std::wstring path = L"SYSTEM\\CurrentControlSet\\Services\\Keyed";
  os::Service service = create(L"Keyed", kBinary, {L"Base", L"+Group"});
  os::RegistryKey key;
  ASSERT_EQ(os::RegistryKey::open(os::RegRoot::LocalMachine, path, os::KEY_READ, key), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // A null buffer reads only the value's type and size.
  ASSERT_EQ(key.queryValue(L"ImagePath", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  std::wstring text;
  EXPECT_EQ(key.queryString(L"ImagePath", text), ERROR_SUCCESS);
  EXPECT_EQ(text, kBinary);
  DWORD start = 0;
  EXPECT_EQ(key.queryDword(L"Start", start), ERROR_SUCCESS);
  // create() makes demand-start services, and the Start value reflects that.
  EXPECT_EQ(start, os::SERVICE_DEMAND_START);
  std::vector<std::wstring> dependencies;
  EXPECT_EQ(key.queryMultiString(L"DependOnService", dependencies), ERROR_SUCCESS);
  // Plain names go to DependOnService, and "+" entries go to DependOnGroup with the prefix
  // stripped.
  EXPECT_EQ(dependencies, std::vector<std::wstring>{L"Base"});
  EXPECT_EQ(key.queryMultiString(L"DependOnGroup", dependencies), ERROR_SUCCESS);
  EXPECT_EQ(dependencies, std::vector<std::wstring>{L"Group"});
  key.close();

  // The service's own settings below it go when the service goes.
  os::RegistryKey parameters;
  // Adds a subkey of the service's own under its key, to show that deletion takes the whole tree.
  ASSERT_EQ(os::RegistryKey::create(os::RegRoot::LocalMachine, path + L"\\Parameters", os::KEY_ALL_ACCESS,
                                    parameters),
            ERROR_SUCCESS);
  ASSERT_EQ(parameters.setDword(L"TraceLevel", 1), ERROR_SUCCESS);
  parameters.close();
  ASSERT_EQ(service.remove(), ERROR_SUCCESS);
  // After the stopped service is removed, its key and the Parameters subkey are gone.
  EXPECT_EQ(os::RegistryKey::open(os::RegRoot::LocalMachine, path, os::KEY_READ, key), ERROR_FILE_NOT_FOUND);
}

}  // namespace
