/*
 * Stores and reads back the machine's SMBIOS table in the machine-state store, or points readers
 * at the host's own DMI tables in sysfs instead. Two state files decide the source. A source file
 * naming the host wins; otherwise the stored table blob is used; with neither, reads report
 * ERROR_NOT_FOUND. loadSmbiosTable and useHostSmbios each write one file and then remove the
 * other, so after both steps succeed only one choice is on record. Both sources come back in one
 * layout: four version bytes, a 32-bit little-endian structure length, then the structures.
 * getSystemFirmwareTable copies that layout out in the size-query style of the Win32 call.
 */
#include "os/smbios.h"

#include <cstring>
#include <string>

#include "os/posix/machine_state_store.h"
#include "os/system_error.h"

namespace os {

namespace {

// smbios.bin holds the table exactly as it is returned; smbios.source says "source host" when
// the host's table is used instead.
constexpr const char* kTableFile = "smbios.bin";
constexpr const char* kSourceFile = "smbios.source";
// The host's raw structure table and its entry point, both read through facts::readHostFile; the
// entry point only supplies the version bytes.
constexpr const char* kHostTable = "/sys/firmware/dmi/tables/DMI";
constexpr const char* kHostEntryPoint = "/sys/firmware/dmi/tables/smbios_entry_point";

// Appends the low 32 bits of length, least significant byte first: 0x01020304 becomes 04 03 02 01.
// Any higher bits are dropped.
void putLength(std::vector<std::uint8_t>& blob, std::size_t length) {
  for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<std::uint8_t>(length >> shift));
}

// The header built here is 8 bytes: callingMethod, major, minor and dmiRevision, then the length.
// readSmbiosTable parses that length back from offset 4.
std::vector<std::uint8_t> rawData(const std::vector<std::uint8_t>& structures, const SmbiosVersion& version) {
  std::vector<std::uint8_t> blob = {version.callingMethod, version.major, version.minor,
                                    version.dmiRevision};
  putLength(blob, structures.size());
  blob.insert(blob.end(), structures.begin(), structures.end());
  return blob;
}

// The version the host's entry point announces: "_SM3_" (major, minor, document revision at
// 7..9) or "_SM_" (major, minor at 6..7, BCD revision at 0x1E).
SmbiosVersion hostVersion(const std::string& entry) {
  // The version keeps its default-constructed fields when the entry point matches neither form,
  // for example a short or unknown file.
  SmbiosVersion version;
  const auto byte = [&entry](std::size_t at) { return static_cast<BYTE>(entry[at]); };
  // The size checks keep every indexed byte in range: 24 bytes cover offset 9 of the "_SM3_" form,
  // and 31 cover offset 0x1E of the "_SM_" form.
  if (entry.size() >= 24 && entry.compare(0, 5, "_SM3_") == 0) {
    version.major = byte(7);
    version.minor = byte(8);
    version.dmiRevision = byte(9);
  } else if (entry.size() >= 31 && entry.compare(0, 4, "_SM_") == 0) {
    version.major = byte(6);
    version.minor = byte(7);
    version.dmiRevision = byte(0x1E);
  }
  return version;
}

DWORD readHostTable(std::vector<std::uint8_t>& rawSmbiosData) {
  std::string structures;
  DWORD read = facts::readHostFile(kHostTable, structures);
  // A host without DMI files in sysfs gets ERROR_NOT_FOUND, the same code as a missing stored
  // table.
  if (read == ERROR_FILE_NOT_FOUND || read == ERROR_PATH_NOT_FOUND) return ERROR_NOT_FOUND;
  if (read != ERROR_SUCCESS) return read;
  // An oversized host table is reported as a corrupt store rather than cut short.
  if (structures.size() > kMaxSmbiosTableSize) return ERROR_BADDB;
  std::string entry;
  SmbiosVersion version;
  // A missing or unreadable entry point is not an error; the version then keeps its defaults.
  if (facts::readHostFile(kHostEntryPoint, entry) == ERROR_SUCCESS) version = hostVersion(entry);
  rawSmbiosData = rawData(std::vector<std::uint8_t>(structures.begin(), structures.end()), version);
  return ERROR_SUCCESS;
}

// Returns true only when the source file has a source key whose value is exactly host. A missing
// file is a plain no with failure set to ERROR_SUCCESS. Read and parse errors also return false
// but leave failure set, so callers must check failure whenever this returns false.
bool hostSelected(DWORD& failure) {
  std::string content;
  failure = facts::readState(kSourceFile, content);
  if (failure == ERROR_FILE_NOT_FOUND) {
    failure = ERROR_SUCCESS;
    return false;
  }
  if (failure != ERROR_SUCCESS) return false;
  std::vector<facts::Line> lines;
  if (!facts::splitLines(content, lines)) {
    failure = ERROR_BADDB;
    return false;
  }
  for (const facts::Line& line : lines)
    if (line.key == "source") return line.value == "host";
  return false;
}

}  // namespace

DWORD readSmbiosTable(std::vector<std::uint8_t>& rawSmbiosData) {
  // Cleared first, so every failure path hands back an empty vector.
  rawSmbiosData.clear();
  DWORD failure = ERROR_SUCCESS;
  // The host choice is checked first, so a stored table is ignored while the source file names the
  // host.
  if (hostSelected(failure)) return readHostTable(rawSmbiosData);
  if (failure != ERROR_SUCCESS) return failure;
  std::string blob;
  DWORD read = facts::readState(kTableFile, blob);
  if (read == ERROR_FILE_NOT_FOUND) return ERROR_NOT_FOUND;
  if (read != ERROR_SUCCESS) return read;
  // The blob must hold at least a header, and its length field must equal exactly the number of
  // bytes after the header. For example, bytes 10 00 00 00 require 16 structure bytes.
  if (blob.size() < kRawSmbiosHeaderSize) return ERROR_BADDB;
  std::size_t length = 0;
  // i runs from 3 down to 0, so blob[7] ends in the top byte and blob[4] in the lowest, which
  // undoes putLength's byte order.
  for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<std::uint8_t>(blob[4 + i]);
  if (length != blob.size() - kRawSmbiosHeaderSize) return ERROR_BADDB;
  // The whole blob is returned, header included, not just the structures.
  rawSmbiosData.assign(blob.begin(), blob.end());
  return ERROR_SUCCESS;
}

// Only the RSMB provider is served, and tableId is never looked at. A failure sets the thread's
// last error and returns 0. Otherwise the table size is returned whether or not it was copied, so
// a caller can pass a null or short buffer first to learn the size.
DWORD getSystemFirmwareTable(DWORD provider, DWORD tableId, void* buffer, DWORD bufferSize) {
  if (provider != RSMB) {
    setLastError(ERROR_INVALID_FUNCTION);
    return 0;
  }
  std::vector<std::uint8_t> table;
  if (DWORD read = readSmbiosTable(table); read != ERROR_SUCCESS) {
    setLastError(read);
    return 0;
  }
  const auto size = static_cast<DWORD>(table.size());
  if (!buffer || bufferSize < size) return size;
  std::memcpy(buffer, table.data(), table.size());
  return size;
}

// Reports which source readSmbiosTable would use, without validating the stored blob: any readable
// table file counts as Table, even one whose length field would be rejected.
DWORD smbiosSource(SmbiosSource& source) {
  DWORD failure = ERROR_SUCCESS;
  if (hostSelected(failure)) {
    source = SmbiosSource::Host;
    return ERROR_SUCCESS;
  }
  if (failure != ERROR_SUCCESS) return failure;
  std::string blob;
  DWORD read = facts::readState(kTableFile, blob);
  if (read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND) return read;
  source = read == ERROR_SUCCESS ? SmbiosSource::Table : SmbiosSource::None;
  return ERROR_SUCCESS;
}

// The update callback ignores the old content and its bool argument; the file is replaced with the
// new blob.
DWORD loadSmbiosTable(const std::vector<std::uint8_t>& structures, const SmbiosVersion& version) {
  if (structures.size() > kMaxSmbiosTableSize) return ERROR_INVALID_PARAMETER;
  const std::vector<std::uint8_t> blob = rawData(structures, version);
  DWORD written = facts::updateState(kTableFile, [&](std::string& content, bool) {
    content.assign(blob.begin(), blob.end());
    return ERROR_SUCCESS;
  });
  if (written != ERROR_SUCCESS) return written;
  // The host choice is removed only after a successful write, so a failed write keeps the previous
  // choice in force.
  return facts::removeState(kSourceFile);
}

DWORD useHostSmbios() {
  // The source file gets a comment line plus a source=host entry from appendLine, the form
  // hostSelected parses back.
  DWORD written = facts::updateState(kSourceFile, [](std::string& content, bool) {
    content = "# The machine's SMBIOS table is the host's own (skerry-machine smbios)\n";
    facts::appendLine(content, "source", "host");
    return ERROR_SUCCESS;
  });
  if (written != ERROR_SUCCESS) return written;
  return facts::removeState(kTableFile);
}

// Removes the host choice first and stops if that fails, leaving the table file untouched.
// Afterwards readers get ERROR_NOT_FOUND and smbiosSource reports None.
DWORD clearSmbios() {
  DWORD removed = facts::removeState(kSourceFile);
  if (removed != ERROR_SUCCESS) return removed;
  return facts::removeState(kTableFile);
}

}  // namespace os
