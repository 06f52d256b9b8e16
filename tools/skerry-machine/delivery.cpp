/*
 * Implements the helpers of the delivery commands: finding the install root, forming paths below
 * it, checking the package file, copying it into place and setting a flag value in HKLM.
 * resolveInstallRoot comes first, and its result always ends in a separator that underInstallRoot
 * then follows. checkReadable runs before anything changes. placePackage runs before setFlag, so a
 * flag only ever announces a complete package.
 */
#include "tools/skerry-machine/delivery.h"

#include <vector>

#include "common/install_layout.h"
#include "os/file.h"
#include "os/registry.h"
#include "os/service.h"
#include "os/service_command_line.h"

namespace skerry::machine::delivery {

namespace {

bool isSeparator(wchar_t ch) { return ch == L'\\' || ch == L'/'; }

// Only a leading '/' selects forward slashes. "/opt/skerry" gives '/', while "C:/x" and "C:\x"
// give '\'.
wchar_t separatorOf(const std::wstring& path) { return !path.empty() && path[0] == L'/' ? L'/' : L'\\'; }

}  // namespace

bool resolveInstallRoot(const std::wstring& given, std::wstring& installRoot, std::wstring& error) {
  std::wstring root = given;
  if (root.empty()) {
    // Without a given root, the installed service's configuration is read. Any failing step, from
    // connecting to the service manager to querying the config, gives the same not-installed
    // message.
    os::ServiceManager manager;
    os::Service service;
    os::ServiceConfig config;
    DWORD code = os::ServiceManager::open(os::SC_MANAGER_CONNECT, manager);
    if (code == ERROR_SUCCESS) code = os::Service::open(manager, kServiceName, os::SERVICE_QUERY_CONFIG, service);
    if (code == ERROR_SUCCESS) code = service.queryConfig(config);
    if (code != ERROR_SUCCESS) {
      error = std::wstring(L"no install root: \"") + kServiceName +
              L"\" is not installed on this machine; name one with --install-root";
      return false;
    }
    // The first word of the binary path is the program, which installRootFromExecutablePath turns
    // into the root. An empty command line or an empty result is an error.
    const std::vector<std::wstring> commandLine = os::splitCommandLine(config.binaryPathName);
    root = commandLine.empty() ? std::wstring() : installRootFromExecutablePath(commandLine[0]);
    if (root.empty()) {
      error = L"no install root: the service's binary path \"" + config.binaryPathName + L"\" names no folder";
      return false;
    }
  }
  while (root.size() > 1 && isSeparator(root.back())) root.pop_back();
  installRoot = root + separatorOf(root);
  return true;
}

std::wstring underInstallRoot(const std::wstring& installRoot, const std::wstring& relative) {
  std::wstring path = installRoot + relative;
  // A forward-slash root turns every backslash into a slash. For example, /opt/s/ plus
  // Firmware\FwPackage.flz gives /opt/s/Firmware/FwPackage.flz.
  if (separatorOf(installRoot) == L'/')
    for (wchar_t& ch : path)
      if (ch == L'\\') ch = L'/';
  return path;
}

bool checkReadable(const std::wstring& file, std::wstring& error) {
  const os::FileInfo info = os::fileInfo(file);
  // Only existence and not being a folder are checked; whether the file can actually be read shows
  // up in the copy.
  if (!info.exists || info.isDirectory) {
    error = L"cannot read " + file + (info.exists ? L" (a folder)" : L" (no such file)");
    return false;
  }
  return true;
}

DWORD placePackage(const std::wstring& from, const std::wstring& to) {
  const std::wstring folder = folderOfPath(to);
  // A target with no folder part is copied without creating folders; otherwise a failed folder
  // creation is returned before any copy.
  if (!folder.empty()) {
    const DWORD code = os::createDirectories(folder);
    if (code != ERROR_SUCCESS) return code;
  }
  return os::copyFileDurably(from, to);
}

DWORD setFlag(const std::wstring& key, const std::wstring& name, DWORD value) {
  os::RegistryKey handle;
  // Each step runs only when the one before it succeeded, so the returned code is that of the
  // first failure.
  DWORD code = os::RegistryKey::create(os::RegRoot::LocalMachine, key, os::KEY_READ | os::KEY_WRITE, handle);
  if (code == ERROR_SUCCESS) code = handle.setDword(name, value);
  if (code == ERROR_SUCCESS) code = handle.flush();
  return code;
}

}  // namespace skerry::machine::delivery
