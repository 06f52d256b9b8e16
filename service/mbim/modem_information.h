#pragma once
// The modem information queries' process-wide values, shared with the event sink. The queries
// themselves are exported (mbim_exports.h); UpdateMbnInfo is in service/modem/mbn_info_update.h.
#include <atomic>

#include "os/mbn.h"
#include "service/mbim/mbim_exports.h"

// Last ready state read (MBN_READY_STATE numbers).
extern std::atomic<os::mbn::ULONG> g_ReadyState;
// Last register state read (MBN_REGISTER_STATE numbers).
extern std::atomic<os::mbn::ULONG> g_registerState;
