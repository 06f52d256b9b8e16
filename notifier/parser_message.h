#pragma once
// The service's messages as the window handles them.
#include <string>

#include "notifier/notification_log.h"

namespace notifier {

inline constexpr int kParsedText = -1;       // any other text: shown when it looks like text
inline constexpr int kParsedCloseApp = -2;   // "Close APP"
inline constexpr int kParsedEcho = -3;       // "echo"

// First match wins: "Close APP" -2, "echo" -3, a text with "%" the decimal number it starts
// with (blanks skipped; -1 when it starts with none), "Update complete!" 100, else -1.
// Logs "Parser message: <text>".
int ParserMessage(const std::wstring& message, NotificationLog& log);

}  // namespace notifier
