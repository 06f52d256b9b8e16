#pragma once
// errno to Win32 codes: one table for the whole host backend. A caller whose facility gives an
// errno another meaning (a missing folder that means "key deleted", a full disk that is a
// write fault) passes its own cases first; they win over the table.
#include <cerrno>
#include <initializer_list>

#include "common/win32_types.h"

namespace os::detail {

struct ErrnoCase {
  int error;
  DWORD code;
};

inline DWORD win32FromErrno(int err, DWORD otherwise, std::initializer_list<ErrnoCase> own = {}) {
  for (const ErrnoCase& c : own)
    if (c.error == err) return c.code;
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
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
