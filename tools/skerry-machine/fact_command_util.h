#pragma once
// What the subcommands for the machine's facts (session, pci, device, power, smbios) share:
// "--name value" options, numbers, and their messages. Exit codes: 0 done, 1 the change or
// the look-up failed, 2 the command line was wrong.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "tools/skerry-machine/subcommand.h"

namespace skerry::machine::facts {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct OptionSpec {
  const wchar_t* name;  // with its dashes: L"--id"
  bool takesValue;
  bool repeatable = false;
};

struct Options {
  std::vector<std::wstring> positional;
  std::multimap<std::wstring, std::wstring> values;  // every option seen; flags have ""

  bool has(const wchar_t* name) const { return values.count(name) != 0; }
  std::wstring value(const wchar_t* name) const;      // the last one given
  std::vector<std::wstring> all(const wchar_t* name) const;
};

// False with a message for an unknown option, a missing value or a repeated option.
bool parseOptions(const std::vector<std::wstring>& args, const std::vector<OptionSpec>& specs,
                  Options& out, std::wstring& error);

// Decimal, or hexadecimal with "0x"; no sign, no larger than `max`.
bool parseUnsigned(const std::wstring& text, std::uint64_t max, std::uint64_t& out);

// "skerry-machine <command>: <message>" and where to read more; returns kExitUsage.
int usageError(Output& io, const char* command, const std::wstring& message);
// "skerry-machine <command>: <what>: <system message> (<code>)"; returns kExitFailed.
int failure(Output& io, const char* command, const std::wstring& what, DWORD code);

std::wstring wide(const std::string& utf8);
std::string narrow(const std::wstring& wide);

// A subcommand made of actions ("session logon ...", "session list"): finds the action
// named by the first argument and runs it with the rest; prints the help for --help.
struct Action {
  const wchar_t* name;
  int (*run)(const std::vector<std::wstring>& args, Output& io);
};
int dispatch(const char* command, const std::vector<Action>& actions,
             const std::vector<std::wstring>& args, Output& io, void (*help)(Output&));

}  // namespace skerry::machine::facts
