#pragma once
// The simulated modem's vendor device services: which services it lists in
// MBIM_CID_DEVICE_SERVICES, and a handler per (service, CID) for queries and sets. A service
// may be listed with no handlers yet: its commands are answered MBIM_STATUS_NO_DEVICE_SUPPORT
// until a handler is registered (the AT tunnel's responder table, the NVM records and the
// other commands plug in here).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/mbim/basic_connect.h"
#include "os/mbim/message.h"

namespace sim {

class ModemSimulator;

struct ServiceRequest {
  mbim::Uuid service;
  std::uint32_t cid = 0;
  mbim::CommandType type = mbim::CommandType::Query;
  mbim::Bytes payload;
};

struct ServiceReply {
  std::uint32_t status = mbim::status::kSuccess;
  mbim::Bytes payload;
};

// Runs on the simulator's reader thread with no simulator lock held, so it may read and
// change the simulator's state and send indications.
using ServiceHandler = std::function<ServiceReply(ModemSimulator& modem, const ServiceRequest& request)>;

struct DeviceServiceEntry {
  std::string name;  // for logs and `ctl status`
  mbim::Uuid id;
  std::vector<std::uint32_t> cids;  // listed in DEVICE_SERVICES (handlers add theirs)
  std::map<std::uint32_t, ServiceHandler> queryHandlers;
  std::map<std::uint32_t, ServiceHandler> setHandlers;
};

class DeviceServiceTable {
 public:
  // Lists a service (again: keeps its handlers, adds the CIDs).
  void declare(const mbim::Uuid& id, const std::string& name, const std::vector<std::uint32_t>& cids);
  // Registers a handler; declares the service and the CID when needed. A null handler
  // removes it.
  void onQuery(const mbim::Uuid& id, std::uint32_t cid, ServiceHandler handler);
  void onSet(const mbim::Uuid& id, std::uint32_t cid, ServiceHandler handler);
  bool listed(const mbim::Uuid& id) const;
  // The handler for a request, or nothing.
  std::optional<ServiceHandler> find(const mbim::Uuid& id, std::uint32_t cid, mbim::CommandType type) const;
  // The vendor services for DEVICE_SERVICES, in the order declared.
  std::vector<mbim::DeviceServiceElement> elements() const;
  std::vector<std::string> names() const;

 private:
  DeviceServiceEntry* entry(const mbim::Uuid& id);
  const DeviceServiceEntry* entry(const mbim::Uuid& id) const;

  mutable std::mutex mutex_;
  std::vector<DeviceServiceEntry> entries_;
};

// The services this modem lists out of the box: reboot-indicate, AT tunnel, CXP (its state
// query answered from the model), the NVM extension, firmware-update service, trace port,
// USB profile and the eSIM/RAT service, the last ones as empty entries.
void declareStandardServices(DeviceServiceTable& table);

}  // namespace sim
