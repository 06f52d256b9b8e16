/*
 * Holds the simulated modem's vendor state behind one mutex and answers the AT commands sent to
 * the modem. Scenario extras of the at, nvm and vendor sections are parsed into a copy of the
 * state and committed together. Control verbs change the state through update or through the
 * override and responder registries. answerAt logs each command and copies the state and matching
 * responder under the lock. It then builds the reply outside the lock from an override, a
 * registered responder, a built-in answer or ERROR, in that order.
 */
#include "sim/vendor/vendor_model.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "os/device.h"
#include "os/mbim/device_identity.h"

namespace sim::vendor {

namespace rec = modem_records;

// Builds the device path of the flash port for one instance; only the instance number varies, and
// flashPortInstanceId gives the matching instance ID.
std::wstring flashPortPath(unsigned instance) {
  return L"\\\\?\\USB#VID_8087&PID_0B5D#" + std::to_wstring(instance) +
         L"#{0fbc87d3-225c-4db1-b3b8-73c476638875}";
}

std::wstring flashPortInstanceId(unsigned instance) {
  return L"USB\\VID_8087&PID_0B5D\\" + std::to_wstring(instance);
}

rec::FwPackageInfoFields defaultPackageInfo() {
  rec::FwPackageInfoFields f;
  f.curCarrierId = 1;
  f.lockCarrierId = 0;
  f.lockMode = 0;
  f.autoMode = 1;
  f.ap = "AP.81600.0000.00.29.21.52";
  f.modem = "MD.81600.0000.00.29.21.52";
  f.oemOta = "OEM_OTA_0001.0002";
  f.opOta = "OP_OTA_0310.0410";
  f.sarAnt = "SARANT_0007";
  return f;
}

VendorModel::VendorModel() { state_.package = defaultPackageInfo(); }

namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Drops trailing CR, LF and spaces; together with upper this makes "at+cimi\r\n" and "AT+CIMI" the
// same lookup key.
std::string withoutLineBreak(std::string command) {
  while (!command.empty() && (command.back() == '\r' || command.back() == '\n' || command.back() == ' '))
    command.pop_back();
  return command;
}

// "\r", "\n", "\"" and "\\" in a scenario value.
std::string unescape(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Any other escape keeps its backslash, so "\t" stays two characters, and a backslash at the
    // very end is copied as is.
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[++i];
      if (next == 'r') out += '\r';
      else if (next == 'n') out += '\n';
      else if (next == '"') out += '"';
      else if (next == '\\') out += '\\';
      else { out += '\\'; out += next; }
    } else {
      out += value[i];
    }
  }
  return out;
}

bool parseInt(const std::string& text, long long low, long long high, long long& out, int base = 10) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, base);
  // The whole text must be consumed and the value must lie in [low, high]; base 16 is used for the
  // svid and sdid keys.
  if (end == nullptr || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

bool parseList(const std::string& text, std::vector<std::uint32_t>& out) {
  out.clear();
  std::size_t start = 0;
  // Runs once past the last comma so the final item is read. Empty items are skipped, so "1, 2,,3"
  // gives 1, 2, 3 and an empty text gives an empty list. On a bad item, out keeps the values
  // parsed so far; applyExtras discards its copy in that case.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(start, comma - start);
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) {
      long long v = 0;
      if (!parseInt(item, 0, 0xFFFFFFFFLL, v)) return false;
      out.push_back(static_cast<std::uint32_t>(v));
    }
    start = comma + 1;
  }
  return true;
}

// Maps the scenario key names of the [at] section to the AT commands whose answers they override,
// already in the uppercase form answerAt looks up.
const std::map<std::string, std::string>& atKeyCommands() {
  static const std::map<std::string, std::string> keys = {
      {"ccid", "AT+CCID"},
      {"cimi", "AT+CIMI"},
      {"crsm", "AT+CRSM=176,28589,0,0,4"},
      {"gttasver", "AT+GTTASVER?"},
      {"bodysarver", "AT+BODYSARVER?"},
  };
  return keys;
}

}  // namespace

bool VendorModel::applyExtras(const std::map<std::string, std::string>& extras, std::string& error) {
  // Parses into a copy taken under the lock and swaps it in under the lock at the end. An error
  // therefore leaves the state as it was and names the offending key in error.
  VendorState next;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    next = state_;
  }
  for (const auto& entry : extras) {
    const std::string& key = entry.first;
    const std::string& value = entry.second;
    const std::size_t dot = key.find('.');
    // Keys without a dot and sections other than at, nvm and vendor are skipped, so a scenario's
    // whole extras map can be passed. Entries come in key order, and the first bad one stops the
    // loop.
    if (dot == std::string::npos) continue;
    const std::string section = key.substr(0, dot);
    const std::string name = key.substr(dot + 1);
    if (section != "at" && section != "nvm" && section != "vendor") continue;
    auto bad = [&] {
      error = "bad value for " + key;
      return false;
    };
    long long v = 0;
    if (section == "at") {
      if (name == "echo") {
        if (value != "on" && value != "off") return bad();
        next.echo = value == "on";
      } else if (const auto it = atKeyCommands().find(name); it != atKeyCommands().end()) {
        next.atOverrides[it->second] = unescape(value);
      } else {
        error = "unknown key " + key;
        return false;
      }
    } else if (section == "nvm") {
      // The word erased sets a field's erased flag and empties its text; any other value,
      // including an empty one, clears the flag.
      auto text = [&](std::string& field, bool& erased) {
        erased = value == "erased";
        field = erased ? std::string() : value;
      };
      if (name == "cur_carrier_id" || name == "lock_carrier_id" || name == "lock_mode" || name == "auto_mode") {
        if (!parseInt(value, INT32_MIN, INT32_MAX, v)) return bad();
        const auto i32 = static_cast<std::int32_t>(v);
        if (name == "cur_carrier_id") next.package.curCarrierId = i32;
        else if (name == "lock_carrier_id") next.package.lockCarrierId = i32;
        else if (name == "lock_mode") next.package.lockMode = i32;
        else next.package.autoMode = i32;
      } else if (name == "ap") {
        text(next.package.ap, next.package.apErased);
      } else if (name == "md") {
        text(next.package.modem, next.package.modemErased);
      } else if (name == "oem_ota") {
        text(next.package.oemOta, next.package.oemOtaErased);
      } else if (name == "op_ota") {
        text(next.package.opOta, next.package.opOtaErased);
      } else if (name == "sarant") {
        text(next.package.sarAnt, next.package.sarAntErased);
      } else if (name == "provisioning_iccid") {
        if (value.size() > 39) return bad();
        next.package.charReserved[0] = value;
      } else if (name == "sim_slot") {
        if (!parseInt(value, 0, 255, v)) return bad();
        next.simSlot = static_cast<std::uint8_t>(v);
      } else if (name == "svid" || name == "sdid") {
        if (!parseInt(value, 0, 0xFFFF, v, 16)) return bad();
        (name == "svid" ? next.svid : next.sdid) = static_cast<std::uint16_t>(v);
      } else if (name == "boot_sig") {
        if (!parseInt(value, 0, 0xFFFFFFFFLL, v)) return bad();
        next.bootSignature = static_cast<std::uint32_t>(v);
      } else if (name == "boot_sig_after_flash") {
        // Takes a comma-separated list of decimal 32-bit values; an empty value gives an empty
        // list.
        if (!parseList(value, next.bootSignatureAfterFlash)) return bad();
      } else if (name == "tas_version") {
        next.tasVersion = value;
      } else if (name == "body_sar_version") {
        next.bodySarVersion = value;
      } else {
        error = "unknown key " + key;
        return false;
      }
    } else {
      if (name == "esim_restriction" || name == "rat_configuration") {
        if (!parseInt(value, 0, 0xFFFFFFFFLL, v)) return bad();
        (name == "esim_restriction" ? next.esimRestriction : next.ratConfiguration) = static_cast<std::uint32_t>(v);
      } else {
        error = "unknown key " + key;
        return false;
      }
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = std::move(next);
  error.clear();
  return true;
}

VendorState VendorModel::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

// change runs while mutex_ is held, so it must not call back into this model.
void VendorModel::update(const std::function<void(VendorState&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change(state_);
}

std::vector<std::string> VendorModel::atCommands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return atCommands_;
}

// Registers a responder for the normalized command, replacing any earlier one for it. It is
// consulted only when no override matches.
void VendorModel::addAtCommand(const std::string& command, AtResponder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responders_[upper(withoutLineBreak(command))] = std::move(responder);
}

// The raw answer is sent back byte for byte, with no echo and no final line added.
void VendorModel::overrideAtAnswer(const std::string& command, const std::string& rawAnswer) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_.atOverrides[upper(withoutLineBreak(command))] = rawAnswer;
}

std::uint32_t VendorModel::nextBootSignature() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Queued signatures are handed out first, oldest first; once the queue is empty, every call
  // returns bootSignature.
  if (!state_.pendingBootSignatures.empty()) {
    const std::uint32_t value = state_.pendingBootSignatures.front();
    state_.pendingBootSignatures.erase(state_.pendingBootSignatures.begin());
    return value;
  }
  return state_.bootSignature;
}

// Wraps every line, the final one included, as CRLF text CRLF. With echo on, command "AT+CIMI\r",
// one line "X" and final "OK" give "AT+CIMI\r\r\nX\r\n\r\nOK\r\n".
std::string frameAtAnswer(const std::string& command, bool echo, const std::vector<std::string>& lines,
                          const std::string& finalLine) {
  std::string out;
  if (echo) out += command;  // the modem repeats the characters it received
  for (const std::string& line : lines) out += "\r\n" + line + "\r\n";
  out += "\r\n" + finalLine + "\r\n";
  return out;
}

std::string frameAtAnswer(const std::string& command, bool echo, const std::vector<std::string>& lines, bool ok) {
  return frameAtAnswer(command, echo, lines, ok ? std::string("OK") : std::string("ERROR"));
}

std::string VendorModel::answerAt(ModemSimulator& modem, const std::string& command) {
  const std::string key = upper(withoutLineBreak(command));
  VendorState vendor;
  AtResponder responder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The log keeps the command as received, before normalizing. The state and responder are
    // copied so the responder can run without the lock and may itself use the model.
    atCommands_.push_back(command);
    vendor = state_;
    const auto it = responders_.find(key);
    if (it != responders_.end()) responder = it->second;
  }
  // An override wins over everything and is returned unframed, so it also bypasses the SIM check
  // and the echo.
  if (const auto it = vendor.atOverrides.find(key); it != vendor.atOverrides.end()) return it->second;

  const ModemState basic = modem.state();
  std::vector<std::string> lines;
  bool ok = true;
  const bool sim = basic.simInserted;
  // Used as the final line, with no body lines, for the SIM queries while no SIM is inserted.
  const std::string noSim = "+CME ERROR: 10";
  if (responder) {
    ok = responder(modem, key, lines);
  } else if (key == "AT+CCID") {
    if (!sim) return frameAtAnswer(command, vendor.echo, {}, noSim);
    lines.push_back("+CCID: " + basic.iccid);
  } else if (key == "AT+CIMI") {
    if (!sim) return frameAtAnswer(command, vendor.echo, {}, noSim);
    lines.push_back(basic.imsi);
  } else if (key == "AT+CRSM=176,28589,0,0,4") {
    if (!sim) return frameAtAnswer(command, vendor.echo, {}, noSim);
    // EF_AD: the fourth byte is the length of the MNC.
    char data[16];
    // Any home MNC not three digits long, an empty one included, reports 2. This gives "00000003"
    // for a three-digit MNC and "00000002" otherwise.
    std::snprintf(data, sizeof data, "000000%02X", static_cast<unsigned>(basic.homeMnc.size() == 3 ? 3 : 2));
    lines.push_back(std::string("+CRSM: 144,0,\"") + data + "\"");
  } else if (key == "AT+GTTASVER?") {
    lines.push_back("+GTTASARVER: \"" + vendor.tasVersion + "\"");
  } else if (key == "AT+BODYSARVER?") {
    lines.push_back("+BODYSARVER: \"" + vendor.bodySarVersion + "\"");
  } else {
    // Commands without an override, responder or built-in answer get ERROR.
    ok = false;
  }
  return frameAtAnswer(command, vendor.echo, lines, ok);
}

}  // namespace sim::vendor
