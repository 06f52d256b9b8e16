/*
 * Manages the log file and its entries. open() turns a folder into the log path, rotating a large
 * log by copying it to the backup and reopening it truncated, and otherwise appending to it.
 * write() builds the header and body outside the lock, then under the lock sends the finished
 * entry to standard output, the file, or both, depending on level_. One mutex guards file_ across
 * open, close, isOpen and write, so each entry goes out whole and a close cannot overlap a write.
 */
#include "notifier/notification_log.h"

#include <cstdarg>

#include "common/text_conversion.h"
#include "os/clock.h"
#include "os/file.h"

namespace notifier {

namespace {

// One entry's text; longer texts are cut (at a whole UTF-8 character).
constexpr std::size_t kEntryBufferSize = 1024;

}  // namespace

NotificationLog::NotificationLog(int debugLevel) : level_(debugLevel) {}

NotificationLog::~NotificationLog() { close(); }

// For example "/opt/x/app" gives "/opt/x", "/app" keeps the root "/", and "app" with no separator
// gives ".".
std::wstring NotificationLog::folderOf(const std::wstring& programPath) {
  const auto cut = programPath.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return L".";
  if (cut == 0) return programPath.substr(0, 1);
  return programPath.substr(0, cut);
}

// An empty folder gives the bare name, and a folder that already ends in a separator does not get
// a second one.
std::wstring NotificationLog::joinPath(const std::wstring& folder, const wchar_t* name) {
  if (folder.empty()) return name;
  const wchar_t last = folder.back();
  if (last == L'\\' || last == L'/') return folder + name;
  // Keep the folder's own separator style, so a Windows path stays one.
  const wchar_t separator = folder.find(L'\\') != std::wstring::npos ? L'\\' : L'/';
  return folder + separator + name;
}

bool NotificationLog::open(const std::wstring& folder) {
  const std::wstring logPath = joinPath(folder, kLogFileName);
  const std::wstring backupPath = joinPath(folder, kLogBackupFileName);
  const char* mode = "ab";
  const os::FileInfo info = os::fileInfo(logPath);
  // Only an existing regular file strictly larger than 0xA00000 bytes is rotated; a smaller log,
  // or none, is opened for appending.
  if (info.exists && !info.isDirectory && info.size > kLogRotateBytes) {
    // Only a log that reached its backup is emptied; if the copy fails the old entries are
    // kept and the next start tries again.
    if (os::copyFile(logPath, backupPath, true) == ERROR_SUCCESS) mode = "wb";
  }
  // The file is opened before the lock is taken; a failed fopen leaves file_ null, and entries
  // then skip the file.
  std::FILE* file = std::fopen(os::hostPath(logPath).c_str(), mode);
  std::lock_guard<std::mutex> guard(lock_);
  if (file_) std::fclose(file_);
  file_ = file;
  return file_ != nullptr;
}

void NotificationLog::close() {
  std::lock_guard<std::mutex> guard(lock_);
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

bool NotificationLog::isOpen() const {
  std::lock_guard<std::mutex> guard(lock_);
  return file_ != nullptr;
}

void NotificationLog::write(const char* tag, const char* format, ...) {
  // Level 0 writes nothing at all; a level outside 0 to 3 prints a fixed notice instead of the
  // entry.
  if (level_ == 0) return;
  if (level_ < 0 || level_ > 3) {
    std::fputs("Wrong WDS debug level", stdout);
    std::fflush(stdout);
    return;
  }
  const os::LocalTime now = os::localTime();
  char header[128];
  std::snprintf(header, sizeof header, "%d-%d-%d\t%02d:%02d:%02d.%03d\t%s: ", now.year, now.month, now.day,
                now.hour, now.minute, now.second, now.milliseconds, tag);
  char body[kEntryBufferSize] = {};
  va_list args;
  va_start(args, format);
  // A negative result (a formatting error) gives empty text; a cut text is then trimmed so it ends
  // on a whole UTF-8 character.
  int length = std::vsnprintf(body, sizeof body - 1, format, args);
  va_end(args);
  std::string text = length < 0 ? std::string() : std::string(body);
  text.resize(text::completeUtf8PrefixLength(text));
  const std::string entry = std::string(header) + text + "\n";

  std::lock_guard<std::mutex> guard(lock_);
  if (level_ == 1 || level_ == 2) {
    std::fwrite(entry.data(), 1, entry.size(), stdout);
    std::fflush(stdout);
  }
  // The file is used only while it is open, so after close() a level 3 entry reaches no output.
  if ((level_ == 2 || level_ == 3) && file_) {
    std::fwrite(entry.data(), 1, entry.size(), file_);
    std::fflush(file_);
  }
}

}  // namespace notifier
