/*
 * Keeps one file per service under the records folder, named by its id in hex, and reads, lists,
 * finds, rewrites and deletes those files. Readers open record files directly, while every change
 * goes through updateRecord or writeRecord under TableLock. A change first clears temporary files
 * left in the folder and then replaces the record atomically. Deleting a record also drops the
 * service's registry key while the same lock is still held. The path helpers give the folders and
 * socket names that the starter and the service processes share.
 */
#include "os/posix/service_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "os/machine.h"
#include "os/posix/atomic_replace.h"
#include "os/posix/errno_map_internal.h"
#include "os/posix/registry_names.h"
#include "os/posix/service_registry_key.h"

namespace os::scm {

namespace {

constexpr const char* kRecordSuffix = ".svc";
constexpr const char* kTempPrefix = ".tmp-";
// A record larger than this is not one the table wrote.
constexpr std::size_t kMaxRecordBytes = std::size_t{1} << 24;

// A missing folder on the way means a missing record.
DWORD fromErrno(int error, DWORD fallback) {
  return detail::win32FromErrno(error, fallback, {{ENOTDIR, ERROR_FILE_NOT_FOUND}});
}

DWORD makeDirectories(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  // create_directories reports no error when the folders already exist, so an existing tree counts
  // as success.
  return error ? fromErrno(error.value(), ERROR_CANTWRITE) : ERROR_SUCCESS;
}

std::string recordPath(std::uint64_t id) { return recordsDirectory() + "/" + hex64(id) + kRecordSuffix; }

DWORD readWhole(const std::string& path, std::string& bytes) {
  int error = 0;
  switch (detail::readWholeFile(path, kMaxRecordBytes, bytes, error)) {
    case detail::ReadOutcome::ok: return ERROR_SUCCESS;
    case detail::ReadOutcome::cannotOpen: return fromErrno(error, ERROR_CANTREAD);
    case detail::ReadOutcome::tooLarge: return ERROR_BADDB;
    case detail::ReadOutcome::readFailed: break;
  }
  // readFailed and any outcome not listed above end here.
  return ERROR_CANTREAD;
}

// Under the lock every temporary file is one a dead writer left behind.
void removeLeftovers(const std::string& dir) {
  // A folder that cannot be listed is left alone, and the write goes ahead.
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return;
  std::vector<std::string> stale;
  // The names are collected first and unlinked only after the listing is closed, so the folder is
  // not changed while it is being read.
  while (const dirent* entry = ::readdir(listing)) {
    // rfind with position 0 is a prefix test: it matches only names that begin with ".tmp-".
    if (std::string_view(entry->d_name).rfind(kTempPrefix, 0) == 0)
      stale.push_back(dir + "/" + entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& path : stale) ::unlink(path.c_str());
}

std::u16string folded(const std::wstring& name) { return reg::fold(reg::toUtf16(name)); }

DWORD deleteRecord(std::uint64_t id) {
  // A record that is already gone counts as deleted, so deleting twice succeeds.
  if (::unlink(recordPath(id).c_str()) == 0 || errno == ENOENT) return ERROR_SUCCESS;
  return fromErrno(errno, ERROR_CANTWRITE);
}

}  // namespace

std::string tableDirectory() { return machineRoot() + "/scm"; }
std::string recordsDirectory() { return tableDirectory() + "/services"; }
std::string runDirectory() { return machineRoot() + "/run/scm"; }
std::string logDirectory() { return tableDirectory() + "/log"; }

std::string logFilePath(const std::wstring& serviceName) {
  std::string name;
  for (wchar_t c : serviceName) {
    // Only ASCII letters, digits, '.', '_' and '-' are kept. Each other wide character, including
    // any non-ASCII one, becomes a single '_'.
    bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                 c == L'.' || c == L'_' || c == L'-';
    name += plain ? static_cast<char>(c) : '_';
  }
  // The extra '_' keeps the file from being a dot name. For example, ".svc" becomes "_.svc.log",
  // "" becomes "_.log" and "My Svc" becomes "My_Svc.log".
  if (name.empty() || name[0] == '.') name.insert(0, "_");
  return logDirectory() + "/" + name + ".log";
}

std::string controlSocketName(std::uint64_t runId) { return hex64(runId) + ".sock"; }
std::string startSocketName(std::uint64_t runId) { return "start-" + hex64(runId) + ".sock"; }

TableLock::~TableLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the file releases the lock
}

DWORD TableLock::acquire() {
  const std::string dir = tableDirectory();
  DWORD made = makeDirectories(dir);
  if (made != ERROR_SUCCESS) return made;
  // O_CLOEXEC keeps the lock descriptor out of any program this process execs, so a started
  // service never holds the table lock.
  fd_ = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return fromErrno(errno, ERROR_CANTOPEN);
  // flock is retried when a signal interrupts the wait. Any other failure closes the file and
  // resets fd_ so the destructor does not close it a second time.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return ERROR_CANTOPEN;
    }
  }
  return ERROR_SUCCESS;
}

bool sameName(const std::wstring& a, const std::wstring& b) {
  // Names of different lengths never match, and they are not folded at all.
  return a.size() == b.size() && folded(a) == folded(b);
}

DWORD readRecord(std::uint64_t id, ServiceRecord& record) {
  std::string bytes;
  DWORD result = readWhole(recordPath(id), bytes);
  if (result != ERROR_SUCCESS) return result;
  // A file whose content names another id is treated as damaged, just like one that fails to
  // decode.
  if (!decodeRecord(bytes, record) || record.id != id) return ERROR_BADDB;
  return ERROR_SUCCESS;
}

DWORD readAllRecords(std::vector<ServiceRecord>& records) {
  records.clear();
  const std::string dir = recordsDirectory();
  DIR* listing = ::opendir(dir.c_str());
  // A records folder that does not exist yet means an empty table, not an error.
  if (!listing) return errno == ENOENT ? ERROR_SUCCESS : fromErrno(errno, ERROR_CANTREAD);
  std::vector<std::string> files;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name(entry->d_name);
    // Dot names (".", ".." and temporary files) are skipped. A name must also end in ".svc" and
    // have at least one character before that suffix.
    if (name.empty() || name[0] == '.' || name.size() <= 4 ||
        name.substr(name.size() - 4) != kRecordSuffix)
      continue;
    files.emplace_back(name);
  }
  ::closedir(listing);
  for (const std::string& file : files) {
    std::string bytes;
    ServiceRecord record;
    // A record deleted since the listing, or damaged, is not a service.
    if (readWhole(dir + "/" + file, bytes) == ERROR_SUCCESS && decodeRecord(bytes, record))
      records.push_back(std::move(record));
  }
  // std::sort is not stable, so records whose folded names are equal come out in no set order.
  std::sort(records.begin(), records.end(), [](const ServiceRecord& a, const ServiceRecord& b) {
    return folded(a.config.serviceName) < folded(b.config.serviceName);
  });
  return ERROR_SUCCESS;
}

DWORD findRecord(const std::wstring& name, ServiceRecord& record) {
  std::vector<ServiceRecord> records;
  DWORD result = readAllRecords(records);
  if (result != ERROR_SUCCESS) return result;
  // The records are scanned in folded-name order, and the first match is returned.
  for (auto& candidate : records) {
    if (sameName(candidate.config.serviceName, name)) {
      record = std::move(candidate);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_SERVICE_DOES_NOT_EXIST;
}

DWORD writeRecord(const ServiceRecord& record, bool durable) {
  const std::string dir = recordsDirectory();
  DWORD made = makeDirectories(dir);
  if (made != ERROR_SUCCESS) return made;
  // This relies on the caller holding TableLock. Without the lock, another writer's temporary file
  // that is still in use could be removed.
  removeLeftovers(dir);
  int error = 0;
  DWORD result = detail::replaceFileAtomically(
      recordPath(record.id), durable ? detail::Durability::dataAndFolder : detail::Durability::none,
      encodeRecord(record), &error);
  // An errno reported by the replace takes precedence over its returned code.
  return error ? fromErrno(error, ERROR_CANTWRITE) : result;
}

DWORD updateRecord(std::uint64_t id, const RecordChange& change, bool durable) {
  // The lock is held from the read through the write or delete, and the destructor releases it on
  // every return.
  TableLock lock;
  DWORD result = lock.acquire();
  if (result != ERROR_SUCCESS) return result;
  ServiceRecord record;
  result = readRecord(id, record);
  if (result != ERROR_SUCCESS) return result;
  bool remove = false;
  result = change(record, remove);
  if (result != ERROR_SUCCESS) return result;
  if (!remove) return writeRecord(record, durable);
  result = deleteRecord(id);
  // Still under the lock, so a service created anew under the name keeps its key.
  if (result == ERROR_SUCCESS) removeServiceKey(record.config.serviceName);
  return result;
}

std::uint64_t newId() {
  // Each thread seeds its own generator once, from two random_device draws and the process id, so
  // threads never share generator state.
  thread_local std::mt19937_64 random{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                      std::random_device{}() ^
                                      static_cast<std::uint64_t>(::getpid())};
  std::uint64_t id = 0;
  while (id == 0) id = random();
  return id;
}

}  // namespace os::scm
