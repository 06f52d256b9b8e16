/*
 * Calls the registry helpers in the test process against the temporary machine root's registry,
 * with InProcessLog capturing the lines they write. Reads return 0 on success and 1 on failure.
 * GetRegKeyValue empties its output on failure, while GetRegKeyNumber leaves its output untouched.
 * The writers create a missing key, and ParseRegistryPath turns "key,value name" text into one
 * string read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "imagematch/registry/registry_access.h"
#include "in_process_log.h"
#include "os/registry.h"
#include "tests/support/imagematch_harness.h"

namespace {

using namespace imagematch;
using imagematch_test::InProcessLog;
using skerry::test::TempMachineRoot;
using skerry::test::imagematch::hasLine;
using skerry::test::imagematch::setHklmDword;
using skerry::test::imagematch::setHklmString;

// Key the probe values are written under and read back from.
constexpr const char* kKey = "SOFTWARE\\WOW6432Node\\Vexel\\SkerryService";

TEST(RegistryRead, StringsUpTo124BytesAreReadAndLongerOnesFail) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  struct Case {
    std::size_t length;
    int result;
  } cases[] = {{0, 0}, {1, 0}, {124, 0}, {125, 1}, {126, 1}, {400, 1}};
  for (const Case& c : cases) {
    const std::string value(c.length, 'v');
    setHklmString(kKey, "Probe", value);
    std::string out = "previous";
    EXPECT_EQ(GetRegKeyValue(kKey, "Probe", out), c.result) << c.length;
    EXPECT_EQ(out, c.result == 0 ? value : std::string()) << c.length;
  }
  // The error prefix is followed by two spaces before the time.
  EXPECT_TRUE(hasLine(log.text(), "[ERROR]  ") && hasLine(log.text(), "RegQueryValueEx error"));
  EXPECT_TRUE(hasLine(log.text(), "GetRegKeyValue enter. RegPath = SOFTWARE\\WOW6432Node\\Vexel\\SkerryService, Key = Probe"));
  EXPECT_TRUE(hasLine(log.text(), "GetRegKeyValue done."));
}

// A missing key fails at the open and a missing value fails at the query, each with its own error
// line, and both clear the output.
TEST(RegistryRead, AMissingKeyOrValueFailsWithItsLineAndEmptiesTheOutput) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  std::string out = "previous";
  EXPECT_EQ(GetRegKeyValue("SOFTWARE\\Missing", "Value", out), 1);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(hasLine(log.text(), "RegOpenKeyEx error"));
  setHklmString(kKey, "Other", "x");
  out = "previous";
  EXPECT_EQ(GetRegKeyValue(kKey, "Value", out), 1);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(hasLine(log.text(), "RegQueryValueEx error"));
}

// The raw value "ab\0cd" is read only up to the zero, giving "ab"; the UTF-16 é comes back as its
// two UTF-8 bytes C3 A9.
TEST(RegistryRead, TextStopsAtAnEmbeddedZeroAndKeepsNonAsciiText) {
  TempMachineRoot machine;
  os::RegistryKey key;
  ASSERT_EQ(os::RegistryKey::create(os::RegRoot::LocalMachine, L"SOFTWARE\\Probe", os::KEY_ALL_ACCESS, key), ERROR_SUCCESS);
  std::vector<std::uint8_t> bytes = os::regStringBytes(std::wstring(L"ab\0cd", 5));
  ASSERT_EQ(key.setValue(L"Embedded", REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
  ASSERT_EQ(key.setString(L"Accent", L"Caf\u00e9"), ERROR_SUCCESS);
  std::string out;
  EXPECT_EQ(GetRegKeyValue("SOFTWARE\\Probe", "Embedded", out), 0);
  EXPECT_EQ(out, "ab");
  EXPECT_EQ(GetRegKeyValue("SOFTWARE\\Probe", "Accent", out), 0);
  EXPECT_EQ(out, "Caf\xc3\xa9");
}

// A DWORD is read into the int. A string value, longer than four bytes here, or a missing value
// fails with 1 and leaves out at -1.
TEST(RegistryRead, NumbersOfAtMostFourBytes) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  setHklmDword(kKey, "biosSarTryCount", 3);
  std::int32_t out = -1;
  EXPECT_EQ(GetRegKeyNumber(kKey, "biosSarTryCount", out), 0);
  EXPECT_EQ(out, 3);
  setHklmString(kKey, "Text", "long text");
  out = -1;
  EXPECT_EQ(GetRegKeyNumber(kKey, "Text", out), 1);
  EXPECT_EQ(GetRegKeyNumber(kKey, "Missing", out), 1);
  EXPECT_EQ(out, -1);
}

// The key does not exist before the write. The stored size is 38 bytes, which is 19 UTF-16
// characters with no terminating zero, and an empty string is stored and read back empty.
TEST(RegistryWrite, AStringCreatesItsKeyAndIsStoredWithoutATerminator) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  const std::string key = "SYSTEM\\CurrentControlSet\\Control\\Corvane\\FwUpdateDriver";
  EXPECT_EQ(SetRegKeyValueEx(key, "WwanDeviceConfigurationID", "ABCD.EFGH.IJKL.0009"), 0);
  os::RegistryKey opened;
  ASSERT_EQ(os::RegistryKey::open(os::RegRoot::LocalMachine, text::utf8ToWide(key), os::KEY_READ, opened), ERROR_SUCCESS);
  DWORD type = 0;
  DWORD size = 0;
  ASSERT_EQ(opened.queryValue(L"WwanDeviceConfigurationID", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 19u * 2);
  std::string back;
  EXPECT_EQ(GetRegKeyValue(key, "WwanDeviceConfigurationID", back), 0);
  EXPECT_EQ(back, "ABCD.EFGH.IJKL.0009");
  EXPECT_EQ(SetRegKeyValueEx(key, "Empty", ""), 0);
  EXPECT_EQ(GetRegKeyValue(key, "Empty", back), 0);
  EXPECT_EQ(back, "");
  EXPECT_TRUE(hasLine(log.text(),
                      "SetRegKeyValueEx enter. RegPath = SYSTEM\\CurrentControlSet\\Control\\Corvane\\FwUpdateDriver, "
                      "Key = WwanDeviceConfigurationID, Value = ABCD.EFGH.IJKL.0009"));
  EXPECT_TRUE(hasLine(log.text(), "SetRegKeyValueEx done."));
}

// The doubled backslash makes an empty path part, so creating the key fails; the call returns 1
// and logs the path and the system error code.
TEST(RegistryWrite, AnInvalidKeyPathFailsTheWrite) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  EXPECT_EQ(SetRegKeyValueEx("SOFTWARE\\\\Twice", "Value", "x"), 1);
  EXPECT_TRUE(hasLine(log.text(), "RegCreateKeyEx error: SOFTWARE\\\\Twice"));
  EXPECT_TRUE(hasLine(log.text(), "GetLastError = "));
}

// The return here is the system status ERROR_SUCCESS. The log shows the value was absent, was
// created, and that the key was flushed.
TEST(RegistryWrite, ADwordCreatesItsKeyAndIsFlushed) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  EXPECT_EQ(SetRegKeyDword("SOFTWARE\\WOW6432Node\\Vexel\\New", "biosSarTryCount", 2), ERROR_SUCCESS);
  std::int32_t out = 0;
  EXPECT_EQ(GetRegKeyNumber("SOFTWARE\\WOW6432Node\\Vexel\\New", "biosSarTryCount", out), 0);
  EXPECT_EQ(out, 2);
  const std::string text = log.text();
  EXPECT_TRUE(hasLine(text, "Set Registry \"biosSarTryCount\" -> 2"));
  EXPECT_TRUE(hasLine(text, "registry: \"biosSarTryCount\" NOT exist, create it."));
  EXPECT_TRUE(hasLine(text, "set registry: \"biosSarTryCount\" -> 2 OK"));
  EXPECT_TRUE(hasLine(text, "RegFlushKey()"));
}

// Only the first comma splits: the part before it is the key and the part after it is the value
// name, and the value read may itself hold commas. No comma, an empty key, an empty string or a
// missing value all give false with an empty output.
TEST(RegistryPathText, SplitsAtTheFirstCommaAndReadsThatValue) {
  TempMachineRoot machine;
  InProcessLog log(machine);
  setHklmString("HARDWARE\\DESCRIPTION\\System\\BIOS", "SystemSKU", "SKU,with,commas");
  struct Case {
    std::string registryPath;
    bool read;
    std::string value;
  } cases[] = {
      {"HARDWARE\\DESCRIPTION\\System\\BIOS,SystemSKU", true, "SKU,with,commas"},
      {"HARDWARE\\DESCRIPTION\\System\\BIOS,Missing", false, ""},
      {"HARDWARE\\DESCRIPTION\\System\\BIOS", false, ""},
      {",SystemSKU", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(ParseRegistryPath(c.registryPath, out), c.read) << c.registryPath;
    EXPECT_EQ(out, c.value) << c.registryPath;
  }
  EXPECT_TRUE(hasLine(log.text(), "ParseRegistryPath enter."));
  EXPECT_TRUE(hasLine(log.text(), "ParseRegistryPath done."));
}

}  // namespace
