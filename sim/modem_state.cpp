/*
 * Converts the simulator's ModemState into the MBIM structures the modem answers with, supplies a
 * default state, and turns register, ready and activation states to and from text. Each *Of
 * function reads only the fields its structure needs, so every CID answered from one state agrees
 * with the others. Parsing goes through small name tables whose entries list the values 0 to N-1
 * in order, which lets a bare number be checked against the table's size.
 */
#include "sim/modem_state.h"

#include <cstdlib>

#include "os/mbim/device_identity.h"

namespace sim {
namespace {

// Pairs a command-line name with the numeric value of an MBIM enum.
struct Named {
  const char* name;
  std::uint32_t value;
};

constexpr Named kRegisterStates[] = {
    {"unknown", 0}, {"deregistered", 1}, {"searching", 2}, {"home", 3},
    {"roaming", 4}, {"partner", 5},      {"denied", 6},
};
constexpr Named kReadyStates[] = {
    {"not-initialized", 0}, {"initialized", 1},    {"sim-not-inserted", 2}, {"bad-sim", 3},
    {"failure", 4},         {"not-activated", 5},  {"device-locked", 6},
};
constexpr Named kActivationStates[] = {
    {"unknown", 0}, {"activated", 1}, {"activating", 2}, {"deactivated", 3}, {"deactivating", 4},
};

template <std::size_t N>
bool parseNamed(const Named (&table)[N], const std::string& text, std::uint32_t& out) {
  for (const Named& n : table) {
    if (text == n.name) {
      out = n.value;
      return true;
    }
  }
  // A number within the table's range is accepted too.
  if (!text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string::npos) {
    const auto v = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    if (v < N) {
      out = v;
      return true;
    }
  }
  return false;
}

template <std::size_t N>
const char* nameOf(const Named (&table)[N], std::uint32_t value) {
  // A value missing from the table also yields "unknown". For register and activation states, that
  // is the same text as value 0.
  for (const Named& n : table) {
    if (n.value == value) return n.name;
  }
  return "unknown";
}

}  // namespace

// The registered network is set equal to the home network, so a later switch to home registration
// reports the same provider in both places.
ModemState ModemState::defaults() {
  ModemState s;
  s.interfaceId = mbim::identity::kDefaultInterfaceId;
  s.subsystem = mbim::identity::kDefaultSubsystem;
  s.instance = 0;
  s.driverVersion = L"30.0.1.5";
  s.imei = "356938035643809";
  s.firmwareInfo = "81600.0000.00.29.21.52";
  s.hardwareInfo = "V1.0";
  s.imsi = "310410123456789";
  s.iccid = "89014103211118510720";
  s.homeMcc = "310";
  s.homeMnc = "410";
  s.homeProviderName = "Skerry Mobile";
  s.registeredMcc = "310";
  s.registeredMnc = "410";
  s.registeredProviderName = "Skerry Mobile";
  return s;
}

mbim::DeviceCaps deviceCapsOf(const ModemState& s) {
  mbim::DeviceCaps c;
  c.deviceType = mbim::kDeviceTypeEmbedded;
  c.cellularClass = mbim::kCellularClassGsm;
  c.voiceClass = mbim::kVoiceClassNoVoice;
  c.simClass = mbim::kSimClassRemovable;
  c.dataClass = s.dataClass;
  c.smsCaps = 0;
  c.controlCaps = mbim::kCtrlCapsRegManual | mbim::kCtrlCapsHwRadioSwitch;
  c.maxSessions = s.maxSessions;
  c.deviceId = s.imei;
  c.firmwareInfo = s.firmwareInfo;
  c.hardwareInfo = s.hardwareInfo;
  return c;
}

mbim::SubscriberReadyStatus subscriberReadyStatusOf(const ModemState& s) {
  mbim::SubscriberReadyStatus r;
  // Without a SIM, only SimNotInserted is reported. The stored ready state, IMSI, ICCID and
  // numbers are left out even if they are set.
  if (!s.simInserted) {
    r.readyState = mbim::ReadyState::SimNotInserted;
    return r;
  }
  r.readyState = s.readyState;
  r.subscriberId = s.imsi;
  r.simIccId = s.iccid;
  r.telephoneNumbers = s.telephoneNumbers;
  return r;
}

mbim::RadioState radioStateOf(const ModemState& s) {
  mbim::RadioState r;
  r.hwRadioState = s.hwRadio;
  r.swRadioState = s.swRadio;
  return r;
}

mbim::Provider homeProviderOf(const ModemState& s) {
  mbim::Provider p;
  // The provider ID is MCC followed by MNC, e.g. "310" and "410" give "310410".
  p.providerId = s.homeMcc + s.homeMnc;
  p.providerName = s.homeProviderName;
  p.providerState = mbim::kProviderStateHome;
  // The registered flag is added only for Home, not for Roaming or Partner.
  if (s.registerState == mbim::RegisterState::Home) p.providerState |= mbim::kProviderStateRegistered;
  p.cellularClass = mbim::kCellularClassGsm;
  return p;
}

mbim::RegistrationState registrationStateOf(const ModemState& s) {
  mbim::RegistrationState r;
  r.registerState = s.registerState;
  r.registerMode = mbim::RegisterMode::Automatic;
  const bool registered = s.registerState == mbim::RegisterState::Home ||
                          s.registerState == mbim::RegisterState::Roaming ||
                          s.registerState == mbim::RegisterState::Partner;
  // Data classes, provider and roaming text are filled in only when registered and the software
  // radio is on. For example, Roaming with the radio off reports the state with an empty provider.
  if (registered && s.swRadio == mbim::RadioSwitch::On) {
    r.availableDataClasses = s.dataClass;
    r.providerId = s.registeredMcc + s.registeredMnc;
    r.providerName = s.registeredProviderName;
    r.roamingText = s.roamingText;
  }
  r.currentCellularClass = mbim::kCellularClassGsm;
  return r;
}

mbim::ConnectInfo connectInfoOf(const ModemState& s) {
  mbim::ConnectInfo c;
  // Only session 0 is described, whatever the state's maxSessions.
  c.sessionId = 0;
  c.activationState = s.connectState;
  return c;
}

bool parseRegisterState(const std::string& text, mbim::RegisterState& out) {
  std::uint32_t v = 0;
  if (!parseNamed(kRegisterStates, text, v)) return false;
  out = static_cast<mbim::RegisterState>(v);
  return true;
}

const char* registerStateName(mbim::RegisterState state) {
  return nameOf(kRegisterStates, static_cast<std::uint32_t>(state));
}

bool parseReadyState(const std::string& text, mbim::ReadyState& out) {
  std::uint32_t v = 0;
  if (!parseNamed(kReadyStates, text, v)) return false;
  out = static_cast<mbim::ReadyState>(v);
  return true;
}

const char* readyStateName(mbim::ReadyState state) { return nameOf(kReadyStates, static_cast<std::uint32_t>(state)); }

bool parseActivationState(const std::string& text, mbim::ActivationState& out) {
  std::uint32_t v = 0;
  if (!parseNamed(kActivationStates, text, v)) return false;
  out = static_cast<mbim::ActivationState>(v);
  return true;
}

const char* activationStateName(mbim::ActivationState state) {
  return nameOf(kActivationStates, static_cast<std::uint32_t>(state));
}

// Only these exact lowercase words are accepted; "On" or "ON" returns false and leaves `on`
// unchanged.
bool parseOnOff(const std::string& text, bool& on) {
  if (text == "on" || text == "1" || text == "true" || text == "yes") {
    on = true;
    return true;
  }
  if (text == "off" || text == "0" || text == "false" || text == "no") {
    on = false;
    return true;
  }
  return false;
}

}  // namespace sim
