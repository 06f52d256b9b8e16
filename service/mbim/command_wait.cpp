#include "service/mbim/command_wait.h"

#include "os/clock.h"

DWORD WaitForOwnAnswer(CompletionKind kind, const EventSlot& event, DWORD requestId,
                       DWORD timeoutMs, CommandAnswer& answer) {
  CompletionRecord& record = g_CompletionRecord();
  const os::Event handle = event.get();  // our own handle: a disconnection cannot free it
  struct EndRequest {
    CompletionRecord& record;
    CompletionKind kind;
    ~EndRequest() { record.endRequest(kind); }
  } end{record, kind};

  if (record.takeIfAnswered(kind, requestId, answer))
    return WAIT_OBJECT_0;
  if (!handle)
    return WAIT_FAILED;
  const std::uint64_t deadline = os::tickCountMs() + timeoutMs;
  for (;;) {
    const std::uint64_t now = os::tickCountMs();
    const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    const DWORD result = handle.wait(left);
    if (record.takeIfAnswered(kind, requestId, answer))
      return WAIT_OBJECT_0;
    if (result == WAIT_FAILED)
      return WAIT_FAILED;
    if (result == WAIT_TIMEOUT || left == 0)
      return WAIT_TIMEOUT;
    // Woken by an answer to another request (a late or repeated one): keep waiting.
  }
}
