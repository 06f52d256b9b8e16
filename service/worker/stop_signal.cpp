#include "service/worker/stop_signal.h"

#include <array>

namespace worker_stop {
namespace {

// Never destroyed: a thread left running at the end of the process may still wait on it.
const os::Event& stopEvent() {
  static const os::Event* const event = new os::Event(os::Event::create(true, false));
  return *event;
}

}  // namespace

void signal() { stopEvent().set(); }
void clear() { stopEvent().reset(); }
bool signalled() { return stopEvent().wait(0) == WAIT_OBJECT_0; }

bool sleep(DWORD documentedMs) { return stopEvent().wait(documentedMs) != WAIT_OBJECT_0; }

DWORD waitFor(const os::Event& event, DWORD documentedMs) {
  if (!event.valid()) return WAIT_FAILED;
  const std::array<os::Event, 2> events{stopEvent(), event};
  const DWORD result = os::waitAny(events, documentedMs);
  if (result == WAIT_OBJECT_0) return kStopped;
  if (result == WAIT_OBJECT_0 + 1) return WAIT_OBJECT_0;
  return result;
}

}  // namespace worker_stop
