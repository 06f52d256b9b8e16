#pragma once
// The basic-connect service's CIDs, status codes and the information buffers the modem work
// uses, encoded and decoded both ways (the host side queries and sets; the simulator answers).
// Decoders return false on any buffer that is too short or whose offsets and sizes point
// outside it, and never read past it.
#include <cstdint>
#include <string>
#include <vector>

#include "os/mbim/buffer.h"
#include "os/mbim/uuid.h"

namespace mbim {

namespace cid {
inline constexpr std::uint32_t kDeviceCaps = 1;
inline constexpr std::uint32_t kSubscriberReadyStatus = 2;
inline constexpr std::uint32_t kRadioState = 3;
inline constexpr std::uint32_t kPin = 4;
inline constexpr std::uint32_t kPinList = 5;
inline constexpr std::uint32_t kHomeProvider = 6;
inline constexpr std::uint32_t kPreferredProviders = 7;
inline constexpr std::uint32_t kVisibleProviders = 8;
inline constexpr std::uint32_t kRegisterState = 9;
inline constexpr std::uint32_t kPacketService = 10;
inline constexpr std::uint32_t kSignalState = 11;
inline constexpr std::uint32_t kConnect = 12;
inline constexpr std::uint32_t kProvisionedContexts = 13;
inline constexpr std::uint32_t kServiceActivation = 14;
inline constexpr std::uint32_t kIpConfiguration = 15;
inline constexpr std::uint32_t kDeviceServices = 16;
inline constexpr std::uint32_t kDeviceServiceSubscribeList = 19;
inline constexpr std::uint32_t kPacketStatistics = 20;
inline constexpr std::uint32_t kNetworkIdleHint = 21;
inline constexpr std::uint32_t kEmergencyMode = 22;
inline constexpr std::uint32_t kIpPacketFilters = 23;
inline constexpr std::uint32_t kMulticarrierProviders = 24;
}  // namespace cid

// MBIM_STATUS_* of OPEN_DONE, CLOSE_DONE and COMMAND_DONE.
namespace status {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kBusy = 1;
inline constexpr std::uint32_t kFailure = 2;
inline constexpr std::uint32_t kSimNotInserted = 3;
inline constexpr std::uint32_t kBadSim = 4;
inline constexpr std::uint32_t kPinRequired = 5;
inline constexpr std::uint32_t kPinDisabled = 6;
inline constexpr std::uint32_t kNotRegistered = 7;
inline constexpr std::uint32_t kProvidersNotFound = 8;
inline constexpr std::uint32_t kNoDeviceSupport = 9;
inline constexpr std::uint32_t kProviderNotVisible = 10;
inline constexpr std::uint32_t kDataClassNotAvailable = 11;
inline constexpr std::uint32_t kPacketServiceDetached = 12;
inline constexpr std::uint32_t kMaxActivatedContexts = 13;
inline constexpr std::uint32_t kNotInitialized = 14;
inline constexpr std::uint32_t kVoiceCallInProgress = 15;
inline constexpr std::uint32_t kContextNotActivated = 16;
inline constexpr std::uint32_t kServiceNotActivated = 17;
inline constexpr std::uint32_t kInvalidAccessString = 18;
inline constexpr std::uint32_t kInvalidUserNamePwd = 19;
inline constexpr std::uint32_t kRadioPowerOff = 20;
inline constexpr std::uint32_t kInvalidParameters = 21;
inline constexpr std::uint32_t kReadFailure = 22;
inline constexpr std::uint32_t kWriteFailure = 23;
inline constexpr std::uint32_t kOperationNotAllowed = 28;
}  // namespace status
const char* statusName(std::uint32_t status);

// MBIM_SUBSCRIBER_READY_STATE
enum class ReadyState : std::uint32_t {
  NotInitialized = 0,
  Initialized = 1,
  SimNotInserted = 2,
  BadSim = 3,
  Failure = 4,
  NotActivated = 5,
  DeviceLocked = 6,
};
// MBIM_RADIO_SWITCH_STATE
enum class RadioSwitch : std::uint32_t { Off = 0, On = 1 };
// MBIM_REGISTER_STATE
enum class RegisterState : std::uint32_t {
  Unknown = 0,
  Deregistered = 1,
  Searching = 2,
  Home = 3,
  Roaming = 4,
  Partner = 5,
  Denied = 6,
};
// MBIM_REGISTER_MODE
enum class RegisterMode : std::uint32_t { Unknown = 0, Automatic = 1, Manual = 2 };
// MBIM_ACTIVATION_STATE
enum class ActivationState : std::uint32_t {
  Unknown = 0,
  Activated = 1,
  Activating = 2,
  Deactivated = 3,
  Deactivating = 4,
};
// MBIM_ACTIVATION_COMMAND
enum class ActivationCommand : std::uint32_t { Deactivate = 0, Activate = 1 };

// MBIM_DEVICE_TYPE, MBIM_CELLULAR_CLASS, MBIM_DATA_CLASS bits and friends used by defaults.
inline constexpr std::uint32_t kDeviceTypeEmbedded = 1;
inline constexpr std::uint32_t kCellularClassGsm = 1;
inline constexpr std::uint32_t kVoiceClassNoVoice = 1;
inline constexpr std::uint32_t kSimClassLogical = 1;
inline constexpr std::uint32_t kSimClassRemovable = 2;
inline constexpr std::uint32_t kDataClassUmts = 0x4;
inline constexpr std::uint32_t kDataClassHsdpa = 0x8;
inline constexpr std::uint32_t kDataClassHsupa = 0x10;
inline constexpr std::uint32_t kDataClassLte = 0x20;
inline constexpr std::uint32_t kCtrlCapsRegManual = 0x1;
inline constexpr std::uint32_t kCtrlCapsHwRadioSwitch = 0x2;
inline constexpr std::uint32_t kProviderStateHome = 0x1;
inline constexpr std::uint32_t kProviderStateForbidden = 0x2;
inline constexpr std::uint32_t kProviderStatePreferred = 0x4;
inline constexpr std::uint32_t kProviderStateVisible = 0x8;
inline constexpr std::uint32_t kProviderStateRegistered = 0x10;

// MBIM_DEVICE_CAPS_INFO (query answer and, unchanged, nothing else).
struct DeviceCaps {
  std::uint32_t deviceType = kDeviceTypeEmbedded;
  std::uint32_t cellularClass = kCellularClassGsm;
  std::uint32_t voiceClass = kVoiceClassNoVoice;
  std::uint32_t simClass = kSimClassRemovable;
  std::uint32_t dataClass = kDataClassLte;
  std::uint32_t smsCaps = 0;
  std::uint32_t controlCaps = 0;
  std::uint32_t maxSessions = 1;
  std::string customDataClass;
  std::string deviceId;      // the IMEI on a GSM device
  std::string firmwareInfo;
  std::string hardwareInfo;
  friend bool operator==(const DeviceCaps&, const DeviceCaps&) = default;
};
Bytes encodeDeviceCaps(const DeviceCaps& caps);
bool decodeDeviceCaps(ByteView data, DeviceCaps& out);

// MBIM_SUBSCRIBER_READY_STATUS (query answer and indication).
struct SubscriberReadyStatus {
  ReadyState readyState = ReadyState::NotInitialized;
  std::string subscriberId;  // the IMSI
  std::string simIccId;
  std::uint32_t readyInfo = 0;
  std::vector<std::string> telephoneNumbers;
  friend bool operator==(const SubscriberReadyStatus&, const SubscriberReadyStatus&) = default;
};
Bytes encodeSubscriberReadyStatus(const SubscriberReadyStatus& status);
bool decodeSubscriberReadyStatus(ByteView data, SubscriberReadyStatus& out);

// MBIM_RADIO_STATE_INFO (query answer and indication) and MBIM_SET_RADIO_STATE (set).
struct RadioState {
  RadioSwitch hwRadioState = RadioSwitch::On;
  RadioSwitch swRadioState = RadioSwitch::On;
  friend bool operator==(const RadioState&, const RadioState&) = default;
};
Bytes encodeRadioState(const RadioState& state);
bool decodeRadioState(ByteView data, RadioState& out);
Bytes encodeSetRadioState(RadioSwitch state);
bool decodeSetRadioState(ByteView data, RadioSwitch& out);

// MBIM_PROVIDER (home provider query answer).
struct Provider {
  std::string providerId;  // MCC and MNC digits, e.g. "310410"
  std::uint32_t providerState = 0;
  std::string providerName;
  std::uint32_t cellularClass = kCellularClassGsm;
  std::uint32_t rssi = 99;       // 99: unknown
  std::uint32_t errorRate = 99;  // 99: unknown
  friend bool operator==(const Provider&, const Provider&) = default;
};
Bytes encodeProvider(const Provider& provider);
bool decodeProvider(ByteView data, Provider& out);

// MBIM_REGISTRATION_STATE_INFO (query answer, set answer and indication).
struct RegistrationState {
  std::uint32_t nwError = 0;
  RegisterState registerState = RegisterState::Unknown;
  RegisterMode registerMode = RegisterMode::Automatic;
  std::uint32_t availableDataClasses = 0;
  std::uint32_t currentCellularClass = kCellularClassGsm;
  std::string providerId;
  std::string providerName;
  std::string roamingText;
  std::uint32_t registrationFlag = 0;
  friend bool operator==(const RegistrationState&, const RegistrationState&) = default;
};
Bytes encodeRegistrationState(const RegistrationState& state);
bool decodeRegistrationState(ByteView data, RegistrationState& out);

// MBIM_SET_REGISTRATION_STATE.
struct SetRegistrationState {
  std::string providerId;
  RegisterMode registerAction = RegisterMode::Automatic;
  std::uint32_t dataClass = 0;
  friend bool operator==(const SetRegistrationState&, const SetRegistrationState&) = default;
};
Bytes encodeSetRegistrationState(const SetRegistrationState& set);
bool decodeSetRegistrationState(ByteView data, SetRegistrationState& out);

// MBIM_SET_CONNECT.
struct SetConnect {
  std::uint32_t sessionId = 0;
  ActivationCommand activationCommand = ActivationCommand::Activate;
  std::string accessString;
  std::string userName;
  std::string password;
  std::uint32_t compression = 0;
  std::uint32_t authProtocol = 0;
  std::uint32_t ipType = 0;
  Uuid contextType = kUuidContextTypeInternet;
  friend bool operator==(const SetConnect&, const SetConnect&) = default;
};
Bytes encodeSetConnect(const SetConnect& set);
bool decodeSetConnect(ByteView data, SetConnect& out);

// MBIM_CONNECT_INFO (query input with only the session ID meaningful, answers, indication).
struct ConnectInfo {
  std::uint32_t sessionId = 0;
  ActivationState activationState = ActivationState::Deactivated;
  std::uint32_t voiceCallState = 0;
  std::uint32_t ipType = 0;
  Uuid contextType = kUuidContextTypeInternet;
  std::uint32_t nwError = 0;
  friend bool operator==(const ConnectInfo&, const ConnectInfo&) = default;
};
Bytes encodeConnectInfo(const ConnectInfo& info);
bool decodeConnectInfo(ByteView data, ConnectInfo& out);

// MBIM_DEVICE_SERVICES_INFO (query answer): the device services and their CIDs.
struct DeviceServiceElement {
  Uuid serviceId;
  std::uint32_t dssPayload = 0;
  std::uint32_t maxDssInstances = 0;
  std::vector<std::uint32_t> cids;
  friend bool operator==(const DeviceServiceElement&, const DeviceServiceElement&) = default;
};
struct DeviceServices {
  std::uint32_t maxDssSessions = 0;
  std::vector<DeviceServiceElement> services;
  friend bool operator==(const DeviceServices&, const DeviceServices&) = default;
};
Bytes encodeDeviceServices(const DeviceServices& services);
bool decodeDeviceServices(ByteView data, DeviceServices& out);
// The service listed in `services`, or null.
const DeviceServiceElement* findDeviceService(const DeviceServices& services, const Uuid& id);

// MBIM_DEVICE_SERVICE_SUBSCRIBE_LIST (set input and answer): per service the CIDs whose
// indications the host wants; an empty CID list means every CID of the service.
struct EventEntry {
  Uuid serviceId;
  std::vector<std::uint32_t> cids;
  friend bool operator==(const EventEntry&, const EventEntry&) = default;
};
using SubscribeList = std::vector<EventEntry>;
Bytes encodeSubscribeList(const SubscribeList& list);
bool decodeSubscribeList(ByteView data, SubscribeList& out);
// Whether an indication of (service, cid) passes the list.
bool subscribed(const SubscribeList& list, const Uuid& service, std::uint32_t cid);

// Upper bound on element counts a decoder accepts (numbers of services, CIDs, phone numbers),
// so a corrupt count cannot make it allocate without bound.
inline constexpr std::uint32_t kMaxElements = 1024;

}  // namespace mbim
