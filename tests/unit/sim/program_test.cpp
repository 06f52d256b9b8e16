// The program against the real simulator process: `run`, the control command, `--help`.
#include <gtest/gtest.h>

#include <atomic>

#include "common/text_conversion.h"
#include "os/device.h"
#include "os/machine_state.h"
#include "os/mbim/device_identity.h"
#include "os/pipe.h"
#include "os/process.h"
#include "sim/control.h"
#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"
#include "os/console_control.h"
#include "tests/unit/sim/mbim_test_client.h"

namespace skerry::test {
namespace {

// exitCode starts non-zero, so a run that never started cannot pass a check for exit code 0.
struct SimRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;
  std::string err;
};

std::wstring widen(const std::string& s) { return text::utf8ToWide(s); }

// Runs "skerry-modem-sim ARGS..." to its end, its output captured through --stdout/--stderr.
SimRun runSim(const TempMachineRoot& root, const std::vector<std::string>& args) {
  // A process-wide counter gives each run its own output files, for example sim-run-0.out and then
  // sim-run-1.out, so runs within one root do not overwrite each other.
  static std::atomic<int> counter{0};
  const std::string base = root.hostPath("sim-run-" + std::to_string(counter++));
  os::ProcessStartInfo info;
  info.path = widen(builtBinary("skerry-modem-sim"));
  // Output goes to files named after base; they are read only after the process has ended.
  info.arguments = {L"--stdout", widen(base + ".out"), L"--stderr", widen(base + ".err")};
  for (const std::string& a : args) info.arguments.push_back(widen(a));
  SimRun run;
  os::Process process;
  // A start failure is recorded and the run is returned with its initial exit code and empty
  // output.
  if (os::Process::start(info, process) != ERROR_SUCCESS) {
    ADD_FAILURE() << "skerry-modem-sim did not start";
    return run;
  }
  // A run that outlives 60000 ms is terminated with code 1 and given 10000 ms more. Its exit code
  // is read after that.
  if (process.wait(60000) != WAIT_OBJECT_0) {
    process.terminate(1);
    process.wait(10000);
    ADD_FAILURE() << "skerry-modem-sim did not end within a minute";
  }
  process.exitCode(run.exitCode);
  run.out = readTextFile(base + ".out");
  run.err = readTextFile(base + ".err");
  return run;
}

// Returns the rest of the first line that begins with prefix. For example, "imei: " on the line
// "imei: 490154203237518" gives 490154203237518. It returns "<missing>" when no line matches, and
// a last line without a newline is still checked.
std::string lineStarting(const std::string& text, const std::string& prefix) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // rfind starting at position 0 can only match at the start of the line.
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    at = end + 1;
  }
  return "<missing>";
}

class SimProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The status checks below read this scenario back: the IMEI and the searching register state.
    writeTextFile(root_.hostPath("scenario.ini"),
                  "[device]\nimei = 490154203237518\n[register]\nstate = searching\n");
    os::ProcessStartInfo info;
    info.path = widen(builtBinary("skerry-modem-sim"));
    info.arguments = {L"--stdout", widen(root_.hostPath("run.out")), L"--stderr", widen(root_.hostPath("run.err")),
                      L"run", L"--scenario", widen(root_.hostPath("scenario.ini"))};
    ASSERT_EQ(os::Process::start(info, process_), ERROR_SUCCESS);
    // The control pipe appearing marks the simulator as ready to take ctl commands. If it never
    // appears, the run's stderr is shown.
    ASSERT_EQ(os::waitNamedPipe(sim::kControlPipeName, 30000), ERROR_SUCCESS) << readTextFile(root_.hostPath("run.err"));
  }

  void TearDown() override {
    if (!process_.valid()) return;
    // A simulator that is still running is asked through ctl stop to end by itself first, and is
    // terminated only if it is still running after 30000 ms.
    if (process_.wait(0) != WAIT_OBJECT_0) {
      runSim(root_, {"ctl", "stop"});
      if (process_.wait(30000) != WAIT_OBJECT_0) process_.terminate(1);
    }
  }

  std::string node() {
    // Asks the running simulator which node it serves, through ctl status.
    const SimRun status = runSim(root_, {"ctl", "status"});
    return lineStarting(status.out, "node: ");
  }

  TempMachineRoot root_;
  os::Process process_;
};

TEST_F(SimProgramTest, RunsTheScenarioAndReportsItsStatus) {
  const SimRun status = runSim(root_, {"ctl", "status"});
  EXPECT_EQ(status.exitCode, 0u) << status.err;
  EXPECT_EQ(lineStarting(status.out, "imei: "), "490154203237518");
  // The register line is the state name followed by the provider id; the scenario set only the
  // state.
  EXPECT_EQ(lineStarting(status.out, "register: "), "searching 310410");
  EXPECT_EQ(lineStarting(status.out, "open: "), "no");
  // The node it names is the one the machine root's control interface leads to.
  std::vector<os::DeviceInterface> all;
  os::readDeviceInterfaces(all);
  // Relies on readDeviceInterfaces listing exactly two interfaces, with the control one second.
  // Both ctl status and the run's own stdout must name its node.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].hostNode, lineStarting(status.out, "node: "));
  EXPECT_EQ(lineStarting(readTextFile(root_.hostPath("run.out")), "node: "), all[1].hostNode);
}

TEST_F(SimProgramTest, ControlCommandsChangeWhatAClientSees) {
  MbimTestClient client;
  ASSERT_EQ(client.open(node()), ERROR_SUCCESS);
  // Indications are only sent while a session is open, so OPEN comes before any ctl change.
  ASSERT_TRUE(client.openSession());

  SimRun r = runSim(root_, {"ctl", "register", "roaming", "262", "01"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  // The control reply says whether an indication went out; here it did, because a session is open.
  EXPECT_EQ(r.out, "register roaming, indicated\n");
  auto ind = client.indication();
  ASSERT_TRUE(ind);
  mbim::RegistrationState reg;
  ASSERT_TRUE(mbim::decodeRegistrationState(ind->payload, reg));
  EXPECT_EQ(reg.registerState, mbim::RegisterState::Roaming);
  // The MCC and MNC given on the command line, 262 and 01, come back as provider id 26201.
  EXPECT_EQ(reg.providerId, "26201");

  r = runSim(root_, {"ctl", "sim", "remove"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  ind = client.indication();
  ASSERT_TRUE(ind);
  EXPECT_EQ(ind->cid, mbim::cid::kSubscriberReadyStatus);

  r = runSim(root_, {"ctl", "radio", "off"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  ind = client.indication();
  ASSERT_TRUE(ind);
  EXPECT_EQ(ind->cid, mbim::cid::kRadioState);
  auto radio = client.query(mbim::cid::kRadioState);
  ASSERT_TRUE(radio);
  mbim::RadioState rs;
  ASSERT_TRUE(mbim::decodeRadioState(radio->payload, rs));
  EXPECT_EQ(rs.swRadioState, mbim::RadioSwitch::Off);

  // The hex payload may contain spaces: "0102 0304" becomes the bytes 1, 2, 3, 4.
  r = runSim(root_, {"ctl", "indicate", "{a289cc33-bcbb-8b4f-b6b0-133ec2aae6df}", "11", "0102 0304"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  ind = client.indication();
  ASSERT_TRUE(ind);
  EXPECT_EQ(ind->cid, 11u);
  EXPECT_EQ(ind->payload, (mbim::Bytes{1, 2, 3, 4}));

  // A vendor service the client has not subscribed to: not sent, and said so.
  r = runSim(root_, {"ctl", "reboot-indicate", "0xBFFFFFFF", "0x7FFFFFFF"});
  // Exit 1 with "not sent" on stderr marks a valid request that could not be delivered. The usage
  // errors below exit 2 instead.
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_NE(r.err.find("not sent"), std::string::npos);

  // The fault answers the next command with the given status instead of running it, so the
  // DeviceCaps query below comes back failed.
  r = runSim(root_, {"ctl", "fault", "fail", "--status", "2"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  auto failed = client.query(mbim::cid::kDeviceCaps);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, mbim::status::kFailure);

  r = runSim(root_, {"ctl", "fault", "drop"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  // After the drop fault the query gets no answer and both device interfaces are gone; ctl attach
  // brings the two back.
  EXPECT_FALSE(client.query(mbim::cid::kDeviceCaps));
  std::vector<os::DeviceInterface> all;
  os::readDeviceInterfaces(all);
  EXPECT_TRUE(all.empty());
  r = runSim(root_, {"ctl", "attach"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  os::readDeviceInterfaces(all);
  EXPECT_EQ(all.size(), 2u);
}

TEST_F(SimProgramTest, TheProgramServesTheVendorVerbsAndTheCommandListing) {
  // These vendor verbs change state that only ctl status shows, so each one is checked through the
  // status lines below.
  SimRun r = runSim(root_, {"ctl", "package", "md=MD.81600.0000.00.30.00.01", "cur_carrier_id=3"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  r = runSim(root_, {"ctl", "rat", "6"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  r = runSim(root_, {"ctl", "provisioning-iccid", "89014103211118510720"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  const SimRun status = runSim(root_, {"ctl", "status"});
  EXPECT_EQ(lineStarting(status.out, "rat: "), "6");
  EXPECT_EQ(lineStarting(status.out, "provisioning-iccid: "), "89014103211118510720");
  EXPECT_EQ(lineStarting(status.out, "carrier: "), "cur 3 lock 0 lock_mode 0 auto_mode 1");
  EXPECT_NE(lineStarting(status.out, "package: ").find("md MD.81600.0000.00.30.00.01"), std::string::npos);
  EXPECT_EQ(lineStarting(status.out, "cxp: "), "0");

  MbimTestClient client;
  ASSERT_EQ(client.open(node()), ERROR_SUCCESS);
  ASSERT_TRUE(client.openSession());
  ASSERT_TRUE(client.query(mbim::cid::kDeviceCaps));
  // The listing has one line per command the client sent, giving type, service UUID and CID. Only
  // the DeviceCaps query appears; the session OPEN does not.
  const SimRun listing = runSim(root_, {"ctl", "commands"});
  EXPECT_EQ(listing.exitCode, 0u) << listing.err;
  EXPECT_EQ(listing.out, "query " + mbim::formatUuid(mbim::kUuidBasicConnect) + " " +
                             std::to_string(mbim::cid::kDeviceCaps) + "\n");
}

TEST_F(SimProgramTest, BadControlCommandsAreUsageErrors) {
  // Each case lacks an argument, has a bad value or uses an unknown verb. Every one must exit 2
  // and print the ctl usage.
  const std::vector<std::vector<std::string>> bad = {
      {"ctl", "sim"},
      {"ctl", "sim", "shake"},
      {"ctl", "register", "orbiting"},
      {"ctl", "register", "home", "31", "410"},
      {"ctl", "radio", "dim"},
      {"ctl", "indicate", "not-a-uuid", "1", "00"},
      {"ctl", "indicate", "{a289cc33-bcbb-8b4f-b6b0-133ec2aae6df}", "1", "0g"},
      {"ctl", "fault", "explode"},
      {"ctl", "fault", "delay", "--ms"},
      {"ctl", "frobnicate"},
  };
  for (const auto& args : bad) {
    const SimRun r = runSim(root_, args);
    EXPECT_EQ(r.exitCode, 2u) << args[1];
    EXPECT_NE(r.err.find("Usage: skerry-modem-sim ctl"), std::string::npos) << args[1];
  }
}

TEST_F(SimProgramTest, StopEndsTheProgramAndTakesTheModemAway) {
  const SimRun r = runSim(root_, {"ctl", "stop"});
  EXPECT_EQ(r.exitCode, 0u);
  // ctl stop returns at once with 0. The run process then ends by itself with code 0 and leaves no
  // device interfaces.
  ASSERT_EQ(process_.wait(30000), WAIT_OBJECT_0);
  DWORD code = 1;
  process_.exitCode(code);
  EXPECT_EQ(code, 0u);
  std::vector<os::DeviceInterface> all;
  os::readDeviceInterfaces(all);
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(runSim(root_, {"ctl", "status"}).exitCode, 1u);  // nobody to ask
}

TEST_F(SimProgramTest, ForgetSessionAnswersNotOpenedUntilTheClientOpensAgain) {
  MbimTestClient client;
  ASSERT_EQ(client.open(node()), ERROR_SUCCESS);
  ASSERT_TRUE(client.openSession());
  const SimRun r = runSim(root_, {"ctl", "forget-session"});
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(r.out, "session forgotten\n");
  // After forget-session the simulator answers as if no session were open, although the same
  // client still holds the node.
  EXPECT_TRUE(client.refusedAsNotOpened());
  ASSERT_TRUE(client.openSession());
  auto caps = client.query(mbim::cid::kDeviceCaps);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->status, mbim::status::kSuccess);
}

TEST_F(SimProgramTest, ATerminationSignalCleansUpLikeStop) {
  ASSERT_TRUE(os::GenerateConsoleCtrlEvent(os::CTRL_CLOSE_EVENT, process_.pid()));  // SIGTERM
  ASSERT_EQ(process_.wait(30000), WAIT_OBJECT_0);
  DWORD code = 1;
  process_.exitCode(code);
  EXPECT_EQ(code, 0u);
  // A close event must leave the same state as ctl stop: exit code 0, no interfaces, and no
  // simulator answering ctl.
  std::vector<os::DeviceInterface> all;
  os::readDeviceInterfaces(all);
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(runSim(root_, {"ctl", "status"}).exitCode, 1u);  // nobody to ask, nothing left behind
}

TEST(SimProgram, HelpAndUsage) {
  TempMachineRoot root;
  SimRun r = runSim(root, {"--help"});
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("Usage: skerry-modem-sim"), std::string::npos);
  r = runSim(root, {"run", "--help"});
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("Usage: skerry-modem-sim run"), std::string::npos);
  r = runSim(root, {"ctl", "--help"});
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(r.out.find("fault fail|delay|duplicate|late|drop"), std::string::npos);
  // No arguments at all is a usage error, exit 2.
  r = runSim(root, {});
  EXPECT_EQ(r.exitCode, 2u);
  // Without a running simulator, ctl status exits 1 rather than 2: the command is valid, but
  // nothing answers it.
  r = runSim(root, {"ctl", "status"});
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_NE(r.err.find("no simulator runs"), std::string::npos);
  writeTextFile(root.hostPath("bad.ini"), "[radio]\nsw = dim\n");
  // A bad scenario makes run exit 2, with an error that names the line and the key.
  r = runSim(root, {"run", "--scenario", root.hostPath("bad.ini")});
  EXPECT_EQ(r.exitCode, 2u);
  EXPECT_NE(r.err.find("line 2: bad value for radio.sw"), std::string::npos);
}

}  // namespace
}  // namespace skerry::test
