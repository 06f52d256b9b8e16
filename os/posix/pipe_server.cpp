// The server end of a pipe: one listening socket per name, first instance only.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "os/posix/errno_map_internal.h"
#include "os/posix/pipe_internal.h"

namespace os {

namespace detail {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void StopSignal::raise() {
  if (raised_.exchange(true) || fd_ < 0) return;
  std::uint64_t one = 1;
  ssize_t written;
  do {
    written = ::write(fd_, &one, sizeof one);
  } while (written < 0 && errno == EINTR);
}

}  // namespace detail

struct PipeServer::Impl {
  ~Impl() {
    for (int fd : {listenFd, directoryFd})
      if (fd >= 0) ::close(fd);
  }

  void stop() { stopSignal->raise(); }

  detail::PipeAddress address;
  int directoryFd = -1;  // the pipe folder: its lock orders creators, and it holds the name
  int listenFd = -1;
  // Shared with the connections this server accepts, so a stop also wakes their reads.
  std::shared_ptr<detail::StopSignal> stopSignal = std::make_shared<detail::StopSignal>();
  dev_t socketDevice = 0;
  ino_t socketInode = 0;
};

namespace {

// Serialises creating and removing socket files of one machine root between processes, so
// two servers replacing the same stale file cannot both win.
class FolderLock {
 public:
  explicit FolderLock(int directoryFd) : fd_(directoryFd) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() { ::flock(fd_, LOCK_UN); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

// The socket file the server bound, unless another file has taken its name since.
void removeOwnSocketFile(PipeServer::Impl& impl) {
  FolderLock lock(impl.directoryFd);
  struct stat info {};
  if (::fstatat(impl.directoryFd, impl.address.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      info.st_dev == impl.socketDevice && info.st_ino == impl.socketInode)
    ::unlinkat(impl.directoryFd, impl.address.name.c_str(), 0);
}

void closeServer(std::shared_ptr<PipeServer::Impl>& impl) {
  if (!impl) return;
  impl->stop();
  removeOwnSocketFile(*impl);
  impl.reset();
}

// Binds the name, replacing a socket file that no live server listens on. Called under the
// folder lock.
DWORD bindFirstInstance(PipeServer::Impl& impl, const detail::SocketAddress& socketAddress) {
  if (::bind(impl.listenFd, socketAddress.get(), socketAddress.size()) == 0) return ERROR_SUCCESS;
  if (errno != EADDRINUSE) return detail::win32FromErrno(errno, ERROR_ACCESS_DENIED);
  int probe = -1;
  DWORD live = detail::connectToPipe(socketAddress, probe);
  if (live == ERROR_SUCCESS) ::close(probe);
  if (live != ERROR_FILE_NOT_FOUND) return ERROR_ACCESS_DENIED;
  if (::unlinkat(impl.directoryFd, impl.address.name.c_str(), 0) != 0 && errno != ENOENT)
    return ERROR_ACCESS_DENIED;
  if (::bind(impl.listenFd, socketAddress.get(), socketAddress.size()) == 0) return ERROR_SUCCESS;
  return detail::win32FromErrno(errno, ERROR_ACCESS_DENIED);
}

}  // namespace

PipeServer::PipeServer(PipeServer&&) noexcept = default;

PipeServer& PipeServer::operator=(PipeServer&& other) noexcept {
  if (this != &other) {
    closeServer(impl_);
    impl_ = std::move(other.impl_);
  }
  return *this;
}

PipeServer::~PipeServer() { closeServer(impl_); }

DWORD PipeServer::create(const std::wstring& name, PipeServer& out) {
  auto impl = std::make_shared<Impl>();
  if (DWORD parsed = detail::parsePipeName(name, impl->address); parsed != ERROR_SUCCESS)
    return parsed;
  if (DWORD made = detail::ensurePipeDirectory(impl->address); made != ERROR_SUCCESS) return made;
  impl->directoryFd = ::open(impl->address.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  impl->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl->directoryFd < 0 || impl->listenFd < 0 || !impl->stopSignal->valid())
    return detail::win32FromErrno(errno, ERROR_NOT_ENOUGH_MEMORY);

  detail::SocketAddress socketAddress(impl->address, impl->directoryFd);
  if (!socketAddress.valid()) return ERROR_INVALID_PARAMETER;
  const char* fileName = impl->address.name.c_str();
  {
    FolderLock lock(impl->directoryFd);
    if (DWORD bound = bindFirstInstance(*impl, socketAddress); bound != ERROR_SUCCESS) return bound;
    struct stat info {};
    // Clients of every user may connect (the app runs as the logged-on user); a server that
    // must know who wrote checks the peer's user and process.
    if (::fchmodat(impl->directoryFd, fileName, 0666, 0) != 0 ||
        ::fstatat(impl->directoryFd, fileName, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::listen(impl->listenFd, SOMAXCONN) != 0) {
      DWORD failed = detail::win32FromErrno(errno, ERROR_ACCESS_DENIED);
      ::unlinkat(impl->directoryFd, fileName, 0);
      return failed;
    }
    impl->socketDevice = info.st_dev;
    impl->socketInode = info.st_ino;
  }
  closeServer(out.impl_);
  out.impl_ = std::move(impl);
  return ERROR_SUCCESS;
}

bool PipeServer::isOpen() const { return impl_ != nullptr; }

DWORD PipeServer::accept(PipeConnection& out) {
  std::shared_ptr<Impl> impl = impl_;
  if (!impl) return ERROR_INVALID_HANDLE;
  for (;;) {
    if (impl->stopSignal->raised()) return ERROR_OPERATION_ABORTED;
    struct pollfd fds[2] = {{impl->listenFd, POLLIN, 0}, {impl->stopSignal->fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return ERROR_INVALID_HANDLE;
    }
    if (impl->stopSignal->raised()) return ERROR_OPERATION_ABORTED;
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents != 0) return ERROR_INVALID_HANDLE;
      continue;
    }
    int fd = ::accept4(impl->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // The client left before we took it, or another thread took it first.
      if (errno == EAGAIN || errno == ECONNABORTED || errno == EINTR) continue;
      return detail::win32FromErrno(errno, ERROR_INVALID_HANDLE);
    }
    auto connection = std::make_unique<PipeConnection::Impl>(fd, impl->stopSignal);
    detail::readPeerCredentials(fd, connection->peerProcessId, connection->peerUserId);
    out.impl_ = std::move(connection);
    return ERROR_SUCCESS;
  }
}

void PipeServer::stop() {
  if (impl_) impl_->stop();
}

}  // namespace os
