#pragma once
// States of the flash state machine, as written to the registry value "FlashStatus".
#include "common/win32_types.h"

enum FlashStatus : DWORD {
  FSM_INIT_STATUS = 0,
  FSM_START_FLASH = 1,
  FSM_READY_TO_FLASH = 2,
  FSM_FLASH_IN_PROGRESS = 3,
  FSM_FLASH_FAILED_NEED_RETRY = 4,
  FSM_FLASH_OK_WAIT_FOR_MBIM = 5,
  FSM_FLASH_WHOLE_PROCESS_SUCCESS = 6,
  FSM_FLASH_FAILED_BEFORE_START_FLASH = 7,
  FSM_FLASH_FAILED = 8,
  FSM_SKERRY_STATE_MAX = 9,  // end of the name table; never written
};

// The state's name as traced (L"FSM_START_FLASH", ...), for 0 to 9 (9 gives
// L"FSM_SKERRY_STATE_MAX"); L"UNKNOWN" above that. The text is static.
const wchar_t* flashStatusName(DWORD state);
