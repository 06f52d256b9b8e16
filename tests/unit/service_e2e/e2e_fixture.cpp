/*
 * Implements the EndToEnd fixture and its HKEY_LOCAL_MACHINE helpers. The constructor installs the
 * vendor services on the simulated modem and then serves its control pipe. installAndStart must
 * come before the delivery and uninstall helpers, because they reach the programs through
 * install_. Each case then drives the service through registry writes, deliverFirmware or simCtl,
 * and watches the shared trace. Every trace wait is capped by one per-case deadline, budgetEnd_,
 * through waitEnd; the destructor ends any service process that remains.
 */
#include "tests/unit/service_e2e/e2e_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/text_conversion.h"
#include "os/process.h"
#include "os/registry.h"
#include "os/service.h"
#include "service/registry/registry_keys.h"
#include "tests/unit/tools/tool_runner.h"

namespace fs = std::filesystem;

namespace skerry::test {

namespace {

// The destructor kills the service process by this name, whatever state the case left.
constexpr wchar_t kServiceName[] = L"WWAN Skerry Service";
// installAndStart treats this line as proof that the main thread is running.
constexpr char kStarted[] = "SkerrySvcWork::startSkerryServiceWork : Thread: implementMainThread OK\n";

// A failed start is reported through EXPECT, but the output is still returned, so the caller's
// exit-code assert reports as well.
os::ProcessOutput runProgram(const std::string& hostProgram, const std::vector<std::wstring>& arguments) {
  os::ProcessStartInfo info;
  info.path = text::utf8ToWide(hostProgram);
  info.arguments = arguments;
  os::ProcessOutput output;
  EXPECT_EQ(os::runProcessCapturingOutput(info, 600000, output), ERROR_SUCCESS);
  return output;
}

}  // namespace

// create opens the key or makes it when it is missing; an ASSERT failure here only leaves the
// helper, and the calling test carries on.
void putDword(const wchar_t* subKey, const wchar_t* name, DWORD value) {
  os::RegistryKey key;
  ASSERT_EQ(os::RegistryKey::create(os::RegRoot::LocalMachine, subKey, os::KEY_ALL_ACCESS, key), ERROR_SUCCESS);
  ASSERT_EQ(key.setDword(name, value), ERROR_SUCCESS);
  key.flush();
}

void putText(const wchar_t* subKey, const wchar_t* name, const std::wstring& value) {
  os::RegistryKey key;
  ASSERT_EQ(os::RegistryKey::create(os::RegRoot::LocalMachine, subKey, os::KEY_ALL_ACCESS, key), ERROR_SUCCESS);
  ASSERT_EQ(key.setString(name, value), ERROR_SUCCESS);
  key.flush();
}

// Returns nullopt when either the key or the value cannot be read, so a comparison such as == 6u
// is simply false until the value exists.
std::optional<DWORD> readDword(const wchar_t* subKey, const wchar_t* name) {
  os::RegistryKey key;
  DWORD value = 0;
  if (os::RegistryKey::open(os::RegRoot::LocalMachine, subKey, os::KEY_READ, key) != ERROR_SUCCESS ||
      key.queryDword(name, value) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// The vendor services go onto the modem before the control server starts serving it.
EndToEnd::EndToEnd() {
  sim::vendor::installVendorServices(modem_.modem(), vendor_);
  EXPECT_EQ(modem_.started(), ERROR_SUCCESS);
  EXPECT_EQ(control_.start(modem_.modem(), os::Event(), vendor_), ERROR_SUCCESS);
}

EndToEnd::~EndToEnd() {
  // Whatever happened, no service process outlives the test.
  terminateServiceProcess(kServiceName);
  control_.stop();
}

// Passing false leaves ImageMatchLib.so out of the install. The Firmware folder is made before
// install, since deliverFirmware's copy lands in it.
void EndToEnd::installAndStart(bool withLibrary) {
  std::vector<std::string> files = {"SkerryService", "ModemSkerryNotification"};
  if (withLibrary) files.push_back("ImageMatchLib.so");
  install_.emplace(machine_, files);
  fs::create_directories(installRootHost() + "Firmware");
  const os::ProcessOutput installed = runProgram(install_->programHost("SkerryService"), {L"install"});
  ASSERT_EQ(installed.exitCode, 0u) << installed.out << installed.err;
  ASSERT_TRUE(waitForLine(kStarted)) << serviceLog();
  ASSERT_TRUE(modem_->waitForClientOpen(true, 60000)) << "the service never opened its MBIM session";
}

// Five waitFor attempts, not waitForLine, so a case that spent its budget still checks the stop;
// the log is then searched for sanitizer and runtime-error reports.
void EndToEnd::uninstall() {
  const os::ProcessOutput removed = runProgram(install_->programHost("SkerryService"), {L"uninstall"});
  EXPECT_NE(removed.out.find("Service removed successfully\n"), std::string::npos) << removed.out;
  // Outside the case's budget: the stop is checked even after a case used its waits up.
  bool stopped = false;
  for (int attempt = 0; attempt < 5 && !stopped; ++attempt)
    stopped = trace_.waitFor("SkerrySvcWork::stopSkerryServiceWork : --\n");
  EXPECT_TRUE(stopped);
  const std::string log = serviceLog();
  for (const char* report : {"Sanitizer", "runtime error:"}) EXPECT_EQ(log.find(report), std::string::npos) << log;
}

// Version "7" gives AP.7, MD.7, OP.7 and OEM.7; the path is fixed, so a second call overwrites the
// first package.
std::string EndToEnd::buildPackage(const std::string& version) {
  imagematch::StandardPackage standard;
  standard.apVer = "AP." + version;
  standard.mdVer = "MD." + version;
  standard.opVer = "OP." + version;
  standard.oemVer = "OEM." + version;
  imagematch::FwPackage package;
  package.v2 = standard.content();
  const std::string path = machine_.hostPath("incoming/FwPackage.flz");
  package.write(path);
  return path;
}

// Waiting for the watcher's line first means the registry change cannot come before the watcher is
// listening.
void EndToEnd::deliverFirmware(const std::string& hostPackage) {
  ASSERT_TRUE(waitForLine("Registry::monitorFwUpdateRegistryThread : WaitForSingleObject, wait registry to be changed...\n"));
  const ToolResult delivered = runTool(machine_, {L"deliver", L"firmware", text::utf8ToWide(hostPackage)});
  ASSERT_EQ(delivered.exitCode, 0u) << delivered.err;
  EXPECT_EQ(readTextFile(installRootHost() + "Firmware/FwPackage.flz"), readTextFile(hostPackage));
  EXPECT_TRUE(waitForLine("SkerrySvcWork::SetConditionEvent : SetEvent -> (1) FW_UPGRADE_EVENT_TRIGGER\n"));
}

void EndToEnd::modemCarries(const std::string& version) {
  const os::ProcessOutput set = simCtl({"package", "ap=AP." + version, "md=MD." + version, "oem_ota=OEM." + version,
                                        "op_ota=OP." + version});
  ASSERT_EQ(set.exitCode, 0u) << set.out << set.err;
}

os::ProcessOutput EndToEnd::simCtl(const std::vector<std::string>& args) {
  std::vector<std::wstring> arguments = {L"ctl"};
  for (const std::string& a : args) arguments.push_back(text::utf8ToWide(a));
  return runProgram(builtBinary("skerry-modem-sim"), arguments);
}

// With a 20 s limit but only 8 s of budget left, the wait ends in 8 s.
std::chrono::steady_clock::time_point EndToEnd::waitEnd(std::chrono::seconds realLimit) const {
  return std::min(std::chrono::steady_clock::now() + realLimit, budgetEnd_);
}

// A line already traced counts even after the budget is spent; the final contains check catches a
// line that came as the deadline passed.
bool EndToEnd::waitForLine(const std::string& line, std::chrono::seconds realLimit) {
  if (trace_.contains(line)) return true;
  const auto end = waitEnd(realLimit);
  while (std::chrono::steady_clock::now() < end)
    if (trace_.waitFor(line)) return true;
  return trace_.contains(line);
}

// rfind with position 0 only matches at the start of a line, so this is a prefix test.
bool EndToEnd::waitForLineStarting(const std::string& prefix, std::chrono::seconds realLimit) {
  return waitUntil([&] {
    for (const std::string& line : trace_.lines())
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }, realLimit);
}

// done is checked once even when the deadline has already passed, then polled every 50 ms.
bool EndToEnd::waitUntil(const std::function<bool()>& done, std::chrono::seconds realLimit) {
  const auto end = waitEnd(realLimit);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool EndToEnd::traced(const std::string& line) const { return trace_.contains(line); }

// Paths are relative to FlashData with forward slashes; only regular files are listed.
std::optional<std::vector<std::string>> EndToEnd::flashDataFiles() const {
  const fs::path folder = installRootHost() + "FwSwitchBin/FlashData";
  std::error_code error;
  if (!fs::is_directory(folder, error)) return std::nullopt;
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).generic_string());
  return files;
}

// Empty before installAndStart, so paths built from it are relative.
std::string EndToEnd::installRootHost() const { return install_ ? install_->installRootHost() : std::string(); }

std::string EndToEnd::serviceLog() const { return readTextFile(machine_.hostPath("scm/log/WWAN_Skerry_Service.log")); }

}  // namespace skerry::test
