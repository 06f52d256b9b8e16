#pragma once
// The library's own text log, "ImageMatchLib.log" in the program folder: one per load, opened
// at load, closed at unload, writers serialised. Outside text (paths, table values, SKU
// strings) is only ever an argument of the format, never the format.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace imagematch {

enum LogLevel : int { kLogError = 1, kLogWarning = 2, kLogDetail = 4 };

// Logs of this size or more are moved to the backup when a load opens them.
inline constexpr unsigned long long kLogRotateAbove = 0x9FFFFF;
inline constexpr const char* kLogBackupSuffix = "bk.log";
inline constexpr const char* kLogStartLine = "---------------log start------------------\n";

class LibLog {
 public:
  constexpr LibLog() = default;
  LibLog(const LibLog&) = delete;
  LibLog& operator=(const LibLog&) = delete;

  // Rotates a log found larger than 10 MiB - 1 to "<path>bk.log", creates the missing folders,
  // opens for appending and writes the start line. A log already open is left as it is.
  void open(const std::string& path);
  void close();
  bool isOpen();

  // The prefix of the level, the local time, the text and a line feed. Returns the length of
  // the formatted text; 0 when the log is not open.
  int write(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int writeV(int level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  bool enabled_ = false;
  bool opened_ = false;
};

// The log of this load.
LibLog& libLog();

int logDetail(const char* format, ...) __attribute__((format(printf, 1, 2)));
int logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
int logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace imagematch
