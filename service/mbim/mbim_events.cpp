/*
 * Holds the layer's nine event slots and creates or closes them as a group. CleanUpAllEvents
 * closes six of them, and CreateGlobalEvent creates only the slots that are empty, so a later call
 * refills exactly the closed ones. The three kept open keep their handles, and any signal they
 * hold, across that cycle.
 */
#include "service/mbim/mbim_events.h"

#include "service/worker/tracing.h"

EventSlot g_Event_QueryCommandComplete;
EventSlot g_Event_SetCommandComplete;
EventSlot g_Event_OpenCommandSessionComplete;
EventSlot g_Event_CloseCommandSessionComplete;
EventSlot g_Event_RadioStateChange;
EventSlot g_Event_OnHomeProviderAvailable;
EventSlot g_Event_ConnectStateChange;
EventSlot g_Event_ReadyStateChange;
EventSlot g_Event_OnRegisterStateChange;

namespace {
// Win32 ERROR_NOT_ENOUGH_MEMORY, turned into an HRESULT when a slot cannot be created.
constexpr DWORD kErrorNotEnoughMemory = 8;
}

HRESULT CreateGlobalEvent() {
  HRESULT result = S_OK;
  for (EventSlot* slot :
       {&g_Event_QueryCommandComplete, &g_Event_SetCommandComplete,
        &g_Event_OpenCommandSessionComplete, &g_Event_CloseCommandSessionComplete,
        &g_Event_RadioStateChange, &g_Event_OnHomeProviderAvailable, &g_Event_ConnectStateChange,
        &g_Event_ReadyStateChange, &g_Event_OnRegisterStateChange}) {
    // A failed slot does not stop the loop: the remaining slots are still created, and the single
    // result only says that at least one failed.
    if (!slot->createIfEmpty())
      result = HRESULT_FROM_WIN32(kErrorNotEnoughMemory);
  }
  return result;
}

void CleanUpAllEvents() {
  WriteTraceLine("CleanUpAllEvents : CleanUpAllEvents()\n");
  // Query completion, radio change and home-provider arrival are left out of this list on purpose;
  // adding them would close handles a waiter may still hold.
  for (EventSlot* slot :
       {&g_Event_SetCommandComplete, &g_Event_OpenCommandSessionComplete,
        &g_Event_CloseCommandSessionComplete, &g_Event_ConnectStateChange,
        &g_Event_ReadyStateChange, &g_Event_OnRegisterStateChange}) {
    slot->close();
  }
}
