// A program started for a session's user gets that user's identity, profile and session
// variables over the service's environment, never the service's own HOME or USER.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "os/process.h"
#include "os/session.h"
#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"
#include "tests/unit/os_process/scoped_variable.h"

namespace {

using skerry::test::ScopedVariable;
using skerry::test::TempInstall;
using skerry::test::TempMachineRoot;

// Used for real waits; this file sets up no ScaledClock.
constexpr DWORD kEndsSoonMs = 10000;
// The console session; logOn marks a session as console only when its id is this one.
constexpr std::uint32_t kSession = 3;

// Filled from fields 0, 5 and 6 of a passwd line: login name, home folder and shell.
struct Account {
  std::string name;
  std::string home;
  std::string shell;
};

// The account as the host's account file lists it: "nobody" when this test runs as root (so the
// program really runs as another user), else our own.
Account sessionAccount() {
  // ownUid stays 0 if processUserId fails, and then the search looks for "nobody" as it does under
  // root.
  std::uint32_t ownUid = 0;
  EXPECT_TRUE(os::processUserId(os::currentProcessId(), ownUid));
  std::ifstream passwd("/etc/passwd");
  std::string line;
  while (std::getline(passwd, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
    // getline drops a trailing empty field, so a line whose shell is empty has six fields and is
    // skipped.
    if (fields.size() < 7) continue;
    const bool wanted = ownUid == 0 ? fields[0] == "nobody" : fields[2] == std::to_string(ownUid);
    if (wanted) return {fields[0], fields[5], fields[6]};
  }
  // An empty Account when no line matches; the fixture's SetUp then stops the test on its empty
  // name.
  return {};
}

void logOn(const std::string& user, std::vector<std::string> environment, std::uint32_t id = kSession) {
  os::SessionInfo session;
  session.id = id;
  session.userName = user;
  session.state = os::SessionState::Active;
  session.console = id == kSession;
  session.environment = std::move(environment);
  ASSERT_EQ(os::logonSession(session), ERROR_SUCCESS);
}

// Splits each entry at its first '=', so a value may hold more: "A=x=y" maps A to "x=y". A name
// met twice fails the test.
std::map<std::string, std::string> asMap(const std::vector<std::string>& block) {
  std::map<std::string, std::string> values;
  for (const std::string& entry : block) {
    const std::size_t equals = entry.find('=');
    EXPECT_NE(equals, std::string::npos) << entry;
    EXPECT_EQ(values.count(entry.substr(0, equals)), 0u) << "twice: " << entry;
    values[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return values;
}

// The service's own identity, profile and session, which must not reach the user's program.
class ServiceEnvironment {
 private:
  // The service-side values the tests look for: identity, profile and session variables that the
  // block must replace or drop, plus SKERRY_SERVICE_ONLY, which only an inheriting block keeps.
  ScopedVariable home_{"HOME", "/var/lib/skerry-service"};
  ScopedVariable user_{"USER", "skerry-service"};
  ScopedVariable logName_{"LOGNAME", "skerry-service"};
  ScopedVariable shell_{"SHELL", "/usr/sbin/skerry-nologin"};
  ScopedVariable config_{"XDG_CONFIG_HOME", "/var/lib/skerry-service/.config"};
  ScopedVariable display_{"DISPLAY", ":0"};
  ScopedVariable bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/skerry-service/bus"};
  ScopedVariable serviceOnly_{"SKERRY_SERVICE_ONLY", "kept"};
};

// DISPLAY here differs from the service's ":0", so the tests can tell whose value reached the
// block.
const std::vector<std::string> kSessionVariables = {"DISPLAY=:5", "XAUTHORITY=/run/user/5/xauth",
                                                    "XDG_RUNTIME_DIR=/run/user/5"};

// A machine whose console session belongs to a host account, seen from a service with its own
// identity.
class EnvironmentBlock : public testing::Test {
 protected:
  // Logs the account on as the console session before each test.
  void SetUp() override {
    ASSERT_FALSE(account.name.empty());
    logOn(account.name, kSessionVariables);
  }

  // Members are built in this order before SetUp, so the machine root and the service's variables
  // are in place when logOn and each test run.
  TempMachineRoot machine;
  ServiceEnvironment service;
  const Account account = sessionAccount();
};

TEST_F(EnvironmentBlock, TheUsersIdentityAndTheSessionsVariablesOverrideTheInheritedOnes) {
  std::vector<std::string> block;
  // true builds the block over the service's inherited environment.
  ASSERT_EQ(os::createEnvironmentBlock(kSession, block, true), ERROR_SUCCESS);
  std::map<std::string, std::string> values = asMap(block);
  const std::map<std::string, std::string> expected = {
      {"HOME", account.home}, {"USER", account.name}, {"LOGNAME", account.name}, {"USERNAME", account.name},
      {"SHELL", account.shell}, {"DISPLAY", ":5"}, {"XAUTHORITY", "/run/user/5/xauth"},
      {"XDG_RUNTIME_DIR", "/run/user/5"}, {"SKERRY_SERVICE_ONLY", "kept"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(values[name], value) << name;
  // The service's XDG_CONFIG_HOME and DBUS_SESSION_BUS_ADDRESS are dropped even when inheriting,
  // while SKERRY_MACHINE_ROOT is kept.
  EXPECT_EQ(values.count("XDG_CONFIG_HOME"), 0u);
  EXPECT_EQ(values.count("DBUS_SESSION_BUS_ADDRESS"), 0u);
  EXPECT_NE(values.count("SKERRY_MACHINE_ROOT"), 0u);

  // Without inheriting: only the user's and the session's own.
  ASSERT_EQ(os::createEnvironmentBlock(kSession, block, false), ERROR_SUCCESS);
  values = asMap(block);
  EXPECT_EQ(values.count("SKERRY_SERVICE_ONLY"), 0u);
  // SKERRY_MACHINE_ROOT too is only present when inheriting.
  EXPECT_EQ(values.count("SKERRY_MACHINE_ROOT"), 0u);
  for (const char* name : {"HOME", "USER", "LOGNAME", "USERNAME", "SHELL", "DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR"})
    EXPECT_EQ(values[name], expected.at(name)) << name;
}

TEST_F(EnvironmentBlock, TheSessionDecidesLastAndAnUnknownUserGetsItsNamesOnly) {
  // A user absent from the passwd file, logged on as another session that sets its own USERNAME
  // and HOME.
  logOn("no-such-user-of-skerry", {"USERNAME=Robert", "HOME=/home/robert"}, kSession + 1);
  std::vector<std::string> block;
  ASSERT_EQ(os::createEnvironmentBlock(kSession + 1, block, true), ERROR_SUCCESS);
  std::map<std::string, std::string> values = asMap(block);
  // USER and LOGNAME come from the session's user name. The session's own USERNAME and HOME win
  // over derived ones, and no SHELL can be found for an unknown user.
  EXPECT_EQ(values["USER"], "no-such-user-of-skerry");
  EXPECT_EQ(values["LOGNAME"], "no-such-user-of-skerry");
  EXPECT_EQ(values["USERNAME"], "Robert");
  EXPECT_EQ(values["HOME"], "/home/robert");
  EXPECT_EQ(values.count("SHELL"), 0u);

  // No session with this id was logged on, and the block still full from the call above is
  // emptied.
  EXPECT_EQ(os::createEnvironmentBlock(kSession + 2, block, true), ERROR_NO_SUCH_LOGON_SESSION);
  EXPECT_TRUE(block.empty());
  // The services session is refused as well.
  EXPECT_EQ(os::createEnvironmentBlock(os::kServicesSessionId, block, true), ERROR_NO_SUCH_LOGON_SESSION);
}

// What the notification app is started with: the block (inheriting the service's environment)
// and the session's user. The program checks each variable itself and answers by exit code.
TEST_F(EnvironmentBlock, AProgramStartedForTheSessionsUserSeesItsHomeAndUserAndKeepsTheServicesOwn) {
  // The installed stub is run as "env NAME VALUE" and exits 0 when the variable has that value.
  TempInstall install(machine, {"imagematch_tool_stub"});
  std::vector<std::string> block;
  ASSERT_EQ(os::createEnvironmentBlock(kSession, block, true), ERROR_SUCCESS);

  const std::pair<const char*, std::string> checks[] = {
      {"HOME", account.home},      {"USER", account.name}, {"LOGNAME", account.name},
      {"DISPLAY", ":5"},           {"SKERRY_SERVICE_ONLY", "kept"},
      {"DBUS_SESSION_BUS_ADDRESS", ""},
  };
  for (const auto& [name, value] : checks) {
    os::ProcessStartInfo info;
    info.path = install.programDir() + L"\\imagematch_tool_stub";
    // Widens the name one char per character, which suits these ASCII names.
    info.arguments = {L"env", std::wstring(name, name + std::char_traits<char>::length(name)),
                      std::wstring(value.begin(), value.end())};
    info.environment = block;
    // Starts the program as the session's account, not as the service.
    info.userName = account.name;
    os::Process process;
    ASSERT_EQ(os::Process::start(info, process), ERROR_SUCCESS) << name;
    ASSERT_EQ(process.wait(kEndsSoonMs), WAIT_OBJECT_0) << name;
    // Starts as STILL_ACTIVE so that an exit code left unfilled cannot pass as 0.
    DWORD code = os::STILL_ACTIVE;
    EXPECT_EQ(process.exitCode(code), ERROR_SUCCESS);
    EXPECT_EQ(code, 0u) << name << " is not " << value;
  }
}

}  // namespace
