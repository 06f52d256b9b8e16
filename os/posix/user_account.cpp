/*
 * Looks up a user by name with getpwnam_r and copies uid, gid, name, home and shell into a
 * UserAccount.
 */
#include "os/posix/user_account.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace os::detail {

bool findUserAccount(const std::string& name, UserAccount& out) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // When sysconf gives no limit, the buffer starts at 16 KiB. Each ERANGE doubles it, and an
  // ERANGE at 1 MiB or more counts as failure.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int error;
  while ((error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) ==
             ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  // A null result with no error means no such user.
  if (error != 0 || !found) return false;
  out.uid = entry.pw_uid;
  out.gid = entry.pw_gid;
  out.name = entry.pw_name;
  out.home = entry.pw_dir && *entry.pw_dir ? entry.pw_dir : "/";
  out.shell = entry.pw_shell ? entry.pw_shell : "";
  return true;
}

}  // namespace os::detail
