#pragma once
// errno to Win32 codes for the process, pipe and library backends.
#include <cerrno>

#include "common/win32_types.h"

namespace os::detail {

inline DWORD win32FromErrno(int err, DWORD otherwise) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    // Out of descriptors or processes: the host's way of running short of resources.
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
    case EMFILE:
    case ENFILE: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOEXEC:
    case ELIBBAD: return ERROR_BAD_FORMAT;
    default: return otherwise;
  }
}

}  // namespace os::detail
