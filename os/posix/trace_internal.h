#pragma once
// What the provider, session and consumer parts of the host tracing need from each other.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "common/win32_types.h"

namespace os::tracing {

// Re-reads the session descriptors of the machine root and tells this process's providers
// what changed, before it returns. Sessions call it after each change they make, so that
// providers of the same process never miss an event; other processes learn through inotify.
void refreshProviders(const std::string& machineRoot);

// A real-time consumer of a session of this process: the session thread queues records (and
// flush markers) and ProcessTrace hands them to the callback on the consumer's thread.
struct RealTimeItem {
  std::string record;
  std::uint64_t marker = 0;  // non-zero: a flush marker, no record
};

struct RealTimeConsumer {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<RealTimeItem> queue;
  std::uint64_t markerQueued = 0;  // the last flush marker the session queued
  std::uint64_t markerPassed = 0;  // the last flush marker ProcessTrace went past
  bool sessionEnded = false;
  bool closed = false;
};

// Attaches a consumer to the real-time session of that name in this process (records the
// session held for want of a consumer go to it first): ERROR_SUCCESS,
// ERROR_WMI_INSTANCE_NOT_FOUND, or ERROR_NOT_SUPPORTED for a session of another process or one
// without real-time mode.
DWORD attachConsumer(const std::wstring& loggerName, const std::shared_ptr<RealTimeConsumer>& consumer);
void detachConsumer(const std::shared_ptr<RealTimeConsumer>& consumer);

}  // namespace os::tracing
