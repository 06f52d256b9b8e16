#pragma once
// interface settled
//
// The Mobile Broadband interface: the modem's interfaces, their registration, radio, signal and
// connection, the device-services context with its command sessions, and subscriptions to the
// eight event interfaces through connection points with cookies. It is shaped after the
// Windows Mobile Broadband API so the Windows backend maps onto it one to one:
//
//   IMbnInterfaceManager          -> InterfaceManager        (a ConnectionPointContainer)
//   IMbnInterface                 -> Interface
//   IMbnRegistration / IMbnRadio / IMbnSignal (QueryInterface on the interface)
//                                 -> Registration / Radio / Signal (Interface::Query*)
//   IMbnConnectionManager         -> ConnectionManager       (a ConnectionPointContainer)
//   IMbnConnection                -> Connection
//   IMbnConnectionProfileManager  -> ConnectionProfileManager
//   IMbnDeviceServicesManager     -> DeviceServicesManager   (a ConnectionPointContainer)
//   IMbnDeviceServicesContext     -> DeviceServicesContext
//   IMbnDeviceService             -> DeviceService
//   IConnectionPoint              -> ConnectionPoint (Advise / Unadvise with a cookie)
//   IMbn*Events                   -> the eight *Events classes, methods in the API's order
//   IUnknown of a sink            -> EventSink (queryEvents answers like QueryInterface)
//   CoCreateInstance(CLSID_Mbn*)  -> create*Manager through the process-wide Backend
//
// A std::shared_ptr stands for a COM reference. BSTRs are std::wstring, SAFEARRAYs of bytes are
// spans or vectors of bytes (an empty one stands for a null SAFEARRAY). Results are HRESULTs;
// methods that answer later return S_OK or E_PENDING with a request ID, and the answer arrives
// on the matching event interface with that request ID.
//
// Callbacks run on the backend's dispatcher threads, never on a thread that reads the device:
// arrival and removal on one, indications (state changes, device-service notifications) on a
// second, completions on a third, each in order. So an arrival or indication callback may call
// back into these objects and wait for a completion (as the service's arrival handler does);
// a completion callback must not wait for another completion. As with COM, Unadvise stops new
// callbacks of that subscription at once; one already running holds its own reference to the
// sink and may still finish after Unadvise returned.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "common/win32_types.h"
#include "os/machine_state.h"

namespace os::mbn {

using ULONG = std::uint32_t;
using Bytes = std::vector<BYTE>;

// Results of the Mobile Broadband API (mbnapi.h).
inline constexpr HRESULT E_MBN_CONTEXT_NOT_ACTIVATED = static_cast<HRESULT>(0x80548201);
inline constexpr HRESULT E_MBN_BAD_SIM = static_cast<HRESULT>(0x80548202);
inline constexpr HRESULT E_MBN_DATA_CLASS_NOT_AVAILABLE = static_cast<HRESULT>(0x80548203);
inline constexpr HRESULT E_MBN_INVALID_ACCESS_STRING = static_cast<HRESULT>(0x80548204);
inline constexpr HRESULT E_MBN_MAX_ACTIVATED_CONTEXTS = static_cast<HRESULT>(0x80548205);
inline constexpr HRESULT E_MBN_PACKET_SVC_DETACHED = static_cast<HRESULT>(0x80548206);
inline constexpr HRESULT E_MBN_PROVIDER_NOT_VISIBLE = static_cast<HRESULT>(0x80548207);
inline constexpr HRESULT E_MBN_RADIO_POWER_OFF = static_cast<HRESULT>(0x80548208);
inline constexpr HRESULT E_MBN_SERVICE_NOT_ACTIVATED = static_cast<HRESULT>(0x80548209);
inline constexpr HRESULT E_MBN_SIM_NOT_INSERTED = static_cast<HRESULT>(0x8054820A);
inline constexpr HRESULT E_MBN_VOICE_CALL_IN_PROGRESS = static_cast<HRESULT>(0x8054820B);
inline constexpr HRESULT E_MBN_INVALID_CACHE = static_cast<HRESULT>(0x8054820C);
inline constexpr HRESULT E_MBN_NOT_REGISTERED = static_cast<HRESULT>(0x8054820D);
inline constexpr HRESULT E_MBN_PROVIDERS_NOT_FOUND = static_cast<HRESULT>(0x8054820E);
inline constexpr HRESULT E_MBN_PIN_NOT_SUPPORTED = static_cast<HRESULT>(0x8054820F);
inline constexpr HRESULT E_MBN_PIN_REQUIRED = static_cast<HRESULT>(0x80548210);
inline constexpr HRESULT E_MBN_PIN_DISABLED = static_cast<HRESULT>(0x80548211);
inline constexpr HRESULT E_MBN_FAILURE = static_cast<HRESULT>(0x80548212);

// ---- Enumerations and records (values as the Windows API numbers them) ----

enum MBN_READY_STATE : ULONG {
  MBN_READY_STATE_OFF = 0,
  MBN_READY_STATE_INITIALIZED = 1,
  MBN_READY_STATE_SIM_NOT_INSERTED = 2,
  MBN_READY_STATE_BAD_SIM = 3,
  MBN_READY_STATE_FAILURE = 4,
  MBN_READY_STATE_NOT_ACTIVATED = 5,
  MBN_READY_STATE_DEVICE_LOCKED = 6,
  MBN_READY_STATE_DEVICE_BLOCKED = 7,
  MBN_READY_STATE_NO_ESIM_PROFILE = 8,
};

enum MBN_REGISTER_STATE : ULONG {
  MBN_REGISTER_STATE_NONE = 0,
  MBN_REGISTER_STATE_DEREGISTERED = 1,
  MBN_REGISTER_STATE_SEARCHING = 2,
  MBN_REGISTER_STATE_HOME = 3,
  MBN_REGISTER_STATE_ROAMING = 4,
  MBN_REGISTER_STATE_PARTNER = 5,
  MBN_REGISTER_STATE_DENIED = 6,
};

enum MBN_REGISTER_MODE : ULONG {
  MBN_REGISTER_MODE_NONE = 0,
  MBN_REGISTER_MODE_AUTOMATIC = 1,
  MBN_REGISTER_MODE_MANUAL = 2,
};

enum MBN_RADIO : ULONG {
  MBN_RADIO_OFF = 0,
  MBN_RADIO_ON = 1,
};

enum MBN_ACTIVATION_STATE : ULONG {
  MBN_ACTIVATION_STATE_NONE = 0,
  MBN_ACTIVATION_STATE_ACTIVATED = 1,
  MBN_ACTIVATION_STATE_ACTIVATING = 2,
  MBN_ACTIVATION_STATE_DEACTIVATED = 3,
  MBN_ACTIVATION_STATE_DEACTIVATING = 4,
};

enum MBN_CELLULAR_CLASS : ULONG {
  MBN_CELLULAR_CLASS_NONE = 0,
  MBN_CELLULAR_CLASS_GSM = 1,
  MBN_CELLULAR_CLASS_CDMA = 2,
};

enum MBN_VOICE_CLASS : ULONG {
  MBN_VOICE_CLASS_NONE = 0,
  MBN_VOICE_CLASS_NO_VOICE = 1,
  MBN_VOICE_CLASS_SEPARATE_VOICE_DATA = 2,
  MBN_VOICE_CLASS_SIMULTANEOUS_VOICE_DATA = 3,
};

enum MBN_DEVICE_SERVICES_INTERFACE_STATE : ULONG {
  MBN_DEVICE_SERVICES_CAPABLE_INTERFACE_ARRIVAL = 0,
  MBN_DEVICE_SERVICES_CAPABLE_INTERFACE_REMOVAL = 1,
};

// MBN_INTERFACE_CAPS; the BSTR fields are wide strings.
struct MBN_INTERFACE_CAPS {
  MBN_CELLULAR_CLASS cellularClass = MBN_CELLULAR_CLASS_NONE;
  MBN_VOICE_CLASS voiceClass = MBN_VOICE_CLASS_NONE;
  ULONG dataClass = 0;
  std::wstring customDataClass;
  ULONG gsmBandClass = 0;
  ULONG cdmaBandClass = 0;
  std::wstring customBandClass;
  ULONG smsCaps = 0;
  ULONG controlCaps = 0;
  std::wstring deviceID;  // the IMEI on a GSM device
  std::wstring manufacturer;
  std::wstring model;
  std::wstring firmwareInfo;
};

// MBN_PROVIDER.
struct MBN_PROVIDER {
  std::wstring providerID;  // MCC and MNC, 5 or 6 digits
  ULONG providerState = 0;
  std::wstring providerName;
  ULONG dataClass = 0;
};

// What IMbnSubscriberInformation offers.
struct MBN_SUBSCRIBER_INFORMATION {
  std::wstring subscriberID;  // the IMSI
  std::wstring simIccID;
  std::vector<std::wstring> telephoneNumbers;
};

// MBN_DEVICE_SERVICE: one entry of DeviceServicesContext::EnumerateDeviceServices.
struct MBN_DEVICE_SERVICE {
  std::wstring deviceServiceID;  // braced GUID, upper case
  bool dataWriteSupported = false;
  bool dataReadSupported = false;
};

// ---- Interface IDs ----

// IIDFromString: a braced GUID in either case; E_INVALIDARG for anything else.
HRESULT IIDFromString(const std::wstring& text, Guid& out);
// StringFromIID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case digits.
HRESULT StringFromIID(const Guid& iid, std::wstring& out);
// Device-service and interface IDs compare without regard to case.
bool sameId(const std::wstring& a, const std::wstring& b);

// ---- Objects ----

class Connection;

class Registration {
 public:
  virtual ~Registration() = default;
  virtual HRESULT GetRegisterState(MBN_REGISTER_STATE& state) = 0;
  virtual HRESULT GetRegisterMode(MBN_REGISTER_MODE& mode) = 0;
  virtual HRESULT GetProviderID(std::wstring& providerID) = 0;
  virtual HRESULT GetProviderName(std::wstring& providerName) = 0;
  virtual HRESULT GetRoamingText(std::wstring& roamingText) = 0;
  virtual HRESULT GetAvailableDataClasses(ULONG& dataClasses) = 0;
  virtual HRESULT GetCurrentDataClass(ULONG& dataClass) = 0;
  virtual HRESULT GetRegistrationNetworkError(ULONG& networkError) = 0;
  virtual HRESULT GetPacketAttachNetworkError(ULONG& networkError) = 0;
  virtual HRESULT SetRegisterMode(MBN_REGISTER_MODE mode, const std::wstring& providerID,
                                  ULONG dataClass, ULONG& requestID) = 0;
};

class Radio {
 public:
  virtual ~Radio() = default;
  virtual HRESULT SoftwareRadioState(MBN_RADIO& state) = 0;  // get_SoftwareRadioState
  virtual HRESULT HardwareRadioState(MBN_RADIO& state) = 0;  // get_HardwareRadioState
  // Answered by RadioEvents::OnSetSoftwareRadioStateComplete with the same request ID.
  virtual HRESULT SetSoftwareRadioState(MBN_RADIO state, ULONG& requestID) = 0;
};

class Signal {
 public:
  virtual ~Signal() = default;
  virtual HRESULT GetSignalStrength(ULONG& strength) = 0;
  virtual HRESULT GetSignalError(ULONG& error) = 0;
};

class Interface {
 public:
  virtual ~Interface() = default;
  // get_InterfaceID: the braced upper-case GUID. Still answers after the interface left.
  virtual HRESULT InterfaceID(std::wstring& interfaceID) const = 0;
  virtual HRESULT GetInterfaceCapability(MBN_INTERFACE_CAPS& caps) = 0;
  virtual HRESULT GetSubscriberInformation(MBN_SUBSCRIBER_INFORMATION& info) = 0;
  virtual HRESULT GetReadyState(MBN_READY_STATE& state) = 0;
  virtual HRESULT InEmergencyMode(bool& emergencyMode) = 0;
  virtual HRESULT GetHomeProvider(MBN_PROVIDER& provider) = 0;
  virtual HRESULT GetConnection(std::shared_ptr<Connection>& connection) = 0;
  // QueryInterface for the interface's other faces: E_NOINTERFACE when it has none.
  virtual HRESULT QueryRegistration(std::shared_ptr<Registration>& registration) = 0;
  virtual HRESULT QueryRadio(std::shared_ptr<Radio>& radio) = 0;
  virtual HRESULT QuerySignal(std::shared_ptr<Signal>& signal) = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual HRESULT ConnectionID(std::wstring& connectionID) const = 0;
  virtual HRESULT InterfaceID(std::wstring& interfaceID) const = 0;
  // The activation state and the profile name of the connection.
  virtual HRESULT GetConnectionState(MBN_ACTIVATION_STATE& state, std::wstring& profileName) = 0;
};

class DeviceService {
 public:
  virtual ~DeviceService() = default;
  virtual HRESULT DeviceServiceID(std::wstring& deviceServiceID) const = 0;
  virtual HRESULT IsCommandSessionOpen(bool& open) = 0;
  // Answered by DeviceServicesEvents::OnOpen/OnCloseCommandSessionComplete.
  virtual HRESULT OpenCommandSession(ULONG& requestID) = 0;
  virtual HRESULT CloseCommandSession(ULONG& requestID) = 0;
  // Answered by DeviceServicesEvents::OnQuery/OnSetCommandComplete. An empty payload stands
  // for a null SAFEARRAY.
  virtual HRESULT QueryCommand(ULONG commandID, std::span<const BYTE> data, ULONG& requestID) = 0;
  virtual HRESULT SetCommand(ULONG commandID, std::span<const BYTE> data, ULONG& requestID) = 0;
};

class DeviceServicesContext {
 public:
  virtual ~DeviceServicesContext() = default;
  virtual HRESULT EnumerateDeviceServices(std::vector<MBN_DEVICE_SERVICE>& services) = 0;
  // The device service with that braced UUID (any case).
  virtual HRESULT GetDeviceService(const std::wstring& deviceServiceID,
                                   std::shared_ptr<DeviceService>& service) = 0;
  virtual HRESULT MaxCommandSize(ULONG& size) = 0;
  virtual HRESULT MaxDataSize(ULONG& size) = 0;
};

// ---- Event interfaces (methods in the order the Windows API declares them) ----

enum class EventKind {
  InterfaceManager,   // IMbnInterfaceManagerEvents
  Interface,          // IMbnInterfaceEvents
  Registration,       // IMbnRegistrationEvents
  Signal,             // IMbnSignalEvents
  Radio,              // IMbnRadioEvents
  ConnectionManager,  // IMbnConnectionManagerEvents
  Connection,         // IMbnConnectionEvents
  DeviceServices,     // IMbnDeviceServicesEvents
};

class RadioEvents {
 public:
  static constexpr EventKind kind = EventKind::Radio;
  virtual HRESULT OnRadioStateChange(std::shared_ptr<Radio> newRadio) = 0;
  virtual HRESULT OnSetSoftwareRadioStateComplete(std::shared_ptr<Radio> newRadio, ULONG requestID,
                                                  HRESULT status) = 0;
  virtual ~RadioEvents() = default;
};

class RegistrationEvents {
 public:
  static constexpr EventKind kind = EventKind::Registration;
  virtual HRESULT OnRegisterModeAvailable(std::shared_ptr<Registration> newInterface) = 0;
  virtual HRESULT OnRegisterStateChange(std::shared_ptr<Registration> newInterface) = 0;
  virtual HRESULT OnPacketServiceStateChange(std::shared_ptr<Registration> newInterface) = 0;
  virtual HRESULT OnSetRegisterModeComplete(std::shared_ptr<Registration> newInterface,
                                            ULONG requestID, HRESULT status) = 0;
  virtual ~RegistrationEvents() = default;
};

class SignalEvents {
 public:
  static constexpr EventKind kind = EventKind::Signal;
  virtual HRESULT OnSignalStateChange(std::shared_ptr<Signal> newInterface) = 0;
  virtual ~SignalEvents() = default;
};

class InterfaceEvents {
 public:
  static constexpr EventKind kind = EventKind::Interface;
  virtual HRESULT OnInterfaceCapabilityAvailable(std::shared_ptr<Interface> newInterface) = 0;
  virtual HRESULT OnSubscriberInformationChange(std::shared_ptr<Interface> newInterface) = 0;
  virtual HRESULT OnReadyStateChange(std::shared_ptr<Interface> newInterface) = 0;
  virtual HRESULT OnEmergencyModeChange(std::shared_ptr<Interface> newInterface) = 0;
  virtual HRESULT OnHomeProviderAvailable(std::shared_ptr<Interface> newInterface) = 0;
  virtual HRESULT OnPreferredProvidersChange(std::shared_ptr<Interface> newInterface) = 0;
  virtual HRESULT OnSetPreferredProvidersComplete(std::shared_ptr<Interface> newInterface,
                                                  ULONG requestID, HRESULT status) = 0;
  virtual HRESULT OnScanNetworkComplete(std::shared_ptr<Interface> newInterface, ULONG requestID,
                                        HRESULT status) = 0;
  virtual ~InterfaceEvents() = default;
};

class InterfaceManagerEvents {
 public:
  static constexpr EventKind kind = EventKind::InterfaceManager;
  virtual HRESULT OnInterfaceArrival(std::shared_ptr<Interface> newInterface) = 0;
  virtual HRESULT OnInterfaceRemoval(std::shared_ptr<Interface> oldInterface) = 0;
  virtual ~InterfaceManagerEvents() = default;
};

class ConnectionManagerEvents {
 public:
  static constexpr EventKind kind = EventKind::ConnectionManager;
  virtual HRESULT OnConnectionArrival(std::shared_ptr<Connection> newConnection) = 0;
  virtual HRESULT OnConnectionRemoval(std::shared_ptr<Connection> oldConnection) = 0;
  virtual ~ConnectionManagerEvents() = default;
};

class ConnectionEvents {
 public:
  static constexpr EventKind kind = EventKind::Connection;
  virtual HRESULT OnConnectComplete(std::shared_ptr<Connection> newConnection, ULONG requestID,
                                    HRESULT status) = 0;
  virtual HRESULT OnDisconnectComplete(std::shared_ptr<Connection> newConnection, ULONG requestID,
                                       HRESULT status) = 0;
  virtual HRESULT OnConnectStateChange(std::shared_ptr<Connection> newConnection) = 0;
  virtual HRESULT OnVoiceCallStateChange(std::shared_ptr<Connection> newConnection) = 0;
  virtual ~ConnectionEvents() = default;
};

class DeviceServicesEvents {
 public:
  static constexpr EventKind kind = EventKind::DeviceServices;
  virtual HRESULT OnQuerySupportedCommandsComplete(std::shared_ptr<DeviceService> deviceService,
                                                   const std::vector<ULONG>& commandIDList,
                                                   HRESULT status, ULONG requestID) = 0;
  virtual HRESULT OnOpenCommandSessionComplete(std::shared_ptr<DeviceService> deviceService,
                                               HRESULT status, ULONG requestID) = 0;
  virtual HRESULT OnCloseCommandSessionComplete(std::shared_ptr<DeviceService> deviceService,
                                                HRESULT status, ULONG requestID) = 0;
  virtual HRESULT OnSetCommandComplete(std::shared_ptr<DeviceService> deviceService,
                                       ULONG responseID, std::span<const BYTE> deviceServiceData,
                                       HRESULT status, ULONG requestID) = 0;
  virtual HRESULT OnQueryCommandComplete(std::shared_ptr<DeviceService> deviceService,
                                         ULONG responseID, std::span<const BYTE> deviceServiceData,
                                         HRESULT status, ULONG requestID) = 0;
  virtual HRESULT OnEventNotification(std::shared_ptr<DeviceService> deviceService, ULONG eventID,
                                      std::span<const BYTE> deviceServiceData) = 0;
  virtual HRESULT OnOpenDataSessionComplete(std::shared_ptr<DeviceService> deviceService,
                                            HRESULT status, ULONG requestID) = 0;
  virtual HRESULT OnCloseDataSessionComplete(std::shared_ptr<DeviceService> deviceService,
                                             HRESULT status, ULONG requestID) = 0;
  virtual HRESULT OnWriteDataComplete(std::shared_ptr<DeviceService> deviceService, HRESULT status,
                                      ULONG requestID) = 0;
  virtual HRESULT OnReadData(std::shared_ptr<DeviceService> deviceService,
                             std::span<const BYTE> deviceServiceData) = 0;
  virtual HRESULT OnInterfaceStateChange(const std::wstring& interfaceID,
                                         MBN_DEVICE_SERVICES_INTERFACE_STATE stateChange) = 0;
  virtual ~DeviceServicesEvents() = default;
};

// ---- Subscriptions ----

// What Advise receives: the sink's IUnknown. queryEvents answers like QueryInterface: S_OK and
// the sink's implementation of that event interface, E_NOINTERFACE when it has none, E_POINTER
// for a null out-pointer. answerEvents below implements it for a class deriving from any of the
// eight event interfaces.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual HRESULT queryEvents(EventKind kind, void** events) = 0;
};

// queryEvents for a sink class: `return answerEvents(this, kind, events);`
template <class Sink>
HRESULT answerEvents(Sink* sink, EventKind kind, void** events) {
  if (events == nullptr) return E_POINTER;
  *events = nullptr;
  auto give = [&](auto* face) {
    *events = static_cast<void*>(face);
    return S_OK;
  };
  switch (kind) {
    case EventKind::InterfaceManager:
      if constexpr (std::is_base_of_v<InterfaceManagerEvents, Sink>)
        return give(static_cast<InterfaceManagerEvents*>(sink));
      break;
    case EventKind::Interface:
      if constexpr (std::is_base_of_v<InterfaceEvents, Sink>) return give(static_cast<InterfaceEvents*>(sink));
      break;
    case EventKind::Registration:
      if constexpr (std::is_base_of_v<RegistrationEvents, Sink>)
        return give(static_cast<RegistrationEvents*>(sink));
      break;
    case EventKind::Signal:
      if constexpr (std::is_base_of_v<SignalEvents, Sink>) return give(static_cast<SignalEvents*>(sink));
      break;
    case EventKind::Radio:
      if constexpr (std::is_base_of_v<RadioEvents, Sink>) return give(static_cast<RadioEvents*>(sink));
      break;
    case EventKind::ConnectionManager:
      if constexpr (std::is_base_of_v<ConnectionManagerEvents, Sink>)
        return give(static_cast<ConnectionManagerEvents*>(sink));
      break;
    case EventKind::Connection:
      if constexpr (std::is_base_of_v<ConnectionEvents, Sink>) return give(static_cast<ConnectionEvents*>(sink));
      break;
    case EventKind::DeviceServices:
      if constexpr (std::is_base_of_v<DeviceServicesEvents, Sink>)
        return give(static_cast<DeviceServicesEvents*>(sink));
      break;
  }
  return E_NOINTERFACE;
}

// The event interface `Events` of a sink, or null.
template <class Events>
Events* queryEventsOf(EventSink& sink) {
  void* events = nullptr;
  if (FAILED(sink.queryEvents(Events::kind, &events))) return nullptr;
  return static_cast<Events*>(events);
}

// IConnectionPoint. Advise keeps a reference to the sink until Unadvise; it fails with
// CONNECT_E_CANNOTCONNECT when the sink does not offer the point's event interface, E_POINTER
// for a null sink. Cookies are never 0 and never reused within a process. Unadvise of an
// unknown cookie gives CONNECT_E_NOCONNECTION.
class ConnectionPoint {
 public:
  virtual ~ConnectionPoint() = default;
  virtual HRESULT GetConnectionInterface(EventKind& kind) const = 0;
  virtual HRESULT Advise(std::shared_ptr<EventSink> sink, DWORD& cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
};

// IConnectionPointContainer. CONNECT_E_NOCONNECTION for an event interface the container does
// not offer. The interface manager offers InterfaceManager, Interface, Registration, Signal and
// Radio events; the connection manager ConnectionManager and Connection events; the
// device-services manager DeviceServices events.
class ConnectionPointContainer {
 public:
  virtual ~ConnectionPointContainer() = default;
  virtual HRESULT FindConnectionPoint(EventKind kind, std::shared_ptr<ConnectionPoint>& point) = 0;
};

// ---- Managers ----

class InterfaceManager : public ConnectionPointContainer {
 public:
  // The interfaces present now, in the order the machine lists them (an empty list is S_OK).
  virtual HRESULT GetInterfaces(std::vector<std::shared_ptr<Interface>>& interfaces) = 0;
  // E_INVALIDARG for an ID that is not a present interface.
  virtual HRESULT GetInterface(const std::wstring& interfaceID, std::shared_ptr<Interface>& out) = 0;
};

class ConnectionManager : public ConnectionPointContainer {
 public:
  // The connection of an interface has the interface's ID.
  virtual HRESULT GetConnection(const std::wstring& connectionID,
                                std::shared_ptr<Connection>& connection) = 0;
  virtual HRESULT GetConnections(std::vector<std::shared_ptr<Connection>>& connections) = 0;
};

class ConnectionProfileManager {
 public:
  virtual ~ConnectionProfileManager() = default;
  // The profiles (XML) kept for an interface.
  virtual HRESULT GetConnectionProfiles(const std::shared_ptr<Interface>& mbnInterface,
                                        std::vector<std::wstring>& profilesXml) = 0;
};

class DeviceServicesManager : public ConnectionPointContainer {
 public:
  // E_INVALIDARG for an ID that is not a present interface.
  virtual HRESULT GetDeviceServicesContext(const std::wstring& networkInterfaceID,
                                           std::shared_ptr<DeviceServicesContext>& context) = 0;
};

// ---- The process-wide backend (CoCreateInstance of the four manager classes) ----

class Backend {
 public:
  virtual ~Backend() = default;
  virtual HRESULT CreateInterfaceManager(std::shared_ptr<InterfaceManager>& out) = 0;
  virtual HRESULT CreateConnectionManager(std::shared_ptr<ConnectionManager>& out) = 0;
  virtual HRESULT CreateConnectionProfileManager(std::shared_ptr<ConnectionProfileManager>& out) = 0;
  virtual HRESULT CreateDeviceServicesManager(std::shared_ptr<DeviceServicesManager>& out) = 0;
};

// The platform's own backend (on the host: MBIM over the device nodes of the machine's MBIM
// control interfaces). One per process, created on first use.
std::shared_ptr<Backend> platformBackend();
// The backend the create functions use: the platform's unless replaced.
std::shared_ptr<Backend> currentBackend();
// Replaces the backend (tests substitute or decorate it); null restores the platform's.
// Returns the previous one. Objects already created keep working with their own backend.
std::shared_ptr<Backend> setBackend(std::shared_ptr<Backend> backend);

HRESULT createInterfaceManager(std::shared_ptr<InterfaceManager>& out);
HRESULT createConnectionManager(std::shared_ptr<ConnectionManager>& out);
HRESULT createConnectionProfileManager(std::shared_ptr<ConnectionProfileManager>& out);
HRESULT createDeviceServicesManager(std::shared_ptr<DeviceServicesManager>& out);

// CoInitializeEx(COINIT_MULTITHREADED) / CoUninitialize: nothing to do on the host (S_OK).
HRESULT initializeApartment();
void uninitializeApartment();

// Ends the platform backend's threads and closes its devices once every object it handed out
// is released (tests call it at their end; the process may also simply exit). Subscriptions
// still held are dropped without callbacks. Safe to call more than once; the next create
// starts it again.
void shutdownPlatformBackend();

}  // namespace os::mbn
