#include "os/posix/registry_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

namespace os::reg {

namespace {

constexpr const char* kTempFilePrefix = ".tmp-";
constexpr const char* kNewKeyPrefix = ".new-";
constexpr const char* kDeletedKeyPrefix = ".del-";
// A record larger than this is not one the store wrote.
constexpr off_t kMaxRecordBytes = off_t{1} << 30;

DWORD fromErrno(int error, DWORD fallback) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_INVALID_PARAMETER;
    default: return fallback;
  }
}

std::string uniqueName(const char* prefix) {
  static std::atomic<unsigned> counter{0};
  thread_local std::minstd_rand random{std::random_device{}()};
  return std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
         "-" + std::to_string(random());
}

bool startsWith(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (*text != *prefix) return false;
  return true;
}

DWORD writeWhole(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fromErrno(errno, ERROR_CANTWRITE);
    }
    done += static_cast<std::size_t>(written);
  }
  return ERROR_SUCCESS;
}

// Creates `path` afresh and fills it. The rename that publishes it is atomic, so a writer
// killed at any point leaves the old or the new record; surviving a power loss is what
// RegFlushKey (syncKey) is for, as on Windows, where writes are lazily flushed too.
DWORD writeNewFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fromErrno(errno, ERROR_CANTWRITE);
  DWORD result = writeWhole(fd, bytes);
  if (::close(fd) != 0 && result == ERROR_SUCCESS) result = ERROR_CANTWRITE;
  if (result != ERROR_SUCCESS) ::unlink(path.c_str());
  return result;
}

void removeAll(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

StoreLock::~StoreLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the file releases the lock
}

DWORD StoreLock::acquire(const std::string& storeDir) {
  DWORD made = makeDirectories(storeDir);
  if (made != ERROR_SUCCESS) return made;
  const std::string path = storeDir + "/.lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return fromErrno(errno, ERROR_CANTOPEN);
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return ERROR_CANTOPEN;
    }
  }
  return ERROR_SUCCESS;
}

std::string storeDirectory(const std::string& machineRoot) { return machineRoot + "/registry"; }

DWORD readRecord(const std::string& keyDir, KeyRecord& record) {
  const std::string path = keyDir + "/" + kRecordFile;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fromErrno(errno, ERROR_CANTREAD);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size > kMaxRecordBytes) {
    ::close(fd);
    return ERROR_BADDB;
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  DWORD result = ERROR_SUCCESS;
  while (done < bytes.size()) {
    ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = ERROR_CANTREAD;
      break;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (result != ERROR_SUCCESS) return result;
  bytes.resize(done);
  return decodeRecord(bytes, record) ? ERROR_SUCCESS : ERROR_BADDB;
}

DWORD writeRecord(const std::string& keyDir, const KeyRecord& record) {
  const std::string temp = keyDir + "/" + uniqueName(kTempFilePrefix);
  DWORD result = writeNewFile(temp, encodeRecord(record));
  if (result != ERROR_SUCCESS) return result;
  if (::rename(temp.c_str(), (keyDir + "/" + kRecordFile).c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return fromErrno(error, ERROR_CANTWRITE);
  }
  return ERROR_SUCCESS;
}

DWORD removeRecord(const std::string& keyDir) {
  if (::unlink((keyDir + "/" + kRecordFile).c_str()) == 0 || errno == ENOENT)
    return ERROR_SUCCESS;
  return fromErrno(errno, ERROR_CANTWRITE);
}

DWORD createKeyFolder(const std::string& parentDir, const std::string& folder,
                      const KeyRecord& record) {
  const std::string temp = parentDir + "/" + uniqueName(kNewKeyPrefix);
  if (::mkdir(temp.c_str(), 0755) != 0) return fromErrno(errno, ERROR_CANTWRITE);
  DWORD result = writeNewFile(temp + "/" + kRecordFile, encodeRecord(record));
  if (result == ERROR_SUCCESS && ::rename(temp.c_str(), (parentDir + "/" + folder).c_str()) != 0)
    result = errno == EEXIST || errno == ENOTEMPTY ? ERROR_ALREADY_EXISTS
                                                   : fromErrno(errno, ERROR_CANTWRITE);
  if (result != ERROR_SUCCESS) removeAll(temp);
  return result;
}

DWORD deleteKeyFolder(const std::string& parentDir, const std::string& folder) {
  const std::string hidden = parentDir + "/" + uniqueName(kDeletedKeyPrefix);
  if (::rename((parentDir + "/" + folder).c_str(), hidden.c_str()) != 0)
    return fromErrno(errno, ERROR_CANTWRITE);
  removeAll(hidden);
  return ERROR_SUCCESS;
}

void removeLeftovers(const std::string& dir) {
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    if (startsWith(entry->d_name, kTempFilePrefix) || startsWith(entry->d_name, kNewKeyPrefix) ||
        startsWith(entry->d_name, kDeletedKeyPrefix))
      stale.push_back(dir + "/" + entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& path : stale) removeAll(path);
}

DWORD listKeyFolders(const std::string& keyDir, std::vector<std::string>& folders) {
  folders.clear();
  DIR* listing = ::opendir(keyDir.c_str());
  if (!listing) return fromErrno(errno, ERROR_CANTREAD);
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    bool isDir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      isDir = ::stat((keyDir + "/" + entry->d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    if (isDir) folders.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  return ERROR_SUCCESS;
}

DWORD makeDirectories(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!error) return ERROR_SUCCESS;
  return directoryExists(dir) ? ERROR_SUCCESS : fromErrno(error.value(), ERROR_CANTWRITE);
}

bool directoryExists(const std::string& dir) {
  struct stat info {};
  return ::stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

DWORD syncKey(const std::string& keyDir, const std::string& upTo) {
  DWORD result = ERROR_SUCCESS;
  int fd = ::open((keyDir + "/" + kRecordFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (::fsync(fd) != 0) result = ERROR_CANTWRITE;
    ::close(fd);
  }
  std::string dir = keyDir;
  for (;;) {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fromErrno(errno, ERROR_CANTWRITE);
    if (::fsync(fd) != 0) result = ERROR_CANTWRITE;
    ::close(fd);
    if (dir.size() <= upTo.size()) break;
    std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    dir.resize(slash);
  }
  return result;
}

std::uint64_t newKeyId() {
  std::random_device device;
  for (;;) {
    std::uint64_t id = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    if (id != 0) return id;
  }
}

}  // namespace os::reg
