#pragma once
// The completion record: what the event sink learnt from the modem's answers to opens, closes,
// queries and sets, and how a waiting command finds the answer to its own request.
//
// Every answer is kept under its request ID in a short list of the latest ones, so a waiter
// takes exactly the answer to the request it sent: an answer that came before the send call
// returned is found at once, and a late or repeated answer to an earlier request is never
// taken for a later one. A request ID seen twice is a duplicate and changes nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/win32_types.h"

inline constexpr std::size_t kResponseStoreBytes = 4096;

enum class CompletionKind { Open = 0, Close = 1, Query = 2, Set = 3 };

// What deliver() did with an answer.
enum class Delivery {
  Duplicate,        // the request ID was answered already: dropped
  Recorded,         // kept; nobody waits for it
  RecordedAwaited,  // kept; it is the answer the running command waits for
};

struct CommandAnswer {
  HRESULT status = S_OK;
  std::uint32_t length = 0;
  std::array<std::uint8_t, kResponseStoreBytes> data{};
};

class CompletionRecord {
 public:
  // Sink side. `payload` may be null; at most 4096 bytes of it are kept and `truncated` tells
  // whether more came. With keepPayload false only the status is kept (opens, closes, sets
  // of services that carry no answer to the caller).
  Delivery deliver(CompletionKind kind, std::uint32_t requestId, HRESULT status,
                   const std::uint8_t* payload, std::size_t size, bool keepPayload,
                   bool* truncated = nullptr);

  // Waiter side. Before sending: forget the awaited request and the response length.
  void beginRequest(CompletionKind kind);
  // After sending: true with the answer when the request was answered already; otherwise
  // remembers the request as the awaited one and returns false.
  bool takeIfAnswered(CompletionKind kind, std::uint32_t requestId, CommandAnswer& answer);
  // Stops awaiting (the command returned).
  void endRequest(CompletionKind kind);

  // Interface arrival and a new device-services context: the modem's request IDs start
  // again, so the memory of earlier ones goes - except answers no waiter has taken yet while a
  // command of their kind runs (it may be about to take its own).
  void resetRequestIds();
  // Disconnection: the statuses of every kind read 0 again.
  void resetStatuses();

  // The last accepted answer of a kind, as the record keeps it.
  HRESULT lastStatus(CompletionKind kind) const;
  std::uint32_t lastRequestId(CompletionKind kind) const;
  std::uint32_t responseLength(CompletionKind kind) const;
  std::uint32_t awaitedRequestId(CompletionKind kind) const;

 private:
  static constexpr std::size_t kRecent = 4;
  struct Entry {
    std::uint32_t requestId = 0;  // 0: empty (the modem never uses 0)
    bool taken = false;           // a waiter has it
    CommandAnswer answer;
  };
  struct Channel {
    std::uint32_t lastRequestId = 0;
    HRESULT lastStatus = S_OK;
    std::uint32_t responseLength = 0;
    std::uint32_t awaitedRequestId = 0;
    bool inFlight = false;  // between beginRequest and endRequest
    std::array<Entry, kRecent> recent{};
    std::size_t next = 0;
  };
  Channel& channel(CompletionKind kind) { return channels_[static_cast<std::size_t>(kind)]; }
  const Channel& channel(CompletionKind kind) const {
    return channels_[static_cast<std::size_t>(kind)];
  }

  mutable std::mutex lock_;
  std::array<Channel, 4> channels_{};
};

// The one record of the process (never destroyed: callbacks may run while it exits).
CompletionRecord& g_CompletionRecord();
