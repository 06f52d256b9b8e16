// The event sink: identity, the objects events deliver, and the interface, registration,
// radio, signal and connection callbacks. Device-service callbacks are in
// mbn_sinks_device_services.cpp.
#include "service/mbim/mbn_sinks.h"

#include "common/condition_trigger.h"
#include "service/conditions/condition_check.h"
#include "service/flash/file_io.h"
#include "service/mbim/completion_record.h"
#include "service/mbim/device_service_id.h"
#include "service/mbim/mbim_events.h"
#include "service/mbim/mbim_layer.h"
#include "service/mbim/modem_information.h"
#include "service/registry/registry.h"
#include "service/worker/process_flags.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

using namespace os::mbn;

namespace {

// Every callback that is handed an object keeps it as the layer's current one of its kind,
// before it does anything else.
void keep(const std::shared_ptr<Interface>& object) {
  // A null object is ignored, so the previous object of that kind stays current. The state lock is
  // taken because other threads copy these references under it through the Current* accessors.
  if (!object) return;
  std::lock_guard<std::mutex> guard(g_MbimLayer().lock);
  g_MbimLayer().g_MbnInterface = object;
}
// Same rule as for the interface: null is ignored, otherwise the object replaces the layer's
// current registration under the state lock.
void keep(const std::shared_ptr<Registration>& object) {
  if (!object) return;
  std::lock_guard<std::mutex> guard(g_MbimLayer().lock);
  g_MbimLayer().g_MbnRegistration = object;
}
void keep(const std::shared_ptr<Radio>& object) {
  if (!object) return;
  std::lock_guard<std::mutex> guard(g_MbimLayer().lock);
  g_MbimLayer().radio = object;
}
void keep(const std::shared_ptr<Signal>& object) {
  if (!object) return;
  std::lock_guard<std::mutex> guard(g_MbimLayer().lock);
  g_MbimLayer().signal = object;
}
void keep(const std::shared_ptr<Connection>& object) {
  if (!object) return;
  std::lock_guard<std::mutex> guard(g_MbimLayer().lock);
  g_MbimLayer().connection = object;
}

// Home, roaming and partner count as registered. Deregistered, searching, denied and unknown
// states do not, and they end OnRegisterStateChange before any trigger or HPUE check.
bool registeredOnNetwork(ULONG state) {
  return state == MBN_REGISTER_STATE_HOME || state == MBN_REGISTER_STATE_ROAMING ||
         state == MBN_REGISTER_STATE_PARTNER;
}

}  // namespace

// The ID reads "Unknown" until setInterfaceId is called; the copy is bounded to the 64-character
// buffer.
CMbnSinks::CMbnSinks() { CopyBoundedWide(m_interfaceId, 64, L"Unknown"); }

CMbnSinks::~CMbnSinks() = default;

// answerEvents decides whether this object serves the asked kind. A reference is added only on
// success, so every pointer handed out through `events` carries one.
HRESULT CMbnSinks::queryEvents(EventKind kind, void** events) {
  const HRESULT hr = answerEvents(this, kind, events);
  if (SUCCEEDED(hr))
    AddRef();
  return hr;
}

// Atomic increment; the new count is returned.
CMbnSinks::ULONG CMbnSinks::AddRef() { return ++m_refCount; }

// compare_exchange_weak reloads `current` when it fails, so the loop retries with the fresh count
// until it stores one less or sees zero. With a count of 2 it stores 1 and returns 1; with 0 the
// loop never runs and 0 is returned.
CMbnSinks::ULONG CMbnSinks::Release() {
  // Never deletes (the layer owns the object) and never wraps below zero.
  ULONG current = m_refCount.load();
  while (current > 0 && !m_refCount.compare_exchange_weak(current, current - 1)) {
  }
  return current > 0 ? current - 1 : 0;
}

// Guarded by m_lock because interfaceId() may copy the buffer from another thread at the same
// time.
void CMbnSinks::setInterfaceId(const wchar_t* interfaceId) {
  std::lock_guard<std::mutex> guard(m_lock);
  CopyBoundedWide(m_interfaceId, 64, interfaceId);
}

std::wstring CMbnSinks::interfaceId() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_interfaceId;
}

// Stored atomically so the arrival and removal handlers can load it without a lock; a null
// callback means neither handler connects or disconnects anything.
void CMbnSinks::setAddRemoveCallback(InterfaceAddRemoveCallback callback) {
  m_addRemoveCallback.store(callback);
}

// ---- Radio ----

HRESULT CMbnSinks::OnRadioStateChange(Ptr<Radio> newRadio) {
  keep(newRadio);
  // The state is read again through GetRadioState on the detected interface rather than taken from
  // newRadio.
  std::wstring id = DetectedInterfaceId();
  // Both values start outside OFF and ON, so a value the query leaves unwritten produces no trace
  // line.
  MBN_RADIO software = static_cast<MBN_RADIO>(0xFFFFFFFF);
  MBN_RADIO hardware = static_cast<MBN_RADIO>(0xFFFFFFFF);
  if (SUCCEEDED(GetRadioState(id.data(), &software, &hardware))) {
    if (software == MBN_RADIO_OFF)
      WriteTraceLine("CMbnSinks::OnRadioStateChange :    OnRadioStateChange: Software radio state -> RADIO_OFF\n");
    else if (software == MBN_RADIO_ON)
      WriteTraceLine("CMbnSinks::OnRadioStateChange :    OnRadioStateChange: Software radio state -> RADIO_ON\n");
    if (hardware == MBN_RADIO_OFF)
      WriteTraceLine("CMbnSinks::OnRadioStateChange :    OnRadioStateChange: Hardware radio state -> RADIO_OFF\n");
    else if (hardware == MBN_RADIO_ON)
      WriteTraceLine("CMbnSinks::OnRadioStateChange :    OnRadioStateChange: Hardware radio state -> RADIO_ON\n");
  }
  // Set whether or not the query succeeded, so a waiter wakes on every radio change.
  g_Event_RadioStateChange.set();
  return S_OK;
}

HRESULT CMbnSinks::OnSetSoftwareRadioStateComplete(Ptr<Radio> newRadio, ULONG requestID,
                                                   HRESULT /*status*/) {
  keep(newRadio);
  std::wstring id = DetectedInterfaceId();
  MBN_RADIO software = static_cast<MBN_RADIO>(0xFFFFFFFF);
  MBN_RADIO hardware = static_cast<MBN_RADIO>(0xFFFFFFFF);
  // When the read fails, the completion is accepted silently, with no trace and no event.
  if (FAILED(GetRadioState(id.data(), &software, &hardware)))
    return S_OK;
  // Copied to unsigned long so the value matches the %lu format.
  const unsigned long request = requestID;
  if (software == MBN_RADIO_OFF)
    WriteTraceLine("CMbnSinks::OnSetSoftwareRadioStateComplete :    OnSetSoftwareRadioStateComplete: request ID (%lu) Software radio state -> RADIO_OFF\n", request);
  else if (software == MBN_RADIO_ON)
    WriteTraceLine("CMbnSinks::OnSetSoftwareRadioStateComplete :    OnSetSoftwareRadioStateComplete: request ID (%lu) Software radio state -> RADIO_ON\n", request);
  if (hardware == MBN_RADIO_OFF)
    WriteTraceLine("CMbnSinks::OnSetSoftwareRadioStateComplete :    OnSetSoftwareRadioStateComplete: request ID (%lu) Hardware radio state -> RADIO_OFF\n", request);
  else if (hardware == MBN_RADIO_ON)
    WriteTraceLine("CMbnSinks::OnSetSoftwareRadioStateComplete :    OnSetSoftwareRadioStateComplete: request ID (%lu) Hardware radio state -> RADIO_ON\n", request);
  return S_OK;
}

// ---- Registration ----

HRESULT CMbnSinks::OnRegisterModeAvailable(Ptr<Registration> newInterface) {
  keep(newInterface);
  WriteTraceLine("CMbnSinks::OnRegisterModeAvailable :    *****Received OnRegisterModeAvailable Event\n");
  if (newInterface) {
    MBN_REGISTER_MODE mode = MBN_REGISTER_MODE_NONE;
    newInterface->GetRegisterMode(mode);  // read as the API expects; the value is not used
  }
  return S_OK;
}

HRESULT CMbnSinks::OnRegisterStateChange(Ptr<Registration> newInterface) {
  keep(newInterface);
  if (!newInterface)
    return S_OK;
  // Read before the store below, so the change test compares with the state the previous callback
  // saw.
  const ULONG previous = g_registerState.load();
  MBN_REGISTER_STATE state = MBN_REGISTER_STATE_NONE;
  // On failure g_registerState keeps its old value.
  if (FAILED(newInterface->GetRegisterState(state)))
    return S_OK;
  g_registerState.store(state);
  switch (state) {
    case 1: WriteTraceLine("CMbnSinks::OnRegisterStateChange :    Register state -> Deregistered\n"); break;
    case 2: WriteTraceLine("CMbnSinks::OnRegisterStateChange :    Register state -> Searching\n"); break;
    case 3: WriteTraceLine("CMbnSinks::OnRegisterStateChange :    Register state -> On HOME provider\n"); break;
    case 4: WriteTraceLine("CMbnSinks::OnRegisterStateChange :    Register state -> On ROAMING provider\n"); break;
    case 5: WriteTraceLine("CMbnSinks::OnRegisterStateChange :    Register state -> On ROAMING partner\n"); break;
    case 6: WriteTraceLine("CMbnSinks::OnRegisterStateChange :    Register state -> Denied registration\n"); break;
    default: WriteTraceLine("CMbnSinks::OnRegisterStateChange :    Register state -> Unknown\n"); break;
  }
  if (!registeredOnNetwork(state))
    return S_OK;
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  // Only a change of state signals, for example home to roaming. A repeated home report sets
  // nothing, but the HPUE checks below still run for it.
  if (state != previous) {
    // The worker's condition event is set only when its slot exists; g_Event_OnRegisterStateChange
    // is set either way.
    if (worker->m_ConditionEvents[NETWORK_REGIST_EVENT_TRIGGER].exists())
      worker->SetConditionEvent(NETWORK_REGIST_EVENT_TRIGGER);
    g_Event_OnRegisterStateChange.set();
  }
  const bool hpueEnabled = Registry::QueryRegistryHPUECorrectionEnabled() == 1;
  // Once QueryHPUECorrection answers 1, g_bHpueCorrectionNeeded is latched true, and this handler
  // never clears it. While it is set, the query is skipped.
  if (hpueEnabled && !g_bHpueCorrectionNeeded.load()) {
    if (ConditionCheck::QueryHPUECorrection() == 1)
      g_bHpueCorrectionNeeded.store(true);
  }
  // The radio check runs only when the HPUE work is prepared and the registry enables it.
  if (g_bHpuePrepared.load() && hpueEnabled)
    ConditionCheck::CheckHPUECorrectionRadio();
  return S_OK;
}

HRESULT CMbnSinks::OnPacketServiceStateChange(Ptr<Registration> newInterface) {
  keep(newInterface);
  return S_OK;
}

HRESULT CMbnSinks::OnSetRegisterModeComplete(Ptr<Registration> newInterface, ULONG requestID,
                                             HRESULT /*status*/) {
  keep(newInterface);
  WriteTraceLine("CMbnSinks::OnSetRegisterModeComplete :    *****Received OnSetRegisterModeComplete Event, requestID = %lu\n",
                 static_cast<unsigned long>(requestID));
  return S_OK;
}

// ---- Signal ----

HRESULT CMbnSinks::OnSignalStateChange(Ptr<Signal> newInterface) {
  keep(newInterface);
  return S_OK;
}

// ---- Interface ----

HRESULT CMbnSinks::OnInterfaceCapabilityAvailable(Ptr<Interface> newInterface) {
  keep(newInterface);
  WriteTraceLine("CMbnSinks::OnInterfaceCapabilityAvailable :    *****Received OnInterfaceCapabilityAvailable Event\n");
  return S_OK;
}

HRESULT CMbnSinks::OnSubscriberInformationChange(Ptr<Interface> newInterface) {
  keep(newInterface);
  WriteTraceLine("CMbnSinks::OnSubscriberInformationChange :    *****Received OnSubscriberInformationChange Event\n");
  return S_OK;
}

HRESULT CMbnSinks::OnReadyStateChange(Ptr<Interface> newInterface) {
  keep(newInterface);
  WriteTraceLine("CMbnSinks::OnReadyStateChange :    *****Received OnReadyStateChange Event\n");
  // The returned value is ignored; the event is set even if the read fails.
  GetReadyState(true);
  g_Event_ReadyStateChange.set();
  return S_OK;
}

HRESULT CMbnSinks::OnEmergencyModeChange(Ptr<Interface> newInterface) {
  keep(newInterface);
  WriteTraceLine("CMbnSinks::OnEmergencyModeChange :    *****Received OnEmergencyModeChange Event\n");
  return S_OK;
}

HRESULT CMbnSinks::OnHomeProviderAvailable(Ptr<Interface> newInterface) {
  keep(newInterface);
  WriteTraceLine("CMbnSinks::OnHomeProviderAvailable :    *****Received OnHomeProviderAvailable Event\n");
  if (!newInterface)
    return S_OK;
  MBN_READY_STATE ready = MBN_READY_STATE_OFF;
  if (FAILED(newInterface->GetReadyState(ready)))
    return S_OK;
  // Stored before the readiness test, so g_ReadyState follows every report, including those that
  // end the handler below.
  g_ReadyState.store(ready);
  if (ready != MBN_READY_STATE_INITIALIZED)
    return S_OK;
  // Only the success of the read matters; the provider value itself is not used.
  MBN_PROVIDER provider;
  if (FAILED(newInterface->GetHomeProvider(provider)))
    return S_OK;
  WriteTraceLine("CMbnSinks::OnHomeProviderAvailable :    newInterface->GetHomeProvider returns S_OK\n");
  // Both signals are raised only when the interface is initialized and the home provider could be
  // read.
  g_Event_OnHomeProviderAvailable.set();
  SkerrySvcWork::getInstance()->SetConditionEvent(HOME_PROVIDER_AVAILABLE_EVENT_TRIGGER);
  return S_OK;
}

HRESULT CMbnSinks::OnPreferredProvidersChange(Ptr<Interface> newInterface) {
  keep(newInterface);
  WriteTraceLine("CMbnSinks::OnPreferredProvidersChange :    *****Received OnPreferredProvidersChange Event\n");
  return S_OK;
}

HRESULT CMbnSinks::OnSetPreferredProvidersComplete(Ptr<Interface> newInterface, ULONG requestID,
                                                   HRESULT /*status*/) {
  keep(newInterface);
  WriteTraceLine("CMbnSinks::OnSetPreferredProvidersComplete :    *****Received OnSetPreferredProvidersComplete Event, requestID = %lu\n",
                 static_cast<unsigned long>(requestID));
  return S_OK;
}

HRESULT CMbnSinks::OnScanNetworkComplete(Ptr<Interface> newInterface, ULONG /*requestID*/,
                                         HRESULT /*status*/) {
  keep(newInterface);
  WriteTraceLine("CMbnSinks::OnScanNetworkComplete :    *****Received OnScanNetworkComplete Event\n");
  return S_OK;
}

// ---- Interface manager ----

HRESULT CMbnSinks::OnInterfaceArrival(Ptr<Interface> newInterface) {
  if (g_bMbimTornDown.load())
    return S_OK;  // raced the layer's teardown: nothing starts any more
  keep(newInterface);
  WriteTraceLine("CMbnSinks::OnInterfaceArrival :    ***** MBIM Interface <- Arrival\n");
  // Connect first, so whoever the signals below wake finds the layer connected.
  if (InterfaceAddRemoveCallback callback = m_addRemoveCallback.load())
    callback(newInterface, 1);
  // The new interface numbers its requests afresh.
  g_CompletionRecord().resetRequestIds();
  // Each event below is set only when it exists, so a missing one is skipped without failing the
  // arrival.
  SkerrySvcWork* worker = SkerrySvcWork::getInstance();
  if (worker->m_Event_OnMbimInterfaceArrival.exists()) {
    WriteTraceLine("CMbnSinks::OnInterfaceArrival : SetEvent -> m_Event_OnMbimInterfaceArrival\n");
    worker->m_Event_OnMbimInterfaceArrival.set();
  }
  if (g_Event_MBNInterfaceArrival.exists()) {
    WriteTraceLine("CMbnSinks::OnInterfaceArrival : SetEvent -> g_Event_MBNInterfaceArrival\n");
    g_Event_MBNInterfaceArrival.set();
  }
  // Written as 0 on every arrival.
  Registry::setBootUpFailRegistry(0);
  // Polling starts before the arrival condition is raised, so whatever that condition wakes sees
  // the polling already running.
  worker->startPollingNvmSyncStatus();
  worker->SetConditionEvent(MBIM_INTERFACE_ARRIVAL_EVENT_TRIGGER);
  return S_OK;
}

HRESULT CMbnSinks::OnInterfaceRemoval(Ptr<Interface> oldInterface) {
  // The removed interface also becomes the layer's current one, until a later callback hands over
  // another.
  keep(oldInterface);
  WriteTraceLine("CMbnSinks::OnInterfaceRemoval :    ***** MBIM Interface -> Removal\n");
  // The callback is called with 0, the removal case of InterfaceAddRemoveEventCallback.
  if (InterfaceAddRemoveCallback callback = m_addRemoveCallback.load())
    callback(oldInterface, 0);
  // An image-matching round in progress still reads the update record: it stays.
  if (!g_bQueryingOemDll.load())
    CFileIo::getInstance()->resetFwUpdateInfoStruct();
  // Reset on every removal, whether or not the update record was kept.
  SkerrySvcWork::getInstance()->resetConditionEvent(CXP_NOTIFY_NEED_TO_RST_EVENT_TRIGGER);
  return S_OK;
}

// ---- Connection manager ----

HRESULT CMbnSinks::OnConnectionArrival(Ptr<Connection> newConnection) {
  keep(newConnection);
  WriteTraceLine("CMbnSinks::OnConnectionArrival :    *****Received OnConnectionArrival Event\n");
  return S_OK;
}

HRESULT CMbnSinks::OnConnectionRemoval(Ptr<Connection> oldConnection) {
  // A removed connection is kept as current just like an arriving one.
  keep(oldConnection);
  WriteTraceLine("CMbnSinks::OnConnectionRemoval :    *****Received OnConnectionRemoval Event\n");
  return S_OK;
}

// ---- Connection ----

HRESULT CMbnSinks::OnConnectComplete(Ptr<Connection> newConnection, ULONG /*requestID*/,
                                     HRESULT /*status*/) {
  // The request ID and status are ignored; the state is read back from the connection. Unlike
  // OnConnectStateChange, no event is set here.
  keep(newConnection);
  if (!newConnection)
    return S_OK;
  MBN_ACTIVATION_STATE state = MBN_ACTIVATION_STATE_NONE;
  std::wstring profile;
  if (FAILED(newConnection->GetConnectionState(state, profile)))
    return S_OK;
  // Any state other than the four named ones, NONE included, gets the default trace.
  switch (state) {
    case MBN_ACTIVATION_STATE_ACTIVATED:
      WriteTraceLine("CMbnSinks::OnConnectComplete :    Received OnConnectComplete Event -> ACTIVATED \n"); break;
    case MBN_ACTIVATION_STATE_ACTIVATING:
      WriteTraceLine("CMbnSinks::OnConnectComplete :    Received OnConnectComplete Event -> ACTIVATING \n"); break;
    case MBN_ACTIVATION_STATE_DEACTIVATED:
      WriteTraceLine("CMbnSinks::OnConnectComplete :    Received OnConnectComplete Event -> DEACTIVATED \n"); break;
    case MBN_ACTIVATION_STATE_DEACTIVATING:
      WriteTraceLine("CMbnSinks::OnConnectComplete :    Received OnConnectComplete Event -> DEACTIVATING \n"); break;
    default:
      WriteTraceLine("CMbnSinks::OnConnectComplete :    DATA connection state -> NONE \n"); break;
  }
  return S_OK;
}

HRESULT CMbnSinks::OnDisconnectComplete(Ptr<Connection> newConnection, ULONG /*requestID*/,
                                        HRESULT /*status*/) {
  // Same reading as OnConnectComplete: the state is read back, traced, and no event is set.
  keep(newConnection);
  if (!newConnection)
    return S_OK;
  MBN_ACTIVATION_STATE state = MBN_ACTIVATION_STATE_NONE;
  std::wstring profile;
  if (FAILED(newConnection->GetConnectionState(state, profile)))
    return S_OK;
  switch (state) {
    case MBN_ACTIVATION_STATE_ACTIVATED:
      WriteTraceLine("CMbnSinks::OnDisconnectComplete :    *****Received OnDisconnectComplete Event -> ACTIVATED \n"); break;
    case MBN_ACTIVATION_STATE_ACTIVATING:
      WriteTraceLine("CMbnSinks::OnDisconnectComplete :    *****Received OnDisconnectComplete Event -> ACTIVATING \n"); break;
    case MBN_ACTIVATION_STATE_DEACTIVATED:
      WriteTraceLine("CMbnSinks::OnDisconnectComplete :    *****Received OnDisconnectComplete Event -> DEACTIVATED \n"); break;
    case MBN_ACTIVATION_STATE_DEACTIVATING:
      WriteTraceLine("CMbnSinks::OnDisconnectComplete :    *****Received OnDisconnectComplete Event -> DEACTIVATING \n"); break;
    default:
      WriteTraceLine("CMbnSinks::OnDisconnectComplete :    *****Received OnDisconnectComplete Event -> NONE \n"); break;
  }
  return S_OK;
}

HRESULT CMbnSinks::OnConnectStateChange(Ptr<Connection> newConnection) {
  keep(newConnection);
  if (!newConnection)
    return S_OK;
  MBN_ACTIVATION_STATE state = MBN_ACTIVATION_STATE_NONE;
  std::wstring profile;
  // A failed read returns before g_Event_ConnectStateChange, so a waiter wakes only when the new
  // state could be read.
  if (FAILED(newConnection->GetConnectionState(state, profile)))
    return S_OK;
  switch (state) {
    case MBN_ACTIVATION_STATE_ACTIVATED:
      WriteTraceLine("CMbnSinks::OnConnectStateChange :    *****Received OnConnectStateChange Event -> MBN_ACTIVATION_STATE_ACTIVATED\n"); break;
    case MBN_ACTIVATION_STATE_ACTIVATING:
      WriteTraceLine("CMbnSinks::OnConnectStateChange :    *****Received OnConnectStateChange Event -> MBN_ACTIVATION_STATE_ACTIVATING\n"); break;
    case MBN_ACTIVATION_STATE_DEACTIVATED:
      WriteTraceLine("CMbnSinks::OnConnectStateChange :    *****Received OnConnectStateChange Event -> MBN_ACTIVATION_STATE_DEACTIVATED\n"); break;
    case MBN_ACTIVATION_STATE_DEACTIVATING:
      WriteTraceLine("CMbnSinks::OnConnectStateChange :    *****Received OnConnectStateChange Event -> MBN_ACTIVATION_STATE_DEACTIVATING\n"); break;
    default:
      WriteTraceLine("CMbnSinks::OnConnectStateChange :    *****Received OnConnectStateChange Event -> MBN_ACTIVATION_STATE_NONE\n"); break;
  }
  g_Event_ConnectStateChange.set();
  return S_OK;
}

// The connection is kept and the call is only traced; nothing else reacts to voice-call changes
// here.
HRESULT CMbnSinks::OnVoiceCallStateChange(Ptr<Connection> newConnection) {
  keep(newConnection);
  WriteTraceLine("CMbnSinks::OnVoiceCallStateChange :    *****Received OnVoiceCallStateChange Event\n");
  return S_OK;
}
