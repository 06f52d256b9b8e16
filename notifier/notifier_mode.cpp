/*
 * Maps the program's first command-line argument to a fixed set of mode, title text, starting
 * lower line and lifetime, and falls back to the progress window when nothing matches.
 * ModeFromArguments trims the argument, then walks the kModes table in order, comparing it to each
 * row's word with ASCII-only case folding. It returns the first row that matches.
 */
#include "notifier/notifier_mode.h"

#include <cwctype>

namespace notifier {

namespace {

constexpr const wchar_t* kConfiguringTitle = L"Configuring mobile broadband device";

// One table row. Its last four fields are copied into ModeInfo unchanged, and lifetimeMs becomes
// ModeInfo::lifetimeMs.
struct ModeRow {
  const wchar_t* argument;
  NotifierMode mode;
  const wchar_t* title;
  const wchar_t* lowerLine;
  DWORD lifetimeMs;
};

// The rows are scanned in this order. The four Battery rows share kBattery and differ only in
// their lower line.
constexpr ModeRow kModes[] = {
    {L"ThermalShutdown", NotifierMode::kThermal, L"WWAN module thermal notification", L"", 5000},
    {L"ResetOnly", NotifierMode::kResetNotice, kConfiguringTitle, L"Cellular will be ready soon.", 60000},
    {L"Battery1", NotifierMode::kBattery, kConfiguringTitle, L"Low Battery, Postpone Flashing.", 5000},
    {L"Battery2", NotifierMode::kBattery, kConfiguringTitle, L"Power status is unknown, Postpone Flashing.", 5000},
    {L"Battery3", NotifierMode::kBattery, kConfiguringTitle, L"Battery is not Installed, Postpone Flashing.", 5000},
    {L"Battery4", NotifierMode::kBattery, kConfiguringTitle, L"Battery status is unknown, Postpone Flashing.", 5000},
};

// ASCII-only folding: the mode words are ASCII and the locale is never consulted.
wchar_t foldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// The loop stops when either string ends. The return then demands that both ended together, so
// "Battery" matches neither "Battery1" nor "Battery12".
bool equalsIgnoringCase(const std::wstring& a, const wchar_t* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != L'\0'; ++i)
    if (foldAscii(a[i]) != foldAscii(b[i])) return false;
  return i == a.size() && b[i] == L'\0';
}

// Only spaces and tabs are stripped. An all-blank or empty argument yields an empty string, which
// matches no row because every row's word is non-empty.
std::wstring trimBlanks(const std::wstring& text) {
  const auto first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  const auto last = text.find_last_not_of(L" \t");
  // Example: "  ResetOnly " gives first=2 and last=10, so the length is 10-2+1=9.
  return text.substr(first, last - first + 1);
}

}  // namespace

ModeInfo ModeFromArguments(const std::vector<std::wstring>& arguments) {
  if (!arguments.empty()) {
    const std::wstring first = trimBlanks(arguments.front());
    for (const ModeRow& row : kModes)
      if (equalsIgnoringCase(first, row.argument)) return ModeInfo{row.mode, row.title, row.lowerLine, row.lifetimeMs};
  }
  // Used for no argument or an unknown one: the progress mode, whose lifetime is 360000 ms.
  return ModeInfo{NotifierMode::kProgress, kConfiguringTitle, L"Preparing...", 360000};
}

}  // namespace notifier
