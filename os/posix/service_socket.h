#pragma once
// Unix-domain stream sockets of the SCM stand-in (under <root>/run/scm/) and length-prefixed
// frames over them, every wait bounded.
#include <chrono>
#include <cstdint>
#include <string>

#include "common/win32_types.h"

namespace os::scm {

using Deadline = std::chrono::steady_clock::time_point;

// The stand-in's own fail-safe waits (a program connecting after its start, a handler
// returning): the documented 30000 ms, scaled, but never below a floor, so that a scaled-down
// run on a loaded host does not take a slow start for a hung one.
Deadline failSafeDeadline(DWORD documentedMs);

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void close();

 private:
  int fd_ = -1;
};

// Listens on dir/name (the folder is created, a file left there is replaced).
DWORD listenAt(const std::string& dir, const std::string& name, Socket& out);
// ERROR_FILE_NOT_FOUND when nobody listens there.
DWORD connectTo(const std::string& dir, const std::string& name, Socket& out);
// Waits until a client connects or the deadline passes (WAIT_TIMEOUT), at most sliceMs real
// milliseconds when sliceMs >= 0.
DWORD acceptUntil(const Socket& listener, Deadline deadline, int sliceMs, Socket& out);
// The connected peer's process id; 0 when unknown.
std::uint32_t peerProcessId(const Socket& socket);

// A frame: u32 little-endian length, then the bytes. ERROR_BROKEN_PIPE when the peer closed,
// ERROR_SEM_TIMEOUT at the deadline, ERROR_INVALID_DATA for a frame longer than maxBytes.
DWORD sendFrame(const Socket& socket, const std::string& payload);
DWORD receiveFrame(const Socket& socket, Deadline deadline, std::size_t maxBytes,
                   std::string& payload);

}  // namespace os::scm
