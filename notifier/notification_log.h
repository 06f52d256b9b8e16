#pragma once
// The app's text log "SkerryNotification.log" beside its executable, with the backup
// "SkerryNotification.logbk.log". Every entry is a header (local date and time, a tag) and
// one line of text, written under a lock and flushed at once. Outside text (messages from
// the pipe) goes in only as an argument, converted to UTF-8 by the caller.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace notifier {

inline constexpr const wchar_t* kLogFileName = L"SkerryNotification.log";
inline constexpr const wchar_t* kLogBackupFileName = L"SkerryNotification.logbk.log";
// A log larger than this is copied to the backup at start and begins empty.
inline constexpr std::uint64_t kLogRotateBytes = 0xA00000;
// 0 nothing, 1 standard output, 2 standard output and the file, 3 the file only.
inline constexpr int kDefaultDebugLevel = 2;

class NotificationLog {
 public:
  explicit NotificationLog(int debugLevel = kDefaultDebugLevel);
  ~NotificationLog();
  NotificationLog(const NotificationLog&) = delete;
  NotificationLog& operator=(const NotificationLog&) = delete;

  // Opens the log in the folder (Windows-style or host path), rotating it first when it is
  // larger than kLogRotateBytes. False when it cannot be opened: the app runs on without a
  // log then.
  bool open(const std::wstring& folder);
  // Closes the file once; later entries still reach standard output, never the file.
  void close();
  bool isOpen() const;

  void write(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // The folder of a program path ("C:\...\bin\X" or "/.../X"): everything before the last
  // separator.
  static std::wstring folderOf(const std::wstring& programPath);
  static std::wstring joinPath(const std::wstring& folder, const wchar_t* name);

 private:
  mutable std::mutex lock_;
  std::FILE* file_ = nullptr;
  int level_;
};

}  // namespace notifier
