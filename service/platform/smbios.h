#pragma once
// The PC's WWAN configuration identifier, read from the OEM structure (type 133) of the SMBIOS
// table that tells which WWAN module variant the PC was built for. The worker reads it once at
// start, stores it for the image-matching library and passes it to the library's set-up.
#include <cstddef>
#include <cstdint>
#include <string>

class SMBIOS {
 public:
  // Which known structure DumpKnownOrvkStructSmbios looks for.
  static constexpr int kWwanConfigurationStruct = 2;

  // Clears `buffer` (all `bufferSize` bytes), builds the identifier and writes it to
  // "WwanDeviceConfigurationID" (flushed). When that write succeeds and the identifier with its
  // terminator fits, copies it into `buffer` and returns true; otherwise false (traced).
  static bool SetWwanConfigID(char* buffer, std::size_t bufferSize);

  // Reads the machine's table and decodes the first structure of the given kind; false when
  // the table cannot be read, is truncated, or holds no such structure.
  static bool DumpKnownOrvkStructSmbios(int structKind);

  // Decodes one WWAN configuration structure (its formatted area, `length` bytes, at least
  // 44); on success the identifier is in m_strWWANConfigID.
  static bool ProcWWANConfigIDType(const std::uint8_t* structure, std::size_t length);

  // The identifier the last successful decode built ("14c3.1020.4d75.0000").
  static std::string m_strWWANConfigID;
};
