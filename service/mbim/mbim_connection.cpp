// The connection to the modem's Mobile Broadband interface: the layer's start and teardown,
// connecting (subscriptions, sub-objects, the reboot-indicate session), disconnecting, and the
// connection check other parts of the service call before modem work.
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "os/clock.h"
#include "os/system_error.h"
#include "service/mbim/command_session_table.h"
#include "service/mbim/completion_record.h"
#include "service/mbim/device_service_id.h"
#include "service/mbim/mbim_events.h"
#include "service/mbim/mbim_exports.h"
#include "service/mbim/mbim_layer.h"
#include "service/mbim/mbn_sinks.h"
#include "service/monitor/device_monitor.h"
#include "service/worker/tracing.h"

using os::mbn::EventKind;

namespace {

// Interface IDs are kept to 63 characters plus a terminator.
constexpr std::size_t kInterfaceIdChars = 63;

unsigned hex(HRESULT hr) { return static_cast<unsigned>(hr); }

// A null pointer gives an empty ID; longer text is cut to 63 characters.
std::wstring boundedId(const wchar_t* text) {
  wchar_t buffer[kInterfaceIdChars + 1];
  CopyBoundedWide(buffer, kInterfaceIdChars + 1, text);
  return buffer;
}

// A failed step that left no failing HRESULT (an object missing after a successful call)
// still means "not connected".
HRESULT notConnected(HRESULT hr) { return FAILED(hr) ? hr : E_POINTER; }

// Names the stage at which subscribe stopped, so each caller can log its own message for that
// stage.
enum class Step { Ok, Find, SinkQuery, PointMissing, Advise };
struct Outcome {
  Step step;
  HRESULT hr;
};

// Subscribes the sink to one event interface of a container, unless that subscription is
// already made (a retry after a partial connect never subscribes twice).
Outcome subscribe(os::mbn::ConnectionPointContainer& container, EventKind kind,
                  const std::shared_ptr<CMbnSinks>& sink, MbnSubscription& subscription) {
  // An active subscription returns Ok without calling the container or the sink.
  if (subscription.active())
    return {Step::Ok, S_OK};
  std::shared_ptr<os::mbn::ConnectionPoint> point;
  HRESULT hr = container.FindConnectionPoint(kind, point);
  if (FAILED(hr))
    return {Step::Find, hr};
  void* face = nullptr;
  hr = sink->queryEvents(kind, &face);
  if (FAILED(hr))
    return {Step::SinkQuery, hr};
  sink->Release();  // the query's reference; Advise keeps its own
  // Checked after the sink query, so PointMissing carries a succeeding hr, which notConnected
  // turns into E_POINTER.
  if (!point)
    return {Step::PointMissing, hr};
  DWORD cookie = 0;
  hr = point->Advise(sink, cookie);
  if (FAILED(hr))
    return {Step::Advise, hr};
  // Stored only after Advise succeeded, so any failure leaves the subscription inactive and a
  // retry starts it again.
  subscription.point = std::move(point);
  subscription.cookie = cookie;
  return {Step::Ok, hr};
}

// Takes a subscription out of the state and undoes it. S_OK when there was none.
HRESULT unsubscribe(MbnSubscription& subscription, bool& made) {
  if (!subscription.active())
    return S_OK;
  // Moved out and reset before Unadvise, so the state reads as not subscribed even when Unadvise
  // fails; made tells the caller that an Unadvise was tried.
  MbnSubscription taken = std::move(subscription);
  subscription = MbnSubscription{};
  made = true;
  return taken.point->Unadvise(taken.cookie);
}

// Steps 5 to 7 of a connect: every subscription in its order, and the device-services
// context. True when all were made; otherwise `hr` is the result to report.
bool subscribeAll(const std::shared_ptr<CMbnSinks>& sink, const std::wstring& interfaceId,
                  HRESULT& hr) {
  MbimLayerState& state = g_MbimLayer();
  std::shared_ptr<os::mbn::InterfaceManager> interfaceMgr;
  std::shared_ptr<os::mbn::ConnectionManager> connectionMgr;
  std::shared_ptr<os::mbn::DeviceServicesManager> servicesMgr;
  {
    // The managers are copied under the state lock and then used without it, so calls into them
    // never hold that lock.
    std::lock_guard<std::mutex> guard(state.lock);
    interfaceMgr = state.g_InterfaceMgr;
    connectionMgr = state.g_MbnConnectionMgr;
    servicesMgr = state.g_MbnDeviceServicesManager;
  }
  hr = S_OK;

  // Interface manager: interface, registration, signal and radio events.
  if (!interfaceMgr) {
    WriteTraceLine("ConnectInterface :  g_InterfaceMgr is NULL\n");
    return false;
  }
  // The order is interface, registration, signal and radio events, then connection-manager and
  // connection events, then the context and its events. A failure stops the connect, but earlier
  // subscriptions stay active, and the next connect skips them.
  Outcome o = subscribe(*interfaceMgr, EventKind::Interface, sink, state.interfaceEvents);
  hr = o.hr;
  switch (o.step) {
    case Step::Ok: break;
    case Step::Find:
      WriteTraceLine("ConnectInterface : IID_IMbnInterfaceEvents FindConnectionPoint FAILED: 0x%X\n", hex(o.hr));
      return false;
    case Step::SinkQuery:
      WriteTraceLine("ConnectInterface : IID_IMbnInterfaceEvents QueryInterface FAILED: 0x%X\n", hex(o.hr));
      return false;
    case Step::PointMissing:
      WriteTraceLine("ConnectInterface :  pInterfaceEventsConnectionPoint is NULL\n");
      return false;
    case Step::Advise:
      WriteTraceLine("ConnectInterface : pInterfaceEventsConnectionPoint Advise FAILED: 0x%X\n", hex(o.hr));
      return false;
  }
  o = subscribe(*interfaceMgr, EventKind::Registration, sink, state.registrationEvents);
  hr = o.hr;
  // For registration only a missing connection point is logged; other failures return quietly with
  // hr set.
  if (o.step == Step::PointMissing)
    WriteTraceLine("ConnectInterface :  pRegistrationEventsConnectionPoint is NULL\n");
  if (o.step != Step::Ok)
    return false;
  o = subscribe(*interfaceMgr, EventKind::Signal, sink, state.signalEvents);
  hr = o.hr;
  if (o.step == Step::SinkQuery)
    WriteTraceLine("ConnectInterface : IID_IMbnSignalEvents QueryInterface FAILED: 0x%X\n", hex(o.hr));
  if (o.step == Step::PointMissing)
    WriteTraceLine("ConnectInterface :  pSignalEventsConnectionPoint is NULL\n");
  if (o.step != Step::Ok)
    return false;
  o = subscribe(*interfaceMgr, EventKind::Radio, sink, state.radioEvents);
  hr = o.hr;
  switch (o.step) {
    case Step::Ok: break;
    case Step::Find:
      WriteTraceLine("ConnectInterface : IID_IMbnRadioEvents FindConnectionPoint FAILED: 0x%X\n", hex(o.hr));
      return false;
    case Step::SinkQuery:
      WriteTraceLine("ConnectInterface : IID_IMbnRadioEvents QueryInterface FAILED: 0x%X\n", hex(o.hr));
      return false;
    case Step::PointMissing:
      WriteTraceLine("ConnectInterface :  pRadioEventsConnectionPoint is NULL\n");
      return false;
    case Step::Advise:
      WriteTraceLine("ConnectInterface : pRadioEventsConnectionPoint Advise FAILED: 0x%X\n", hex(o.hr));
      return false;
  }

  // Connection manager: connection-manager and connection events.
  if (!connectionMgr) {
    WriteTraceLine("ConnectInterface :  g_MbnConnectionMgr is NULL\n");
    return false;
  }
  o = subscribe(*connectionMgr, EventKind::ConnectionManager, sink, state.connectionManagerEvents);
  hr = o.hr;
  switch (o.step) {
    case Step::Ok: break;
    case Step::Find:
      WriteTraceLine("ConnectInterface : IID_IMbnConnectionManagerEvents FindConnectionPoint pcpc FAILED: 0x%X\n",
                     hex(o.hr));
      return false;
    case Step::SinkQuery:
      WriteTraceLine("ConnectInterface : IID_IMbnConnectionManagerEvents QueryInterface g_CMbnSinks FAILED: 0x%X\n",
                     hex(o.hr));
      return false;
    case Step::PointMissing:
      WriteTraceLine("ConnectInterface :  pConnectionManagerEventsConnectionPoint is NULL\n");
      return false;
    case Step::Advise:
      WriteTraceLine("ConnectInterface : pConnectionManagerEventsConnectionPoint Advise FAILED: 0x%X\n", hex(o.hr));
      return false;
  }
  o = subscribe(*connectionMgr, EventKind::Connection, sink, state.connectionEvents);
  hr = o.hr;
  switch (o.step) {
    case Step::Ok: break;
    case Step::Find:
      WriteTraceLine("ConnectInterface : IID_IMbnConnectionEvents FindConnectionPoint FAILED: 0x%X\n", hex(o.hr));
      return false;
    case Step::SinkQuery:
      WriteTraceLine("ConnectInterface : IID_IMbnConnectionEvents QueryInterface g_CMbnSinks FAILED: 0x%X\n",
                     hex(o.hr));
      return false;
    case Step::PointMissing:
      WriteTraceLine("ConnectInterface :  pConnectionEventsConnectionPoint is NULL\n");
      return false;
    case Step::Advise:
      WriteTraceLine("ConnectInterface : pConnectionEventsConnectionPoint Advise FAILED: 0x%X\n", hex(o.hr));
      return false;
  }

  // Device-services manager: the context the command channel uses, and its events.
  if (!servicesMgr) {
    WriteTraceLine("ConnectInterface :  g_MbnDeviceServicesManager is NULL\n");
    return false;
  }
  std::shared_ptr<os::mbn::DeviceServicesContext> context;
  // The context is fetched again for this interface on every connect that gets this far, and it
  // replaces any stored one.
  hr = servicesMgr->GetDeviceServicesContext(interfaceId, context);
  if (FAILED(hr) || !context) {
    hr = notConnected(hr);
    WriteTraceLine("ConnectInterface : g_MbnDeviceServicesManager->GetDeviceServicesContext FAILED: 0x%X\n",
                   hex(hr));
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.g_MbnDeviceServicesContext = context;
  }
  // A new context numbers its requests afresh: answers remembered from the old one must not
  // be taken for the new one's.
  g_CompletionRecord().resetRequestIds();
  // Subscribed only after the new context is stored and the request IDs are reset.
  o = subscribe(*servicesMgr, EventKind::DeviceServices, sink, state.deviceServicesEvents);
  hr = o.hr;
  switch (o.step) {
    case Step::Ok: break;
    case Step::Find:
      WriteTraceLine("ConnectInterface :  IID_IMbnDeviceServicesEvents FindConnectionPoint FAILED: 0x%X\n",
                     hex(o.hr));
      return false;
    case Step::SinkQuery:
      // A failed sink query for these events returns without a log line.
      return false;
    case Step::PointMissing:
      WriteTraceLine("ConnectInterface :  pDeviceServiceEventsConnectionPoint is NULL\n");
      return false;
    case Step::Advise:
      WriteTraceLine("ConnectInterface :  pDeviceServiceEventsConnectionPoint Advise FAILED: 0x%X\n", hex(o.hr));
      return false;
  }
  return true;
}

}  // namespace

// ---- State ----

std::atomic<bool> g_bMbimInitialized{false};
// Set by teardown and cleared by the next start; the connection check and the arrival callback do
// nothing while it is set.
std::atomic<bool> g_bMbimTornDown{false};
// Set only at the end of a successful ConnectInterface and cleared by CleanUpGlobalValues.
std::atomic<BOOL> bInterfaceConnected{0};

MbimLayerState& g_MbimLayer() {
  // Never destroyed: callbacks may still run while the process exits.
  static MbimLayerState* state = new MbimLayerState();
  return *state;
}

// Recursive because holders re-enter on the same thread: ConnectMBIMInterface calls
// ConnectInterface, and the connection check and the arrival callback call DisconnectInterface.
std::recursive_mutex& g_MbimLayerLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex();
  return *lock;
}

// Each accessor returns a copy taken under the state lock, so the caller keeps the object alive
// after a disconnection clears the field.
std::shared_ptr<os::mbn::DeviceServicesContext> CurrentDeviceServicesContext() {
  std::lock_guard<std::mutex> guard(g_MbimLayer().lock);
  return g_MbimLayer().g_MbnDeviceServicesContext;
}

std::shared_ptr<os::mbn::Interface> CurrentMbnInterface() {
  std::lock_guard<std::mutex> guard(g_MbimLayer().lock);
  return g_MbimLayer().g_MbnInterface;
}

std::shared_ptr<CMbnSinks> CurrentSink() {
  std::lock_guard<std::mutex> guard(g_MbimLayer().lock);
  return g_MbimLayer().g_CMbnSinks;
}

std::wstring DetectedInterfaceId() {
  std::lock_guard<std::mutex> guard(g_MbimLayer().lock);
  return g_MbimLayer().detectedInterfaceId;
}

std::wstring ConnectedInterfaceId() {
  std::lock_guard<std::mutex> guard(g_MbimLayer().lock);
  return g_MbimLayer().connectedInterfaceId;
}

// ---- Start and teardown ----

HRESULT InitRegisterMBIMInterface() {
  std::lock_guard<std::recursive_mutex> layer(g_MbimLayerLock());
  if (g_bMbimInitialized.load()) {
    WriteTraceLine("InitRegisterMBIMInterface : bInitialied is already TRUE\n");
    return S_OK;
  }
  // Starting clears the torn-down flag, so checks and callbacks act again.
  g_bMbimTornDown.store(false);
  MbimLayerState& state = g_MbimLayer();
  // Teardown takes the sink out of the state, so a start after teardown makes a new one, while a
  // retry after a failed start reuses the sink it made.
  std::shared_ptr<CMbnSinks> sink = CurrentSink();
  if (!sink) {
    sink = std::make_shared<CMbnSinks>();
    sink->setAddRemoveCallback(&InterfaceAddRemoveEventCallback);
    std::lock_guard<std::mutex> guard(state.lock);
    state.g_CMbnSinks = sink;
  }
  // Cleared on every start attempt that gets past the already-initialised check.
  g_CommandSessionTable().clear();
  os::mbn::initializeApartment();

  // A failed start keeps what it made and is not recorded as done: the next call makes only
  // what is still missing.
  std::shared_ptr<os::mbn::InterfaceManager> interfaceMgr;
  std::shared_ptr<os::mbn::ConnectionManager> connectionMgr;
  std::shared_ptr<os::mbn::ConnectionProfileManager> profileMgr;
  std::shared_ptr<os::mbn::DeviceServicesManager> servicesMgr;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    interfaceMgr = state.g_InterfaceMgr;
    connectionMgr = state.g_MbnConnectionMgr;
    profileMgr = state.connectionProfileMgr;
    servicesMgr = state.g_MbnDeviceServicesManager;
  }
  // Each manager is created only when missing, so a retry creates only what failed before.
  HRESULT interfaceHr = interfaceMgr ? S_OK : os::mbn::createInterfaceManager(interfaceMgr);
  HRESULT connectionHr = connectionMgr ? S_OK : os::mbn::createConnectionManager(connectionMgr);
  HRESULT profileHr = profileMgr ? S_OK : os::mbn::createConnectionProfileManager(profileMgr);
  HRESULT servicesHr = servicesMgr ? S_OK : os::mbn::createDeviceServicesManager(servicesMgr);
  {
    std::lock_guard<std::mutex> guard(state.lock);
    // Stored even when creation failed, which leaves that field empty for the next attempt.
    state.g_InterfaceMgr = interfaceMgr;
    state.g_MbnConnectionMgr = connectionMgr;
    state.connectionProfileMgr = profileMgr;
    state.g_MbnDeviceServicesManager = servicesMgr;
  }

  HRESULT result = S_OK;
  // Failures are reported by priority: device-services manager, then interface manager, then the
  // manager-events subscription, and only then the connection or profile manager. For example,
  // when both of the last two fail, connectionHr is returned.
  if (FAILED(servicesHr) || !servicesMgr) {
    result = notConnected(servicesHr);
  } else if (FAILED(interfaceHr) || !interfaceMgr) {
    result = notConnected(interfaceHr);
  } else {
    const Outcome o =
        subscribe(*interfaceMgr, EventKind::InterfaceManager, sink, state.interfaceManagerEvents);
    result = o.step == Step::Ok ? o.hr : notConnected(o.hr);
  }
  if (SUCCEEDED(result) && (FAILED(connectionHr) || FAILED(profileHr)))
    result = FAILED(connectionHr) ? connectionHr : profileHr;
  if (SUCCEEDED(result))
    g_bMbimInitialized.store(true);
  return result;
}

void DeInitRegisterMBIMInterface() {
  MbimLayerState& state = g_MbimLayer();
  MbnSubscription managerSubscription;
  {
    std::lock_guard<std::recursive_mutex> layer(g_MbimLayerLock());
    g_bMbimTornDown.store(true);
    // Listed sessions are closed while the context still exists, because CloseCommandSession needs
    // it to reach the services.
    if (bInterfaceConnected.load()) {
      WriteTraceLine("DeInitRegisterMBIMInterface : Closing Open Sessions\n");
      for (std::wstring& service : g_CommandSessionTable().openSessions())
        CloseCommandSession(service.data());
    }
    // Taken out under the layer lock so that the Unadvise below can run without it.
    managerSubscription = std::move(state.interfaceManagerEvents);
    state.interfaceManagerEvents = MbnSubscription{};
  }
  // Outside the layer lock: Unadvise waits for a running arrival or removal callback, which
  // itself takes the layer lock. Once it returns no such callback runs any more, so nothing
  // below is undone by an arrival that finishes late.
  if (managerSubscription.active())
    managerSubscription.point->Unadvise(managerSubscription.cookie);

  std::lock_guard<std::recursive_mutex> layer(g_MbimLayerLock());
  std::shared_ptr<CMbnSinks> sink = CurrentSink();
  // Any active subscription means a connect got at least part of the way.
  const bool anySubscription =
      state.interfaceEvents.active() || state.registrationEvents.active() ||
      state.signalEvents.active() || state.radioEvents.active() ||
      state.connectionManagerEvents.active() || state.connectionEvents.active() ||
      state.deviceServicesEvents.active();
  if (bInterfaceConnected.load()) {
    if (sink)
      sink->Release();
    WriteTraceLine("DeInitRegisterMBIMInterface : DisconnectInterface()\n");
    DisconnectInterface();
  } else if (anySubscription) {
    // A connect that stopped half-way left subscriptions: they go before the sink does.
    DisconnectInterface();
  }

  // The references are moved here so that their destructors run when the function ends, after the
  // state lock is released.
  std::shared_ptr<void> keep[6];  // released after the state lock is dropped
  {
    std::lock_guard<std::mutex> guard(state.lock);
    keep[0] = std::move(state.g_CMbnSinks);
    keep[1] = std::move(state.g_MbnConnectionMgr);
    keep[2] = std::move(state.connectionProfileMgr);
    keep[3] = std::move(state.g_MbnDeviceServicesContext);
    keep[4] = std::move(state.g_MbnDeviceServicesManager);
    keep[5] = std::move(state.g_InterfaceMgr);
    state.g_CMbnSinks = nullptr;
    state.g_MbnConnectionMgr = nullptr;
    state.connectionProfileMgr = nullptr;
    state.g_MbnDeviceServicesContext = nullptr;
    state.g_MbnDeviceServicesManager = nullptr;
    state.g_InterfaceMgr = nullptr;
  }
  // The apartment is uninitialised only when a start completed.
  if (g_bMbimInitialized.load())
    os::mbn::uninitializeApartment();
  g_bMbimInitialized.store(false);
}

// ---- Detection and connection ----

HRESULT ConnectMBIMInterface() {
  std::lock_guard<std::recursive_mutex> layer(g_MbimLayerLock());
  WriteTraceLine("ConnectMBIMInterface : ++\n");
  // Any detection failure becomes E_FAIL, and no connect is tried.
  if (FAILED(DetectMbInterface())) {
    WriteTraceLine("ConnectMBIMInterface : --\n");
    return E_FAIL;
  }
  // Copied so that ConnectInterface gets a writable buffer.
  std::wstring id = DetectedInterfaceId();
  return ConnectInterface(id.data());
}

long ConnectInterface(wchar_t* interfaceId) {
  std::lock_guard<std::recursive_mutex> layer(g_MbimLayerLock());
  // Once connected, a call returns S_OK at once without checking anything.
  if (bInterfaceConnected.load()) {
    WriteTraceLine("ConnectInterface : bInterfaceConnected is already TRUE\n");
    return S_OK;
  }
  const std::wstring id = boundedId(interfaceId);
  MbimLayerState& state = g_MbimLayer();

  // RPC_E_CHANGED_MODE is tolerated, and the connect goes on.
  HRESULT hr = CreateGlobalEvent();
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) {
    WriteTraceLine("ConnectInterface : CreateGlobalEvent FAILED: 0x%X\n", hex(hr));
    return hr;
  }

  std::shared_ptr<CMbnSinks> sink = CurrentSink();
  // Without a sink no subscription is made and no context is fetched, and the connect goes on with
  // the interface objects only.
  if (!sink) {
    WriteTraceLine("ConnectInterface : g_CMbnSinks is FALSE\n");
  } else {
    os::sleepMs(50);
    sink->setInterfaceId(id.c_str());
    // On failure the subscriptions made so far stay; CheckMbimInterfaceConnected then calls
    // DisconnectInterface, which undoes them.
    if (!subscribeAll(sink, id, hr))
      return notConnected(hr);
  }

  // A stored interface object is reused; otherwise it is fetched once by ID and stored.
  std::shared_ptr<os::mbn::Interface> mbnInterface = CurrentMbnInterface();
  if (!mbnInterface) {
    std::shared_ptr<os::mbn::InterfaceManager> interfaceMgr;
    {
      std::lock_guard<std::mutex> guard(state.lock);
      interfaceMgr = state.g_InterfaceMgr;
    }
    if (!interfaceMgr) {
      WriteTraceLine("ConnectInterface :  g_InterfaceMgr is NULL\n");
      return E_POINTER;
    }
    hr = interfaceMgr->GetInterface(id, mbnInterface);
    if (FAILED(hr)) {
      WriteTraceLine("ConnectInterface :  g_InterfaceMgr->GetInterface FAILED: %x\n",
                     static_cast<unsigned>(os::lastError()));
      return hr;
    }
    if (!mbnInterface) {
      WriteTraceLine("ConnectInterface :  g_MbnInterface is NULL\n");
      return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(state.lock);
    state.g_MbnInterface = mbnInterface;
  }

  std::shared_ptr<os::mbn::Signal> signal;
  std::shared_ptr<os::mbn::Registration> registration;
  std::shared_ptr<os::mbn::Radio> radio;
  // All three sub-objects must exist, and they are stored together only after every query
  // succeeded.
  hr = mbnInterface->QuerySignal(signal);
  if (FAILED(hr) || !signal)
    return notConnected(hr);
  hr = mbnInterface->QueryRegistration(registration);
  if (FAILED(hr) || !registration)
    return notConnected(hr);
  hr = mbnInterface->QueryRadio(radio);
  if (FAILED(hr) || !radio)
    return notConnected(hr);
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.signal = signal;
    state.g_MbnRegistration = registration;
    state.radio = radio;
    state.connectedInterfaceId = id;
  }

  // The reboot-indicate service's notifications (NVM sync, thermal shut-down) need its session.
  std::wstring rebootService = kRebootIndicateServiceId;
  // The result is not checked, so the connect succeeds even when this session does not open;
  // without a context the open simply returns 50.
  OpenCommandSession(rebootService.data());

  // Set last, so every earlier return leaves the layer not connected.
  bInterfaceConnected.store(1);
  return S_OK;
}

long DisconnectInterface() {
  std::lock_guard<std::recursive_mutex> layer(g_MbimLayerLock());
  try {
    WriteTraceLine("DisconnectInterface : DisconnectInterface()\n");
    MbimLayerState& state = g_MbimLayer();
    // The result is that of the last Unadvise made (S_OK when none was).
    HRESULT result = S_OK;
    // Unsubscribes in a fixed order, device-services events first and signal events last.
    for (MbnSubscription* subscription :
         {&state.deviceServicesEvents, &state.registrationEvents, &state.radioEvents,
          &state.connectionEvents, &state.connectionManagerEvents, &state.interfaceEvents,
          &state.signalEvents}) {
      bool made = false;
      const HRESULT hr = unsubscribe(*subscription, made);
      if (made)
        result = hr;
    }
    if (std::shared_ptr<CMbnSinks> sink = CurrentSink())
      sink->Release();
    // Events go first; then the connected flag, the sub-objects and the context are cleared.
    CleanUpAllEvents();
    CleanUpGlobalValues();
    return result;
  } catch (const std::runtime_error& e) {
    WriteTraceLine("DisconnectInterface : %s: Catch runtime_error: %s\n", "DisconnectInterface", e.what());
  } catch (const std::exception& e) {
    WriteTraceLine("DisconnectInterface : %s: Catch exception: %s\n", "DisconnectInterface", e.what());
  } catch (...) {
    WriteTraceLine("DisconnectInterface : %s: Catch unknown exception\n", "DisconnectInterface");
  }
  // Reached only when something threw; the cleanup steps after the throw were skipped.
  return E_FAIL;
}

void CleanUpGlobalValues() {
  WriteTraceLine("CleanUpGlobalValues : CleanUpGlobalValues()\n");
  // Dropped before the objects, so a concurrent check that reads the flag sees the layer as not
  // connected.
  bInterfaceConnected.store(0);
  MbimLayerState& state = g_MbimLayer();
  std::shared_ptr<void> keep[6];  // released after the state lock is dropped
  {
    std::lock_guard<std::mutex> guard(state.lock);
    keep[0] = std::move(state.g_MbnInterface);
    keep[1] = std::move(state.radio);
    keep[2] = std::move(state.g_MbnRegistration);
    keep[3] = std::move(state.signal);
    keep[4] = std::move(state.connection);
    // Without a context the command channel returns 50 until the next connect stores a new one.
    keep[5] = std::move(state.g_MbnDeviceServicesContext);
    state.g_MbnInterface = nullptr;
    state.radio = nullptr;
    state.g_MbnRegistration = nullptr;
    state.signal = nullptr;
    state.connection = nullptr;
    state.g_MbnDeviceServicesContext = nullptr;
  }
  // Statuses only; request IDs are reset by the next connect.
  g_CompletionRecord().resetStatuses();
}

int CheckMbimInterfaceConnected() {
  std::lock_guard<std::recursive_mutex> layer(g_MbimLayerLock());
  if (g_bMbimTornDown.load())
    return 0;  // torn down: no connecting until the next start
  // The adapter is checked on every call, even while the layer is connected.
  if (!DeviceMonitor::IsVexelNetAdapterPresent()) {
    WriteTraceLine("CheckMbimInterfaceConnected : VEXEL_WWAN_NETADAPTER is not available.\n");
    return 0;
  }
  if (bInterfaceConnected.load())
    return 1;
  // Each call while not connected tries a full connect, and a failed one is disconnected
  // completely so that the next try starts with no subscriptions.
  const HRESULT hr = ConnectMBIMInterface();
  if (hr != S_OK) {
    WriteTraceLine("CheckMbimInterfaceConnected : ConnectMBIMInterface FAILED with 0x%X\n", hex(hr));
    DisconnectInterface();
  }
  // Any result of ConnectMBIMInterface other than S_OK ends here with 0, because the flag is
  // cleared again.
  return bInterfaceConnected.load() ? 1 : 0;
}

void InterfaceAddRemoveEventCallback(const std::shared_ptr<os::mbn::Interface>& /*mbnInterface*/,
                                     int arrived) {
  std::lock_guard<std::recursive_mutex> layer(g_MbimLayerLock());
  if (g_bMbimTornDown.load())
    return;  // an arrival or removal that raced the teardown changes nothing
  if (arrived != 0) {
    // The connect runs with whatever ID detection left, whatever detection returned.
    DetectMbInterface();
    WriteTraceLine("InterfaceAddRemoveEventCallback : ConnectInterface()\n");
    std::wstring id = DetectedInterfaceId();
    ConnectInterface(id.data());
    WriteTraceLine("InterfaceAddRemoveEventCallback : Reopen Sessions\n");
  } else {
    WriteTraceLine("InterfaceAddRemoveEventCallback : Invalidate Open Sessions\n");
    // Open entries are freed before the disconnection; closed entries stay valid and can be reused
    // when the service is opened again.
    g_CommandSessionTable().invalidateOpen();
    WriteTraceLine("InterfaceAddRemoveEventCallback : DisconnectInterface()\n");
    DisconnectInterface();
  }
}
