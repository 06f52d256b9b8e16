#pragma once
// RegNotifyChangeKeyValue on the host: one inotify instance and one reader thread per process,
// shared by every pending registration. The thread starts with the first registration and is
// stopped and joined when the process exits.
//
// What a change looks like on disk (see registry_store.h): a value set or deleted is a new
// key.dat renamed into the key's folder (or, for a root key, key.dat removed); a sub-key
// added or deleted is a folder renamed into or out of the key's folder. Entries whose names
// start with '.' are a writer's private work and are ignored.
#include <cstdint>
#include <string>

#include "common/win32_types.h"
#include "os/event.h"

namespace os::reg {

// Arms a one-shot registration before it returns, so any change made after this call is
// seen; the event is set once, on the first matching change, and the registration ends.
// `expectedId` is the id the key's record must still carry once the watch is in place (0 for
// a root key): ERROR_KEY_DELETED when the key was deleted meanwhile.
DWORD startWatch(const std::string& keyDir, std::uint64_t expectedId, bool subtree, DWORD filter,
                 const Event& event, std::uint64_t& registration);

// Ends a registration; once this returns its event is never set by it. A registration that
// already fired or ended is ignored.
void cancelWatch(std::uint64_t registration);

// Whether the registration still waits for a change.
bool watchPending(std::uint64_t registration);

}  // namespace os::reg
