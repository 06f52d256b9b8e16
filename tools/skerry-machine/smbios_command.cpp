// "skerry-machine smbios": the machine's SMBIOS table.
#include <cstdint>
#include <string>
#include <vector>

#include "os/file.h"
#include "os/smbios.h"
#include "tools/skerry-machine/fact_command_util.h"

namespace skerry::machine::facts {

namespace {

constexpr const char* kCommand = "smbios";

void printHelp(Output& io) {
  io.out(
      L"Usage: skerry-machine smbios ACTION [arguments]\n"
      L"\n"
      L"The machine's SMBIOS table, as GetSystemFirmwareTable('RSMB') returns it. With nothing\n"
      L"set the machine has no SMBIOS; the host's own table is used only after use-host.\n"
      L"\n"
      L"Actions:\n"
      L"  load FILE [--version MAJOR.MINOR] [--dmi-revision N] [--calling-method N]\n"
      L"        FILE holds the structures only, as /sys/firmware/dmi/tables/DMI does; the\n"
      L"        version defaults to 3.0, the DMI revision and calling method to 0\n"
      L"  use-host\n"
      L"        the host's own table (/sys/firmware/dmi/tables/DMI, its version from\n"
      L"        smbios_entry_point); reading it usually needs the administrator\n"
      L"  clear the machine has no SMBIOS\n"
      L"  show  the version and every structure: type, handle, formatted area, strings\n");
}

// The text is split at its first dot with a number up to 255 on each side, e.g. "3.2" gives major
// 3 and minor 2, while "3" or "3.x" fail.
bool parseVersion(const std::wstring& text, os::SmbiosVersion& version) {
  std::size_t dot = text.find(L'.');
  if (dot == std::wstring::npos) return false;
  std::uint64_t major = 0, minor = 0;
  if (!parseUnsigned(text.substr(0, dot), 255, major) || !parseUnsigned(text.substr(dot + 1), 255, minor))
    return false;
  version.major = static_cast<BYTE>(major);
  version.minor = static_cast<BYTE>(minor);
  return true;
}

// Every option is validated before the file is read, so a bad --dmi-revision never touches the
// file.
int runLoad(const std::vector<std::wstring>& args, Output& io) {
  Options options;
  std::wstring error;
  if (!parseOptions(args, {{L"--version", true}, {L"--dmi-revision", true}, {L"--calling-method", true}},
                    options, error))
    return usageError(io, kCommand, error);
  if (options.positional.size() != 1) return usageError(io, kCommand, L"load needs one file");
  // Fields not given on the command line keep SmbiosVersion's defaults.
  os::SmbiosVersion version;
  if (options.has(L"--version") && !parseVersion(options.value(L"--version"), version))
    return usageError(io, kCommand, L"--version needs MAJOR.MINOR, e.g. 3.2");
  std::uint64_t number = 0;
  if (options.has(L"--dmi-revision")) {
    if (!parseUnsigned(options.value(L"--dmi-revision"), 255, number))
      return usageError(io, kCommand, L"--dmi-revision needs a number up to 255");
    version.dmiRevision = static_cast<BYTE>(number);
  }
  if (options.has(L"--calling-method")) {
    if (!parseUnsigned(options.value(L"--calling-method"), 255, number))
      return usageError(io, kCommand, L"--calling-method needs a number up to 255");
    version.callingMethod = static_cast<BYTE>(number);
  }
  const std::wstring& file = options.positional[0];
  std::string bytes;
  DWORD code = os::readFile(file, bytes);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot read " + file, code);
  // Files larger than kMaxSmbiosTableSize are refused before the copy into a byte vector, reported
  // with ERROR_INVALID_PARAMETER.
  if (bytes.size() > os::kMaxSmbiosTableSize)
    return failure(io, kCommand, L"cannot load " + file + L" (too large)", ERROR_INVALID_PARAMETER);
  code = os::loadSmbiosTable(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), version);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot load " + file, code);
  return kExitOk;
}

// use-host and clear take no arguments and only report the code the os layer returns.
int runUseHost(const std::vector<std::wstring>& args, Output& io) {
  if (!args.empty()) return usageError(io, kCommand, L"use-host takes no arguments");
  DWORD code = os::useHostSmbios();
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot select the host's table", code);
  return kExitOk;
}

int runClear(const std::vector<std::wstring>& args, Output& io) {
  if (!args.empty()) return usageError(io, kCommand, L"clear takes no arguments");
  DWORD code = os::clearSmbios();
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot remove the table", code);
  return kExitOk;
}

// Writes the low digits nibbles from right to left, zero-padded; e.g. hex(0x1A, 4) gives "001A",
// and hex(0x12345, 4) gives "2345".
std::wstring hex(std::uint64_t value, int digits) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text(static_cast<std::size_t>(digits), L'0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

// Strings of the table are bytes of no declared encoding: printable ASCII as it is, every
// other byte as \xNN.
std::wstring printable(const std::uint8_t* bytes, std::size_t size) {
  std::wstring text;
  for (std::size_t i = 0; i < size; ++i) {
    // Printable ASCII 0x20-0x7E except the backslash is kept; the backslash itself goes out as
    // \x5C, so an escape in the output is never ambiguous.
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '\\')
      text += static_cast<wchar_t>(bytes[i]);
    else
      text += L"\\x" + hex(bytes[i], 2);
  }
  return text;
}

void dumpStructures(const std::uint8_t* data, std::size_t size, Output& io) {
  std::size_t at = 0;
  while (at < size) {
    // Each structure needs its 4-byte header (type, length, handle) and a length byte of at least
    // 4 that fits in what remains; e.g. with 10 bytes left a length of 12 stops the dump here.
    if (size - at < 4 || data[at + 1] < 4 || data[at + 1] > size - at) {
      io.outLine(L"Malformed structure at offset 0x" + hex(at, 4) + L"; the rest is not shown.");
      return;
    }
    const std::uint8_t type = data[at];
    const std::uint8_t length = data[at + 1];
    // The handle is little-endian: bytes 0x34 0x12 give 0x1234.
    const unsigned handle = data[at + 2] | (data[at + 3] << 8);
    io.outLine(L"Handle 0x" + hex(handle, 4) + L", DMI type " + std::to_wstring(type) + L", " +
               std::to_wstring(length) + L" bytes");
    io.outLine(L"\tHeader and Data:");
    // The formatted area is printed 16 bytes to a line, so a length of 20 gives one line of 16 and
    // one of 4.
    for (std::size_t line = 0; line < length; line += 16) {
      std::wstring bytes;
      for (std::size_t i = line; i < length && i < line + 16; ++i) bytes += (i > line ? L" " : L"") + hex(data[at + i], 2);
      io.outLine(L"\t\t" + bytes);
    }
    // The string set: each string ends with a zero and the set with one more; an empty set
    // is two zeros.
    std::size_t next = at + length;
    std::vector<std::wstring> strings;
    bool ended = false;
    // A set that begins with two zeros holds no strings; it is consumed whole so the loop below is
    // skipped.
    if (next + 2 <= size && data[next] == 0 && data[next + 1] == 0) {
      next += 2;
      ended = true;
    }
    while (!ended && next < size) {
      std::size_t start = next;
      while (next < size && data[next] != 0) ++next;
      if (next >= size) break;  // the string runs past the table
      strings.push_back(printable(data + start, next - start));
      ++next;
      // A zero right after a string's own zero ends the set; e.g. "A\0B\0\0" yields string 1 "A"
      // and string 2 "B".
      if (next < size && data[next] == 0) {
        ++next;
        ended = true;
      }
    }
    if (!strings.empty()) {
      io.outLine(L"\tStrings:");
      for (std::size_t i = 0; i < strings.size(); ++i)
        io.outLine(L"\t\t" + std::to_wstring(i + 1) + L": \"" + strings[i] + L"\"");
    }
    io.outLine(L"");
    // ended stays false when the data runs out inside the set, including when a structure ends
    // exactly at the end of the table with no set after it.
    if (!ended) {
      io.outLine(L"Unterminated string set at the end of the table.");
      return;
    }
    // Type 127 stops the dump even if bytes follow it.
    if (type == 127) return;  // end of table
    at = next;
  }
}

int runShow(const std::vector<std::wstring>& args, Output& io) {
  if (!args.empty()) return usageError(io, kCommand, L"show takes no arguments");
  os::SmbiosSource source = os::SmbiosSource::None;
  DWORD code = os::smbiosSource(source);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot read the table", code);
  std::vector<std::uint8_t> table;
  code = os::readSmbiosTable(table);
  // ERROR_NOT_FOUND is printed as an empty result with exit code 0, worded by whether the host's
  // table is the source.
  if (code == ERROR_NOT_FOUND) {
    io.outLine(source == os::SmbiosSource::Host ? L"The host has no SMBIOS table." : L"No SMBIOS table.");
    return kExitOk;
  }
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot read the table", code);
  // The buffer is the raw SMBIOS header followed by the structures; header bytes 0 to 3 are read
  // as calling method, major, minor and DMI revision.
  const std::size_t length = table.size() - os::kRawSmbiosHeaderSize;
  io.outLine(L"SMBIOS " + std::to_wstring(table[1]) + L"." + std::to_wstring(table[2]) +
             L", DMI revision " + std::to_wstring(table[3]) + L", calling method " +
             std::to_wstring(table[0]) + L", " + std::to_wstring(length) + L" bytes (" +
             (source == os::SmbiosSource::Host ? L"the host's table" : L"loaded table") + L")");
  io.outLine(L"");
  dumpStructures(table.data() + os::kRawSmbiosHeaderSize, length, io);
  return kExitOk;
}

// Maps each action name to its runner, with printHelp for help.
int runSmbios(const std::vector<std::wstring>& args, Output& io) {
  return dispatch(kCommand,
                  {{L"load", runLoad}, {L"use-host", runUseHost}, {L"clear", runClear}, {L"show", runShow}},
                  args, io, printHelp);
}

// A namespace-scope object whose constructor adds "smbios" to the subcommand table during static
// initialization.
const SubcommandRegistration registration(
    {"smbios", "the SMBIOS table: load, use-host, clear, show", runSmbios});

}  // namespace

}  // namespace skerry::machine::facts
