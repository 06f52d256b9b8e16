/*
 * Wraps Unix-domain stream sockets in a move-only Socket that closes its descriptor when
 * destroyed, and builds listening, connecting, accepting and length-prefixed framing on top of it.
 * Every blocking read goes through waitReadable, which polls against a steady-clock Deadline, so
 * receiveFrame and acceptUntil return a timeout code instead of blocking forever. Sends are not
 * bounded by a deadline. Errors come back as Win32-style DWORD codes.
 */
#include "os/posix/service_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "os/clock.h"
#include "os/posix/socket_address.h"

namespace os::scm {

namespace {

// The shortest real wait failSafeDeadline ever gives, in milliseconds.
constexpr std::uint64_t kFailSafeFloorMs = 5000;

// Rounds up, so 0.2 ms left polls for 1 ms instead of 0. The clamp to [0, 2^30] turns a past
// deadline into 0 and keeps the value within poll's int.
int millisecondsUntil(Deadline deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

// Waits until fd is readable; ERROR_SEM_TIMEOUT at the deadline.
DWORD waitReadable(int fd, Deadline deadline, int sliceMs = -1) {
  // EINTR restarts the poll with the time recomputed from the deadline. With sliceMs set, a poll
  // that ends after the slice also returns ERROR_SEM_TIMEOUT even if the deadline is still ahead.
  for (;;) {
    int wait = millisecondsUntil(deadline);
    if (sliceMs >= 0) wait = std::min(wait, sliceMs);
    pollfd ready{fd, POLLIN, 0};
    int result = ::poll(&ready, 1, wait);
    if (result > 0) return ERROR_SUCCESS;
    if (result < 0 && errno != EINTR) return ERROR_INVALID_HANDLE;
    if (result == 0) return ERROR_SEM_TIMEOUT;
  }
}

// recv may return fewer bytes than asked, so this loops until size bytes are in. A peer close (0)
// or a hard error gives ERROR_BROKEN_PIPE; EINTR and EAGAIN retry.
DWORD receiveExact(int fd, Deadline deadline, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    DWORD ready = waitReadable(fd, deadline);
    if (ready != ERROR_SUCCESS) return ready;
    ssize_t got = ::recv(fd, data + done, size - done, 0);
    if (got == 0) return ERROR_BROKEN_PIPE;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return ERROR_BROKEN_PIPE;
    }
    done += static_cast<std::size_t>(got);
  }
  return ERROR_SUCCESS;
}

}  // namespace

Deadline failSafeDeadline(DWORD documentedMs) {
  // Example: if the scaled value is 3000 ms, the deadline is set 5000 ms ahead.
  std::uint64_t real = std::max<std::uint64_t>(scaledMilliseconds(documentedMs), kFailSafeFloorMs);
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(real);
}

Socket& Socket::operator=(Socket&& other) noexcept {
  // Guards against self-move, which would otherwise close the descriptor it is about to keep.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Socket::~Socket() { close(); }

void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

DWORD listenAt(const std::string& dir, const std::string& name, Socket& out) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return ERROR_PATH_NOT_FOUND;
  detail::SocketAddress address(detail::SocketFile{dir, name}, -1);
  if (!address.valid()) return ERROR_INVALID_PARAMETER;
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return ERROR_NOT_ENOUGH_MEMORY;
  ::unlink((dir + "/" + name).c_str());
  if (::bind(socket.fd(), address.get(), address.size()) != 0) return ERROR_ACCESS_DENIED;
  if (::listen(socket.fd(), 16) != 0) return ERROR_ACCESS_DENIED;
  out = std::move(socket);
  return ERROR_SUCCESS;
}

DWORD connectTo(const std::string& dir, const std::string& name, Socket& out) {
  detail::SocketAddress address(detail::SocketFile{dir, name}, -1);
  if (!address.valid()) return ERROR_FILE_NOT_FOUND;
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return ERROR_NOT_ENOUGH_MEMORY;
  int result;
  do {
    result = ::connect(socket.fd(), address.get(), address.size());
  } while (result != 0 && errno == EINTR);
  if (result != 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  out = std::move(socket);
  return ERROR_SUCCESS;
}

DWORD acceptUntil(const Socket& listener, Deadline deadline, int sliceMs, Socket& out) {
  DWORD ready = waitReadable(listener.fd(), deadline, sliceMs);
  if (ready == ERROR_SEM_TIMEOUT) return WAIT_TIMEOUT;
  if (ready != ERROR_SUCCESS) return ready;
  int fd;
  do {
    // SOCK_CLOEXEC keeps the accepted descriptor out of programs this process starts.
    fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // A client that gave up between poll and accept: nothing to hand over yet.
  if (fd < 0) return errno == EAGAIN || errno == ECONNABORTED ? WAIT_TIMEOUT : ERROR_INVALID_HANDLE;
  out = Socket(fd);
  return ERROR_SUCCESS;
}

std::uint32_t peerProcessId(const Socket& socket) {
  std::uint32_t processId = 0;
  std::uint32_t userId = 0;
  detail::readPeerCredentials(socket.fd(), processId, userId);
  return processId;
}

DWORD sendFrame(const Socket& socket, const std::string& payload) {
  // Four length bytes, least significant first: a 300-byte payload starts 2C 01 00 00.
  std::string bytes(4, '\0');
  const auto size = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  bytes += payload;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer show up as an error, returned as ERROR_BROKEN_PIPE, instead
    // of raising SIGPIPE.
    ssize_t sent = ::send(socket.fd(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return ERROR_BROKEN_PIPE;
    }
    done += static_cast<std::size_t>(sent);
  }
  return ERROR_SUCCESS;
}

DWORD receiveFrame(const Socket& socket, Deadline deadline, std::size_t maxBytes,
                   std::string& payload) {
  unsigned char header[4];
  DWORD result = receiveExact(socket.fd(), deadline, reinterpret_cast<char*>(header), sizeof header);
  if (result != ERROR_SUCCESS) return result;
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(header[i]) << (8 * i);
  // The size is checked before allocating, so a bad header cannot make payload grow to gigabytes.
  if (size > maxBytes) return ERROR_INVALID_DATA;
  payload.assign(size, '\0');
  return receiveExact(socket.fd(), deadline, payload.data(), size);
}

}  // namespace os::scm
