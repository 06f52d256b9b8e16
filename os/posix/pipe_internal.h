#pragma once
// Shared pieces of the host pipe backend: where a pipe name lives, how to reach its socket,
// and the connection state behind os::PipeConnection.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

#include "os/pipe.h"

namespace os {

struct PipeConnection::Impl {
  explicit Impl(int fd);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  int fd;
  std::uint32_t peerProcessId = 0;
  std::uint32_t peerUserId = 0;
};

namespace detail {

// "\\.\pipe\NAME" on the host: the socket <machine root>/run/pipe/NAME.
struct PipeAddress {
  std::string directory;
  std::string name;
  std::string path() const { return directory + "/" + name; }
};

// ERROR_INVALID_PARAMETER unless the name is "\\.\pipe\NAME" with a NAME that stays inside
// the pipe folder and fits a socket address.
DWORD parsePipeName(const std::wstring& pipeName, PipeAddress& out);

// Creates the pipe folder when missing. It is shared by servers of every user (the service
// and the app of the logged-on user), so like /tmp it is writable by all and sticky.
DWORD ensurePipeDirectory(const PipeAddress& address);

// The socket address of a pipe. A path longer than sun_path holds is reached through an open
// descriptor of the pipe folder (/proc/self/fd/N/NAME), never cut short.
class SocketAddress {
 public:
  // directoryFd: an open descriptor of the pipe folder, or -1 to open one when needed.
  SocketAddress(const PipeAddress& address, int directoryFd);
  ~SocketAddress();
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  bool valid() const { return valid_; }
  const struct sockaddr* get() const { return reinterpret_cast<const struct sockaddr*>(&address_); }
  socklen_t size() const { return sizeof address_; }

 private:
  struct sockaddr_un address_ {};
  int ownDirectoryFd_ = -1;
  bool valid_ = false;
};

// Connects without waiting for room in the server's queue: ERROR_SUCCESS with a blocking
// socket in fd, ERROR_PIPE_BUSY, ERROR_FILE_NOT_FOUND when nobody listens, or another code.
DWORD connectToPipe(const SocketAddress& address, int& fd);

// The peer's process and user, as the kernel recorded them when the connection was made.
void readPeerCredentials(int fd, std::uint32_t& processId, std::uint32_t& userId);

}  // namespace detail
}  // namespace os
