/*
 * The library log: one constant-initialised LibLog whose mutex serialises open, close and every
 * write. open rotates an oversized file, creates its folders and appends a start line. writeV
 * formats the text in two passes and prefixes it with the level and local time. The free
 * logDetail, logError and logWarning functions forward to that same object.
 */
#include "imagematch/log/lib_log.h"

#include <string>

#include "imagematch/files/file_helpers.h"
#include "imagematch/text/text_rules.h"
#include "os/clock.h"
#include "os/file.h"

namespace imagematch {

namespace {

// Constant-initialised and trivially destructible, so it is usable from the load notification
// to the unload notification whatever order the loader runs constructors and destructors in.
constinit LibLog g_libLog;

const char* levelText(int level) {
  switch (level) {
    case kLogError: return "[ERROR] ";
    case kLogWarning: return "[WARNING] ";
    default: return "[DETAIL]";
  }
}

__attribute__((format(printf, 1, 0))) std::string formatV(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  // The first pass runs on a copy, because a va_list can be consumed only once; it only measures.
  // An empty result or a format error returns an empty string.
  int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (needed <= 0) return {};
  // vsnprintf writes a terminator, hence the extra byte, which the resize then drops. For "ab%d"
  // with 7: needed 3, buffer 4, result "ab7".
  std::string text(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(needed));
  return text;
}

void rotateIfLarge(const std::string& path) {
  const std::wstring log = wide(path);
  os::FileInfo info = os::fileInfo(log);
  // A missing file or a directory at the path is left alone. The old backup is removed so the move
  // has a free name: "ImageMatchLib.log" moves to "ImageMatchLib.logbk.log".
  if (!info.exists || info.isDirectory || info.size <= kLogRotateAbove) return;
  const std::wstring backup = log + wide(kLogBackupSuffix);
  if (os::fileExists(backup)) os::removeFile(backup);
  os::moveFile(log, backup);
}

}  // namespace

LibLog& libLog() { return g_libLog; }

void LibLog::open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second open while the log is open changes nothing, so no rotation happens mid-load.
  if (file_) return;
  rotateIfLarge(path);
  // Only the folders above the file are created, because makeFolders stops at the last separator.
  makeFolders(path);
  file_ = std::fopen(os::hostPath(path).c_str(), "ab");
  opened_ = file_ != nullptr;
  enabled_ = opened_;
  if (file_) {
    std::fputs(kLogStartLine, file_);
    std::fflush(file_);
  }
}

void LibLog::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
  enabled_ = false;
}

bool LibLog::isOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_ != nullptr;
}

int LibLog::writeV(int level, const char* format, va_list args) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Lines written before open or after close are dropped, returning 0, without formatting the
  // arguments.
  if (!file_ || !enabled_) return 0;
  const std::string text = formatV(format, args);
  const os::LocalTime now = os::localTime();
  // The time stamp holds month, day and time to the millisecond, but no year.
  std::fprintf(file_, "%s %02d-%02d %02d:%02d:%02d:%03d: ", levelText(level), now.month, now.day,
               now.hour, now.minute, now.second, now.milliseconds);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fputc('\n', file_);
  // Each line is flushed at once so that lines written before a crash stay in the file.
  std::fflush(file_);
  return static_cast<int>(text.size());
}

int LibLog::write(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = writeV(level, format, args);
  va_end(args);
  return written;
}

int logDetail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = g_libLog.writeV(kLogDetail, format, args);
  va_end(args);
  return written;
}

int logError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = g_libLog.writeV(kLogError, format, args);
  va_end(args);
  return written;
}

int logWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = g_libLog.writeV(kLogWarning, format, args);
  va_end(args);
  return written;
}

}  // namespace imagematch
