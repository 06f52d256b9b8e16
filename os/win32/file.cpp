/*
 * Implements the os/file.h operations on Windows paths, which are used as they are; only their
 * text encoding changes between UTF-8 and wide. Each operation returns a Win32 error code, and a
 * full disk is reported as ERROR_WRITE_FAULT. Durable replacement writes a temporary file beside
 * the target, flushes it, and then renames it over the target with write-through, so the target
 * holds either the old bytes or the new ones.
 */
#include "os/file.h"

#include <algorithm>

#include "common/text_conversion.h"
#include "os/win32/unique_handle.h"
#include "os/win32/win32_support.h"

namespace os {

namespace {

// FILETIME counts 100-ns intervals.
constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000ULL;

// FILETIME splits its 64-bit tick count into two 32-bit halves; for example, high 1 and low 5 give
// 4294967301.
std::uint64_t fileTimeValue(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::uint64_t sizeValue(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// Reads the last error only when the call failed, so a stale code from an earlier call never turns
// a success into a failure.
DWORD lastErrorOr(BOOL ok) { return ok ? ERROR_SUCCESS : GetLastError(); }

// A temporary name beside the target, in the same folder so the rename stays on one volume.
std::wstring temporaryBeside(const std::wstring& path) {
  // Both separators are accepted: "C:\data\a.txt" gives "C:\data\.tmp-a.txt-<pid>-<tid>". The
  // process and thread ids keep concurrent writers off each other's temporary.
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  return folder + L".tmp-" + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetCurrentThreadId());
}

// Makes the temporary file durable and puts it in place of the target in one step.
DWORD moveInPlace(const std::wstring& temporary, const std::wstring& target) {
  // Without MOVEFILE_COPY_ALLOWED this stays a rename on one volume, and write-through makes it
  // return only once the move is on disk.
  if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return ERROR_SUCCESS;
  const DWORD code = GetLastError();
  // The temporary is removed so failures leave nothing behind; the move's error is returned, not
  // the delete's.
  DeleteFileW(temporary.c_str());
  return code;
}

DWORD writeAndFlush(const std::wstring& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates a temporary left by an earlier failed attempt with the same name.
  detail::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, /*share=*/0, /*security=*/nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, /*template=*/nullptr));
  if (!file) return GetLastError();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a DWORD count, so at most 1 MiB goes per call, and a 2.5 MiB buffer takes
    // three calls. `done` advances by what was written, so a short write continues where it
    // stopped.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, /*overlapped=*/nullptr))
      return GetLastError() == ERROR_DISK_FULL ? ERROR_WRITE_FAULT : GetLastError();
    done += written;
  }
  // The bytes must be on disk before the rename makes the name point at them.
  return lastErrorOr(FlushFileBuffers(file.get()));
}

}  // namespace

// Windows paths are the machine's own: only the encoding changes.
std::string hostPath(const std::string& path) { return path; }
std::string hostPath(const std::wstring& path) { return text::wideToUtf8(path); }
std::wstring windowsPath(const std::string& hostPath) { return text::utf8ToWide(hostPath); }

FileInfo fileInfo(const std::wstring& path) {
  FileInfo info;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return info;
  info.exists = true;
  info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.size = info.isDirectory ? 0 : sizeValue(data.nFileSizeHigh, data.nFileSizeLow);
  info.lastWriteFileTime = fileTimeValue(data.ftLastWriteTime);
  // Subtracts the FILETIME of the Unix epoch and divides by ticks per second, dropping the
  // fraction of a second.
  info.lastWriteUnixSeconds =
      static_cast<std::int64_t>((info.lastWriteFileTime - unixSecondsToFileTime(0)) / kFileTimeTicksPerSecond);
  return info;
}

DWORD listDirectory(const std::wstring& path, std::vector<DirEntry>& entries) {
  entries.clear();
  const FileInfo folder = fileInfo(path);
  // Checking the folder first gives a missing path and a plain file distinct codes.
  if (!folder.exists) return ERROR_PATH_NOT_FOUND;
  if (!folder.isDirectory) return ERROR_DIRECTORY;
  WIN32_FIND_DATAW found{};
  detail::UniqueFindHandle find(FindFirstFileW((path + L"\\*").c_str(), &found));
  // A folder with no matches is an empty listing, not an error.
  if (!find) return GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : GetLastError();
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    DirEntry item;
    item.name = name;
    item.isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    item.size = item.isDirectory ? 0 : sizeValue(found.nFileSizeHigh, found.nFileSizeLow);
    entries.push_back(std::move(item));
  } while (FindNextFileW(find.get(), &found));
  // The order follows wide code units (case-sensitive), not the order FindNextFileW returns.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return ERROR_SUCCESS;
}

DWORD createDirectories(const std::wstring& path) {
  if (path.empty() || directoryExists(path)) return ERROR_SUCCESS;
  const std::size_t slash = path.find_last_of(L"\\/");
  // Parents are created first, stopping at a root: "C:\a\b" creates "C:\a", then "C:\a\b", and
  // "C:\a" stops at the drive colon.
  if (slash != std::wstring::npos && slash > 0 && path[slash - 1] != L':') {
    const DWORD parent = createDirectories(path.substr(0, slash));
    if (parent != ERROR_SUCCESS) return parent;
  }
  if (CreateDirectoryW(path.c_str(), /*security=*/nullptr)) return ERROR_SUCCESS;
  const DWORD code = GetLastError();
  // ERROR_ALREADY_EXISTS counts as success only when a folder is really there, for example one
  // made meanwhile by another process; a file of that name keeps the error.
  return code == ERROR_ALREADY_EXISTS && directoryExists(path) ? ERROR_SUCCESS : code;
}

DWORD removeFile(const std::wstring& path) { return lastErrorOr(DeleteFileW(path.c_str())); }

DWORD removeDirectory(const std::wstring& path) { return lastErrorOr(RemoveDirectoryW(path.c_str())); }

DWORD removeTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
  // A link or junction is removed itself, never followed into.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? removeDirectory(path) : removeFile(path);
  std::vector<DirEntry> entries;
  // The tree is removed depth first. The first failure, including one from listing, stops the loop
  // and keeps this folder.
  DWORD code = listDirectory(path, entries);
  for (const DirEntry& entry : entries) {
    if (code != ERROR_SUCCESS) break;
    code = removeTree(path + L"\\" + entry.name);
  }
  return code == ERROR_SUCCESS ? removeDirectory(path) : code;
}

DWORD copyFile(const std::wstring& from, const std::wstring& to, bool overwrite) {
  // A missing source reports ERROR_FILE_NOT_FOUND before CopyFileW runs.
  if (!fileExists(from)) return ERROR_FILE_NOT_FOUND;
  return lastErrorOr(CopyFileW(from.c_str(), to.c_str(), /*failIfExists=*/overwrite ? FALSE : TRUE));
}

DWORD moveFile(const std::wstring& from, const std::wstring& to) {
  // COPY_ALLOWED lets the move cross volumes by copying and deleting, so unlike moveInPlace it is
  // not one step there.
  return lastErrorOr(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
}

DWORD readFile(const std::wstring& path, std::string& bytes) {
  bytes.clear();
  if (directoryExists(path)) return ERROR_ACCESS_DENIED;
  // Sharing read, write and delete keeps this reader from blocking writers or deleters.
  detail::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                /*security=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, /*template=*/nullptr));
  if (!file) return GetLastError();
  char buffer[65536];
  // Reads 64 KiB at a time until a zero-byte read marks the end of the file. On a failure, `bytes`
  // keeps what was read so far.
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, /*overlapped=*/nullptr)) return GetLastError();
    if (got == 0) return ERROR_SUCCESS;
    bytes.append(buffer, got);
  }
}

DWORD replaceFileAtomically(const std::wstring& path, const std::string& bytes) {
  const std::wstring temporary = temporaryBeside(path);
  const DWORD code = writeAndFlush(temporary, bytes);
  // On a failed write only the temporary is removed, and the target is left untouched.
  if (code != ERROR_SUCCESS) {
    DeleteFileW(temporary.c_str());
    return code;
  }
  return moveInPlace(temporary, path);
}

DWORD copyFileDurably(const std::wstring& from, const std::wstring& to) {
  const FileInfo source = fileInfo(from);
  if (!source.exists) {
    // A missing source gives ERROR_PATH_NOT_FOUND when its folder is missing too. A name without a
    // separator always gives ERROR_FILE_NOT_FOUND.
    const std::size_t slash = from.find_last_of(L"\\/");
    return slash != std::wstring::npos && !directoryExists(from.substr(0, slash)) ? ERROR_PATH_NOT_FOUND
                                                                                   : ERROR_FILE_NOT_FOUND;
  }
  if (source.isDirectory || directoryExists(to)) return ERROR_ACCESS_DENIED;
  const std::wstring temporary = temporaryBeside(to);
  if (!CopyFileExW(from.c_str(), temporary.c_str(), /*progress=*/nullptr, /*data=*/nullptr,
                   /*cancel=*/nullptr, /*flags=*/0)) {
    const DWORD code = GetLastError();
    DeleteFileW(temporary.c_str());
    return code == ERROR_DISK_FULL ? ERROR_WRITE_FAULT : code;
  }
  {
    // CopyFileExW hands back no handle, so the copy is reopened only to flush it. The block closes
    // the handle before moveInPlace runs.
    detail::UniqueHandle copy(CreateFileW(temporary.c_str(), GENERIC_WRITE, /*share=*/0, /*security=*/nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, /*template=*/nullptr));
    if (!copy || !FlushFileBuffers(copy.get())) {
      // The error is captured before reset and DeleteFileW can overwrite it, and the handle is
      // closed before the delete is attempted.
      const DWORD code = GetLastError();
      copy.reset();
      DeleteFileW(temporary.c_str());
      return code;
    }
  }
  return moveInPlace(temporary, to);
}

}  // namespace os
