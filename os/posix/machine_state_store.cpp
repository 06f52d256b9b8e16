/*
 * Stores each machine fact as one file in the state folder and serializes writers with an
 * exclusive flock on ".lock". updateState reads the file, lets the caller's edit change a copy,
 * and writes it back through an atomic replace, all under the lock; readers open files directly
 * without it. The escaping, line splitting and number parsing helpers read and write the "key
 * value" text format, and Journal keeps numbered events inside a fact's file.
 */
#include "os/posix/machine_state_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "os/machine.h"
#include "os/posix/atomic_replace.h"
#include "os/posix/errno_map_internal.h"

namespace os::facts {

namespace {

// A full disk is a write fault, as for files.
DWORD fromErrno(int error) {
  // Every errno other than ENOSPC goes to the shared mapping with ERROR_INVALID_FUNCTION.
  return detail::win32FromErrno(error, ERROR_INVALID_FUNCTION, {{ENOSPC, ERROR_WRITE_FAULT}});
}

class StateLock {
 public:
  ~StateLock() {
    // The lock lasts exactly as long as this object.
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock
  }
  DWORD acquire(const std::string& dir) {
    const std::string path = dir + "/.lock";
    // The lock file is created when missing and never removed; its content is never used.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return fromErrno(errno);
    // LOCK_EX blocks until other writers release; an interrupted wait is retried.
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return fromErrno(errno);
    }
    return ERROR_SUCCESS;
  }

 private:
  int fd_ = -1;
};

DWORD readWhole(const std::string& path, std::string& content) {
  content.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file has its own code, so updateState can treat it as a new fact.
  if (fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : fromErrno(errno);
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return fromErrno(error);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ERROR_SUCCESS;
}

// Facts are few and small: each change is synced whole, rename and folder included.
DWORD writeWhole(const std::string& dir, const std::string& name, const std::string& content) {
  int error = 0;
  // The errno out-parameter takes precedence over the returned code.
  DWORD result = detail::replaceFileAtomically(dir + "/" + name, detail::Durability::dataAndFolder,
                                               content, &error);
  return error ? fromErrno(error) : result;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string stateDirectory() { return machineRoot() + "/machine"; }

DWORD ensureStateDirectory(const std::string& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  // A folder that already exists is not an error.
  return error ? fromErrno(error.value()) : ERROR_SUCCESS;
}

DWORD readState(const std::string& name, std::string& content, const std::string& dir) {
  return readWhole(dir + "/" + name, content);
}

DWORD readHostFile(const std::string& path, std::string& content) {
  return readWhole(path, content);
}

DWORD updateState(const std::string& name, const Edit& edit) {
  const std::string dir = stateDirectory();
  // The folder must exist before the lock, since the lock file lives in it.
  if (DWORD made = ensureStateDirectory(dir); made != ERROR_SUCCESS) return made;
  StateLock lock;
  if (DWORD locked = lock.acquire(dir); locked != ERROR_SUCCESS) return locked;
  std::string before;
  DWORD read = readWhole(dir + "/" + name, before);
  // A missing file is fine and edits from empty content; any other read failure stops before the
  // edit.
  if (read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND) return read;
  std::string after = before;
  // The edit changes a copy, so a failure code leaves nothing written.
  if (DWORD edited = edit(after, read == ERROR_SUCCESS); edited != ERROR_SUCCESS) return edited;
  // Unchanged content of an existing file is not rewritten, but a missing file is written even
  // when the edit leaves it empty.
  if (read == ERROR_SUCCESS && after == before) return ERROR_SUCCESS;
  return writeWhole(dir, name, after);
}

DWORD removeState(const std::string& name) {
  const std::string dir = stateDirectory();
  std::error_code error;
  // A missing folder means no fact to remove; the folder is not created and no lock is taken, and
  // a failing check also counts as missing.
  if (!std::filesystem::exists(dir, error)) return ERROR_SUCCESS;
  StateLock lock;
  if (DWORD locked = lock.acquire(dir); locked != ERROR_SUCCESS) return locked;
  // A fact that was never there is a success.
  if (::unlink((dir + "/" + name).c_str()) != 0 && errno != ENOENT) return fromErrno(errno);
  return ERROR_SUCCESS;
}

std::string escapeValue(const std::string& value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    // Escapes control bytes, DEL and '%', for example "a%\n" becomes "a%25%0A"; bytes from 0x80 up
    // pass through.
    if (byte < 0x20 || byte == 0x7F || byte == '%') {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

bool unescapeValue(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the '%', so a trailing "%4" fails.
    if (i + 2 >= text.size()) return false;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    // Either case of hex digit is taken: "%0a" gives byte 10.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

bool splitLines(const std::string& content, std::vector<Line>& lines) {
  lines.clear();
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    start = end + 1;
    // A trailing '\r' is dropped, so CRLF files read the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    Line parsed;
    std::size_t space = line.find(' ');
    parsed.key = line.substr(0, space);
    // Without a space the whole line is the key and the value stays empty.
    if (space != std::string::npos && !unescapeValue(line.substr(space + 1), parsed.value))
      return false;
    lines.push_back(std::move(parsed));
  }
  return true;
}

void appendLine(std::string& out, const std::string& key, const std::string& value) {
  out += key;
  out += ' ';
  out += escapeValue(value);
  out += '\n';
}

bool sameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII a to z are folded, by subtracting 32; every other character must match exactly.
    wchar_t x = a[i] >= L'a' && a[i] <= L'z' ? a[i] - 32 : a[i];
    wchar_t y = b[i] >= L'a' && b[i] <= L'z' ? b[i] - 32 : b[i];
    if (x != y) return false;
  }
  return true;
}

bool parseNumber(const std::string& text, std::uint64_t max, std::uint64_t& out) {
  std::size_t at = 0;
  unsigned base = 10;
  // "0x" alone is not taken as a prefix; it then fails as decimal at the 'x'. "0x1F" gives 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    at = 2;
  }
  if (at >= text.size()) return false;
  std::uint64_t value = 0;
  for (; at < text.size(); ++at) {
    int digit = hexValue(text[at]);
    // Hex letters are refused in decimal text, so "1A" fails.
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return false;
    const auto digitValue = static_cast<std::uint64_t>(digit);
    // Keeps value * base + digit <= max without overflow: with max 255, "256" reaches value 25 and
    // digit 6, (255 - 6) / 10 is 24, and 25 > 24 fails.
    if (digitValue > max || value > (max - digitValue) / base) return false;
    value = value * base + digitValue;
  }
  out = value;
  return true;
}

void Journal::append(const std::string& text) {
  // Takes the current number, then advances it; beyond kKept events the oldest are dropped.
  events.emplace_back(next++, text);
  while (events.size() > kKept) events.pop_front();
}

bool Journal::take(const Line& line, bool& malformed) {
  std::uint64_t number = 0;
  if (line.key == "next-event") {
    // The key is consumed either way; a bad value only sets malformed.
    if (!parseNumber(line.value, UINT64_MAX, number)) malformed = true;
    next = number;
    return true;
  }
  if (line.key == "event") {
    std::size_t space = line.value.find(' ');
    // The value is "number text" split at the first space, so the event text may hold spaces.
    if (space == std::string::npos || !parseNumber(line.value.substr(0, space), UINT64_MAX, number)) {
      malformed = true;
      return true;
    }
    // Events are appended in file order and are not trimmed to kKept here.
    events.emplace_back(number, line.value.substr(space + 1));
    return true;
  }
  return false;
}

void Journal::write(std::string& out) const {
  appendLine(out, "next-event", std::to_string(next));
  for (const auto& [number, text] : events) appendLine(out, "event", std::to_string(number) + " " + text);
}

std::vector<std::string> Journal::since(std::uint64_t& from) const {
  std::vector<std::string> texts;
  // For example from 10 with next 3 resets from to 0, so every kept event is returned.
  if (next < from) from = 0;  // the file was replaced and numbering began again
  for (const auto& [number, text] : events) {
    if (number >= from) texts.push_back(text);
  }
  // With events 5 and 6, next 7 and from 5, both texts come back and from becomes 7.
  if (next > from) from = next;
  return texts;
}

}  // namespace os::facts
