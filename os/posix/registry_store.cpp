#include "os/posix/registry_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "os/posix/atomic_replace.h"
#include "os/posix/errno_map_internal.h"

namespace os::reg {

namespace {

constexpr const char* kTempFilePrefix = ".tmp-";
constexpr const char* kNewKeyPrefix = ".new-";
constexpr const char* kDeletedKeyPrefix = ".del-";
// A record larger than this is not one the store wrote.
constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 30;

// A missing folder on the way is a missing key; an over-long name is a bad key name.
DWORD fromErrno(int error, DWORD fallback) {
  return detail::win32FromErrno(error, fallback,
                                {{ENOTDIR, ERROR_FILE_NOT_FOUND}, {ENAMETOOLONG, ERROR_INVALID_PARAMETER}});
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

// Data synced before the rename: after a power loss a published record is the old or the new
// one, whole. The renames themselves become durable with RegFlushKey (syncKey), as on Windows,
// where writes are lazily flushed too.
DWORD publishRecord(const std::string& path, const KeyRecord& record) {
  int error = 0;
  DWORD result = detail::replaceFileAtomically(path, detail::Durability::data, encodeRecord(record),
                                               &error);
  return error ? fromErrno(error, ERROR_CANTWRITE) : result;
}

DWORD readRecordFile(const std::string& path, KeyRecord& record) {
  std::string bytes;
  int error = 0;
  switch (detail::readWholeFile(path, kMaxRecordBytes, bytes, error)) {
    case detail::ReadOutcome::ok: break;
    case detail::ReadOutcome::cannotOpen: return fromErrno(error, ERROR_CANTREAD);
    case detail::ReadOutcome::tooLarge: return ERROR_BADDB;
    case detail::ReadOutcome::readFailed: return ERROR_CANTREAD;
  }
  return decodeRecord(bytes, record) ? ERROR_SUCCESS : ERROR_BADDB;
}

// Where the store keeps its recovery log: the folder above the root key's folder.
std::string storeOf(const std::string& keyDir) {
  const std::size_t at = keyDir.rfind("/HKEY_");
  return at == std::string::npos ? keyDir : keyDir.substr(0, at);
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

DWORD readRecord(const std::string& keyDir, KeyRecord& record, RecordCopy* copy) {
  if (copy) *copy = RecordCopy::current;
  DWORD result = readRecordFile(keyDir + "/" + kRecordFile, record);
  if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) return result;
  KeyRecord previous;
  if (readRecordFile(keyDir + "/" + kPreviousRecordFile, previous) != ERROR_SUCCESS) return result;
  noteRecovery(keyDir, "key.dat unreadable (error " + std::to_string(result) +
                           "), read from key.dat.prev");
  record = std::move(previous);
  if (copy) *copy = RecordCopy::previous;
  return ERROR_SUCCESS;
}

DWORD writeRecord(const std::string& keyDir, const KeyRecord& record, bool keepCurrent) {
  const std::string current = keyDir + "/" + kRecordFile;
  if (keepCurrent) {
    // The good record becomes the previous one by a second name for the same file, renamed
    // into place: no data is copied, and a crash leaves either previous record, both whole.
    // Where the file system has no hard links the older previous record stays.
    const std::string link = keyDir + "/" + uniqueName(kTempFilePrefix);
    if (::link(current.c_str(), link.c_str()) == 0 &&
        ::rename(link.c_str(), (keyDir + "/" + kPreviousRecordFile).c_str()) != 0)
      ::unlink(link.c_str());
  }
  return publishRecord(current, record);
}

DWORD rebuildRecord(const std::string& keyDir, const KeyRecord& record) {
  // The damaged bytes are kept beside it for whoever looks into the failure.
  ::rename((keyDir + "/" + kRecordFile).c_str(), (keyDir + "/" + kDamagedRecordFile).c_str());
  ::unlink((keyDir + "/" + kPreviousRecordFile).c_str());
  noteRecovery(keyDir, "every copy of the record damaged; rebuilt empty, the damaged one kept as "
                       "key.dat.damaged");
  return publishRecord(keyDir + "/" + kRecordFile, record);
}

void noteRecovery(const std::string& keyDir, const std::string& what) {
  // Once per key and process: a reader that keeps reading a damaged key is not a new event.
  static std::mutex lock;
  static std::set<std::string> noted;
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!noted.insert(keyDir + "\n" + what).second) return;
  }
  const std::string store = storeOf(keyDir);
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  const std::string line = std::string(stamp) + " pid " + std::to_string(::getpid()) + " " +
                           keyDir.substr(std::min(keyDir.size(), store.size() + 1)) + ": " + what +
                           "\n";
  const int fd = ::open((store + "/" + kRecoveryLog).c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  detail::writeAll(fd, line.data(), line.size());  // one append: lines of writers never mix
  ::close(fd);
}

DWORD removeRecord(const std::string& keyDir) {
  ::unlink((keyDir + "/" + kPreviousRecordFile).c_str());  // never to come back as a fallback
  if (::unlink((keyDir + "/" + kRecordFile).c_str()) == 0 || errno == ENOENT)
    return ERROR_SUCCESS;
  return fromErrno(errno, ERROR_CANTWRITE);
}

DWORD createKeyFolder(const std::string& parentDir, const std::string& folder,
                      const KeyRecord& record) {
  const std::string temp = parentDir + "/" + uniqueName(kNewKeyPrefix);
  if (::mkdir(temp.c_str(), 0755) != 0) return fromErrno(errno, ERROR_CANTWRITE);
  DWORD result = publishRecord(temp + "/" + kRecordFile, record);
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
