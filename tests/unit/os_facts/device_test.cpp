// Device interfaces and device nodes: the lists with the configuration manager's buffer rules,
// present, absent and failed devices, host nodes, the state file, and arrival and removal
// notifications from another process.
#include <gtest/gtest.h>

#include <atomic>
#include <cwctype>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "os/device.h"
#include "os/pci.h"
#include "tests/support/machine_root.h"
#include "tests/unit/os_facts/recorder.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using os::DeviceInterface;
using os::DeviceNotifyAction;
using os::Guid;
using skerry::test::Recorder;
using skerry::test::runTool;
using skerry::test::TempMachineRoot;

// The two device class GUIDs used throughout. The *Text constants below hold the same GUIDs in the
// upper-case braced form that guidToWideString produces, so they can be passed to the tool and
// compared with notification classes.
const Guid kFlashPortClass{0x0FBC87D3, 0x225C, 0x4DB1, {0xB3, 0xB8, 0x73, 0xC4, 0x76, 0x63, 0x88, 0x75}};
const Guid kNetAdapterClass{0xCAC88484, 0x7515, 0x4C03, {0x82, 0xE6, 0x71, 0xA8, 0x7A, 0xBA, 0xC3, 0x61}};
const wchar_t* const kFlashPortClassText = L"{0FBC87D3-225C-4DB1-B3B8-73C476638875}";
const wchar_t* const kNetAdapterClassText = L"{CAC88484-7515-4C03-82E6-71A87ABAC361}";
const wchar_t* const kModemInstance = L"PCI\\VEN_14C3&DEV_4D75&SUBSYS_0A1B2C3D&REV_00\\4&1A2B3C4D&0&00E0";
const wchar_t* const kFlashInstance = L"USB\\VID_8087&PID_0B5D\\6&2A1B3C4D&0&1";

// Builds a record in memory only; nothing is stored until addDeviceInterface. The path is derived
// from the instance and class unless withPath replaces it, and by default the device is present,
// has no problem and has no host node.
DeviceInterface makeInterface(const Guid& cls, const std::wstring& instance, bool present = true,
                              DWORD problem = 0, std::string node = {}) {
  DeviceInterface device;
  device.classGuid = cls;
  device.instanceId = instance;
  device.path = os::defaultInterfacePath(instance, cls);
  device.present = present;
  device.problemCode = problem;
  device.hostNode = std::move(node);
  return device;
}

// Any result other than CR_SUCCESS fails the current test, but the list is still returned so the
// caller's checks keep running.
std::vector<std::wstring> listed(const Guid& cls, DWORD flags) {
  std::vector<std::wstring> paths;
  EXPECT_EQ(os::CR_SUCCESS, os::listDeviceInterfaces(cls, flags, paths));
  return paths;
}

TEST(DeviceInterfaces, DefaultPathIsTheInstanceUnderTheClass) {
  // The expected value shows the rule: a "\\?\" prefix, each backslash of the instance turned into
  // '#', then '#' and the class GUID in lower case inside braces.
  EXPECT_EQ(L"\\\\?\\PCI#VEN_14C3&DEV_4D75&SUBSYS_0A1B2C3D&REV_00#4&1A2B3C4D&0&00E0#"
            L"{cac88484-7515-4c03-82e6-71a87abac361}",
            os::defaultInterfacePath(kModemInstance, kNetAdapterClass));
}

TEST(DeviceInterfaces, EmptyMachineListsNothing) {
  TempMachineRoot root;
  DWORD characters = 0;
  // Even an empty list needs one character for its final terminator, so the reported size is 1.
  ASSERT_EQ(os::CR_SUCCESS, os::getDeviceInterfaceListSize(kFlashPortClass, os::CM_GET_DEVICE_INTERFACE_LIST_PRESENT, characters));
  EXPECT_EQ(1u, characters);
  // The buffer is filled with 'x' first, so the check shows the call really wrote the terminator.
  wchar_t buffer[1] = {L'x'};
  ASSERT_EQ(os::CR_SUCCESS, os::getDeviceInterfaceList(kFlashPortClass, 0, buffer, 1));
  EXPECT_EQ(L'\0', buffer[0]);
  EXPECT_TRUE(listed(kFlashPortClass, os::CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES).empty());
  std::wstring instance;
  // An unknown path is reported as a missing interface, not as an invalid one.
  EXPECT_EQ(os::CR_NO_SUCH_DEVICE_INTERFACE, os::getDeviceInterfaceInstanceId(L"\\\\?\\X#Y#Z", instance));
}

TEST(DeviceInterfaces, ListBufferFollowsTheConfigurationManagersRules) {
  TempMachineRoot root;
  DeviceInterface first = makeInterface(kFlashPortClass, kFlashInstance);
  DeviceInterface second = makeInterface(kFlashPortClass, L"USB\\VID_8087&PID_0B66\\7");
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(first));
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(second));
  // An interface of another class is added so the size below shows that only the requested class
  // is counted.
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(makeInterface(kNetAdapterClass, kModemInstance)));

  DWORD characters = 0;
  ASSERT_EQ(os::CR_SUCCESS, os::getDeviceInterfaceListSize(kFlashPortClass, 0, characters));
  // The list is a multi-string: each path followed by its null, then one more null. For example,
  // paths of 50 and 40 characters need 50 + 1 + 40 + 1 + 1 = 93.
  const std::wstring expected = first.path + L'\0' + second.path + L'\0' + L'\0';
  ASSERT_EQ(expected.size(), characters);

  // A buffer one character short gets CR_BUFFER_SMALL and is left exactly as it was, still all
  // '#'.
  std::vector<wchar_t> small(characters - 1, L'#');
  EXPECT_EQ(os::CR_BUFFER_SMALL, os::getDeviceInterfaceList(kFlashPortClass, 0, small.data(), characters - 1));
  EXPECT_EQ(std::wstring(characters - 1, L'#'), std::wstring(small.begin(), small.end()));

  std::vector<wchar_t> exact(characters, L'#');
  ASSERT_EQ(os::CR_SUCCESS, os::getDeviceInterfaceList(kFlashPortClass, 0, exact.data(), characters));
  EXPECT_EQ(expected, std::wstring(exact.begin(), exact.end()));

  EXPECT_EQ(os::CR_INVALID_POINTER, os::getDeviceInterfaceList(kFlashPortClass, 0, nullptr, characters));
  // In these tests flags 0 and 1 are accepted and 2 is refused. Flag 1 also lists absent devices,
  // as the removal test shows.
  EXPECT_EQ(os::CR_INVALID_FLAG, os::getDeviceInterfaceListSize(kFlashPortClass, 2, characters));
  EXPECT_EQ((std::vector<std::wstring>{first.path, second.path}), listed(kFlashPortClass, 0));
}

// How a device's state shows in the lists and on its node.
struct StateCase {
  const char* label;
  bool present;
  DWORD problem;
  bool listedPresent;
  bool listedAll;
  os::CONFIGRET locateNormal;
  os::CONFIGRET locatePhantom;
  os::CONFIGRET status;
  DWORD statusBits;
};

class DeviceState : public testing::TestWithParam<StateCase> {};

TEST_P(DeviceState, ShowsInListsAndOnTheNode) {
  TempMachineRoot root;
  const StateCase& c = GetParam();
  DeviceInterface device = makeInterface(kNetAdapterClass, kModemInstance, c.present, c.problem);
  // The driver version is set so the test can check that it is read back exactly when the node has
  // a status.
  device.driverVersion = L"1.2.3.4";
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(device));

  EXPECT_EQ(c.listedPresent, !listed(kNetAdapterClass, os::CM_GET_DEVICE_INTERFACE_LIST_PRESENT).empty());
  EXPECT_EQ(c.listedAll, !listed(kNetAdapterClass, os::CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES).empty());
  std::wstring instance;
  ASSERT_EQ(os::CR_SUCCESS, os::getDeviceInterfaceInstanceId(device.path, instance));
  EXPECT_EQ(kModemInstance, instance);
  EXPECT_EQ(c.locateNormal, os::locateDevNode(instance, os::CM_LOCATE_DEVNODE_NORMAL));
  EXPECT_EQ(c.locatePhantom, os::locateDevNode(instance, os::CM_LOCATE_DEVNODE_PHANTOM));
  // problem is preset to a nonzero value, so a call that left it untouched could not pass the
  // check for 0 on the working row.
  DWORD status = 0, problem = 0xDEAD;
  ASSERT_EQ(c.status, os::getDevNodeStatus(instance, status, problem));
  std::wstring version;
  // When the status lookup fails the node does not exist, and the driver-version lookup must then
  // report CR_NO_SUCH_DEVNODE as well.
  if (c.status == os::CR_SUCCESS) {
    EXPECT_EQ(c.statusBits, status);
    EXPECT_EQ(c.problem, problem);
    EXPECT_EQ(os::CR_SUCCESS, os::getDevNodeDriverVersion(instance, version));
    EXPECT_EQ(L"1.2.3.4", version);
  } else {
    EXPECT_EQ(os::CR_NO_SUCH_DEVNODE, os::getDevNodeDriverVersion(instance, version));
  }
}

// A working device shows loaded, started and disableable. A failed one shows a problem instead of
// loaded and started.
constexpr DWORD kStarted = os::DN_DRIVER_LOADED | os::DN_STARTED | os::DN_DISABLEABLE;
constexpr DWORD kFailed = os::DN_HAS_PROBLEM | os::DN_DISABLEABLE;

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceState,
    testing::Values(
        StateCase{"working", true, 0, true, true, os::CR_SUCCESS, os::CR_SUCCESS, os::CR_SUCCESS, kStarted},
        StateCase{"failed_code_43", true, os::CM_PROB_FAILED_POST_START, false, true, os::CR_SUCCESS,
                  os::CR_SUCCESS, os::CR_SUCCESS, kFailed},
        StateCase{"absent", false, 0, false, true, os::CR_NO_SUCH_DEVNODE, os::CR_SUCCESS,
                  os::CR_NO_SUCH_DEVNODE, 0},
        StateCase{"absent_with_problem", false, os::CM_PROB_PHANTOM, false, true, os::CR_NO_SUCH_DEVNODE,
                  os::CR_SUCCESS, os::CR_NO_SUCH_DEVNODE, 0}),
    [](const testing::TestParamInfo<StateCase>& info) { return info.param.label; });

TEST(DeviceInterfaces, PathsAndInstanceIdsCompareWithoutCase) {
  TempMachineRoot root;
  DeviceInterface device = makeInterface(kNetAdapterClass, kModemInstance);
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(device));
  std::wstring lower = device.path;
  // Lower-cases the whole path, the class GUID included, to show that lookups ignore case.
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  std::wstring instance;
  EXPECT_EQ(os::CR_SUCCESS, os::getDeviceInterfaceInstanceId(lower, instance));
  EXPECT_EQ(os::CR_SUCCESS, os::locateDevNode(L"pci\\ven_14c3&dev_4d75&subsys_0a1b2c3d&rev_00\\4&1a2b3c4d&0&00e0", 0));
  // A space makes an instance id invalid, which is reported differently from an unknown id.
  EXPECT_EQ(os::CR_INVALID_DEVICE_ID, os::locateDevNode(L"has space", 0));
  // The same path in another case replaces the record rather than adding one.
  device.path = lower;
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(device));
  // Only one record remains, and the list returns the path in the case it was last written.
  EXPECT_EQ((std::vector<std::wstring>{lower}), listed(kNetAdapterClass, 0));
}

TEST(DeviceInterfaces, PciDeviceIsAPresentNodeWithoutDriverVersion) {
  TempMachineRoot root;
  // addPciDevice creates a bare node with a started status and no problem but no driver version.
  // The version lookup therefore reports a missing value, not a missing node.
  ASSERT_EQ(ERROR_SUCCESS, os::addPciDevice(kModemInstance));
  DWORD status = 0, problem = 1;
  ASSERT_EQ(os::CR_SUCCESS, os::getDevNodeStatus(kModemInstance, status, problem));
  EXPECT_EQ(kStarted, status);
  EXPECT_EQ(0u, problem);
  std::wstring version;
  EXPECT_EQ(os::CR_NO_SUCH_VALUE, os::getDevNodeDriverVersion(kModemInstance, version));
}

TEST(DeviceInterfaces, RemoveKeepsAPhantomAndForgetDropsIt) {
  TempMachineRoot root;
  DeviceInterface device = makeInterface(kFlashPortClass, kFlashInstance);
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(device));
  // Removing with false keeps a phantom record: it drops out of the present list (flags 0) but is
  // still listed with flags 1. Removing with true forgets it, after which both removal and setting
  // a problem report ERROR_NOT_FOUND.
  ASSERT_EQ(ERROR_SUCCESS, os::removeDeviceInterface(device.path, false));
  EXPECT_TRUE(listed(kFlashPortClass, 0).empty());
  EXPECT_EQ(1u, listed(kFlashPortClass, 1).size());
  ASSERT_EQ(ERROR_SUCCESS, os::removeDeviceInterface(device.path, true));
  EXPECT_TRUE(listed(kFlashPortClass, 1).empty());
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), os::removeDeviceInterface(device.path, true));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_FOUND), os::setDeviceProblem(kFlashInstance, 43));
}

TEST(DeviceInterfaces, ProblemCodeBelongsToTheDevice) {
  TempMachineRoot root;
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(makeInterface(kNetAdapterClass, kModemInstance)));
  // A second interface of another class on the same instance, to show the problem code is stored
  // per device and not per interface.
  DeviceInterface control = makeInterface(kFlashPortClass, kModemInstance);
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(control));
  // One problem code set on the instance hides both interfaces from the present lists, and
  // clearing it shows them again.
  ASSERT_EQ(ERROR_SUCCESS, os::setDeviceProblem(kModemInstance, 10));
  EXPECT_TRUE(listed(kNetAdapterClass, 0).empty());
  EXPECT_TRUE(listed(kFlashPortClass, 0).empty());
  DWORD status = 0, problem = 0;
  ASSERT_EQ(os::CR_SUCCESS, os::getDevNodeStatus(kModemInstance, status, problem));
  EXPECT_EQ(10u, problem);
  ASSERT_EQ(ERROR_SUCCESS, os::setDeviceProblem(kModemInstance, 0));
  EXPECT_EQ(1u, listed(kNetAdapterClass, 0).size());
}

struct NodeCase {
  const char* label;
  const char* node;
  bool valid;
};

class HostNode : public testing::TestWithParam<NodeCase> {};

TEST_P(HostNode, OnlyModemNodesOrPathsInTheMachineRoot) {
  TempMachineRoot root;
  const NodeCase& c = GetParam();
  // The validator is checked directly and through addDeviceInterface, which must refuse the same
  // cases with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(c.valid, os::validDeviceHostNode(c.node));
  DeviceInterface device = makeInterface(kNetAdapterClass, kModemInstance, true, 0, c.node);
  ASSERT_EQ(c.valid ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_INVALID_PARAMETER), os::addDeviceInterface(device));
  if (!c.valid) return;
  std::string host;
  ASSERT_EQ(os::CR_SUCCESS, os::getDeviceInterfaceHostNode(device.path, host));
  const std::string node = c.node;
  // An absolute node comes back as written. A relative one is resolved against the machine root,
  // so "run/modem/mbim" becomes root + "/run/modem/mbim".
  EXPECT_EQ(node.front() == '/' ? node : root.path() + "/" + node, host);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostNode,
    testing::Values(NodeCase{"pty", "/dev/pts/3", true}, NodeCase{"wwan_mbim", "/dev/wwan0mbim0", true},
                    NodeCase{"wwan_at", "/dev/wwan1at12", true}, NodeCase{"cdc_wdm", "/dev/cdc-wdm0", true},
                    NodeCase{"tty_usb", "/dev/ttyUSB2", true}, NodeCase{"tty_acm", "/dev/ttyACM0", true},
                    NodeCase{"in_machine_root", "run/modem/mbim", true},
                    NodeCase{"any_host_file", "/etc/passwd", false}, NodeCase{"disk", "/dev/sda", false},
                    NodeCase{"pty_without_number", "/dev/pts/", false},
                    NodeCase{"pty_with_more", "/dev/pts/3/../../sda", false},
                    NodeCase{"climbs_out", "../outside", false}, NodeCase{"climbs_inside", "run/../../x", false},
                    NodeCase{"dot", "./run/x", false}, NodeCase{"double_slash", "run//x", false},
                    NodeCase{"line_break", "run/x\ny", false}),
    [](const testing::TestParamInfo<NodeCase>& info) { return info.param.label; });

TEST(DeviceInterfaces, HostNodeOnlyForAnEnabledInterfaceThatHasOne) {
  TempMachineRoot root;
  DeviceInterface without = makeInterface(kNetAdapterClass, kModemInstance);
  // This interface has a node but carries problem 43, so it counts as disabled.
  DeviceInterface failed = makeInterface(kFlashPortClass, kFlashInstance, true, 43, "/dev/pts/4");
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(without));
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(failed));
  std::string host = "unchanged";
  // An enabled interface without a node reports a missing value, while a disabled or unknown
  // interface reports a missing interface. host stays unchanged on every failure.
  EXPECT_EQ(os::CR_NO_SUCH_VALUE, os::getDeviceInterfaceHostNode(without.path, host));
  EXPECT_EQ(os::CR_NO_SUCH_DEVICE_INTERFACE, os::getDeviceInterfaceHostNode(failed.path, host));
  EXPECT_EQ(os::CR_NO_SUCH_DEVICE_INTERFACE, os::getDeviceInterfaceHostNode(L"\\\\?\\none", host));
  EXPECT_EQ("unchanged", host);
}

struct RejectCase {
  const char* label;
  DeviceInterface device;
};

class DeviceRejects : public testing::TestWithParam<RejectCase> {};

TEST_P(DeviceRejects, InvalidRecordIsNotWritten) {
  TempMachineRoot root;
  // Besides the error code, the state file must still hold no records, so a refused add writes
  // nothing.
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), os::addDeviceInterface(GetParam().device));
  std::vector<DeviceInterface> all;
  ASSERT_EQ(ERROR_SUCCESS, os::readDeviceInterfaces(all));
  EXPECT_TRUE(all.empty());
}

// Replaces the derived path, so a row can test path rules independently of the instance.
DeviceInterface withPath(DeviceInterface device, std::wstring path) {
  device.path = std::move(path);
  return device;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceRejects,
    testing::Values(RejectCase{"null_class", makeInterface(Guid{}, kFlashInstance)},
                    RejectCase{"instance_with_space", makeInterface(kFlashPortClass, L"USB\\A B\\1")},
                    RejectCase{"instance_with_comma", makeInterface(kFlashPortClass, L"USB\\A,B\\1")},
                    RejectCase{"instance_too_long", makeInterface(kFlashPortClass, std::wstring(200, L'A'))},
                    RejectCase{"empty_path", withPath(makeInterface(kFlashPortClass, kFlashInstance), L"")},
                    RejectCase{"path_with_line_break",
                               withPath(makeInterface(kFlashPortClass, kFlashInstance), L"\\\\?\\a\nb")}),
    [](const testing::TestParamInfo<RejectCase>& info) { return info.param.label; });

// Raw contents of the state file, the result expected from listing the flash class, and how many
// present interfaces that listing must return.
struct FileCase {
  const char* label;
  const char* content;
  os::CONFIGRET result;
  std::size_t present;
};

class DeviceFile : public testing::TestWithParam<FileCase> {};

TEST_P(DeviceFile, IsReadAsWritten) {
  TempMachineRoot root;
  // Writes the state file directly under the machine root, bypassing addDeviceInterface and its
  // checks, so the reader's own rules are exercised.
  skerry::test::writeTextFile(root.hostPath("machine/devices"), GetParam().content);
  std::vector<std::wstring> paths;
  ASSERT_EQ(GetParam().result, os::listDeviceInterfaces(kFlashPortClass, 0, paths));
  EXPECT_EQ(GetParam().present, paths.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceFile,
    testing::Values(
        FileCase{"minimal_record",
                 "interface \\\\?\\USB#A#1#{x}\nclass {0fbc87d3-225c-4db1-b3b8-73c476638875}\ninstance USB\\A\\1\n",
                 os::CR_SUCCESS, 1},
        FileCase{"unknown_keys_and_comments",
                 "# hand-made\nflavour sweet\ninterface a\nclass {0FBC87D3-225C-4DB1-B3B8-73C476638875}\n"
                 "instance USB\\A\\1\ncolour red\n",
                 os::CR_SUCCESS, 1},
        FileCase{"absent", "interface a\nclass {0FBC87D3-225C-4DB1-B3B8-73C476638875}\ninstance X\\1\npresent 0\n",
                 os::CR_SUCCESS, 0},
        FileCase{"missing_class", "interface a\ninstance USB\\A\\1\n", os::CR_REGISTRY_ERROR, 0},
        FileCase{"missing_instance", "interface a\nclass {0FBC87D3-225C-4DB1-B3B8-73C476638875}\n",
                 os::CR_REGISTRY_ERROR, 0},
        FileCase{"repeated_path",
                 "interface a\nclass {0FBC87D3-225C-4DB1-B3B8-73C476638875}\ninstance X\\1\n"
                 "interface A\nclass {0FBC87D3-225C-4DB1-B3B8-73C476638875}\ninstance X\\2\n",
                 os::CR_REGISTRY_ERROR, 0},
        FileCase{"node_outside",
                 "interface a\nclass {0FBC87D3-225C-4DB1-B3B8-73C476638875}\ninstance X\\1\nnode /etc/shadow\n",
                 os::CR_REGISTRY_ERROR, 0},
        FileCase{"bad_problem",
                 "interface a\nclass {0FBC87D3-225C-4DB1-B3B8-73C476638875}\ninstance X\\1\nproblem -1\n",
                 os::CR_REGISTRY_ERROR, 0},
        FileCase{"bad_journal", "event x arrival\n", os::CR_REGISTRY_ERROR, 0}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.label; });

using Delivery = std::tuple<DeviceNotifyAction, std::wstring, std::wstring>;  // action, class, path

// The class GUID is turned into text so deliveries can be compared with the *Text constants. The
// recorder is captured by reference, so it must outlive the registration.
os::DeviceInterfaceCallback recordInto(Recorder<Delivery>& deliveries) {
  return [&deliveries](DeviceNotifyAction action, const Guid& cls, const std::wstring& path) {
    deliveries.add({action, os::guidToWideString(cls), path});
  };
}

TEST(DeviceNotification, ArrivalAndRemovalByAnotherProcessReachTheClassesWaiter) {
  TempMachineRoot root;
  Recorder<Delivery> deliveries;
  os::Notification registration;
  // This registration covers the flash class only.
  ASSERT_EQ(os::CR_SUCCESS, os::registerDeviceInterfaceNotification(kFlashPortClass, recordInto(deliveries), registration));

  // Another class first: it must not be reported, so it would show up first if it were.
  ASSERT_EQ(0u, runTool(root, {L"device", L"add", L"--class", kNetAdapterClassText, L"--instance", kModemInstance}).exitCode);
  // The add and remove run in a separate tool process, so the notifications must cross process
  // boundaries. The tool derives the same default path that the expectation below builds.
  ASSERT_EQ(0u, runTool(root, {L"device", L"add", L"--class", kFlashPortClassText, L"--instance", kFlashInstance,
                               L"--node", L"/dev/pts/9"}).exitCode);
  ASSERT_TRUE(deliveries.waitFor(1));
  ASSERT_EQ(0u, runTool(root, {L"device", L"remove", L"--instance", kFlashInstance}).exitCode);
  ASSERT_TRUE(deliveries.waitFor(2));
  // Closing before reading the items means no further delivery can change the list being compared.
  registration.close();

  const std::wstring path = os::defaultInterfacePath(kFlashInstance, kFlashPortClass);
  const std::vector<Delivery> expected = {{DeviceNotifyAction::InterfaceArrival, kFlashPortClassText, path},
                                          {DeviceNotifyAction::InterfaceRemoval, kFlashPortClassText, path}};
  EXPECT_EQ(expected, deliveries.items());
}

TEST(DeviceNotification, ProblemCodeDisablesAndClearingItEnables) {
  TempMachineRoot root;
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(makeInterface(kNetAdapterClass, kModemInstance)));
  Recorder<Delivery> deliveries;
  os::Notification registration;
  ASSERT_EQ(os::CR_SUCCESS, os::registerDeviceInterfaceNotification(kNetAdapterClass, recordInto(deliveries), registration));
  // A nonzero problem disables the interface and zero enables it again, so the expected deliveries
  // are a removal followed by an arrival.
  ASSERT_EQ(0u, runTool(root, {L"device", L"set-problem", L"--instance", kModemInstance, L"--code", L"43"}).exitCode);
  ASSERT_EQ(0u, runTool(root, {L"device", L"set-problem", L"--instance", kModemInstance, L"--code", L"0"}).exitCode);
  ASSERT_TRUE(deliveries.waitFor(2));
  registration.close();
  std::vector<Delivery> got = deliveries.items();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(DeviceNotifyAction::InterfaceRemoval, std::get<0>(got[0]));
  EXPECT_EQ(DeviceNotifyAction::InterfaceArrival, std::get<0>(got[1]));
}

TEST(DeviceNotification, AllClassesAndQuickChangesInOrder) {
  TempMachineRoot root;
  Recorder<Delivery> deliveries;
  os::Notification registration;
  // A null class GUID registers for every class.
  ASSERT_EQ(os::CR_SUCCESS, os::registerDeviceInterfaceNotification(Guid{}, recordInto(deliveries), registration));
  DeviceInterface flash = makeInterface(kFlashPortClass, kFlashInstance);
  DeviceInterface adapter = makeInterface(kNetAdapterClass, kModemInstance);
  // Four changes in quick succession must each arrive, in order, without any being merged.
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(adapter));
  ASSERT_EQ(ERROR_SUCCESS, os::removeDeviceInterface(adapter.path, false));
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(flash));
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(adapter));
  ASSERT_TRUE(deliveries.waitFor(4));
  registration.close();
  const std::vector<Delivery> expected = {
      {DeviceNotifyAction::InterfaceArrival, kNetAdapterClassText, adapter.path},
      {DeviceNotifyAction::InterfaceRemoval, kNetAdapterClassText, adapter.path},
      {DeviceNotifyAction::InterfaceArrival, kFlashPortClassText, flash.path},
      {DeviceNotifyAction::InterfaceArrival, kNetAdapterClassText, adapter.path}};
  EXPECT_EQ(expected, deliveries.items());
}

// Registrations come and go while another thread keeps changing the devices: no callback may
// run once close() has returned, and nothing may race.
TEST(DeviceNotification, CloseWhileChangesHappenIsClean) {
  TempMachineRoot root;
  std::atomic<bool> stop{false};
  // The writer flips presence on every write, so each add is a change that can produce a
  // notification while registrations are opened and closed.
  std::thread writer([&] {
    DeviceInterface device = makeInterface(kFlashPortClass, kFlashInstance);
    while (!stop.load()) {
      device.present = !device.present;
      EXPECT_EQ(ERROR_SUCCESS, os::addDeviceInterface(device));
    }
  });
  for (int round = 0; round < 30; ++round) {
    std::atomic<bool> closed{false};
    std::atomic<int> lateCalls{0};
    Recorder<Delivery> deliveries;
    {
      os::Notification registration;
      ASSERT_EQ(os::CR_SUCCESS,
                os::registerDeviceInterfaceNotification(
                    kFlashPortClass,
                    [&](DeviceNotifyAction action, const Guid& cls, const std::wstring& path) {
                      // closed is set only after close() has returned, so any callback that sees
                      // it set ran too late.
                      if (closed.load()) ++lateCalls;
                      deliveries.add({action, L"", path});
                    },
                    registration));
      // Even rounds close while deliveries are already flowing; odd rounds close straight after
      // registering.
      if (round % 2 == 0) {
        ASSERT_TRUE(deliveries.waitFor(1));
      }
      registration.close();
      closed.store(true);
    }
    EXPECT_EQ(0, lateCalls.load());
  }
  stop.store(true);
  writer.join();
}

TEST(DeviceNotification, CallbackMayCloseItsOwnRegistration) {
  TempMachineRoot root;
  // The callback's thread ends on its own after it closed the registration, so everything it
  // touches is shared with it rather than owned by this test's frame.
  struct Shared {
    std::mutex lock;
    os::Notification registration;
    Recorder<int> closed;
  };
  auto shared = std::make_shared<Shared>();
  {
    // Holding the lock while registering makes a callback that fires at once wait until
    // shared->registration has been assigned before it closes it.
    std::lock_guard<std::mutex> guard(shared->lock);
    ASSERT_EQ(os::CR_SUCCESS, os::registerDeviceInterfaceNotification(
                                  kFlashPortClass,
                                  [shared](DeviceNotifyAction, const Guid&, const std::wstring&) {
                                    std::lock_guard<std::mutex> guard(shared->lock);
                                    // Closing the registration from inside its own callback must
                                    // neither block nor fail.
                                    shared->registration.close();
                                    shared->closed.add(1);
                                  },
                                  shared->registration));
  }
  ASSERT_EQ(ERROR_SUCCESS, os::addDeviceInterface(makeInterface(kFlashPortClass, kFlashInstance)));
  ASSERT_TRUE(shared->closed.waitFor(1));
  // The lock makes the check wait until the callback has finished touching the registration.
  std::lock_guard<std::mutex> guard(shared->lock);
  EXPECT_FALSE(shared->registration.active());
}

}  // namespace
