// The vendor device services' handlers on the simulator's table.
#include <string>

#include "os/device.h"
#include "os/mbim/device_identity.h"
#include "sim/vendor/vendor_model.h"

namespace sim::vendor {

namespace rec = modem_records;
namespace id = mbim::identity;

namespace {

mbim::Uuid uuid(const char* text) { return mbim::uuidFromText(text); }

ServiceReply ok(rec::Bytes payload = {}) { return ServiceReply{mbim::status::kSuccess, std::move(payload)}; }
ServiceReply failed(std::uint32_t status) { return ServiceReply{status, {}}; }

// Answers an NVM read by decoding the file and record IDs and encoding one VendorState field as an
// NVM record. A payload that does not decode gives invalid parameters. An unknown file or record
// ID gives a read failure. model.state() returns a copy, so each case works on a snapshot taken
// under the model's lock.
ServiceReply answerNvmRead(ModemSimulator& modem, VendorModel& model, const ServiceRequest& request) {
  std::uint32_t fileId = 0;
  std::uint32_t recordId = 0;
  if (!rec::decodeNvmReadRequest(request.payload.data(), request.payload.size(), fileId, recordId))
    return failed(mbim::status::kInvalidParameters);
  // Only the single record ID kNvmRecordId is served for every file. Any other record answers the
  // same read failure as an unknown file.
  if (recordId != rec::kNvmRecordId) return failed(mbim::status::kReadFailure);
  switch (fileId) {
    case rec::kFileFwPackageInfo:
      return ok(rec::encodeNvmRecord(fileId, recordId, rec::encodeFwPackageInfo(model.state().package)));
    case rec::kFileSimSlot:
      return ok(rec::encodeNvmRecord(fileId, recordId, rec::Bytes{model.state().simSlot, 0, 0, 0}));
    case rec::kFileSubsystemId: {
      // One snapshot feeds both halves, so svid and sdid come from the same state even if a test
      // changes the model concurrently.
      const VendorState vendor = model.state();
      const std::uint32_t subsystem = modem.state().subsystem;
      // SUBSYS_<sdid><svid>: the device ID is the high half.
      const std::uint16_t svid = vendor.svid.value_or(static_cast<std::uint16_t>(subsystem & 0xFFFF));
      const std::uint16_t sdid = vendor.sdid.value_or(static_cast<std::uint16_t>(subsystem >> 16));
      return ok(rec::encodeNvmRecord(fileId, recordId, rec::encodeSubsystemId(svid, sdid)));
    }
    case rec::kFileBootSignature:
      // Each query consumes one pending value. After returnFromFlashMode with the default
      // after-flash list {0,1,3}, successive reads answer 0, 1, 3, then the settled bootSignature,
      // 2 by default.
      return ok(rec::encodeNvmRecord(fileId, recordId, rec::encodeU32(model.nextBootSignature())));
    default:
      return failed(mbim::status::kReadFailure);
  }
}

// Every decoded write is kept in recordsWritten, whatever its file, so a test can inspect it. A
// payload that fails to decode changes nothing.
ServiceReply answerNvmWrite(VendorModel& model, const ServiceRequest& request) {
  rec::NvmRecord record;
  if (rec::decodeNvmRecord(request.payload.data(), request.payload.size(), record) != rec::NvmDecode::Ok)
    return failed(mbim::status::kInvalidParameters);
  model.update([&](VendorState& s) {
    s.recordsWritten.push_back(record);
    // Only a 4-byte boot-signature write sets the settled value. Clearing the pending list makes
    // the very next read return the written value instead of the rest of an after-flash sequence.
    if (record.fileId == rec::kFileBootSignature && record.dataLength == 4) {
      s.bootSignature = rec::readU32(record.data.data());
      s.pendingBootSignatures.clear();
    }
  });
  return ok();
}

// A port switch answers a failure when the port is already as asked, as the modem does.
ServiceReply answerPortSwitch(VendorModel& model, const ServiceRequest& request, bool trace) {
  std::uint32_t port = 0;
  std::uint32_t status = 0;
  if (!rec::decodeU32Pair(request.payload.data(), request.payload.size(), port, status))
    return failed(mbim::status::kInvalidParameters);
  // The check and the store run inside one update, under the model's lock, so two concurrent
  // identical switches cannot both succeed. For example, setting port 3 to status 1 twice gives
  // OK, then failure, and the stored status stays 1.
  bool already = false;
  model.update([&](VendorState& s) {
    auto& ports = trace ? s.tracePorts : s.usbProfile;
    const auto it = ports.find(port);
    already = it != ports.end() && it->second == status;
    ports[port] = status;
  });
  return already ? failed(mbim::status::kFailure) : ok();
}

DWORD addFlashPort(unsigned instance) {
  os::DeviceInterface port;
  if (!os::parseGuid(std::wstring(kFlashPortClassText), port.classGuid)) return ERROR_INVALID_DATA;
  port.path = flashPortPath(instance);
  port.instanceId = flashPortInstanceId(instance);
  return os::addDeviceInterface(port);
}

}  // namespace

// Every handler captures the shared_ptr, so the model lives as long as the table holds the
// handlers. Installing again re-registers the same service and command IDs on the table.
void installVendorServices(ModemSimulator& modem, const std::shared_ptr<VendorModel>& model) {
  DeviceServiceTable& table = modem.deviceServices();
  declareStandardServices(table);

  table.onSet(uuid(id::kServiceAtTunnel), id::kCidAtTunnel, [model](ModemSimulator& m, const ServiceRequest& r) {
    // The payload bytes are taken as the command text unchanged, including any "\r\n". answerAt's
    // raw answer, echo included, goes back byte for byte.
    const std::string command(r.payload.begin(), r.payload.end());
    const std::string answer = model->answerAt(m, command);
    return ok(rec::Bytes(answer.begin(), answer.end()));
  });

  table.onQuery(uuid(id::kServiceNvm), id::kCidNvmRecord,
                [model](ModemSimulator& m, const ServiceRequest& r) { return answerNvmRead(m, *model, r); });
  table.onSet(uuid(id::kServiceNvm), id::kCidNvmRecord,
              [model](ModemSimulator&, const ServiceRequest& r) { return answerNvmWrite(*model, r); });
  table.onSet(uuid(id::kServiceNvm), id::kCidPcieOnlyState, [model](ModemSimulator&, const ServiceRequest& r) {
    std::vector<rec::DualIpcEntry> entries;
    if (!rec::decodePcieOnlyList(r.payload.data(), r.payload.size(), entries))
      return failed(mbim::status::kInvalidParameters);
    model->update([&](VendorState& s) { s.pcieOnlyLists.push_back(entries); });
    return ok();
  });

  table.onSet(uuid(id::kServiceFirmwareUpdate), id::kCidFirmwareUpdateReset,
              [model](ModemSimulator& m, const ServiceRequest& r) {
                std::uint32_t bootMode = 0;
                std::uint32_t timeout = 0;
                if (!rec::decodeU32Pair(r.payload.data(), r.payload.size(), bootMode, timeout))
                  return failed(mbim::status::kInvalidParameters);
                // Any boot mode is recorded with its time-out. Only mode 1 marks flash mode and
                // drops the interface; other modes just answer OK.
                model->update([&](VendorState& s) {
                  s.lastBootMode = std::make_pair(bootMode, timeout);
                  if (bootMode == 1) s.inFlashMode = true;
                });
                if (bootMode == 1) {
                  // Download mode: the flash port appears, and the MBIM interface and the net
                  // adapter leave once this answer is out.
                  addFlashPort(m.state().instance);
                  m.dropInterface();
                }
                return ok();
              });

  table.onSet(uuid(id::kServiceTracePort), id::kCidPortSwitch,
              [model](ModemSimulator&, const ServiceRequest& r) { return answerPortSwitch(*model, r, true); });
  table.onSet(uuid(id::kServiceUsbProfile), id::kCidPortSwitch,
              [model](ModemSimulator&, const ServiceRequest& r) { return answerPortSwitch(*model, r, false); });

  table.onQuery(uuid(id::kServiceEsimRat), id::kCidEsimRestriction, [model](ModemSimulator&, const ServiceRequest&) {
    return ok(rec::encodeU32(model->state().esimRestriction));
  });
  // A payload that does not decode as one u32 leaves the stored value unchanged, so the next query
  // still answers the old one.
  table.onSet(uuid(id::kServiceEsimRat), id::kCidEsimRestriction, [model](ModemSimulator&, const ServiceRequest& r) {
    std::uint32_t value = 0;
    if (!rec::decodeU32(r.payload.data(), r.payload.size(), value)) return failed(mbim::status::kInvalidParameters);
    model->update([&](VendorState& s) { s.esimRestriction = value; });
    return ok();
  });
  table.onQuery(uuid(id::kServiceEsimRat), id::kCidRatConfiguration, [model](ModemSimulator&, const ServiceRequest&) {
    return ok(rec::encodeU32(model->state().ratConfiguration));
  });
  table.onSet(uuid(id::kServiceEsimRat), id::kCidRatConfiguration, [model](ModemSimulator&, const ServiceRequest& r) {
    std::uint32_t value = 0;
    if (!rec::decodeU32(r.payload.data(), r.payload.size(), value)) return failed(mbim::status::kInvalidParameters);
    model->update([&](VendorState& s) { s.ratConfiguration = value; });
    return ok();
  });
}

// Leaves download mode in three steps. It removes the flash port of this simulator's instance,
// re-arms the after-flash boot signatures, and reattaches the interface only if the reset dropped
// it. Otherwise it reports success without reattaching. The signatures are re-armed before the
// reattach, so the first query after it already sees the sequence.
DWORD returnFromFlashMode(ModemSimulator& modem, VendorModel& model) {
  os::removeDeviceInterface(flashPortPath(modem.state().instance), true);
  model.update([](VendorState& s) {
    s.inFlashMode = false;
    s.pendingBootSignatures = s.bootSignatureAfterFlash;
  });
  return modem.dropped() ? modem.reattach() : ERROR_SUCCESS;
}

bool setCxpState(ModemSimulator& modem, std::uint32_t state, bool notify) {
  // The state is stored even without notify. The false then only means no indication was sent, not
  // that the change failed.
  modem.updateState([state](ModemState& s) { s.cxpState = state; });
  if (!notify) return false;
  // The indication carries only the low byte. For example, state 0x102 is sent as 0x02 while
  // cxpState keeps 0x102.
  return modem.sendIndication(uuid(id::kServiceCxp), id::kCidCxpState,
                              rec::Bytes{static_cast<std::uint8_t>(state)});
}

bool notifyNvmSyncSuccess(ModemSimulator& modem) { return modem.sendRebootIndicate(0xBFFFFFFF, 0x7FFFFFFF); }

// Differs from notifyNvmSyncSuccess only in the second value passed to sendRebootIndicate.
bool notifyThermalShutdown(ModemSimulator& modem) { return modem.sendRebootIndicate(0xBFFFFFFF, 0xBFFFFFFF); }

}  // namespace sim::vendor
