/*
 * Implements FakeMbn, a fake mobile broadband backend. install() registers it through setBackend,
 * and the Create*Manager methods hand out fake managers, interfaces, connections and device
 * services that all share one Shared state. Tests configure that state (interfaces, services,
 * forced failures, ready, registration and activation states, an answer function) and read back
 * recorded commands and subscriptions. Subscriptions made through FakePoint::Advise go into
 * Shared::subs. The raise* methods post callbacks to the events worker and delayed command answers
 * go to the answers worker, each a single thread running tasks by due time. drain() waits for both
 * workers to settle, and uninstall stops them and drops every subscription.
 */
#include "tests/support/mbn_fake.h"

#include <algorithm>
#include <chrono>
#include <cwctype>

#include "os/clock.h"

namespace skerry::test {

using namespace os::mbn;

namespace {

// Upper-cases ASCII letters only, so IDs can be compared and used as keys without regard to case;
// all other characters stay as they are.
std::wstring upper(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  return out;
}

// One thread running posted tasks in due order.
class Worker {
 public:
  // The thread starts at construction and runs until stop().
  Worker() {
    thread_ = std::thread([this] { run(); });
  }
  ~Worker() { stop(); }

  // Tasks are keyed by (due time, sequence), so tasks due at the same instant run in posting
  // order. A non-zero delay passes through os::scaledMilliseconds, and zero means due now. Tasks
  // posted after stop() are dropped.
  void post(std::function<void()> task, DWORD delayMs = 0) {
    const auto due = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(delayMs ? os::scaledMilliseconds(delayMs) : 0);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    queue_.emplace(std::make_pair(due, seq_++), std::move(task));
    wake_.notify_all();
  }

  // Until run() stores its id, id_ holds the default id, which matches no thread.
  bool onThread() const { return std::this_thread::get_id() == id_; }

  // Returns when no task is running and none is due. A task scheduled for later does not hold it
  // back, so a delayed answer can still be pending afterwards. It also returns once the worker is
  // stopping.
  void drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] {
      if (stopping_) return true;
      if (running_) return false;
      return queue_.empty() || queue_.begin()->first.first > std::chrono::steady_clock::now();
    });
  }

  // A second call does nothing. Called from a task on the worker's own thread, it detaches,
  // because a thread cannot join itself. Otherwise it joins after the current task finishes, and
  // tasks still queued are discarded without running.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      wake_.notify_all();
      idle_.notify_all();
    }
    if (thread_.joinable()) {
      if (onThread()) thread_.detach();
      else thread_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
  }

 private:
  // The mutex is released while a task runs, so tasks can post more work. running_ lets drain tell
  // an empty queue from a task still executing, and idle_ is notified whenever the worker sleeps
  // or finishes a task.
  void run() {
    id_ = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stopping_) return;
      if (queue_.empty()) {
        idle_.notify_all();
        wake_.wait(lock);
        continue;
      }
      const auto due = queue_.begin()->first.first;
      if (due > std::chrono::steady_clock::now()) {
        idle_.notify_all();
        wake_.wait_until(lock, due);
        continue;
      }
      std::function<void()> task = std::move(queue_.begin()->second);
      queue_.erase(queue_.begin());
      running_ = true;
      lock.unlock();
      task();
      // Destroys the task's captures before locking again, so objects released with them are
      // destroyed without the worker's mutex held.
      task = nullptr;
      lock.lock();
      running_ = false;
      idle_.notify_all();
    }
  }

  std::thread thread_;
  std::atomic<std::thread::id> id_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::map<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>, std::function<void()>> queue_;
  std::uint64_t seq_ = 0;
  bool running_ = false;
  bool stopping_ = false;
};

}  // namespace

// Every fake object keeps a shared_ptr to this state. Posted tasks capture only a weak_ptr, so a
// task still queued after the state is gone does nothing.
struct FakeMbn::Shared : std::enable_shared_from_this<FakeMbn::Shared> {
  // The sink is kept alive while subscribed; events is the pointer queryEvents returned, and it is
  // what callbacks receive.
  struct Sub {
    EventKind kind;
    std::shared_ptr<EventSink> sink;
    void* events = nullptr;
  };

  mutable std::mutex m;
  std::condition_variable idle;
  std::vector<std::wstring> interfaces{L"{7A1C3E52-94B8-4F0D-A6E2-3B5C8D9F1E04}"};
  std::set<std::wstring> services;  // upper case
  // Indexed the way the Create methods read it: 0 interface, 1 connection, 2 profile, 3
  // device-services manager.
  HRESULT createFail[4] = {S_OK, S_OK, S_OK, S_OK};
  std::map<EventKind, HRESULT> findFail;
  std::map<EventKind, HRESULT> adviseFail;
  HRESULT contextFail = S_OK;
  std::function<FakeAnswer(const FakeCommand&)> answer;
  MBN_READY_STATE ready = MBN_READY_STATE_INITIALIZED;
  HRESULT homeHr = S_OK;
  MBN_REGISTER_STATE registerState = MBN_REGISTER_STATE_HOME;
  MBN_ACTIVATION_STATE activation = MBN_ACTIVATION_STATE_ACTIVATED;
  // Keyed by the cookie from Advise. running holds the cookies whose callback is executing, so
  // Unadvise can wait for them.
  std::map<DWORD, Sub> subs;
  std::set<DWORD> running;
  DWORD nextCookie = 0;
  std::vector<FakeCommand> commands;
  // Last request ID handed out; 0 is skipped, so a real request never has ID 0.
  ULONG nextRequest = 0;
  std::map<std::wstring, bool> sessionOpen;  // upper-case service ID
  Worker events;
  Worker answers;

  // Unadvise uses this to skip its wait when called from a callback, which would otherwise wait on
  // its own running cookie.
  bool onWorker() const { return events.onThread() || answers.onThread(); }

  // Calls every subscriber of `kind` on the calling thread.
  void callNow(EventKind kind, const std::function<void(void*)>& call) {
    // Collects the cookies first, then looks each one up again under the lock, so a subscriber
    // removed by an earlier callback is skipped. keep holds the sink so it outlives an Unadvise
    // during the call, and the callback runs without m held, so it may call back into the fake.
    std::vector<DWORD> cookies;
    {
      std::lock_guard<std::mutex> lock(m);
      for (const auto& [cookie, sub] : subs)
        if (sub.kind == kind) cookies.push_back(cookie);
    }
    for (DWORD cookie : cookies) {
      std::shared_ptr<EventSink> keep;
      void* events = nullptr;
      {
        std::lock_guard<std::mutex> lock(m);
        auto it = subs.find(cookie);
        if (it == subs.end()) continue;
        keep = it->second.sink;
        events = it->second.events;
        running.insert(cookie);
      }
      call(events);
      {
        std::lock_guard<std::mutex> lock(m);
        running.erase(cookie);
      }
      // Wakes any Unadvise waiting on this cookie.
      idle.notify_all();
    }
  }

  // Subscribers are looked up when the task runs, not at raise time, so one added between raise
  // and drain still gets the event.
  void raise(Worker& worker, EventKind kind, std::function<void(void*)> call, DWORD delayMs = 0) {
    std::weak_ptr<Shared> weak = weak_from_this();
    worker.post(
        [weak, kind, call = std::move(call)] {
          if (auto self = weak.lock()) self->callNow(kind, call);
        },
        delayMs);
  }
};

namespace {

using SharedPtr = std::shared_ptr<FakeMbn::Shared>;

class FakeRegistration : public Registration {
 public:
  explicit FakeRegistration(SharedPtr s) : s_(std::move(s)) {}
  HRESULT GetRegisterState(MBN_REGISTER_STATE& state) override {
    std::lock_guard<std::mutex> lock(s_->m);
    state = s_->registerState;
    return S_OK;
  }
  HRESULT GetRegisterMode(MBN_REGISTER_MODE& mode) override {
    mode = MBN_REGISTER_MODE_AUTOMATIC;
    return S_OK;
  }
  HRESULT GetProviderID(std::wstring& id) override { id = L"310260"; return S_OK; }
  HRESULT GetProviderName(std::wstring& name) override { name = L"Fake"; return S_OK; }
  HRESULT GetRoamingText(std::wstring& text) override { text.clear(); return S_OK; }
  HRESULT GetAvailableDataClasses(ULONG& v) override { v = 0; return S_OK; }
  HRESULT GetCurrentDataClass(ULONG& v) override { v = 0; return S_OK; }
  HRESULT GetRegistrationNetworkError(ULONG& v) override { v = 0; return S_OK; }
  HRESULT GetPacketAttachNetworkError(ULONG& v) override { v = 0; return S_OK; }
  HRESULT SetRegisterMode(MBN_REGISTER_MODE, const std::wstring&, ULONG, ULONG&) override { return E_NOTIMPL; }

 private:
  SharedPtr s_;
};

class FakeRadio : public Radio {
 public:
  HRESULT SoftwareRadioState(MBN_RADIO& state) override { state = MBN_RADIO_ON; return S_OK; }
  HRESULT HardwareRadioState(MBN_RADIO& state) override { state = MBN_RADIO_ON; return S_OK; }
  HRESULT SetSoftwareRadioState(MBN_RADIO, ULONG&) override { return E_NOTIMPL; }
};

class FakeSignal : public Signal {
 public:
  HRESULT GetSignalStrength(ULONG& v) override { v = 20; return S_OK; }
  HRESULT GetSignalError(ULONG& v) override { v = 0; return S_OK; }
};

class FakeConnection : public Connection {
 public:
  FakeConnection(SharedPtr s, std::wstring id) : s_(std::move(s)), id_(std::move(id)) {}
  HRESULT ConnectionID(std::wstring& id) const override { id = id_; return S_OK; }
  HRESULT InterfaceID(std::wstring& id) const override { id = id_; return S_OK; }
  // Activation comes from the shared state; the profile is always "internet".
  HRESULT GetConnectionState(MBN_ACTIVATION_STATE& state, std::wstring& profile) override {
    std::lock_guard<std::mutex> lock(s_->m);
    state = s_->activation;
    profile = L"internet";
    return S_OK;
  }

 private:
  SharedPtr s_;
  std::wstring id_;
};

class FakeInterface : public Interface {
 public:
  FakeInterface(SharedPtr s, std::wstring id) : s_(std::move(s)), id_(std::move(id)) {}
  HRESULT InterfaceID(std::wstring& id) const override { id = id_; return S_OK; }
  HRESULT GetInterfaceCapability(MBN_INTERFACE_CAPS& caps) override {
    caps = MBN_INTERFACE_CAPS{};
    caps.deviceID = L"356938035643809";
    return S_OK;
  }
  HRESULT GetSubscriberInformation(MBN_SUBSCRIBER_INFORMATION& info) override {
    info = {};
    return S_OK;
  }
  HRESULT GetReadyState(MBN_READY_STATE& state) override {
    std::lock_guard<std::mutex> lock(s_->m);
    state = s_->ready;
    return S_OK;
  }
  HRESULT InEmergencyMode(bool& mode) override { mode = false; return S_OK; }
  // providerID is filled even when homeHr is a failure code.
  HRESULT GetHomeProvider(MBN_PROVIDER& provider) override {
    std::lock_guard<std::mutex> lock(s_->m);
    provider = {};
    provider.providerID = L"310260";
    return s_->homeHr;
  }
  HRESULT GetConnection(std::shared_ptr<Connection>& connection) override {
    connection = std::make_shared<FakeConnection>(s_, id_);
    return S_OK;
  }
  HRESULT QueryRegistration(std::shared_ptr<Registration>& r) override {
    r = std::make_shared<FakeRegistration>(s_);
    return S_OK;
  }
  HRESULT QueryRadio(std::shared_ptr<Radio>& r) override {
    r = std::make_shared<FakeRadio>();
    return S_OK;
  }
  HRESULT QuerySignal(std::shared_ptr<Signal>& r) override {
    r = std::make_shared<FakeSignal>();
    return S_OK;
  }

 private:
  SharedPtr s_;
  std::wstring id_;
};

// A device service that answers commands through the test's answer function; shared_from_this lets
// send pass the service itself to deliveries.
class FakeDeviceService : public DeviceService, public std::enable_shared_from_this<FakeDeviceService> {
 public:
  FakeDeviceService(SharedPtr s, std::wstring id) : s_(std::move(s)), id_(std::move(id)) {}
  HRESULT DeviceServiceID(std::wstring& id) const override { id = id_; return S_OK; }
  HRESULT IsCommandSessionOpen(bool& open) override {
    std::lock_guard<std::mutex> lock(s_->m);
    // operator[] inserts false for an unknown service.
    open = s_->sessionOpen[upper(id_)];
    return S_OK;
  }
  HRESULT OpenCommandSession(ULONG& requestID) override {
    return send(FakeCommandKind::Open, 0, {}, requestID);
  }
  HRESULT CloseCommandSession(ULONG& requestID) override {
    return send(FakeCommandKind::Close, 0, {}, requestID);
  }
  HRESULT QueryCommand(ULONG commandID, std::span<const BYTE> data, ULONG& requestID) override {
    return send(FakeCommandKind::Query, commandID, Bytes(data.begin(), data.end()), requestID);
  }
  HRESULT SetCommand(ULONG commandID, std::span<const BYTE> data, ULONG& requestID) override {
    return send(FakeCommandKind::Set, commandID, Bytes(data.begin(), data.end()), requestID);
  }

  // Delivers one answer to every device-services subscriber.
  static void deliver(const SharedPtr& s, const std::shared_ptr<DeviceService>& service,
                      FakeCommandKind kind, ULONG requestId, HRESULT status, const Bytes& payload) {
    // Runs on the calling thread. A successful Open or Close updates the session state before
    // subscribers run, so a handler that checks IsCommandSessionOpen sees the new state; a failed
    // status leaves it unchanged.
    std::wstring id;
    service->DeviceServiceID(id);
    if (SUCCEEDED(status) && (kind == FakeCommandKind::Open || kind == FakeCommandKind::Close)) {
      std::lock_guard<std::mutex> lock(s->m);
      s->sessionOpen[upper(id)] = kind == FakeCommandKind::Open;
    }
    s->callNow(EventKind::DeviceServices, [&](void* events) {
      auto* e = static_cast<DeviceServicesEvents*>(events);
      switch (kind) {
        case FakeCommandKind::Open: e->OnOpenCommandSessionComplete(service, status, requestId); break;
        case FakeCommandKind::Close: e->OnCloseCommandSessionComplete(service, status, requestId); break;
        case FakeCommandKind::Query:
          e->OnQueryCommandComplete(service, 0, std::span<const BYTE>(payload), status, requestId);
          break;
        case FakeCommandKind::Set:
          e->OnSetCommandComplete(service, 0, std::span<const BYTE>(payload), status, requestId);
          break;
      }
    });
  }

 private:
  // The answer function is copied under the lock but called outside it, so it may query the fake;
  // without one, a default FakeAnswer is used. A failing callResult other than E_PENDING records
  // the command with request ID 0 and returns with no delivery.
  HRESULT send(FakeCommandKind kind, ULONG cid, Bytes payload, ULONG& requestID) {
    FakeCommand command{kind, id_, cid, std::move(payload), 0};
    std::function<FakeAnswer(const FakeCommand&)> answerFn;
    {
      std::lock_guard<std::mutex> lock(s_->m);
      answerFn = s_->answer;
    }
    const FakeAnswer answer = answerFn ? answerFn(command) : FakeAnswer{};
    if (FAILED(answer.callResult) && answer.callResult != E_PENDING) {
      std::lock_guard<std::mutex> lock(s_->m);
      s_->commands.push_back(command);
      return answer.callResult;
    }
    {
      std::lock_guard<std::mutex> lock(s_->m);
      ULONG id = ++s_->nextRequest;
      // Skips 0 when the counter wraps around.
      if (id == 0) id = ++s_->nextRequest;
      command.requestId = id;
      s_->commands.push_back(command);
    }
    const ULONG id = command.requestId;
    std::shared_ptr<DeviceService> self = shared_from_this();
    const int times = answer.duplicate ? 2 : 1;
    switch (answer.timing) {
      case FakeAnswer::Timing::Never: break;
      // Subscribers run synchronously inside the command call, before requestID is written back to
      // the caller.
      case FakeAnswer::Timing::BeforeReturn:
        for (int i = 0; i < times; ++i) deliver(s_, self, kind, id, answer.status, answer.payload);
        break;
      // self keeps the service alive until the posted answer runs; duplicate posts two separate
      // tasks.
      case FakeAnswer::Timing::Later: {
        std::weak_ptr<FakeMbn::Shared> weak = s_;
        for (int i = 0; i < times; ++i) {
          s_->answers.post(
              [weak, self, kind, id, answer] {
                if (auto s = weak.lock()) deliver(s, self, kind, id, answer.status, answer.payload);
              },
              answer.delayMs);
        }
        break;
      }
    }
    // With Timing::Never the command is still recorded and gets an ID, but no completion arrives
    // unless the test calls deliverAnswer.
    requestID = id;
    return answer.callResult;
  }

  SharedPtr s_;
  std::wstring id_;
};

class FakeContext : public DeviceServicesContext {
 public:
  explicit FakeContext(SharedPtr s) : s_(std::move(s)) {}
  // Services come out upper case and in the set's sorted order.
  HRESULT EnumerateDeviceServices(std::vector<MBN_DEVICE_SERVICE>& out) override {
    std::lock_guard<std::mutex> lock(s_->m);
    out.clear();
    for (const std::wstring& id : s_->services) out.push_back(MBN_DEVICE_SERVICE{id, false, false});
    return S_OK;
  }
  HRESULT GetDeviceService(const std::wstring& id, std::shared_ptr<DeviceService>& service) override {
    std::lock_guard<std::mutex> lock(s_->m);
    // The lookup ignores case, and the returned service carries the upper-case ID.
    if (!s_->services.count(upper(id))) return E_INVALIDARG;
    service = std::make_shared<FakeDeviceService>(s_, upper(id));
    return S_OK;
  }
  HRESULT MaxCommandSize(ULONG& size) override { size = 4096; return S_OK; }
  HRESULT MaxDataSize(ULONG& size) override { size = 4096; return S_OK; }

 private:
  SharedPtr s_;
};

class FakePoint : public ConnectionPoint {
 public:
  FakePoint(SharedPtr s, EventKind kind) : s_(std::move(s)), kind_(kind) {}
  HRESULT GetConnectionInterface(EventKind& kind) const override { kind = kind_; return S_OK; }
  // A null sink gives E_POINTER and a forced failure comes next; a sink without events for this
  // kind gives CONNECT_E_CANNOTCONNECT. Cookies start at 1 and only increase.
  HRESULT Advise(std::shared_ptr<EventSink> sink, DWORD& cookie) override {
    cookie = 0;
    if (!sink) return E_POINTER;
    std::lock_guard<std::mutex> lock(s_->m);
    auto fail = s_->adviseFail.find(kind_);
    if (fail != s_->adviseFail.end()) return fail->second;
    void* events = nullptr;
    if (FAILED(sink->queryEvents(kind_, &events)) || !events) return CONNECT_E_CANNOTCONNECT;
    cookie = ++s_->nextCookie;
    s_->subs[cookie] = FakeMbn::Shared::Sub{kind_, std::move(sink), events};
    return S_OK;
  }
  // A cookie made for another kind gets CONNECT_E_NOCONNECTION. After erasing, it waits for an
  // in-flight callback on this cookie to end, except on a worker thread. gone is declared before
  // the lock, so the sink is destroyed after the mutex is released.
  HRESULT Unadvise(DWORD cookie) override {
    std::shared_ptr<EventSink> gone;
    std::unique_lock<std::mutex> lock(s_->m);
    auto it = s_->subs.find(cookie);
    if (it == s_->subs.end() || it->second.kind != kind_) return CONNECT_E_NOCONNECTION;
    gone = std::move(it->second.sink);
    s_->subs.erase(it);
    if (!s_->onWorker()) s_->idle.wait(lock, [&] { return !s_->running.count(cookie); });
    lock.unlock();
    return S_OK;
  }

 private:
  SharedPtr s_;
  EventKind kind_;
};

// A forced failure wins over the offered check. A kind the manager does not offer gets
// CONNECT_E_NOCONNECTION, and point stays null on every failure.
HRESULT findPoint(const SharedPtr& s, EventKind kind, std::initializer_list<EventKind> offered,
                  std::shared_ptr<ConnectionPoint>& point) {
  point = nullptr;
  {
    std::lock_guard<std::mutex> lock(s->m);
    auto fail = s->findFail.find(kind);
    if (fail != s->findFail.end()) return fail->second;
  }
  if (std::find(offered.begin(), offered.end(), kind) == offered.end()) return CONNECT_E_NOCONNECTION;
  point = std::make_shared<FakePoint>(s, kind);
  return S_OK;
}

class FakeInterfaceManager : public InterfaceManager {
 public:
  explicit FakeInterfaceManager(SharedPtr s) : s_(std::move(s)) {}
  HRESULT FindConnectionPoint(EventKind kind, std::shared_ptr<ConnectionPoint>& point) override {
    return findPoint(s_, kind,
                     {EventKind::InterfaceManager, EventKind::Interface, EventKind::Registration,
                      EventKind::Signal, EventKind::Radio},
                     point);
  }
  HRESULT GetInterfaces(std::vector<std::shared_ptr<Interface>>& out) override {
    std::lock_guard<std::mutex> lock(s_->m);
    out.clear();
    // Each call creates new interface objects over the same shared state.
    for (const std::wstring& id : s_->interfaces) out.push_back(std::make_shared<FakeInterface>(s_, id));
    return S_OK;
  }
  HRESULT GetInterface(const std::wstring& id, std::shared_ptr<Interface>& out) override {
    std::lock_guard<std::mutex> lock(s_->m);
    for (const std::wstring& known : s_->interfaces) {
      if (sameId(known, id)) {
        // The returned interface keeps the stored spelling of the ID, not the caller's.
        out = std::make_shared<FakeInterface>(s_, known);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }

 private:
  SharedPtr s_;
};

class FakeConnectionManager : public ConnectionManager {
 public:
  explicit FakeConnectionManager(SharedPtr s) : s_(std::move(s)) {}
  HRESULT FindConnectionPoint(EventKind kind, std::shared_ptr<ConnectionPoint>& point) override {
    return findPoint(s_, kind, {EventKind::ConnectionManager, EventKind::Connection}, point);
  }
  // Any ID succeeds, including unknown ones.
  HRESULT GetConnection(const std::wstring& id, std::shared_ptr<Connection>& c) override {
    c = std::make_shared<FakeConnection>(s_, id);
    return S_OK;
  }
  HRESULT GetConnections(std::vector<std::shared_ptr<Connection>>& out) override {
    out.clear();
    return S_OK;
  }

 private:
  SharedPtr s_;
};

class FakeProfileManager : public ConnectionProfileManager {
 public:
  HRESULT GetConnectionProfiles(const std::shared_ptr<Interface>&, std::vector<std::wstring>& out) override {
    out.clear();
    return S_OK;
  }
};

class FakeServicesManager : public DeviceServicesManager {
 public:
  explicit FakeServicesManager(SharedPtr s) : s_(std::move(s)) {}
  HRESULT FindConnectionPoint(EventKind kind, std::shared_ptr<ConnectionPoint>& point) override {
    return findPoint(s_, kind, {EventKind::DeviceServices}, point);
  }
  HRESULT GetDeviceServicesContext(const std::wstring& id,
                                   std::shared_ptr<DeviceServicesContext>& context) override {
    std::lock_guard<std::mutex> lock(s_->m);
    // A forced failure comes first; after that the ID must match a known interface.
    if (FAILED(s_->contextFail)) return s_->contextFail;
    for (const std::wstring& known : s_->interfaces) {
      if (sameId(known, id)) {
        context = std::make_shared<FakeContext>(s_);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }

 private:
  SharedPtr s_;
};

}  // namespace

// ---- FakeMbn ----

FakeMbn::FakeMbn() : shared_(std::make_shared<Shared>()) {
  shared_->services = {L"{7BE6B1E7-C8A7-43BD-8F86-C50444BA8E41}", L"{DA138C64-6515-4893-92B2-A1E1CA7C81CA}",
                       L"{4EDD4F2F-522C-4ED7-9A14-DD8085680601}", L"{4ADA4962-B988-46C3-87A7-97F20F994ABB}"};
}

// Keeps the backend it replaces, so uninstall can install it again.
std::shared_ptr<FakeMbn> FakeMbn::install() {
  std::shared_ptr<FakeMbn> fake(new FakeMbn());
  fake->previous_ = setBackend(fake);
  fake->installed_ = true;
  return fake;
}

FakeMbn::~FakeMbn() { uninstall(); }

// The workers stop first, so no callback can start afterwards. The subscriptions are then swapped
// out under the lock and released at the end of the function, after the lock is gone.
void FakeMbn::uninstall() {
  if (installed_) {
    installed_ = false;
    setBackend(previous_);
    previous_ = nullptr;
  }
  shared_->events.stop();
  shared_->answers.stop();
  std::map<DWORD, Shared::Sub> dropped;
  {
    std::lock_guard<std::mutex> lock(shared_->m);
    dropped.swap(shared_->subs);
  }
}

HRESULT FakeMbn::CreateInterfaceManager(std::shared_ptr<InterfaceManager>& out) {
  // Returns the code set by failCreate and leaves out untouched.
  if (FAILED(shared_->createFail[0])) return shared_->createFail[0];
  out = std::make_shared<FakeInterfaceManager>(shared_);
  return S_OK;
}
HRESULT FakeMbn::CreateConnectionManager(std::shared_ptr<ConnectionManager>& out) {
  if (FAILED(shared_->createFail[1])) return shared_->createFail[1];
  out = std::make_shared<FakeConnectionManager>(shared_);
  return S_OK;
}
HRESULT FakeMbn::CreateConnectionProfileManager(std::shared_ptr<ConnectionProfileManager>& out) {
  if (FAILED(shared_->createFail[2])) return shared_->createFail[2];
  out = std::make_shared<FakeProfileManager>();
  return S_OK;
}
HRESULT FakeMbn::CreateDeviceServicesManager(std::shared_ptr<DeviceServicesManager>& out) {
  if (FAILED(shared_->createFail[3])) return shared_->createFail[3];
  out = std::make_shared<FakeServicesManager>(shared_);
  return S_OK;
}

void FakeMbn::setInterfaces(std::vector<std::wstring> ids) {
  std::lock_guard<std::mutex> lock(shared_->m);
  shared_->interfaces = std::move(ids);
}
std::vector<std::wstring> FakeMbn::interfaces() const {
  std::lock_guard<std::mutex> lock(shared_->m);
  return shared_->interfaces;
}
void FakeMbn::setDeviceServices(std::vector<std::wstring> ids) {
  std::lock_guard<std::mutex> lock(shared_->m);
  shared_->services.clear();
  for (const auto& id : ids) shared_->services.insert(upper(id));
}
void FakeMbn::failCreate(int managerIndex, HRESULT hr) {
  // An index outside 0..3 is ignored.
  if (managerIndex >= 0 && managerIndex < 4) shared_->createFail[managerIndex] = hr;
}
void FakeMbn::failFindConnectionPoint(EventKind kind, HRESULT hr) {
  std::lock_guard<std::mutex> lock(shared_->m);
  // A success code clears the forced failure for that kind.
  if (FAILED(hr)) shared_->findFail[kind] = hr;
  else shared_->findFail.erase(kind);
}
void FakeMbn::failAdvise(EventKind kind, HRESULT hr) {
  std::lock_guard<std::mutex> lock(shared_->m);
  if (FAILED(hr)) shared_->adviseFail[kind] = hr;
  else shared_->adviseFail.erase(kind);
}
void FakeMbn::failDeviceServicesContext(HRESULT hr) {
  std::lock_guard<std::mutex> lock(shared_->m);
  shared_->contextFail = hr;
}
void FakeMbn::setAnswer(std::function<FakeAnswer(const FakeCommand&)> answer) {
  std::lock_guard<std::mutex> lock(shared_->m);
  shared_->answer = std::move(answer);
}
void FakeMbn::setReadyState(MBN_READY_STATE state) {
  std::lock_guard<std::mutex> lock(shared_->m);
  shared_->ready = state;
}
void FakeMbn::setHomeProviderResult(HRESULT hr) {
  std::lock_guard<std::mutex> lock(shared_->m);
  shared_->homeHr = hr;
}
void FakeMbn::setRegisterState(MBN_REGISTER_STATE state) {
  std::lock_guard<std::mutex> lock(shared_->m);
  shared_->registerState = state;
}
void FakeMbn::setActivationState(MBN_ACTIVATION_STATE state) {
  std::lock_guard<std::mutex> lock(shared_->m);
  shared_->activation = state;
}

namespace {
std::wstring firstInterface(const SharedPtr& s) {
  std::lock_guard<std::mutex> lock(s->m);
  // An empty interface list falls back to a fixed ID, so events can still be raised.
  return s->interfaces.empty() ? std::wstring(L"{00000000-0000-0000-0000-000000000000}") : s->interfaces.front();
}
}  // namespace

void FakeMbn::raiseArrival() {
  // The interface is built at raise time, so a later setInterfaces does not change an event
  // already queued.
  auto iface = std::make_shared<FakeInterface>(shared_, firstInterface(shared_));
  shared_->raise(shared_->events, EventKind::InterfaceManager, [iface](void* e) {
    static_cast<InterfaceManagerEvents*>(e)->OnInterfaceArrival(iface);
  });
}
void FakeMbn::raiseRemoval() {
  {
    // A modem that leaves forgets its sessions.
    std::lock_guard<std::mutex> lock(shared_->m);
    // Cleared at once, before the removal event is delivered.
    shared_->sessionOpen.clear();
  }
  auto iface = std::make_shared<FakeInterface>(shared_, firstInterface(shared_));
  shared_->raise(shared_->events, EventKind::InterfaceManager, [iface](void* e) {
    static_cast<InterfaceManagerEvents*>(e)->OnInterfaceRemoval(iface);
  });
}
void FakeMbn::raiseRegisterStateChange() {
  auto reg = std::make_shared<FakeRegistration>(shared_);
  shared_->raise(shared_->events, EventKind::Registration, [reg](void* e) {
    static_cast<RegistrationEvents*>(e)->OnRegisterStateChange(reg);
  });
}
void FakeMbn::raiseHomeProviderAvailable() {
  auto iface = std::make_shared<FakeInterface>(shared_, firstInterface(shared_));
  shared_->raise(shared_->events, EventKind::Interface, [iface](void* e) {
    static_cast<InterfaceEvents*>(e)->OnHomeProviderAvailable(iface);
  });
}
void FakeMbn::raiseReadyStateChange() {
  auto iface = std::make_shared<FakeInterface>(shared_, firstInterface(shared_));
  shared_->raise(shared_->events, EventKind::Interface, [iface](void* e) {
    static_cast<InterfaceEvents*>(e)->OnReadyStateChange(iface);
  });
}
void FakeMbn::raiseRadioStateChange() {
  auto radio = std::make_shared<FakeRadio>();
  shared_->raise(shared_->events, EventKind::Radio, [radio](void* e) {
    static_cast<RadioEvents*>(e)->OnRadioStateChange(radio);
  });
}
void FakeMbn::raiseConnectStateChange() {
  auto connection = std::make_shared<FakeConnection>(shared_, firstInterface(shared_));
  shared_->raise(shared_->events, EventKind::Connection, [connection](void* e) {
    static_cast<ConnectionEvents*>(e)->OnConnectStateChange(connection);
  });
}
void FakeMbn::raiseNotification(const std::wstring& serviceId, ULONG eventId, Bytes data) {
  auto service = std::make_shared<FakeDeviceService>(shared_, serviceId);
  shared_->raise(shared_->events, EventKind::DeviceServices, [service, eventId, data](void* e) {
    static_cast<DeviceServicesEvents*>(e)->OnEventNotification(service, eventId, std::span<const BYTE>(data));
  });
}
void FakeMbn::raiseInterfaceEvent(int which) {
  auto iface = std::make_shared<FakeInterface>(shared_, firstInterface(shared_));
  shared_->raise(shared_->events, EventKind::Interface, [iface, which](void* e) {
    auto* events = static_cast<InterfaceEvents*>(e);
    // Cases 0 to 2 pick a specific event; any other value raises the preferred-providers change.
    switch (which) {
      case 0: events->OnInterfaceCapabilityAvailable(iface); break;
      case 1: events->OnSubscriberInformationChange(iface); break;
      case 2: events->OnEmergencyModeChange(iface); break;
      default: events->OnPreferredProvidersChange(iface); break;
    }
  });
}
// Posts with no delay, records no command and checks no request ID, so it can complete a
// Timing::Never request or send a stray answer.
void FakeMbn::deliverAnswer(FakeCommandKind kind, const std::wstring& serviceId, ULONG requestId,
                            HRESULT status, Bytes payload) {
  std::shared_ptr<DeviceService> service = std::make_shared<FakeDeviceService>(shared_, serviceId);
  std::weak_ptr<Shared> weak = shared_;
  shared_->answers.post([weak, service, kind, requestId, status, payload] {
    if (auto s = weak.lock()) FakeDeviceService::deliver(s, service, kind, requestId, status, payload);
  });
}
void FakeMbn::drain() {
  // An event may post answers and the other way round: settle both twice.
  for (int i = 0; i < 2; ++i) {
    shared_->events.drain();
    shared_->answers.drain();
  }
}

std::vector<FakeCommand> FakeMbn::commands() const {
  std::lock_guard<std::mutex> lock(shared_->m);
  return shared_->commands;
}
void FakeMbn::clearCommands() {
  std::lock_guard<std::mutex> lock(shared_->m);
  shared_->commands.clear();
}
std::size_t FakeMbn::subscriptions(EventKind kind) const {
  std::lock_guard<std::mutex> lock(shared_->m);
  std::size_t n = 0;
  for (const auto& [cookie, sub] : shared_->subs)
    if (sub.kind == kind) ++n;
  return n;
}
std::size_t FakeMbn::subscriptionsTotal() const {
  std::lock_guard<std::mutex> lock(shared_->m);
  return shared_->subs.size();
}
// Returns the last ID issued, not the next one.
ULONG FakeMbn::lastRequestId() const {
  std::lock_guard<std::mutex> lock(shared_->m);
  return shared_->nextRequest;
}
bool FakeMbn::sessionOpen(const std::wstring& serviceId) const {
  std::lock_guard<std::mutex> lock(shared_->m);
  // find, not operator[], so asking about an unknown service inserts nothing and gives false.
  auto it = shared_->sessionOpen.find(upper(serviceId));
  return it != shared_->sessionOpen.end() && it->second;
}

}  // namespace skerry::test
