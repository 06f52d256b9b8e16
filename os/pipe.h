#pragma once
// Message pipes named "\\.\pipe\NAME". On the host: Unix-domain stream sockets under
// <machine root>/run/pipe/. A message is everything a client writes before it closes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/win32_types.h"

namespace os {

class PipeConnection {
 public:
  PipeConnection() = default;
  PipeConnection(PipeConnection&&) noexcept;
  PipeConnection& operator=(PipeConnection&&) noexcept;
  ~PipeConnection();

  bool isOpen() const;
  // Reads until the other side closes or maxBytes arrived; ERROR_MORE_DATA when the peer
  // sent more than maxBytes (the first maxBytes are kept).
  DWORD readMessage(std::vector<std::uint8_t>& out, std::size_t maxBytes);
  DWORD write(const void* data, std::size_t size);
  void close();   // DisconnectNamedPipe on the server side, CloseHandle on the client side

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
  // Wakes a blocked accept and refuses every later one. Safe from any thread.
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// WaitNamedPipe: ERROR_SUCCESS when a server listens under the name within the time-out
// (documented ms, scaled), else ERROR_SEM_TIMEOUT (or ERROR_FILE_NOT_FOUND with 0 ms).
DWORD waitNamedPipe(const std::wstring& name, DWORD timeoutMs);
// CreateFile on the pipe: ERROR_FILE_NOT_FOUND when no server listens.
DWORD connectPipe(const std::wstring& name, PipeConnection& out);

// The host socket path of a pipe name (for tools and tests).
std::string pipeSocketPath(const std::wstring& name);

}  // namespace os
