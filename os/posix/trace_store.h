#pragma once
// The run-time folder of host tracing, shared by every process of a machine root:
//
//   <root>/run/trace/.lock             flock held while a session descriptor changes
//   <root>/run/trace/sessions/<key>    one descriptor per running session (text, see below);
//                                      providers watch this folder with inotify
//   <root>/run/trace/sock/<key>.sock   the session's datagram socket; providers send to it
//   <root>/run/trace/reply/<pid>-<n>   a short-lived socket that receives the answer to a
//                                      flush or stop request sent to another process
//
// <key> is the session name folded to lower case with everything outside [a-z0-9_-] written
// as %XX (UTF-8 bytes), so names compare without regard to case, as ETW's do. A descriptor is
// written whole to a '.'-named temporary and renamed into place; readers skip '.' names.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/trace.h"

namespace os::tracing {

std::string traceFolder(const std::string& machineRoot);
std::string sessionsFolder(const std::string& machineRoot);
std::string socketFolder(const std::string& machineRoot);
std::string replyFolder(const std::string& machineRoot);

// mkdir -p; ERROR_SUCCESS or the failure.
DWORD makeFolders(const std::string& path);

// Creates the folders above; ERROR_SUCCESS or the failure.
DWORD makeTraceFolders(const std::string& machineRoot);

// The key of a session name; empty when the name is empty or too long for a file name.
std::string sessionKey(const std::wstring& name);

struct SessionDescriptor {
  std::wstring name;
  GUID guid{};
  std::uint32_t processId = 0;
  std::uint64_t instance = 0;     // tells two sessions of the same name apart
  DWORD logFileMode = 0;
  std::wstring logFileName;       // as given to StartTraceW
  std::string logFileHostPath;
  DWORD maximumFileSizeMb = 0;
  DWORD bufferSizeKb = 0;
  DWORD flushTimer = 0;
  std::vector<TraceProviderEnable> providers;
};

std::string formatDescriptor(const SessionDescriptor& descriptor);
bool parseDescriptor(const std::string& text, SessionDescriptor& out);

// Held while descriptors are checked and changed; threads of one process exclude each other
// as processes do (each acquisition opens the lock file anew).
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  DWORD acquire(const std::string& machineRoot);

 private:
  int fd_ = -1;
};

DWORD writeDescriptor(const std::string& machineRoot, const std::string& key,
                      const SessionDescriptor& descriptor);
DWORD readDescriptor(const std::string& machineRoot, const std::string& key,
                     SessionDescriptor& out);
void removeDescriptor(const std::string& machineRoot, const std::string& key);
// Every readable descriptor with its key.
std::vector<std::pair<std::string, SessionDescriptor>> readAllDescriptors(
    const std::string& machineRoot);

// ---- sockets ----------------------------------------------------------------------------

// A Unix socket address for folder/name. Socket paths are limited to 107 bytes and a machine
// root may be deeper than that: a longer path is reached through /proc/self/fd/<fd of the
// folder>, so the folder stays open while the address is in use.
class SocketAddress {
 public:
  SocketAddress() = default;
  ~SocketAddress();
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;
  DWORD set(const std::string& folder, const std::string& name);
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t length() const { return length_; }

 private:
  int folderFd_ = -1;
  sockaddr_un address_{};
  socklen_t length_ = 0;
};

// A datagram socket bound to folder/name (a socket file left there is replaced). -1 on failure.
int bindDatagramSocket(const std::string& folder, const std::string& name, DWORD& error);
// A datagram socket connected to folder/name, with sends that wait at most `sendTimeoutMs`
// (real milliseconds) for room. -1 when nobody listens there (ECONNREFUSED, ENOENT).
int connectDatagramSocket(const std::string& folder, const std::string& name,
                          unsigned sendTimeoutMs);
// Whether a live socket is bound at folder/name.
bool socketListening(const std::string& folder, const std::string& name);

// A reply socket for one request to another process: bound at creation, removed at the end.
class ReplySocket {
 public:
  ReplySocket() = default;
  ~ReplySocket();
  ReplySocket(const ReplySocket&) = delete;
  ReplySocket& operator=(const ReplySocket&) = delete;
  DWORD open(const std::string& machineRoot);
  const std::string& name() const { return name_; }
  // Waits (real milliseconds) for a Reply datagram with this sequence; false on time-out.
  bool waitReply(std::uint64_t sequence, unsigned timeoutMs, std::uint32_t& status);

 private:
  int fd_ = -1;
  std::string folder_;
  std::string name_;
};

// Sends one datagram to folder/name and forgets it; ERROR_SUCCESS when it was queued there.
DWORD sendDatagramTo(const std::string& folder, const std::string& name, const std::string& bytes);

}  // namespace os::tracing
