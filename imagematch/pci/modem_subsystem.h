#pragma once
// The PCI subsystem ID of the modem as the operating system lists it: the last present device
// whose instance ID contains "PCI\VEN_14C3&DEV_4D75&SUBSYS_" gives the text after "SUBSYS_" up
// to the next "&".
#include <string>

namespace imagematch {

inline constexpr const char* kModemPciPrefix = "PCI\\VEN_14C3&DEV_4D75&SUBSYS_";

// The subsystem ID, upper-cased; empty when no such device is present or the devices cannot
// be listed ("SetupDiGetClassDevs Failed!").
std::string modemPciSubsystemId();

// The subsystem part of one device instance ID (upper-cased); empty when it is not the modem.
std::string subsystemOfInstanceId(const std::string& instanceId);

}  // namespace imagematch
