// Who a process should be: the full path of a program file as a running process reports it,
// and the uid of a user by name.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "os/file.h"
#include "os/process.h"
#include "os/posix/wide_text.h"

namespace os {

namespace {

bool resolved(const std::string& hostFile, std::string& out) {
  char* real = ::realpath(hostFile.c_str(), nullptr);
  if (!real) return false;
  out = real;
  std::free(real);
  return true;
}

}  // namespace

std::wstring programImagePath(const std::wstring& programPath) {
  std::string host = hostPath(programPath);
  std::string real;
  if (!host.empty() && host.front() == '/' && resolved(host, real)) return detail::fromUtf8(real);
  // Our programs carry no ".exe" on the host.
  static constexpr char kExe[] = ".exe";
  const std::size_t exeLength = sizeof kExe - 1;
  if (host.size() > exeLength && host.compare(host.size() - exeLength, exeLength, kExe) == 0 &&
      host.front() == '/' && resolved(host.substr(0, host.size() - exeLength), real))
    return detail::fromUtf8(real);
  return {};
}

bool userIdByName(const std::string& userName, std::uint32_t& uid) {
  if (userName.empty()) return false;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int error;
  while ((error = ::getpwnam_r(userName.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
             ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (error != 0 || !found) return false;
  uid = static_cast<std::uint32_t>(entry.pw_uid);
  return true;
}

}  // namespace os
