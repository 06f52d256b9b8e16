// Pseudo-terminals and device nodes for the modem simulator and its clients.
#include "os/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "os/clock.h"
#include "os/posix/errno_map_internal.h"

namespace os {
namespace {

std::uint32_t maxControlMessageOfNode(const std::string& path);

// How long a writer waits for a full terminal buffer to drain before it gives up.
constexpr int kWriteBoundMs = 5000;
// While no client holds the slave the master reports a hang-up at once; the reader looks
// again after this many real milliseconds rather than spinning.
constexpr int kIdlePollMs = 10;

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool makeRaw(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  ::cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

// Real milliseconds left until `deadline`, for poll(); -1 for no deadline.
int remainingMs(bool infinite, std::chrono::steady_clock::time_point deadline) {
  if (infinite) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

struct Waker {
  int fd = -1;
  std::atomic<bool> stopped{false};

  bool create() {
    fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd >= 0;
  }
  void fire() {
    stopped.store(true);
    const std::uint64_t one = 1;
    if (fd >= 0) {
      [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
    }
  }
};

// Reads from `fd` with a time-out and a stop. `hangupIsIdle`: a hang-up means "no client yet"
// (the master side) rather than the end (a client's side).
DWORD pollRead(int fd, Waker& waker, bool hangupIsIdle, bool* attached, std::uint8_t* buffer,
               std::size_t capacity, std::size_t& got, DWORD timeoutMs) {
  got = 0;
  if (fd < 0) return ERROR_INVALID_HANDLE;
  const bool infinite = timeoutMs == INFINITE;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(infinite ? 0 : scaledMilliseconds(timeoutMs));
  for (;;) {
    if (waker.stopped.load()) return ERROR_OPERATION_ABORTED;
    pollfd fds[2] = {{fd, POLLIN, 0}, {waker.fd, POLLIN, 0}};
    const int wait = remainingMs(infinite, deadline);
    const int n = ::poll(fds, 2, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ERROR_READ_FAULT;
    }
    if (fds[1].revents != 0 || waker.stopped.load()) return ERROR_OPERATION_ABORTED;
    if (n == 0) return WAIT_TIMEOUT;
    if (fds[0].revents & POLLIN) {
      const ssize_t r = ::read(fd, buffer, capacity);
      if (r > 0) {
        got = static_cast<std::size_t>(r);
        if (attached) *attached = true;
        return ERROR_SUCCESS;
      }
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (!hangupIsIdle) return ERROR_BROKEN_PIPE;
      // The master reads EIO once its client closed: idle until the next one.
      if (attached && *attached) {
        *attached = false;
        return ERROR_PIPE_NOT_CONNECTED;
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      if (!hangupIsIdle) return ERROR_BROKEN_PIPE;
      if (attached && *attached) {
        *attached = false;
        return ERROR_PIPE_NOT_CONNECTED;
      }
    } else {
      continue;
    }
    // Idle: wait a little (or until stopped) and look again.
    int idle = kIdlePollMs;
    const int left = remainingMs(infinite, deadline);
    if (left >= 0 && left < idle) idle = left;
    if (!infinite && left == 0) return WAIT_TIMEOUT;
    pollfd wake{waker.fd, POLLIN, 0};
    ::poll(&wake, 1, idle);
  }
}

DWORD writeAll(int fd, const Waker& waker, const std::uint8_t* data, std::size_t size) {
  if (fd < 0) return ERROR_INVALID_HANDLE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteBoundMs);
  std::size_t done = 0;
  while (done < size) {
    if (waker.stopped.load()) return ERROR_OPERATION_ABORTED;
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      const int left = remainingMs(false, deadline);
      if (left == 0) return ERROR_WRITE_FAULT;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, left < 50 ? left : 50);
      continue;
    }
    return (w < 0 && errno == EIO) ? ERROR_NO_DATA : ERROR_WRITE_FAULT;
  }
  return ERROR_SUCCESS;
}

}  // namespace

struct PseudoTerminal::Impl {
  int master = -1;
  Waker waker;
  std::string slave;
  bool attached = false;  // the reader saw data from a client that has not hung up since
  std::vector<std::uint8_t> packet;  // one read of the master in packet mode

  ~Impl() {
    closeFd(master);
    closeFd(waker.fd);
  }
};

PseudoTerminal::PseudoTerminal() = default;
PseudoTerminal::PseudoTerminal(PseudoTerminal&&) noexcept = default;
PseudoTerminal& PseudoTerminal::operator=(PseudoTerminal&&) noexcept = default;
PseudoTerminal::~PseudoTerminal() = default;

DWORD PseudoTerminal::open(PseudoTerminal& out) {
  auto impl = std::make_unique<Impl>();
  impl->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (impl->master < 0) return detail::win32FromErrno(errno, ERROR_CANTOPEN);
  if (::grantpt(impl->master) != 0 || ::unlockpt(impl->master) != 0) return ERROR_CANTOPEN;
  char name[128] = {};
  if (::ptsname_r(impl->master, name, sizeof name) != 0) return ERROR_CANTOPEN;
  impl->slave = name;
  const int flags = ::fcntl(impl->master, F_GETFL);
  if (flags < 0 || ::fcntl(impl->master, F_SETFL, flags | O_NONBLOCK) != 0) return ERROR_CANTOPEN;
  if (!makeRaw(impl->master)) return ERROR_CANTOPEN;
  // The slave's settings are what the line discipline applies to bytes a client reads and
  // writes: make them raw once, before any client opens it. They stay while the master lives.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return detail::win32FromErrno(errno, ERROR_CANTOPEN);
  const bool raw = makeRaw(slave);
  ::close(slave);
  if (!raw) return ERROR_CANTOPEN;
  // Packet mode: a client opening the node (DeviceNode::open flushes its input) shows on the
  // master as a status packet, even when it opened before the master saw the last one's hang-up.
  int packet = 1;
  if (::ioctl(impl->master, TIOCPKT, &packet) != 0) return ERROR_CANTOPEN;
  if (!impl->waker.create()) return ERROR_NOT_ENOUGH_MEMORY;
  out.impl_ = std::move(impl);
  return ERROR_SUCCESS;
}

bool PseudoTerminal::isOpen() const { return impl_ && impl_->master >= 0; }

const std::string& PseudoTerminal::slavePath() const {
  static const std::string empty;
  return impl_ ? impl_->slave : empty;
}

DWORD PseudoTerminal::read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got, DWORD timeoutMs) {
  got = 0;
  if (!impl_) return ERROR_INVALID_HANDLE;
  // Each read of the master starts with a status byte: TIOCPKT_DATA before data, anything else
  // alone (the slave's input was flushed or its settings changed: a client opened it).
  std::vector<std::uint8_t>& packet = impl_->packet;
  packet.resize(capacity + 1);
  for (;;) {
    std::size_t n = 0;
    const DWORD rc =
        pollRead(impl_->master, impl_->waker, true, &impl_->attached, packet.data(), packet.size(), n, timeoutMs);
    if (rc != ERROR_SUCCESS) return rc;
    if (packet[0] != TIOCPKT_DATA) {
      impl_->attached = true;
      return ERROR_PIPE_CONNECTED;
    }
    if (n <= 1) continue;
    std::memcpy(buffer, packet.data() + 1, n - 1);
    got = n - 1;
    return ERROR_SUCCESS;
  }
}

DWORD PseudoTerminal::write(const std::uint8_t* data, std::size_t size) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  return writeAll(impl_->master, impl_->waker, data, size);
}

void PseudoTerminal::flush() {
  if (impl_ && impl_->master >= 0) ::tcflush(impl_->master, TCIOFLUSH);
}

void PseudoTerminal::flushToClient() {
  if (impl_ && impl_->master >= 0) ::tcflush(impl_->master, TCOFLUSH);
}

bool PseudoTerminal::clientAttached() const {
  if (!impl_ || impl_->master < 0) return false;
  pollfd p{impl_->master, 0, 0};
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & POLLHUP) == 0;
}

void PseudoTerminal::stop() {
  if (impl_) impl_->waker.fire();
}

void PseudoTerminal::close() { impl_.reset(); }

struct DeviceNode::Impl {
  int fd = -1;
  Waker waker;
  bool messages = false;
  std::uint32_t maxControlMessage = 0;

  ~Impl() {
    if (fd >= 0) ::flock(fd, LOCK_UN);
    closeFd(fd);
    closeFd(waker.fd);
  }
};

DeviceNode::DeviceNode() = default;
DeviceNode::DeviceNode(DeviceNode&&) noexcept = default;
DeviceNode& DeviceNode::operator=(DeviceNode&&) noexcept = default;
DeviceNode::~DeviceNode() = default;

DWORD DeviceNode::open(const std::string& path, DeviceNode& out) {
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  auto impl = std::make_unique<Impl>();
  impl->fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (impl->fd < 0) return detail::win32FromErrno(errno, ERROR_CANTOPEN);
  if (::flock(impl->fd, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? ERROR_BUSY : ERROR_CANTOPEN;
  }
  if (::isatty(impl->fd) == 1) {
    if (!makeRaw(impl->fd)) return ERROR_CANTOPEN;
    // Whatever an earlier client left unread is not ours.
    ::tcflush(impl->fd, TCIFLUSH);
  } else {
    // A character device that is no terminal (cdc-wdm, a wwan port) hands out one message per
    // read, as does a sequenced-packet socket.
    struct stat st {};
    int type = 0;
    socklen_t size = sizeof type;
    impl->messages = (::fstat(impl->fd, &st) == 0 && S_ISCHR(st.st_mode)) ||
                     (::getsockopt(impl->fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET);
    impl->maxControlMessage = maxControlMessageOfNode(path);
  }
  if (!impl->waker.create()) return ERROR_NOT_ENOUGH_MEMORY;
  out.impl_ = std::move(impl);
  return ERROR_SUCCESS;
}

namespace {

// A USB modem's cdc-wdm node: its MBIM functional descriptor says how long a control message
// may be. Other nodes (a wwan port, a terminal) do not tell.
std::uint32_t maxControlMessageOfNode(const std::string& path) {
  const std::string prefix = "/dev/cdc-wdm";
  if (path.compare(0, prefix.size(), prefix) != 0) return 0;
  std::ifstream in("/sys/class/usbmisc/" + path.substr(5) + "/device/descriptors", std::ios::binary);
  if (!in) return 0;
  std::vector<std::uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return mbimMaxControlMessageOf(raw);
}

}  // namespace

std::uint32_t mbimMaxControlMessageOf(std::span<const std::uint8_t> d) {
  constexpr std::uint8_t kCsInterface = 0x24;
  constexpr std::uint8_t kMbimFunctional = 0x1B;
  std::size_t at = 0;
  while (at + 2 <= d.size()) {
    const std::size_t length = d[at];
    if (length < 2 || at + length > d.size()) return 0;
    // bLength, bDescriptorType, bDescriptorSubtype, bcdMBIMVersion (2), wMaxControlMessage (2)
    if (d[at + 1] == kCsInterface && length >= 7 && d[at + 2] == kMbimFunctional)
      return static_cast<std::uint32_t>(d[at + 5]) | (static_cast<std::uint32_t>(d[at + 6]) << 8);
    at += length;
  }
  return 0;
}

DWORD DeviceNode::openMessagePair(DeviceNode& hostSide, DeviceNode& deviceSide, std::uint32_t maxControlMessage) {
  int fds[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
    return detail::win32FromErrno(errno, ERROR_CANTOPEN);
  auto host = std::make_unique<Impl>();
  auto device = std::make_unique<Impl>();
  host->fd = fds[0];
  device->fd = fds[1];
  host->messages = device->messages = true;
  host->maxControlMessage = maxControlMessage;
  if (!host->waker.create() || !device->waker.create()) return ERROR_NOT_ENOUGH_MEMORY;
  hostSide.impl_ = std::move(host);
  deviceSide.impl_ = std::move(device);
  return ERROR_SUCCESS;
}

bool DeviceNode::keepsMessageBoundaries() const { return impl_ && impl_->messages; }

std::uint32_t DeviceNode::maxControlMessage() const { return impl_ ? impl_->maxControlMessage : 0; }

bool DeviceNode::isOpen() const { return impl_ && impl_->fd >= 0; }

DWORD DeviceNode::read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got, DWORD timeoutMs) {
  got = 0;
  if (!impl_) return ERROR_INVALID_HANDLE;
  return pollRead(impl_->fd, impl_->waker, false, nullptr, buffer, capacity, got, timeoutMs);
}

DWORD DeviceNode::write(const std::uint8_t* data, std::size_t size) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  return writeAll(impl_->fd, impl_->waker, data, size);
}

void DeviceNode::stop() {
  if (impl_) impl_->waker.fire();
}

void DeviceNode::close() { impl_.reset(); }

}  // namespace os
