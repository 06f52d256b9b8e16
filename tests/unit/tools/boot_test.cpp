// "skerry-machine boot": the AutoLogger sessions whose "Start" is 1 run after it, so a run of
// the product after the first one writes its trace file again.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "os/registry.h"
#include "os/trace.h"
#include "tests/support/machine_root.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using skerry::test::runTool;
using skerry::test::TempMachineRoot;

constexpr wchar_t kAutoLogger[] = L"SYSTEM\\CurrentControlSet\\Control\\WMI\\AutoLogger\\WwanSkerrySvc";
constexpr os::GUID kProvider = {0x89FF445E, 0x1FA7, 0x42CF, {0x81, 0xE7, 0xBC, 0xE9, 0xEC, 0x56, 0xB5, 0xF5}};
const std::string kEtl = "drive_c/windows/System32/LogFiles/WMI/WwanSkerrySvc.etl";

// The AutoLogger key as the installer registers it: the service's session and provider.
void provisionAutoLogger(DWORD start) {
  os::RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, os::RegistryKey::create(os::RegRoot::LocalMachine, kAutoLogger, os::KEY_ALL_ACCESS, key));
  ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"Start", start));
  ASSERT_EQ(ERROR_SUCCESS, key.setString(L"Guid", L"{F418B735-4A5F-4F7A-AF40-ABB36C6F2685}"));
  ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"LogFileMode", os::EVENT_TRACE_FILE_MODE_CIRCULAR));
  ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"MaxFileSize", 10));
  ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"BufferSize", 4));
  ASSERT_EQ(ERROR_SUCCESS, key.setDword(L"FlushTimer", 1));
  os::RegistryKey provider;
  ASSERT_EQ(ERROR_SUCCESS, os::RegistryKey::create(os::RegRoot::LocalMachine,
                                                   std::wstring(kAutoLogger) + L"\\{89FF445E-1FA7-42CF-81E7-BCE9EC56B5F5}",
                                                   os::KEY_ALL_ACCESS, provider));
  ASSERT_EQ(ERROR_SUCCESS, provider.setDword(L"Enabled", 1));
  ASSERT_EQ(ERROR_SUCCESS, provider.setDword(L"EnableLevel", 5));
}

std::atomic<bool> g_enabled{false};

void onEnable(const os::GUID*, DWORD isEnabled, BYTE, QWORD, QWORD, const void*, void*) {
  g_enabled = isEnabled == os::EVENT_CONTROL_CODE_ENABLE_PROVIDER;
}

// What the service's provider writes: a text event.
void writeLine(os::REGHANDLE handle, const std::string& text) {
  const os::EVENT_DESCRIPTOR descriptor{16, 0, 0, os::TRACE_LEVEL_INFORMATION, 0, 0, 0};
  os::EVENT_DATA_DESCRIPTOR data;
  os::EventDataDescCreate(&data, text.c_str(), static_cast<DWORD>(text.size() + 1));
  ASSERT_EQ(ERROR_SUCCESS, os::EventWriteTransfer(handle, &descriptor, nullptr, nullptr, 1, &data));
}

DWORD stopSession() {
  std::vector<char> block(sizeof(os::EVENT_TRACE_PROPERTIES) + 1024 * sizeof(wchar_t), '\0');
  auto* properties = reinterpret_cast<os::EVENT_TRACE_PROPERTIES*>(block.data());
  properties->Wnode.BufferSize = static_cast<DWORD>(block.size());
  properties->Wnode.Flags = os::WNODE_FLAG_TRACED_GUID;
  properties->LoggerNameOffset = sizeof(os::EVENT_TRACE_PROPERTIES);
  return os::ControlTraceW(0, L"WwanSkerrySvc", properties, os::EVENT_TRACE_CONTROL_STOP);
}

TEST(Boot, StartsTheAutoLoggerSessionsWhoseStartIsOne) {
  TempMachineRoot root;
  // Before the first run of the service "Start" is 0: booting starts nothing.
  provisionAutoLogger(0);
  auto result = runTool(root, {L"boot"});
  EXPECT_EQ(0u, result.exitCode) << result.err;
  EXPECT_EQ("No AutoLogger session has Start set to 1.\n", result.out);
  EXPECT_FALSE(std::filesystem::exists(root.hostPath(kEtl)));

  // The first run sets "Start" to 1; from the next boot on the AutoLogger runs the session.
  provisionAutoLogger(1);
  result = runTool(root, {L"boot"});
  ASSERT_EQ(0u, result.exitCode) << result.err;
  EXPECT_EQ("AutoLogger session WwanSkerrySvc started, writing c:\\windows\\System32\\LogFiles\\WMI\\"
            "WwanSkerrySvc.etl.\n",
            result.out);
  // Booting again while it runs changes nothing.
  result = runTool(root, {L"boot"});
  EXPECT_EQ(0u, result.exitCode) << result.err;
  EXPECT_EQ("AutoLogger session WwanSkerrySvc already runs.\n", result.out);

  // The second run of the product traces into it and stops it, as the service's stop does.
  os::REGHANDLE handle = 0;
  g_enabled = false;
  ASSERT_EQ(ERROR_SUCCESS, os::EventRegister(kProvider, onEnable, nullptr, &handle));
  EXPECT_TRUE(g_enabled.load());
  writeLine(handle, "Test : a line of the second run\n");
  EXPECT_EQ(ERROR_SUCCESS, stopSession());
  os::EventUnregister(handle);

  result = runTool(root, {L"trace", L"show", L"c:\\windows\\System32\\LogFiles\\WMI\\WwanSkerrySvc.etl"});
  EXPECT_EQ(0u, result.exitCode) << result.err;
  EXPECT_EQ("Test : a line of the second run\n", result.out);
  result = runTool(root, {L"trace", L"list"});
  EXPECT_EQ(result.out.find("WwanSkerrySvc"), std::string::npos) << result.out;
}

TEST(Boot, RefusesArgumentsAndExplainsItself) {
  TempMachineRoot root;
  auto result = runTool(root, {L"boot", L"now"});
  EXPECT_EQ(2u, result.exitCode);
  result = runTool(root, {L"boot", L"--help"});
  EXPECT_EQ(0u, result.exitCode);
  EXPECT_NE(result.out.find("AutoLogger"), std::string::npos);
}

}  // namespace
