#pragma once
// Message pipes named "\\.\pipe\NAME". On the host: Unix-domain stream sockets under
// <machine root>/run/pipe/. A message is everything a client writes before it closes.
//
// NAME must not be empty, "." or hold "/" or ".." and is at most 80 bytes of UTF-8; any
// other name gives ERROR_INVALID_PARAMETER. The pipe folder is shared by servers of every
// user (sticky, like /tmp) and any local user may connect to a pipe: a server that must know
// its client checks peerUserId() / peerProcessId().
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/win32_types.h"

namespace os {

class PipeConnection {
 public:
  PipeConnection();  // out of line: Impl is complete only in the backend
  PipeConnection(PipeConnection&&) noexcept;
  PipeConnection& operator=(PipeConnection&&) noexcept;
  ~PipeConnection();

  bool isOpen() const;
  // Reads until the other side closes or maxBytes arrived; ERROR_MORE_DATA when the peer
  // sent more than maxBytes (the first maxBytes are kept, the rest can be read next).
  // ERROR_BROKEN_PIPE when the peer closed without sending anything.
  // timeoutMs (documented, scaled; INFINITE: none) bounds the whole message, so a peer that
  // stays silent or trickles cannot hold the reader: ERROR_SEM_TIMEOUT when the message has
  // not ended by then (what arrived is in out). On a connection a server accepted, that
  // server's stop() ends a read at once with ERROR_OPERATION_ABORTED. (Windows: an
  // overlapped ReadFile waited for with the time-out, cancelled by CancelIoEx.)
  DWORD readMessage(std::vector<std::uint8_t>& out, std::size_t maxBytes,
                    DWORD timeoutMs = INFINITE);
  // Writes everything; ERROR_NO_DATA when the other side has closed.
  DWORD write(const void* data, std::size_t size);
  void close();   // DisconnectNamedPipe on the server side, CloseHandle on the client side

  // The other end's process and host user as the kernel saw them at connect (a server's:
  // the process that created it). 0 when closed.
  std::uint32_t peerProcessId() const;
  std::uint32_t peerUserId() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend class PipeServer;
  friend DWORD connectPipe(const std::wstring& name, PipeConnection& out);
};

class PipeServer {
 public:
  PipeServer() = default;
  PipeServer(PipeServer&&) noexcept;
  PipeServer& operator=(PipeServer&&) noexcept;
  ~PipeServer();

  // Creates the pipe as its first and only instance: ERROR_ACCESS_DENIED when a live server
  // already holds the name. A socket file left by a dead server is replaced.
  static DWORD create(const std::wstring& name, PipeServer& out);

  bool isOpen() const;
  // ConnectNamedPipe: blocks until a client connects; ERROR_OPERATION_ABORTED after stop().
  DWORD accept(PipeConnection& out);
  // Wakes a blocked accept and refuses every later one; also ends reads, now or later, on
  // the connections this server accepted. Safe from any thread.
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// WaitNamedPipe: ERROR_SUCCESS when a server listens under the name within the time-out
// (documented ms, scaled), else ERROR_SEM_TIMEOUT (or ERROR_FILE_NOT_FOUND with 0 ms).
// The test is a connection that closes at once: the server may accept a client that sent
// nothing (its read gives ERROR_BROKEN_PIPE). Creating a server whose socket file exists
// tests the same way.
DWORD waitNamedPipe(const std::wstring& name, DWORD timeoutMs);
// CreateFile on the pipe: ERROR_FILE_NOT_FOUND when no server listens, ERROR_PIPE_BUSY when
// its queue of waiting clients is full.
DWORD connectPipe(const std::wstring& name, PipeConnection& out);

// The host socket path of a pipe name (for tools and tests); empty for an invalid name.
std::string pipeSocketPath(const std::wstring& name);

}  // namespace os
