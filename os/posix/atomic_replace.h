#pragma once
// Replacing a file whole: the content goes to a private temporary file in the target's folder
// (its name starts with ".tmp-", so folder readers that skip '.' names never see it), which is
// then renamed over the target. A reader sees the old or the new file, never a part of one,
// and a writer killed at any point leaves the old file and at most a ".tmp-" leftover.
//
// What a power loss keeps depends on the durability the caller asks for:
//   none            the rename may reach the disk before the data: after a power loss the
//                   target can be empty or short (run-time state that a reboot drops anyway)
//   data            the data is synced before the rename: the target is the old or the new
//                   file, whole, but the rename itself may be lost
//   dataAndFolder   the folder is synced after the rename as well: the new file survives
#include <functional>
#include <string>

#include "common/win32_types.h"

namespace os::detail {

enum class Durability { none, data, dataAndFolder };

// Fills the temporary file through its descriptor; a code other than ERROR_SUCCESS abandons it.
using FillFile = std::function<DWORD(int fd)>;

// ERROR_SUCCESS, or the Win32 code of the first failure, in which case the target is as it was
// and the temporary file is gone. `failedErrno`, when given, receives the errno behind a
// failure of the helper's own calls (0 otherwise), so a caller can map it its own way.
// The file gets `mode` (exactly, not through the umask).
DWORD replaceFileAtomically(const std::string& target, Durability durability, const FillFile& fill,
                            int* failedErrno = nullptr, unsigned mode = 0644);
DWORD replaceFileAtomically(const std::string& target, Durability durability,
                            const std::string& bytes, int* failedErrno = nullptr);

// Writes all of `size` bytes, retrying after signals; the errno of a failure, else 0.
int writeAll(int fd, const void* data, std::size_t size);

// The reading side of a store's whole-file records: the file read whole, refused when larger
// than maxBytes (not a record the store wrote). `error` is the errno of a failure.
enum class ReadOutcome { ok, cannotOpen, tooLarge, readFailed };
ReadOutcome readWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                          int& error);

// fsync of a folder (making the renames in it durable); the errno of a failure, else 0.
int syncFolder(const std::string& folder);

}  // namespace os::detail
