// Who a process should be: the full path of a program file as a running process reports it,
// and the uid of a user by name.
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "os/file.h"
#include "os/process.h"
#include "os/posix/user_account.h"
#include "common/text_conversion.h"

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
  if (!host.empty() && host.front() == '/' && resolved(host, real)) return text::utf8ToWide(real);
  // Our programs carry no ".exe" on the host.
  static constexpr char kExe[] = ".exe";
  const std::size_t exeLength = sizeof kExe - 1;
  if (host.size() > exeLength && host.compare(host.size() - exeLength, exeLength, kExe) == 0 &&
      host.front() == '/' && resolved(host.substr(0, host.size() - exeLength), real))
    return text::utf8ToWide(real);
  return {};
}

bool userIdByName(const std::string& userName, std::uint32_t& uid) {
  detail::UserAccount account;
  if (userName.empty() || !detail::findUserAccount(userName, account)) return false;
  uid = static_cast<std::uint32_t>(account.uid);
  return true;
}

}  // namespace os
