// PCI devices: the list as SetupAPI gives it, instance ID rules, and the tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "os/device.h"
#include "os/pci.h"
#include "tests/support/machine_root.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using skerry::test::runTool;
using skerry::test::TempMachineRoot;

// Two well-formed PCI instance IDs used throughout; kModem is also used as an interface instance
// in the present-devices test.
const wchar_t* const kModem = L"PCI\\VEN_14C3&DEV_4D75&SUBSYS_0A1B2C3D&REV_00\\4&1A2B3C4D&0&00E0";
const wchar_t* const kBridge = L"PCI\\VEN_8086&DEV_A0BC&SUBSYS_0A1B1028&REV_20\\3&11583659&0&E8";
// This adds up to 4 + 190 + 6 = 200 characters, which is refused on length alone because every
// character in it is otherwise accepted.
const std::wstring kTooLong = L"PCI\\" + std::wstring(190, L'A') + L"\\12345";  // 200 characters

// This uses EXPECT_EQ because gtest's fatal ASSERT macros only work in functions returning void.
// On failure the test is still marked failed and whatever ids holds is returned.
std::vector<std::wstring> pciDevices() {
  std::vector<std::wstring> ids;
  EXPECT_EQ(ERROR_SUCCESS, os::listPciDevices(ids));
  return ids;
}

// Devices come back in the order added. A second add that differs only in letter case is refused
// with ERROR_ALREADY_EXISTS, and removal matches an ID whose instance part is in lower case.
TEST(PciDevices, AddedInOrderRemovedAndComparedWithoutCase) {
  TempMachineRoot root;
  EXPECT_TRUE(pciDevices().empty());
  ASSERT_EQ(ERROR_SUCCESS, os::addPciDevice(kModem));
  ASSERT_EQ(ERROR_SUCCESS, os::addPciDevice(kBridge));
  EXPECT_EQ((std::vector<std::wstring>{kModem, kBridge}), pciDevices());
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS),
            os::addPciDevice(L"pci\\ven_14c3&dev_4d75&subsys_0a1b2c3d&rev_00\\4&1a2b3c4d&0&00e0"));
  ASSERT_EQ(ERROR_SUCCESS, os::removePciDevice(L"PCI\\VEN_14C3&DEV_4D75&SUBSYS_0A1B2C3D&REV_00\\4&1a2b3c4d&0&00e0"));
  EXPECT_EQ((std::vector<std::wstring>{kBridge}), pciDevices());
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), os::removePciDevice(kModem));
}

struct IdCase {
  const char* label;
  const wchar_t* id;
  bool valid;
};

class PciInstanceId : public testing::TestWithParam<IdCase> {};

// Each case gets a fresh root, so validPciInstanceId and addPciDevice must agree. A valid ID is
// stored once; an invalid one gives ERROR_INVALID_PARAMETER and leaves the list empty.
TEST_P(PciInstanceId, OnlyPciInstanceIdsAreTaken) {
  TempMachineRoot root;
  EXPECT_EQ(GetParam().valid, os::validPciInstanceId(GetParam().id));
  EXPECT_EQ(GetParam().valid ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_INVALID_PARAMETER),
            os::addPciDevice(GetParam().id));
  EXPECT_EQ(GetParam().valid ? 1u : 0u, pciDevices().size());
}

// The enumerator may be in either case, but it must be PCI, followed by a non-empty device part
// and a non-empty instance part. Spaces, commas, line breaks and non-ASCII characters are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, PciInstanceId,
    testing::Values(IdCase{"modem", kModem, true},
                    IdCase{"lower_case_enumerator", L"pci\\VEN_1&DEV_2\\3", true},
                    IdCase{"usb", L"USB\\VID_8087&PID_0B5D\\1", false},
                    IdCase{"no_instance_part", L"PCI\\VEN_1&DEV_2", false},
                    IdCase{"empty_instance_part", L"PCI\\VEN_1&DEV_2\\", false},
                    IdCase{"empty_device_part", L"PCI\\\\3", false},
                    IdCase{"space", L"PCI\\VEN_1 DEV_2\\3", false},
                    IdCase{"comma", L"PCI\\VEN_1,DEV_2\\3", false},
                    IdCase{"line_break", L"PCI\\VEN_1\n\\3", false},
                    IdCase{"non_ascii", L"PCI\\VEN_\u00e9\\3", false},
                    IdCase{"too_long", kTooLong.c_str(), false}),
    [](const testing::TestParamInfo<IdCase>& info) { return info.param.label; });

// listPresentDevices merges the stored PCI devices with instances of present interfaces. kModem
// appears once although it is in both, and the absent USB interface is dropped. listPciDevices
// still returns only what addPciDevice stored.
TEST(PciDevices, PresentDevicesAddThoseOfPresentInterfacesOnce) {
  TempMachineRoot root;
  ASSERT_EQ(ERROR_SUCCESS, os::addPciDevice(kModem));
  const os::Guid cls{0x0FBC87D3, 0x225C, 0x4DB1, {0xB3, 0xB8, 0x73, 0xC4, 0x76, 0x63, 0x88, 0x75}};
  for (const auto& [instance, present] : std::vector<std::pair<std::wstring, bool>>{
           {kModem, true}, {L"USB\\VID_8087&PID_0B5D\\1", true}, {L"USB\\VID_8087&PID_0B66\\2", false}}) {
    os::DeviceInterface device;
    device.classGuid = cls;
    device.instanceId = instance;
    device.path = os::defaultInterfacePath(instance, cls);
    device.present = present;
    ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(device));
  }
  std::vector<std::wstring> ids;
  ASSERT_EQ(ERROR_SUCCESS, os::listPresentDevices(ids));
  EXPECT_EQ((std::vector<std::wstring>{kModem, L"USB\\VID_8087&PID_0B5D\\1"}), ids);
  EXPECT_EQ((std::vector<std::wstring>{kModem}), pciDevices());
}

// A device line naming a non-PCI ID fails the whole list with ERROR_BADDB. Comment lines, blank
// lines, CRLF endings and a vendor-note line are all accepted.
TEST(PciDevices, DamagedFileFailsTheList) {
  TempMachineRoot root;
  skerry::test::writeTextFile(root.hostPath("machine/pci"), "# by hand\ndevice USB\\VID_1\\2\n");
  std::vector<std::wstring> ids;
  EXPECT_EQ(static_cast<DWORD>(ERROR_BADDB), os::listPciDevices(ids));
  skerry::test::writeTextFile(root.hostPath("machine/pci"), "# by hand\r\n\r\nvendor-note x\r\ndevice PCI\\A\\1\r\n");
  EXPECT_EQ(ERROR_SUCCESS, os::listPciDevices(ids));
  EXPECT_EQ((std::vector<std::wstring>{L"PCI\\A\\1"}), ids);
}

// An add the store refuses exits with 1 and says "already exists", while an ID that is not a PCI
// instance ID exits with 2. list prints each ID in UTF-8 on its own line, in the order added.
TEST(PciDevices, ToolAddsListsAndRemoves) {
  TempMachineRoot root;
  ASSERT_EQ(0u, runTool(root, {L"pci", L"add", kModem}).exitCode);
  ASSERT_EQ(0u, runTool(root, {L"pci", L"add", kBridge}).exitCode);
  skerry::test::ToolResult listed = runTool(root, {L"pci", L"list"});
  ASSERT_EQ(0u, listed.exitCode);
  EXPECT_EQ(text::wideToUtf8(kModem) + "\n" + text::wideToUtf8(kBridge) + "\n", listed.out);
  skerry::test::ToolResult again = runTool(root, {L"pci", L"add", kModem});
  EXPECT_EQ(1u, again.exitCode);
  EXPECT_NE(std::string::npos, again.err.find("already exists"));
  EXPECT_EQ(2u, runTool(root, {L"pci", L"add", L"USB\\VID_1\\2"}).exitCode);
  ASSERT_EQ(0u, runTool(root, {L"pci", L"remove", kModem}).exitCode);
  EXPECT_EQ((std::vector<std::wstring>{kBridge}), pciDevices());
}

}  // namespace
