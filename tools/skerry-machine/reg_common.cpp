/*
 * Holds what the reg operations share. It turns "ROOT\path" text into a KeyName and reads
 * reg.exe-style switches, written as /x or -x and matched case-insensitively, into a ParsedArgs.
 * It also prints errors and success in reg.exe's wording, returning 1 or 0. An operation parses
 * its switches, then its key name, calls the registry, and ends with reportSuccess or
 * reportFailure.
 */
#include "tools/skerry-machine/reg_common.h"

#include "common/text_conversion.h"
#include "os/system_error.h"

namespace skerry::machine::reg {

namespace {

// Only ASCII letters change, so switch matching is case-insensitive for ASCII names alone.
std::wstring lower(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  return out;
}

}  // namespace

// The root's spelling comes from os::regRootName. An empty path gives the root alone, with no
// trailing backslash.
std::wstring KeyName::full() const {
  std::wstring name = os::regRootName(root);
  if (!path.empty()) name += L"\\" + path;
  return name;
}

KeyName KeyName::child(const std::wstring& name) const {
  KeyName made = *this;
  // A child of a root key gets no leading backslash: child("Software") of HKLM has the path
  // "Software".
  made.path = path.empty() ? name : path + L"\\" + name;
  return made;
}

bool parseKeyName(const std::wstring& text, KeyName& out) {
  if (text.empty() || text.front() == L'\\') return false;  // remote keys are not ours
  std::wstring rest = text;
  while (!rest.empty() && rest.back() == L'\\') rest.pop_back();
  std::size_t slash = rest.find(L'\\');
  std::wstring rootText = rest.substr(0, slash);
  KeyName made;
  if (!os::parseRegRoot(rootText, made.root)) return false;
  if (slash != std::wstring::npos) {
    made.path = rest.substr(slash + 1);
    // A double backslash would mean an empty key name in the middle of the path, so it is
    // rejected.
    if (made.path.find(L"\\\\") != std::wstring::npos) return false;
  }
  out = made;
  return true;
}

// Returns "" for a missing switch, the same as a flag that is present, so use has() to tell them
// apart.
std::wstring ParsedArgs::value(const wchar_t* name) const {
  auto it = switches.find(name);
  return it == switches.end() ? std::wstring() : it->second;
}

bool parseArgs(const std::vector<std::wstring>& args, const std::vector<SwitchSpec>& specs,
               ParsedArgs& out) {
  out = ParsedArgs{};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    const SwitchSpec* chosen = nullptr;
    std::wstring name;
    if (arg.size() > 1 && (arg[0] == L'/' || arg[0] == L'-')) {
      name = lower(arg.substr(1));
      // /reg:32 and /reg:64 are accepted by every operation and stored under "reg:". A second one
      // of either fails the parse.
      if (name == L"reg:32" || name == L"reg:64") {
        if (out.switches.count(L"reg:")) return false;
        out.switches[L"reg:"] = name;
        continue;
      }
      for (const SwitchSpec& candidate : specs)
        if (name == candidate.name) chosen = &candidate;
    }
    // Unknown switches fall through as positional arguments, so the caller's positional-count
    // checks reject them.
    if (!chosen) {
      out.positional.push_back(arg);
      continue;
    }
    // A repeated switch fails the parse. /V and /v count as the same switch because names are
    // lower-cased.
    if (out.switches.count(name)) return false;
    std::wstring value;
    if (chosen->takesValue) {
      if (i + 1 >= args.size()) return false;
      // The value is taken unchecked, so "/d /f" makes "/f" the data.
      value = args[++i];
    }
    out.switches[name] = value;
  }
  return true;
}

int reportInvalidSyntax(Output& io, const wchar_t* operation) {
  io.errLine(L"ERROR: Invalid syntax.");
  io.errLine(std::wstring(L"Type \"REG ") + operation + L" /?\" for usage.");
  return 1;
}

int reportInvalidKeyName(Output& io, const wchar_t* operation) {
  io.errLine(L"ERROR: Invalid key name.");
  io.errLine(std::wstring(L"Type \"REG ") + operation + L" /?\" for usage.");
  return 1;
}

int reportNotFound(Output& io) {
  io.errLine(L"ERROR: The system was unable to find the specified registry key or value.");
  return 1;
}

int reportFailure(Output& io, DWORD code) {
  // Both "not found" and "deleted key" get reg.exe's not-found message. Any other code is shown as
  // its system message.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_KEY_DELETED) return reportNotFound(io);
  io.errLine(L"ERROR: " + text::utf8ToWide(os::systemErrorMessage(code)));
  return 1;
}

int reportSuccess(Output& io) {
  io.outLine(L"The operation completed successfully.");
  return 0;
}

}  // namespace skerry::machine::reg
