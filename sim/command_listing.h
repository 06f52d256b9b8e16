#pragma once
// The one listing of what the modem received: every command in arrival order, one line each.
// An AT command tunnelled through the AT service reads as its text ("at AT+CCID"); any other
// command as "<query|set> <service UUID> <CID> <payload hex>" (hex cut after 64 bytes, "...").
// `ctl commands` prints these lines and tests compare them, so both read the same thing.
#include <string>
#include <vector>

#include "sim/modem_simulator.h"

namespace sim {

inline constexpr std::size_t kListedPayloadBytes = 64;

std::string describeCommand(const ReceivedCommand& command);
std::vector<std::string> commandListing(const std::vector<ReceivedCommand>& commands);

// Lower-case hex of the first `max` bytes, "..." after them when there are more.
std::string payloadHex(const mbim::Bytes& bytes, std::size_t max);

}  // namespace sim
