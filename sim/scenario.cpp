/*
 * Parses scenario text line by line into a copy of a ModemState and assigns the copy back only
 * when every line is accepted. A section header sets the prefix for the keys that follow. Each key
 * of a known section is looked up as "section.key" in a static table of setters, each of which
 * validates its value and writes one field. Keys of any other section go unchecked into extras;
 * applyScenarioFile only reads the host file, caps its size and hands the text on.
 */
#include "sim/scenario.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/text_conversion.h"
#include "os/mbim/uuid.h"

namespace sim {
namespace {

// Strips spaces, tabs and carriage returns at both ends, and an all-blank string gives an empty
// one. The '\r' matters because files are read in binary mode, so CRLF line ends reach this point
// intact.
std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool digitsOnly(const std::string& s, std::size_t minLen, std::size_t maxLen) {
  return s.size() >= minLen && s.size() <= maxLen && s.find_first_not_of("0123456789") == std::string::npos;
}

// Ten characters is the longest a 32-bit value takes in decimal, and strtoul must consume the
// whole string. With base 0, strtoul picks the radix from a 0x or leading-zero prefix, so "0x1F"
// and "31" both give 31.
bool parseU32(const std::string& s, int base, std::uint32_t& out) {
  if (s.empty() || s.size() > 10) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s.c_str(), &end, base);
  if (*end != '\0' || v > 0xFFFFFFFFul) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

// Printable text without control characters, at most 256 bytes: what the strings of the
// modem's answers may hold.
bool plainText(const std::string& s) {
  if (s.size() > 256) return false;
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

using Setter = std::function<bool(ModemState&, const std::string&)>;

Setter textField(std::string ModemState::*field) {
  return [field](ModemState& s, const std::string& v) {
    if (!plainText(v)) return false;
    s.*field = v;
    return true;
  };
}

// Builds a setter for a digit-only string member with its length bounds. For example,
// digitField(&ModemState::homeMcc, 3, 3) accepts "001" and refuses "01" or "0a1"; with minLen 0 an
// empty value clears the field.
Setter digitField(std::string ModemState::*field, std::size_t minLen, std::size_t maxLen) {
  return [field, minLen, maxLen](ModemState& s, const std::string& v) {
    if (!digitsOnly(v, minLen, maxLen)) return false;
    s.*field = v;
    return true;
  };
}

Setter radioField(mbim::RadioSwitch ModemState::*field) {
  return [field](ModemState& s, const std::string& v) {
    bool on = false;
    if (!parseOnOff(v, on)) return false;
    s.*field = on ? mbim::RadioSwitch::On : mbim::RadioSwitch::Off;
    return true;
  };
}

const std::map<std::string, Setter>& setters() {
  static const std::map<std::string, Setter> table = {
      {"device.imei", digitField(&ModemState::imei, 1, 32)},
      {"device.firmware", textField(&ModemState::firmwareInfo)},
      {"device.hardware", textField(&ModemState::hardwareInfo)},
      {"device.interface_id",
       [](ModemState& s, const std::string& v) {
         mbim::Uuid id;
         // A GUID's text is 36 characters, so a length of 38 admits only the braced form. The
         // braced text itself is stored, not the parsed Uuid.
         if (v.size() != 38 || !mbim::parseUuid(v, id)) return false;  // braced only
         s.interfaceId = text::utf8ToWide(v);
         return true;
       }},
      {"device.subsystem",
       [](ModemState& s, const std::string& v) {
         return v.size() == 8 && v.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos &&
                parseU32(v, 16, s.subsystem);
       }},
      {"device.instance",
       [](ModemState& s, const std::string& v) {
         std::uint32_t n = 0;
         if (!digitsOnly(v, 1, 4) || !parseU32(v, 10, n)) return false;
         s.instance = n;
         return true;
       }},
      {"device.driver_version",
       [](ModemState& s, const std::string& v) {
         if (!plainText(v) || v.size() > 64) return false;
         s.driverVersion = text::utf8ToWide(v);
         return true;
       }},
      {"device.max_sessions",
       [](ModemState& s, const std::string& v) { return digitsOnly(v, 1, 3) && parseU32(v, 10, s.maxSessions); }},
      {"sim.inserted", [](ModemState& s, const std::string& v) { return parseOnOff(v, s.simInserted); }},
      {"sim.ready_state", [](ModemState& s, const std::string& v) { return parseReadyState(v, s.readyState); }},
      {"sim.imsi", digitField(&ModemState::imsi, 0, 15)},
      {"sim.iccid",
       [](ModemState& s, const std::string& v) {
         // ICCIDs are digits, some with a trailing 'F' filler.
         if (v.size() > 22 || v.find_first_not_of("0123456789Ff") != std::string::npos) return false;
         s.iccid = v;
         return true;
       }},
      {"sim.phone_numbers",
       [](ModemState& s, const std::string& v) {
         // Splits on commas, trims each item and drops empty ones, so "+15550100, ,0123" gives two
         // numbers and an empty value clears the list. At most eight numbers may remain.
         std::vector<std::string> numbers;
         std::stringstream in(v);
         std::string item;
         while (std::getline(in, item, ',')) {
           item = trim(item);
           if (item.empty()) continue;
           if (item.find_first_not_of("+0123456789") != std::string::npos || item.size() > 32) return false;
           numbers.push_back(item);
         }
         if (numbers.size() > 8) return false;
         s.telephoneNumbers = numbers;
         return true;
       }},
      {"home.mcc", digitField(&ModemState::homeMcc, 3, 3)},
      {"home.mnc", digitField(&ModemState::homeMnc, 2, 3)},
      {"home.name", textField(&ModemState::homeProviderName)},
      {"register.state", [](ModemState& s, const std::string& v) { return parseRegisterState(v, s.registerState); }},
      {"register.mcc", digitField(&ModemState::registeredMcc, 3, 3)},
      {"register.mnc", digitField(&ModemState::registeredMnc, 2, 3)},
      {"register.name", textField(&ModemState::registeredProviderName)},
      {"register.roaming_text", textField(&ModemState::roamingText)},
      {"radio.hw", radioField(&ModemState::hwRadio)},
      {"radio.sw", radioField(&ModemState::swRadio)},
      {"connect.state",
       [](ModemState& s, const std::string& v) { return parseActivationState(v, s.connectState); }},
      {"cxp.state", [](ModemState& s, const std::string& v) { return parseU32(v, 0, s.cxpState); }},
  };
  return table;
}

// These are the sections whose keys must all appear in setters(). Any other section feeds extras,
// so this list has to follow the table.
bool knownSection(const std::string& section) {
  return section == "device" || section == "sim" || section == "home" || section == "register" ||
         section == "radio" || section == "connect" || section == "cxp";
}

// Section and key names are 1 to 64 characters of letters, digits and _ - . +. Because a dot is
// allowed, key "a.b" in section "at" becomes the extras key "at.a.b".
bool validName(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.' || c == '+';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// On failure, returns false with error set to "line N: why", where N counts every line from 1,
// blank and comment lines included. The state passed in is never touched on failure.
bool applyScenarioText(const std::string& text, ModemState& state, std::string& error) {
  ModemState next = state;
  std::stringstream in(text);
  std::string raw;
  std::string section;
  int lineNo = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail("unterminated section");
      // The name between the brackets is trimmed, so "[ sim ]" opens section sim, while "[]" fails
      // as a bad name. A section stays in force until the next header.
      section = trim(line.substr(1, line.size() - 2));
      if (!validName(section)) return fail("bad section name");
      continue;
    }
    // Only the first '=' splits the line, so a value may itself contain '=' and may be empty.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("expected key = value");
    const std::string key = trim(line.substr(0, eq));
    const std::string value = trim(line.substr(eq + 1));
    if (section.empty()) return fail("key outside a section");
    if (!validName(key)) return fail("bad key name");
    const std::string full = section + "." + key;
    // Keys of unknown sections skip lookup and value checks, apart from a 4096-byte cap. A
    // repeated key keeps its last value, and extras already in the state stay unless overwritten.
    if (!knownSection(section)) {
      if (value.size() > 4096) return fail("value too long");
      next.extras[full] = value;
      continue;
    }
    const auto it = setters().find(full);
    if (it == setters().end()) return fail("unknown key " + full);
    if (!it->second(next, value)) return fail("bad value for " + full);
  }
  state = std::move(next);
  error.clear();
  return true;
}

bool applyScenarioFile(const std::string& hostPath, ModemState& state, std::string& error) {
  std::ifstream file(hostPath, std::ios::binary);
  if (!file) {
    error = "cannot read " + hostPath;
    return false;
  }
  std::stringstream content;
  content << file.rdbuf();
  if (content.str().size() > 1024 * 1024) {
    error = hostPath + " is too large";
    return false;
  }
  return applyScenarioText(content.str(), state, error);
}

}  // namespace sim
