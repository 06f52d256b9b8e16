// Pipe names, the pipe folder and connecting to a pipe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwctype>

#include "os/machine.h"
#include "os/posix/errno_map_internal.h"
#include "os/posix/pipe_internal.h"
#include "common/text_conversion.h"

namespace os::detail {

namespace {

// The prefix is stored in lower case because the input is lowered one character at a time before
// comparing, so "\\.\PIPE\" also matches.
constexpr wchar_t kPipePrefix[] = L"\\\\.\\pipe\\";
// Leaves room for the /proc/self/fd/N/ detour within sun_path.
constexpr std::size_t kMaxNameBytes = 80;

bool startsWithPipePrefix(const std::wstring& text) {
  // Array size minus the terminator: nine characters.
  const std::size_t length = sizeof kPipePrefix / sizeof kPipePrefix[0] - 1;
  if (text.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(kPipePrefix[i])) return false;
  return true;
}

// An existing directory is accepted without changing its mode. An existing file that is not a
// directory gives ERROR_PATH_NOT_FOUND. The chmod result is ignored.
DWORD makeDirectory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) == 0) {
    // The creation mode passed through the umask; the folder needs exactly this one.
    ::chmod(path.c_str(), mode);
    return ERROR_SUCCESS;
  }
  if (errno != EEXIST) return win32FromErrno(errno, ERROR_PATH_NOT_FOUND);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_SUCCESS;
}

}  // namespace

// Example: "\\.\pipe\svc" gives name "svc" in the directory machine root + "/run/pipe".
DWORD parsePipeName(const std::wstring& pipeName, PipeAddress& out) {
  if (!startsWithPipePrefix(pipeName)) return ERROR_INVALID_PARAMETER;
  std::wstring name = pipeName.substr(sizeof kPipePrefix / sizeof kPipePrefix[0] - 1);
  // Any ".." is rejected, even inside "a..b", along with "/" and NUL, so the name stays a single
  // entry in the pipe folder.
  if (name.empty() || name == L"." || name.find(L"..") != std::wstring::npos ||
      name.find(L'/') != std::wstring::npos || name.find(L'\0') != std::wstring::npos)
    return ERROR_INVALID_PARAMETER;
  std::string hostName = text::wideToUtf8(name);
  // The limit counts UTF-8 bytes, so characters outside ASCII use up more than one each.
  if (hostName.size() > kMaxNameBytes) return ERROR_INVALID_PARAMETER;
  out.directory = os::machineRoot() + "/run/pipe";
  out.name = std::move(hostName);
  return ERROR_SUCCESS;
}

DWORD ensurePipeDirectory(const PipeAddress& address) {
  const std::string& directory = address.directory;
  // Starting at index 1 skips the root slash. For "/r/run/pipe" this makes "/r" and "/r/run" with
  // 0755, and then the pipe folder itself with 01777.
  for (std::size_t slash = directory.find('/', 1); slash != std::string::npos;
       slash = directory.find('/', slash + 1)) {
    DWORD made = makeDirectory(directory.substr(0, slash), 0755);
    if (made != ERROR_SUCCESS) return made;
  }
  return makeDirectory(directory, 01777);
}

DWORD connectToPipe(const SocketAddress& address, int& fd) {
  if (!address.valid()) return ERROR_FILE_NOT_FOUND;
  // Non-blocking, so a full listen backlog fails at once with EAGAIN instead of waiting for room.
  int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socketFd < 0) return win32FromErrno(errno, ERROR_NOT_ENOUGH_MEMORY);
  int result;
  do {
    result = ::connect(socketFd, address.get(), address.size());
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    int error = errno;
    ::close(socketFd);
    // A full backlog is a busy pipe; no listener, whatever the reason, is no pipe.
    return win32FromErrno(error, ERROR_FILE_NOT_FOUND,
                          {{EAGAIN, ERROR_PIPE_BUSY},
                           {ENOENT, ERROR_FILE_NOT_FOUND},
                           {ENOTDIR, ERROR_FILE_NOT_FOUND},
                           {ECONNREFUSED, ERROR_FILE_NOT_FOUND}});
  }
  // The non-blocking flag is cleared so later sends block. Reads stay non-blocking per call
  // through MSG_DONTWAIT.
  int flags = ::fcntl(socketFd, F_GETFL);
  if (flags < 0 || ::fcntl(socketFd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(socketFd);
    return ERROR_INVALID_HANDLE;
  }
  fd = socketFd;
  return ERROR_SUCCESS;
}

}  // namespace os::detail
