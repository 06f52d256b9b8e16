#pragma once
// The layer's events: completions of the command channel and the modem state changes the sink
// announces. Unnamed, auto-reset, created non-signalled. Each lives in a slot so a waiter takes
// its own handle (get()) and keeps the event alive across a disconnection that closes the slot.
#include "common/win32_types.h"
#include "service/worker/event_slot.h"

extern EventSlot g_Event_QueryCommandComplete;
extern EventSlot g_Event_SetCommandComplete;
extern EventSlot g_Event_OpenCommandSessionComplete;
extern EventSlot g_Event_CloseCommandSessionComplete;
extern EventSlot g_Event_RadioStateChange;
extern EventSlot g_Event_OnHomeProviderAvailable;
extern EventSlot g_Event_ConnectStateChange;
extern EventSlot g_Event_ReadyStateChange;
extern EventSlot g_Event_OnRegisterStateChange;

// Creates every event that does not exist yet. S_OK, or the failure as an HRESULT.
HRESULT CreateGlobalEvent();
// Closes every event except the query completion, the radio change and the home-provider
// event, which a waiter may keep waiting on across a reconnection.
void CleanUpAllEvents();
