#pragma once
// The service's process-wide helper: the FwUpdateInfo record handed to the image-matching
// library, the folder of the service executable, and the small file, process and service
// operations the worker, the flash procedure and the condition checks share.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/fw_update_info.h"
#include "common/win32_types.h"

class CFileIo {
 public:
  // The one instance, created on first use; it lives to the end of the process, so no
  // thread can ever hold a dangling pointer to it.
  static CFileIo* getInstance();

  CFileIo(const CFileIo&) = delete;
  CFileIo& operator=(const CFileIo&) = delete;
  virtual ~CFileIo();

  // --- The FwUpdateInfo record. Every access holds the record's lock. ---

  // Modes -1 (no decision yet), CurCarrierID, LockCarrierID, LockMode and AutoMode -1,
  // everything else zero.
  static FwUpdateInfo initialFwUpdateInfo();

  // A consistent copy, e.g. for the library round, which reads it without any lock.
  FwUpdateInfo getFwUpdateInfo() const;
  // Runs `change` on the record under the lock, so the change is seen whole or not at all.
  // `change` must not call back into the record operations of this object.
  template <typename Change>
  void modifyFwUpdateInfo(Change&& change) {
    std::lock_guard<std::mutex> guard(m_infoLock);
    change(m_FwUpdateInfo);
  }
  std::int32_t getFwUpdateMode() const;
  void setFwUpdateMode(std::int32_t mode);
  std::int32_t getSarAntUpdateMode() const;
  void setSarAntUpdateMode(std::int32_t mode);

  // CurCarrierID to charReserved back to their start values.
  void resetFwPackageInfoStruct();
  // The same, and Regmcc to Subsysid cleared, in one step under the lock.
  void resetFwUpdateInfoStruct();

  // --- The folder of the service executable. ---

  // Records the folder of the running executable, without a trailing separator.
  void SetServiceFolder();
  std::wstring GetServiceFolder() const;

  // --- Files and folders (Windows-style paths). ---

  // 1 when a find-first on the path finds anything (the last component may hold the
  // wildcards "*" and "?"), else 0.
  static int checkFileExist(const std::wstring& path);
  static bool IsDirectory(const std::wstring& path);
  // Polls the size every 100 ms while it is 0, at most max(wait, 100) / 100 times, then reads
  // it once more and returns that.
  static std::uint64_t CheckPackageSize(const std::wstring& path, DWORD waitMs);
  // 0 when missing; a file's size; for a folder the sum over its entries, recursively.
  // Symbolic links to folders are not followed.
  static std::uint64_t GetPathSize(const std::wstring& path);
  // 0 when missing; else the last-write time in seconds since 1970.
  static std::uint64_t GetPathTime(const std::wstring& path);
  // Deletes "<install root>FwSwitchBin\FlashData" with all its contents.
  static void CleanFlashDataFolder();
  // Removes a folder with all its contents (8-bit path, UTF-8 on the host). A symbolic link
  // inside is removed as a link, never followed. True when the folder is gone.
  static bool RemoveFolder(const std::string& path);
  // Copies a folder's files (over existing ones) and sub-folders into the destination,
  // creating it when missing; nothing when the source does not exist. Refuses a destination
  // inside the source. True when everything was copied.
  static bool CopyFolder(const std::wstring& source, const std::wstring& destination);

  // --- Processes and services. ---

  // The id of the first process whose executable name equals `exeName` exactly
  // (case-sensitive), or 0.
  static DWORD FindProcess(const std::wstring& exeName);
  // Terminates the process with exit code 0; false when it cannot be opened.
  static bool KillProcess(DWORD processId);
  // The service's current state (SERVICE_RUNNING is 4); on failure `state` is left as it is.
  static bool GetServiceState(const std::wstring& serviceName, DWORD& state);
  // The state of "WwanSvc"; 4 (running) when it cannot be queried.
  static DWORD GetWwanSvcState();
  // The running executable's file version as "%d.%d.%d.%d": 0 on success, 1 when it has no
  // version, 2 when it cannot be read, 3 when the version block has no root. `version` is
  // left as it is on failure.
  static int GetServiceVersion(std::wstring& version);
  // Wide text as zero-terminated UTF-8 into the buffer, cut at a whole character when it
  // does not fit. False when it was cut (or the buffer is empty).
  static bool WideToUtf8(const wchar_t* wide, char* buffer, std::size_t bufferSize);

  // --- The service's end of the app-to-service pipe. ---

  // Serves "\\.\pipe\SkerryServicePipe" while the worker runs: accepts only the notification
  // app the service started, answers each well-formed message with "echo" while the UI may be
  // shown and closes the app otherwise. Submitted once at worker start to the worker pool as a
  // dedicated task (the argument is not used); ends when the worker's stop calls
  // StopNotificationPipeServer (service/notify/pipe_server_control.h). 0 when it served and
  // ended, 1 when the pipe could not be created.
  static DWORD CreatePipeServer(void* unused = nullptr);

 protected:
  CFileIo();

 private:
  mutable std::mutex m_infoLock;
  FwUpdateInfo m_FwUpdateInfo;
  mutable std::mutex m_folderLock;
  std::wstring m_strServiceFolder;
};
