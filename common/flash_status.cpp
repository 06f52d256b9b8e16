/*
 * Turns a FlashStatus code into its trace name by indexing a static table laid out in the enum's
 * order.
 */
#include "common/flash_status.h"

namespace {

constexpr const wchar_t* kNames[FSM_SKERRY_STATE_MAX + 1] = {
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

}  // namespace

const wchar_t* flashStatusName(DWORD state) {
  // The table has ten entries, so 9 is the last code that may index it.
  return state <= FSM_SKERRY_STATE_MAX ? kNames[state] : L"UNKNOWN";
}
