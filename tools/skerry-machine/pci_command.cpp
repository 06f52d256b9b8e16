// "skerry-machine pci": the PCI devices present in the machine, by their instance IDs.
#include <string>
#include <vector>

#include "os/pci.h"
#include "tools/skerry-machine/fact_command_util.h"

namespace skerry::machine::facts {

namespace {

// Prefixes every message this file prints through usageError and failure.
constexpr const char* kCommand = "pci";

void printHelp(Output& io) {
  io.out(
      L"Usage: skerry-machine pci ACTION [arguments]\n"
      L"\n"
      L"The PCI devices present in the machine, by their device instance IDs as SetupAPI\n"
      L"gives them.\n"
      L"\n"
      L"Actions:\n"
      L"  add INSTANCE_ID      a device is present, e.g.\n"
      L"                       \"PCI\\VEN_14C3&DEV_4D75&SUBSYS_0A1B2C3D&REV_00\\4&1A2B3C4D&0&00E0\"\n"
      L"  remove INSTANCE_ID   the device is gone (IDs compare without regard to case)\n"
      L"  list [--all]         the PCI devices, one per line; with --all every present device,\n"
      L"                       those of the device interfaces (skerry-machine device) too\n");
}

int runAdd(const std::vector<std::wstring>& args, Output& io) {
  // Exactly one argument. Its format is checked with os::validPciInstanceId before anything is
  // stored, so malformed IDs never reach addPciDevice.
  if (args.size() != 1) return usageError(io, kCommand, L"add needs one instance ID");
  if (!os::validPciInstanceId(args[0]))
    return usageError(io, kCommand, L"\"" + args[0] + L"\" is no PCI instance ID (PCI\\DEVICE_ID\\INSTANCE)");
  DWORD code = os::addPciDevice(args[0]);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot add " + args[0], code);
  return kExitOk;
}

int runRemove(const std::vector<std::wstring>& args, Output& io) {
  // No format check here: any text goes to removePciDevice, and its error code is reported as a
  // failure with exit 1.
  if (args.size() != 1) return usageError(io, kCommand, L"remove needs one instance ID");
  DWORD code = os::removePciDevice(args[0]);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot remove " + args[0], code);
  return kExitOk;
}

int runList(const std::vector<std::wstring>& args, Output& io) {
  Options options;
  std::wstring error;
  // --all is the only option and is not repeatable, so giving it twice is a usage error, as is any
  // positional argument.
  if (!parseOptions(args, {{L"--all", false}}, options, error)) return usageError(io, kCommand, error);
  if (!options.positional.empty()) return usageError(io, kCommand, L"unexpected " + options.positional[0]);
  std::vector<std::wstring> ids;
  DWORD code = options.has(L"--all") ? os::listPresentDevices(ids) : os::listPciDevices(ids);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot read the devices", code);
  // An empty list prints nothing and still exits 0.
  for (const std::wstring& id : ids) io.outLine(id);
  return kExitOk;
}

int runPci(const std::vector<std::wstring>& args, Output& io) {
  return dispatch(kCommand, {{L"add", runAdd}, {L"remove", runRemove}, {L"list", runList}}, args, io,
                  printHelp);
}

// Defined at namespace scope, so its constructor runs during static initialisation, before main
// looks subcommands up by name.
const SubcommandRegistration registration({"pci", "PCI devices present: add, remove, list", runPci});

}  // namespace

}  // namespace skerry::machine::facts
