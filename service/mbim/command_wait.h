#pragma once
// Waiting for the answer to one's own request: the event wakes the waiter, the completion
// record says whether the answer that came is the one it waits for.
#include "common/win32_types.h"
#include "service/mbim/completion_record.h"
#include "service/worker/event_slot.h"

// WAIT_OBJECT_0 with the answer, WAIT_TIMEOUT after `timeoutMs` (documented, scaled), or
// WAIT_FAILED when there is no event to wait on. An answer that came before the call is taken
// without waiting.
DWORD WaitForOwnAnswer(CompletionKind kind, const EventSlot& event, DWORD requestId,
                       DWORD timeoutMs, CommandAnswer& answer);
