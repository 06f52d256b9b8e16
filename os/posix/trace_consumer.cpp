// Consumers: OpenTraceW / ProcessTrace / CloseTrace over log files and live sessions.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "os/file.h"
#include "os/posix/trace_etl.h"
#include "os/posix/trace_format.h"
#include "os/posix/trace_internal.h"
#include "os/system_error.h"
#include "os/trace.h"

namespace os {

namespace {

using namespace tracing;

// How often a waiting ProcessTrace looks at the interrupt flag, and how often a followed file
// is read again (real milliseconds).
constexpr auto kInterruptCheck = std::chrono::milliseconds(200);
// Nothing notifies the waits when an interrupt arrives, so processLive notices one within
// kInterruptCheck and processFollow within kFollowInterval.
constexpr auto kFollowInterval = std::chrono::milliseconds(250);

// Set from a signal handler, which is why it must be lock-free, as checked below. Nothing in this
// file clears it, so once set, every later ProcessTrace in the process returns ERROR_CANCELLED at
// its first check.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// One opened trace. OpenTraceW sets either path or live, never both. Shared ownership lets a
// running ProcessTrace keep using the consumer after CloseTrace has removed it from the registry.
struct Consumer {
  TRACEHANDLE handle = 0;
  PEVENT_RECORD_CALLBACK callback = nullptr;
  void* context = nullptr;
  bool follow = false;
  std::string path;                        // a log file
  std::shared_ptr<RealTimeConsumer> live;  // or a live session

  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;  // under lock (for a live consumer: live->closed under live->lock)
};

// Lives for the whole process (never destroyed).
struct Consumers {
  std::mutex lock;
  std::map<TRACEHANDLE, std::shared_ptr<Consumer>> byHandle;
  // Handles start at 1 and only increase, so 0 is never handed out and a closed handle is not
  // reused.
  TRACEHANDLE nextHandle = 1;
};

Consumers& consumers() {
  static Consumers* instance = new Consumers;
  return *instance;
}

// Returns a shared pointer, so the consumer stays alive after the registry lock is dropped, even
// if CloseTrace erases it meanwhile.
std::shared_ptr<Consumer> find(TRACEHANDLE handle) {
  Consumers& all = consumers();
  std::lock_guard<std::mutex> guard(all.lock);
  auto at = all.byHandle.find(handle);
  return at == all.byHandle.end() ? nullptr : at->second;
}

bool isClosed(Consumer& consumer) {
  std::lock_guard<std::mutex> guard(consumer.lock);
  return consumer.closed;
}

// The EVENT_RECORD lives in this frame only while the callback runs. A consumer opened without a
// callback silently drops its records.
void deliver(Consumer& consumer, const char* record) {
  if (!consumer.callback) return;
  EVENT_RECORD event;
  decodeRecord(record, event, consumer.context);
  consumer.callback(&event);
}

void onInterrupt(int) { g_interrupted.store(true); }

// Runs on the caller's thread until the session ends, the consumer is closed, or an interrupt
// arrives. The predicate wait also times out every kInterruptCheck, so the interrupt flag is still
// seen.
DWORD processLive(Consumer& consumer) {
  RealTimeConsumer& live = *consumer.live;
  std::unique_lock<std::mutex> guard(live.lock);
  for (;;) {
    live.changed.wait_for(guard, kInterruptCheck, [&] {
      return !live.queue.empty() || live.closed || live.sessionEnded || g_interrupted.load();
    });
    // Close and interrupt take priority over queued items: anything still queued is dropped and
    // the call returns ERROR_CANCELLED.
    if (live.closed || g_interrupted.load()) return ERROR_CANCELLED;
    if (!live.queue.empty()) {
      RealTimeItem item = std::move(live.queue.front());
      live.queue.pop_front();
      // A nonzero marker carries no event. It is published as markerPassed, and waiters on
      // live.changed are woken so they can see the queue was drained up to that point.
      if (item.marker != 0) {
        live.markerPassed = item.marker;
        live.changed.notify_all();
        continue;
      }
      // The lock is released around the callback so the producer can keep queueing, and so a
      // callback that calls CloseTrace does not block on live.lock.
      guard.unlock();
      deliver(consumer, item.record.data());
      guard.lock();
      continue;
    }
    // Reached only with an empty queue, so a finished session returns success after every queued
    // event has been delivered.
    if (live.sessionEnded) return ERROR_SUCCESS;
  }
}

// Delivers whatever the follower found, then sleeps up to kFollowInterval. Only CloseTrace or an
// interrupt ends the loop; a file that stops growing does not.
DWORD processFollow(Consumer& consumer) {
  EtlFollower follower(consumer.path);
  std::vector<char> records;
  for (;;) {
    records.clear();
    follower.poll(records);
    forEachRecord(records.data(), records.size(), [&](const char* record, std::size_t) {
      // closed is checked per record, so a CloseTrace made from inside a callback stops the rest
      // of this batch.
      if (!isClosed(consumer)) deliver(consumer, record);
    });
    std::unique_lock<std::mutex> guard(consumer.lock);
    consumer.changed.wait_for(guard, kFollowInterval,
                              [&] { return consumer.closed || g_interrupted.load(); });
    if (consumer.closed || g_interrupted.load()) return ERROR_CANCELLED;
  }
}

// Reads every file whole, then merges all records by time stamp. For example, file A with stamps 1
// and 5 and file B with stamp 3 are delivered as A1, B3, A5. stable_sort keeps each file's own
// order among equal stamps. A single file is delivered in file order without sorting.
DWORD processFiles(const std::vector<std::shared_ptr<Consumer>>& files) {
  struct Entry {
    std::int64_t timeStamp;
    Consumer* consumer;
    const char* record;
  };
  // entries hold pointers into these vectors. Every vector is fully filled before the second loop
  // takes any pointer, so no later growth can move them.
  std::vector<std::vector<char>> contents(files.size());
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    TRACE_LOGFILE_HEADER header;
    std::vector<EtlBuffer> buffers;
    // One unreadable file fails the whole call before any record is delivered.
    if (DWORD error = readEtlBuffers(files[i]->path, header, buffers); error != ERROR_SUCCESS)
      return error;
    for (const EtlBuffer& buffer : buffers)
      contents[i].insert(contents[i].end(), buffer.records.begin(), buffer.records.end());
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    forEachRecord(contents[i].data(), contents[i].size(), [&](const char* record, std::size_t) {
      RecordHeader header;
      std::memcpy(&header, record, sizeof header);
      entries.push_back({header.timeStamp, files[i].get(), record});
    });
  }
  if (files.size() > 1)
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.timeStamp < b.timeStamp; });
  for (const Entry& entry : entries) {
    // An interrupt is checked before each record, so a long merge stops promptly.
    if (g_interrupted.load()) return ERROR_CANCELLED;
    if (!isClosed(*entry.consumer)) deliver(*entry.consumer, entry.record);
  }
  return ERROR_SUCCESS;
}

}  // namespace

// Validates the input, then either attaches to the live session or reads the file header, and only
// then registers the consumer. A failed open therefore leaves nothing in the registry; it returns
// INVALID_PROCESSTRACE_HANDLE with the reason in the thread's last error.
TRACEHANDLE OpenTraceW(EVENT_TRACE_LOGFILEW* logfile) {
  if (!logfile) {
    setLastError(ERROR_INVALID_PARAMETER);
    return INVALID_PROCESSTRACE_HANDLE;
  }
  auto consumer = std::make_shared<Consumer>();
  consumer->callback = logfile->EventRecordCallback;
  consumer->context = logfile->Context;
  if (logfile->ProcessTraceMode & PROCESS_TRACE_MODE_REAL_TIME) {
    if (!logfile->LoggerName || !*logfile->LoggerName) {
      setLastError(ERROR_INVALID_PARAMETER);
      return INVALID_PROCESSTRACE_HANDLE;
    }
    consumer->live = std::make_shared<RealTimeConsumer>();
    if (DWORD error = attachConsumer(logfile->LoggerName, consumer->live); error != ERROR_SUCCESS) {
      setLastError(error);
      return INVALID_PROCESSTRACE_HANDLE;
    }
  } else {
    if (!logfile->LogFileName || !*logfile->LogFileName) {
      setLastError(ERROR_INVALID_PARAMETER);
      return INVALID_PROCESSTRACE_HANDLE;
    }
    consumer->path = hostPath(std::wstring(logfile->LogFileName));
    consumer->follow = (logfile->ProcessTraceMode & PROCESS_TRACE_MODE_FOLLOW_FILE) != 0;
    std::uint32_t slotCount = 0;
    // For a file, the caller's LogfileHeader is filled in here; the slot count is not kept.
    if (DWORD error = readEtlHeader(consumer->path, logfile->LogfileHeader, slotCount);
        error != ERROR_SUCCESS) {
      setLastError(error);
      return INVALID_PROCESSTRACE_HANDLE;
    }
  }
  Consumers& all = consumers();
  std::lock_guard<std::mutex> guard(all.lock);
  // Handle allocation and insertion happen under one lock, so concurrent opens never share a
  // handle.
  consumer->handle = all.nextHandle++;
  all.byHandle[consumer->handle] = consumer;
  return consumer->handle;
}

DWORD ProcessTrace(const TRACEHANDLE* handles, DWORD handleCount, const void* startTime,
                   const void* endTime) {
  (void)startTime;
  (void)endTime;  // the whole trace is always delivered
  if (!handles || handleCount == 0) return ERROR_INVALID_PARAMETER;
  std::vector<std::shared_ptr<Consumer>> opened;
  for (DWORD i = 0; i < handleCount; ++i) {
    auto consumer = find(handles[i]);
    if (!consumer) return ERROR_INVALID_HANDLE;
    opened.push_back(std::move(consumer));
  }
  const bool anyLive = std::any_of(opened.begin(), opened.end(),
                                   [](const auto& consumer) { return consumer->live != nullptr; });
  const bool anyFollow = std::any_of(opened.begin(), opened.end(),
                                     [](const auto& consumer) { return consumer->follow; });
  // A live or followed trace does not end on its own, so it cannot be merged with others: pairing
  // one with any second handle fails.
  if ((anyLive || anyFollow) && opened.size() != 1) return ERROR_INVALID_PARAMETER;
  if (anyLive) return processLive(*opened.front());
  if (anyFollow) return processFollow(*opened.front());
  return processFiles(opened);
}

// Erases the handle first, so later calls with it fail with ERROR_INVALID_HANDLE. It then marks
// the consumer and its live queue closed and wakes their waiters, so a ProcessTrace running on
// another thread returns ERROR_CANCELLED.
DWORD CloseTrace(TRACEHANDLE handle) {
  std::shared_ptr<Consumer> consumer;
  {
    Consumers& all = consumers();
    std::lock_guard<std::mutex> guard(all.lock);
    auto at = all.byHandle.find(handle);
    if (at == all.byHandle.end()) return ERROR_INVALID_HANDLE;
    consumer = at->second;
    all.byHandle.erase(at);
  }
  {
    std::lock_guard<std::mutex> guard(consumer->lock);
    consumer->closed = true;
  }
  consumer->changed.notify_all();
  if (consumer->live) {
    {
      std::lock_guard<std::mutex> guard(consumer->live->lock);
      consumer->live->closed = true;
      // Pending live events are discarded rather than delivered after the close.
      consumer->live->queue.clear();
    }
    consumer->live->changed.notify_all();
    detachConsumer(consumer->live);
  }
  return ERROR_SUCCESS;
}

// Installs onInterrupt for SIGINT and SIGTERM without SA_RESTART, replacing whatever handlers
// those signals had.
void stopTraceProcessingOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace os
