/*
 * Pins the code-to-name tables and the pending rule for package flags, flash states and condition
 * triggers. Each known value must map to its exact name, and values past a table must map to
 * "UNKNOWN". The expected arrays are indexed by code, so reordering or resizing a table breaks
 * these tests.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "common/condition_trigger.h"
#include "common/flash_status.h"
#include "common/package_flag.h"

namespace {

// Among these cases, pending holds only for 1, 2, 3 and 6; 255 and 0xFFFFFFFF check that codes
// past the table are not pending.
TEST(PackageFlag, PendingRuleForEveryCode) {
  struct Case {
    DWORD code;
    bool pending;
  };
  const Case cases[] = {
      {0, false}, {1, true},  {2, true},  {3, true},  {4, false},      {5, false},
      {6, true},  {7, false}, {8, false}, {9, false}, {255, false},    {0xFFFFFFFF, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPackageFlagPending(c.code), c.pending) << c.code;
}

TEST(PackageFlag, NamesByCode) {
  const wchar_t* const expected[] = {
      L"PACKAGE_FLAG_NO_REQUEST",       L"PACKAGE_FLAG_NEW_PACKAGE",
      L"PACKAGE_FLAG_FLASH_DECIDED",    L"PACKAGE_FLAG_FLASH_STARTED",
      L"PACKAGE_FLAG_NOTHING_TO_FLASH", L"PACKAGE_FLAG_UPDATE_COMPLETE",
      L"PACKAGE_FLAG_LOW_BATTERY_DEFERRED", L"PACKAGE_FLAG_IMAGES_WRITTEN",
  };
  // Indexing expected by code requires kPackageFlagCount to be at most eight, the array's length.
  for (DWORD code = 0; code < kPackageFlagCount; ++code) {
    EXPECT_EQ(std::wstring(packageFlagName(code)), expected[code]) << code;
  }
  // 8 is the first code past the eight names.
  EXPECT_EQ(std::wstring(packageFlagName(8)), L"UNKNOWN");
  EXPECT_EQ(std::wstring(packageFlagName(0xFFFFFFFF)), L"UNKNOWN");
}

TEST(FlashStatus, NamesByState) {
  const wchar_t* const expected[] = {
      L"FSM_INIT_STATUS",
      L"FSM_START_FLASH",
      L"FSM_READY_TO_FLASH",
      L"FSM_FLASH_IN_PROGRESS",
      L"FSM_FLASH_FAILED_NEED_RETRY",
      L"FSM_FLASH_OK_WAIT_FOR_MBIM",
      L"FSM_FLASH_WHOLE_PROCESS_SUCCESS",
      L"FSM_FLASH_FAILED_BEFORE_START_FLASH",
      L"FSM_FLASH_FAILED",
      L"FSM_SKERRY_STATE_MAX",
  };
  // Keeps the array and FSM_SKERRY_STATE_MAX in step at compile time; the max value itself also
  // has a name.
  static_assert(sizeof expected / sizeof expected[0] == FSM_SKERRY_STATE_MAX + 1);
  for (DWORD state = 0; state <= FSM_SKERRY_STATE_MAX; ++state) {
    EXPECT_EQ(std::wstring(flashStatusName(state)), expected[state]) << state;
  }
  // Pinning the numbers catches a renumbering that would still keep names and indexes in step.
  EXPECT_EQ(FSM_FLASH_WHOLE_PROCESS_SUCCESS, 6u);
  EXPECT_EQ(FSM_FLASH_FAILED, 8u);
  // 10 is one past FSM_SKERRY_STATE_MAX, which the assert above fixes at 9.
  EXPECT_EQ(std::wstring(flashStatusName(10)), L"UNKNOWN");
  EXPECT_EQ(std::wstring(flashStatusName(0xFFFFFFFF)), L"UNKNOWN");
}

TEST(ConditionTrigger, NamesByIndex) {
  const wchar_t* const expected[] = {
      L"WORK_CLOSE_EVENT_TRIGGER",
      L"FW_UPGRADE_EVENT_TRIGGER",
      L"SAR_UPGRADE_EVENT_TRIGGER",
      L"MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER",
      L"SIM_INSERT_EVENT_TRIGGER",
      L"SIM_REMOVE_EVENT_TRIGGER",
      L"NETWORK_REGIST_EVENT_TRIGGER",
      L"FW_RECOVERY_EVENT_TRIGGER",
      L"FW_ROLLBACK_EVENT_TRIGGER",
      L"BATTERY_PLUGIN_EVENT_TRIGGER",
      L"NVM_SYNC_FINISH_EVENT_TRIGGER",
      L"HOME_PROVIDER_AVAILABLE_EVENT_TRIGGER",
      L"USER_LOGON_EVENT_TRIGGER",
      L"SYSTEM_RESUME_SUSPEND_EVENT_TRIGGER",
      L"CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER",
      L"SYSTEM_SUSPEND_EVENT_TRIGGER",
      L"FLASH_LIMIT_REBOOT_COUNT_RELEASE_TRIGGER",
      L"BIN_READY_TRIGGER",
      L"CONDITIONAL_EVENT_TRIGGER_MAX",
  };
  // 19 names: the triggers plus CONDITIONAL_EVENT_TRIGGER_MAX, which is named as well.
  static_assert(sizeof expected / sizeof expected[0] == 19);
  for (int index = 0; index <= CONDITIONAL_EVENT_TRIGGER_MAX; ++index) {
    EXPECT_EQ(std::wstring(conditionTriggerName(index)), expected[index]) << index;
  }
  // The count of 18 excludes the MAX entry.
  EXPECT_EQ(kConditionTriggerCount, 18);
  EXPECT_EQ(BIN_READY_TRIGGER, 17);
}

TEST(ConditionTrigger, OutOfRangeIndexesGiveUnknown) {
  // 19 is one past the last named index; -1, INT_MIN and INT_MAX check that no sign or wraparound
  // slip reaches the table.
  for (const int index : {-1, 19, 100, INT_MIN, INT_MAX}) {
    EXPECT_EQ(std::wstring(conditionTriggerName(index)), L"UNKNOWN") << index;
  }
}

}  // namespace
