// The generic helpers: what they read and write, the 255-byte limit, type checks, traces.
#include <gtest/gtest.h>

#include "service/registry/registry.h"
#include "tests/support/machine_root.h"
#include "tests/support/trace_capture.h"
#include "tests/unit/service_registry/registry_fixture.h"
#include "tests/unit/service_registry/registry_trace_lines.h"

namespace {

using namespace skerry::test;

// The same path in two forms: wide text for the calls, narrow text for the expected trace lines.
const std::wstring kKey = L"SOFTWARE\\Test\\Helpers";
const std::string kKeyText = "SOFTWARE\\Test\\Helpers";

// Only REG_DWORD is accepted. A string, or even a four-byte binary value, gives kTypeMismatch,
// traced as 0x65E, and leaves the output at 77. The name lookup ignores letter case, and the trace
// echoes the requested "v"; 0xFFFFFFFF is passed to dwordRead as -1.
TEST(QueryRegistryDword, ReadsDwordsOnly) {
  struct Case {
    const char* label;
    void (*provision)();
    DWORD status;
    DWORD value;  // the output; 77 is the caller's default, untouched
    Lines trace;
  };
  const Case cases[] = {
      {"dword", [] { putDword(kKey, L"V", 0xFFFFFFFF); }, ERROR_SUCCESS, 0xFFFFFFFF, dwordRead(kKeyText, "v", -1)},
      {"no key", [] {}, ERROR_FILE_NOT_FOUND, 77, dwordKeyMissing()},
      {"no value", [] { makeKey(kKey); }, ERROR_FILE_NOT_FOUND, 77, dwordValueMissing()},
      {"string", [] { putString(kKey, L"V", L"12"); }, Registry::kTypeMismatch, 77,
       {"Registry::queryRegistryDWORD : RegQueryValueEx FAILED: 0x65E\n"}},
      {"binary of four bytes", [] { putRaw(kKey, L"V", REG_BINARY, {1, 0, 0, 0}); }, Registry::kTypeMismatch, 77,
       {"Registry::queryRegistryDWORD : RegQueryValueEx FAILED: 0x65E\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    c.provision();
    TraceCapture capture;
    DWORD value = 77;
    EXPECT_EQ(Registry::queryRegistryDWORD(kHklm, kKey, L"v", value), c.status);  // any letter case
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(capture.lines(), c.trace);
  }
}

// Without the create flag (the fifth argument), a missing key gives ERROR_FILE_NOT_FOUND and stays
// missing; the intended write is traced before the failure.
TEST(SetRegistryDword, CreatesTheKeyOnlyWhenAsked) {
  {
    TempMachineRoot root;
    TraceCapture capture;
    EXPECT_EQ(Registry::setRegistryDWORD(kHklm, kKey, L"V", 5, false, true), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(keyExists(kKey));
    EXPECT_EQ(capture.lines(), (Lines{"Registry::setRegistryDWORD : Set Registry \"V\" -> 5\n",
                                      "Registry::setRegistryDWORD : registry: \"" + kKeyText + "\" NOT exist\n"}));
  }
  {
    TempMachineRoot root;
    TraceCapture capture;
    EXPECT_EQ(Registry::setRegistryDWORD(kHklm, kKey, L"V", 5, true, true), ERROR_SUCCESS);
    EXPECT_EQ(valuesOf(kKey), (std::map<std::wstring, Stored>{{L"V", 5u}}));
    EXPECT_EQ(capture.lines(), dwordWritten("V", 5, true, kKeyText));
  }
  {
    TempMachineRoot root;
    putString(kKey, L"V", L"text");
    TraceCapture capture;
    // An existing REG_SZ value is replaced by a DWORD of the same name.
    EXPECT_EQ(Registry::setRegistryDWORD(kHklm, kKey, L"V", 7, false, false), ERROR_SUCCESS);
    EXPECT_EQ(valuesOf(kKey), (std::map<std::wstring, Stored>{{L"V", 7u}}));
    EXPECT_EQ(capture.lines(), dwordWritten("V", 7, false));
  }
}

// Null text writes a REG_DWORD; non-null text writes a REG_SZ. The first call fails on the missing
// key. The second, with both flags set, creates the key and flushes it. The third finds the key
// already there.
TEST(SetRegistry, WritesTextOrNumber) {
  TempMachineRoot root;
  TraceCapture capture;
  EXPECT_EQ(Registry::SetRegistry(kHklm, kKey, L"S", 0, L"1", false, false), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Registry::SetRegistry(kHklm, kKey, L"S", 0, L"cafe", true, true), ERROR_SUCCESS);
  EXPECT_EQ(Registry::SetRegistry(kHklm, kKey, L"D", 42, nullptr, false, false), ERROR_SUCCESS);
  EXPECT_EQ(valuesOf(kKey), (std::map<std::wstring, Stored>{{L"S", L"cafe"}, {L"D", 42u}}));
  EXPECT_EQ(capture.lines(), (Lines{"Registry::SetRegistry : registry: \"" + kKeyText + "\" NOT exist\n",
                                    "Registry::SetRegistry : registry: \"" + kKeyText + "\" NOT exist, create it.\n",
                                    "Registry::SetRegistry: set registry(REG_SZ) value cafe\n",
                                    "Registry::SetRegistry: RegFlushKey()\n",
                                    "Registry::SetRegistry: set registry(REG_DWORD) value 42\n"}));
}

// With 127 characters and no terminator the data is 254 bytes, so it fits and is read whole. With
// 128 and no terminator it is 256 bytes and fails. Any failure, traced as 0xEA, leaves the output
// untouched.
TEST(QueryRegistry, TextIsCompleteAndTerminatedWithin255Bytes) {
  struct Case {
    const char* label;
    std::size_t characters;
    bool terminatorStored;
    DWORD status;
  };
  // 126 characters and the terminator take 254 bytes; 127 take 256.
  const Case cases[] = {{"empty", 0, true, ERROR_SUCCESS},
                        {"126", 126, true, ERROR_SUCCESS},
                        {"127", 127, true, ERROR_MORE_DATA},
                        {"300", 300, true, ERROR_MORE_DATA},
                        {"127 stored without terminator", 127, false, ERROR_SUCCESS},
                        {"128 stored without terminator", 128, false, ERROR_MORE_DATA}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempMachineRoot root;
    const std::wstring stored(c.characters, L'a');
    std::vector<std::uint8_t> bytes = os::regStringBytes(stored);
    // Drops the two-byte wide terminator that regStringBytes appends.
    if (!c.terminatorStored) bytes.resize(bytes.size() - 2);
    putRaw(kKey, L"S", REG_SZ, bytes);
    TraceCapture capture;
    std::wstring text = L"untouched";
    EXPECT_EQ(Registry::queryRegistry(kHklm, kKey, L"S", text), c.status);
    if (c.status == ERROR_SUCCESS) {
      EXPECT_EQ(text, stored);
      EXPECT_EQ(capture.lines(), Lines{});
    } else {
      EXPECT_EQ(text, L"untouched");
      EXPECT_EQ(capture.lines(), Lines{"Registry::queryRegistry : RegQueryValueEx FAILED: 0xEA\n"});
    }
  }
}

// A missing key traces the RegOpenKeyEx failure with the value name. A missing value traces 0x2,
// and a DWORD read as text traces 0x65E. The byte overload returns the stored REG_BINARY bytes and
// traces nothing.
TEST(QueryRegistry, FailuresAreTraced) {
  TempMachineRoot root;
  putDword(kKey, L"D", 1);
  putRaw(kKey, L"B", REG_BINARY, {1, 2, 3});
  TraceCapture capture;
  std::wstring text;
  std::vector<BYTE> data;
  EXPECT_EQ(Registry::queryRegistry(kHklm, L"SOFTWARE\\Missing", L"S", text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Registry::queryRegistry(kHklm, kKey, L"Missing", text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Registry::queryRegistry(kHklm, kKey, L"D", text), Registry::kTypeMismatch);
  EXPECT_EQ(Registry::queryRegistry(kHklm, kKey, L"B", data, REG_BINARY), ERROR_SUCCESS);
  EXPECT_EQ(data, (std::vector<BYTE>{1, 2, 3}));
  EXPECT_EQ(capture.lines(), (Lines{"Registry::queryRegistry : RegOpenKeyEx \"S\" failed.\n",
                                    "Registry::queryRegistry : RegQueryValueEx FAILED: 0x2\n",
                                    "Registry::queryRegistry : RegQueryValueEx FAILED: 0x65E\n"}));
}

// Both calls succeed. The first creates the key and traces the literal "regName"; the second,
// finding the key, traces only its ++ and -- lines.
TEST(CreateRegistryDword, CreatesAMissingKey) {
  TempMachineRoot root;
  TraceCapture capture;
  EXPECT_EQ(Registry::createRegistryDWORD(kHklm, kKey), ERROR_SUCCESS);
  EXPECT_TRUE(keyExists(kKey));
  EXPECT_EQ(Registry::createRegistryDWORD(kHklm, kKey), ERROR_SUCCESS);
  EXPECT_EQ(capture.lines(), (Lines{"Registry::createRegistryDWORD : ++\n",
                                    "Registry::createRegistryDWORD : Create registry name: regName\n",
                                    "Registry::createRegistryDWORD : --\n",
                                    "Registry::createRegistryDWORD : ++\n",
                                    "Registry::createRegistryDWORD : --\n"}));
}

}  // namespace
