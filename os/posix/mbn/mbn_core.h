#pragma once
// The backend's shared machinery: the dispatcher threads that run every callback, request IDs,
// and the subscriptions (cookies) of the connection points.
//
// Callbacks run on three lanes, each one thread, in order within the lane: arrival and removal,
// indications (state changes and device-service notifications), and completions. A callback
// on the first two lanes may block until a completion arrives (the service's arrival handler
// opens a session and waits for it; a notification handler may send commands); completion
// callbacks only record and signal, so the completion lane never waits on another lane.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "os/mbn.h"

namespace os::mbn::host {

// One thread that runs posted tasks in order. Its queue lives in a state block the thread
// itself holds, so the owner may be destroyed on the dispatcher thread without the thread
// touching freed memory.
class Dispatcher {
 public:
  Dispatcher();
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // False once stopped (the task is dropped).
  bool post(std::function<void()> task);
  bool onDispatcherThread() const;
  // Drops queued tasks, lets a running one finish and joins the thread (detaches it when
  // called from the dispatcher thread itself).
  void stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
  std::mutex stopMutex_;
};

enum class Lane { Topology = 0, Indication = 1, Completion = 2 };

class Core : public std::enable_shared_from_this<Core> {
 public:
  Core() = default;
  ~Core();

  ULONG newRequestId();
  bool post(Lane lane, std::function<void()> task) { return lanes_[static_cast<int>(lane)].post(std::move(task)); }
  bool onDispatcherThread() const;

  // Advise / Unadvise of every connection point of this backend. Unadvise returns once no
  // callback of the cookie runs, unless called on a lane itself (from inside a callback: it
  // must not wait for itself, nor for another lane that may wait for it).
  HRESULT advise(EventKind kind, std::shared_ptr<EventSink> sink, DWORD& cookie);
  HRESULT unadvise(EventKind kind, DWORD cookie);

  // Calls `call` with each subscribed sink's event interface of `kind`, on the lane's thread,
  // one sink after another. A sink unadvised before its turn is skipped.
  void raise(Lane lane, EventKind kind, std::function<void(void* events)> call);

  template <class Events>
  void raise(Lane lane, std::function<void(Events&)> call) {
    raise(lane, Events::kind, [call = std::move(call)](void* events) { call(*static_cast<Events*>(events)); });
  }

  void stop();

 private:
  struct Subscription {
    EventKind kind;
    std::shared_ptr<EventSink> sink;
    void* events = nullptr;
    int running = 0;  // callbacks of this cookie running now (under mutex_)
  };

  Dispatcher lanes_[3];
  std::atomic<ULONG> nextRequest_{0};
  std::mutex mutex_;
  std::condition_variable idle_;  // a callback ended
  std::map<DWORD, std::shared_ptr<Subscription>> subscriptions_;
  bool stopped_ = false;
};

}  // namespace os::mbn::host
