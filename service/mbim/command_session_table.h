#pragma once
// The command-session table: which device-service sessions the layer opened. It records
// sessions only; whether a session must be opened is always asked of the modem.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

inline constexpr std::size_t kCommandSessionEntries = 32;
inline constexpr std::size_t kDeviceServiceIdChars = 64;

struct CommandSessionEntry {
  wchar_t deviceServiceId[kDeviceServiceIdChars];  // at most 63 characters
  std::uint32_t valid;                             // 1 while the entry is in use
  std::uint32_t open;                              // 1 while the session is open
};

class CommandSessionTable {
 public:
  // Every entry free (initialisation).
  void clear();
  // Records an opened session: the service's own closed entry when it has one, else the first
  // free entry; false (not recorded) when all 32 are in use.
  bool record(const wchar_t* deviceServiceId);
  // Clears the open flag of the first valid entry of that service; false when none.
  bool markClosed(const wchar_t* deviceServiceId);
  // Interface removal: every open entry stops being valid, so it reads as free for reuse.
  void invalidateOpen();
  // The services of entries that are valid and open, in table order (teardown closes them).
  std::vector<std::wstring> openSessions() const;

  std::array<CommandSessionEntry, kCommandSessionEntries> snapshot() const;

 private:
  mutable std::mutex lock_;
  std::array<CommandSessionEntry, kCommandSessionEntries> entries_{};
};

CommandSessionTable& g_CommandSessionTable();
