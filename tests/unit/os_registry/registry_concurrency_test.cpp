// Several writers at once: threads of one process and separate processes ("skerry-machine
// reg import") writing different values of one key lose none of them, and a writer killed
// part-way leaves a store that reads back whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/text_conversion.h"
#include "os/event.h"
#include "os/process.h"
#include "os/registry.h"
#include "tests/support/machine_root.h"
#include "tests/unit/tools/tool_runner.h"

namespace {

using os::RegistryKey;
using os::RegRoot;

constexpr RegRoot HKLM = RegRoot::LocalMachine;

std::wstring valueData(const std::wstring& prefix, int index) {
  // Long enough that each write of the growing record takes a while.
  return prefix + std::to_wstring(index) + L"-" + std::wstring(60, L'd');
}

// A registry script that sets `count` values "<prefix><i>" in `key`, UTF-16LE with a BOM.
std::string scriptFor(const std::wstring& key, const std::wstring& prefix, int count) {
  std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" + key +
                      L"]\r\n";
  for (int i = 0; i < count; ++i)
    text += L"\"" + prefix + std::to_wstring(i) + L"\"=\"" + valueData(prefix, i) + L"\"\r\n";
  std::vector<std::uint8_t> units = text::wideToUtf16le(text);
  return "\xFF\xFE" + std::string(units.begin(), units.end());
}

TEST(RegistryConcurrency, ThreadsWritingOneKeyLoseNothing) {
  skerry::test::TempMachineRoot root;
  constexpr int kThreads = 4;
  constexpr int kValuesEach = 40;
  {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(HKLM, L"Shared", os::KEY_ALL_ACCESS, key));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t, &failures] {
      RegistryKey key;  // a handle of its own, as separate callers have
      if (RegistryKey::open(HKLM, L"Shared", os::KEY_ALL_ACCESS, key) != ERROR_SUCCESS) {
        ++failures;
        return;
      }
      for (int i = 0; i < kValuesEach; ++i)
        if (key.setDword(L"T" + std::to_wstring(t) + L"_" + std::to_wstring(i),
                         static_cast<DWORD>(t * 1000 + i)) != ERROR_SUCCESS)
          ++failures;
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(0, failures.load());

  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"Shared", os::KEY_READ, key));
  std::vector<os::RegValue> values;
  ASSERT_EQ(ERROR_SUCCESS, key.enumValues(values));
  EXPECT_EQ(static_cast<std::size_t>(kThreads * kValuesEach), values.size());
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kValuesEach; ++i) {
      DWORD value = 0;
      EXPECT_EQ(ERROR_SUCCESS,
                key.queryDword(L"T" + std::to_wstring(t) + L"_" + std::to_wstring(i), value));
      EXPECT_EQ(static_cast<DWORD>(t * 1000 + i), value);
    }
}

TEST(RegistryConcurrency, WatchersAndWritersInManyThreads) {
  skerry::test::TempMachineRoot root;
  {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::create(HKLM, L"Busy\\Sub", os::KEY_ALL_ACCESS, key));
  }
  constexpr int kRounds = 30;
  std::atomic<int> failures{0};
  // Each watcher thread registers, lets its writer change the key, and waits for the signal.
  auto watcherAndWriter = [&failures](const std::wstring& name) {
    RegistryKey watched;
    if (RegistryKey::open(HKLM, L"Busy", os::KEY_NOTIFY, watched) != ERROR_SUCCESS) {
      ++failures;
      return;
    }
    os::Event changed = os::Event::create(false);
    for (int round = 0; round < kRounds; ++round) {
      if (watched.notifyChange(true, REG_NOTIFY_CHANGE_LAST_SET, changed) != ERROR_SUCCESS) {
        ++failures;
        return;
      }
      std::thread writer([&name, round, &failures] {
        RegistryKey key;
        if (RegistryKey::open(HKLM, L"Busy\\Sub", os::KEY_ALL_ACCESS, key) != ERROR_SUCCESS ||
            key.setDword(name, static_cast<DWORD>(round)) != ERROR_SUCCESS)
          ++failures;
      });
      if (changed.wait(10000) != WAIT_OBJECT_0) ++failures;
      writer.join();
    }
    // A last registration left pending is cancelled when the handle closes.
    watched.notifyChange(false, REG_NOTIFY_CHANGE_NAME, changed);
  };
  std::thread first(watcherAndWriter, L"First");
  std::thread second(watcherAndWriter, L"Second");
  first.join();
  second.join();
  EXPECT_EQ(0, failures.load());
}

TEST(RegistryConcurrency, TwoProcessesWritingOneKeyLoseNothing) {
  skerry::test::TempMachineRoot root;
  constexpr int kValuesEach = 120;
  const std::string fileA = root.hostPath("a.reg");
  const std::string fileB = root.hostPath("b.reg");
  skerry::test::writeTextFile(fileA, scriptFor(L"SOFTWARE\\Shared", L"A", kValuesEach));
  skerry::test::writeTextFile(fileB, scriptFor(L"SOFTWARE\\Shared", L"B", kValuesEach));

  os::Process first, second;
  ASSERT_EQ(ERROR_SUCCESS, skerry::test::startTool(
                               {L"reg", L"import", skerry::test::widen(fileA)}, first));
  ASSERT_EQ(ERROR_SUCCESS, skerry::test::startTool(
                               {L"reg", L"import", skerry::test::widen(fileB)}, second));
  ASSERT_EQ(WAIT_OBJECT_0, first.wait(120000));
  ASSERT_EQ(WAIT_OBJECT_0, second.wait(120000));
  DWORD code = 1;
  EXPECT_EQ(ERROR_SUCCESS, first.exitCode(code));
  EXPECT_EQ(0u, code);
  EXPECT_EQ(ERROR_SUCCESS, second.exitCode(code));
  EXPECT_EQ(0u, code);

  RegistryKey key;
  ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"SOFTWARE\\Shared", os::KEY_READ, key));
  std::vector<os::RegValue> values;
  ASSERT_EQ(ERROR_SUCCESS, key.enumValues(values));
  EXPECT_EQ(static_cast<std::size_t>(2 * kValuesEach), values.size());
  for (const wchar_t* prefix : {L"A", L"B"})
    for (int i = 0; i < kValuesEach; ++i) {
      std::wstring text;
      ASSERT_EQ(ERROR_SUCCESS, key.queryString(prefix + std::to_wstring(i), text));
      EXPECT_EQ(valueData(prefix, i), text);
    }
}

// The writer is killed after a different number of its changes in each round; whatever it
// managed to write reads back whole and right, and the store takes new writes at once.
TEST(RegistryConcurrency, WriterKilledPartWayLeavesAReadableStore) {
  skerry::test::TempMachineRoot root;
  constexpr int kValues = 400;
  const std::string file = root.hostPath("many.reg");
  skerry::test::writeTextFile(file, scriptFor(L"SOFTWARE\\Killed", L"V", kValues));
  {
    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegistryKey::create(HKLM, L"SOFTWARE\\Killed", os::KEY_ALL_ACCESS, key));
  }

  for (int round = 0; round < 4; ++round) {
    RegistryKey watched;
    ASSERT_EQ(ERROR_SUCCESS,
              RegistryKey::open(HKLM, L"SOFTWARE\\Killed", os::KEY_ALL_ACCESS, watched));
    ASSERT_EQ(ERROR_SUCCESS, watched.setString(L"Marker", L"old"));
    os::Event changed = os::Event::create(false);
    ASSERT_EQ(ERROR_SUCCESS, watched.notifyChange(false, REG_NOTIFY_CHANGE_LAST_SET, changed));

    os::Process writer;
    ASSERT_EQ(ERROR_SUCCESS,
              skerry::test::startTool({L"reg", L"import", skerry::test::widen(file)}, writer));
    // Let it make 1, 6, 11, 16 changes, then kill it in the middle of whatever it does.
    for (int seen = 0; seen < 1 + 5 * round; ++seen) {
      ASSERT_EQ(WAIT_OBJECT_0, changed.wait(30000)) << "round " << round;
      ASSERT_EQ(ERROR_SUCCESS, watched.notifyChange(false, REG_NOTIFY_CHANGE_LAST_SET, changed));
    }
    writer.terminate(9);
    ASSERT_EQ(WAIT_OBJECT_0, writer.wait(30000));

    RegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::open(HKLM, L"SOFTWARE\\Killed", os::KEY_READ, key));
    std::vector<os::RegValue> values;
    ASSERT_EQ(ERROR_SUCCESS, key.enumValues(values)) << "round " << round;
    EXPECT_GE(values.size(), 2u);  // the marker and at least the first imported value
    for (const os::RegValue& value : values) {
      std::wstring text = os::regStringFromBytes(value.data.data(), value.data.size());
      if (value.name == L"Marker") {
        EXPECT_EQ(L"old", text);
        continue;
      }
      ASSERT_EQ(L'V', value.name[0]);
      EXPECT_EQ(valueData(L"V", std::stoi(value.name.substr(1))), text) << value.name;
      EXPECT_EQ(REG_SZ, value.type);
    }
    // The lock died with the writer: a new write goes through.
    ASSERT_EQ(ERROR_SUCCESS, watched.setString(L"Marker", L"new"));
    std::wstring marker;
    ASSERT_EQ(ERROR_SUCCESS, key.queryString(L"Marker", marker));
    EXPECT_EQ(L"new", marker);
    watched.close();
    // Start the next round from an empty key.
    ASSERT_EQ(ERROR_SUCCESS, RegistryKey::deleteTree(HKLM, L"SOFTWARE\\Killed"));
    RegistryKey fresh;
    ASSERT_EQ(ERROR_SUCCESS,
              RegistryKey::create(HKLM, L"SOFTWARE\\Killed", os::KEY_ALL_ACCESS, fresh));
  }
}

}  // namespace
