// A connected pipe (either end), and the client side: waiting for and connecting to a server.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "os/clock.h"
#include "os/posix/errno_map_internal.h"
#include "os/posix/pipe_internal.h"

namespace os {

// stop stays null on the client side, and the waits then watch only the socket and the deadline.
PipeConnection::Impl::Impl(int fd, std::shared_ptr<detail::StopSignal> stop)
    : fd(fd), stop(std::move(stop)) {}

// A negative fd is not closed, so an Impl without a socket is harmless to destroy.
PipeConnection::Impl::~Impl() {
  if (fd >= 0) ::close(fd);
}

PipeConnection::PipeConnection() = default;
PipeConnection::PipeConnection(PipeConnection&&) noexcept = default;
PipeConnection& PipeConnection::operator=(PipeConnection&&) noexcept = default;
PipeConnection::~PipeConnection() = default;

// A connection is open from a successful connect or accept until close(), or until it is moved
// from.
bool PipeConnection::isOpen() const { return impl_ != nullptr; }

namespace {

using Clock = std::chrono::steady_clock;

// Waits until the socket has data (or its end) to read: ERROR_SUCCESS, ERROR_SEM_TIMEOUT at
// the deadline, ERROR_OPERATION_ABORTED once the accepting server stopped.
DWORD waitReadable(const PipeConnection::Impl& impl, std::optional<Clock::time_point> deadline) {
  for (;;) {
    // Checked before polling so a stop raised earlier returns at once, without a wait.
    if (impl.stop && impl.stop->raised()) return ERROR_OPERATION_ABORTED;
    int waitMs = -1;
    if (deadline) {
      // Rounding up avoids a zero wait before the deadline has truly passed. Clamping keeps the
      // value inside int: a deadline already past gives 0, poll returns at once, and the result is
      // ERROR_SEM_TIMEOUT.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      waitMs = static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
    }
    // On the client side the second fd is -1, which poll ignores.
    struct pollfd fds[2] = {{impl.fd, POLLIN, 0}, {impl.stop ? impl.stop->fd() : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ERROR_BROKEN_PIPE;
    }
    // The stop wins over waiting data, so reads of an accepted connection abort even when bytes
    // are queued.
    if (impl.stop && impl.stop->raised()) return ERROR_OPERATION_ABORTED;
    // Hang-up or error events also count, so the following recv reports the end or the failure.
    if (fds[0].revents != 0) return ERROR_SUCCESS;
    if (ready == 0) return ERROR_SEM_TIMEOUT;
  }
}

}  // namespace

// Reads a byte stream with no message framing: bytes accumulate until maxBytes or the peer's end.
// The deadline bounds the whole call, not each chunk.
DWORD PipeConnection::readMessage(std::vector<std::uint8_t>& out, std::size_t maxBytes,
                                  DWORD timeoutMs) {
  out.clear();
  if (!impl_) return ERROR_INVALID_HANDLE;
  std::optional<Clock::time_point> deadline;
  if (timeoutMs != INFINITE)
    deadline = Clock::now() + std::chrono::milliseconds(scaledMilliseconds(timeoutMs));
  std::uint8_t buffer[4096];
  bool ended = false;
  while (out.size() < maxBytes) {
    if (DWORD ready = waitReadable(*impl_, deadline); ready != ERROR_SUCCESS) return ready;
    // Each read is capped so out never exceeds maxBytes. For example, maxBytes 10000 reads at most
    // 4096, 4096 and then 1808.
    std::size_t want = std::min(sizeof buffer, maxBytes - out.size());
    ssize_t got = ::recv(impl_->fd, buffer, want, MSG_DONTWAIT);
    if (got > 0) {
      out.insert(out.end(), buffer, buffer + got);
    } else if (got == 0 || errno == ECONNRESET) {
      ended = true;
      break;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return ERROR_BROKEN_PIPE;
    }
  }
  if (!ended) {
    // maxBytes arrived: more waiting beyond them is reported, the end is not waited for.
    std::uint8_t next;
    ssize_t more;
    do {
      // Peeking one byte tells whether more data waits without consuming it. If maxBytes is 0 the
      // loop is skipped and this peek alone decides the result.
      more = ::recv(impl_->fd, &next, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (more < 0 && errno == EINTR);
    if (more > 0) return ERROR_MORE_DATA;
    // out is empty here only when maxBytes was 0 and the peer has already closed.
    if (more == 0 && out.empty()) return ERROR_BROKEN_PIPE;
    return ERROR_SUCCESS;
  }
  // Like ReadFile on a pipe whose client left without writing.
  return out.empty() ? ERROR_BROKEN_PIPE : ERROR_SUCCESS;
}

// Loops until every byte is sent on the blocking socket. MSG_NOSIGNAL turns a closed peer into
// EPIPE rather than a signal, and both EPIPE and ECONNRESET map to ERROR_NO_DATA.
DWORD PipeConnection::write(const void* data, std::size_t size) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  auto bytes = static_cast<const std::uint8_t*>(data);
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t result = ::send(impl_->fd, bytes + sent, size - sent, MSG_NOSIGNAL);
    if (result > 0) {
      sent += static_cast<std::size_t>(result);
    } else if (result < 0 && errno == EINTR) {
      continue;
    } else if (result < 0 && (errno == EPIPE || errno == ECONNRESET)) {
      return ERROR_NO_DATA;
    } else {
      return ERROR_WRITE_FAULT;
    }
  }
  return ERROR_SUCCESS;
}

// Dropping impl_ closes the socket through Impl's destructor.
void PipeConnection::close() { impl_.reset(); }

// Both peer getters give 0 on a closed connection.
std::uint32_t PipeConnection::peerProcessId() const { return impl_ ? impl_->peerProcessId : 0; }

std::uint32_t PipeConnection::peerUserId() const { return impl_ ? impl_->peerUserId : 0; }

// An empty string for any name parsePipeName rejects.
std::string pipeSocketPath(const std::wstring& name) {
  detail::PipeAddress address;
  if (detail::parsePipeName(name, address) != ERROR_SUCCESS) return {};
  return address.path();
}

// Does not wait when the server is busy: ERROR_PIPE_BUSY from connectToPipe is returned as is.
DWORD connectPipe(const std::wstring& name, PipeConnection& out) {
  detail::PipeAddress address;
  if (DWORD parsed = detail::parsePipeName(name, address); parsed != ERROR_SUCCESS) return parsed;
  detail::SocketAddress socketAddress(address, -1);
  int fd = -1;
  if (DWORD connected = detail::connectToPipe(socketAddress, fd); connected != ERROR_SUCCESS)
    return connected;
  // A client Impl gets no stop signal, so its reads end only on data, the end or the deadline.
  auto impl = std::make_unique<PipeConnection::Impl>(fd);
  detail::readPeerCredentials(fd, impl->peerProcessId, impl->peerUserId);
  out.impl_ = std::move(impl);
  return ERROR_SUCCESS;
}

// Polls every 10 ms until a connection to the name succeeds, then closes it at once. A busy or
// missing server keeps the wait going. With timeoutMs 0 exactly one attempt is made.
DWORD waitNamedPipe(const std::wstring& name, DWORD timeoutMs) {
  detail::PipeAddress address;
  if (DWORD parsed = detail::parsePipeName(name, address); parsed != ERROR_SUCCESS) return parsed;
  using Clock = std::chrono::steady_clock;
  const bool forever = timeoutMs == INFINITE;
  // When waiting forever the deadline is computed but never checked.
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : scaledMilliseconds(timeoutMs));
  const std::string path = address.path();
  for (;;) {
    // A connection that closes at once: the server sees a client that sent nothing.
    struct stat info {};
    // Trying to connect only when a socket file exists avoids connect calls on missing names or on
    // files that are not sockets.
    if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      detail::SocketAddress socketAddress(address, -1);
      int fd = -1;
      if (detail::connectToPipe(socketAddress, fd) == ERROR_SUCCESS) {
        ::close(fd);
        return ERROR_SUCCESS;
      }
    }
    if (timeoutMs == 0) return ERROR_FILE_NOT_FOUND;
    auto left = deadline - Clock::now();
    if (!forever && left <= Clock::duration::zero()) return ERROR_SEM_TIMEOUT;
    // Servers appear rarely and the wait is short; a light poll is enough here.
    auto slice = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(10));
    // The sleep is capped by the time left, so the wait does not overrun the deadline by up to a
    // whole slice.
    std::this_thread::sleep_for(forever ? slice : std::min(slice, left));
  }
}

}  // namespace os
