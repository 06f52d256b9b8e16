#pragma once
// Shared pieces of the host pipe backend: where a pipe name lives, how to reach its socket,
// and the connection state behind os::PipeConnection.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "os/pipe.h"
#include "os/posix/socket_address.h"

namespace os {

namespace detail {

// A server's stop, seen by its accept and by the reads of the connections it accepted: an
// eventfd that stays readable once raised, so every wait on it wakes, now or later.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void raise();  // safe from any thread; later calls do nothing
  bool raised() const { return raised_.load(); }

 private:
  int fd_;
  std::atomic<bool> raised_{false};
};

}  // namespace detail

struct PipeConnection::Impl {
  // stop: the accepting server's stop signal; none on the client side.
  explicit Impl(int fd, std::shared_ptr<detail::StopSignal> stop = nullptr);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  int fd;
  std::shared_ptr<detail::StopSignal> stop;
  std::uint32_t peerProcessId = 0;
  std::uint32_t peerUserId = 0;
};

namespace detail {

// "\\.\pipe\NAME" on the host: the socket <machine root>/run/pipe/NAME.
using PipeAddress = SocketFile;

// ERROR_INVALID_PARAMETER unless the name is "\\.\pipe\NAME" with a NAME that stays inside
// the pipe folder and fits a socket address.
DWORD parsePipeName(const std::wstring& pipeName, PipeAddress& out);

// Creates the pipe folder when missing. It is shared by servers of every user (the service
// and the app of the logged-on user), so like /tmp it is writable by all and sticky.
DWORD ensurePipeDirectory(const PipeAddress& address);

// Connects without waiting for room in the server's queue: ERROR_SUCCESS with a blocking
// socket in fd, ERROR_PIPE_BUSY, ERROR_FILE_NOT_FOUND when nobody listens, or another code.
DWORD connectToPipe(const SocketAddress& address, int& fd);

}  // namespace detail
}  // namespace os
