#pragma once
// The files that hold the machine's facts, under <machine root>/machine/:
//
//   .lock          writers of every fact take an exclusive flock on it
//   sessions       logged-on sessions and the screen state
//   devices        device interfaces
//   pci            PCI devices
//   power          power status and the suspend/resume broadcasts
//   smbios.bin     the SMBIOS table as the firmware-table interface returns it
//   smbios.source  "host" when the host's own table is to be used
//
// A writer reads the file, changes it and renames a private temporary file (its name starts
// with '.') over it, all under the lock; readers take no lock and see the old or the new file.
// The text files are lines of "key value"; docs/machine-facts.md describes each.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/win32_types.h"

namespace os::facts {

// <machine root>/machine.
std::string stateDirectory();

// Creates the folder when missing (a watch needs it).
DWORD ensureStateDirectory(const std::string& dir);

// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when the fact was never written, or an I/O failure.
// A watch thread passes the folder it was registered for, so it never looks at the process's
// environment (which another thread may be changing).
DWORD readState(const std::string& name, std::string& content,
                const std::string& dir = stateDirectory());

// Reads any file whole (the host's own tables); the same codes as readState.
DWORD readHostFile(const std::string& path, std::string& content);

// Changes one fact under the lock. `edit` gets the current content (empty when the file is
// missing) and changes it in place; a failure code it returns leaves the file as it was.
// Content that did not change is not written again, so it wakes no watcher.
using Edit = std::function<DWORD(std::string& content, bool exists)>;
DWORD updateState(const std::string& name, const Edit& edit);
// Removes a fact under the lock; ERROR_SUCCESS also when it was not there.
DWORD removeState(const std::string& name);

// Values are the rest of the line after the key and one space. '%' and control characters
// are written as %XX, so a value never breaks a line and backslashes of Windows paths stay
// readable.
std::string escapeValue(const std::string& value);
bool unescapeValue(const std::string& text, std::string& out);

struct Line {
  std::string key;
  std::string value;  // unescaped
};
// The "key value" lines of a file, without blank lines and '#' comments. False when a line
// carries a malformed escape.
bool splitLines(const std::string& content, std::vector<Line>& lines);
void appendLine(std::string& out, const std::string& key, const std::string& value);

// Equal but for the case of ASCII letters (device instance IDs and interface paths).
bool sameTextIgnoringCase(const std::wstring& a, const std::wstring& b);

// A decimal number, or hexadecimal with "0x", no larger than `max`.
bool parseNumber(const std::string& text, std::uint64_t max, std::uint64_t& out);

// Changes that are events rather than state (a device arriving, a session logging on) are kept
// as a short numbered journal inside the fact's file, so a watcher that wakes once after two
// quick changes still reports both, in order.
struct Journal {
  static constexpr std::size_t kKept = 64;
  std::uint64_t next = 1;                                     // number of the next event
  std::deque<std::pair<std::uint64_t, std::string>> events;  // oldest first

  void append(const std::string& text);
  // Takes "next-event" and "event" lines; false for any other key or a malformed line.
  bool take(const Line& line, bool& malformed);
  void write(std::string& out) const;
  // The events numbered `from` or later; `from` moves past them. A journal that restarted
  // (its file was replaced) is read from its first kept event.
  std::vector<std::string> since(std::uint64_t& from) const;
};

}  // namespace os::facts
