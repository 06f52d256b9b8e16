#pragma once
// Unix-domain socket files and their addresses, shared by the pipes (pipe_internal.h) and the
// service manager's stand-in (service_socket.h).
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <string>

namespace os::detail {

// A socket file: the folder that holds it and its name there.
struct SocketFile {
  std::string directory;
  std::string name;
  std::string path() const { return directory + "/" + name; }
};

// The socket address of a socket file. A path longer than sun_path holds is reached through an
// open descriptor of the folder (/proc/self/fd/N/NAME), never cut short.
class SocketAddress {
 public:
  // directoryFd: an open descriptor of the folder, or -1 to open one when needed.
  SocketAddress(const SocketFile& file, int directoryFd);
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

// The peer's process and user, as the kernel recorded them when the connection was made;
// left as they are when the socket cannot tell.
void readPeerCredentials(int fd, std::uint32_t& processId, std::uint32_t& userId);

}  // namespace os::detail
