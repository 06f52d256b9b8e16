#pragma once
// Permission bits of files that packages carry, so an unpacked tool can run. Only the
// read/write/execute bits (0777) are ever applied: setuid, setgid and sticky are dropped.
// The Windows backend has no such bits; there both calls succeed and change nothing.
#include <cstdint>
#include <string>

#include "common/win32_types.h"

namespace os {

inline constexpr std::uint32_t kPermissionBits = 0777;

// Sets the file's permission bits to mode & 0777. Does not follow a link at the path.
DWORD setFilePermissions(const std::wstring& path, std::uint32_t mode);
// The file's mode bits (0 to 07777, setuid/setgid/sticky included, so tests can see them).
DWORD filePermissions(const std::wstring& path, std::uint32_t& mode);

}  // namespace os
