#pragma once
// Delivery of a process's events to sessions: each session instance is a Target (a datagram
// socket connected to the session's socket); writers queue records for targets and one thread
// of the process sends them, packed into batches, so a writer never waits for a session. A
// session that is slow to read makes the thread wait at most a second per batch; what it then
// cannot send is counted as lost and reported to the session with the next batch that
// arrives.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "os/posix/trace_format.h"
#include "os/trace.h"

namespace os::tracing {

struct Target {
  Target(std::string key, int fd) : key(std::move(key)), fd(fd) {}
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  const std::string key;  // socket path and session instance
  const int fd;
  std::atomic<std::uint32_t> lost{0};
  std::atomic<bool> dead{false};
};

// The target of a session instance, connected on first use and shared while anyone holds it;
// null when nobody listens on the session's socket (the session ended or its process died).
std::shared_ptr<Target> connectTarget(const std::string& machineRoot, const std::string& sessionKey,
                                      std::uint64_t instance);

// Queues one event for each of the targets: the header (its size field already set) followed
// by the type-0 data descriptors, built once into the queue. False when the queue of the
// process is full (the event is counted as lost for each target).
bool queueEvent(const std::shared_ptr<Target>* targets, std::size_t targetCount,
                const RecordHeader& header, const EVENT_DATA_DESCRIPTOR* data, DWORD dataCount);

// Queues a datagram sent as it is, behind everything queued for the target before.
void queueControl(const std::shared_ptr<Target>& target, const std::string& datagram);

// The number of bytes the queue may hold before writers' events are dropped.
inline constexpr std::size_t kSendQueueLimit = 8 * 1024 * 1024;

}  // namespace os::tracing
