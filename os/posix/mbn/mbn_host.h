#pragma once
// The host backend's view of the machine: one link per MBIM control interface of the device
// facts, with its open device, and the objects handed out for it.
#include <memory>
#include <mutex>
#include <set>
#include <string>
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

struct LinkState {
  std::wstring id;    // braced, upper case
  std::wstring path;  // the MBIM control interface's path
  std::shared_ptr<Core> core;
  std::shared_ptr<MbimDevice> device;

  // Device services whose indications we asked for, and those whose asking was answered:
  // the command sessions.
  std::mutex sessionMutex;
  std::set<mbim::Uuid> wanted;
  std::set<mbim::Uuid> open;
};

// The Interface and its faces, the connection and the device services of one link.
std::shared_ptr<Interface> makeInterface(const std::shared_ptr<LinkState>& link);
std::shared_ptr<Registration> makeRegistration(const std::shared_ptr<LinkState>& link);
std::shared_ptr<Radio> makeRadio(const std::shared_ptr<LinkState>& link);
std::shared_ptr<Signal> makeSignal(const std::shared_ptr<LinkState>& link);
std::shared_ptr<Connection> makeConnection(const std::shared_ptr<LinkState>& link);
std::shared_ptr<DeviceServicesContext> makeDeviceServicesContext(const std::shared_ptr<LinkState>& link);
std::shared_ptr<DeviceService> makeDeviceService(const std::shared_ptr<LinkState>& link,
                                                 const mbim::Uuid& service);

// Turns an indication of a link into the matching events (on the dispatcher thread).
void raiseIndication(const std::shared_ptr<LinkState>& link, const mbim::Message& message);

class Hub : public std::enable_shared_from_this<Hub> {
 public:
  static std::shared_ptr<Hub> create();
  ~Hub();

  const std::shared_ptr<Core>& core() const { return core_; }
  // Brings the links in line with the device facts, then lists them in the facts' order.
  std::vector<std::shared_ptr<LinkState>> links();
  // The link of an interface ID (any case), or null.
  std::shared_ptr<LinkState> find(const std::wstring& interfaceId);
  void stop();

 private:
  Hub() = default;
  void reconcile(bool announce);

  std::shared_ptr<Core> core_;
  std::mutex stopMutex_;
  std::mutex topologyMutex_;
  std::vector<std::shared_ptr<LinkState>> links_;
  bool stopped_ = false;
  os::Notification notification_;
};

}  // namespace os::mbn::host
