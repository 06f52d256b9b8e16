// The host backend's link table: it follows the machine's MBIM control interfaces (list and
// notifications), opens each interface's node and reports arrival and removal.
#include <algorithm>
#include <chrono>

#include "os/clock.h"

#include "os/mbim/device_identity.h"
#include "os/posix/mbn/mbn_host.h"

namespace os::mbn::host {

namespace {

Guid controlClass() {
  Guid guid;
  parseGuid(std::wstring(mbim::identity::kMbimControlClassText), guid);
  return guid;
}

// The interface ID a control interface's path names, upper case; empty when it names none.
std::wstring interfaceIdOf(const std::wstring& path) {
  std::wstring reference = mbim::identity::interfaceIdFromPath(path);
  Guid iid;
  if (reference.empty() || FAILED(IIDFromString(reference, iid))) return {};
  std::wstring id;
  StringFromIID(iid, id);
  return id;
}

}  // namespace

void KeeperSignal::request() {
  std::lock_guard<std::mutex> lock(mutex);
  wanted = true;
  wake.notify_all();
}

std::shared_ptr<LinkState> InterfaceRef::link() const { return hub ? hub->current(id) : nullptr; }
Core& InterfaceRef::core() const { return *hub->core(); }

bool refOf(const LinkState& link, InterfaceRef& out) {
  out.hub = link.hub.lock();
  out.id = link.id;
  return out.hub != nullptr;
}

std::shared_ptr<Hub> Hub::create() {
  std::shared_ptr<Hub> hub(new Hub());
  hub->core_ = std::make_shared<Core>();
  std::shared_ptr<KeeperSignal> keeper = hub->keeper_;
  // Every arrival or removal of a control interface: the keeper brings the table in line.
  registerDeviceInterfaceNotification(
      controlClass(), [keeper](DeviceNotifyAction, const Guid&, const std::wstring&) { keeper->request(); },
      hub->notification_);
  // What is present already is there from the start: no arrival for it.
  const bool retry = hub->reconcile(false);
  if (retry) keeper->request();
  // The keeper holds no reference to the hub: stop() joins it before the hub goes.
  hub->keeperThread_ = std::thread([raw = hub.get()] { raw->keeperLoop(); });
  return hub;
}

Hub::~Hub() { stop(); }

void Hub::keeperLoop() {
  // Its own reference to the signal: the hub may end on this thread (the last reference going
  // at the end of a reconcile), after which the loop touches nothing of it.
  std::shared_ptr<KeeperSignal> keeper = keeper_;
  bool retry = false;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(keeper->mutex);
      auto woken = [&] { return keeper->stopping || keeper->wanted; };
      if (retry)
        keeper->wake.wait_for(lock, std::chrono::milliseconds(os::scaledMilliseconds(kReopenRetryMs)), woken);
      else
        keeper->wake.wait(lock, woken);
      if (keeper->stopping) return;
      keeper->wanted = false;
    }
    retry = reconcile(true);
  }
}

bool Hub::reconcile(bool announce) {
  std::vector<std::wstring> present;
  std::lock_guard<std::mutex> topology(topologyMutex_);
  std::vector<std::shared_ptr<LinkState>> links;
  {
    std::lock_guard<std::mutex> lock(tableMutex_);
    if (stopped_) return false;
    links = links_;
  }
  if (listDeviceInterfaces(controlClass(), CM_GET_DEVICE_INTERFACE_LIST_PRESENT, present) != CR_SUCCESS)
    return true;  // the facts cannot be read now; keep what we have and look again

  auto isPresent = [&](const std::wstring& path) {
    return std::any_of(present.begin(), present.end(),
                       [&](const std::wstring& p) { return sameId(p, path); });
  };

  // Interfaces that left (or whose device session ended): close them, report their removal.
  std::vector<std::shared_ptr<LinkState>> gone;
  std::vector<std::shared_ptr<LinkState>> kept;
  for (const std::shared_ptr<LinkState>& link : links) {
    if (isPresent(link->path) && link->device->alive())
      kept.push_back(link);
    else
      gone.push_back(link);
  }
  if (!gone.empty()) {
    std::lock_guard<std::mutex> lock(tableMutex_);
    links_ = kept;  // objects stop finding the ended sessions before they close
  }
  std::shared_ptr<Hub> self = shared_from_this();
  for (const std::shared_ptr<LinkState>& link : gone) {
    link->ended = true;
    link->device->close();
    std::shared_ptr<Interface> old = makeInterface(InterfaceRef{self, link->id});
    core_->raise<InterfaceManagerEvents>(Lane::Topology, [old](InterfaceManagerEvents& events) { events.OnInterfaceRemoval(old); });
  }

  // Interfaces that came: open their nodes; the table follows the facts' order.
  bool missing = false;
  std::vector<std::shared_ptr<LinkState>> next;
  std::vector<std::shared_ptr<LinkState>> arrived;
  for (const std::wstring& path : present) {
    if (next.size() >= kMaxInterfaces) break;
    auto held = std::find_if(kept.begin(), kept.end(),
                             [&](const std::shared_ptr<LinkState>& link) { return sameId(link->path, path); });
    if (held != kept.end()) {
      next.push_back(*held);
      continue;
    }
    std::wstring id = interfaceIdOf(path);
    std::string node;
    if (id.empty() || getDeviceInterfaceHostNode(path, node) != CR_SUCCESS) continue;
    auto link = std::make_shared<LinkState>();
    link->id = id;
    link->path = path;
    link->hub = self;
    link->core = core_;
    std::weak_ptr<LinkState> weakLink = link;
    MbimDevice::Hooks hooks;
    // On the reader thread: one hop to the indication lane, holding nothing strong.
    hooks.indication = [weakLink](const mbim::Message& message) {
      if (std::shared_ptr<LinkState> held = weakLink.lock()) raiseIndication(held, message);
    };
    hooks.reopened = [weakLink] {
      if (std::shared_ptr<LinkState> held = weakLink.lock()) resubscribe(held);
    };
    hooks.lost = [keeper = keeper_] { keeper->request(); };
    if (FAILED(MbimDevice::open(node, core_, std::move(hooks), link->device))) {
      missing = true;  // tried again by the keeper
      continue;
    }
    next.push_back(link);
    arrived.push_back(link);
  }
  {
    std::lock_guard<std::mutex> lock(tableMutex_);
    links_ = std::move(next);
  }
  if (announce) {
    for (const std::shared_ptr<LinkState>& link : arrived) {
      std::shared_ptr<Interface> fresh = makeInterface(InterfaceRef{self, link->id});
      core_->raise<InterfaceManagerEvents>(Lane::Topology,
                                           [fresh](InterfaceManagerEvents& events) { events.OnInterfaceArrival(fresh); });
    }
  }
  return missing;
}

std::vector<std::shared_ptr<LinkState>> Hub::links() {
  if (core_->onDispatcherThread())
    keeper_->request();  // opening and closing nodes waits on devices: never on a callback lane
  else
    reconcile(true);
  std::lock_guard<std::mutex> lock(tableMutex_);
  return links_;
}

std::shared_ptr<LinkState> Hub::find(const std::wstring& interfaceId) {
  for (const std::shared_ptr<LinkState>& link : links())
    if (sameId(link->id, interfaceId)) return link;
  return nullptr;
}

std::shared_ptr<LinkState> Hub::current(const std::wstring& interfaceId) {
  std::lock_guard<std::mutex> lock(tableMutex_);
  for (const std::shared_ptr<LinkState>& link : links_)
    if (sameId(link->id, interfaceId)) return link;
  return nullptr;
}

void Hub::stop() {
  std::lock_guard<std::mutex> stopping(stopMutex_);
  notification_.close();
  {
    std::lock_guard<std::mutex> lock(keeper_->mutex);
    keeper_->stopping = true;
    keeper_->wake.notify_all();
  }
  if (keeperThread_.joinable()) {
    if (keeperThread_.get_id() == std::this_thread::get_id())
      keeperThread_.detach();  // the last reference went on the keeper: its loop ends now
    else
      keeperThread_.join();
  }
  std::vector<std::shared_ptr<LinkState>> closing;
  {
    std::lock_guard<std::mutex> topology(topologyMutex_);
    std::lock_guard<std::mutex> lock(tableMutex_);
    if (stopped_) return;
    stopped_ = true;
    closing.swap(links_);
  }
  for (const std::shared_ptr<LinkState>& link : closing) {
    link->ended = true;
    link->device->close();
  }
  if (core_) core_->stop();
}

}  // namespace os::mbn::host
