/*
 * Executes the vendor verbs of the control command against a VendorModel and the ModemSimulator,
 * and renders the vendor part of the status text. Each verb checks its arguments first and, on a
 * mistake, answers with exit code 2 plus the full usage. A verb name it does not know yields no
 * result, so the caller can try other handlers.
 */
#include "sim/vendor/vendor_control.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace sim::vendor {

namespace {

// Code 2 marks a usage error; the reason comes first, then the whole control usage.
ControlResult usage(const std::string& why) { return ControlResult{2, why + "\n" + controlUsage()}; }

// Accepts decimal only, 1 to 10 digits, then checks the range: "4294967295" passes and
// "4294967296" fails.
bool parseNumber(const std::string& s, std::uint32_t& out) {
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
  if (v > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

const char* const kPackageKeys[] = {"ap", "md", "oem_ota", "op_ota", "sarant",
                                    "cur_carrier_id", "lock_carrier_id", "lock_mode", "auto_mode"};

// Only these keys may follow package, and they are a subset of the [nvm] keys that applyExtras
// parses.
bool isPackageKey(const std::string& key) {
  for (const char* known : kPackageKeys)
    if (key == known) return true;
  return false;
}

// package ap=... md=... : the same keys and values as a scenario's [nvm] section.
ControlResult packageCommand(VendorModel& model, const std::vector<std::string>& args) {
  if (args.size() < 2) return usage("package <key>=<value> ...");
  std::map<std::string, std::string> extras;
  // Every argument is checked before any is applied, and applyExtras then applies all of the
  // settings or none. A key given twice keeps its last value.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::size_t equals = args[i].find('=');
    const std::string key = args[i].substr(0, equals);
    if (equals == std::string::npos || !isPackageKey(key)) return usage("package: bad setting " + args[i]);
    extras["nvm." + key] = args[i].substr(equals + 1);
  }
  std::string error;
  if (!model.applyExtras(extras, error)) return usage("package: " + error);
  return ControlResult{0, "package record set\n"};
}

// Gives the status text of one record field: "(erased)" when its erased flag is set, "-" when it
// is empty.
std::string field(const std::string& text, bool erased) { return erased ? "(erased)" : text.empty() ? "-" : text; }

}  // namespace

std::string vendorControlUsage() {
  return "  package <key>=<value> ...          the firmware-package record: ap, md, oem_ota, op_ota,\n"
         "                                     sarant (texts, \"erased\" for an erased field),\n"
         "                                     cur_carrier_id, lock_carrier_id, lock_mode, auto_mode\n"
         "  provisioning-iccid <iccid>|none    the provisioning ICCID kept in that record\n"
         "  cxp <state> [--quiet]              the CXP state; without --quiet also its one-byte\n"
         "                                     indication (the modem asks to be reset)\n"
         "  rat <value>                        the modem's RAT configuration\n";
}

std::optional<ControlResult> executeVendorControl(ModemSimulator& modem, VendorModel& model,
                                                  const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string& cmd = args[0];
  if (cmd == "package") return packageCommand(model, args);
  if (cmd == "provisioning-iccid") {
    // Allows at most 39 characters, the same cap applyExtras puts on provisioning_iccid. The word
    // none stores an empty ICCID.
    if (args.size() != 2 || args[1].empty() || args[1].size() > 39) return usage("provisioning-iccid <iccid>|none");
    const std::string iccid = args[1] == "none" ? std::string() : args[1];
    model.update([&](VendorState& s) { s.package.charReserved[0] = iccid; });
    return ControlResult{0, "provisioning iccid " + (iccid.empty() ? std::string("cleared") : iccid) + "\n"};
  }
  if (cmd == "cxp") {
    std::uint32_t state = 0;
    // --quiet counts only as the third of exactly three arguments, and the state is limited to one
    // byte.
    const bool quiet = args.size() == 3 && args[2] == "--quiet";
    if ((args.size() != 2 && !quiet) || !parseNumber(args[1], state) || state > 0xFF) return usage("cxp <state> [--quiet]");
    const bool sent = setCxpState(modem, state, !quiet);
    // The state is set even when the indication could not be sent; exit code 1 then reports only
    // that nothing was indicated.
    if (!quiet && !sent)
      return ControlResult{1, "cxp " + args[1] + " set; not indicated: no client has the device open, or it did not subscribe\n"};
    return ControlResult{0, "cxp " + args[1] + (sent ? ", indicated\n" : "\n")};
  }
  if (cmd == "rat") {
    std::uint32_t value = 0;
    if (args.size() != 2 || !parseNumber(args[1], value)) return usage("rat <value>");
    model.update([&](VendorState& s) { s.ratConfiguration = value; });
    return ControlResult{0, "rat " + args[1] + "\n"};
  }
  return std::nullopt;
}

std::string vendorStatusText(const VendorModel& model) {
  // Takes one snapshot of the state, so every line describes the same moment.
  const VendorState s = model.state();
  const modem_records::FwPackageInfoFields& p = s.package;
  std::ostringstream out;
  out << "package: ap " << field(p.ap, p.apErased) << " md " << field(p.modem, p.modemErased) << " oem_ota "
      << field(p.oemOta, p.oemOtaErased) << " op_ota " << field(p.opOta, p.opOtaErased) << " sarant "
      << field(p.sarAnt, p.sarAntErased) << "\n";
  out << "carrier: cur " << p.curCarrierId << " lock " << p.lockCarrierId << " lock_mode " << p.lockMode
      << " auto_mode " << p.autoMode << "\n";
  out << "provisioning-iccid: " << field(p.charReserved[0], false) << "\n";
  out << "rat: " << s.ratConfiguration << "\n";
  return out.str();
}

}  // namespace sim::vendor
