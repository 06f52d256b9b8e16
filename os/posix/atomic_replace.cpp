/*
 * Writes whole files by filling a uniquely named temporary file beside the target and renaming it
 * over the target, and reads such files back whole. replaceFileAtomically runs its steps in a
 * fixed order (fill, fchmod, optional fsync, close, rename), each only when every earlier one
 * succeeded, and unlinks the temporary file on any failure. The byte-string overload runs the same
 * path with writeAll as its fill. Failures come back as Win32 codes, with the raw errno handed out
 * through failedErrno for callers that map it themselves.
 */
#include "os/posix/atomic_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "os/posix/errno_map_internal.h"

namespace os::detail {

namespace {

// Keeps the temporary name within NAME_MAX however long the target's name is.
constexpr std::size_t kMaxBaseInTempName = 200;

// "a/b/c" gives "a/b", "/c" gives "/" and "c" gives ".", so the temporary file lands in the
// target's own folder and the rename stays on one file system.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Records the errno for the caller before mapping it.
DWORD fail(int error, int* failedErrno) {
  if (failedErrno) *failedErrno = error;
  return win32FromErrno(error, ERROR_WRITE_FAULT);
}

}  // namespace

int writeAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  // Loops because write may take only part of the buffer. A signal that interrupts it is retried,
  // and any other error is returned.
  while (done < size) {
    const ssize_t put = ::write(fd, bytes + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(put);
  }
  return 0;
}

ReadOutcome readWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                          int& error) {
  error = 0;
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return ReadOutcome::cannotOpen;
  }
  struct stat info {};
  // The size from fstat sets the buffer. A failed fstat is also reported as tooLarge, with error
  // still 0.
  if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    ::close(fd);
    return ReadOutcome::tooLarge;
  }
  bytes.assign(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    // Reaching end of file before the stat size, because the file shrank, ends the read; bytes is
    // then cut to what arrived.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(done);
  return error ? ReadOutcome::readFailed : ReadOutcome::ok;
}

int syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  return error;
}

DWORD replaceFileAtomically(const std::string& target, Durability durability, const FillFile& fill,
                            int* failedErrno, unsigned mode) {
  if (failedErrno) *failedErrno = 0;
  const std::string folder = folderOf(target);
  std::string temp = folder + "/.tmp-" + baseOf(target).substr(0, kMaxBaseInTempName) + "-XXXXXX";
  // mkostemp rewrites the XXXXXX in temp in place, which is why it gets the mutable data().
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(errno, failedErrno);
  DWORD result = fill(fd);
  int error = 0;
  // fchmod sets mode exactly, whatever mode mkostemp created the file with.
  if (result == ERROR_SUCCESS && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = errno;
  if (result == ERROR_SUCCESS && !error && durability != Durability::none && ::fsync(fd) != 0)
    error = errno;
  // A failing close still counts as an error, since close can report a failed write.
  if (::close(fd) != 0 && result == ERROR_SUCCESS && !error) error = errno;
  if (result == ERROR_SUCCESS && !error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (result != ERROR_SUCCESS || error) {
    ::unlink(temp.c_str());
    // A failure of fill returns fill's own code and leaves failedErrno at 0; only the helper's own
    // calls set it.
    return result != ERROR_SUCCESS ? result : fail(error, failedErrno);
  }
  // The new file is in place; a failed folder sync only means the rename may not survive a
  // power loss, which the caller asked to know about.
  if (durability == Durability::dataAndFolder) {
    // The target is already replaced at this point, yet a failed folder sync is still returned.
    if (int synced = syncFolder(folder); synced != 0) return fail(synced, failedErrno);
  }
  return ERROR_SUCCESS;
}

DWORD replaceFileAtomically(const std::string& target, Durability durability,
                            const std::string& bytes, int* failedErrno) {
  int writeError = 0;
  DWORD result = replaceFileAtomically(
      target, durability,
      [&](int fd) -> DWORD {
        writeError = writeAll(fd, bytes.data(), bytes.size());
        return writeError ? win32FromErrno(writeError, ERROR_WRITE_FAULT) : ERROR_SUCCESS;
      },
      failedErrno);
  // The write's errno travels through fill's return code rather than fail(), so it is copied out
  // here.
  if (writeError && failedErrno) *failedErrno = writeError;
  return result;
}

}  // namespace os::detail
