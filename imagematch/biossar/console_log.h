#pragma once
// The conversion's own messages, one line each on standard output:
// "[YYYY-mm-dd HH:MM:SS] [LEVEL] message".
namespace imagematch::biossar {

inline constexpr const char* kInfo = "INFO";
inline constexpr const char* kWarning = "WARNING";
inline constexpr const char* kError = "ERROR";

void consoleLog(const char* level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace imagematch::biossar
