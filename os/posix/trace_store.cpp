/*
 * Keeps the tracing state that processes of one machine root share: folder paths, a file-name key
 * for each session name, a line-based text form of a session descriptor, an exclusive flock, and
 * Unix datagram sockets. writeDescriptor formats a descriptor and hands the whole text to
 * replaceFileAtomically. readDescriptor and readAllDescriptors parse that text back, and
 * FolderLock holds an flock on a lock file in the trace folder. Requests go out through
 * sendDatagramTo, and the sender waits on a ReplySocket for a Reply header with the same sequence.
 * SocketAddress sits under every bind and connect, so socket paths may exceed the sun_path limit.
 */
#include "os/posix/trace_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "os/posix/atomic_replace.h"
#include "os/posix/errno_map_internal.h"
#include "os/posix/trace_format.h"
#include "common/text_conversion.h"

namespace os::tracing {

// Creates each '/'-delimited prefix in turn, and an existing one (EEXIST) is accepted. For "/a/b"
// the search starts at index 1 and finds 2, which creates "/a". The next search gives npos, which
// creates "/a/b" and ends the loop. An empty path yields only an empty prefix, so it is skipped
// and succeeds.
DWORD makeFolders(const std::string& path) {
  std::string partial;
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    partial = path.substr(0, at);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
      return detail::win32FromErrno(errno, ERROR_PATH_NOT_FOUND);
  }
  return ERROR_SUCCESS;
}

namespace {

std::string descriptorPath(const std::string& root, const std::string& key) {
  return sessionsFolder(root) + "/" + key;
}

// Upper-case hex with a 0x prefix, e.g. 255 gives "0xFF". The largest value needs 18 characters
// plus the terminator, which fits in 24.
std::string hexText(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// Base 0 accepts both the decimal pid and sizes and the 0x hex that hexText writes. errno is
// cleared first because strtoull sets it only on error. A value that overflows (ERANGE) or has
// trailing text such as "12x" fails.
bool parseNumber(const std::string& text, std::uint64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoull(text.c_str(), &end, 0);
  return errno == 0 && end && *end == '\0';
}

}  // namespace

std::string traceFolder(const std::string& root) { return root + "/run/trace"; }
std::string sessionsFolder(const std::string& root) { return traceFolder(root) + "/sessions"; }
std::string socketFolder(const std::string& root) { return traceFolder(root) + "/sock"; }
std::string replyFolder(const std::string& root) { return traceFolder(root) + "/reply"; }

// Making each leaf with makeFolders also creates the root and traceFolder on the way. It stops at
// the first failure.
DWORD makeTraceFolders(const std::string& root) {
  for (const std::string& folder : {sessionsFolder(root), socketFolder(root), replyFolder(root)})
    if (DWORD error = makeFolders(folder); error != ERROR_SUCCESS) return error;
  return ERROR_SUCCESS;
}

// Only ASCII letters are folded and kept, and every other byte of the UTF-8 text becomes %XX. For
// example "Ab c" gives "ab%20c", and each byte of a non-ASCII character is escaped separately.
std::string sessionKey(const std::wstring& name) {
  if (name.empty()) return {};
  std::string key;
  for (unsigned char c : text::wideToUtf8(name)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      key += static_cast<char>(c);
    } else {
      // Four bytes hold '%', two hex digits and the terminator.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      key += escaped;
    }
  }
  // Room for ".sock" and a writer's temporary prefix within a file name's 255 bytes.
  return key.size() > 200 ? std::string() : key;
}

// Writes a fixed header line, then one name=value line per field. Mode and instance go out as hex,
// the other numbers in decimal. Each provider becomes one line of four space-separated items, the
// form parseDescriptor reads back.
std::string formatDescriptor(const SessionDescriptor& d) {
  std::ostringstream out;
  out << "SkerryTraceSession 1\n"
      << "name=" << text::wideToUtf8(d.name) << "\n"
      << "guid=" << guidToString(d.guid) << "\n"
      << "pid=" << d.processId << "\n"
      << "instance=" << hexText(d.instance) << "\n"
      << "mode=" << hexText(d.logFileMode) << "\n"
      << "logfile=" << text::wideToUtf8(d.logFileName) << "\n"
      << "loghost=" << d.logFileHostPath << "\n"
      << "maxsize=" << d.maximumFileSizeMb << "\n"
      << "buffersize=" << d.bufferSizeKb << "\n"
      << "flushtimer=" << d.flushTimer << "\n";
  // unsigned{} keeps the BYTE level from being written as a character.
  for (const TraceProviderEnable& p : d.providers)
    out << "provider=" << guidToString(p.provider) << " " << unsigned{p.level} << " "
        << hexText(p.matchAnyKeyword) << " " << hexText(p.matchAllKeyword) << "\n";
  return out.str();
}

// A line without '=', or a malformed number or GUID, rejects the whole text. out is assigned only
// at the end, so a failed parse leaves it unchanged.
bool parseDescriptor(const std::string& text, SessionDescriptor& out) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "SkerryTraceSession 1") return false;
  SessionDescriptor d;
  // Name and pid are the only required fields; any field that is absent keeps its
  // SessionDescriptor default.
  bool haveName = false, havePid = false;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    const std::string field = line.substr(0, equals);
    // The value is everything after the first '=', so it may itself contain '='.
    const std::string value = line.substr(equals + 1);
    std::uint64_t number = 0;
    if (field == "name") {
      d.name = text::utf8ToWide(value);
      // An empty name counts as missing.
      haveName = !d.name.empty();
    } else if (field == "guid") {
      if (!parseGuid(value, d.guid)) return false;
    } else if (field == "pid") {
      if (!parseNumber(value, number)) return false;
      // The parsed value is cut to 32 bits.
      d.processId = static_cast<std::uint32_t>(number);
      havePid = true;
    } else if (field == "instance") {
      if (!parseNumber(value, d.instance)) return false;
    } else if (field == "mode") {
      if (!parseNumber(value, number)) return false;
      d.logFileMode = static_cast<DWORD>(number);
    } else if (field == "logfile") {
      d.logFileName = text::utf8ToWide(value);
    } else if (field == "loghost") {
      d.logFileHostPath = value;
    } else if (field == "maxsize" || field == "buffersize" || field == "flushtimer") {
      if (!parseNumber(value, number)) return false;
      // One parse serves all three DWORD fields, and the ternary picks the target.
      DWORD& target = field == "maxsize"      ? d.maximumFileSizeMb
                      : field == "buffersize" ? d.bufferSizeKb
                                              : d.flushTimer;
      target = static_cast<DWORD>(number);
    } else if (field == "provider") {
      std::istringstream parts(value);
      std::string guid, level, any, all;
      TraceProviderEnable p{};
      std::uint64_t levelNumber = 0, anyNumber = 0, allNumber = 0;
      // The value is split on whitespace into four tokens; any tokens after the fourth are
      // ignored.
      if (!(parts >> guid >> level >> any >> all) || !parseGuid(guid, p.provider) ||
          !parseNumber(level, levelNumber) || !parseNumber(any, anyNumber) ||
          !parseNumber(all, allNumber))
        return false;
      p.level = static_cast<BYTE>(levelNumber);
      p.matchAnyKeyword = anyNumber;
      p.matchAllKeyword = allNumber;
      d.providers.push_back(p);
    }
    // Unknown fields are left for newer writers.
  }
  if (!haveName || !havePid) return false;
  out = std::move(d);
  return true;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the description releases the flock
}

// Creates the folders first so the lock file's folder exists. Each call opens .lock anew and
// blocks in flock until it is exclusive, retrying when a signal interrupts the wait.
DWORD FolderLock::acquire(const std::string& root) {
  if (DWORD error = makeTraceFolders(root); error != ERROR_SUCCESS) return error;
  const std::string path = traceFolder(root) + "/.lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return detail::win32FromErrno(errno, ERROR_ACCESS_DENIED);
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) return detail::win32FromErrno(errno, ERROR_ACCESS_DENIED);
  }
  return ERROR_SUCCESS;
}

// Descriptors describe running sessions, which a reboot ends: no sync is worth its cost.
DWORD writeDescriptor(const std::string& root, const std::string& key,
                      const SessionDescriptor& descriptor) {
  return detail::replaceFileAtomically(descriptorPath(root, key), detail::Durability::none,
                                       formatDescriptor(descriptor));
}

// Both an open failure, including a missing file, and text that does not parse report
// ERROR_WMI_INSTANCE_NOT_FOUND.
DWORD readDescriptor(const std::string& root, const std::string& key, SessionDescriptor& out) {
  const int fd = ::open(descriptorPath(root, key).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ERROR_WMI_INSTANCE_NOT_FOUND;
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // An interrupted read is retried. Any other error ends reading with what was gathered, and
    // parsing then decides the result.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return parseDescriptor(text, out) ? ERROR_SUCCESS : ERROR_WMI_INSTANCE_NOT_FOUND;
}

void removeDescriptor(const std::string& root, const std::string& key) {
  ::unlink(descriptorPath(root, key).c_str());
}

// Names are collected and the directory closed before any file is read. Entries starting with '.'
// are skipped, which covers "." and "..". A file that vanishes or fails to parse after listing is
// left out instead of failing the whole list.
std::vector<std::pair<std::string, SessionDescriptor>> readAllDescriptors(
    const std::string& root) {
  std::vector<std::pair<std::string, SessionDescriptor>> all;
  DIR* folder = ::opendir(sessionsFolder(root).c_str());
  if (!folder) return all;
  std::vector<std::string> keys;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') keys.emplace_back(entry->d_name);
  }
  ::closedir(folder);
  for (const std::string& key : keys) {
    SessionDescriptor descriptor;
    if (readDescriptor(root, key, descriptor) == ERROR_SUCCESS)
      all.emplace_back(key, std::move(descriptor));
  }
  return all;
}

// ---- sockets ----------------------------------------------------------------------------

SocketAddress::~SocketAddress() {
  // The folder descriptor is what keeps a /proc/self/fd path valid, so it lives exactly as long as
  // the address.
  if (folderFd_ >= 0) ::close(folderFd_);
}

// When folder/name fits in sun_path it is stored directly. Otherwise the folder is opened O_PATH
// and the address becomes /proc/self/fd/N/name, which resolves only while folderFd_ stays open.
// The SocketAddress must therefore outlive the bind or connect that uses it.
DWORD SocketAddress::set(const std::string& folder, const std::string& name) {
  address_ = sockaddr_un{};
  address_.sun_family = AF_UNIX;
  std::string path = folder + "/" + name;
  if (path.size() >= sizeof address_.sun_path) {
    // Calling set again releases the folder of the previous address.
    if (folderFd_ >= 0) ::close(folderFd_);
    folderFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) return detail::win32FromErrno(errno, ERROR_PATH_NOT_FOUND);
    path = "/proc/self/fd/" + std::to_string(folderFd_) + "/" + name;
    if (path.size() >= sizeof address_.sun_path) return ERROR_BAD_PATHNAME;
  }
  std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
  // The length counts the family field, the path and its terminating NUL.
  length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return ERROR_SUCCESS;
}

int bindDatagramSocket(const std::string& folder, const std::string& name, DWORD& error) {
  SocketAddress address;
  if ((error = address.set(folder, name)) != ERROR_SUCCESS) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = detail::win32FromErrno(errno, ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  ::unlink((folder + "/" + name).c_str());
  if (::bind(fd, address.get(), address.length()) != 0) {
    error = detail::win32FromErrno(errno, ERROR_ACCESS_DENIED);
    ::close(fd);
    return -1;
  }
  error = ERROR_SUCCESS;
  return fd;
}

// On a datagram socket, connect fails when nothing is bound at the path, which the header's -1
// contract relies on.
int connectDatagramSocket(const std::string& folder, const std::string& name,
                          unsigned sendTimeoutMs) {
  SocketAddress address;
  if (address.set(folder, name) != ERROR_SUCCESS) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, address.get(), address.length()) != 0) {
    ::close(fd);
    return -1;
  }
  // Milliseconds are split for timeval, e.g. 1500 gives 1 s and 500000 µs. Zero leaves sends with
  // no time limit.
  timeval timeout{};
  timeout.tv_sec = sendTimeoutMs / 1000;
  timeout.tv_usec = static_cast<suseconds_t>(sendTimeoutMs % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return fd;
}

// A connect that succeeds is the whole test; nothing is sent.
bool socketListening(const std::string& folder, const std::string& name) {
  const int fd = connectDatagramSocket(folder, name, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Unlinking keeps the reply folder from collecting socket files of finished requests.
ReplySocket::~ReplySocket() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink((folder_ + "/" + name_).c_str());
  }
}

// The name is pid-counter, with the counter atomic and shared by all threads of the process, so
// two reply sockets of one process get distinct names such as "4242-1" and "4242-2". On failure
// fd_ is -1 and the error is returned.
DWORD ReplySocket::open(const std::string& root) {
  static std::atomic<unsigned> counter{0};
  if (DWORD error = makeTraceFolders(root); error != ERROR_SUCCESS) return error;
  folder_ = replyFolder(root);
  name_ = std::to_string(::getpid()) + "-" + std::to_string(++counter);
  DWORD error = ERROR_SUCCESS;
  fd_ = bindDatagramSocket(folder_, name_, error);
  return error;
}

// Each pass polls only for the time left before a steady-clock deadline. A datagram of the wrong
// size, magic, kind or sequence, such as a late reply to an earlier request, is read and dropped.
// A timeout of 0 returns false without reading.
bool ReplySocket::waitReply(std::uint64_t sequence, unsigned timeoutMs, std::uint32_t& status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Time left is rounded down to milliseconds, so under 1 ms counts as expired.
    if (left.count() <= 0) return false;
    pollfd wait{fd_, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    DatagramHeader header{};
    // MSG_DONTWAIT keeps a wakeup with nothing to read from blocking past the deadline.
    const ssize_t n = ::recv(fd_, &header, sizeof header, MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(sizeof header) && header.magic == kDatagramMagic &&
        header.kind == DatagramKind::Reply && header.sequence == sequence) {
      status = header.status;
      return true;
    }
  }
}

// Connects with a 1000 ms send timeout and sends the bytes as one datagram. MSG_NOSIGNAL keeps
// SIGPIPE from being raised.
DWORD sendDatagramTo(const std::string& folder, const std::string& name,
                     const std::string& bytes) {
  const int fd = connectDatagramSocket(folder, name, 1000);
  if (fd < 0) return ERROR_WMI_INSTANCE_NOT_FOUND;
  const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // errno is saved before close can overwrite it. A refused send maps to not found, and any other
  // short or failed send to ERROR_TIMEOUT.
  const int sendError = errno;
  ::close(fd);
  if (sent == static_cast<ssize_t>(bytes.size())) return ERROR_SUCCESS;
  return sendError == ECONNREFUSED ? ERROR_WMI_INSTANCE_NOT_FOUND : ERROR_TIMEOUT;
}

}  // namespace os::tracing
