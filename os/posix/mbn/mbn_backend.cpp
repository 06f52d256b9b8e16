// The four managers of the host backend, their connection points, and the process-wide
// backend that the create functions use.
#include <algorithm>
#include <initializer_list>
#include <mutex>

#include "os/posix/mbn/mbn_host.h"

namespace os::mbn {

namespace host {
namespace {

// Returned by every lookup by ID in this file when the hub has no link with that ID; the output
// pointer is left empty.
constexpr HRESULT kNoInterface = E_INVALIDARG;

// Both Advise and Unadvise go straight to the hub's core. Subscriptions made through any point of
// the same hub therefore share one table and one cookie space.
class HostConnectionPoint : public ConnectionPoint {
 public:
  HostConnectionPoint(std::shared_ptr<Hub> hub, EventKind kind) : hub_(std::move(hub)), kind_(kind) {}
  HRESULT GetConnectionInterface(EventKind& kind) const override {
    kind = kind_;
    return S_OK;
  }
  HRESULT Advise(std::shared_ptr<EventSink> sink, DWORD& cookie) override {
    return hub_->core()->advise(kind_, std::move(sink), cookie);
  }
  // The point's own kind goes along with the cookie, so the core is given both to match against
  // the subscription.
  HRESULT Unadvise(DWORD cookie) override { return hub_->core()->unadvise(kind_, cookie); }

 private:
  std::shared_ptr<Hub> hub_;
  EventKind kind_;
};

// Hands out a point only for a kind in the manager's offered list. For example, the device
// services manager offers only DeviceServices, so asking it for Radio gives CONNECT_E_NOCONNECTION
// and leaves point empty.
HRESULT findPoint(const std::shared_ptr<Hub>& hub, std::initializer_list<EventKind> offered, EventKind kind,
                  std::shared_ptr<ConnectionPoint>& point) {
  point.reset();
  if (std::find(offered.begin(), offered.end(), kind) == offered.end()) return CONNECT_E_NOCONNECTION;
  // Each call makes a new point object. Two points for the same kind reach the same core, so a
  // cookie from one can be unadvised through the other.
  point = std::make_shared<HostConnectionPoint>(hub, kind);
  return S_OK;
}

class HostInterfaceManager : public InterfaceManager {
 public:
  explicit HostInterfaceManager(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}
  HRESULT FindConnectionPoint(EventKind kind, std::shared_ptr<ConnectionPoint>& point) override {
    return findPoint(hub_,
                     {EventKind::InterfaceManager, EventKind::Interface, EventKind::Registration, EventKind::Signal,
                      EventKind::Radio},
                     kind, point);
  }
  // The list is cleared first, so it holds only this call's results. It is built from
  // hub_->links() as they are at the time of the call; a link added later needs another call.
  HRESULT GetInterfaces(std::vector<std::shared_ptr<Interface>>& interfaces) override {
    interfaces.clear();
    // Each interface is a new object naming only the hub and the link ID; it holds no state of its
    // own.
    for (const std::shared_ptr<LinkState>& link : hub_->links()) interfaces.push_back(makeInterface({hub_, link->id}));
    return S_OK;
  }
  HRESULT GetInterface(const std::wstring& interfaceID, std::shared_ptr<Interface>& out) override {
    out.reset();
    std::shared_ptr<LinkState> link = hub_->find(interfaceID);
    // Any ID the hub does not find ends here with out still reset.
    if (!link) return kNoInterface;
    out = makeInterface({hub_, link->id});
    return S_OK;
  }

 private:
  std::shared_ptr<Hub> hub_;
};

class HostConnectionManager : public ConnectionManager {
 public:
  explicit HostConnectionManager(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}
  HRESULT FindConnectionPoint(EventKind kind, std::shared_ptr<ConnectionPoint>& point) override {
    return findPoint(hub_, {EventKind::ConnectionManager, EventKind::Connection}, kind, point);
  }
  HRESULT GetConnection(const std::wstring& connectionID, std::shared_ptr<Connection>& connection) override {
    connection.reset();
    std::shared_ptr<LinkState> link = hub_->find(connectionID);
    if (!link) return kNoInterface;
    // Connections are found by the same link IDs as interfaces, so one ID names both the interface
    // and the connection of a link.
    connection = makeConnection({hub_, link->id});
    return S_OK;
  }
  HRESULT GetConnections(std::vector<std::shared_ptr<Connection>>& connections) override {
    connections.clear();
    for (const std::shared_ptr<LinkState>& link : hub_->links()) connections.push_back(makeConnection({hub_, link->id}));
    return S_OK;
  }

 private:
  std::shared_ptr<Hub> hub_;
};

// Profiles are not kept on the host: the service creates this manager and never uses it.
class HostConnectionProfileManager : public ConnectionProfileManager {
 public:
  // The only check is for a null interface. Any other call succeeds with an empty list.
  HRESULT GetConnectionProfiles(const std::shared_ptr<Interface>& interface,
                                std::vector<std::wstring>& profilesXml) override {
    profilesXml.clear();
    return interface ? S_OK : E_POINTER;
  }
};

class HostDeviceServicesManager : public DeviceServicesManager {
 public:
  explicit HostDeviceServicesManager(std::shared_ptr<Hub> hub) : hub_(std::move(hub)) {}
  HRESULT FindConnectionPoint(EventKind kind, std::shared_ptr<ConnectionPoint>& point) override {
    return findPoint(hub_, {EventKind::DeviceServices}, kind, point);
  }
  HRESULT GetDeviceServicesContext(const std::wstring& networkInterfaceID,
                                   std::shared_ptr<DeviceServicesContext>& context) override {
    context.reset();
    std::shared_ptr<LinkState> link = hub_->find(networkInterfaceID);
    if (!link) return kNoInterface;
    context = makeDeviceServicesContext({hub_, link->id});
    return S_OK;
  }

 private:
  std::shared_ptr<Hub> hub_;
};

// The one hub of the process, made on first use. Held through a pointer that is never freed:
// callbacks of the platform may still run while the process exits.
struct HubHolder {
  std::mutex mutex;
  std::shared_ptr<Hub> hub;
};
HubHolder& hubHolder() {
  static HubHolder* holder = new HubHolder();
  return *holder;
}

// The hub is made under the holder's lock, so callers racing on first use all get the same hub.
// After shutdownPlatformBackend empties the holder, the next call makes a new hub.
std::shared_ptr<Hub> currentHub() {
  HubHolder& holder = hubHolder();
  std::lock_guard<std::mutex> lock(holder.mutex);
  if (!holder.hub) holder.hub = Hub::create();
  return holder.hub;
}

// Each create call returns a new manager. The three managers that use a hub all get the one from
// currentHub, so they see the same links and subscriptions.
class HostBackend : public Backend {
 public:
  HRESULT CreateInterfaceManager(std::shared_ptr<InterfaceManager>& out) override {
    out = std::make_shared<HostInterfaceManager>(currentHub());
    return S_OK;
  }
  HRESULT CreateConnectionManager(std::shared_ptr<ConnectionManager>& out) override {
    out = std::make_shared<HostConnectionManager>(currentHub());
    return S_OK;
  }
  HRESULT CreateConnectionProfileManager(std::shared_ptr<ConnectionProfileManager>& out) override {
    out = std::make_shared<HostConnectionProfileManager>();
    return S_OK;
  }
  HRESULT CreateDeviceServicesManager(std::shared_ptr<DeviceServicesManager>& out) override {
    out = std::make_shared<HostDeviceServicesManager>(currentHub());
    return S_OK;
  }
};

struct BackendHolder {
  std::mutex mutex;
  // Always the host backend. current is empty until setBackend fills it, and while empty the
  // platform backend is used.
  std::shared_ptr<Backend> platform = std::make_shared<HostBackend>();
  std::shared_ptr<Backend> current;
};
BackendHolder& backendHolder() {
  static BackendHolder* holder = new BackendHolder();
  return *holder;
}

}  // namespace
}  // namespace host

std::shared_ptr<Backend> platformBackend() {
  host::BackendHolder& holder = host::backendHolder();
  std::lock_guard<std::mutex> lock(holder.mutex);
  return holder.platform;
}

std::shared_ptr<Backend> currentBackend() {
  host::BackendHolder& holder = host::backendHolder();
  std::lock_guard<std::mutex> lock(holder.mutex);
  return holder.current ? holder.current : holder.platform;
}

// Returns the backend that was in effect before the call. Example: setBackend(test) returns the
// platform backend; a later setBackend(nullptr) returns test and brings the platform backend back.
std::shared_ptr<Backend> setBackend(std::shared_ptr<Backend> backend) {
  host::BackendHolder& holder = host::backendHolder();
  std::lock_guard<std::mutex> lock(holder.mutex);
  std::shared_ptr<Backend> previous = holder.current ? holder.current : holder.platform;
  holder.current = std::move(backend);
  return previous;
}

// out is reset first, so a backend that fails without touching it leaves it empty.
HRESULT createInterfaceManager(std::shared_ptr<InterfaceManager>& out) {
  out.reset();
  return currentBackend()->CreateInterfaceManager(out);
}
HRESULT createConnectionManager(std::shared_ptr<ConnectionManager>& out) {
  out.reset();
  return currentBackend()->CreateConnectionManager(out);
}
HRESULT createConnectionProfileManager(std::shared_ptr<ConnectionProfileManager>& out) {
  out.reset();
  return currentBackend()->CreateConnectionProfileManager(out);
}
HRESULT createDeviceServicesManager(std::shared_ptr<DeviceServicesManager>& out) {
  out.reset();
  return currentBackend()->CreateDeviceServicesManager(out);
}

// The hub is taken out under the lock but stopped after the lock is released, so a currentHub call
// meanwhile is not held up by the stop; it makes a fresh hub instead. Managers made earlier keep
// their own reference to the stopped hub.
void shutdownPlatformBackend() {
  std::shared_ptr<host::Hub> hub;
  {
    host::HubHolder& holder = host::hubHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    hub.swap(holder.hub);
  }
  if (hub) hub->stop();
}

}  // namespace os::mbn
