#pragma once
// The host backend's view of the machine: one link per MBIM control interface of the device
// facts, with its open device (one device session), and the objects handed out for it.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "os/device.h"
#include "os/mbn.h"
#include "os/posix/mbn/mbim_device.h"
#include "os/posix/mbn/mbn_core.h"

namespace os::mbn::host {

// At most this many interfaces are followed (the service keeps 32 IDs).
inline constexpr std::size_t kMaxInterfaces = 32;
// Largest device-service payload a command may carry (the service's buffers hold 4096 bytes).
inline constexpr std::size_t kMaxPayload = 4096;
// While a listed interface's node cannot be opened (or stopped answering), it is tried again
// this often (documented ms, scaled).
inline constexpr DWORD kReopenRetryMs = 2000;

class Hub;

// One device session of an interface: from the opening of its node to its closing.
struct LinkState {
  std::wstring id;    // braced, upper case
  std::wstring path;  // the MBIM control interface's path
  std::weak_ptr<Hub> hub;
  std::shared_ptr<Core> core;
  std::shared_ptr<MbimDevice> device;
  // Set when the session ends: its events still queued are dropped.
  std::atomic<bool> ended{false};

  // Device services whose indications we asked for, and those whose asking was answered:
  // the command sessions.
  std::mutex sessionMutex;
  std::set<mbim::Uuid> wanted;
  std::set<mbim::Uuid> open;
};

// What an object names: an interface, by its ID. Every call looks up the interface's current
// device session, as the Windows API does, so an object taken before a removal works again
// after the re-arrival and never holds a dead session.
struct InterfaceRef {
  std::shared_ptr<Hub> hub;
  std::wstring id;
  std::shared_ptr<LinkState> link() const;  // null while the interface is not present
  Core& core() const;
};
// The reference of a link's interface; false when the backend is gone.
bool refOf(const LinkState& link, InterfaceRef& out);

// The Interface and its faces, the connection and the device services of one interface.
std::shared_ptr<Interface> makeInterface(const InterfaceRef& ref);
std::shared_ptr<Registration> makeRegistration(const InterfaceRef& ref);
std::shared_ptr<Radio> makeRadio(const InterfaceRef& ref);
std::shared_ptr<Signal> makeSignal(const InterfaceRef& ref);
std::shared_ptr<Connection> makeConnection(const InterfaceRef& ref);
std::shared_ptr<DeviceServicesContext> makeDeviceServicesContext(const InterfaceRef& ref);
std::shared_ptr<DeviceService> makeDeviceService(const InterfaceRef& ref, const mbim::Uuid& service);

// Turns an indication of a link into the matching events: posted once to the indication lane,
// and dropped there when the link's session ended meanwhile. Runs on the reader thread.
void raiseIndication(const std::shared_ptr<LinkState>& link, const mbim::Message& message);
// Sends the link's subscribe list again, nobody waiting (after the device was opened anew).
void resubscribe(const std::shared_ptr<LinkState>& link);

// Wakes the hub's keeper thread: the table is brought in line with the facts there, never on a
// callback lane nor on a platform notification's thread.
struct KeeperSignal {
  std::mutex mutex;
  std::condition_variable wake;
  bool wanted = false;
  bool stopping = false;
  void request();
};

class Hub : public std::enable_shared_from_this<Hub> {
 public:
  static std::shared_ptr<Hub> create();
  ~Hub();

  const std::shared_ptr<Core>& core() const { return core_; }
  // Brings the links in line with the device facts (not on a callback lane: there it asks the
  // keeper and answers the table as it is), then lists them in the facts' order.
  std::vector<std::shared_ptr<LinkState>> links();
  // The link of an interface ID (any case), or null, after the same reconcile.
  std::shared_ptr<LinkState> find(const std::wstring& interfaceId);
  // The link of an interface ID as the table holds it now (no reconcile): each object call.
  std::shared_ptr<LinkState> current(const std::wstring& interfaceId);
  void stop();

 private:
  Hub() = default;
  // True when an interface of the facts is not linked (its node could not be opened).
  bool reconcile(bool announce);
  void keeperLoop();

  std::shared_ptr<Core> core_;
  std::mutex stopMutex_;
  std::mutex topologyMutex_;  // held through a reconcile
  mutable std::mutex tableMutex_;  // links_ and stopped_, for short reads
  std::vector<std::shared_ptr<LinkState>> links_;
  bool stopped_ = false;
  os::Notification notification_;
  std::shared_ptr<KeeperSignal> keeper_ = std::make_shared<KeeperSignal>();
  std::thread keeperThread_;
};

}  // namespace os::mbn::host
