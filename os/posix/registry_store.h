#pragma once
// The host registry store on disk:
//
//   <machine root>/registry/.lock                      writers take an exclusive flock on it
//   <machine root>/registry/HKEY_LOCAL_MACHINE/        one folder per root key
//       key.dat                                        the root's own values (optional)
//       software/key.dat                               a key: a folder named by keyFolderName
//       software/vexel/key.dat                         sub-keys are sub-folders
//
// Every change is made under the lock, by writing a private temporary entry (its name starts
// with '.') and renaming it into place: a key.dat is replaced whole, a new key appears as a
// whole folder, a deleted key is first renamed out of sight. Readers take no lock; they see
// the old or the new state, never a part. Entries whose names start with '.' are left over
// by a writer that died; readers skip them and the next writer in that folder removes them.
#include <cstdint>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/posix/registry_record.h"

namespace os::reg {

inline constexpr const char* kRecordFile = "key.dat";
// The record as it was before the last change, kept to fall back on when key.dat cannot be read.
inline constexpr const char* kPreviousRecordFile = "key.dat.prev";
// A record found damaged in every copy, set aside when the key is written anew.
inline constexpr const char* kDamagedRecordFile = "key.dat.damaged";
// <store>/recovery.log: one line per fallback or rebuild, the store's own trace of them.
inline constexpr const char* kRecoveryLog = "recovery.log";

// Held for the duration of one change. Threads of one process exclude each other as
// processes do, since each acquisition opens the lock file anew.
class StoreLock {
 public:
  StoreLock() = default;
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  DWORD acquire(const std::string& storeDir);

 private:
  int fd_ = -1;
};

std::string storeDirectory(const std::string& machineRoot);

enum class RecordCopy { current, previous };

// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when the folder or its key.dat is missing, ERROR_BADDB
// when key.dat is damaged and has no good previous copy, or another code for an I/O failure.
// A key.dat that cannot be read while key.dat.prev can gives the previous record (noted in
// the recovery log); `copy` tells which one was read.
DWORD readRecord(const std::string& keyDir, KeyRecord& record, RecordCopy* copy = nullptr);
// Under the lock: replaces keyDir/key.dat whole (data synced before the rename). With
// keepCurrent (the caller read a good key.dat) that record becomes key.dat.prev first.
DWORD writeRecord(const std::string& keyDir, const KeyRecord& record, bool keepCurrent = false);
// Under the lock: a key whose every copy is damaged gets `record` in place of them (its
// sub-keys stay); the damaged key.dat is kept as key.dat.damaged.
DWORD rebuildRecord(const std::string& keyDir, const KeyRecord& record);
// Under the lock: removes keyDir/key.dat and its previous copy (a root key losing all its
// values).
DWORD removeRecord(const std::string& keyDir);

// Appends a line about a recovered or rebuilt key to <store>/recovery.log, once per process.
void noteRecovery(const std::string& keyDir, const std::string& what);

// Under the lock: makes parentDir/folder a key holding `record`, all at once.
DWORD createKeyFolder(const std::string& parentDir, const std::string& folder,
                      const KeyRecord& record);
// Under the lock: takes the folder out of sight with one rename, then removes it.
DWORD deleteKeyFolder(const std::string& parentDir, const std::string& folder);

// Under the lock: removes what dead writers left in this folder.
void removeLeftovers(const std::string& dir);

// The sub-key folders of a key folder (no '.' entries); ERROR_FILE_NOT_FOUND if it is gone.
DWORD listKeyFolders(const std::string& keyDir, std::vector<std::string>& folders);

DWORD makeDirectories(const std::string& dir);
bool directoryExists(const std::string& dir);

// fsync of key.dat and of every folder from keyDir up to and including upTo.
DWORD syncKey(const std::string& keyDir, const std::string& upTo);

std::uint64_t newKeyId();

}  // namespace os::reg
