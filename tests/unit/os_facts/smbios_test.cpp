// SMBIOS: no table unless one is set, GetSystemFirmwareTable's size rules on a table built
// here, loading and showing it with the tool, and the host's table only on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/smbios.h"
#include "os/system_error.h"
#include "tests/support/machine_root.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using skerry::test::runTool;
using skerry::test::TempMachineRoot;
using Bytes = std::vector<std::uint8_t>;

// One structure: type, length, handle, the rest of the formatted area, then its strings.
void addStructure(Bytes& table, std::uint8_t type, std::uint16_t handle, const Bytes& data,
                  const std::vector<std::string>& strings) {
  // The length byte covers only the formatted area, which is 4 header bytes (type, length and a
  // two-byte handle) plus data. The 14 data bytes below give 18.
  table.push_back(type);
  table.push_back(static_cast<std::uint8_t>(4 + data.size()));
  // The handle is stored low byte first, so 0x0085 becomes 85 00.
  table.push_back(static_cast<std::uint8_t>(handle));
  table.push_back(static_cast<std::uint8_t>(handle >> 8));
  table.insert(table.end(), data.begin(), data.end());
  // Each string is followed by its own zero.
  for (const std::string& text : strings) {
    table.insert(table.end(), text.begin(), text.end());
    table.push_back(0);
  }
  // A structure without strings gets one extra zero, so every string set ends in two zeros: "a"
  // gives 'a' 00 00, and no strings gives 00 00.
  if (strings.empty()) table.push_back(0);
  table.push_back(0);
}

// A BIOS structure with three strings, the WWAN configuration structure and the end.
Bytes sampleTable() {
  Bytes table;
  // The three strings are numbered 1 to 3 in the tool's output.
  addStructure(table, 0, 0x0000, {1, 2, 0x00, 0xF0, 3, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0},
               {"Vexel Corp.", "1.0.7", "01/02/2024"});
  Bytes wwan = {0xF9, 0xB4, 0x95, 0x78, 0x4D, 0x92, 0x0A, 0x41, 0x96, 0x39, 0x12, 0x38, 0x62, 0xB2, 0x8A, 0x63,
                0x00, 0xC3, 0x14, 1, 0, 2, 0, 0x75, 0x4D, 0, 0};
  // Padding the formatted area to 40 bytes makes this structure's length 4 + 40 = 44, shown by the
  // tool as 0x2C.
  wwan.resize(40, 0);
  addStructure(table, 133, 0x0085, wwan, {});
  // The end structure: type 127, length 4, no data and no strings.
  addStructure(table, 127, 0xFFFF, {}, {});
  return table;
}

// The eight-byte header placed before the structures: a zero byte, the major and minor version,
// the DMI revision, then the structure length low byte first, so 0x1234 becomes 34 12 00 00.
Bytes header(std::uint8_t major, std::uint8_t minor, std::uint8_t dmi, std::size_t length) {
  return {0, major, minor, dmi, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
          static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

// Opens in binary so no bytes are translated. `readable` reports whether the file could be opened;
// when it could not, the result is empty.
std::string readHostFile(const std::string& path, bool& readable) {
  std::ifstream in(path, std::ios::binary);
  readable = static_cast<bool>(in);
  std::ostringstream content;
  if (readable) content << in.rdbuf();
  return content.str();
}

TEST(Smbios, NoTableByDefaultEvenWhenTheHostHasOne) {
  TempMachineRoot root;
  // Clears the last error first so the check below sees only what the call set.
  os::setLastError(ERROR_SUCCESS);
  EXPECT_EQ(0u, os::getSystemFirmwareTable(os::RSMB, 0, nullptr, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), os::lastError());
  Bytes table;
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), os::readSmbiosTable(table));
  // Preset to Host so that reading None proves the call wrote the value.
  os::SmbiosSource source = os::SmbiosSource::Host;
  ASSERT_EQ(ERROR_SUCCESS, os::smbiosSource(source));
  EXPECT_EQ(os::SmbiosSource::None, source);
  skerry::test::ToolResult shown = runTool(root, {L"smbios", L"show"});
  EXPECT_EQ(0u, shown.exitCode);
  EXPECT_EQ("No SMBIOS table.\n", shown.out);
}

TEST(Smbios, SizeQueryThenReadAsTheFirmwareTableInterfaceDoes) {
  TempMachineRoot root;
  const Bytes structures = sampleTable();
  // The first three version entries reappear in the header as the major version, the minor version
  // and the DMI revision.
  ASSERT_EQ(ERROR_SUCCESS, os::loadSmbiosTable(structures, {3, 2, 1, 0}));
  Bytes expected = header(3, 2, 1, structures.size());
  expected.insert(expected.end(), structures.begin(), structures.end());

  // A null buffer with size 0 returns the bytes needed, header included.
  const DWORD needed = os::getSystemFirmwareTable(os::RSMB, 0, nullptr, 0);
  ASSERT_EQ(expected.size(), needed);

  // One byte short: the size needed comes back and the buffer is left alone.
  Bytes small(expected.size(), 0xCC);
  small.pop_back();
  const Bytes untouched = small;
  EXPECT_EQ(needed, os::getSystemFirmwareTable(os::RSMB, 0, small.data(), static_cast<DWORD>(small.size())));
  EXPECT_EQ(untouched, small);

  // Sixteen spare bytes must stay 0xCC, and the return is the needed size rather than the buffer
  // size.
  Bytes buffer(needed + 16, 0xCC);
  ASSERT_EQ(needed, os::getSystemFirmwareTable(os::RSMB, 0, buffer.data(), static_cast<DWORD>(buffer.size())));
  EXPECT_EQ(expected, Bytes(buffer.begin(), buffer.begin() + needed));
  EXPECT_EQ(Bytes(16, 0xCC), Bytes(buffer.begin() + needed, buffer.end()));

  Bytes table;
  ASSERT_EQ(ERROR_SUCCESS, os::readSmbiosTable(table));
  EXPECT_EQ(expected, table);
}

TEST(Smbios, OtherProvidersAndDamagedTablesFail) {
  TempMachineRoot root;
  ASSERT_EQ(ERROR_SUCCESS, os::loadSmbiosTable(sampleTable(), {}));
  // A provider other than RSMB fails with ERROR_INVALID_FUNCTION even though a table is loaded.
  const DWORD acpi = 0x41435049;
  std::uint8_t buffer[4096];
  os::setLastError(ERROR_SUCCESS);
  EXPECT_EQ(0u, os::getSystemFirmwareTable(acpi, 0, buffer, sizeof buffer));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_FUNCTION), os::lastError());

  // A length field that disagrees with the file.
  std::string bin = skerry::test::readTextFile(root.hostPath("machine/smbios.bin"));
  // Byte 4 is the low byte of the header's length field, so adding one makes the length claim a
  // byte more than the file holds.
  bin[4] = static_cast<char>(bin[4] + 1);
  skerry::test::writeTextFile(root.hostPath("machine/smbios.bin"), bin);
  os::setLastError(ERROR_SUCCESS);
  EXPECT_EQ(0u, os::getSystemFirmwareTable(os::RSMB, 0, buffer, sizeof buffer));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BADDB), os::lastError());
  // Two bytes, shorter than the header, fail with ERROR_BADDB.
  skerry::test::writeTextFile(root.hostPath("machine/smbios.bin"), std::string("\0\3", 2));
  Bytes table;
  EXPECT_EQ(static_cast<DWORD>(ERROR_BADDB), os::readSmbiosTable(table));
}

TEST(Smbios, EmptyTableAndVersionDefaults) {
  TempMachineRoot root;
  ASSERT_EQ(ERROR_SUCCESS, os::loadSmbiosTable({}, {}));
  Bytes table;
  ASSERT_EQ(ERROR_SUCCESS, os::readSmbiosTable(table));
  // With no version given, the header reads 3.0 with DMI revision 0, and the length is 0.
  EXPECT_EQ(header(3, 0, 0, 0), table);
  // One byte over kMaxSmbiosTableSize is refused.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
            os::loadSmbiosTable(Bytes(os::kMaxSmbiosTableSize + 1), {}));
}

TEST(Smbios, ToolLoadsShowsAndClears) {
  TempMachineRoot root;
  const Bytes structures = sampleTable();
  skerry::test::writeTextFile(root.hostPath("DMI"), std::string(structures.begin(), structures.end()));
  skerry::test::ToolResult loaded = runTool(
      root, {L"smbios", L"load", skerry::test::widen(root.hostPath("DMI")), L"--version", L"3.2", L"--dmi-revision", L"0"});
  ASSERT_EQ(0u, loaded.exitCode) << loaded.err;
  Bytes table;
  ASSERT_EQ(ERROR_SUCCESS, os::readSmbiosTable(table));
  Bytes expected = header(3, 2, 0, structures.size());
  expected.insert(expected.end(), structures.begin(), structures.end());
  EXPECT_EQ(expected, table);

  skerry::test::ToolResult shown = runTool(root, {L"smbios", L"show"});
  ASSERT_EQ(0u, shown.exitCode);
  const std::vector<std::string> lines = skerry::test::splitLines(shown.out);
  ASSERT_GE(lines.size(), 3u);
  // The first line names the version, the DMI revision, the calling method, the structure byte
  // count and where the table came from.
  EXPECT_EQ("SMBIOS 3.2, DMI revision 0, calling method 0, " + std::to_string(structures.size()) +
                " bytes (loaded table)",
            lines[0]);
  // Type 0 shows 4 + 14 = 18 bytes. The type 133 dump begins with its header bytes: 0x85 for the
  // type, 0x2C for the length of 44, and the handle as 85 00, followed by the data.
  for (const char* wanted :
       {"Handle 0x0000, DMI type 0, 18 bytes", "\t\t1: \"Vexel Corp.\"", "\t\t3: \"01/02/2024\"",
        "Handle 0x0085, DMI type 133, 44 bytes", "\t\t85 2C 85 00 F9 B4 95 78 4D 92 0A 41 96 39 12 38",
        "Handle 0xFFFF, DMI type 127, 4 bytes"}) {
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), wanted)) << wanted << "\n" << shown.out;
  }

  // A version without a minor part is a usage error (exit 2), while a file that cannot be read
  // exits with 1.
  EXPECT_EQ(2u, runTool(root, {L"smbios", L"load", skerry::test::widen(root.hostPath("DMI")), L"--version", L"3"}).exitCode);
  EXPECT_EQ(1u, runTool(root, {L"smbios", L"load", skerry::test::widen(root.hostPath("missing"))}).exitCode);
  ASSERT_EQ(0u, runTool(root, {L"smbios", L"clear"}).exitCode);
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), os::readSmbiosTable(table));
}

TEST(Smbios, ShowSurvivesAMalformedTable) {
  TempMachineRoot root;
  Bytes structures = sampleTable();
  // Dropping the last zero leaves the final string set unterminated.
  structures.pop_back();  // the end structure loses its last zero
  // Length 2 is below the four header bytes every structure needs.
  Bytes broken = {1, 2, 0, 0};               // a length below the header's four bytes
  // Loading accepts the damaged structures; only the display reports them, and it still exits with
  // 0.
  ASSERT_EQ(ERROR_SUCCESS, os::loadSmbiosTable(structures, {}));
  skerry::test::ToolResult shown = runTool(root, {L"smbios", L"show"});
  EXPECT_EQ(0u, shown.exitCode);
  EXPECT_NE(std::string::npos, shown.out.find("Unterminated string set")) << shown.out;
  ASSERT_EQ(ERROR_SUCCESS, os::loadSmbiosTable(broken, {}));
  shown = runTool(root, {L"smbios", L"show"});
  EXPECT_EQ(0u, shown.exitCode);
  EXPECT_NE(std::string::npos, shown.out.find("Malformed structure at offset 0x0000")) << shown.out;
}

TEST(Smbios, HostTableOnlyAfterUseHost) {
  TempMachineRoot root;
  ASSERT_EQ(ERROR_SUCCESS, os::loadSmbiosTable(sampleTable(), {}));
  // use-host switches the source to Host even though a table is loaded.
  ASSERT_EQ(0u, runTool(root, {L"smbios", L"use-host"}).exitCode);
  os::SmbiosSource source = os::SmbiosSource::None;
  ASSERT_EQ(ERROR_SUCCESS, os::smbiosSource(source));
  EXPECT_EQ(os::SmbiosSource::Host, source);

  bool readable = false;
  // The host's raw DMI table as sysfs exposes it; the machine's table is expected to be exactly
  // these bytes after the header.
  const std::string host = readHostFile("/sys/firmware/dmi/tables/DMI", readable);
  Bytes table;
  const DWORD read = os::readSmbiosTable(table);
  if (readable) {
    ASSERT_EQ(ERROR_SUCCESS, read);
    // Skips the header of kRawSmbiosHeaderSize bytes and compares the rest with the host file.
    EXPECT_EQ(host, std::string(table.begin() + os::kRawSmbiosHeaderSize, table.end()));
  } else {
    // No table on this host, or one only the administrator may read: the machine has none.
    EXPECT_NE(ERROR_SUCCESS, read);
    EXPECT_TRUE(table.empty());
  }

  // Loading a table again switches the source back to Table, and clearing leaves None.
  ASSERT_EQ(ERROR_SUCCESS, os::loadSmbiosTable(sampleTable(), {}));
  ASSERT_EQ(ERROR_SUCCESS, os::smbiosSource(source));
  EXPECT_EQ(os::SmbiosSource::Table, source);
  ASSERT_EQ(ERROR_SUCCESS, os::clearSmbios());
  ASSERT_EQ(ERROR_SUCCESS, os::smbiosSource(source));
  EXPECT_EQ(os::SmbiosSource::None, source);
}

}  // namespace
