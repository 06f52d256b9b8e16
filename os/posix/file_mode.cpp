/*
 * Reads and sets a file's permission bits by host path and maps failures to Win32 codes through
 * the shared mapper, and a link's target is never changed.
 */
#include "os/file_mode.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "os/file.h"
#include "os/posix/errno_map_internal.h"

namespace os {

DWORD setFilePermissions(const std::wstring& path, std::uint32_t mode) {
  const std::string host = hostPath(path);
  struct stat info {};
  if (::lstat(host.c_str(), &info) != 0) return detail::win32FromErrno(errno, ERROR_INVALID_FUNCTION);
  // A link is never followed: its target is not ours to change.
  if (S_ISLNK(info.st_mode)) return ERROR_ACCESS_DENIED;
  // Only the bits in kPermissionBits are applied; a link was refused just above.
  if (::fchmodat(AT_FDCWD, host.c_str(), static_cast<mode_t>(mode & kPermissionBits), 0) != 0)
    return detail::win32FromErrno(errno, ERROR_INVALID_FUNCTION);
  return ERROR_SUCCESS;
}

DWORD filePermissions(const std::wstring& path, std::uint32_t& mode) {
  struct stat info {};
  if (::lstat(hostPath(path).c_str(), &info) != 0) return detail::win32FromErrno(errno, ERROR_INVALID_FUNCTION);
  // Keeps setuid, setgid, sticky and rwx bits and drops the file type, for example 0100644 becomes
  // 0644; for a link this is the link's own mode.
  mode = static_cast<std::uint32_t>(info.st_mode) & 07777u;
  return ERROR_SUCCESS;
}

}  // namespace os
