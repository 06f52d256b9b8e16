/*
 * Parses the "--name value" options and unsigned numbers of the fact subcommands, writes their two
 * kinds of error message, and routes a subcommand's first argument to one of its actions.
 * parseOptions fills an Options whose multimap keeps every occurrence in the order given, so
 * value() reads the last one and all() reads each of them. dispatch passes the arguments after the
 * action name to that action. usageError and failure print a message and return the exit code the
 * caller hands back.
 */
#include "tools/skerry-machine/fact_command_util.h"

#include "common/text_conversion.h"
#include "os/system_error.h"

namespace skerry::machine::facts {

// Equal keys in a multimap keep their insertion order, so prev(range.second) is the last
// occurrence. An absent option yields "", the same as a flag, so use has() to tell them apart.
std::wstring Options::value(const wchar_t* name) const {
  auto range = values.equal_range(name);
  return range.first == range.second ? std::wstring() : std::prev(range.second)->second;
}

// Returns the values in command-line order, or an empty vector when the option was never given.
std::vector<std::wstring> Options::all(const wchar_t* name) const {
  std::vector<std::wstring> found;
  auto range = values.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) found.push_back(it->second);
  return found;
}

// Resetting out first means a failed call never leaves entries from an earlier parse. Anything
// shorter than two characters or not starting with "--" is positional, so "-x" and "-" are
// positional. A bare "--" is looked up as an option and fails as unknown.
bool parseOptions(const std::vector<std::wstring>& args, const std::vector<OptionSpec>& specs,
                  Options& out, std::wstring& error) {
  out = Options();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (arg.size() < 2 || arg.compare(0, 2, L"--") != 0) {
      out.positional.push_back(arg);
      continue;
    }
    const OptionSpec* chosen = nullptr;
    // The match is exact and case-sensitive. If specs names an option twice, the later spec wins.
    for (const OptionSpec& candidate : specs)
      if (arg == candidate.name) chosen = &candidate;
    if (!chosen) {
      error = L"unknown option " + arg;
      return false;
    }
    if (!chosen->repeatable && out.has(chosen->name)) {
      error = L"option " + arg + L" given twice";
      return false;
    }
    std::wstring value;
    if (chosen->takesValue) {
      if (i + 1 >= args.size()) {
        error = L"option " + arg + L" needs a value";
        return false;
      }
      // The next argument is taken unchecked, so ["--id", "--all"] gives --id the value "--all".
      value = args[++i];
    }
    out.values.emplace(chosen->name, value);
  }
  return true;
}

// Accepts only digits, with "0x" or "0X" switching to hex. There is no sign or whitespace, and
// leading zeros are fine. "" fails. So does "0x": at size 2 it stays decimal and then fails on
// 'x'.
bool parseUnsigned(const std::wstring& text, std::uint64_t max, std::uint64_t& out) {
  std::size_t at = 0;
  std::uint64_t base = 10;
  if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    base = 16;
    at = 2;
  }
  if (at >= text.size()) return false;
  std::uint64_t value = 0;
  for (; at < text.size(); ++at) {
    wchar_t c = text[at];
    std::uint64_t digit;
    if (c >= L'0' && c <= L'9')
      digit = static_cast<std::uint64_t>(c - L'0');
    else if (base == 16 && c >= L'a' && c <= L'f')
      digit = static_cast<std::uint64_t>(c - L'a' + 10);
    else if (base == 16 && c >= L'A' && c <= L'F')
      digit = static_cast<std::uint64_t>(c - L'A' + 10);
    else
      return false;
    // value*base+digit <= max holds exactly when value <= (max-digit)/base, so the check rejects
    // before anything overflows. Testing digit > max first keeps max-digit from wrapping. With max
    // 100, "100" passes (10 <= 100/10), while "101" fails (10 > 99/10 = 9).
    if (digit > max || value > (max - digit) / base) return false;
    value = value * base + digit;
  }
  out = value;
  return true;
}

int usageError(Output& io, const char* command, const std::wstring& message) {
  io.errLine(L"skerry-machine " + wide(command) + L": " + message);
  io.errLine(L"See \"skerry-machine " + wide(command) + L" --help\".");
  return kExitUsage;
}

int failure(Output& io, const char* command, const std::wstring& what, DWORD code) {
  io.errLine(L"skerry-machine " + wide(command) + L": " + what + L": " +
             wide(os::systemErrorMessage(code)) + L" (" + std::to_wstring(code) + L")");
  return kExitFailed;
}

std::wstring wide(const std::string& utf8) { return text::utf8ToWide(utf8); }
std::string narrow(const std::wstring& wideText) { return text::wideToUtf8(wideText); }

// A help request as the first argument, or anywhere after a known action name, prints help with
// exit 0 instead of running. This holds even where it would be an option's value. Action names
// match exactly.
int dispatch(const char* command, const std::vector<Action>& actions,
             const std::vector<std::wstring>& args, Output& io, void (*help)(Output&)) {
  if (args.empty()) return usageError(io, command, L"missing action");
  if (isHelpRequest(args.front())) {
    help(io);
    return kExitOk;
  }
  for (const Action& action : actions) {
    if (args.front() != action.name) continue;
    std::vector<std::wstring> rest(args.begin() + 1, args.end());
    for (const std::wstring& arg : rest) {
      if (isHelpRequest(arg)) {
        help(io);
        return kExitOk;
      }
    }
    return action.run(rest, io);
  }
  return usageError(io, command, L"unknown action \"" + args.front() + L"\"");
}

}  // namespace skerry::machine::facts
