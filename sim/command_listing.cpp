/*
 * Turns the commands the simulated modem received into one text line each. A set command on the AT
 * tunnel shows its text with control bytes escaped; any other command shows its type, service, CID
 * and a hex prefix of its payload. commandListing keeps the arrival order.
 */
#include "sim/command_listing.h"

#include "os/mbim/device_identity.h"

namespace sim {

namespace {

// The command text as sent, without its line end and the NULs a host may add; other control
// characters as \xNN so one command stays one line.
std::string atText(const mbim::Bytes& payload) {
  std::string text(payload.begin(), payload.end());
  while (!text.empty() && (text.back() == '\0' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // For example, a tab (0x09) is written as \x09 and DEL as \x7f.
    if (byte < 0x20 || byte == 0x7F) {
      static const char* digits = "0123456789abcdef";
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string payloadHex(const mbim::Bytes& bytes, std::size_t max) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < bytes.size() && i < max; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 0x0F];
  }
  // For example, 70 bytes with max 64 give 128 hex digits followed by ..., while exactly 64 bytes
  // get no ....
  if (bytes.size() > max) s += "...";
  return s;
}

std::string describeCommand(const ReceivedCommand& command) {
  static const mbim::Uuid atTunnel = mbim::uuidFromText(mbim::identity::kServiceAtTunnel);
  // Only a set on the AT-tunnel CID is shown as text; a query of that CID takes the generic form
  // below.
  if (command.service == atTunnel && command.cid == mbim::identity::kCidAtTunnel &&
      command.type == mbim::CommandType::Set)
    return "at " + atText(command.payload);
  std::string line = command.type == mbim::CommandType::Set ? "set " : "query ";
  line += mbim::formatUuid(command.service) + " " + std::to_string(command.cid);
  if (!command.payload.empty()) line += " " + payloadHex(command.payload, kListedPayloadBytes);
  return line;
}

std::vector<std::string> commandListing(const std::vector<ReceivedCommand>& commands) {
  std::vector<std::string> lines;
  lines.reserve(commands.size());
  for (const ReceivedCommand& command : commands) lines.push_back(describeCommand(command));
  return lines;
}

}  // namespace sim
