// Socket files' addresses and their peers, for the pipes and the service manager's sockets.
#include "os/posix/socket_address.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace os::detail {

// A path too long for sun_path is reached through /proc/self/fd/N of an open folder descriptor.
// This object opens and owns such a descriptor only when the caller passed none. valid_ stays
// false if the folder cannot be opened or even the short form does not fit.
SocketAddress::SocketAddress(const SocketFile& address, int directoryFd) {
  address_.sun_family = AF_UNIX;
  std::string path = address.path();
  if (path.size() >= sizeof address_.sun_path) {
    if (directoryFd < 0) {
      ownDirectoryFd_ = ::open(address.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      directoryFd = ownDirectoryFd_;
    }
    if (directoryFd < 0) return;
    path = "/proc/self/fd/" + std::to_string(directoryFd) + "/" + address.name;
    if (path.size() >= sizeof address_.sun_path) return;
  }
  // The terminating NUL is copied too; the size checks above leave room for it.
  std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
  valid_ = true;
}

SocketAddress::~SocketAddress() {
  // Only a descriptor this object opened is closed; a directoryFd passed by the caller stays the
  // caller's.
  if (ownDirectoryFd_ >= 0) ::close(ownDirectoryFd_);
}

void readPeerCredentials(int fd, std::uint32_t& processId, std::uint32_t& userId) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) {
    processId = static_cast<std::uint32_t>(credentials.pid);
    userId = static_cast<std::uint32_t>(credentials.uid);
  }
}

}  // namespace os::detail
