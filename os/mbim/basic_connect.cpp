/*
 * Turns the basic-connect structures of the header into their wire buffers and back, and names
 * status codes for logs. Encoders append fields in wire order to a Writer. Decoders read the same
 * order with a Reader, passing each string or blob the size of the buffer's fixed part, and test
 * ok() once at the end. Each public decoder fills a local value and assigns it to the caller's
 * only when every read succeeded, so a failed decode leaves the output as it was. The two list
 * buffers share the private CID-list helpers for their nested elements.
 */
#include "os/mbim/basic_connect.h"

namespace mbim {
namespace {

// Builds one CID-list element as flat bytes with putU32, since it holds no strings: the UUID, the
// optional DSS pair, the count and the CIDs. For example, with DSS and two CIDs it is 16 + 4 + 4 +
// 4 + 8 = 36 bytes.
Bytes encodeCidList(const Uuid& id, const std::vector<std::uint32_t>& cids, bool withDss,
                    std::uint32_t dssPayload, std::uint32_t maxDssInstances) {
  Bytes out(id.bytes.begin(), id.bytes.end());
  if (withDss) {
    putU32(out, dssPayload);
    putU32(out, maxDssInstances);
  }
  // The count follows the optional DSS pair, the same order decodeCidList reads.
  putU32(out, static_cast<std::uint32_t>(cids.size()));
  for (std::uint32_t c : cids) putU32(out, c);
  return out;
}

// A CID list element at offset/size inside `whole`: UUID, [dss payload, max instances], count, CIDs.
bool decodeCidList(ByteView element, bool withDss, Uuid& id, std::vector<std::uint32_t>& cids,
                   std::uint32_t* dssPayload, std::uint32_t* maxDssInstances) {
  Reader r(element);
  r.uuid(id);
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  if (withDss) {
    r.u32(a);
    r.u32(b);
  }
  std::uint32_t count = 0;
  r.u32(count);
  // The 64-bit product keeps count*4 from wrapping. With the cap and the remaining-bytes test, a
  // count of 1000 with only 40 bytes left is refused before any CID is read or stored.
  if (!r.ok() || count > kMaxElements || static_cast<std::uint64_t>(count) * 4 > r.remaining()) return false;
  // cids is cleared only once the header passed, so a rejected element leaves the caller's list
  // untouched.
  cids.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t c = 0;
    r.u32(c);
    cids.push_back(c);
  }
  // The DSS outputs are optional; the subscribe-list decoder passes null for both.
  if (dssPayload) *dssPayload = a;
  if (maxDssInstances) *maxDssInstances = b;
  return r.ok();
}

}  // namespace

// Codes not listed, such as 24 to 27 between kWriteFailure and kOperationNotAllowed, give
// "UNKNOWN". Every result is a string literal, so the caller never frees it.
const char* statusName(std::uint32_t s) {
  switch (s) {
    case status::kSuccess: return "SUCCESS";
    case status::kBusy: return "BUSY";
    case status::kFailure: return "FAILURE";
    case status::kSimNotInserted: return "SIM_NOT_INSERTED";
    case status::kBadSim: return "BAD_SIM";
    case status::kPinRequired: return "PIN_REQUIRED";
    case status::kPinDisabled: return "PIN_DISABLED";
    case status::kNotRegistered: return "NOT_REGISTERED";
    case status::kProvidersNotFound: return "PROVIDERS_NOT_FOUND";
    case status::kNoDeviceSupport: return "NO_DEVICE_SUPPORT";
    case status::kProviderNotVisible: return "PROVIDER_NOT_VISIBLE";
    case status::kDataClassNotAvailable: return "DATA_CLASS_NOT_AVAILABLE";
    case status::kPacketServiceDetached: return "PACKET_SERVICE_DETACHED";
    case status::kMaxActivatedContexts: return "MAX_ACTIVATED_CONTEXTS";
    case status::kNotInitialized: return "NOT_INITIALIZED";
    case status::kVoiceCallInProgress: return "VOICE_CALL_IN_PROGRESS";
    case status::kContextNotActivated: return "CONTEXT_NOT_ACTIVATED";
    case status::kServiceNotActivated: return "SERVICE_NOT_ACTIVATED";
    case status::kInvalidAccessString: return "INVALID_ACCESS_STRING";
    case status::kInvalidUserNamePwd: return "INVALID_USER_NAME_PWD";
    case status::kRadioPowerOff: return "RADIO_POWER_OFF";
    case status::kInvalidParameters: return "INVALID_PARAMETERS";
    case status::kReadFailure: return "READ_FAILURE";
    case status::kWriteFailure: return "WRITE_FAILURE";
    case status::kOperationNotAllowed: return "OPERATION_NOT_ALLOWED";
    default: return "UNKNOWN";
  }
}

// --- DEVICE_CAPS: 8 u32, 4 strings; fixed part 64 bytes.
Bytes encodeDeviceCaps(const DeviceCaps& c) {
  Writer w;
  w.u32(c.deviceType);
  w.u32(c.cellularClass);
  w.u32(c.voiceClass);
  w.u32(c.simClass);
  w.u32(c.dataClass);
  w.u32(c.smsCaps);
  w.u32(c.controlCaps);
  w.u32(c.maxSessions);
  w.string(c.customDataClass);
  w.string(c.deviceId);
  w.string(c.firmwareInfo);
  w.string(c.hardwareInfo);
  return w.finish();
}

bool decodeDeviceCaps(ByteView data, DeviceCaps& out) {
  // Eight u32 (32 bytes) plus four 8-byte string pairs (32 bytes) make the 64-byte fixed part that
  // each string's offset is checked against.
  constexpr std::size_t kFixed = 64;
  Reader r(data);
  DeviceCaps c;
  r.u32(c.deviceType);
  r.u32(c.cellularClass);
  r.u32(c.voiceClass);
  r.u32(c.simClass);
  r.u32(c.dataClass);
  r.u32(c.smsCaps);
  r.u32(c.controlCaps);
  r.u32(c.maxSessions);
  r.string(c.customDataClass, kFixed);
  r.string(c.deviceId, kFixed);
  r.string(c.firmwareInfo, kFixed);
  r.string(c.hardwareInfo, kFixed);
  if (!r.ok()) return false;
  out = std::move(c);
  return true;
}

// --- SUBSCRIBER_READY_STATUS: state, 2 strings, ready info, count, count strings.
Bytes encodeSubscriberReadyStatus(const SubscriberReadyStatus& s) {
  Writer w;
  w.u32(static_cast<std::uint32_t>(s.readyState));
  w.string(s.subscriberId);
  w.string(s.simIccId);
  w.u32(s.readyInfo);
  w.u32(static_cast<std::uint32_t>(s.telephoneNumbers.size()));
  for (const std::string& n : s.telephoneNumbers) w.string(n);
  return w.finish();
}

bool decodeSubscriberReadyStatus(ByteView data, SubscriberReadyStatus& out) {
  Reader r(data);
  SubscriberReadyStatus s;
  std::uint32_t state = 0;
  r.u32(state);
  // Strings are checked against the fixed part once the count is known; until then, 28.
  r.string(s.subscriberId, 28);
  r.string(s.simIccId, 28);
  r.u32(s.readyInfo);
  std::uint32_t count = 0;
  r.u32(count);
  // Each phone number takes an 8-byte pair in the fixed part, so count*8 must fit in the bytes
  // still left.
  if (!r.ok() || count > kMaxElements || static_cast<std::uint64_t>(count) * 8 > r.remaining()) return false;
  // The 28-byte header (state, two string pairs, ready info, count) plus the number pairs. For
  // example, 2 numbers give 28 + 16 = 44.
  const std::size_t fixed = 28 + static_cast<std::size_t>(count) * 8;
  // Now that the fixed part's end is known, the two strings must lie past it too.
  Reader again(data);
  // Skipping the 4-byte state puts the re-read at the subscriber ID pair. Only the two strings are
  // read again, while r keeps its place past the count.
  again.skip(4);
  again.string(s.subscriberId, fixed);
  again.string(s.simIccId, fixed);
  if (!again.ok()) return false;
  // r still sits just past the count, which is where the first number pair begins.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string number;
    r.string(number, fixed);
    s.telephoneNumbers.push_back(std::move(number));
  }
  if (!r.ok()) return false;
  // The state is stored as read, without checking that it is a listed ReadyState.
  s.readyState = static_cast<ReadyState>(state);
  out = std::move(s);
  return true;
}

// --- RADIO_STATE
Bytes encodeRadioState(const RadioState& s) {
  Writer w;
  w.u32(static_cast<std::uint32_t>(s.hwRadioState));
  w.u32(static_cast<std::uint32_t>(s.swRadioState));
  return w.finish();
}

bool decodeRadioState(ByteView data, RadioState& out) {
  Reader r(data);
  std::uint32_t hw = 0;
  std::uint32_t sw = 0;
  r.u32(hw);
  r.u32(sw);
  if (!r.ok()) return false;
  // Any u32 is accepted for either switch; the enum value is not range-checked.
  out.hwRadioState = static_cast<RadioSwitch>(hw);
  out.swRadioState = static_cast<RadioSwitch>(sw);
  return true;
}

Bytes encodeSetRadioState(RadioSwitch state) {
  Bytes out;
  putU32(out, static_cast<std::uint32_t>(state));
  return out;
}

// The set buffer is a single u32, and the result of r.u32 is its only check.
bool decodeSetRadioState(ByteView data, RadioSwitch& out) {
  Reader r(data);
  std::uint32_t v = 0;
  if (!r.u32(v)) return false;
  out = static_cast<RadioSwitch>(v);
  return true;
}

// --- MBIM_PROVIDER: id, state, name, class, rssi, error rate; fixed part 32 bytes.
Bytes encodeProvider(const Provider& p) {
  Writer w;
  w.string(p.providerId);
  w.u32(p.providerState);
  w.string(p.providerName);
  w.u32(p.cellularClass);
  w.u32(p.rssi);
  w.u32(p.errorRate);
  return w.finish();
}

bool decodeProvider(ByteView data, Provider& out) {
  // Two string pairs (16 bytes) and four u32 (16 bytes) give the 32-byte fixed part.
  constexpr std::size_t kFixed = 32;
  Reader r(data);
  Provider p;
  r.string(p.providerId, kFixed);
  r.u32(p.providerState);
  r.string(p.providerName, kFixed);
  r.u32(p.cellularClass);
  r.u32(p.rssi);
  r.u32(p.errorRate);
  if (!r.ok()) return false;
  out = std::move(p);
  return true;
}

// --- REGISTER_STATE: 5 u32, 3 strings, flag; fixed part 48 bytes.
Bytes encodeRegistrationState(const RegistrationState& s) {
  Writer w;
  w.u32(s.nwError);
  w.u32(static_cast<std::uint32_t>(s.registerState));
  w.u32(static_cast<std::uint32_t>(s.registerMode));
  w.u32(s.availableDataClasses);
  w.u32(s.currentCellularClass);
  w.string(s.providerId);
  w.string(s.providerName);
  w.string(s.roamingText);
  w.u32(s.registrationFlag);
  return w.finish();
}

bool decodeRegistrationState(ByteView data, RegistrationState& out) {
  // Five u32 (20 bytes), three string pairs (24 bytes) and the flag (4 bytes) give 48.
  constexpr std::size_t kFixed = 48;
  Reader r(data);
  RegistrationState s;
  std::uint32_t state = 0;
  std::uint32_t mode = 0;
  r.u32(s.nwError);
  r.u32(state);
  r.u32(mode);
  r.u32(s.availableDataClasses);
  r.u32(s.currentCellularClass);
  r.string(s.providerId, kFixed);
  r.string(s.providerName, kFixed);
  r.string(s.roamingText, kFixed);
  r.u32(s.registrationFlag);
  if (!r.ok()) return false;
  s.registerState = static_cast<RegisterState>(state);
  s.registerMode = static_cast<RegisterMode>(mode);
  out = std::move(s);
  return true;
}

Bytes encodeSetRegistrationState(const SetRegistrationState& s) {
  Writer w;
  w.string(s.providerId);
  w.u32(static_cast<std::uint32_t>(s.registerAction));
  w.u32(s.dataClass);
  return w.finish();
}

bool decodeSetRegistrationState(ByteView data, SetRegistrationState& out) {
  // One string pair (8 bytes) plus the action and data class (8 bytes) give the 16-byte fixed
  // part.
  constexpr std::size_t kFixed = 16;
  Reader r(data);
  SetRegistrationState s;
  std::uint32_t action = 0;
  r.string(s.providerId, kFixed);
  r.u32(action);
  r.u32(s.dataClass);
  if (!r.ok()) return false;
  s.registerAction = static_cast<RegisterMode>(action);
  out = std::move(s);
  return true;
}

// --- SET_CONNECT: session, command, 3 strings, compression, auth, ip type, context; 60 bytes.
Bytes encodeSetConnect(const SetConnect& s) {
  Writer w;
  w.u32(s.sessionId);
  w.u32(static_cast<std::uint32_t>(s.activationCommand));
  w.string(s.accessString);
  w.string(s.userName);
  w.string(s.password);
  w.u32(s.compression);
  w.u32(s.authProtocol);
  w.u32(s.ipType);
  w.uuid(s.contextType);
  return w.finish();
}

bool decodeSetConnect(ByteView data, SetConnect& out) {
  // Session and command (8 bytes), three string pairs (24 bytes), compression, auth and IP type
  // (12 bytes) and the 16-byte context UUID give 60.
  constexpr std::size_t kFixed = 60;
  Reader r(data);
  SetConnect s;
  std::uint32_t command = 0;
  r.u32(s.sessionId);
  r.u32(command);
  r.string(s.accessString, kFixed);
  r.string(s.userName, kFixed);
  r.string(s.password, kFixed);
  r.u32(s.compression);
  r.u32(s.authProtocol);
  r.u32(s.ipType);
  r.uuid(s.contextType);
  if (!r.ok()) return false;
  s.activationCommand = static_cast<ActivationCommand>(command);
  out = std::move(s);
  return true;
}

// --- CONNECT_INFO: session, state, voice call, ip type, context, nw error; 36 bytes.
Bytes encodeConnectInfo(const ConnectInfo& c) {
  Writer w;
  w.u32(c.sessionId);
  w.u32(static_cast<std::uint32_t>(c.activationState));
  w.u32(c.voiceCallState);
  w.u32(c.ipType);
  w.uuid(c.contextType);
  w.u32(c.nwError);
  return w.finish();
}

// With no strings there is no fixed size to pass. Four u32, the 16-byte UUID and the error make 36
// bytes, all read in place.
bool decodeConnectInfo(ByteView data, ConnectInfo& out) {
  Reader r(data);
  ConnectInfo c;
  std::uint32_t state = 0;
  r.u32(c.sessionId);
  r.u32(state);
  r.u32(c.voiceCallState);
  r.u32(c.ipType);
  r.uuid(c.contextType);
  r.u32(c.nwError);
  if (!r.ok()) return false;
  c.activationState = static_cast<ActivationState>(state);
  out = c;
  return true;
}

// --- DEVICE_SERVICES: count, max DSS sessions, count pairs to elements.
Bytes encodeDeviceServices(const DeviceServices& s) {
  Writer w;
  w.u32(static_cast<std::uint32_t>(s.services.size()));
  w.u32(s.maxDssSessions);
  for (const DeviceServiceElement& e : s.services) {
    // Each service is written as a blob whose element carries the DSS fields; the decoder reads
    // them back with withDss set.
    w.blob(encodeCidList(e.serviceId, e.cids, true, e.dssPayload, e.maxDssInstances));
  }
  return w.finish();
}

bool decodeDeviceServices(ByteView data, DeviceServices& out) {
  Reader r(data);
  DeviceServices s;
  std::uint32_t count = 0;
  r.u32(count);
  r.u32(s.maxDssSessions);
  // The header is count and maxDssSessions (8 bytes), followed by an 8-byte pair per service.
  // Hence fixed = 8 + count*8, so 3 services give 32.
  if (!r.ok() || count > kMaxElements || static_cast<std::uint64_t>(count) * 8 > r.remaining()) return false;
  const std::size_t fixed = 8 + static_cast<std::size_t>(count) * 8;
  for (std::uint32_t i = 0; i < count; ++i) {
    Bytes element;
    // A blob failing its bounds check, or an element that does not parse, aborts the whole decode,
    // and out is not touched.
    if (!r.blob(element, fixed)) return false;
    DeviceServiceElement e;
    if (!decodeCidList(element, true, e.serviceId, e.cids, &e.dssPayload, &e.maxDssInstances)) return false;
    s.services.push_back(std::move(e));
  }
  out = std::move(s);
  return true;
}

// Returns the first match in list order. The pointer refers into services.services and stays valid
// only while that vector is neither changed nor destroyed.
const DeviceServiceElement* findDeviceService(const DeviceServices& services, const Uuid& id) {
  for (const DeviceServiceElement& e : services.services) {
    if (e.serviceId == id) return &e;
  }
  return nullptr;
}

// --- DEVICE_SERVICE_SUBSCRIBE_LIST: count, count pairs to event entries.
Bytes encodeSubscribeList(const SubscribeList& list) {
  Writer w;
  w.u32(static_cast<std::uint32_t>(list.size()));
  // Subscribe-list elements carry no DSS fields, so the zeros passed here are never written.
  for (const EventEntry& e : list) w.blob(encodeCidList(e.serviceId, e.cids, false, 0, 0));
  return w.finish();
}

bool decodeSubscribeList(ByteView data, SubscribeList& out) {
  Reader r(data);
  std::uint32_t count = 0;
  r.u32(count);
  if (!r.ok() || count > kMaxElements || static_cast<std::uint64_t>(count) * 8 > r.remaining()) return false;
  // A 4-byte count plus an 8-byte pair per entry.
  const std::size_t fixed = 4 + static_cast<std::size_t>(count) * 8;
  SubscribeList list;
  for (std::uint32_t i = 0; i < count; ++i) {
    Bytes element;
    if (!r.blob(element, fixed)) return false;
    EventEntry e;
    if (!decodeCidList(element, false, e.serviceId, e.cids, nullptr, nullptr)) return false;
    list.push_back(std::move(e));
  }
  out = std::move(list);
  return true;
}

// Entries are scanned in order, and a non-matching entry does not end the search. A service listed
// twice therefore passes if either entry lists the CID or has an empty list.
bool subscribed(const SubscribeList& list, const Uuid& service, std::uint32_t cid) {
  for (const EventEntry& e : list) {
    if (e.serviceId != service) continue;
    // An empty CID list lets every CID of that service through.
    if (e.cids.empty()) return true;
    for (std::uint32_t c : e.cids) {
      if (c == cid) return true;
    }
  }
  return false;
}

}  // namespace mbim
