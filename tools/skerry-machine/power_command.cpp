// "skerry-machine power": the machine's power status, power source and sleep.
#include <string>
#include <type_traits>
#include <vector>

#include "os/power.h"
#include "tools/skerry-machine/fact_command_util.h"

namespace skerry::machine::facts {

namespace {

constexpr const char* kCommand = "power";

void printHelp(Output& io) {
  io.out(
      L"Usage: skerry-machine power ACTION [arguments]\n"
      L"\n"
      L"The machine's power status as GetSystemPowerStatus reports it, the power source of\n"
      L"GUID_ACDC_POWER_SOURCE and sleep. With nothing set the machine is a desktop on AC\n"
      L"power without a battery.\n"
      L"\n"
      L"Actions:\n"
      L"  ac online | offline | unknown\n"
      L"        the AC line status (1, 0, 255); online makes the power source AC, offline\n"
      L"        the battery (DC)\n"
      L"  source ac | dc | ups\n"
      L"        only the power source the setting reports (0, 1, 2)\n"
      L"  battery PERCENT [--charging] | none | unknown\n"
      L"        a battery charged to PERCENT (0..100; the flag is high above 66, low below 33,\n"
      L"        critical below 5), no battery (flag 128), or an unknown battery (flag 255)\n"
      L"  set [--ac-line N] [--battery-flag N] [--battery-percent N] [--system-status N]\n"
      L"      [--life-time SECONDS] [--full-life-time SECONDS] [--source N]\n"
      L"        the fields as they are, for cases the actions above do not make\n"
      L"  suspend | resume\n"
      L"        the machine goes to sleep (PBT_APMSUSPEND) or wakes (PBT_APMRESUMEAUTOMATIC,\n"
      L"        then PBT_APMRESUMESUSPEND)\n"
      L"  show  the status\n");
}

// Sets exitCode only on failure, after printing the message. On success the caller's default is
// kept.
DWORD readCurrent(os::PowerState& state, Output& io, int& exitCode) {
  DWORD code = os::readPowerState(state);
  if (code != ERROR_SUCCESS) exitCode = failure(io, kCommand, L"cannot read the power state", code);
  return code;
}

// Changes the fields under the machine's lock, so a concurrent change of other fields stays.
template <typename Change>
int update(Output& io, Change change) {
  // The change receives the status and the power source by reference. Only the fields it assigns
  // change, and the rest keep their stored values.
  DWORD code = os::updatePowerStatus(change);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot change the power state", code);
  return kExitOk;
}

int runAc(const std::vector<std::wstring>& args, Output& io) {
  // Arguments are checked before update is called, so a bad word changes nothing.
  if (args.size() != 1 || (args[0] != L"online" && args[0] != L"offline" && args[0] != L"unknown"))
    return usageError(io, kCommand, L"ac needs online, offline or unknown");
  const std::wstring what = args[0];
  return update(io, [&](os::SystemPowerStatus& status, DWORD& source) {
    if (what == L"online") {
      status.ACLineStatus = os::AC_LINE_ONLINE;
      source = os::PoAc;
    } else if (what == L"offline") {
      status.ACLineStatus = os::AC_LINE_OFFLINE;
      source = os::PoDc;
    } else {
      status.ACLineStatus = os::AC_LINE_UNKNOWN;
    }
  });
}

int runSource(const std::vector<std::wstring>& args, Output& io) {
  DWORD value = 0;
  if (args.size() == 1 && args[0] == L"ac")
    value = os::PoAc;
  else if (args.size() == 1 && args[0] == L"dc")
    value = os::PoDc;
  else if (args.size() == 1 && args[0] == L"ups")
    value = os::PoHot;
  else
    return usageError(io, kCommand, L"source needs ac, dc or ups");
  // Only the source changes, so it can be made to disagree with ACLineStatus on purpose.
  return update(io, [&](os::SystemPowerStatus&, DWORD& source) { source = value; });
}

// The flag is rebuilt from zero, so earlier battery bits are replaced, not merged. parseUnsigned
// with max 100 also takes hex, so "0x64" means 100.
int runBattery(const std::vector<std::wstring>& args, Output& io) {
  Options options;
  std::wstring error;
  if (!parseOptions(args, {{L"--charging", false}}, options, error)) return usageError(io, kCommand, error);
  if (options.positional.size() != 1) return usageError(io, kCommand, L"battery needs a percentage, none or unknown");
  const std::wstring& what = options.positional[0];
  BYTE flag = 0;
  std::uint64_t percent = os::BATTERY_PERCENTAGE_UNKNOWN;
  // For none or unknown, the percentage stays BATTERY_PERCENTAGE_UNKNOWN, and --charging is
  // refused.
  if (what == L"none" || what == L"unknown") {
    if (options.has(L"--charging")) return usageError(io, kCommand, L"--charging needs a percentage");
    flag = what == L"none" ? os::BATTERY_FLAG_NO_BATTERY : os::BATTERY_FLAG_UNKNOWN;
  } else if (parseUnsigned(what, 100, percent)) {
    if (percent > 66) flag |= os::BATTERY_FLAG_HIGH;
    if (percent < 33) flag |= os::BATTERY_FLAG_LOW;
    if (percent < 5) flag |= os::BATTERY_FLAG_CRITICAL;
    if (options.has(L"--charging")) flag |= os::BATTERY_FLAG_CHARGING;
  } else {
    return usageError(io, kCommand, L"battery needs a percentage from 0 to 100, none or unknown");
  }
  // Only BatteryFlag and BatteryLifePercent are written. The AC status and source stay as they
  // are.
  return update(io, [&](os::SystemPowerStatus& status, DWORD&) {
    status.BatteryFlag = flag;
    status.BatteryLifePercent = static_cast<BYTE>(percent);
  });
}

int runSet(const std::vector<std::wstring>& args, Output& io) {
  Options options;
  std::wstring error;
  if (!parseOptions(args,
                    {{L"--ac-line", true}, {L"--battery-flag", true}, {L"--battery-percent", true},
                     {L"--system-status", true}, {L"--life-time", true}, {L"--full-life-time", true},
                     {L"--source", true}},
                    options, error))
    return usageError(io, kCommand, error);
  if (!options.positional.empty()) return usageError(io, kCommand, L"unexpected " + options.positional[0]);
  struct Field {
    const wchar_t* option;
    std::uint64_t max;
    std::uint64_t value = 0;
    bool given = false;
  };
  // The indices of this array are used below, for the percentage check and the seven put calls, so
  // reordering it needs both updated. 255 is the one-byte limit, 0xFFFFFFFF the limit of the two
  // time fields, and the source stops at PoHot.
  Field fields[] = {{L"--ac-line", 255},         {L"--battery-flag", 255},
                    {L"--battery-percent", 255}, {L"--system-status", 255},
                    {L"--life-time", 0xFFFFFFFFu}, {L"--full-life-time", 0xFFFFFFFFu},
                    {L"--source", os::PoHot}};
  for (Field& field : fields) {
    if (!options.has(field.option)) continue;
    field.given = true;
    // The options are not repeatable, so value() returns the only one given.
    if (!parseUnsigned(options.value(field.option), field.max, field.value))
      return usageError(io, kCommand,
                        std::wstring(field.option) + L" needs a number up to " + std::to_wstring(field.max));
  }
  // fields[2] is --battery-percent. A value above 100 is kept only when it equals
  // BATTERY_PERCENTAGE_UNKNOWN.
  if (fields[2].given && fields[2].value > 100 && fields[2].value != os::BATTERY_PERCENTAGE_UNKNOWN)
    return usageError(io, kCommand, L"--battery-percent is 0 to 100, or 255 for unknown");
  return update(io, [&](os::SystemPowerStatus& status, DWORD& source) {
    auto put = [](const Field& field, auto& target) {
      // Casts to the target's own type. Each value was already checked against its field's max, so
      // "--life-time 3600" lands unchanged in BatteryLifeTime.
      if (field.given) target = static_cast<std::remove_reference_t<decltype(target)>>(field.value);
    };
    put(fields[0], status.ACLineStatus);
    put(fields[1], status.BatteryFlag);
    put(fields[2], status.BatteryLifePercent);
    put(fields[3], status.SystemStatusFlag);
    put(fields[4], status.BatteryLifeTime);
    put(fields[5], status.BatteryFullLifeTime);
    put(fields[6], source);
  });
}

// Shared by suspend and resume, which differ only in the state passed to os::setSuspended.
int runSleep(bool suspended, const std::vector<std::wstring>& args, Output& io) {
  if (!args.empty()) return usageError(io, kCommand, L"suspend and resume take no arguments");
  DWORD code = os::setSuspended(suspended);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot change the sleep state", code);
  return kExitOk;
}

int runSuspend(const std::vector<std::wstring>& args, Output& io) { return runSleep(true, args, io); }
int runResume(const std::vector<std::wstring>& args, Output& io) { return runSleep(false, args, io); }

std::wstring acText(BYTE value) {
  switch (value) {
    case os::AC_LINE_OFFLINE: return L"0 (offline)";
    case os::AC_LINE_ONLINE: return L"1 (online)";
    case os::AC_LINE_UNKNOWN: return L"255 (unknown)";
    // Values outside the three known ones are printed as a bare number.
    default: return std::to_wstring(value);
  }
}

std::wstring flagText(BYTE value) {
  // The unknown value is reported whole, not split into bits. Otherwise each known bit that is set
  // is named after the number, for example "N (high, charging)". Unnamed bits show only in N.
  if (value == os::BATTERY_FLAG_UNKNOWN) return L"255 (unknown)";
  std::wstring names;
  const std::pair<BYTE, const wchar_t*> bits[] = {
      {os::BATTERY_FLAG_HIGH, L"high"},         {os::BATTERY_FLAG_LOW, L"low"},
      {os::BATTERY_FLAG_CRITICAL, L"critical"}, {os::BATTERY_FLAG_CHARGING, L"charging"},
      {os::BATTERY_FLAG_NO_BATTERY, L"no battery"}};
  for (const auto& [bit, name] : bits) {
    if (!(value & bit)) continue;
    if (!names.empty()) names += L", ";
    names += name;
  }
  return std::to_wstring(value) + (names.empty() ? L"" : L" (" + names + L")");
}

// Adds "(unknown)" when value equals the field's marker: 255 for the percentage and 0xFFFFFFFF for
// the life times.
std::wstring unknownOr(std::uint64_t value, std::uint64_t unknown) {
  return value == unknown ? std::to_wstring(value) + L" (unknown)" : std::to_wstring(value);
}

std::wstring sourceText(DWORD value) {
  switch (value) {
    case os::PoAc: return L"0 (AC)";
    case os::PoDc: return L"1 (DC, battery)";
    case os::PoHot: return L"2 (short-term, UPS)";
    default: return std::to_wstring(value);
  }
}

int runShow(const std::vector<std::wstring>& args, Output& io) {
  if (!args.empty()) return usageError(io, kCommand, L"show takes no arguments");
  os::PowerState state;
  int exitCode = kExitOk;
  // A read failure has already been printed by readCurrent, so only its exit code is returned.
  if (readCurrent(state, io, exitCode) != ERROR_SUCCESS) return exitCode;
  io.outLine(L"ACLineStatus:         " + acText(state.status.ACLineStatus));
  io.outLine(L"BatteryFlag:          " + flagText(state.status.BatteryFlag));
  io.outLine(L"BatteryLifePercent:   " + unknownOr(state.status.BatteryLifePercent, 255));
  io.outLine(L"SystemStatusFlag:     " + std::to_wstring(state.status.SystemStatusFlag));
  io.outLine(L"BatteryLifeTime:      " + unknownOr(state.status.BatteryLifeTime, 0xFFFFFFFFu));
  io.outLine(L"BatteryFullLifeTime:  " + unknownOr(state.status.BatteryFullLifeTime, 0xFFFFFFFFu));
  io.outLine(L"Power source:         " + sourceText(state.powerSource));
  io.outLine(L"Suspended:            " + std::wstring(state.suspended ? L"yes" : L"no"));
  return kExitOk;
}

int runPower(const std::vector<std::wstring>& args, Output& io) {
  return dispatch(kCommand,
                  {{L"ac", runAc}, {L"source", runSource}, {L"battery", runBattery}, {L"set", runSet},
                   {L"suspend", runSuspend}, {L"resume", runResume}, {L"show", runShow}},
                  args, io, printHelp);
}

const SubcommandRegistration registration(
    {"power", "power status and sleep: ac, source, battery, set, suspend, resume, show", runPower});

}  // namespace

}  // namespace skerry::machine::facts
