#include "service/worker/factory_mode_log.h"

#include <cstdarg>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <locale>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "common/text_conversion.h"
#include "os/clock.h"
#include "os/file.h"

namespace {

std::mutex g_factoryLogLock;
std::unique_ptr<std::wfstream> g_factoryLog;  // guarded by g_factoryLogLock

// The stream's conversions come from this locale object alone: setlocale would change the
// conversions of every other thread of the service while they run.
const std::locale& factoryLogLocale() {
  static const std::locale locale = [] {
    try {
      return std::locale(FactoryModeLogLocaleName());
    } catch (const std::runtime_error&) {
      return std::locale::classic();
    }
  }();
  return locale;
}

std::string logPath() { return os::hostPath(std::wstring(kFactoryModeLogPath)); }

std::wstring formatWide(const wchar_t* format, va_list args) {
  std::vector<wchar_t> buffer(256);
  for (;;) {
    va_list attempt;
    va_copy(attempt, args);
    const int length = std::vswprintf(buffer.data(), buffer.size(), format, attempt);
    va_end(attempt);
    if (length >= 0) return std::wstring(buffer.data(), static_cast<std::size_t>(length));
    // -1 is also an encoding error, which no larger buffer mends.
    if (buffer.size() >= 64 * 1024) return std::wstring();
    buffer.resize(buffer.size() * 4);
  }
}

// With g_factoryLogLock held.
int appendLocked(const std::wstring& text) {
  if (!g_factoryLog) return -1;
  g_factoryLog->clear();
  g_factoryLog->seekp(0, std::ios::end);
  *g_factoryLog << text;
  g_factoryLog->flush();
  return g_factoryLog->good() ? 0 : -1;
}

// The file's lines as bytes, without their line feeds. The bytes are kept as they are, so a
// rewrite never loses a line the conversion could not read.
bool readLines(std::vector<std::string>& lines) {
  std::ifstream in(logPath(), std::ios::binary);
  if (!in.is_open()) return false;
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string ChooseFactoryModeLogLocale(std::initializer_list<const char*> candidates) {
  for (const char* name : candidates) {
    try {
      std::locale probe(name);
      return name;
    } catch (const std::runtime_error&) {
      // not installed here; try the next one
    }
  }
  return "C";
}

const std::string& FactoryModeLogLocaleName() {
  static const std::string name = ChooseFactoryModeLogLocale({"en_US.UTF-8", "C.UTF-8"});
  return name;
}

int OpenFactoryModeLog() {
  auto stream = std::make_unique<std::wfstream>();
  stream->imbue(factoryLogLocale());
  stream->open(logPath(), std::ios::in | std::ios::out | std::ios::trunc);
  if (!stream->is_open()) return -1;
  std::lock_guard<std::mutex> guard(g_factoryLogLock);
  g_factoryLog = std::move(stream);
  return 0;
}

int AppendFactoryModeLog(const wchar_t* format, ...) {
  if (!format) return -1;
  va_list args;
  va_start(args, format);
  const std::wstring text = formatWide(format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(g_factoryLogLock);
  return appendLocked(text);
}

int AppendFactoryModeLogEvent(const wchar_t* format, ...) {
  if (!format) return -1;
  const os::LocalTime now = os::localTime();
  wchar_t stamp[64];
  std::swprintf(stamp, std::size(stamp), L"%d-%d-%d\t%02d:%02d:%02d.%03d\t", now.year, now.month,
                now.day, now.hour, now.minute, now.second, now.milliseconds);
  va_list args;
  va_start(args, format);
  const std::wstring text = stamp + formatWide(format, args);
  va_end(args);
  std::lock_guard<std::mutex> guard(g_factoryLogLock);
  return appendLocked(text);
}

void SetFactoryModeLogResult(const wchar_t* word) {
  if (!word) return;
  std::lock_guard<std::mutex> guard(g_factoryLogLock);
  std::vector<std::string> lines;
  if (!readLines(lines)) return;
  const std::string first = text::wideToUtf8(word);
  if (lines.empty())
    lines.push_back(first);
  else
    lines.front() = first;
  // Truncated in place, so the stream kept open by OpenFactoryModeLog goes on appending to
  // this same file.
  std::ofstream out(logPath(), std::ios::binary | std::ios::trunc);
  if (!out.is_open()) return;
  for (const std::string& line : lines) out << line << '\n';
}

std::wstring GetFactoryModeLogResult() {
  std::lock_guard<std::mutex> guard(g_factoryLogLock);
  std::vector<std::string> lines;
  if (!readLines(lines) || lines.empty()) return {};
  std::string first = lines.front();
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return text::utf8ToWide(first);
}

void CloseFactoryModeLog() {
  std::lock_guard<std::mutex> guard(g_factoryLogLock);
  g_factoryLog.reset();
}
