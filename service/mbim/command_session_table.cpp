/*
 * Keeps a fixed table of 32 entries naming the device services whose command sessions were opened,
 * behind one mutex, so open, close, teardown and interface-removal paths can call it from
 * different threads. record marks an entry open after a successful open, markClosed clears the
 * open flag but keeps the entry for reuse, invalidateOpen frees every open entry when the
 * interface goes away, and openSessions lists what teardown must close. The process reaches its
 * one table through g_CommandSessionTable.
 */
#include "service/mbim/command_session_table.h"

#include "service/mbim/device_service_id.h"

void CommandSessionTable::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  // Value-initialises every entry: empty ID text, valid 0 and open 0.
  entries_ = {};
}

bool CommandSessionTable::record(const wchar_t* deviceServiceId) {
  std::lock_guard<std::mutex> guard(lock_);
  // A service closed earlier keeps its entry (valid, not open); reopening it takes that entry
  // again, so opening and closing one service never fills the table.
  for (CommandSessionEntry& entry : entries_) {
    if (entry.valid != 0 && entry.open == 0 &&
        SameDeviceServiceId(entry.deviceServiceId, deviceServiceId)) {
      entry.open = 1;
      return true;
    }
  }
  // Reached only when the service has no closed entry. An entry of the same service that is still
  // open is not matched above, so recording one service twice takes a second entry. Free entries
  // include those invalidateOpen released, whose old ID text is overwritten here.
  for (CommandSessionEntry& entry : entries_) {
    if (entry.valid != 0)
      continue;
    // IDs longer than 63 characters are cut to 63, and later comparisons see only those 63.
    CopyBoundedWide(entry.deviceServiceId, kDeviceServiceIdChars, deviceServiceId);
    entry.valid = 1;
    entry.open = 1;
    return true;
  }
  // All 32 entries are valid, whether open or closed.
  return false;
}

bool CommandSessionTable::markClosed(const wchar_t* deviceServiceId) {
  std::lock_guard<std::mutex> guard(lock_);
  for (CommandSessionEntry& entry : entries_) {
    // Matches the first valid entry whether or not it is open, so closing an already-closed
    // service still returns true.
    if (entry.valid != 0 && SameDeviceServiceId(entry.deviceServiceId, deviceServiceId)) {
      entry.open = 0;
      return true;
    }
  }
  return false;
}

void CommandSessionTable::invalidateOpen() {
  std::lock_guard<std::mutex> guard(lock_);
  for (CommandSessionEntry& entry : entries_) {
    // Closed entries stay valid and can still be reused by record's first pass; open ones read as
    // free, with their ID text left in place.
    if (entry.open != 0)
      entry.valid = 0;
  }
}

std::vector<std::wstring> CommandSessionTable::openSessions() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::wstring> out;
  for (const CommandSessionEntry& entry : entries_) {
    if (entry.valid != 0 && entry.open != 0)
      out.emplace_back(entry.deviceServiceId);
  }
  return out;
}

std::array<CommandSessionEntry, kCommandSessionEntries> CommandSessionTable::snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  // The copy is taken under the lock, so it never mixes two states of the table.
  return entries_;
}

CommandSessionTable& g_CommandSessionTable() {
  // Never destroyed: callbacks may still run while the process exits.
  static CommandSessionTable* table = new CommandSessionTable();
  return *table;
}
