#pragma once
// The simulated modem's state: what the basic-connect queries answer and what a scenario
// file sets. Plain data; ModemSimulator guards it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "os/mbim/basic_connect.h"

namespace sim {

struct ModemState {
  // Identity in the machine root.
  std::wstring interfaceId;     // braced GUID; the reference string of the control interface
  std::uint32_t subsystem = 0;  // SUBSYS_<8 hex>
  unsigned instance = 0;        // the <n> of the instance ID
  std::wstring driverVersion;

  // Device caps.
  std::string imei;          // the device ID
  std::string firmwareInfo;
  std::string hardwareInfo;
  std::uint32_t dataClass = mbim::kDataClassLte;
  std::uint32_t maxSessions = 1;

  // SIM and subscriber.
  bool simInserted = true;
  // Used while a SIM is inserted; without one the ready state reads SimNotInserted.
  mbim::ReadyState readyState = mbim::ReadyState::Initialized;
  std::string imsi;   // subscriber ID
  std::string iccid;
  std::vector<std::string> telephoneNumbers;

  // Home provider (from the SIM).
  std::string homeMcc;
  std::string homeMnc;
  std::string homeProviderName;

  // Network registration.
  mbim::RegisterState registerState = mbim::RegisterState::Home;
  std::string registeredMcc;
  std::string registeredMnc;
  std::string registeredProviderName;
  std::string roamingText;

  // Radio.
  mbim::RadioSwitch hwRadio = mbim::RadioSwitch::On;
  mbim::RadioSwitch swRadio = mbim::RadioSwitch::On;

  // Data connection (session 0).
  mbim::ActivationState connectState = mbim::ActivationState::Deactivated;

  // Vendor services.
  std::uint32_t cxpState = 0;

  // Scenario keys the basic model does not know, for the device-service handlers that do
  // ("at.*", "nvm.*", ...), as given.
  std::map<std::string, std::string> extras;

  // A modem with a SIM, registered at home, radio on.
  static ModemState defaults();
};

// What the basic-connect queries answer for a state.
mbim::DeviceCaps deviceCapsOf(const ModemState& state);
mbim::SubscriberReadyStatus subscriberReadyStatusOf(const ModemState& state);
mbim::RadioState radioStateOf(const ModemState& state);
mbim::Provider homeProviderOf(const ModemState& state);
mbim::RegistrationState registrationStateOf(const ModemState& state);
mbim::ConnectInfo connectInfoOf(const ModemState& state);

// Names used by scenarios and the control command, both ways.
bool parseRegisterState(const std::string& text, mbim::RegisterState& out);
const char* registerStateName(mbim::RegisterState state);
bool parseReadyState(const std::string& text, mbim::ReadyState& out);
const char* readyStateName(mbim::ReadyState state);
bool parseActivationState(const std::string& text, mbim::ActivationState& out);
const char* activationStateName(mbim::ActivationState state);
bool parseOnOff(const std::string& text, bool& on);

}  // namespace sim
