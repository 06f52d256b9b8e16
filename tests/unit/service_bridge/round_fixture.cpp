/*
 * Runs each round test in a child run of the test program, linked or copied into Program Files
 * under a temporary machine root, so that install-relative paths resolve into a fresh install. The
 * parent sets an environment variable only while starting the child, and the fixture's SetUp skips
 * any test that does not see it. Inside the child, SetUp resets the worker singleton's state,
 * copies a fake ImageMatchLib beside the program and empties its script. The helpers read the
 * fake's ".calls" file, one call per line with tab-separated key=value fields. TearDown shuts the
 * modem stack down, in a fixed order, only if startModem ran.
 */
#include "tests/unit/service_bridge/round_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/text_conversion.h"
#include "os/file.h"
#include "os/library.h"
#include "os/machine.h"
#include "os/mbn.h"
#include "os/process.h"
#include "os/registry.h"
#include "service/flash/file_io.h"
#include "service/mbim/mbim_layer.h"
#include "service/modem/nvm_sync_poller.h"
#include "service/registry/registry.h"
#include "service/worker/install_root.h"
#include "service/worker/skerry_svc_work.h"
#include "tests/support/machine_root.h"

namespace fs = std::filesystem;

namespace skerry::test {

namespace {

constexpr char kInsideVariable[] = "SKERRY_BRIDGE_ROUND_CHILD";
constexpr char kScriptName[] = "fake_imagematch.script";
constexpr char kLibraryName[] = "ImageMatchLib.so";

// The child is recognised by this variable holding exactly "1".
bool insideInstall() { return os::environmentVariable(kInsideVariable) == "1"; }

// The running program's folder, as a host path. Inside the child it lies in the temporary install,
// which is where the fake library and its script are placed.
std::string programFolderHost() {
  return fs::path(os::hostPath(os::currentExecutablePath())).parent_path().string();
}

std::string scriptHost() { return programFolderHost() + "/" + kScriptName; }

// A hard link where the file system allows one (the test program is large), else a copy.
void linkOrCopy(const fs::path& from, const fs::path& to) {
  std::error_code error;
  // The error_code overload keeps a failed link from throwing, so the code falls back to a copy.
  fs::create_hard_link(from, to, error);
  if (error) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

}  // namespace

void runRoundInFreshInstall(const char* testName) {
  // The child's filter names the test within the RoundInInstall suite.
  runInFreshInstall(std::string("RoundInInstall.") + testName);
}

void runInFreshInstall(const std::string& childTest) {
  // The machine root stays alive for the whole child run.
  TempMachineRoot machine;
  const fs::path programFolder = machine.hostPath("drive_c/Program Files/Skerry/round/bin");
  fs::create_directories(programFolder);
  const fs::path self = os::hostPath(os::currentExecutablePath());
  const fs::path program = programFolder / self.filename();
  linkOrCopy(self, program);

  // The variable is set only around the start, so the child inherits it. It is cleared before the
  // assertion, so a failed start does not leave it set in the parent.
  os::setEnvironmentVariable(kInsideVariable, "1");
  os::ProcessStartInfo info;
  info.path = os::windowsPath(program.string());
  info.arguments = {L"--gtest_filter=" + text::utf8ToWide(childTest)};
  os::Process child;
  const DWORD started = os::Process::start(info, child);
  os::setEnvironmentVariable(kInsideVariable, nullptr);
  ASSERT_EQ(started, ERROR_SUCCESS);
  // The parent waits up to 110 seconds of real time, then ends the child and fails the test.
  if (child.wait(110000) != WAIT_OBJECT_0) {
    child.terminate(1);
    FAIL() << "the round test did not end";
  }
  // The code starts as STILL_ACTIVE, so an exit code that cannot be read never counts as success.
  DWORD code = os::STILL_ACTIVE;
  child.exitCode(code);
  EXPECT_EQ(code, 0u) << childTest << " failed in its install (its output is above)";
}

void setRegistryDword(const wchar_t* key, const wchar_t* name, DWORD value) {
  os::RegistryKey handle;
  ASSERT_EQ(os::RegistryKey::create(os::RegRoot::LocalMachine, key, os::KEY_ALL_ACCESS, handle), ERROR_SUCCESS);
  ASSERT_EQ(handle.setDword(name, value), ERROR_SUCCESS);
}

void RoundInInstall::SetUp() {
  if (!insideInstall()) GTEST_SKIP() << "runs in a temporary install, started by its parent test";
  // inside_ lets TearDown do nothing for a test that was skipped.
  inside_ = true;
  // A scale of 0.01 shortens the round's waits for the rest of the test.
  clock_ = std::make_unique<ScaledClock>(0.01);
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  worker->initGlobalEvents();
  // Most rounds have no BIOS SAR table to wait for; the tests of that wait set it back.
  worker->m_bNeedBiosSarTrigger.store(false);
  // The firmware update record is reset to its initial values so that each test starts from the
  // same state.
  CFileIo::getInstance()->modifyFwUpdateInfo([](FwUpdateInfo& info) { info = CFileIo::initialFwUpdateInfo(); });
  ASSERT_EQ(Registry::setRegistryNvmCheck(2), ERROR_SUCCESS);
  installLibrary("fake_imagematch");
  writeScript("");
  clearCalls();
}

void RoundInInstall::TearDown() {
  if (!inside_) return;
  // Polling is stopped and allowed to go idle before the MBIM interface is torn down. After a
  // second idle wait the stop flag is reset, and only then are the MBN backend and the modem
  // stopped.
  if (modemStarted_) {
    stopNvmSyncPolling();
    EXPECT_TRUE(waitNvmSyncPollingIdle(60000));
    DeInitRegisterMBIMInterface();
    EXPECT_TRUE(waitNvmSyncPollingIdle(60000));
    resetNvmSyncPollingStop();
    os::mbn::shutdownPlatformBackend();
    modem_.stop();
  }
  SkerrySvcWork::getInstance()->deinitGlobalEvents();
}

void RoundInInstall::installLibrary(const std::string& target) {
  // The chosen variant of the fake overwrites any library already beside the program.
  const fs::path from = fs::path(SKERRY_FAKE_IMAGEMATCH_ROOT) / target / kLibraryName;
  fs::copy_file(from, fs::path(programFolderHost()) / kLibraryName, fs::copy_options::overwrite_existing);
}

void RoundInInstall::removeLibrary() { fs::remove(fs::path(programFolderHost()) / kLibraryName); }

void RoundInInstall::writeScript(const std::string& text) { writeTextFile(scriptHost(), text); }

std::vector<LibraryCall> RoundInInstall::calls() {
  std::vector<LibraryCall> out;
  // A missing .calls file yields an empty list.
  std::ifstream in(scriptHost() + ".calls");
  std::string line;
  while (std::getline(in, line)) {
    LibraryCall call;
    std::istringstream fields(line);
    std::string field;
    std::getline(fields, call.name, '\t');
    while (std::getline(fields, field, '\t')) {
      const std::size_t equals = field.find('=');
      // Fields without '=' are dropped, and a repeated key keeps its last value.
      if (equals != std::string::npos) call.fields[field.substr(0, equals)] = field.substr(equals + 1);
    }
    out.push_back(call);
  }
  return out;
}

std::vector<LibraryCall> RoundInInstall::calls(const std::string& name) {
  std::vector<LibraryCall> out;
  for (const LibraryCall& call : calls())
    if (call.name == name) out.push_back(call);
  return out;
}

// Removing the file starts a new record; the next library call creates it again.
void RoundInInstall::clearCalls() { fs::remove(scriptHost() + ".calls"); }

void RoundInInstall::setModes(int fwMode, int sarMode) {
  CFileIo::getInstance()->setFwUpdateMode(fwMode);
  CFileIo::getInstance()->setSarAntUpdateMode(sarMode);
}

FwUpdateInfo RoundInInstall::record() { return CFileIo::getInstance()->getFwUpdateInfo(); }

// Vendor services must be installed before the modem starts. The MBIM interface is then
// registered, and the test proceeds only once NVM sync polling has gone idle.
void RoundInInstall::startModem(const sim::ModemState& state) {
  sim::vendor::installVendorServices(modem_, model_);
  ASSERT_EQ(modem_.start(state), ERROR_SUCCESS);
  modemStarted_ = true;
  ASSERT_EQ(InitRegisterMBIMInterface(), S_OK);
  ASSERT_EQ(CheckMbimInterfaceConnected(), 1);
  ASSERT_TRUE(waitNvmSyncPollingIdle(60000));
}

std::string RoundInInstall::installHost(const std::string& relative) {
  // Relative paths use backslashes and are resolved against the install root before being mapped
  // to the host.
  return os::hostPath(installPath(text::utf8ToWide(relative).c_str()));
}

}  // namespace skerry::test
