// reg query/add/delete on a key whose record a crash left empty or short.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/machine_root.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using skerry::test::runTool;
using skerry::test::TempMachineRoot;

const std::wstring kKey = L"HKLM\\SOFTWARE\\Crashed";
const std::string kRecord = "registry/HKEY_LOCAL_MACHINE/software/crashed/key.dat";

void addValue(const TempMachineRoot& root, const std::wstring& data) {
  auto result = runTool(root, {L"reg", L"add", kKey, L"/v", L"V", L"/t", L"REG_DWORD", L"/d", data, L"/f"});
  ASSERT_EQ(0u, result.exitCode) << result.err;
}

void emptyFile(const TempMachineRoot& root, const std::string& relative) {
  skerry::test::writeTextFile(root.hostPath(relative), "");
}

TEST(RegRecovery, QueryReadsTheRecordBeforeTheDamagedOne) {
  TempMachineRoot root;
  addValue(root, L"1");
  addValue(root, L"2");
  emptyFile(root, kRecord);
  auto result = runTool(root, {L"reg", L"query", kKey, L"/v", L"V"});
  EXPECT_EQ(0u, result.exitCode) << result.err;
  EXPECT_NE(result.out.find("V    REG_DWORD    0x1"), std::string::npos) << result.out;
}

TEST(RegRecovery, KeyDamagedInEveryCopyCanBeDeletedAndAddedAgain) {
  TempMachineRoot root;
  addValue(root, L"1");
  addValue(root, L"2");
  emptyFile(root, kRecord);
  skerry::test::writeTextFile(root.hostPath(kRecord + ".prev"), "SKRG");
  auto result = runTool(root, {L"reg", L"query", kKey});
  EXPECT_EQ(1u, result.exitCode);
  EXPECT_NE(result.err.find("corrupt"), std::string::npos) << result.err;

  result = runTool(root, {L"reg", L"delete", kKey, L"/f"});
  EXPECT_EQ(0u, result.exitCode) << result.err;
  addValue(root, L"3");
  result = runTool(root, {L"reg", L"query", kKey, L"/v", L"V"});
  EXPECT_EQ(0u, result.exitCode) << result.err;
  EXPECT_NE(result.out.find("V    REG_DWORD    0x3"), std::string::npos) << result.out;
}

TEST(RegRecovery, AddWritesAKeyDamagedInEveryCopyAnew) {
  TempMachineRoot root;
  addValue(root, L"1");
  addValue(root, L"2");
  emptyFile(root, kRecord);
  emptyFile(root, kRecord + ".prev");
  addValue(root, L"4");
  auto result = runTool(root, {L"reg", L"query", kKey, L"/v", L"V"});
  EXPECT_EQ(0u, result.exitCode) << result.err;
  EXPECT_NE(result.out.find("V    REG_DWORD    0x4"), std::string::npos) << result.out;
}

}  // namespace
