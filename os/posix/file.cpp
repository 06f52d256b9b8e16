/*
 * Maps Windows-style paths onto a host tree under machineRoot(), where each drive letter becomes a
 * drive_<letter> folder, and maps host paths back the same way. Each public file operation first
 * converts its wide path with hostPath, then calls POSIX or std::filesystem, and turns errno or
 * std::error_code into a Win32 code through the local win32FromErrno. Writes that must survive a
 * crash go through detail::replaceFileAtomically with data-and-folder durability, either from a
 * byte string or from a callback that streams into the temporary file.
 */
#include "os/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "os/machine.h"
#include "os/posix/atomic_replace.h"
#include "os/posix/errno_map_internal.h"
#include "common/text_conversion.h"

namespace fs = std::filesystem;

namespace os {

namespace {

// Files keep two meanings of their own: a full disk is a write fault, a bad argument (a name
// the file system refuses) an invalid parameter.
DWORD win32FromErrno(int error) {
  // Passes ERROR_INVALID_FUNCTION and the two file-specific pairs to the shared mapper; every
  // other errno is left to that mapper.
  return detail::win32FromErrno(error, ERROR_INVALID_FUNCTION,
                                {{ENOSPC, ERROR_WRITE_FAULT}, {EINVAL, ERROR_INVALID_PARAMETER}});
}

DWORD win32From(const std::error_code& error) {
  // An empty error_code means success; otherwise its value is read as an errno, as std::filesystem
  // reports on POSIX.
  return error ? win32FromErrno(error.value()) : ERROR_SUCCESS;
}

bool isDriveLetterPath(const std::string& path) {
  // Needs a letter and a colon, so "C:" matches but "C" does not; the unsigned char cast keeps
  // isalpha defined for bytes above 0x7F.
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

std::string hostPath(const std::string& path) {
  std::string windows = path;
  // For example "\\?\C:\x" becomes "C:\x" before the drive test.
  if (windows.rfind("\\\\?\\", 0) == 0) windows.erase(0, 4);  // long-path prefix
  if (isDriveLetterPath(windows)) {
    std::string rest = windows.substr(2);
    while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.erase(0, 1);
    // The letter is lowercased: "D:\Data\a.txt" becomes <root>/drive_d/Data/a.txt.
    std::string drive = machineRoot() + "/drive_" +
                        static_cast<char>(std::tolower(static_cast<unsigned char>(windows[0])));
    // "C:" and "C:\" both give <root>/drive_c with no trailing slash.
    return rest.empty() ? drive : drive + "/" + slashes(rest);
  }
  // Any path with one or more leading backslashes lands here, for example "\Windows\x" gives
  // <root>/drive_c/Windows/x.
  if (!windows.empty() && windows.front() == '\\') {
    // Rooted on the current drive, which is C: for the product.
    std::string rest = windows;
    while (!rest.empty() && rest.front() == '\\') rest.erase(0, 1);
    return machineRoot() + "/drive_c/" + slashes(rest);
  }
  // Relative paths and paths already in host form only get their backslashes turned into slashes.
  return slashes(windows);
}

std::string hostPath(const std::wstring& path) { return hostPath(text::wideToUtf8(path)); }

// Inverse of hostPath for paths under <root>/drive_: the letter must be followed by the end or
// '/', so "drive_cx" is not a drive; <root>/drive_d/a/b gives "D:\a\b" and <root>/drive_c gives
// "C:\".
std::wstring windowsPath(const std::string& host) {
  const std::string prefix = machineRoot() + "/drive_";
  if (host.rfind(prefix, 0) == 0 && host.size() > prefix.size() &&
      std::isalpha(static_cast<unsigned char>(host[prefix.size()])) &&
      (host.size() == prefix.size() + 1 || host[prefix.size() + 1] == '/')) {
    std::string windows;
    windows += static_cast<char>(std::toupper(static_cast<unsigned char>(host[prefix.size()])));
    windows += ":\\";
    // Skips the letter and its slash; whatever follows keeps its own order with slashes turned
    // into backslashes.
    std::string rest = host.size() > prefix.size() + 2 ? host.substr(prefix.size() + 2) : "";
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return text::utf8ToWide(windows + rest);
  }
  // Any other host path comes back unchanged apart from the widening.
  return text::utf8ToWide(host);
}

FileInfo fileInfo(const std::wstring& path) {
  FileInfo info;
  struct stat status {};
  // stat follows links; on failure the default FileInfo comes back untouched.
  if (::stat(hostPath(path).c_str(), &status) != 0) return info;
  info.exists = true;
  info.isDirectory = S_ISDIR(status.st_mode);
  // Folders report size 0, whatever st_size holds.
  info.size = info.isDirectory ? 0 : static_cast<std::uint64_t>(status.st_size);
  info.lastWriteUnixSeconds = status.st_mtim.tv_sec;
  // Nanoseconds are passed along so the FILETIME keeps sub-second precision.
  info.lastWriteFileTime = unixSecondsToFileTime(status.st_mtim.tv_sec,
                                                 static_cast<std::uint32_t>(status.st_mtim.tv_nsec));
  return info;
}

DWORD listDirectory(const std::wstring& path, std::vector<DirEntry>& entries) {
  entries.clear();
  const std::string host = hostPath(path);
  DIR* dir = ::opendir(host.c_str());
  if (!dir) {
    // A path through a regular file and a missing path get their own codes before the general
    // mapping.
    if (errno == ENOTDIR) return ERROR_DIRECTORY;
    if (errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    return win32FromErrno(errno);
  }
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    // fstatat with flag 0 follows links, so a dangling link or an entry removed since readdir
    // fails here and is skipped.
    if (::fstatat(::dirfd(dir), entry->d_name, &status, 0) != 0) continue;
    DirEntry item;
    item.name = text::utf8ToWide(name);
    item.isDirectory = S_ISDIR(status.st_mode);
    item.size = item.isDirectory ? 0 : static_cast<std::uint64_t>(status.st_size);
    entries.push_back(std::move(item));
  }
  ::closedir(dir);
  // Sorted by wide name in code-unit order, case-sensitive, so the listing does not depend on
  // readdir's order.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return ERROR_SUCCESS;
}

DWORD createDirectories(const std::wstring& path) {
  std::error_code error;
  // A folder that already exists leaves error empty, so it is a success.
  fs::create_directories(hostPath(path), error);
  return win32From(error);
}

DWORD removeFile(const std::wstring& path) {
  if (::unlink(hostPath(path).c_str()) != 0) return win32FromErrno(errno);
  return ERROR_SUCCESS;
}

DWORD removeDirectory(const std::wstring& path) {
  if (::rmdir(hostPath(path).c_str()) != 0) return win32FromErrno(errno);
  return ERROR_SUCCESS;
}

DWORD removeTree(const std::wstring& path) {
  std::error_code error;
  const std::string host = hostPath(path);
  // symlink_status does not follow the link, so a dangling link still counts as present and
  // remove_all removes the link, not its target; a failing status also gives ERROR_FILE_NOT_FOUND.
  if (!fs::exists(fs::symlink_status(host, error))) return ERROR_FILE_NOT_FOUND;
  fs::remove_all(host, error);
  return win32From(error);
}

DWORD copyFile(const std::wstring& from, const std::wstring& to, bool overwrite) {
  std::error_code error;
  auto options = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
  const std::string source = hostPath(from);
  if (!fs::exists(source, error)) return ERROR_FILE_NOT_FOUND;
  // A false result with no error means nothing was copied, which is reported as an existing
  // destination.
  if (!fs::copy_file(source, hostPath(to), options, error) && !error) return ERROR_FILE_EXISTS;
  // Without overwrite, an existing destination comes back as an errc::file_exists error rather
  // than a false result.
  if (error == std::errc::file_exists) return ERROR_FILE_EXISTS;
  return win32From(error);
}

DWORD moveFile(const std::wstring& from, const std::wstring& to) {
  // rename replaces an existing destination file in one step.
  if (::rename(hostPath(from).c_str(), hostPath(to).c_str()) != 0) return win32FromErrno(errno);
  return ERROR_SUCCESS;
}

DWORD readFile(const std::wstring& path, std::string& bytes) {
  bytes.clear();
  // Opening a folder read-only succeeds on Linux; the first read then fails with EISDIR.
  int fd = ::open(hostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return win32FromErrno(errno);
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // An interrupted read is retried, not reported.
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      // EISDIR is reported as access denied; other read errors go through the file mapping.
      return error == EISDIR ? ERROR_ACCESS_DENIED : win32FromErrno(error);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ERROR_SUCCESS;
}

DWORD replaceFileAtomically(const std::wstring& path, const std::string& bytes) {
  int error = 0;
  DWORD result = detail::replaceFileAtomically(hostPath(path), detail::Durability::dataAndFolder,
                                               bytes, &error);
  // A recorded errno takes precedence over the returned code.
  return error ? win32FromErrno(error) : result;
}

DWORD copyFileDurably(const std::wstring& from, const std::wstring& to) {
  // O_NONBLOCK keeps open from waiting for a writer when the source is a FIFO; fstat then rejects
  // it anyway.
  const int source = ::open(hostPath(from).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // ENOTDIR means a component of the source path is not a folder.
  if (source < 0) return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32FromErrno(errno);
  struct stat status {};
  if (::fstat(source, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(source);
    return ERROR_ACCESS_DENIED;  // a folder, a device or a pipe is not a file to copy
  }
  int error = 0;
  DWORD result = detail::replaceFileAtomically(
      hostPath(to), detail::Durability::dataAndFolder,
      [&](int fd) -> DWORD {
        char buffer[65536];
        for (;;) {
          const ssize_t got = ::read(source, buffer, sizeof buffer);
          if (got < 0 && errno == EINTR) continue;
          // Read failures of the source give ERROR_READ_FAULT, not their errno.
          if (got < 0) return ERROR_READ_FAULT;
          if (got == 0) return ERROR_SUCCESS;
          // writeAll's errno is stored in the same error variable that replaceFileAtomically
          // fills.
          if ((error = detail::writeAll(fd, buffer, static_cast<std::size_t>(got))) != 0)
            return win32FromErrno(error);
        }
      },
      &error, status.st_mode & 07777 & ~static_cast<unsigned>(S_ISUID | S_ISGID));
  ::close(source);
  // On success any errno left in error is ignored.
  if (result == ERROR_SUCCESS) return ERROR_SUCCESS;
  // No temporary file could be made: the destination's folder is missing or refuses writes.
  if (error == ENOENT || error == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  return error ? win32FromErrno(error) : result;
}

}  // namespace os
