#pragma once
// The simulated modem's vendor side: the AT tunnel with its responder table, the NVM records,
// the firmware-update reset into the flash port, the trace-port and USB-profile switches, the
// PCIe-only configuration list, the eSIM restriction and RAT configuration, the CXP state and
// the reboot-indicate notifications - and the state behind them.
//
// installVendorServices registers the handlers on a simulator's device-service table; the
// model is shared by the handlers and the test (or control command) that changes it. Its
// own lock guards the vendor state; the basic state (SIM, IMSI, ICCID, home provider) is read
// from the simulator each time, so a SIM inserted through the simulator shows in the AT
// answers at once.
//
// Scenario keys (the simulator keeps them as extras):
//   [at]     echo = on|off; ccid, cimi, crsm, gttasver, bodysarver = a whole raw answer
//            (escapes \r \n \" \\), overriding what the model would answer
//   [nvm]    cur_carrier_id, lock_carrier_id, lock_mode, auto_mode = integers;
//            ap, md, oem_ota, op_ota, sarant = texts ("erased" for an erased field);
//            provisioning_iccid = the text of the record's first reserved field;
//            sim_slot; svid, sdid (hex); boot_sig; boot_sig_after_flash = e.g. 0,1,3;
//            tas_version, body_sar_version
//   [vendor] esim_restriction, rat_configuration = integers
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/modem_records.h"
#include "sim/modem_simulator.h"

namespace sim::vendor {

// The flash port the modem shows in its download mode.
inline constexpr const wchar_t* kFlashPortClassText = L"{0FBC87D3-225C-4DB1-B3B8-73C476638875}";
std::wstring flashPortPath(unsigned instance);
std::wstring flashPortInstanceId(unsigned instance);

struct VendorState {
  // AT tunnel.
  bool echo = false;
  std::map<std::string, std::string> atOverrides;  // upper-case command without "\r\n" -> raw answer
  std::string tasVersion = "TAS_V1.0.3";
  std::string bodySarVersion = "BODYSAR_V2.1";

  // NVM records.
  modem_records::FwPackageInfoFields package;  // record 2243
  std::uint8_t simSlot = 0;                    // record 61226, byte 0
  std::optional<std::uint16_t> svid;           // record 2253; from the simulator's subsystem
  std::optional<std::uint16_t> sdid;           //   ID when not set
  std::uint32_t bootSignature = 2;             // record 2247 once settled
  std::vector<std::uint32_t> bootSignatureAfterFlash{0, 1, 3};
  std::vector<std::uint32_t> pendingBootSignatures;  // served one per query, then bootSignature
  std::vector<modem_records::NvmRecord> recordsWritten;

  // Other device services.
  std::vector<std::vector<modem_records::DualIpcEntry>> pcieOnlyLists;
  std::map<std::uint32_t, std::uint32_t> tracePorts;   // port number -> status
  std::map<std::uint32_t, std::uint32_t> usbProfile;   // port number -> status
  std::uint32_t esimRestriction = 0;
  std::uint32_t ratConfiguration = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> lastBootMode;  // boot mode, time-out
  bool inFlashMode = false;
};

// A firmware-package record with versions and carrier fields a test can recognise.
modem_records::FwPackageInfoFields defaultPackageInfo();

class VendorModel {
 public:
  VendorModel();
  // Reads the [at], [nvm] and [vendor] keys of a scenario; false with the reason for a value
  // it cannot read (nothing changes then).
  bool applyExtras(const std::map<std::string, std::string>& extras, std::string& error);

  VendorState state() const;
  void update(const std::function<void(VendorState&)>& change);

  // The AT tunnel's answer to one command (what the modem sends back), as raw bytes.
  std::string answerAt(ModemSimulator& modem, const std::string& command);
  // The commands the tunnel received, oldest first, as sent (with "\r\n").
  std::vector<std::string> atCommands() const;

  // A command of a later feature: `responder` gets the command (upper case, without "\r\n")
  // and returns the information lines and whether to end with OK. Replaces an earlier one.
  using AtResponder = std::function<bool(ModemSimulator& modem, const std::string& command,
                                         std::vector<std::string>& lines)>;
  void addAtCommand(const std::string& command, AtResponder responder);
  // Any answer of a command (upper case, without "\r\n") replaced by `rawAnswer`.
  void overrideAtAnswer(const std::string& command, const std::string& rawAnswer);

  // The NVM-sync status query's next answer.
  std::uint32_t nextBootSignature();

 private:
  mutable std::mutex mutex_;
  VendorState state_;
  std::vector<std::string> atCommands_;
  std::map<std::string, AtResponder> responders_;
};

// Frames an answer as the modem does: "\r\n<line>\r\n" per line and "\r\nOK\r\n" or
// "\r\nERROR\r\n", after the echo of the command when echo is on.
std::string frameAtAnswer(const std::string& command, bool echo, const std::vector<std::string>& lines, bool ok);
// The same with another final result line ("+CME ERROR: 10").
std::string frameAtAnswer(const std::string& command, bool echo, const std::vector<std::string>& lines,
                          const std::string& finalLine);

// Registers the vendor handlers on the simulator's table (before or after start).
void installVendorServices(ModemSimulator& modem, const std::shared_ptr<VendorModel>& model);

// The modem comes back from its download mode: the flash port leaves, the boot signature goes
// through its after-flash values before it settles on 2, and the MBIM interface and the net
// adapter return.
DWORD returnFromFlashMode(ModemSimulator& modem, VendorModel& model);

// The CXP state; with `notify`, the CXP service's one-byte indication (the reset request).
bool setCxpState(ModemSimulator& modem, std::uint32_t state, bool notify);
// Reboot-indicate notifications: NVM sync success and thermal shutdown.
bool notifyNvmSyncSuccess(ModemSimulator& modem);
bool notifyThermalShutdown(ModemSimulator& modem);

}  // namespace sim::vendor
