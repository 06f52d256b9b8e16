#pragma once
// The worker's main thread (`implementMainThread`) run on a thread of the test, and its stop as
// the worker stops it: the running flag down, the stop signal, WORK_CLOSE, a bounded wait for
// the thread, then for the threads it started. Header only: link the test with
// skerry_service_core.
#include <gtest/gtest.h>

#include <thread>

#include "common/condition_trigger.h"
#include "os/event.h"
#include "service/worker/skerry_svc_work.h"
#include "service/worker/stop_signal.h"
#include "service/worker/worker_threads.h"
#include "tests/support/trace_capture.h"

namespace skerry::test {

// The line the main thread traces each time it starts to wait on its triggers.
inline constexpr char kMainThreadWaiting[] =
    "SkerrySvcWork::waitFwUpdateConditionCheck : ============ Waiting for event trigger ============\n";

class MainThreadRunner {
 public:
  MainThreadRunner() = default;
  ~MainThreadRunner() {
    if (running()) stop();
  }
  MainThreadRunner(const MainThreadRunner&) = delete;
  MainThreadRunner& operator=(const MainThreadRunner&) = delete;

  void start() {
    done_.reset();
    thread_ = std::thread([this] {
      SkerrySvcWork::implementMainThread();
      done_.set();
    });
  }

  bool running() const { return thread_.joinable(); }
  int leftRunning() const { return leftRunning_; }

  // Stops the thread; expects it to end within `boundMs` (scaled), then joins the threads it
  // started, each as long. Returns whether it ended in time; leftRunning() tells how many of
  // the others did not.
  bool stop(DWORD boundMs = 60000) {
    SkerrySvcWork* worker = SkerrySvcWork::getInstance();
    worker->m_bRunning = false;
    worker_stop::signal();
    worker->SetConditionEvent(WORK_CLOSE_EVENT_TRIGGER);
    const bool ended = done_.wait(boundMs) == WAIT_OBJECT_0;
    EXPECT_TRUE(ended) << "the main thread did not end";
    thread_.join();
    leftRunning_ = worker_threads::joinAll("MainThreadRunner", {}, boundMs);
    worker_stop::clear();
    return ended;
  }

  // Waits (bounded) until the main thread waits on its triggers; `capture` holds the lines
  // since it was last cleared.
  static bool waitUntilWaiting(const TraceCapture& capture) { return capture.waitFor(kMainThreadWaiting); }

 private:
  os::Event done_ = os::Event::create(true);
  std::thread thread_;
  int leftRunning_ = 0;
};

}  // namespace skerry::test
