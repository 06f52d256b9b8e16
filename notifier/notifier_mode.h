#pragma once
// The app's mode, chosen once at start from its first command-line argument.
#include <string>
#include <vector>

#include "common/win32_types.h"

namespace notifier {

enum class NotifierMode { kProgress, kThermal, kResetNotice, kBattery };

struct ModeInfo {
  NotifierMode mode = NotifierMode::kProgress;
  std::wstring titleText;   // the upper line
  std::wstring lowerLine;   // the lower line at start
  DWORD lifetimeMs = 0;     // m_maxCloseTimer
};

// The first argument compared without regard to case (surrounding blanks ignored), first
// match winning; anything else, or no argument, is the progress window.
ModeInfo ModeFromArguments(const std::vector<std::wstring>& arguments);

inline constexpr const wchar_t* kWindowTitle = L"WWAN ModemSkerryService Notification";
inline constexpr const wchar_t* kWindowClassName = L"MODEMSKERRYNOTIFICATION";
inline constexpr const wchar_t* kDoNotSleepText =
    L"Please DO NOT Sleep/Hibernate/Restart/Power-off the system!";
inline constexpr const wchar_t* kThermalCautionText = L"Caution: WWAN module powered off due to overheating.";
inline constexpr const wchar_t* kThermalRetryText = L"Please try the connection later.";

}  // namespace notifier
