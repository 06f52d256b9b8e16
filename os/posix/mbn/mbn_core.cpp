#include "os/posix/mbn/mbn_core.h"

#include <atomic>
#include <vector>

namespace os::mbn::host {

struct Dispatcher::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  bool stopping = false;
  std::thread::id id;
};

Dispatcher::Dispatcher() : state_(std::make_shared<State>()) {
  std::shared_ptr<State> state = state_;
  thread_ = std::thread([state] {
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
      state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
      if (state->stopping) return;
      std::function<void()> task = std::move(state->queue.front());
      state->queue.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what the task captured is released outside the lock too
      lock.lock();
    }
  });
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->id = thread_.get_id();
}

Dispatcher::~Dispatcher() { stop(); }

bool Dispatcher::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopping) return false;
  state_->queue.push_back(std::move(task));
  state_->wake.notify_one();
  return true;
}

bool Dispatcher::onDispatcherThread() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->id == std::this_thread::get_id();
}

void Dispatcher::stop() {
  std::lock_guard<std::mutex> stopLock(stopMutex_);
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->queue);
    state_->wake.notify_all();
  }
  dropped.clear();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();  // the loop ends after this task; it only touches its own state block
  else
    thread_.join();
}

// ---- Core ----

namespace {
// Cookies are unique in the process, so an old cookie never names a newer subscription.
std::atomic<DWORD> g_nextCookie{0};
}  // namespace

Core::~Core() { stop(); }

ULONG Core::newRequestId() {
  ULONG id = ++nextRequest_;
  while (id == 0) id = ++nextRequest_;
  return id;
}

HRESULT Core::advise(EventKind kind, std::shared_ptr<EventSink> sink, DWORD& cookie) {
  cookie = 0;
  if (!sink) return E_POINTER;
  void* events = nullptr;
  if (FAILED(sink->queryEvents(kind, &events)) || events == nullptr) return CONNECT_E_CANNOTCONNECT;
  auto subscription = std::make_shared<Subscription>();
  subscription->kind = kind;
  subscription->sink = std::move(sink);
  subscription->events = events;
  DWORD id = ++g_nextCookie;
  while (id == 0) id = ++g_nextCookie;
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return E_UNEXPECTED;
  subscriptions_[id] = std::move(subscription);
  cookie = id;
  return S_OK;
}

bool Core::onDispatcherThread() const {
  for (const Dispatcher& lane : lanes_)
    if (lane.onDispatcherThread()) return true;
  return false;
}

HRESULT Core::unadvise(EventKind kind, DWORD cookie) {
  std::shared_ptr<Subscription> gone;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = subscriptions_.find(cookie);
    if (it == subscriptions_.end() || it->second->kind != kind) return CONNECT_E_NOCONNECTION;
    gone = std::move(it->second);
    subscriptions_.erase(it);
    // No new callback of the cookie starts. One already running is waited for, so the caller
    // may free what the sink uses once this returns; from inside a callback that would wait
    // for itself (or for a lane waiting for this one), so there it is not.
    if (!onDispatcherThread()) idle_.wait(lock, [&] { return gone->running == 0; });
  }
  gone.reset();
  return S_OK;
}

void Core::raise(Lane lane, EventKind kind, std::function<void(void* events)> call) {
  std::weak_ptr<Core> weak = weak_from_this();
  post(lane, [weak, kind, call = std::move(call)] {
    std::shared_ptr<Core> self = weak.lock();
    if (!self) return;
    std::vector<DWORD> cookies;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      for (const auto& [cookie, subscription] : self->subscriptions_)
        if (subscription->kind == kind) cookies.push_back(cookie);
    }
    for (DWORD cookie : cookies) {
      std::shared_ptr<Subscription> subscription;
      {
        std::lock_guard<std::mutex> lock(self->mutex_);
        auto it = self->subscriptions_.find(cookie);
        if (it == self->subscriptions_.end()) continue;  // unadvised meanwhile
        subscription = it->second;
        ++subscription->running;
      }
      call(subscription->events);
      std::lock_guard<std::mutex> lock(self->mutex_);
      --subscription->running;
      self->idle_.notify_all();
    }
  });
}

void Core::stop() {
  std::map<DWORD, std::shared_ptr<Subscription>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    dropped.swap(subscriptions_);
  }
  for (Dispatcher& lane : lanes_) lane.stop();
  dropped.clear();
}

}  // namespace os::mbn::host
