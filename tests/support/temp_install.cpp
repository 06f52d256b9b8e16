/*
 * Builds a per-test install by copying built files from the build's bin folder into a uniquely
 * numbered program folder under the machine root, and records the host and Windows forms of those
 * paths. A process-wide counter keeps installs made in one process apart. terminateServiceProcess
 * looks the service up through the service manager and ends its process by id, returning quietly
 * when either open fails.
 */
#include "tests/support/temp_install.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "os/file.h"
#include "os/process.h"
#include "os/service.h"

namespace fs = std::filesystem;

namespace skerry::test {

// SKERRY_BUILD_BIN_DIR must be defined when this file is compiled; its text is returned as given.
std::string buildBinDir() { return SKERRY_BUILD_BIN_DIR; }

std::string builtBinary(const std::string& name) { return buildBinDir() + "/" + name; }

TempInstall::TempInstall(const TempMachineRoot& machine, const std::vector<std::string>& files) {
  // Atomic, so installs made concurrently still get distinct names: install0, install1, and so on.
  static std::atomic<unsigned> counter{0};
  const std::string instance = "install" + std::to_string(counter++);
  const std::string installRootHost = machine.hostPath("drive_c/Program Files/Skerry/" + instance);
  programDirHost_ = installRootHost + "/bin";
  fs::create_directories(programDirHost_);

  std::vector<std::string> names = files;
  // An empty list copies every regular file of the bin folder; subfolders are skipped.
  if (names.empty())
    for (const auto& entry : fs::directory_iterator(buildBinDir()))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  for (const std::string& name : names) {
    fs::path from = fs::path(buildBinDir()) / name;
    // A named file that was not built stops the constructor with an exception; files copied before
    // it stay in place.
    if (!fs::exists(from)) throw std::runtime_error("not built: " + from.string());
    fs::copy_file(from, fs::path(programDirHost_) / name, fs::copy_options::overwrite_existing);
  }

  programDir_ = os::windowsPath(programDirHost_);
  // The trailing backslash gives the install-root form the header documents.
  installRoot_ = os::windowsPath(installRootHost) + L"\\";
}

std::string TempInstall::installRootHost() const { return os::hostPath(installRoot_); }

std::string TempInstall::programHost(const std::string& name) const {
  return programDirHost_ + "/" + name;
}

}  // namespace skerry::test

namespace skerry::test {

void terminateServiceProcess(const wchar_t* serviceName) {
  os::ServiceManager manager;
  os::Service service;
  if (os::ServiceManager::open(os::SC_MANAGER_ALL_ACCESS, manager) != ERROR_SUCCESS ||
      os::Service::open(manager, serviceName, os::SERVICE_ALL_ACCESS, service) != ERROR_SUCCESS)
    return;
  os::ServiceStatusProcess status;
  // A process id of 0 is treated as no running process, so nothing is terminated.
  if (service.queryStatusEx(status) == ERROR_SUCCESS && status.dwProcessId != 0)
    os::terminateProcess(status.dwProcessId, 1);
}

}  // namespace skerry::test
