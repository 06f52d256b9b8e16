// CFileIo's file and folder operations. Folder walks go through boost::filesystem on the host
// path, so symbolic links can be told from real folders and never lead a walk elsewhere.
#include <algorithm>
#include <boost/filesystem.hpp>
#include <exception>

#include "common/text_conversion.h"
#include "os/clock.h"
#include "os/file.h"
#include "service/flash/file_io.h"
#include "service/flash/file_io_internal.h"
#include "service/worker/install_root.h"
#include "service/worker/tracing.h"

namespace bfs = boost::filesystem;

namespace {

using boost::system::error_code;

// Converts through os::hostPath, so every walk below works on the host's form of the path.
bfs::path fsPath(const std::wstring& path) { return bfs::path(os::hostPath(path)); }

std::string utf8(const std::wstring& text) { return text::wideToUtf8(text); }

// Sums the sizes of regular files below folder. symlink_status is checked first, so only real
// subfolders are recursed into; a link to a file adds its target's size through status, and a link
// to a folder fails is_regular_file and is skipped. An error on one entry skips that entry; an
// error opening or advancing the folder ends the walk with the total so far.
std::uint64_t folderSize(const bfs::path& folder) {
  std::uint64_t total = 0;
  error_code error;
  for (bfs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    error_code entryError;
    const bfs::file_status link = entry->symlink_status(entryError);
    if (entryError) continue;
    if (bfs::is_directory(link)) {
      total += folderSize(entry->path());
      continue;
    }
    const bfs::file_status target = entry->status(entryError);
    if (entryError || !bfs::is_regular_file(target)) continue;
    const std::uintmax_t size = bfs::file_size(entry->path(), entryError);
    if (!entryError) total += size;
  }
  return total;
}

// True when `inner` is `outer` or lies below it (both absolute and normalised).
bool isWithin(const bfs::path& inner, const bfs::path& outer) {
  // Compares path elements, not characters: with outer /a/b, inner /a/b/c gives true but /a/bc
  // gives false at "bc". If inner is shorter than outer, mismatch stops at inner's end, so first
  // is not outer.end() and the result is false.
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

// Creates the destination when it is not already a folder, then copies entries one by one. A
// failing entry sets copiedAll and the walk goes on; a failure to create the destination or to
// open or advance the source makes the result false.
bool copyTree(const bfs::path& from, const bfs::path& to) {
  error_code error;
  if (!bfs::is_directory(to, error)) {
    bfs::create_directories(to, error);
    if (error) return false;
  }
  bool copiedAll = true;
  for (bfs::directory_iterator entry(from, error), end; entry != end; entry.increment(error)) {
    if (error) return false;
    error_code entryError;
    const bfs::file_status link = entry->symlink_status(entryError);
    if (entryError) {
      copiedAll = false;
      continue;
    }
    const bfs::path target = to / entry->path().filename();
    if (bfs::is_directory(link)) {
      // The recursive call comes first in the && so it runs even after an earlier failure; with
      // the operands swapped, a false copiedAll would skip the whole subfolder.
      copiedAll = copyTree(entry->path(), target) && copiedAll;
      continue;
    }
    // A link to a file is copied as the file; a link to a folder is left out.
    const bfs::file_status status = entry->status(entryError);
    // Entries that are neither files nor real folders are skipped without counting as a failure.
    if (entryError || !bfs::is_regular_file(status)) continue;
    bfs::copy_file(entry->path(), target, bfs::copy_options::overwrite_existing, entryError);
    if (entryError) copiedAll = false;
  }
  return !error && copiedAll;
}

// Depth first: real subfolders are emptied recursively, and everything else, including a link to a
// folder, goes through bfs::remove, which removes the link and not its target. Errors are ignored;
// if anything stays behind, the final remove of folder fails quietly.
void removeTree(const bfs::path& folder) {
  error_code error;
  for (bfs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    error_code entryError;
    const bfs::file_status link = entry->symlink_status(entryError);
    if (!entryError && bfs::is_directory(link))
      removeTree(entry->path());
    else
      bfs::remove(entry->path(), entryError);
  }
  error_code removeError;
  bfs::remove(folder, removeError);
}

}  // namespace

namespace fileio_detail {

// Integer division with a floor of one poll: 350 ms gives 3, while 0 or 50 ms gives 1.
DWORD packageSizePollCount(DWORD waitMs) {
  return std::max(waitMs, kPackageSizePollMs) / kPackageSizePollMs;
}

std::uint64_t pollPackageSize(DWORD waitMs, const std::function<std::uint64_t()>& readSize,
                              const std::function<void(DWORD)>& sleep) {
  const DWORD polls = packageSizePollCount(waitMs);
  // Stops early on the first non-zero reading. With 200 ms: read 0, sleep, read 0, sleep, and then
  // the final read, so readSize is called at most polls + 1 times.
  for (DWORD poll = 0; poll < polls; ++poll) {
    if (readSize() != 0) break;
    sleep(kPackageSizePollMs);
  }
  return readSize();
}

bool matchesFindPattern(const std::wstring& pattern, const std::wstring& name) {
  // Matches names without a dot too, as find-first does.
  if (pattern == L"*.*") return true;
  // Iterative glob match with one back-track point for the last "*".
  std::size_t p = 0, n = 0, star = std::wstring::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      starName = n;
    } else if (star != std::wstring::npos) {
      p = star + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace fileio_detail

// Wildcards count only in the last component. For "dir\\*.bin" the folder listed is "dir\\" and
// the pattern is "*.bin"; with no separator, "." is listed. A listing failure leaves found false.
// Returns 1 or 0.
int CFileIo::checkFileExist(const std::wstring& path) {
  bool found = false;
  if (!path.empty()) {
    const std::size_t cut = path.find_last_of(L"\\/");
    const std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
    if (name.find_first_of(L"*?") == std::wstring::npos) {
      found = os::fileExists(path);
    } else {
      const std::wstring folder = cut == std::wstring::npos ? L"." : path.substr(0, cut + 1);
      std::vector<os::DirEntry> entries;
      if (os::listDirectory(folder, entries) == ERROR_SUCCESS)
        found = std::any_of(entries.begin(), entries.end(), [&](const os::DirEntry& entry) {
          return fileio_detail::matchesFindPattern(name, entry.name);
        });
    }
  }
  if (found)
    WriteTraceLine("CFileIo::checkFileExist : File: %s exist\n", utf8(path).c_str());
  else
    WriteTraceLine("CFileIo::checkFileExist : File: %s NOT exist\n", utf8(path).c_str());
  return found ? 1 : 0;
}

bool CFileIo::IsDirectory(const std::wstring& path) {
  return !path.empty() && os::directoryExists(path);
}

std::uint64_t CFileIo::CheckPackageSize(const std::wstring& path, DWORD waitMs) {
  // Waits up to waitMs for GetPathSize to turn non-zero.
  const std::uint64_t size = fileio_detail::pollPackageSize(
      waitMs, [&path] { return GetPathSize(path); }, [](DWORD ms) { os::sleepMs(ms); });
  WriteTraceLine("CFileIo::CheckPackageSize : %s file size: %zu\n", utf8(path).c_str(),
                 static_cast<std::size_t>(size));
  return size;
}

// bfs::status follows a link at path itself, so a link to a folder sums that folder; links inside
// it are not followed. A missing path, a special file or any error gives 0, the same as an empty
// file.
std::uint64_t CFileIo::GetPathSize(const std::wstring& path) {
  if (path.empty()) return 0;
  try {
    const bfs::path fs = fsPath(path);
    error_code error;
    const bfs::file_status status = bfs::status(fs, error);
    if (error) return 0;
    if (bfs::is_directory(status)) return folderSize(fs);
    if (!bfs::is_regular_file(status)) return 0;
    const std::uintmax_t size = bfs::file_size(fs, error);
    return error ? 0 : size;
  } catch (const std::exception&) {
    return 0;
  }
}

std::uint64_t CFileIo::GetPathTime(const std::wstring& path) {
  if (path.empty()) return 0;
  const os::FileInfo info = os::fileInfo(path);
  // Missing files and times before 1970 give 0.
  if (!info.exists || info.lastWriteUnixSeconds < 0) return 0;
  return static_cast<std::uint64_t>(info.lastWriteUnixSeconds);
}

void CFileIo::CleanFlashDataFolder() {
  const std::wstring folder = installPath(kFlashDataFolder);
  if (IsDirectory(folder)) {
    WriteTraceLine("CFileIo::CleanFlashDataFolder : Clean FlashData folder.\n");
    // RemoveFolder takes UTF-8, hence the conversion; its result is not checked.
    RemoveFolder(utf8(folder));
  } else {
    WriteTraceLine("CFileIo::CleanFlashDataFolder : There is no FlashData folder.\n");
  }
}

bool CFileIo::RemoveFolder(const std::string& path) {
  if (path.empty()) return false;
  try {
    const bfs::path fs = fsPath(text::utf8ToWide(path));
    error_code error;
    // symlink_status makes a link to a folder count as no folder, so it returns false with nothing
    // removed.
    if (!bfs::is_directory(bfs::symlink_status(fs, error))) return false;
    removeTree(fs);
    // Success means nothing is left at the path afterwards.
    return !bfs::exists(bfs::symlink_status(fs, error));
  } catch (const std::exception&) {
    return false;
  }
}

bool CFileIo::CopyFolder(const std::wstring& source, const std::wstring& destination) {
  if (source.empty() || destination.empty()) return false;
  try {
    const bfs::path from = fsPath(source);
    error_code error;
    if (!bfs::is_directory(from, error)) return false;
    // canonical resolves links and needs the source to exist; weakly_canonical lets the
    // destination not exist yet.
    const bfs::path fromReal = bfs::canonical(from, error);
    if (error) return false;
    const bfs::path toReal = bfs::weakly_canonical(bfs::absolute(fsPath(destination)), error);
    if (error) return false;
    // Refuses a destination equal to or below the source, where the walk would meet the copies it
    // writes.
    if (isWithin(toReal, fromReal)) {
      WriteTraceLine("CFileIo::CopyFolder : %s lies inside %s, not copied\n",
                     utf8(destination).c_str(), utf8(source).c_str());
      return false;
    }
    return copyTree(from, fsPath(destination));
  } catch (const std::exception&) {
    return false;
  }
}
