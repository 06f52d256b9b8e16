// "skerry-machine deliver": plays the modem driver package's delivery drivers. The package is
// put in place whole first, then the flag announces it, as the drivers do: the service never
// sees a flag for a package that is not all there.
#include <string>
#include <vector>

#include "common/install_layout.h"
#include "tools/skerry-machine/delivery.h"
#include "tools/skerry-machine/fact_command_util.h"

namespace skerry::machine::facts {

namespace {

// Prefix of usage and failure messages and the registered subcommand name.
constexpr const char* kCommand = "deliver";

void printHelp(Output& io) {
  io.out(
      L"Usage: skerry-machine deliver firmware FILE [--ext] [--install-root DIR]\n"
      L"       skerry-machine deliver config FILE [--install-root DIR]\n"
      L"\n"
      L"Delivers a package to the installed service as the driver package's drivers do: copies\n"
      L"FILE into place (a crash leaves the old package or the whole new one), then sets the\n"
      L"flag that announces it (key created, flushed).\n"
      L"\n"
      L"  firmware  FILE -> <install root>Firmware\\FwPackage.flz, then \"NewFwPackage\" = 1\n"
      L"            (\"NewFwPackage_Ext\" = 1 with --ext) in the firmware-update driver's key\n"
      L"  config    FILE -> <install root>Firmware\\cvwwanConfig.flz, then \"Config_Inst\" = 1\n"
      L"            in the SAR configuration driver's key\n"
      L"\n"
      L"The install root is --install-root, else the folder two levels above the program of the\n"
      L"installed \"WWAN Skerry Service\". Without one, or when FILE cannot be read, nothing is\n"
      L"changed and the exit code is 1.\n");
}

// Where one kind of package goes, in which key its flag lives and which flag value announces it.
// runFirmware and runConfig each fill one.
struct Delivery {
  const wchar_t* target;  // below the install root
  const wchar_t* key;
  const wchar_t* flag;
};

// Checks everything before changing anything: the options, exactly one file, the file readable and
// an install root found. Then the package is copied into place, and only after that is the flag
// set to 1. A failed copy therefore leaves the flag untouched.
int deliver(const std::vector<std::wstring>& args, Output& io, const Delivery& delivery, bool allowExt) {
  Options options;
  std::wstring error;
  std::vector<OptionSpec> specs = {{L"--install-root", true}};
  // --ext is among the accepted options only when allowExt is true, which runFirmware passes and
  // runConfig does not.
  if (allowExt) specs.push_back({L"--ext", false});
  if (!parseOptions(args, specs, options, error)) return usageError(io, kCommand, error);
  if (options.positional.size() != 1) return usageError(io, kCommand, L"needs one package file");
  const std::wstring& file = options.positional[0];

  std::wstring installRoot;
  if (!delivery::checkReadable(file, error) ||
      !delivery::resolveInstallRoot(options.value(L"--install-root"), installRoot, error)) {
    io.errLine(std::wstring(L"skerry-machine deliver: ") + error);
    return kExitFailed;
  }
  const std::wstring target = delivery::underInstallRoot(installRoot, delivery.target);
  DWORD code = delivery::placePackage(file, target);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot place " + file + L" as " + target, code);
  // With --ext, the flag set is NewFwPackage_Ext instead of the Delivery's flag, in the same key.
  const std::wstring flag = options.has(L"--ext") ? L"NewFwPackage_Ext" : delivery.flag;
  code = delivery::setFlag(delivery.key, flag, 1);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot set \"" + flag + L"\"", code);
  // Printed only after both the copy and the flag write succeeded.
  io.outLine(L"Delivered " + target + L"; \"" + flag + L"\" = 1");
  return kExitOk;
}

int runFirmware(const std::vector<std::wstring>& args, Output& io) {
  // Firmware goes to kFwPackageFile in the firmware-update driver's key and may take --ext.
  return deliver(args, io, {kFwPackageFile, delivery_keys::kFirmwareDriver, L"NewFwPackage"}, true);
}

int runConfig(const std::vector<std::wstring>& args, Output& io) {
  // The SAR configuration goes to kSarPackageFile in the SAR configuration driver's key, without
  // --ext.
  return deliver(args, io, {kSarPackageFile, delivery_keys::kSarConfigDriver, L"Config_Inst"}, false);
}

int run(const std::vector<std::wstring>& args, Output& io) {
  return dispatch(kCommand, {{L"firmware", runFirmware}, {L"config", runConfig}}, args, io, printHelp);
}

const SubcommandRegistration kRegistration({kCommand, "deliver a firmware or configuration package", run});

}  // namespace

}  // namespace skerry::machine::facts
