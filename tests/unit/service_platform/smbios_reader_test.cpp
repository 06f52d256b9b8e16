// The WWAN configuration identifier from the machine's SMBIOS table: tables built here with the
// structure in different places and shapes, what the reader traces, what it stores, and that a
// damaged or truncated table never reads past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "os/registry.h"
#include "os/smbios.h"
#include "service/platform/smbios.h"
#include "service/platform/smbios_walk.h"
#include "service/registry/registry.h"
#include "tests/support/machine_root.h"
#include "tests/support/trace_capture.h"

namespace {

using skerry::test::TempMachineRoot;
using skerry::test::TraceCapture;
using Bytes = std::vector<std::uint8_t>;

// Settings for one type-133 structure. The defaults produce the identifier "14c3.1020.4d75.0000",
// as the first case below shows. Each nibble is written as a whole byte, so a value of 16 does not
// fit a nibble, and the cases expect the decode to fail on it. A length other than 44 leaves the
// identifier fields unwritten.
struct WwanFields {
  std::uint16_t firstComponent = 0x14c3;
  std::uint8_t nibbles[4] = {1, 0, 2, 0};
  std::uint32_t product = 0x4d75;
  std::uint32_t reserved = 0;
  bool goodGuid = true;
  std::size_t length = 44;
};

// Writes the low `bytes` bytes of `value` little-endian from offset `at`, so putLe(area, 2,
// 0x0085, 2) stores 0x85 then 0x00. There is no bounds check, so `out` must already hold at least
// at + bytes bytes.
void putLe(Bytes& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One structure: formatted area of `formatted` (its type and length bytes set here), then the
// string set.
void addStructure(Bytes& table, Bytes formatted, const std::vector<std::string>& strings) {
  // Only the length byte is filled in here. Callers put the type in byte 0 and leave byte 1 zero,
  // and every area built in this file fits in one byte (the largest is 44).
  formatted[1] = static_cast<std::uint8_t>(formatted.size());
  table.insert(table.end(), formatted.begin(), formatted.end());
  for (const std::string& text : strings) {
    table.insert(table.end(), text.begin(), text.end());
    table.push_back(0);
  }
  // Every structure must end in two zero bytes. With strings, the last string's terminator and the
  // final push make the pair; with none, this extra zero stands in for the missing string.
  if (strings.empty()) table.push_back(0);
  table.push_back(0);
}

// Builds the formatted area: type 133 at byte 0 and handle 0x0085 at bytes 2–3, which the trace
// shows as "Handle: 0x85". The 16 GUID bytes go at 4–19, and the identifier fields follow. Bytes
// that are not set stay zero.
Bytes wwanStructure(const WwanFields& fields) {
  Bytes area(fields.length, 0);
  area[0] = 133;
  putLe(area, 2, 0x0085, 2);
  static const std::uint8_t guid[16] = {0xF9, 0xB4, 0x95, 0x78, 0x4D, 0x92, 0x0A, 0x41,
                                        0x96, 0x39, 0x12, 0x38, 0x62, 0xB2, 0x8A, 0x63};
  // Skipped for areas under 20 bytes, so a short structure is never written past its end.
  if (fields.length >= 20) std::memcpy(area.data() + 4, guid, 16);
  // Flipping one byte inside the GUID is enough to make it fail the reader's GUID check.
  if (!fields.goodGuid) area[10] ^= 0xFF;
  // The fields occupy bytes 21–22, 23–26, 27–30 and 40–43. The last write reaches byte 43, so all
  // of them are written only when the area holds 44 bytes.
  if (fields.length >= 44) {
    putLe(area, 21, fields.firstComponent, 2);
    for (int i = 0; i < 4; ++i) area[23 + i] = fields.nibbles[i];
    putLe(area, 27, fields.product, 4);
    putLe(area, 40, fields.reserved, 4);
  }
  return area;
}

// An 18-byte type-0 area with two strings. It comes first, so the walk must step over a structure
// that has a string set before it reaches type 133.
Bytes biosStructure() {
  Bytes area(18, 0);
  area[0] = 0;
  return area;
}

// End-of-table: type 127, length 4, handle 0xFFFF.
Bytes endOfTable() { return Bytes{127, 4, 0xFF, 0xFF}; }

// The structures of a table: BIOS information with strings, then `wwan` structures, then the end.
Bytes structures(const std::vector<WwanFields>& wwan, bool withEnd = true) {
  Bytes table;
  addStructure(table, biosStructure(), {"Vexel Corp.", "1.0.7"});
  for (const WwanFields& fields : wwan) addStructure(table, wwanStructure(fields), {});
  // With withEnd false the table simply stops after the last WWAN structure, with no type-127
  // structure.
  if (withEnd) addStructure(table, endOfTable(), {});
  return table;
}

// The raw form GetSystemFirmwareTable gives: header with the declared length, then the bytes.
Bytes rawTable(const Bytes& data, std::size_t declared) {
  // An 8-byte header with the declared length in bytes 4–7, little-endian. The declared length is
  // set apart from the data so that tests can make the two disagree.
  Bytes raw = {0, 3, 2, 0, 0, 0, 0, 0};
  putLe(raw, 4, static_cast<std::uint32_t>(declared), 4);
  raw.insert(raw.end(), data.begin(), data.end());
  return raw;
}

std::wstring storedConfigId() {
  std::wstring id;
  return Registry::queryWwanDeviceConfigurationID(id) == ERROR_SUCCESS ? id : L"<none>";
}

class SmbiosReaderTest : public ::testing::Test {
 protected:
  TempMachineRoot root_;
};

struct IdCase {
  const char* name;
  WwanFields fields;
  const char* expected;  // nullptr: no identifier
};

TEST_F(SmbiosReaderTest, BuildsTheIdentifierFromTheStructure) {
  // The cases pin the format. The first part has no padding (0x0a gives "a"), and each nibble
  // becomes one hex digit (15 gives "f"). The product is padded to at least four digits (5 gives
  // "0005") but 0x12345 keeps all five. Reserved is padded to four (0x1F gives "001f").
  const IdCase cases[] = {
      {"documented example", {}, "14c3.1020.4d75.0000"},
      {"short product padded", {0x14c3, {1, 0, 2, 0}, 0x5, 0x0}, "14c3.1020.0005.0000"},
      {"long product kept", {0x14c3, {1, 0, 2, 0}, 0x12345, 0x0}, "14c3.1020.12345.0000"},
      {"no leading zeros in the first part", {0x0a, {15, 15, 15, 15}, 0xABCD, 0x1F}, "a.ffff.abcd.001f"},
      {"model nibble of 16", {0x14c3, {1, 0, 16, 0}, 0x4d75, 0}, nullptr},
      {"reserved nibble of 16", {0x14c3, {1, 0, 2, 16}, 0x4d75, 0}, nullptr},
      {"another GUID", {0x14c3, {1, 0, 2, 0}, 0x4d75, 0, false}, nullptr},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ERROR_SUCCESS, os::loadSmbiosTable(structures({c.fields}), {}));
    char buffer[32];
    // Filling the buffer with 'x' shows two things: on success it holds a terminated string, and
    // on failure every one of its 32 bytes is cleared.
    std::memset(buffer, 'x', sizeof buffer);
    const bool ok = SMBIOS::SetWwanConfigID(buffer, sizeof buffer);
    EXPECT_EQ(c.expected != nullptr, ok);
    if (c.expected) {
      EXPECT_STREQ(c.expected, buffer);
      // The static member holds the same text the caller's buffer received.
      EXPECT_EQ(std::string(c.expected), SMBIOS::m_strWWANConfigID);
    } else {
      EXPECT_TRUE(std::all_of(buffer, buffer + sizeof buffer, [](char ch) { return ch == 0; }));
    }
  }
}

TEST_F(SmbiosReaderTest, TracesTheDecodeAndStoresTheIdentifier) {
  ASSERT_EQ(ERROR_SUCCESS, os::loadSmbiosTable(structures({{}}), {}));
  TraceCapture trace;
  char buffer[32];
  ASSERT_TRUE(SMBIOS::SetWwanConfigID(buffer, sizeof buffer));
  const std::vector<std::string> expected = {
      "SMBIOS::ProcWWANConfigIDType : Length: 0x2C\n",    "SMBIOS::ProcWWANConfigIDType : Handle: 0x85\n",
      "SMBIOS::ProcWWANConfigIDType : GUID check OK\n",   "SMBIOS::ProcWWANConfigIDType : strModeID: 1020\n",
      "SMBIOS::ProcWWANConfigIDType : strProductId: 4d75\n", "SMBIOS::ProcWWANConfigIDType : strReserved: 0000\n",
      "SMBIOS::ProcWWANConfigIDType : 14c3.1020.4d75.0000\n", "SMBIOS::ProcWWANConfigIDType : --\n"};
  // Lines can arrive after the call returns, so the test first waits for the last one. Each search
  // then starts at the previous match, so the lines must appear in this order, though other lines
  // may sit between them.
  ASSERT_TRUE(trace.waitFor(expected.back()));
  const std::vector<std::string> lines = trace.lines();
  auto at = lines.begin();
  for (const std::string& line : expected) {
    at = std::find(at, lines.end(), line);
    ASSERT_NE(lines.end(), at) << line;
  }
  EXPECT_EQ(L"14c3.1020.4d75.0000", storedConfigId());
}

TEST_F(SmbiosReaderTest, WithoutTheStructureNothingIsStored) {
  struct Case {
    const char* name;
    Bytes table;
    const char* line;
  };
  // A 40-byte type-133 area gets its GUID but none of the identifier fields. The reader does not
  // accept it as the WWAN structure.
  WwanFields otherLength;
  otherLength.length = 40;
  const Case cases[] = {
      {"no WWAN structure", structures({}), "SMBIOS::DumpOrvkSpecialStruct : Can not find type: 133 in SMBIOS table\n"},
      {"type 133 of another length", structures({otherLength}),
       "SMBIOS::DumpOrvkSpecialStruct : Can not find type: 133 in SMBIOS table\n"},
      {"after the end of the table", [] {
         // The WWAN structure sits after the type-127 structure, so a walk that stops at the end
         // of the table never sees it.
         Bytes table;
         addStructure(table, endOfTable(), {});
         addStructure(table, wwanStructure({}), {});
         return table;
       }(),
       "SMBIOS::DumpOrvkSpecialStruct : Can not find type: 133 in SMBIOS table\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ERROR_SUCCESS, os::loadSmbiosTable(c.table, {}));
    TraceCapture trace;
    char buffer[32];
    EXPECT_FALSE(SMBIOS::SetWwanConfigID(buffer, sizeof buffer));
    EXPECT_TRUE(trace.waitFor(c.line));
    // Both the search failure and the overall failure are traced, and no identifier reaches the
    // registry.
    EXPECT_TRUE(trace.waitFor("SMBIOS::SetWwanConfigID : \t Get WWAN CONFIG ID from SMBIOS FAILED\n"));
    EXPECT_EQ(L"<none>", storedConfigId());
  }
}

TEST_F(SmbiosReaderTest, NoTableOnTheMachineFails) {
  // With no table on the machine, SetWwanConfigID fails before any decode.
  ASSERT_EQ(ERROR_SUCCESS, os::clearSmbios());
  char buffer[32];
  EXPECT_FALSE(SMBIOS::SetWwanConfigID(buffer, sizeof buffer));
  EXPECT_EQ(L"<none>", storedConfigId());
}

TEST_F(SmbiosReaderTest, AnIdentifierLongerThanTheBufferIsNotCut) {
  WwanFields fields;
  // With 0xFFFFFFFF in both fields the identifier is 27 characters plus a terminator, 28 bytes in
  // all, which is more than the 16-byte buffer holds.
  fields.product = 0xFFFFFFFF;
  fields.reserved = 0xFFFFFFFF;
  ASSERT_EQ(ERROR_SUCCESS, os::loadSmbiosTable(structures({fields}), {}));
  char small[16];
  EXPECT_FALSE(SMBIOS::SetWwanConfigID(small, sizeof small));
  // The copy is refused outright rather than truncated, and the buffer is left all zeros.
  EXPECT_TRUE(std::all_of(small, small + sizeof small, [](char ch) { return ch == 0; }));
  // The identifier is still stored for the library: only the caller's copy is refused.
  EXPECT_EQ(L"14c3.1020.ffffffff.ffffffff", storedConfigId());
}

// findStructure takes the raw table (header plus bytes), a type and a formatted length. Its result
// has a null data pointer when nothing matches.
TEST(SmbiosWalkTest, FirstMatchingStructureDecidesAndReadsStayInside) {
  WwanFields badGuid;
  badGuid.goodGuid = false;
  const Bytes good = structures({{}});
  const Bytes badFirst = structures({badGuid, {}});
  struct Case {
    const char* name;
    Bytes raw;
    bool found;
  };
  // In the cut case the WWAN area starts at offset 37: 18 formatted bytes, 12 and 6 bytes of
  // strings, and the closing zero. A declared length of 40 ends 3 bytes into it. A declared length
  // even one byte past the data fails the whole lookup.
  const Case cases[] = {
      {"whole table", rawTable(good, good.size()), true},
      {"table without its end structure", rawTable(structures({{}}, false), structures({{}}, false).size()), true},
      {"declared length beyond the bytes", rawTable(good, good.size() + 1), false},
      {"declared length cuts the WWAN structure", rawTable(good, 30 + 10), false},
      {"header only", rawTable({}, 0), false},
      {"shorter than a header", Bytes{0, 3, 2}, false},
      {"formatted length under four", rawTable(Bytes{1, 2, 0, 0, 0, 0}, 6), false},
      {"strings never terminated", rawTable(Bytes{1, 4, 0, 0, 'a', 'b', 0, 'c'}, 8), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const smbios::Structure found = smbios::findStructure(c.raw, 133, 44);
    // The first found structure reports the length that was asked for.
    EXPECT_EQ(c.found, found.data != nullptr);
    if (found.data) {
      EXPECT_EQ(44u, found.length);
    }
  }
  // The first type-133 structure of length 44 decides, even when its GUID is wrong.
  const Bytes raw = rawTable(badFirst, badFirst.size());
  const smbios::Structure first = smbios::findStructure(raw, 133, 44);
  ASSERT_NE(nullptr, first.data);
  EXPECT_FALSE(SMBIOS::ProcWWANConfigIDType(first.data, first.length));
}

}  // namespace
