// InitParameter through the built library, loaded the way the service loads it.
#include <gtest/gtest.h>

#include "tests/support/imagematch_harness.h"
#include "tests/support/imagematch_tables.h"

namespace {

using namespace skerry::test::imagematch;
using skerry::test::TempMachineRoot;

// Key where InitParameter stores the identifier it picks, under the value
// WwanDeviceConfigurationID.
constexpr const char* kDriverKey = "SYSTEM\\CurrentControlSet\\Control\\Corvane\\FwUpdateDriver";
constexpr const char* kBios = "HARDWARE\\DESCRIPTION\\System\\BIOS";

// The registry path entry takes the form "key,value name": the SKU is read from SystemSKU under
// kBios and looked up among the skus rows to find its identifier.
WwanMappingTable skuTable() {
  WwanMappingTable table;
  table.registryPaths = {std::string(kBios) + ",SystemSKU"};
  table.skus = {{"SKU-ONE", "AAAA.BBBB.CCCC.0001"}, {"SKU-TWO", "AAAA.BBBB.CCCC.0002"}};
  return table;
}

// The SKU is stored as "sku-two" yet matches the "SKU-TWO" row, so the lookup ignores case; the
// call's argument plays no part.
TEST(InitParameter, StoresTheIdentifierTheSkuTableGives) {
  TempMachineRoot machine;
  LibraryInstall library(machine);
  setHklmString(kBios, "SystemSKU", "sku-two");
  library.putSarAntFile("WwanDeviceIdImageMappingTable.xml", skuTable().xml());
  EXPECT_EQ(library.call({"InitParameter", "ignored"}), (std::vector<std::string>{"1"}));
  EXPECT_EQ(readHklmString(kDriverKey, "WwanDeviceConfigurationID"), "AAAA.BBBB.CCCC.0002");
  const std::string log = library.logText();
  EXPECT_TRUE(hasLine(log, "InitParameter enter."));
  EXPECT_TRUE(hasLine(log, "InitParameter done."));
}

// Neither a failed match nor a missing table fails the call: it still returns 1 and overwrites the
// old value with an empty string.
TEST(InitParameter, WritesTheEmptyIdentifierWhenNothingMatchesOrTheTableIsMissing) {
  struct Case {
    const char* label;
    bool withTable;
    const char* line;
  } cases[] = {
      {"no match", true, "getWwanDeviceConfigID not find."},
      {"missing table", false, "WwanDeviceIdImageMappingTable.xml not exist."},
  };
  for (const Case& c : cases) {
    TempMachineRoot machine;
    LibraryInstall library(machine);
    setHklmString(kDriverKey, "WwanDeviceConfigurationID", "OLD.VALUE");
    setHklmString(kBios, "SystemSKU", "unknown-sku");
    if (c.withTable) library.putSarAntFile("WwanDeviceIdImageMappingTable.xml", skuTable().xml());
    EXPECT_EQ(library.call({"InitParameter", "x"}), (std::vector<std::string>{"1"})) << c.label;
    EXPECT_EQ(readHklmString(kDriverKey, "WwanDeviceConfigurationID"), "") << c.label;
    EXPECT_TRUE(hasLine(library.logText(), c.line)) << c.label;
    EXPECT_TRUE(hasLine(library.logText(), "InitParameter done.")) << c.label;
  }
}

// Null, a well-formed identifier and empty text as the argument all give the identifier from the
// SKU table.
TEST(InitParameter, ANullArgumentBehavesLikeAnyOther) {
  for (const char* argument : {kNull, "ABCD.EFGH.IJKL.0009", ""}) {
    TempMachineRoot machine;
    LibraryInstall library(machine);
    setHklmString(kBios, "SystemSKU", "SKU-ONE");
    library.putSarAntFile("WwanDeviceIdImageMappingTable.xml", skuTable().xml());
    EXPECT_EQ(library.call({"InitParameter", argument}), (std::vector<std::string>{"1"})) << argument;
    EXPECT_EQ(readHklmString(kDriverKey, "WwanDeviceConfigurationID"), "AAAA.BBBB.CCCC.0001") << argument;
  }
}

}  // namespace
