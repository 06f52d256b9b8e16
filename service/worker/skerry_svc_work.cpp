/*
 * Implements the worker's singleton and its condition events: the events are created and closed as
 * a group, and each trigger index is range-checked before its slot is touched. Setting and
 * resetting copy the handle out of the slot first, so a close on another thread cannot pull it
 * away mid-call. conditionEvents() gives the main thread one array to wait on, and
 * resetWaitTriggers() clears the triggers a fresh decision makes stale.
 */
#include "service/worker/skerry_svc_work.h"

#include "service/worker/install_root.h"
#include "service/worker/tracing.h"

// Defined here rather than as a member, but created and closed together with the worker's own
// events.
EventSlot g_Event_MBNInterfaceArrival;

namespace {

// Rejects negative and too-large indexes, e.g. -1 or CONDITIONAL_EVENT_TRIGGER_MAX itself, before
// they index m_ConditionEvents.
bool isTrigger(int trigger) { return trigger >= 0 && trigger < CONDITIONAL_EVENT_TRIGGER_MAX; }

// The triggers a fresh decision makes stale, in the order they are reset.
constexpr int kWaitTriggers[] = {
    HOME_PROVIDER_AVAILABLE_EVENT_TRIGGER, SIM_INSERT_EVENT_TRIGGER,
    NETWORK_REGIST_EVENT_TRIGGER, NVM_SYNC_FINISH_EVENT_TRIGGER,
    CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER,
};

}  // namespace

// The install-root globals are filled here, so they exist before any member of the worker runs.
SkerrySvcWork::SkerrySvcWork() { initInstallRoot(); }

SkerrySvcWork* SkerrySvcWork::getInstance() {
  // A function-local static is initialised once even when several threads call at the same time;
  // the pointer is never deleted.
  static SkerrySvcWork* const instance = new SkerrySvcWork();
  return instance;
}

// createIfEmpty makes a second call harmless: slots that already hold an event keep it.
void SkerrySvcWork::initGlobalEvents() {
  m_Event_OnMbimInterfaceArrival.createIfEmpty();
  m_Event_NetadapterDeviceArrival.createIfEmpty();
  m_Event_NetadapterDeviceRemoval.createIfEmpty();
  g_Event_MBNInterfaceArrival.createIfEmpty();
  m_Event_FlashPortDeviceArrival.createIfEmpty();
  for (EventSlot& slot : m_ConditionEvents) slot.createIfEmpty();
}

// Closes the same slots as initGlobalEvents, in a different order; no order between them is relied
// on here.
void SkerrySvcWork::deinitGlobalEvents() {
  WriteTraceLine("SkerrySvcWork::deinitGlobalEvents : ++\n");
  m_Event_OnMbimInterfaceArrival.close();
  g_Event_MBNInterfaceArrival.close();
  m_Event_NetadapterDeviceArrival.close();
  m_Event_NetadapterDeviceRemoval.close();
  m_Event_FlashPortDeviceArrival.close();
  for (EventSlot& slot : m_ConditionEvents) slot.close();
  WriteTraceLine("SkerrySvcWork::deinitGlobalEvents : --\n");
}

bool SkerrySvcWork::SetConditionEvent(int trigger) {
  if (!isTrigger(trigger)) {
    WriteTraceLine("SkerrySvcWork::SetConditionEvent : SetEvent (%d) error, no such trigger\n",
                   trigger);
    return false;
  }
  // Signal the handle that was traced, even if the slot is closed meanwhile.
  os::Event event = m_ConditionEvents[static_cast<std::size_t>(trigger)].get();
  // An out-of-range index and a never-created or already-closed slot both return false without
  // signalling anything.
  if (!event.valid()) {
    WriteTraceLine("SkerrySvcWork::SetConditionEvent : SetEvent (%d) error, event is NULL\n",
                   trigger);
    return false;
  }
  WriteTraceLine("SkerrySvcWork::SetConditionEvent : SetEvent -> (%d) %ls\n", trigger,
                 conditionTriggerName(trigger));
  event.set();
  return true;
}

bool SkerrySvcWork::resetConditionEvent(int trigger) {
  if (!isTrigger(trigger)) {
    WriteTraceLine("SkerrySvcWork::resetConditionEvent : ResetEvent (%d) error, no such trigger\n",
                   trigger);
    return false;
  }
  os::Event event = m_ConditionEvents[static_cast<std::size_t>(trigger)].get();
  if (!event.valid()) {
    WriteTraceLine("SkerrySvcWork::resetConditionEvent : ResetEvent (%d) error, event is NULL\n",
                   trigger);
    return false;
  }
  WriteTraceLine("SkerrySvcWork::resetConditionEvent : ResetEvent: (%d) %ls\n", trigger,
                 conditionTriggerName(trigger));
  event.reset();
  return true;
}

// The call sits before "&& all" so that it runs for every index: if trigger 3 has no event, all
// becomes false, yet triggers 4 onwards are still reset.
bool SkerrySvcWork::resetConditionEvent() {
  bool all = true;
  for (int trigger = 0; trigger < CONDITIONAL_EVENT_TRIGGER_MAX; ++trigger)
    all = resetConditionEvent(trigger) && all;
  return all;
}

void SkerrySvcWork::resetWaitTriggers() {
  // The results are ignored; a missing event is only traced by resetConditionEvent.
  for (int trigger : kWaitTriggers) resetConditionEvent(trigger);
}

// The handles are taken slot by slot, not under one lock across all of them; closing a slot
// afterwards does not empty the returned array.
std::array<os::Event, CONDITIONAL_EVENT_TRIGGER_MAX> SkerrySvcWork::conditionEvents() const {
  std::array<os::Event, CONDITIONAL_EVENT_TRIGGER_MAX> events;
  for (std::size_t index = 0; index < events.size(); ++index)
    events[index] = m_ConditionEvents[index].get();
  return events;
}
