/*
 * Implements the simulator's control channel. A command line is split into arguments, packed into
 * a fixed-size request frame and sent over the control pipe, and the answer comes back as a
 * fixed-size reply frame holding an exit code and text. On the simulator side, ControlServer runs
 * one serving thread that accepts one client at a time, refuses peers of another user, decodes the
 * request and hands it to executeControl. executeControl dispatches on the first argument to
 * ModemSimulator calls and, when a vendor model is present, to the vendor commands. Exit code 0
 * means done, 1 refused or not sent, and 2 a usage error or malformed request.
 */
#include "sim/control.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "os/mbim/basic_connect.h"
#include "os/mbim/device_identity.h"
#include "os/process.h"
#include "sim/command_listing.h"
#include "sim/modem_simulator.h"
#include "sim/vendor/vendor_control.h"

namespace sim {
namespace {

// Every usage error answers with exit code 2, the reason, and then the full usage text.
ControlResult usage(const std::string& why) { return ControlResult{2, why + "\n" + controlUsage()}; }

bool parseNumber(const std::string& s, std::uint32_t& out) {
  // Text longer than 10 characters is rejected before parsing; base 0 accepts 0x for hex, a
  // leading 0 for octal, and plain decimal, so 0x10 and 16 both give 16.
  if (s.empty() || s.size() > 10) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, 0);
  // Any trailing text fails, as in 12abc; the range check rejects 4294967296, which still has only
  // 10 characters.
  if (*end != '\0' || v > 0xFFFFFFFFul) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

bool parseHex(const std::string& text, mbim::Bytes& out) {
  std::string digits;
  for (char c : text) {
    // Space, colon and dash only separate digits, so 01:ab-FF gives the bytes 01 ab ff.
    if (c == ' ' || c == ':' || c == '-') continue;
    digits += c;
  }
  // An odd digit count or more than 4096 bytes fails, and an empty string gives an empty payload.
  if (digits.size() % 2 != 0 || digits.size() > 2 * 4096) return false;
  out.clear();
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const std::string pair = digits.substr(i, 2);
    // Each pair is checked before strtoul, which would otherwise stop quietly at a bad digit.
    if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    out.push_back(static_cast<std::uint8_t>(std::strtoul(pair.c_str(), nullptr, 16)));
  }
  return true;
}

std::string narrow(const std::wstring& w) {
  std::string s;
  // Non-ASCII characters become ?, so the status text stays plain ASCII.
  for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}

std::string statusText(ModemSimulator& modem, const vendor::VendorModel* vendorModel) {
  const ModemState s = modem.state();
  std::ostringstream out;
  out << "node: " << modem.nodePath() << "\n";
  out << "interface: " << narrow(s.interfaceId) << "\n";
  out << "attached: " << (modem.dropped() ? "no" : "yes") << "\n";
  out << "open: " << (modem.clientOpen() ? "yes" : "no") << "\n";
  out << "imei: " << s.imei << "\n";
  out << "firmware: " << s.firmwareInfo << "\n";
  out << "sim: " << (s.simInserted ? "inserted" : "removed") << "\n";
  out << "ready: " << readyStateName(subscriberReadyStatusOf(s).readyState) << "\n";
  out << "imsi: " << s.imsi << "\n";
  out << "iccid: " << s.iccid << "\n";
  out << "home: " << s.homeMcc << s.homeMnc << " " << s.homeProviderName << "\n";
  out << "register: " << registerStateName(s.registerState) << " " << s.registeredMcc << s.registeredMnc << "\n";
  out << "radio: hw " << (s.hwRadio == mbim::RadioSwitch::On ? "on" : "off") << " sw "
      << (s.swRadio == mbim::RadioSwitch::On ? "on" : "off") << "\n";
  out << "connect: " << activationStateName(s.connectState) << "\n";
  const std::optional<Fault> fault = modem.pendingFault();
  out << "fault: " << faultName(fault ? fault->kind : FaultKind::None) << "\n";
  out << "subscribed:";
  for (const mbim::EventEntry& e : modem.subscribeList()) out << " " << mbim::formatUuid(e.serviceId);
  out << "\n";
  out << "cxp: " << s.cxpState << "\n";
  if (vendorModel) out << vendor::vendorStatusText(*vendorModel);
  const std::vector<std::string> commands = modem.commandListing();
  out << "commands: " << commands.size() << "\n";
  const std::size_t first = commands.size() > 20 ? commands.size() - 20 : 0;
  for (std::size_t i = first; i < commands.size(); ++i) out << "  " << commands[i] << "\n";
  return out.str();
}

// The listing from line `from` on, as much as one reply frame holds; the last line says where
// to go on when it did not all fit.
ControlResult commandsCommand(ModemSimulator& modem, const std::vector<std::string>& args) {
  if (args.size() == 2 && args[1] == "clear") {
    modem.clearCommands();
    return ControlResult{0, "commands cleared\n"};
  }
  std::uint32_t from = 0;
  if (args.size() != 1 && (args.size() != 3 || args[1] != "--from" || !parseNumber(args[2], from)))
    return usage("commands [--from N] | commands clear");
  const std::vector<std::string> lines = modem.commandListing();
  // The reply frame loses 4 bytes to the exit code and 1 to the terminating zero; keeping 64 more
  // free leaves room for the more line, which is at most 41 characters.
  constexpr std::size_t kRoom = kControlReplyBytes - 5 - 64;  // keeps room for the "more" line
  std::string text;
  // A from value past the listing's end gives an empty text with exit code 0.
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (text.size() + lines[i].size() + 1 > kRoom) {
      // i is the first line left out, so the suggested command continues exactly there.
      text += "... more: ctl commands --from " + std::to_string(i) + "\n";
      break;
    }
    text += lines[i] + "\n";
  }
  return ControlResult{0, text};
}

ControlResult faultCommand(ModemSimulator& modem, const std::vector<std::string>& args) {
  if (args.size() < 2) return usage("fault: which one?");
  Fault fault;
  if (!parseFaultKind(args[1], fault.kind)) return usage("fault: unknown kind " + args[1]);
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& opt = args[i];
    // Every option takes one value, so an option at the end without a value is a usage error.
    if (i + 1 >= args.size()) return usage("fault: " + opt + " needs a value");
    const std::string& value = args[++i];
    std::uint32_t n = 0;
    if (opt == "--status" && parseNumber(value, n)) {
      fault.status = n;
    } else if (opt == "--ms" && parseNumber(value, n)) {
      fault.delayMs = n;
      fault.lateMs = n;
    } else if (opt == "--cid" && parseNumber(value, n)) {
      fault.cid = n;
    } else if (opt == "--service") {
      mbim::Uuid id;
      if (!mbim::parseUuid(value, id)) return usage("fault: bad service " + value);
      fault.service = id;
    } else {
      // Also reached when a number does not parse, as in --status abc.
      return usage("fault: bad option " + opt + " " + value);
    }
  }
  // Arms one fault; fields that were not given keep Fault's defaults.
  modem.injectFault(fault);
  return ControlResult{0, std::string("fault ") + faultName(fault.kind) + " armed\n"};
}

}  // namespace

std::string controlUsage() {
  return std::string(
             "Usage: skerry-modem-sim ctl <command> [arguments]\n"
             "Commands (sent to the simulator running in this machine root):\n"
             "  sim insert|remove                  insert or remove the SIM (ready-state indication)\n"
             "  ready <state>                      set the SIM ready state (initialized, not-initialized,\n"
             "                                     bad-sim, failure, not-activated, device-locked)\n"
             "  register <state> [mcc mnc]         registration: unknown, deregistered, searching, home,\n"
             "                                     roaming, partner, denied (register-state indication)\n"
             "  radio on|off                       software radio switch (radio-state indication)\n"
             "  connect <state>                    activated, deactivated, ... (connect indication)\n"
             "  indicate <service-uuid> <cid> <hex payload>\n"
             "                                     send an indication (if the client subscribed to it)\n"
             "  reboot-indicate <msg_type> <msg_value>\n"
             "                                     the reboot-indicate service's 8-byte message\n"
             "  fault fail|delay|duplicate|late|drop|none [--status N] [--ms N] [--service UUID] [--cid N]\n"
             "                                     a fault on the next answer (of that service/CID)\n"
             "  drop                               the interfaces leave the machine and the node closes\n"
             "  attach                             come back after a drop, on a new node\n"
             "  forget-session                     forget the MBIM session as a reset of the modem's MBIM\n"
             "                                     function does: later commands get NOT_OPENED until OPEN\n"
             "  status                             print the state, the session and the last commands\n"
             "  commands [--from N]                every command received since the start, oldest first, one\n"
             "                                     line each: \"at <text>\" or \"query|set <service> <cid> <hex>\"\n"
             "  commands clear                     forget the commands received so far\n") +
             vendor::vendorControlUsage() +
             "  stop                               end the simulator\n";
}

ControlResult executeControl(ModemSimulator& modem, const std::vector<std::string>& args,
                             const os::Event& stopRequested, vendor::VendorModel* vendorModel) {
  if (args.empty()) return usage("no command");
  const std::string& cmd = args[0];
  if (cmd == "--help" || cmd == "help") return ControlResult{0, controlUsage()};
  if (cmd == "status") return ControlResult{0, statusText(modem, vendorModel)};
  if (cmd == "commands") return commandsCommand(modem, args);
  // help, status and commands are answered before this point, so a vendor model cannot take them
  // over; every other command name goes to the vendor model first.
  if (vendorModel) {
    if (std::optional<ControlResult> done = vendor::executeVendorControl(modem, *vendorModel, args)) return *done;
  }
  if (cmd == "sim") {
    if (args.size() != 2 || (args[1] != "insert" && args[1] != "remove")) return usage("sim insert|remove");
    // Here and in the setters below, the reply adds indicated only when the setter reports that an
    // indication went out.
    const bool sent = modem.setSimInserted(args[1] == "insert");
    return ControlResult{0, std::string("sim ") + (args[1] == "insert" ? "inserted" : "removed") +
                                (sent ? ", indicated\n" : "\n")};
  }
  if (cmd == "ready") {
    mbim::ReadyState state;
    if (args.size() != 2 || !parseReadyState(args[1], state)) return usage("ready <state>");
    const bool sent = modem.setReadyState(state);
    return ControlResult{0, std::string("ready ") + readyStateName(state) + (sent ? ", indicated\n" : "\n")};
  }
  if (cmd == "register") {
    mbim::RegisterState state;
    if ((args.size() != 2 && args.size() != 4) || !parseRegisterState(args[1], state)) {
      return usage("register <state> [mcc mnc]");
    }
    std::string mcc;
    std::string mnc;
    if (args.size() == 4) {
      mcc = args[2];
      mnc = args[3];
      // For example, 310 260 passes, while 31 260 or 3a0 26 fail.
      const bool good = mcc.size() == 3 && (mnc.size() == 2 || mnc.size() == 3) &&
                        (mcc + mnc).find_first_not_of("0123456789") == std::string::npos;
      if (!good) return usage("register: mcc is 3 digits, mnc 2 or 3");
    }
    // When only the state is given, mcc and mnc are passed to setRegisterState as empty strings.
    const bool sent = modem.setRegisterState(state, mcc, mnc);
    return ControlResult{0, std::string("register ") + registerStateName(state) + (sent ? ", indicated\n" : "\n")};
  }
  if (cmd == "radio") {
    bool on = false;
    if (args.size() != 2 || (args[1] != "on" && args[1] != "off") || !parseOnOff(args[1], on)) {
      return usage("radio on|off");
    }
    const bool sent = modem.setRadio(on);
    return ControlResult{0, std::string("radio ") + args[1] + (sent ? ", indicated\n" : "\n")};
  }
  if (cmd == "connect") {
    mbim::ActivationState state;
    if (args.size() != 2 || !parseActivationState(args[1], state)) return usage("connect <state>");
    const bool sent = modem.setConnectState(state);
    return ControlResult{0, std::string("connect ") + activationStateName(state) + (sent ? ", indicated\n" : "\n")};
  }
  if (cmd == "indicate") {
    mbim::Uuid service;
    std::uint32_t cid = 0;
    mbim::Bytes payload;
    // The payload is optional: with three arguments an empty payload is sent.
    if (args.size() < 3 || args.size() > 4 || !mbim::parseUuid(args[1], service) || !parseNumber(args[2], cid) ||
        (args.size() == 4 && !parseHex(args[3], payload))) {
      return usage("indicate <service-uuid> <cid> <hex payload>");
    }
    if (!modem.sendIndication(service, cid, payload)) {
      return ControlResult{1, "not sent: no client has the device open, or it did not subscribe\n"};
    }
    return ControlResult{0, "indication sent\n"};
  }
  if (cmd == "reboot-indicate") {
    std::uint32_t type = 0;
    std::uint32_t value = 0;
    if (args.size() != 3 || !parseNumber(args[1], type) || !parseNumber(args[2], value)) {
      return usage("reboot-indicate <msg_type> <msg_value>");
    }
    if (!modem.sendRebootIndicate(type, value)) {
      return ControlResult{1, "not sent: no client has the device open, or it did not subscribe\n"};
    }
    return ControlResult{0, "indication sent\n"};
  }
  if (cmd == "fault") return faultCommand(modem, args);
  if (cmd == "drop") {
    if (args.size() != 1) return usage("drop");
    modem.dropInterface();
    return ControlResult{0, "dropped\n"};
  }
  if (cmd == "attach") {
    if (args.size() != 1) return usage("attach");
    // A failed reattach answers with exit code 1 and the error number.
    const DWORD rc = modem.reattach();
    if (rc != ERROR_SUCCESS) return ControlResult{1, "not attached: error " + std::to_string(rc) + "\n"};
    return ControlResult{0, "attached on " + modem.nodePath() + "\n"};
  }
  if (cmd == "forget-session") {
    if (args.size() != 1) return usage("forget-session");
    modem.forgetSession();
    return ControlResult{0, "session forgotten\n"};
  }
  if (cmd == "stop") {
    if (args.size() != 1) return usage("stop");
    // An empty event is skipped, but the reply still says stopping.
    if (stopRequested) stopRequested.set();
    return ControlResult{0, "stopping\n"};
  }
  return usage("unknown command " + cmd);
}

// Request: the arguments, each ended by a zero byte, then zeros to the frame's end. An
// argument holding a zero cannot be sent; the whole must fit the frame.
std::vector<std::uint8_t> encodeControlRequest(const std::vector<std::string>& args) {
  std::vector<std::uint8_t> frame;
  for (const std::string& a : args) {
    // An argument with a zero byte would split in two when decoded, so the whole request fails;
    // sendControl turns the empty result into ERROR_INVALID_PARAMETER.
    if (a.find('\0') != std::string::npos) return {};
    frame.insert(frame.end(), a.begin(), a.end());
    frame.push_back(0);
  }
  // Using >= keeps at least one zero after the last argument's own zero, and the decoder needs it
  // as its end mark: status takes 7 bytes and the 8th is zero.
  if (frame.size() >= kControlRequestBytes) return {};
  frame.resize(kControlRequestBytes, 0);
  return frame;
}

bool decodeControlRequest(const std::vector<std::uint8_t>& frame, std::vector<std::string>& args) {
  // A frame of any other size is not a request.
  if (frame.size() != kControlRequestBytes) return false;
  args.clear();
  std::string current;
  std::size_t i = 0;
  for (; i < frame.size(); ++i) {
    if (frame[i] == 0) {
      // The first zero that follows another zero ends the list, so an all-zero frame gives no
      // arguments and still decodes.
      if (current.empty()) break;  // two zeros in a row: the end
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(frame[i]);
    }
  }
  // i < size means the end mark was found; a frame with no end mark, or whose last argument lacks
  // its zero, fails.
  return i < frame.size() && current.empty();
}

// Reply: exit code (u32, little-endian), the text, a zero, zeros to the frame's end. A text
// too long for the frame is cut.
std::vector<std::uint8_t> encodeControlReply(const ControlResult& result) {
  std::vector<std::uint8_t> frame;
  mbim::putU32(frame, static_cast<std::uint32_t>(result.exitCode));
  std::string text = result.text;
  // Cut so the 4-byte code and at least one terminating zero still fit in the frame.
  if (text.size() > kControlReplyBytes - 5) text.resize(kControlReplyBytes - 5);
  // A zero inside the text becomes a space, because the decoder reads only up to the first zero.
  for (char c : text) frame.push_back(c == '\0' ? static_cast<std::uint8_t>(' ') : static_cast<std::uint8_t>(c));
  frame.resize(kControlReplyBytes, 0);
  return frame;
}

bool decodeControlReply(const std::vector<std::uint8_t>& frame, ControlResult& result) {
  if (frame.size() != kControlReplyBytes) return false;
  result.exitCode = static_cast<int>(mbim::getU32(frame.data()));
  result.text.clear();
  // The text runs from byte 4 up to the first zero.
  for (std::size_t i = 4; i < frame.size() && frame[i] != 0; ++i) result.text += static_cast<char>(frame[i]);
  return true;
}

DWORD sendControl(const std::vector<std::string>& args, ControlResult& out) {
  const std::vector<std::uint8_t> request = encodeControlRequest(args);
  // An argument list that cannot be framed never opens the pipe.
  if (request.empty()) return ERROR_INVALID_PARAMETER;
  os::PipeConnection connection;
  DWORD rc = os::connectPipe(kControlPipeName, connection);
  if (rc != ERROR_SUCCESS) return rc;
  rc = connection.write(request.data(), request.size());
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::uint8_t> reply;
  // One request and one reply per connection; a reply of the wrong size fails decoding and gives
  // ERROR_INVALID_DATA.
  rc = connection.readMessage(reply, kControlReplyBytes);
  if (rc != ERROR_SUCCESS) return rc;
  if (!decodeControlReply(reply, out)) return ERROR_INVALID_DATA;
  return ERROR_SUCCESS;
}

ControlServer::~ControlServer() { stop(); }

DWORD ControlServer::start(ModemSimulator& modem, const os::Event& stopRequested,
                           std::shared_ptr<vendor::VendorModel> vendorModel) {
  // A running server is not started a second time.
  if (thread_.valid()) return ERROR_ALREADY_EXISTS;
  modem_ = &modem;
  vendor_ = std::move(vendorModel);
  stopRequested_ = stopRequested;
  // The own user id is set before the pipe exists, so serve never compares a peer against an unset
  // value.
  if (!os::processUserId(os::currentProcessId(), ownUser_)) return ERROR_ACCESS_DENIED;
  DWORD rc = os::PipeServer::create(kControlPipeName, server_);
  if (rc != ERROR_SUCCESS) return rc;
  rc = os::Thread::start([this] { serve(); }, thread_);
  // If the thread cannot start, the pipe server is dropped and thread_ stays empty, so a later
  // stop() does nothing.
  if (rc != ERROR_SUCCESS) server_ = os::PipeServer();
  return rc;
}

void ControlServer::stop() {
  if (!thread_.valid()) return;
  server_.stop();
  // serve returns only when accept reports ERROR_OPERATION_ABORTED, so this join waits until
  // server_.stop() makes accept end that way.
  thread_.join(INFINITE);
  // Reset, so a repeated stop does nothing and start may run again.
  thread_ = os::Thread();
  server_ = os::PipeServer();
}

void ControlServer::serve() {
  for (;;) {
    os::PipeConnection client;
    const DWORD rc = server_.accept(client);
    if (rc == ERROR_OPERATION_ABORTED) return;
    // Any other accept error is retried at once.
    if (rc != ERROR_SUCCESS) continue;
    // The simulator changes the machine's devices: only its own user (or root) may drive it.
    const std::uint32_t peer = client.peerUserId();
    ControlResult result;
    std::vector<std::uint8_t> request;
    std::vector<std::string> args;
    // Peer 0 is root; a refused peer gets its answer without its request being read.
    if (peer != ownUser_ && peer != 0) {
      result = ControlResult{1, "refused: not the simulator's user\n"};
    } else if (client.readMessage(request, kControlRequestBytes) != ERROR_SUCCESS ||
               !decodeControlRequest(request, args)) {
      // Nothing is written back to such a client.
      if (request.empty()) continue;  // a probe (waitNamedPipe) that sent nothing
      result = ControlResult{2, "malformed request\n"};
    } else {
      // Requests run on this one thread one after another, so executeControl never runs for two
      // clients at once.
      result = executeControl(*modem_, args, stopRequested_, vendor_.get());
    }
    const std::vector<std::uint8_t> reply = encodeControlReply(result);
    client.write(reply.data(), reply.size());
    client.close();
  }
}

}  // namespace sim
