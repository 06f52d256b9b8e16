/*
 * Converts the power file between text and PowerFile. parsePower builds a fresh PowerFile from the
 * split key/value lines, range-checks each known key and lets the Journal claim its own lines.
 * formatPower writes the same keys back in a fixed order, followed by the journal, so its output
 * can be parsed again. readPower treats a missing file as the defaults.
 */
#include "os/posix/power_store.h"

#include <cstdint>
#include <vector>

namespace os::facts {

namespace {

template <typename Field>
bool readField(const std::string& text, std::uint64_t max, Field& field) {
  // max bounds the parsed number before the narrowing cast, so the cast cannot wrap: for a byte
  // field with max 255, "256" fails instead of becoming 0.
  std::uint64_t value = 0;
  if (!parseNumber(text, max, value)) return false;
  field = static_cast<Field>(value);
  return true;
}

}  // namespace

DWORD parsePower(const std::string& content, PowerFile& out) {
  std::vector<Line> lines;
  if (!splitLines(content, lines)) return ERROR_BADDB;
  // Parses into a local copy and moves it to out only at the end, so out is untouched on
  // ERROR_BADDB. A key that appears twice keeps its later value, and an absent key keeps its
  // default.
  PowerFile power;
  SystemPowerStatus& status = power.state.status;
  bool good = true;
  for (const Line& line : lines) {
    bool malformed = false;
    // Example: "battery-percent 150" reads fine as a byte, but it is neither at most 100 nor 255,
    // so the whole parse returns ERROR_BADDB.
    if (line.key == "ac-line")
      good = readField(line.value, 255, status.ACLineStatus);
    else if (line.key == "battery-flag")
      good = readField(line.value, 255, status.BatteryFlag);
    else if (line.key == "battery-percent")
      good = readField(line.value, 255, status.BatteryLifePercent) &&
             (status.BatteryLifePercent <= 100 || status.BatteryLifePercent == 255);
    else if (line.key == "system-status")
      good = readField(line.value, 255, status.SystemStatusFlag);
    else if (line.key == "battery-life-time")
      good = readField(line.value, UINT32_MAX, status.BatteryLifeTime);
    else if (line.key == "battery-full-life-time")
      good = readField(line.value, UINT32_MAX, status.BatteryFullLifeTime);
    else if (line.key == "power-source")
      good = readField(line.value, PoHot, power.state.powerSource);
    else if (line.key == "suspended") {
      // Only the exact texts "0" and "1" are accepted; "01" or "true" marks the file as damaged.
      good = line.value == "0" || line.value == "1";
      power.state.suspended = line.value == "1";
    }
    else if (power.journal.take(line, malformed))
      good = !malformed;
    // Keys this version does not know are left for a newer writer.
    if (!good) return ERROR_BADDB;
  }
  out = std::move(power);
  return ERROR_SUCCESS;
}

std::string formatPower(const PowerFile& power) {
  const SystemPowerStatus& status = power.state.status;
  std::string out = "# Power status (skerry-machine power)\n";
  appendLine(out, "ac-line", std::to_string(status.ACLineStatus));
  appendLine(out, "battery-flag", std::to_string(status.BatteryFlag));
  appendLine(out, "battery-percent", std::to_string(status.BatteryLifePercent));
  appendLine(out, "system-status", std::to_string(status.SystemStatusFlag));
  appendLine(out, "battery-life-time", std::to_string(status.BatteryLifeTime));
  appendLine(out, "battery-full-life-time", std::to_string(status.BatteryFullLifeTime));
  appendLine(out, "power-source", std::to_string(power.state.powerSource));
  appendLine(out, "suspended", power.state.suspended ? "1" : "0");
  // The journal lines come last, after every status key.
  power.journal.write(out);
  return out;
}

DWORD readPower(PowerFile& out, const std::string& dir) {
  std::string content;
  DWORD read = readState(kPowerFile, content, dir);
  // A file that was never written reads as the defaults with success; any other read error is
  // returned without touching out.
  if (read == ERROR_FILE_NOT_FOUND) {
    out = PowerFile();
    return ERROR_SUCCESS;
  }
  if (read != ERROR_SUCCESS) return read;
  return parsePower(content, out);
}

}  // namespace os::facts
