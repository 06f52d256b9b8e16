/*
 * Keeps the simulator's vendor device services as an ordered list of entries under one mutex.
 * declare adds a service or merges CIDs into an existing one, and onQuery and onSet declare first,
 * then store or erase a handler per CID. find, elements and names read the list back for request
 * dispatch, the DEVICE_SERVICES answer and status output. The private entry lookups take no lock,
 * so each public method locks mutex_ before using them. declareStandardServices fills the list the
 * modem starts with.
 */
#include "sim/device_services.h"

#include <algorithm>

#include "os/mbim/device_identity.h"
#include "sim/modem_simulator.h"

namespace sim {

// Linear search by service UUID; the caller holds mutex_. The returned pointer is only good until
// the next push_back into entries_ moves the vector.
DeviceServiceEntry* DeviceServiceTable::entry(const mbim::Uuid& id) {
  for (DeviceServiceEntry& e : entries_) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

const DeviceServiceEntry* DeviceServiceTable::entry(const mbim::Uuid& id) const {
  for (const DeviceServiceEntry& e : entries_) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

namespace {
// Appends only when the CID is not yet there, so declaring a CID twice lists it once and the list
// keeps first-declared order.
void addCid(std::vector<std::uint32_t>& cids, std::uint32_t cid) {
  if (std::find(cids.begin(), cids.end(), cid) == cids.end()) cids.push_back(cid);
}
}  // namespace

// An empty name leaves an existing entry's name as it is; a new entry declared with an empty name
// stays unnamed until a later declare names it. Declaring again never drops handlers.
void DeviceServiceTable::declare(const mbim::Uuid& id, const std::string& name,
                                 const std::vector<std::uint32_t>& cids) {
  std::lock_guard<std::mutex> lock(mutex_);
  DeviceServiceEntry* e = entry(id);
  if (!e) {
    // Aggregate order is name, id, cids, query handlers, set handlers.
    entries_.push_back(DeviceServiceEntry{name, id, {}, {}, {}});
    e = &entries_.back();
  }
  if (!name.empty()) e->name = name;
  for (std::uint32_t c : cids) addCid(e->cids, c);
}

// declare takes and releases mutex_ itself, so it must run before this lock is taken; std::mutex
// is not recursive. No entry is ever removed, so e is not null here.
void DeviceServiceTable::onQuery(const mbim::Uuid& id, std::uint32_t cid, ServiceHandler handler) {
  declare(id, "", {cid});
  std::lock_guard<std::mutex> lock(mutex_);
  DeviceServiceEntry* e = entry(id);
  // An empty std::function erases the handler, but the CID stays listed.
  if (handler) {
    e->queryHandlers[cid] = std::move(handler);
  } else {
    e->queryHandlers.erase(cid);
  }
}

void DeviceServiceTable::onSet(const mbim::Uuid& id, std::uint32_t cid, ServiceHandler handler) {
  declare(id, "", {cid});
  std::lock_guard<std::mutex> lock(mutex_);
  DeviceServiceEntry* e = entry(id);
  if (handler) {
    e->setHandlers[cid] = std::move(handler);
  } else {
    e->setHandlers.erase(cid);
  }
}

bool DeviceServiceTable::listed(const mbim::Uuid& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entry(id) != nullptr;
}

// Returns a copy of the handler, so the caller runs it after mutex_ is released and the handler
// may register handlers itself. Any type other than Set looks in the query handlers.
std::optional<ServiceHandler> DeviceServiceTable::find(const mbim::Uuid& id, std::uint32_t cid,
                                                       mbim::CommandType type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const DeviceServiceEntry* e = entry(id);
  if (!e) return std::nullopt;
  const auto& handlers = type == mbim::CommandType::Set ? e->setHandlers : e->queryHandlers;
  const auto it = handlers.find(cid);
  if (it == handlers.end()) return std::nullopt;
  return it->second;
}

// Copies only the id and CIDs of each entry, in declaration order.
std::vector<mbim::DeviceServiceElement> DeviceServiceTable::elements() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<mbim::DeviceServiceElement> out;
  for (const DeviceServiceEntry& e : entries_) {
    mbim::DeviceServiceElement el;
    el.serviceId = e.id;
    el.cids = e.cids;
    out.push_back(std::move(el));
  }
  return out;
}

std::vector<std::string> DeviceServiceTable::names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const DeviceServiceEntry& e : entries_) out.push_back(e.name);
  return out;
}

// Only CXP gets a handler here, which answers modem.state().cxpState as one 32-bit value. Trace
// port and USB profile both list kCidPortSwitch, each under its own service entry.
void declareStandardServices(DeviceServiceTable& table) {
  using namespace mbim::identity;
  table.declare(mbim::uuidFromText(kServiceRebootIndicate), "reboot-indicate", {kCidRebootIndicate});
  table.declare(mbim::uuidFromText(kServiceAtTunnel), "at-tunnel", {kCidAtTunnel});
  table.declare(mbim::uuidFromText(kServiceCxp), "cxp", {kCidCxpState});
  table.onQuery(mbim::uuidFromText(kServiceCxp), kCidCxpState, [](ModemSimulator& modem, const ServiceRequest&) {
    ServiceReply reply;
    mbim::putU32(reply.payload, modem.state().cxpState);
    return reply;
  });
  table.declare(mbim::uuidFromText(kServiceNvm), "nvm", {kCidPcieOnlyState, kCidNvmRecord});
  table.declare(mbim::uuidFromText(kServiceFirmwareUpdate), "firmware-update", {kCidFirmwareUpdateReset});
  table.declare(mbim::uuidFromText(kServiceTracePort), "trace-port", {kCidPortSwitch});
  table.declare(mbim::uuidFromText(kServiceUsbProfile), "usb-profile", {kCidPortSwitch});
  table.declare(mbim::uuidFromText(kServiceEsimRat), "esim-rat", {kCidEsimRestriction, kCidRatConfiguration});
}

}  // namespace sim
