#pragma once
// Files and paths. The portable code builds Windows-style paths ("C:\Program Files\...",
// backslashes); the host maps "X:\" to <machine root>/drive_x/ and "\" to "/". A relative
// path stays relative; a path that already is a host path ("/...") is used as it is.
#include <cstdint>
#include <string>
#include <vector>

#include "common/win32_types.h"

namespace os {

// Windows-style path (wide or UTF-8) to the host file-system path.
std::string hostPath(const std::wstring& path);
std::string hostPath(const std::string& path);
// The inverse: a host path under <machine root>/drive_x/ becomes "X:\..."; any other host
// path is returned unchanged (as wide text).
std::wstring windowsPath(const std::string& hostPath);

// 100-ns intervals since 1601-01-01 (a FILETIME), and seconds since 1970.
std::uint64_t unixSecondsToFileTime(std::int64_t seconds, std::uint32_t nanoseconds = 0);

struct FileInfo {
  bool exists = false;
  bool isDirectory = false;
  std::uint64_t size = 0;
  std::uint64_t lastWriteFileTime = 0;   // FILETIME
  std::int64_t lastWriteUnixSeconds = 0;
};
FileInfo fileInfo(const std::wstring& path);

bool fileExists(const std::wstring& path);       // a file or a folder
bool directoryExists(const std::wstring& path);

struct DirEntry {
  std::wstring name;   // no "." or ".."
  bool isDirectory = false;
  std::uint64_t size = 0;
};
// ERROR_PATH_NOT_FOUND when the folder is missing, ERROR_DIRECTORY when it is a file.
DWORD listDirectory(const std::wstring& path, std::vector<DirEntry>& entries);

DWORD createDirectories(const std::wstring& path);
DWORD removeFile(const std::wstring& path);
DWORD removeDirectory(const std::wstring& path);   // empty folder only
DWORD removeTree(const std::wstring& path);        // a file or a whole folder
DWORD copyFile(const std::wstring& from, const std::wstring& to, bool overwrite);
DWORD moveFile(const std::wstring& from, const std::wstring& to);  // replaces the target

DWORD readFile(const std::wstring& path, std::string& bytes);
// Writes the bytes to a temporary file beside the target and renames it over the target,
// so a reader sees the old or the new content, never a part. The data is on disk before the
// rename and the rename is on disk when this returns, so even a power loss leaves the old or
// the new content whole.
// On Windows: MoveFileExW, replacing, write-through.
DWORD replaceFileAtomically(const std::wstring& path, const std::string& bytes);

// Copies the file `from` over `to` so that `to` is, at every moment and after a crash or a
// power loss, either what it was before or a complete copy:
// - the copy is streamed through a fixed buffer (any size, little memory) into a temporary
//   file in the folder of `to` (a hidden ".tmp-" name), synced, renamed over `to` (which is
//   replaced whole if it exists), and the folder synced; when this returns ERROR_SUCCESS the
//   copy is on disk;
// - the copy keeps the source's permission bits;
// - `from` is only read; on any failure `to` is left as it was and no temporary file stays.
// Codes: ERROR_FILE_NOT_FOUND (no `from`), ERROR_PATH_NOT_FOUND (a folder of `from` is missing,
// or the folder of `to` is), ERROR_ACCESS_DENIED (`from` cannot be read or is not a plain file,
// or `to` cannot be written or is a folder), ERROR_READ_FAULT (reading `from` failed),
// ERROR_WRITE_FAULT (the disk is full), or another Win32 code for another I/O failure.
// On Windows: CopyFileExW into a temporary file beside `to`, FlushFileBuffers, then
// MoveFileExW replacing and write-through.
DWORD copyFileDurably(const std::wstring& from, const std::wstring& to);

}  // namespace os
