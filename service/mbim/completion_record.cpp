/*
 * Files each modem answer under its kind in one of four channels, each holding a four-slot ring of
 * recent answers, and lets a waiting command take the answer that carries its own request ID.
 * deliver runs on the sink side, drops repeated IDs and overwrites the oldest slot; beginRequest,
 * takeIfAnswered and endRequest bracket one command on the waiter side. One mutex guards all four
 * channels, so each call sees a whole channel state. The two reset calls forget request IDs or
 * statuses when the context changes or the interface disconnects.
 */
#include "service/mbim/completion_record.h"

#include <algorithm>
#include <cstring>

Delivery CompletionRecord::deliver(CompletionKind kind, std::uint32_t requestId, HRESULT status,
                                   const std::uint8_t* payload, std::size_t size,
                                   bool keepPayload, bool* truncated) {
  // Cleared first, so it also reads false for duplicates and for answers whose payload is not
  // kept.
  if (truncated != nullptr)
    *truncated = false;
  std::lock_guard<std::mutex> guard(lock_);
  Channel& ch = channel(kind);
  // ID 0 is never treated as a duplicate here or in the loop below, so repeated answers with ID 0
  // are each recorded.
  if (requestId == ch.lastRequestId && requestId != 0)
    return Delivery::Duplicate;
  // Only the last four IDs of this kind, plus lastRequestId, count as seen; an ID that dropped out
  // of the ring is recorded again.
  for (const Entry& entry : ch.recent) {
    if (entry.requestId != 0 && entry.requestId == requestId)
      return Delivery::Duplicate;
  }
  ch.lastRequestId = requestId;
  ch.lastStatus = status;
  Entry& slot = ch.recent[ch.next];
  // The ring index cycles 0, 1, 2, 3, 0. The fifth answer overwrites the first, even if no waiter
  // has taken it.
  ch.next = (ch.next + 1) % kRecent;
  slot.requestId = requestId;
  slot.taken = false;
  slot.answer.status = status;
  slot.answer.length = 0;
  if (keepPayload && payload != nullptr && size > 0) {
    // For example, a 5000-byte payload keeps 4096 bytes and sets truncated to true.
    const std::size_t kept = std::min(size, kResponseStoreBytes);
    std::memcpy(slot.answer.data.data(), payload, kept);
    slot.answer.length = static_cast<std::uint32_t>(kept);
    if (truncated != nullptr)
      *truncated = size > kResponseStoreBytes;
  }
  // Mirrors the kept length of the last accepted answer; it is 0 when the payload was not kept.
  ch.responseLength = slot.answer.length;
  if (ch.awaitedRequestId != 0 && ch.awaitedRequestId == requestId)
    return Delivery::RecordedAwaited;
  return Delivery::Recorded;
}

void CompletionRecord::beginRequest(CompletionKind kind) {
  std::lock_guard<std::mutex> guard(lock_);
  Channel& ch = channel(kind);
  // The recent answers are left alone, so an answer delivered while the command was still being
  // sent can be found afterwards.
  ch.awaitedRequestId = 0;
  ch.responseLength = 0;
  ch.inFlight = true;
}

bool CompletionRecord::takeIfAnswered(CompletionKind kind, std::uint32_t requestId,
                                      CommandAnswer& answer) {
  std::lock_guard<std::mutex> guard(lock_);
  Channel& ch = channel(kind);
  // Taken entries still match, so a second call with the same ID gets a copy of the same answer
  // again.
  for (Entry& entry : ch.recent) {
    if (entry.requestId != 0 && entry.requestId == requestId) {
      entry.taken = true;
      answer = entry.answer;
      return true;
    }
  }
  // Recording the awaited ID lets deliver report RecordedAwaited for the answer this waiter wants.
  ch.awaitedRequestId = requestId;
  return false;
}

void CompletionRecord::endRequest(CompletionKind kind) {
  std::lock_guard<std::mutex> guard(lock_);
  channel(kind).awaitedRequestId = 0;
  channel(kind).inFlight = false;
}

void CompletionRecord::resetRequestIds() {
  std::lock_guard<std::mutex> guard(lock_);
  for (Channel& ch : channels_) {
    // The awaited request stays: its command is still waiting for the answer.
    ch.lastRequestId = 0;
    for (Entry& entry : ch.recent) {
      // An entry keeps its ID only while its channel has a command in flight and no waiter has
      // taken it. For example, with a query in flight, an untaken query answer for ID 7 survives,
      // while every open, close and set entry of idle channels is emptied.
      if (!(ch.inFlight && !entry.taken))
        entry.requestId = 0;
    }
  }
}

void CompletionRecord::resetStatuses() {
  std::lock_guard<std::mutex> guard(lock_);
  for (Channel& ch : channels_)
    ch.lastStatus = S_OK;
}

HRESULT CompletionRecord::lastStatus(CompletionKind kind) const {
  std::lock_guard<std::mutex> guard(lock_);
  return channel(kind).lastStatus;
}

std::uint32_t CompletionRecord::lastRequestId(CompletionKind kind) const {
  std::lock_guard<std::mutex> guard(lock_);
  return channel(kind).lastRequestId;
}

std::uint32_t CompletionRecord::responseLength(CompletionKind kind) const {
  std::lock_guard<std::mutex> guard(lock_);
  return channel(kind).responseLength;
}

std::uint32_t CompletionRecord::awaitedRequestId(CompletionKind kind) const {
  std::lock_guard<std::mutex> guard(lock_);
  return channel(kind).awaitedRequestId;
}

CompletionRecord& g_CompletionRecord() {
  // Allocated once and never deleted, so late sink calls during exit still find it.
  static CompletionRecord* record = new CompletionRecord();
  return *record;
}
