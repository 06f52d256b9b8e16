// A scriptable stand-in of ImageMatchLib for tests of the service's side: the five exports
// answer what a script file says, IsFwUpdateCheck lays the files the script names into the
// install root, and every call is appended to a call log with what the library was given.
//
// Script: $SKERRY_FAKE_IMAGEMATCH_SCRIPT, or "fake_imagematch.script" beside this library.
// Lines "key = value"; "#" starts a comment. Keys (missing ones answer 0):
//   InitParameter, IsFwUpdateCheck, SarSwitchCheck, esimDisableCheck, HPUEFunctionCorrection
//       the export's result (decimal or 0x hex)
//   lay = <path below the install root>   (repeatable) files IsFwUpdateCheck creates when it
//       answers 1, e.g. "FwSwitchBin\FlashData\download_agent\flash.xml"
//   SarType, DBOffset   what SarSwitchCheck writes back when it answers 1
//   show = <key below HKLM>|<value name>   (repeatable) a DWORD that IsFwUpdateCheck logs as
//       it finds it when called ("<value name>=<n>", or "=missing"), so a test sees what the
//       service had written before it asked
// Built also without one of the round's three exports (FAKE_IMAGEMATCH_WITHOUT_<export>), for
// the tests of a library that lacks it.
// Call log: the script's path followed by ".calls"; one line per event, fields separated by
// tabs: "load", "unload", or the export's name followed by "name=value" fields.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/install_layout.h"
#include "imagematch/exports/image_match_exports.h"
#include "os/file.h"
#include "os/library.h"
#include "os/machine.h"
#include "os/registry.h"

namespace {

constexpr char kScriptVariable[] = "SKERRY_FAKE_IMAGEMATCH_SCRIPT";
constexpr wchar_t kScriptName[] = L"fake_imagematch.script";

std::wstring libraryFolder() {
  static const int anchor = 0;
  const std::wstring self = os::modulePathOf(&anchor);
  const std::size_t separator = self.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : self.substr(0, separator + 1);
}

std::string scriptHostPath() {
  const std::string fromEnvironment = os::environmentVariable(kScriptVariable);
  if (!fromEnvironment.empty()) return os::hostPath(fromEnvironment);
  return os::hostPath(libraryFolder() + kScriptName);
}

std::string trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

struct Script {
  std::map<std::string, std::string> values;
  std::vector<std::string> lay;
  std::vector<std::string> show;

  long long number(const std::string& key) const {
    const auto found = values.find(key);
    if (found == values.end()) return 0;
    try {
      return std::stoll(found->second, nullptr, 0);
    } catch (...) {
      return 0;
    }
  }
};

// Read at every call, so a test may change the answers between two calls of one load.
Script readScript() {
  Script script;
  std::ifstream in(scriptHostPath());
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line.substr(0, line.find('#')));
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trim(line.substr(0, equals));
    const std::string value = trim(line.substr(equals + 1));
    if (key == "lay") {
      script.lay.push_back(value);
    } else if (key == "show") {
      script.show.push_back(value);
    } else {
      script.values[key] = value;
    }
  }
  return script;
}

void logCall(const std::string& line) {
  std::ofstream out(scriptHostPath() + ".calls", std::ios::app);
  out << line << '\n';
}

template <std::size_t N>
std::string text(const char (&field)[N]) {
  std::size_t length = 0;
  while (length < N && field[length] != '\0') ++length;
  return std::string(field, length);
}

std::wstring installRoot() { return installRootFromExecutablePath(os::currentExecutablePath()); }

void layFiles(const std::vector<std::string>& files) {
  const std::wstring root = installRoot();
  for (const std::string& relative : files) {
    const std::wstring path = root + std::wstring(relative.begin(), relative.end());
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator != std::wstring::npos) os::createDirectories(path.substr(0, separator));
    os::replaceFileAtomically(path, "laid by the fake image-matching library\n");
  }
}

// "\t<value name>=<n>" (or "=missing") for each "<key>|<value name>" of the script.
[[maybe_unused]] std::string shownValues(const std::vector<std::string>& shown) {
  std::string out;
  for (const std::string& entry : shown) {
    const std::size_t bar = entry.find('|');
    if (bar == std::string::npos) continue;
    const std::wstring key(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(bar));
    const std::string name = entry.substr(bar + 1);
    DWORD value = 0;
    os::RegistryKey handle;
    const bool found = os::RegistryKey::open(os::RegRoot::LocalMachine, key, os::KEY_READ, handle) == ERROR_SUCCESS &&
                       handle.queryDword(std::wstring(name.begin(), name.end()), value) == ERROR_SUCCESS;
    out += "\t" + name + "=" + (found ? std::to_string(value) : std::string("missing"));
  }
  return out;
}

// Load and unload show in the call log, so a test sees the library freed after each use.
struct LoadNotice {
  LoadNotice() { logCall("load"); }
  ~LoadNotice() { logCall("unload"); }
} loadNotice;

}  // namespace

extern "C" {

IMAGEMATCH_EXPORT int InitParameter(const char* wwanConfigId) {
  logCall(std::string("InitParameter\tid=") + (wwanConfigId ? wwanConfigId : "(null)"));
  return static_cast<int>(readScript().number("InitParameter"));
}

#if !defined(FAKE_IMAGEMATCH_WITHOUT_IsFwUpdateCheck)
IMAGEMATCH_EXPORT bool IsFwUpdateCheck(const FwUpdateInfo* info, int* modemFeatureFlag) {
  const bool flashData = os::directoryExists(installRoot() + L"FwSwitchBin\\FlashData");
  if (info == nullptr) {
    logCall("IsFwUpdateCheck\trecord=null");
    return false;
  }
  const Script script = readScript();
  std::ostringstream line;
  line << "IsFwUpdateCheck\tFwUpdateMode=" << info->FwUpdateMode << "\tSarAntUpdateMode=" << info->SarAntUpdateMode
       << "\tBiosSarUpdate=" << info->BiosSarUpdate << "\tRegmcc=" << text(info->Regmcc) << "\tmcc=" << text(info->mcc)
       << "\tmnc=" << text(info->mnc) << "\tNextIccid=" << text(info->NextIccid) << "\tIMEINum=" << text(info->IMEINum)
       << "\tSubsysid=" << text(info->Subsysid) << "\tModem=" << text(info->Modem)
       << "\tFeatureFlag=" << (modemFeatureFlag ? std::to_string(*modemFeatureFlag) : "null")
       << "\tFlashData=" << (flashData ? "present" : "absent") << shownValues(script.show);
  logCall(line.str());
  if (script.number("IsFwUpdateCheck") == 0) return false;
  layFiles(script.lay);
  return true;
}
#endif

#if !defined(FAKE_IMAGEMATCH_WITHOUT_esimDisableCheck)
IMAGEMATCH_EXPORT std::uint32_t esimDisableCheck(const char* systemSku, const char* mccmnc, std::uint32_t currentValue,
                                                 std::uint32_t simSlot) {
  std::ostringstream line;
  line << "esimDisableCheck\tsku=" << (systemSku ? systemSku : "") << "\tmccmnc=" << (mccmnc ? mccmnc : "")
       << "\tcurrent=" << currentValue << "\tslot=" << simSlot;
  logCall(line.str());
  return static_cast<std::uint32_t>(readScript().number("esimDisableCheck"));
}
#endif

#if !defined(FAKE_IMAGEMATCH_WITHOUT_SarSwitchCheck)
IMAGEMATCH_EXPORT int SarSwitchCheck(const char* registeredMcc, int* sarType, int* dbOffset, int* modemFeatureFlag) {
  std::ostringstream line;
  line << "SarSwitchCheck\tRegmcc=" << (registeredMcc ? registeredMcc : "")
       << "\tSarType=" << (sarType ? *sarType : -1) << "\tDBOffset=" << (dbOffset ? *dbOffset : -1)
       << "\tFeatureFlag=" << (modemFeatureFlag ? *modemFeatureFlag : -1);
  logCall(line.str());
  const Script script = readScript();
  const int result = static_cast<int>(script.number("SarSwitchCheck"));
  if (result == 1) {
    if (sarType) *sarType = static_cast<int>(script.number("SarType"));
    if (dbOffset) *dbOffset = static_cast<int>(script.number("DBOffset"));
  }
  return result;
}
#endif

IMAGEMATCH_EXPORT int HPUEFunctionCorrection(const char* mcc, int* actions, int* count) {
  logCall(std::string("HPUEFunctionCorrection\tmcc=") + (mcc ? mcc : ""));
  if (actions)
    for (int i = 0; i < imagematch::kHpueActionSlots; ++i) actions[i] = 0;
  if (count) *count = imagematch::kHpueActionCount;
  return static_cast<int>(readScript().number("HPUEFunctionCorrection"));
}

}  // extern "C"
