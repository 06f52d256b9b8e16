// The objects of one interface: state reads are basic-connect queries answered by the device;
// sets and device-service commands answer later, through the event interfaces, on the
// dispatcher thread.
#include <atomic>

#include "os/posix/mbn/mbn_host.h"
#include "common/text_conversion.h"

namespace os::mbn::host {

namespace {

// The status every read and command returns when the interface has no current device session
// (removed and not yet back), whether the link or its device is what is missing.
constexpr HRESULT kNotConnected = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);

// Every device string the objects hand out to callers passes through this UTF-8 to wide
// conversion.
std::wstring wide(const std::string& utf8) { return text::utf8ToWide(utf8); }

// A blocking basic-connect query on the interface's current session. The link is looked up anew on
// every call through InterfaceRef::link, so an object kept across a removal and re-arrival queries
// the new session. With no link the answer carries kNotConnected and an empty payload, and every
// caller tests it with FAILED before decoding.
Answer basicQuery(const InterfaceRef& ref, std::uint32_t cid, mbim::Bytes payload = {}) {
  std::shared_ptr<LinkState> link = ref.link();
  if (!link || !link->device) return Answer{kNotConnected, 0, {}};
  return link->device->transact(mbim::kUuidBasicConnect, cid, mbim::CommandType::Query, std::move(payload));
}

// Maps MBIM's ready state onto MBN's. Two values are placed explicitly and the rest pass through
// by number, so a value neither side names reaches the caller unchanged instead of failing the
// call.
MBN_READY_STATE readyStateFrom(mbim::ReadyState state) {
  const auto value = static_cast<std::uint32_t>(state);
  if (value == 7) return MBN_READY_STATE_NO_ESIM_PROFILE;  // MBIM's "no eSIM profile"
  if (value == 0) return MBN_READY_STATE_OFF;
  return static_cast<MBN_READY_STATE>(value);  // 1..6 are numbered alike; others stay as they came
}

// Anything other than On reads as off, including values the device may send beyond the two named
// ones.
MBN_RADIO radioFrom(mbim::RadioSwitch state) {
  return state == mbim::RadioSwitch::On ? MBN_RADIO_ON : MBN_RADIO_OFF;
}

// The subscribe list of a link: every basic-connect indication and each wanted device service.
mbim::Bytes subscribeList(LinkState& link) {
  // Basic connect always comes first, then the wanted services in std::set order, not in the order
  // their sessions were opened. The second member of each entry is left empty.
  mbim::SubscribeList list;
  list.push_back(mbim::EventEntry{mbim::kUuidBasicConnect, {}});
  // The wanted set is copied under sessionMutex, so an open or close running at the same time
  // cannot change it halfway through the copy.
  std::lock_guard<std::mutex> lock(link.sessionMutex);
  for (const mbim::Uuid& service : link.wanted) list.push_back(mbim::EventEntry{service, {}});
  return mbim::encodeSubscribeList(list);
}

// Raises on the link's own Core. Unlike raiseIndicationOf, it does not check ended, so completions
// still reach their sinks after the session has ended.
template <class Events>
void raiseOn(const std::shared_ptr<LinkState>& link, Lane lane, std::function<void(Events&)> call) {
  link->core->raise<Events>(lane, std::move(call));
}

// An indication is delivered only while the session that raised it lasts: one queued before a
// removal is not delivered after it (nor after a re-arrival, to objects of the new session).
template <class Events>
void raiseIndicationOf(const std::shared_ptr<LinkState>& link, std::function<void(Events&)> call) {
  // Only a weak reference travels in the queued task, so a queued indication keeps no ended
  // session alive.
  std::weak_ptr<LinkState> weak = link;
  link->core->raise(Lane::Indication, Events::kind, [weak, call = std::move(call)](void* events) {
    std::shared_ptr<LinkState> held = weak.lock();
    // Checked when the task runs, not when it is posted: raiseIndication checks ended too, but a
    // removal can land between posting and delivery.
    if (held && !held->ended.load()) call(*static_cast<Events*>(events));
  });
}

// Submits a command on the interface's current session.
HRESULT submitOn(const InterfaceRef& ref, const mbim::Uuid& service, std::uint32_t cid, mbim::CommandType type,
                 mbim::Bytes payload, MbimDevice::Completion done) {
  // The same current-session lookup as basicQuery. With no link, done is destroyed unrun and the
  // caller gets only kNotConnected, so a request ID the caller already took never completes.
  std::shared_ptr<LinkState> link = ref.link();
  if (!link || !link->device) return kNotConnected;
  return link->device->submit(service, cid, type, std::move(payload), std::move(done));
}

// ---- Interface and its faces ----

class HostRegistration : public Registration {
 public:
  // Holds only the interface reference. Each getter issues its own register-state query, so
  // reading several fields costs one round trip each, and the values may come from different
  // answers.
  explicit HostRegistration(InterfaceRef ref) : ref_(std::move(ref)) {}

  HRESULT GetRegisterState(MBN_REGISTER_STATE& state) override {
    return read([&](const mbim::RegistrationState& info) {
      state = static_cast<MBN_REGISTER_STATE>(info.registerState);
    });
  }
  HRESULT GetRegisterMode(MBN_REGISTER_MODE& mode) override {
    return read([&](const mbim::RegistrationState& info) { mode = static_cast<MBN_REGISTER_MODE>(info.registerMode); });
  }
  HRESULT GetProviderID(std::wstring& providerID) override {
    return read([&](const mbim::RegistrationState& info) { providerID = wide(info.providerId); });
  }
  HRESULT GetProviderName(std::wstring& providerName) override {
    return read([&](const mbim::RegistrationState& info) { providerName = wide(info.providerName); });
  }
  HRESULT GetRoamingText(std::wstring& roamingText) override {
    return read([&](const mbim::RegistrationState& info) { roamingText = wide(info.roamingText); });
  }
  HRESULT GetAvailableDataClasses(ULONG& dataClasses) override {
    return read([&](const mbim::RegistrationState& info) { dataClasses = info.availableDataClasses; });
  }
  // Returns E_NOTIMPL and leaves its argument untouched; GetPacketAttachNetworkError below does
  // the same.
  HRESULT GetCurrentDataClass(ULONG&) override { return E_NOTIMPL; }
  HRESULT GetRegistrationNetworkError(ULONG& networkError) override {
    return read([&](const mbim::RegistrationState& info) { networkError = info.nwError; });
  }
  HRESULT GetPacketAttachNetworkError(ULONG&) override { return E_NOTIMPL; }
  HRESULT SetRegisterMode(MBN_REGISTER_MODE mode, const std::wstring& providerID, ULONG dataClass,
                          ULONG& requestID) override {
    // The ID is written to the caller before submitting, so even a failed submit uses up an ID.
    requestID = ref_.core().newRequestId();
    mbim::SetRegistrationState set;
    set.providerId = text::wideToUtf8(providerID);
    set.registerAction = static_cast<mbim::RegisterMode>(mode);
    set.dataClass = dataClass;
    const ULONG id = requestID;
    // The completion captures copies of the ID and the reference, not this, so it may run after
    // this object is released; the reference's Hub pointer keeps the Hub alive until then.
    InterfaceRef ref = ref_;
    return submitOn(ref_, mbim::kUuidBasicConnect, mbim::cid::kRegisterState, mbim::CommandType::Set,
                                 mbim::encodeSetRegistrationState(set), [ref, id](HRESULT status, const mbim::Message&) {
                                   // A fresh Registration naming the same interface ID is made for
                                   // the event; it is not the object the caller used.
                                   auto registration = makeRegistration(ref);
                                   ref.core().raise<RegistrationEvents>(Lane::Completion, [registration, id, status](RegistrationEvents& e) {
                                     e.OnSetRegisterModeComplete(registration, id, status);
                                   });
                                 });
  }

 private:
  template <class Use>
  HRESULT read(Use use) {
    // One query per read. A decode failure becomes E_FAIL and leaves the caller's output
    // untouched, since use runs only after a successful decode.
    Answer answer = basicQuery(ref_, mbim::cid::kRegisterState);
    if (FAILED(answer.hr)) return answer.hr;
    mbim::RegistrationState info;
    if (!mbim::decodeRegistrationState(answer.payload, info)) return E_FAIL;
    use(info);
    return S_OK;
  }
  InterfaceRef ref_;
};

// Built like HostRegistration: reads are radio-state queries, and the set completes on the
// completion lane with a fresh Radio.
class HostRadio : public Radio {
 public:
  explicit HostRadio(InterfaceRef ref) : ref_(std::move(ref)) {}

  HRESULT SoftwareRadioState(MBN_RADIO& state) override {
    return read([&](const mbim::RadioState& info) { state = radioFrom(info.swRadioState); });
  }
  HRESULT HardwareRadioState(MBN_RADIO& state) override {
    return read([&](const mbim::RadioState& info) { state = radioFrom(info.hwRadioState); });
  }
  HRESULT SetSoftwareRadioState(MBN_RADIO state, ULONG& requestID) override {
    requestID = ref_.core().newRequestId();
    const ULONG id = requestID;
    InterfaceRef ref = ref_;
    // Any MBN value other than MBN_RADIO_ON asks the device for Off.
    const mbim::RadioSwitch wanted = state == MBN_RADIO_ON ? mbim::RadioSwitch::On : mbim::RadioSwitch::Off;
    return submitOn(ref_, mbim::kUuidBasicConnect, mbim::cid::kRadioState, mbim::CommandType::Set,
                                 mbim::encodeSetRadioState(wanted), [ref, id](HRESULT status, const mbim::Message&) {
                                   auto radio = makeRadio(ref);
                                   ref.core().raise<RadioEvents>(Lane::Completion, [radio, id, status](RadioEvents& e) {
                                     e.OnSetSoftwareRadioStateComplete(radio, id, status);
                                   });
                                 });
  }

 private:
  template <class Use>
  HRESULT read(Use use) {
    Answer answer = basicQuery(ref_, mbim::cid::kRadioState);
    if (FAILED(answer.hr)) return answer.hr;
    mbim::RadioState info;
    if (!mbim::decodeRadioState(answer.payload, info)) return E_FAIL;
    use(info);
    return S_OK;
  }
  InterfaceRef ref_;
};

class HostSignal : public Signal {
 public:
  explicit HostSignal(InterfaceRef ref) : ref_(std::move(ref)) {}
  // MBIM_SIGNAL_STATE_INFO starts with Rssi and ErrorRate.
  HRESULT GetSignalStrength(ULONG& strength) override { return read(0, strength); }
  HRESULT GetSignalError(ULONG& error) override { return read(1, error); }

 private:
  // Reads the first two 32-bit words of the signal-state answer directly, without a decoder. An
  // answer shorter than 8 bytes fails both getters with E_FAIL, and each getter sends its own
  // query.
  HRESULT read(int field, ULONG& out) {
    Answer answer = basicQuery(ref_, mbim::cid::kSignalState);
    if (FAILED(answer.hr)) return answer.hr;
    mbim::Reader reader(answer.payload);
    std::uint32_t rssi = 0, errorRate = 0;
    if (!reader.u32(rssi) || !reader.u32(errorRate)) return E_FAIL;
    // Only 0 and 1 are passed in; any field other than 0 yields the error rate.
    out = field == 0 ? rssi : errorRate;
    return S_OK;
  }
  InterfaceRef ref_;
};

class HostConnection : public Connection {
 public:
  explicit HostConnection(InterfaceRef ref) : ref_(std::move(ref)) {}
  // The interface's one connection carries the interface's ID.
  HRESULT ConnectionID(std::wstring& connectionID) const override {
    // Both IDs come from the reference itself, so neither call touches the device, and both
    // succeed even while the interface is absent.
    connectionID = ref_.id;
    return S_OK;
  }
  HRESULT InterfaceID(std::wstring& interfaceID) const override {
    interfaceID = ref_.id;
    return S_OK;
  }
  HRESULT GetConnectionState(MBN_ACTIVATION_STATE& state, std::wstring& profileName) override {
    // A default ConnectInfo is encoded as the query payload, naming the session asked about.
    mbim::ConnectInfo ask;  // session 0, the only one we use
    Answer answer = basicQuery(ref_, mbim::cid::kConnect, mbim::encodeConnectInfo(ask));
    if (FAILED(answer.hr)) return answer.hr;
    mbim::ConnectInfo info;
    if (!mbim::decodeConnectInfo(answer.payload, info)) return E_FAIL;
    const auto value = static_cast<std::uint32_t>(info.activationState);
    // Activation states above DEACTIVATING, which MBN has no name for, read as NONE instead of an
    // out-of-range enum value.
    state = value <= MBN_ACTIVATION_STATE_DEACTIVATING ? static_cast<MBN_ACTIVATION_STATE>(value)
                                                       : MBN_ACTIVATION_STATE_NONE;
    // Cleared so that a value the caller passed in is never handed back as the profile name.
    profileName.clear();
    return S_OK;
  }

 private:
  InterfaceRef ref_;
};

class HostInterface : public Interface {
 public:
  explicit HostInterface(InterfaceRef ref) : ref_(std::move(ref)) {}

  HRESULT InterfaceID(std::wstring& interfaceID) const override {
    interfaceID = ref_.id;
    return S_OK;
  }
  HRESULT GetInterfaceCapability(MBN_INTERFACE_CAPS& caps) override {
    Answer answer = basicQuery(ref_, mbim::cid::kDeviceCaps);
    if (FAILED(answer.hr)) return answer.hr;
    mbim::DeviceCaps info;
    if (!mbim::decodeDeviceCaps(answer.payload, info)) return E_FAIL;
    // Reset first, so every field not filled from the answer below is value-initialized.
    caps = MBN_INTERFACE_CAPS{};
    caps.cellularClass = static_cast<MBN_CELLULAR_CLASS>(info.cellularClass);
    caps.voiceClass = static_cast<MBN_VOICE_CLASS>(info.voiceClass);
    caps.dataClass = info.dataClass;
    caps.customDataClass = wide(info.customDataClass);
    caps.smsCaps = info.smsCaps;
    caps.controlCaps = info.controlCaps;
    caps.deviceID = wide(info.deviceId);
    // MBIM 1.0 carries no manufacturer; the hardware information names the model.
    caps.model = wide(info.hardwareInfo);
    caps.firmwareInfo = wide(info.firmwareInfo);
    return S_OK;
  }
  HRESULT GetSubscriberInformation(MBN_SUBSCRIBER_INFORMATION& out) override {
    return readReady([&](const mbim::SubscriberReadyStatus& status) {
      out.subscriberID = wide(status.subscriberId);
      out.simIccID = wide(status.simIccId);
      // The numbers are cleared before filling, so the vector holds only this answer's numbers;
      // the two ID fields are simply overwritten.
      out.telephoneNumbers.clear();
      for (const std::string& number : status.telephoneNumbers) out.telephoneNumbers.push_back(wide(number));
    });
  }
  HRESULT GetReadyState(MBN_READY_STATE& state) override {
    return readReady([&](const mbim::SubscriberReadyStatus& status) { state = readyStateFrom(status.readyState); });
  }
  HRESULT InEmergencyMode(bool& emergencyMode) override {
    Answer answer = basicQuery(ref_, mbim::cid::kEmergencyMode);
    if (FAILED(answer.hr)) return answer.hr;
    mbim::Reader reader(answer.payload);
    std::uint32_t mode = 0;
    if (!reader.u32(mode)) return E_FAIL;
    // Any nonzero word counts as emergency mode.
    emergencyMode = mode != 0;
    return S_OK;
  }
  HRESULT GetHomeProvider(MBN_PROVIDER& provider) override {
    Answer answer = basicQuery(ref_, mbim::cid::kHomeProvider);
    if (FAILED(answer.hr)) return answer.hr;
    mbim::Provider info;
    if (!mbim::decodeProvider(answer.payload, info)) return E_FAIL;
    // Reset first, so fields not filled below are value-initialized rather than left from the
    // caller.
    provider = MBN_PROVIDER{};
    provider.providerID = wide(info.providerId);
    provider.providerState = info.providerState;
    provider.providerName = wide(info.providerName);
    return S_OK;
  }
  // The face getters never touch the device and always return S_OK, even for an absent interface;
  // any failure shows on the face's first read.
  HRESULT GetConnection(std::shared_ptr<Connection>& connection) override {
    connection = makeConnection(ref_);
    return S_OK;
  }
  HRESULT QueryRegistration(std::shared_ptr<Registration>& registration) override {
    registration = makeRegistration(ref_);
    return S_OK;
  }
  HRESULT QueryRadio(std::shared_ptr<Radio>& radio) override {
    radio = makeRadio(ref_);
    return S_OK;
  }
  HRESULT QuerySignal(std::shared_ptr<Signal>& signal) override {
    signal = makeSignal(ref_);
    return S_OK;
  }

 private:
  template <class Use>
  HRESULT readReady(Use use) {
    Answer answer = basicQuery(ref_, mbim::cid::kSubscriberReadyStatus);
    if (FAILED(answer.hr)) return answer.hr;
    mbim::SubscriberReadyStatus status;
    if (!mbim::decodeSubscriberReadyStatus(answer.payload, status)) return E_FAIL;
    use(status);
    return S_OK;
  }
  InterfaceRef ref_;
};

// ---- Device services ----

void raiseSessionDone(const std::shared_ptr<LinkState>& link, const mbim::Uuid& service, bool opening,
                      HRESULT status, ULONG requestID) {
  // Ends both open and close requests with one completion event. When the Hub is gone, refOf fails
  // and the event is dropped, so the caller sees no completion at all.
  InterfaceRef ref;
  if (!refOf(*link, ref)) return;
  auto object = makeDeviceService(ref, service);
  raiseOn<DeviceServicesEvents>(link, Lane::Completion, [object, opening, status, requestID](DeviceServicesEvents& e) {
    if (opening)
      e.OnOpenCommandSessionComplete(object, status, requestID);
    else
      e.OnCloseCommandSessionComplete(object, status, requestID);
  });
}

// Sends the link's subscribe list; its answer completes the session request (every time it
// comes, so a duplicated answer is seen twice, as the device sent it).
HRESULT sendSubscribeList(const std::shared_ptr<LinkState>& link, const mbim::Uuid& service, bool opening,
                          ULONG requestID) {
  std::weak_ptr<LinkState> weak = link;
  // The list sent is the whole wanted set as it stands when submit is called, not just this one
  // service.
  return link->device->submit(
      mbim::kUuidBasicConnect, mbim::cid::kDeviceServiceSubscribeList, mbim::CommandType::Set, subscribeList(*link),
      [weak, service, opening, requestID](HRESULT status, const mbim::Message&) {
        // Only a weak link is held; if the link has been released, the result is dropped with no
        // event.
        std::shared_ptr<LinkState> held = weak.lock();
        if (!held) return;
        {
          // A successful open adds the service to open. A failed open takes it out of wanted, so
          // its indications stop being forwarded. A successful close takes it out of open. A
          // failed close leaves open as it was, while wanted, already cleared by
          // CloseCommandSession, no longer lists the service.
          std::lock_guard<std::mutex> lock(held->sessionMutex);
          if (opening && SUCCEEDED(status)) held->open.insert(service);
          if (opening && FAILED(status)) held->wanted.erase(service);
          if (!opening && SUCCEEDED(status)) held->open.erase(service);
        }
        // The sets are updated before the event is raised, so a sink calling IsCommandSessionOpen
        // from the completion sees the new state.
        raiseSessionDone(held, service, opening, status, requestID);
      });
}

class HostDeviceService : public DeviceService {
 public:
  HostDeviceService(InterfaceRef ref, const mbim::Uuid& service)
      : ref_(std::move(ref)), service_(service) {}

  HRESULT DeviceServiceID(std::wstring& deviceServiceID) const override {
    // Formatted the same way EnumerateDeviceServices formats IDs, so the two agree for the same
    // service.
    deviceServiceID = mbim::formatUuidWide(service_, true);
    return S_OK;
  }
  HRESULT IsCommandSessionOpen(bool& open) override {
    std::shared_ptr<LinkState> link = ref_.link();
    // Reports only what this session recorded; a session whose device is no longer alive gives
    // kNotConnected instead of a stale answer.
    if (!link || !link->device->alive()) return kNotConnected;
    std::lock_guard<std::mutex> lock(link->sessionMutex);
    open = link->open.count(service_) != 0;
    return S_OK;
  }

  // MBIM 1.0 has no session message: the device must list the service, and we add it to the
  // subscribe list so its indications reach us.
  HRESULT OpenCommandSession(ULONG& requestID) override {
    // The ID is taken before the link lookup, so an absent interface still uses one up.
    requestID = ref_.core().newRequestId();
    const ULONG id = requestID;
    const mbim::Uuid service = service_;
    std::shared_ptr<LinkState> current = ref_.link();
    if (!current) return kNotConnected;
    std::weak_ptr<LinkState> weak = current;
    // Shared by the completion so that only the first answer to this listing query drives the
    // request. One open request therefore makes at most one listing check and sends at most one
    // subscribe list.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    return current->device->submit(
        mbim::kUuidBasicConnect, mbim::cid::kDeviceServices, mbim::CommandType::Query, {},
        [weak, service, id, answered](HRESULT status, const mbim::Message& done) {
          if (answered->exchange(true)) return;  // the listing is asked once per request
          std::shared_ptr<LinkState> link = weak.lock();
          if (!link) return;
          mbim::DeviceServices listed;
          // A listing that cannot be decoded fails the request like a device error. A service the
          // device does not list fails with ERROR_NOT_SUPPORTED. In both cases wanted stays
          // unchanged.
          if (SUCCEEDED(status) && !mbim::decodeDeviceServices(done.payload, listed)) status = E_FAIL;
          if (SUCCEEDED(status) && mbim::findDeviceService(listed, service) == nullptr)
            status = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
          if (FAILED(status)) {
            raiseSessionDone(link, service, true, status, id);
            return;
          }
          {
            std::lock_guard<std::mutex> lock(link->sessionMutex);
            // Added before the list is built, because subscribeList reads wanted to include the
            // service.
            link->wanted.insert(service);
          }
          // A device that left meanwhile never answers; the caller's wait ends by its time-out.
          sendSubscribeList(link, service, true, id);
        });
  }
  HRESULT CloseCommandSession(ULONG& requestID) override {
    requestID = ref_.core().newRequestId();
    std::shared_ptr<LinkState> link = ref_.link();
    if (!link) return kNotConnected;
    {
      std::lock_guard<std::mutex> lock(link->sessionMutex);
      // Removed before the list is sent, so the list leaves the service out, and its indications
      // stop being forwarded at once, before the device answers; open is cleared only on a
      // successful answer.
      link->wanted.erase(service_);
    }
    return sendSubscribeList(link, service_, false, requestID);
  }
  HRESULT QueryCommand(ULONG commandID, std::span<const BYTE> data, ULONG& requestID) override {
    return command(mbim::CommandType::Query, commandID, data, requestID);
  }
  HRESULT SetCommand(ULONG commandID, std::span<const BYTE> data, ULONG& requestID) override {
    return command(mbim::CommandType::Set, commandID, data, requestID);
  }

 private:
  HRESULT command(mbim::CommandType type, ULONG commandID, std::span<const BYTE> data, ULONG& requestID) {
    // The size test comes before the ID is taken, so an oversized payload uses up no ID and leaves
    // requestID as passed in. For example, 4097 bytes returns E_INVALIDARG at once.
    if (data.size() > kMaxPayload) return E_INVALIDARG;
    requestID = ref_.core().newRequestId();
    const ULONG id = requestID;
    const mbim::Uuid service = service_;
    InterfaceRef ref = ref_;
    const bool query = type == mbim::CommandType::Query;
    return submitOn(
        ref_, service_, commandID, type, mbim::Bytes(data.begin(), data.end()),
        [ref, service, id, query](HRESULT status, const mbim::Message& done) {
          auto object = makeDeviceService(ref, service);
          // The answer's payload is copied once into shared storage, and the posted task holds it
          // by pointer.
          auto payload = std::make_shared<mbim::Bytes>(done.payload);
          // The response ID given to sinks is the CID of the answer message, read from the answer
          // rather than from the command sent.
          const ULONG responseID = done.cid;
          ref.core().raise<DeviceServicesEvents>(Lane::Completion, [=](DeviceServicesEvents& e) {
            if (query)
              e.OnQueryCommandComplete(object, responseID, *payload, status, id);
            else
              e.OnSetCommandComplete(object, responseID, *payload, status, id);
          });
        });
  }

  InterfaceRef ref_;
  mbim::Uuid service_;
};

class HostDeviceServicesContext : public DeviceServicesContext {
 public:
  explicit HostDeviceServicesContext(InterfaceRef ref) : ref_(std::move(ref)) {}

  HRESULT EnumerateDeviceServices(std::vector<MBN_DEVICE_SERVICE>& services) override {
    Answer answer = basicQuery(ref_, mbim::cid::kDeviceServices);
    if (FAILED(answer.hr)) return answer.hr;
    mbim::DeviceServices listed;
    if (!mbim::decodeDeviceServices(answer.payload, listed)) return E_FAIL;
    // Cleared only after a successful decode, so on failure the caller's vector is left as it was.
    services.clear();
    for (const mbim::DeviceServiceElement& element : listed.services) {
      MBN_DEVICE_SERVICE entry;
      entry.deviceServiceID = mbim::formatUuidWide(element.serviceId, true);
      services.push_back(std::move(entry));
    }
    return S_OK;
  }
  HRESULT GetDeviceService(const std::wstring& deviceServiceID, std::shared_ptr<DeviceService>& service) override {
    service.reset();
    mbim::Uuid uuid;
    // Only the 38-character form is accepted before parsing, matching the check in IIDFromString.
    // The ID is not checked against the device's listing here, so an unlisted service still gets
    // an object, and its OpenCommandSession later fails with ERROR_NOT_SUPPORTED.
    if (deviceServiceID.size() != 38 || !mbim::parseUuid(deviceServiceID, uuid)) return E_INVALIDARG;
    service = makeDeviceService(ref_, uuid);
    return S_OK;
  }
  HRESULT MaxCommandSize(ULONG& size) override {
    // Both limits report kMaxPayload, the same bound that command enforces on the payload.
    size = static_cast<ULONG>(kMaxPayload);
    return S_OK;
  }
  HRESULT MaxDataSize(ULONG& size) override {
    size = static_cast<ULONG>(kMaxPayload);
    return S_OK;
  }

 private:
  InterfaceRef ref_;
};

}  // namespace

// Each factory returns a new object naming the interface by reference. Nothing is cached, so two
// calls give two distinct objects over the same interface.
std::shared_ptr<Interface> makeInterface(const InterfaceRef& ref) { return std::make_shared<HostInterface>(ref); }
std::shared_ptr<Registration> makeRegistration(const InterfaceRef& ref) {
  return std::make_shared<HostRegistration>(ref);
}
std::shared_ptr<Radio> makeRadio(const InterfaceRef& ref) { return std::make_shared<HostRadio>(ref); }
std::shared_ptr<Signal> makeSignal(const InterfaceRef& ref) { return std::make_shared<HostSignal>(ref); }
std::shared_ptr<Connection> makeConnection(const InterfaceRef& ref) { return std::make_shared<HostConnection>(ref); }
std::shared_ptr<DeviceServicesContext> makeDeviceServicesContext(const InterfaceRef& ref) {
  return std::make_shared<HostDeviceServicesContext>(ref);
}
std::shared_ptr<DeviceService> makeDeviceService(const InterfaceRef& ref, const mbim::Uuid& service) {
  return std::make_shared<HostDeviceService>(ref, service);
}

// Runs from the device's reopened hook. The answer is ignored, and open and wanted are left as
// recorded, so no session completion is raised for it.
void resubscribe(const std::shared_ptr<LinkState>& link) {
  // The device forgot the list with its session; the sessions we recorded stand again once it
  // has it back.
  link->device->submit(mbim::kUuidBasicConnect, mbim::cid::kDeviceServiceSubscribeList, mbim::CommandType::Set,
                       subscribeList(*link), [](HRESULT, const mbim::Message&) {});
}

void raiseIndication(const std::shared_ptr<LinkState>& link, const mbim::Message& message) {
  InterfaceRef ref;
  // An ended session or a gone Hub drops the indication here on the reader thread, before anything
  // is posted.
  if (link->ended.load() || !refOf(*link, ref)) return;
  // Basic-connect indications are mapped CID by CID onto state-change events, each with a fresh
  // object of the matching face; any CID not listed is dropped.
  if (message.service == mbim::kUuidBasicConnect) {
    switch (message.cid) {
      case mbim::cid::kSubscriberReadyStatus: {
        auto object = makeInterface(ref);
        raiseIndicationOf<InterfaceEvents>(link, [object](InterfaceEvents& e) { e.OnReadyStateChange(object); });
        return;
      }
      case mbim::cid::kHomeProvider: {
        auto object = makeInterface(ref);
        raiseIndicationOf<InterfaceEvents>(link, [object](InterfaceEvents& e) { e.OnHomeProviderAvailable(object); });
        return;
      }
      case mbim::cid::kEmergencyMode: {
        auto object = makeInterface(ref);
        raiseIndicationOf<InterfaceEvents>(link, [object](InterfaceEvents& e) { e.OnEmergencyModeChange(object); });
        return;
      }
      case mbim::cid::kRadioState: {
        auto object = makeRadio(ref);
        raiseIndicationOf<RadioEvents>(link, [object](RadioEvents& e) { e.OnRadioStateChange(object); });
        return;
      }
      case mbim::cid::kRegisterState: {
        auto object = makeRegistration(ref);
        raiseIndicationOf<RegistrationEvents>(link, [object](RegistrationEvents& e) { e.OnRegisterStateChange(object); });
        return;
      }
      case mbim::cid::kPacketService: {
        auto object = makeRegistration(ref);
        raiseIndicationOf<RegistrationEvents>(link, [object](RegistrationEvents& e) { e.OnPacketServiceStateChange(object); });
        return;
      }
      case mbim::cid::kSignalState: {
        auto object = makeSignal(ref);
        raiseIndicationOf<SignalEvents>(link, [object](SignalEvents& e) { e.OnSignalStateChange(object); });
        return;
      }
      case mbim::cid::kConnect: {
        auto object = makeConnection(ref);
        raiseIndicationOf<ConnectionEvents>(link, [object](ConnectionEvents& e) { e.OnConnectStateChange(object); });
        return;
      }
      default: return;
    }
  }
  // A device service's indication reaches us only while we ask for it (its session is open or
  // opening: the device may indicate right after it answered the subscribe list).
  {
    std::lock_guard<std::mutex> lock(link->sessionMutex);
    // Only device-service indications reach this check, since every basic-connect message returned
    // above; a service not in wanted is dropped.
    if (link->wanted.count(message.service) == 0) return;
  }
  auto object = makeDeviceService(ref, message.service);
  // Copied into shared storage because the task runs later on the indication lane, while message
  // is only borrowed for this call.
  auto payload = std::make_shared<mbim::Bytes>(message.payload);
  // The event ID given to sinks is the CID of the indication itself.
  const ULONG eventID = message.cid;
  raiseIndicationOf<DeviceServicesEvents>(link, [object, payload, eventID](DeviceServicesEvents& e) {
    e.OnEventNotification(object, eventID, *payload);
  });
}

}  // namespace os::mbn::host
