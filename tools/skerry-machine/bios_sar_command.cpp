// "skerry-machine bios-sar": plays the BIOS SAR service, which publishes in the registry
// whether the BIOS SAR table is ready, and the delivery of the BIOS SAR package.
#include <string>
#include <vector>

#include "common/install_layout.h"
#include "tools/skerry-machine/delivery.h"
#include "tools/skerry-machine/fact_command_util.h"

namespace skerry::machine::facts {

namespace {

// Used as the prefix of usage and failure messages and as the name under which the subcommand is
// registered.
constexpr const char* kCommand = "bios-sar";
constexpr const wchar_t* kStateValue = L"BiosSarState";

void printHelp(Output& io) {
  io.out(
      L"Usage: skerry-machine bios-sar ready [--package FILE] [--install-root DIR]\n"
      L"       skerry-machine bios-sar state N\n"
      L"\n"
      L"Plays the BIOS SAR service.\n"
      L"\n"
      L"  ready   \"BiosSarState\" = 1; with --package, FILE is first copied whole to\n"
      L"          <install root>bios_sar\\bios_sar.flz (install root as for \"deliver\")\n"
      L"  state N \"BiosSarState\" = N (1 ready; 0 and 7 not yet; 3 failed)\n");
}

// Writes through delivery::setFlag, which creates the service key when missing and flushes it. The
// confirmation line is printed only after the write succeeded; a failed write returns failure()
// with the system code.
int setState(Output& io, DWORD state) {
  const DWORD code = delivery::setFlag(delivery_keys::kBiosSarService, kStateValue, state);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot set \"BiosSarState\"", code);
  io.outLine(L"\"BiosSarState\" = " + std::to_wstring(state));
  return kExitOk;
}

// With --package, the file is checked readable and the install root resolved before anything
// changes, then the package is copied into place. The state becomes 1 only after the copy
// succeeded, so the flag never announces a partial package. Without --package only the state is
// set.
int runReady(const std::vector<std::wstring>& args, Output& io) {
  Options options;
  std::wstring error;
  if (!parseOptions(args, {{L"--package", true}, {L"--install-root", true}}, options, error))
    return usageError(io, kCommand, error);
  if (!options.positional.empty()) return usageError(io, kCommand, L"ready takes no file but --package FILE");
  if (options.has(L"--package")) {
    const std::wstring file = options.value(L"--package");
    std::wstring installRoot;
    if (!delivery::checkReadable(file, error) ||
        !delivery::resolveInstallRoot(options.value(L"--install-root"), installRoot, error)) {
      io.errLine(std::wstring(L"skerry-machine bios-sar: ") + error);
      return kExitFailed;
    }
    const std::wstring target = delivery::underInstallRoot(installRoot, kBiosSarPackageFile);
    const DWORD code = delivery::placePackage(file, target);
    if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot place " + file + L" as " + target, code);
  }
  return setState(io, 1);
}

// parseUnsigned is capped at 0xFFFFFFFF, so the cast to DWORD keeps the value. For example "7"
// writes 7, while a second argument or a number out of range is a usage error.
int runState(const std::vector<std::wstring>& args, Output& io) {
  std::uint64_t state = 0;
  if (args.size() != 1 || !parseUnsigned(args[0], 0xFFFFFFFFu, state))
    return usageError(io, kCommand, L"state needs one number");
  return setState(io, static_cast<DWORD>(state));
}

int run(const std::vector<std::wstring>& args, Output& io) {
  return dispatch(kCommand, {{L"ready", runReady}, {L"state", runState}}, args, io, printHelp);
}

// Pairs the command name and its one-line summary with run as the entry point of the subcommand.
const SubcommandRegistration kRegistration({kCommand, "publish the BIOS SAR state, deliver its package", run});

}  // namespace

}  // namespace skerry::machine::facts
