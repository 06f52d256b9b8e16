// The host backend's link table: it follows the machine's MBIM control interfaces (list and
// notifications), opens each interface's node and reports arrival and removal.
#include <algorithm>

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

std::shared_ptr<Hub> Hub::create() {
  std::shared_ptr<Hub> hub(new Hub());
  hub->core_ = std::make_shared<Core>();
  std::weak_ptr<Hub> weak = hub;
  // Every arrival or removal of a control interface: bring the table in line with the facts.
  registerDeviceInterfaceNotification(
      controlClass(),
      [weak](DeviceNotifyAction, const Guid&, const std::wstring&) {
        if (std::shared_ptr<Hub> self = weak.lock()) self->reconcile(true);
      },
      hub->notification_);
  // What is present already is there from the start: no arrival for it.
  hub->reconcile(false);
  return hub;
}

Hub::~Hub() { stop(); }

void Hub::reconcile(bool announce) {
  std::vector<std::wstring> present;
  std::lock_guard<std::mutex> lock(topologyMutex_);
  if (stopped_) return;
  if (listDeviceInterfaces(controlClass(), CM_GET_DEVICE_INTERFACE_LIST_PRESENT, present) != CR_SUCCESS)
    return;  // the facts cannot be read now; keep what we have

  auto isPresent = [&](const std::wstring& path) {
    return std::any_of(present.begin(), present.end(),
                       [&](const std::wstring& p) { return sameId(p, path); });
  };

  // Interfaces that left (or whose node went away): close them, report their removal.
  std::vector<std::shared_ptr<LinkState>> gone;
  std::vector<std::shared_ptr<LinkState>> kept;
  for (const std::shared_ptr<LinkState>& link : links_) {
    if (isPresent(link->path) && link->device->alive())
      kept.push_back(link);
    else
      gone.push_back(link);
  }
  for (const std::shared_ptr<LinkState>& link : gone) {
    link->device->close();
    std::shared_ptr<Interface> old = makeInterface(link);
    core_->raise<InterfaceManagerEvents>(Lane::Topology, [old](InterfaceManagerEvents& events) { events.OnInterfaceRemoval(old); });
  }

  // Interfaces that came: open their nodes; the table follows the facts' order.
  std::vector<std::shared_ptr<LinkState>> next;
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
    link->core = core_;
    std::weak_ptr<LinkState> weakLink = link;
    std::shared_ptr<Core> core = core_;
    // Runs on the reader thread: hand the indication to the dispatcher, holding nothing strong.
    auto indication = [weakLink, core](const mbim::Message& message) {
      core->post(Lane::Indication, [weakLink, message] {
        if (std::shared_ptr<LinkState> held = weakLink.lock()) raiseIndication(held, message);
      });
    };
    if (FAILED(MbimDevice::open(node, core_, indication, link->device))) continue;  // tried again next time
    next.push_back(link);
    if (announce) {
      std::shared_ptr<Interface> fresh = makeInterface(link);
      core_->raise<InterfaceManagerEvents>(Lane::Topology, 
          [fresh](InterfaceManagerEvents& events) { events.OnInterfaceArrival(fresh); });
    }
  }
  links_ = std::move(next);
}

std::vector<std::shared_ptr<LinkState>> Hub::links() {
  reconcile(true);
  std::lock_guard<std::mutex> lock(topologyMutex_);
  return links_;
}

std::shared_ptr<LinkState> Hub::find(const std::wstring& interfaceId) {
  for (const std::shared_ptr<LinkState>& link : links())
    if (sameId(link->id, interfaceId)) return link;
  return nullptr;
}

void Hub::stop() {
  std::lock_guard<std::mutex> stopping(stopMutex_);
  notification_.close();
  std::vector<std::shared_ptr<LinkState>> closing;
  {
    std::lock_guard<std::mutex> lock(topologyMutex_);
    if (stopped_) return;
    stopped_ = true;
    closing.swap(links_);
  }
  for (const std::shared_ptr<LinkState>& link : closing) link->device->close();
  if (core_) core_->stop();
}

}  // namespace os::mbn::host
