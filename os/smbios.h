#pragma once
// The machine's SMBIOS table, as GetSystemFirmwareTable gives it for the provider 'RSMB': a
// header of four bytes (calling method, major version, minor version, DMI revision), the table
// length (32-bit, little-endian), then the structures. On the host the table is state in the
// machine root, set with `skerry-machine smbios`: a table loaded from a file, or the host's
// own (/sys/firmware/dmi/tables) when the machine root says so, never by default. With neither
// the machine has no SMBIOS.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/win32_types.h"

namespace os {

// 'RSMB' as the provider signature of GetSystemFirmwareTable.
inline constexpr DWORD RSMB = 0x52534D42;
inline constexpr std::size_t kRawSmbiosHeaderSize = 8;
// The largest table the machine root takes.
inline constexpr std::size_t kMaxSmbiosTableSize = 16 * 1024 * 1024;

// GetSystemFirmwareTable: with a buffer large enough, copies the table and returns its size
// in bytes; with a null or too small buffer returns the size needed and copies nothing; on
// failure returns 0 and sets the thread's last error (os/system_error.h): ERROR_NOT_FOUND on a
// machine without SMBIOS, ERROR_INVALID_FUNCTION for another provider than RSMB, ERROR_BADDB
// for a damaged table file, or the failure to read the host's table (ERROR_ACCESS_DENIED when
// only the administrator may). The table ID is not used for RSMB, as on Windows.
DWORD getSystemFirmwareTable(DWORD provider, DWORD tableId, void* buffer, DWORD bufferSize);

// The same table as bytes; ERROR_SUCCESS or one of the codes above.
DWORD readSmbiosTable(std::vector<std::uint8_t>& rawSmbiosData);

struct SmbiosVersion {
  BYTE major = 3;
  BYTE minor = 0;
  BYTE dmiRevision = 0;
  BYTE callingMethod = 0;  // Used20CallingMethod
};

enum class SmbiosSource { None, Table, Host };
DWORD smbiosSource(SmbiosSource& source);

// Writers, for `skerry-machine smbios` and tests.
// Makes `structures` (the format of /sys/firmware/dmi/tables/DMI: the structures only) the
// machine's table. ERROR_INVALID_PARAMETER when larger than kMaxSmbiosTableSize.
DWORD loadSmbiosTable(const std::vector<std::uint8_t>& structures, const SmbiosVersion& version);
// From now on the host's own table is the machine's.
DWORD useHostSmbios();
// The machine has no SMBIOS.
DWORD clearSmbios();

}  // namespace os
