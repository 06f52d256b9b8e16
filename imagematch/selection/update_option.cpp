/*
 * Reads the firmware-update settings. A small ini parser looks a key up in one section of the
 * update ini in the program folder, and each setting falls back to the driver registry key when
 * the ini gives no usable value. The update option accepts any non-empty ini text and defaults to
 * "auto". The two gate switches take the ini value only when it is a single character, and are on
 * only for "1". The setup-state check reads the Windows setup ImageState value directly.
 */
#include "imagematch/selection/update_option.h"

#include "imagematch/log/lib_log.h"
#include "imagematch/registry/registry_access.h"
#include "imagematch/registry/registry_paths.h"
#include "imagematch/text/text_rules.h"
#include "os/file.h"

namespace imagematch {

namespace {

// Strips spaces, tabs, CR and LF from both ends, so CRLF files read like LF files; empty or
// all-blank text gives an empty string.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The ini value when it has exactly one character, else the driver key's value (set in
// *fromRegistry, which the caller logs).
std::string switchValue(const PathSet& paths, const char* name, std::optional<std::string>& fromRegistry) {
  const std::optional<std::string> ini = readIniValue(paths.programFolder + kFwUpdateIniName, kIniBaseSection, name);
  // An empty entry or a value such as "10" does not decide; only a single character, for example
  // "1" or "0", stops the registry lookup.
  if (ini && ini->size() == 1) return *ini;
  std::string value;
  // A failed registry read yields empty text, which the callers treat as disabled, and it leaves
  // fromRegistry unset.
  if (GetRegKeyValue(kDriverKey, name, value) != 0) return std::string();
  fromRegistry = value;
  return value;
}

}  // namespace

std::optional<std::string> readIniValue(const std::string& iniPath, const std::string& section,
                                        const std::string& key) {
  std::string bytes;
  if (os::readFile(wide(iniPath), bytes) != ERROR_SUCCESS) return std::nullopt;
  bool inSection = false;
  std::size_t start = 0;
  // The <= bound lets a last line without a trailing newline be read. When the file ends in a
  // newline, the extra pass sees an empty line, start then passes the size, and the loop ends.
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = trimmed(bytes.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      // A header without ']' leaves every following line outside any section. A section name that
      // appears again turns matching back on, and the first matching key wins.
      inSection = close != std::string::npos && equalsIgnoreCase(trimmed(line.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    const std::size_t equals = line.find('=');
    // Lines without '=' inside the section are skipped; they do not end the search.
    if (equals == std::string::npos || !equalsIgnoreCase(trimmed(line.substr(0, equals)), key)) continue;
    std::string value = trimmed(line.substr(equals + 1));
    // A value in matching quotes is given without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

std::string GetCfgFwUpdateOption(const PathSet& paths) {
  std::string option;
  const std::optional<std::string> ini =
      readIniValue(paths.programFolder + kFwUpdateIniName, kIniBaseSection, "FwUpdateOption");
  // An ini entry that is present but empty falls through to the registry, and an empty registry
  // value ends as "auto" below. For example, "Force" in the ini returns "force".
  if (ini && !ini->empty()) {
    option = *ini;
  } else {
    std::string value;
    if (GetRegKeyValue(kDriverKey, "FwUpdateOption", value) == 0) {
      logDetail("Register FwUpdateOption: %s", value.c_str());
      option = value;
    }
  }
  if (option.empty()) option = "auto";
  option = toLower(option);
  logDetail("[GetCfgFwUpdateOption] Get FwUpdateOption Configuration Done: %s", option.c_str());
  return option;
}

bool IsChkOOBEModeEnable(const PathSet& paths) {
  logDetail("[IsChkOOBEModeEnable] Check OOBE Enable Enter.");
  std::optional<std::string> fromRegistry;
  const bool enabled = switchValue(paths, "OOBE_Mode_Enable", fromRegistry) == "1";
  if (fromRegistry) logDetail("Register FwUpdateOption: %s", fromRegistry->c_str());
  if (enabled) logDetail("[IsChkOOBEModeEnable] Check OOBE Enable Done:true");
  return enabled;
}

bool IsChkUpdateNeedSIMEnable(const PathSet& paths) {
  logDetail("[IsChkUpdateNeedSIMEnable] Check FwUpdate need SIM card Enable Enter.");
  std::optional<std::string> fromRegistry;
  const bool enabled = switchValue(paths, "ChkUpdateNeedSIMEnable", fromRegistry) == "1";
  if (fromRegistry) logDetail("Register ChkUpdateNeedSIMEnable: %s", fromRegistry->c_str());
  if (enabled) logDetail("[IsChkUpdateNeedSIMEnable] Check FwUpdate need SIM card Enable Done:true");
  return enabled;
}

bool IsOOBEMode() {
  logDetail("[IsOOBEMode] Check OOBE Mode Enter.");
  std::string state;
  if (GetRegKeyValue(kSetupStateKey, "ImageState", state) == 0) logDetail("Register ImageState: %s", state.c_str());
  // An empty state counts as finished, the same as IMAGE_STATE_COMPLETE; any other text returns
  // false.
  const bool done = state.empty() || state == "IMAGE_STATE_COMPLETE";
  if (done) logDetail("[IsOOBEMode] Check OOBE Mode Done: true");
  return done;
}

}  // namespace imagematch
