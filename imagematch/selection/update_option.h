#pragma once
// The configuration of the firmware branch: the update option ("auto", "force", "no",
// "factory_mode") and the OOBE and SIM gate switches, each read from "FwUpdate.ini"
// [BASE_CONFIG] in the program folder first and from the driver key second; and whether
// Windows finished its out-of-box setup.
#include <optional>
#include <string>

#include "imagematch/paths/path_set.h"

namespace imagematch {

inline constexpr const char* kFwUpdateIniName = "FwUpdate.ini";
inline constexpr const char* kIniBaseSection = "BASE_CONFIG";
inline constexpr const char* kSetupStateKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup\\State";

// The value of a key in a section of an ini file (section and key names compare ignoring
// case, blanks around the value are dropped, as GetPrivateProfileString reads them). Nothing
// when the file, the section or the key is missing.
std::optional<std::string> readIniValue(const std::string& iniPath, const std::string& section,
                                        const std::string& key);

// The ini value when it is not empty, else the driver key's value, else "auto"; lower-cased.
std::string GetCfgFwUpdateOption(const PathSet& paths);

// Enabled only by the value "1": a one-character ini value decides, otherwise the driver key.
bool IsChkOOBEModeEnable(const PathSet& paths);
bool IsChkUpdateNeedSIMEnable(const PathSet& paths);

// True when "ImageState" is missing, empty or "IMAGE_STATE_COMPLETE" (setup has finished).
bool IsOOBEMode();

}  // namespace imagematch
