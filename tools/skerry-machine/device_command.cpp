// "skerry-machine device": the device interfaces of the machine, with their devices' state.
#include <cwctype>
#include <string>
#include <vector>

#include "os/device.h"
#include "tools/skerry-machine/fact_command_util.h"

namespace skerry::machine::facts {

namespace {

// Prefix of usage and failure messages and the registered subcommand name.
constexpr const char* kCommand = "device";

void printHelp(Output& io) {
  io.out(
      L"Usage: skerry-machine device ACTION [options]\n"
      L"\n"
      L"The device interfaces of the machine. An interface belongs to a class (a GUID) and a\n"
      L"device (its instance ID); it is enabled, and programs see it arrive, while its device\n"
      L"is present and has no problem code.\n"
      L"\n"
      L"Actions:\n"
      L"  add --class GUID --instance ID [--path PATH] [--node NODE] [--driver-version V]\n"
      L"      [--problem CODE] [--absent]\n"
      L"        adds an interface, or replaces the one with the same path. The path defaults\n"
      L"        to \\\\?\\<instance ID with # for \\>#{guid}. NODE is the host file a program\n"
      L"        opens for it: /dev/pts/N, /dev/wwanNmbimN (and its siblings), /dev/cdc-wdmN,\n"
      L"        /dev/ttyUSBN, /dev/ttyACMN, or a path relative to the machine root\n"
      L"  remove (--path PATH | --instance ID) [--forget]\n"
      L"        the device is gone: its interfaces stay known as absent, or with --forget\n"
      L"        are removed altogether\n"
      L"  set-problem --instance ID --code CODE\n"
      L"        the device's problem code (CM_PROB_*, e.g. 43; 0 clears it)\n"
      L"  list [--class GUID]\n"
      L"        every interface, present or not\n"
      L"\n"
      L"Example:\n"
      L"  skerry-machine device add --class {0FBC87D3-225C-4DB1-B3B8-73C476638875} \\\n"
      L"      --instance USB\\VID_8087&PID_0B5D\\1 --node /dev/pts/3\n");
}

// A GUID that parses but is null is refused too, so a filter read through here is never null.
bool readClass(const Options& options, os::Guid& guid, std::wstring& error) {
  if (!os::parseGuid(options.value(L"--class"), guid) || guid.isNull()) {
    error = L"--class needs a GUID such as {0FBC87D3-225C-4DB1-B3B8-73C476638875}";
    return false;
  }
  return true;
}

// Accepts 0 to 0xFFFFFFFF, so the cast to DWORD keeps the value; for example "43" gives 43.
bool readProblem(const std::wstring& text, DWORD& code, std::wstring& error) {
  std::uint64_t value = 0;
  if (!parseUnsigned(text, 0xFFFFFFFFu, value)) {
    error = L"a problem code is a number, not \"" + text + L"\"";
    return false;
  }
  code = static_cast<DWORD>(value);
  return true;
}

int runAdd(const std::vector<std::wstring>& args, Output& io) {
  Options options;
  std::wstring error;
  if (!parseOptions(args,
                    {{L"--class", true}, {L"--instance", true}, {L"--path", true}, {L"--node", true},
                     {L"--driver-version", true}, {L"--problem", true}, {L"--absent", false}},
                    options, error))
    return usageError(io, kCommand, error);
  if (!options.positional.empty()) return usageError(io, kCommand, L"unexpected " + options.positional[0]);
  os::DeviceInterface device;
  if (!readClass(options, device.classGuid, error)) return usageError(io, kCommand, error);
  device.instanceId = options.value(L"--instance");
  if (!os::validDeviceInstanceId(device.instanceId))
    return usageError(io, kCommand, L"--instance needs a device instance ID (printable, no spaces or commas)");
  // Without --path, the path is derived from the instance and the class, so adding the same
  // instance and class twice yields the same path.
  device.path = options.has(L"--path") ? options.value(L"--path")
                                       : os::defaultInterfacePath(device.instanceId, device.classGuid);
  device.hostNode = narrow(options.value(L"--node"));
  // The node is validated only when --node is given. Without it, hostNode stays empty and runList
  // prints no Node line.
  if (options.has(L"--node") && !os::validDeviceHostNode(device.hostNode))
    return usageError(io, kCommand, L"--node \"" + options.value(L"--node") + L"\" is not a node a modem shows; see --help");
  device.driverVersion = options.value(L"--driver-version");
  // Present unless --absent is given, so a device added with --absent is known but not present.
  device.present = !options.has(L"--absent");
  if (options.has(L"--problem") && !readProblem(options.value(L"--problem"), device.problemCode, error))
    return usageError(io, kCommand, error);
  DWORD code = os::addDeviceInterface(device);
  // ERROR_INVALID_PARAMETER counts as bad input and is reported as a usage error; every other
  // failure is reported with its system code.
  if (code == ERROR_INVALID_PARAMETER)
    return usageError(io, kCommand, L"the path or the driver version holds control characters, or is too long");
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot add " + device.path, code);
  return kExitOk;
}

int runRemove(const std::vector<std::wstring>& args, Output& io) {
  Options options;
  std::wstring error;
  if (!parseOptions(args, {{L"--path", true}, {L"--instance", true}, {L"--forget", false}}, options, error))
    return usageError(io, kCommand, error);
  if (!options.positional.empty()) return usageError(io, kCommand, L"unexpected " + options.positional[0]);
  // Exactly one of the two is required: both given, or both missing, compare equal and are
  // refused.
  if (options.has(L"--path") == options.has(L"--instance"))
    return usageError(io, kCommand, L"remove needs either --path or --instance");
  const bool forget = options.has(L"--forget");
  if (options.has(L"--path")) {
    // With --path, that one interface is removed directly, without reading the list first.
    DWORD code = os::removeDeviceInterface(options.value(L"--path"), forget);
    if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot remove " + options.value(L"--path"), code);
    return kExitOk;
  }
  std::vector<os::DeviceInterface> interfaces;
  DWORD code = os::readDeviceInterfaces(interfaces);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot read the interfaces", code);
  const std::wstring instance = options.value(L"--instance");
  bool found = false;
  // Both instance IDs are upper-cased with towupper, so usb\vid_8087 matches USB\VID_8087. Every
  // interface of the instance is removed; the first failure returns at once, and interfaces
  // removed before it stay removed.
  for (const os::DeviceInterface& device : interfaces) {
    std::wstring held = device.instanceId, wanted = instance;
    for (wchar_t& c : held) c = static_cast<wchar_t>(std::towupper(c));
    for (wchar_t& c : wanted) c = static_cast<wchar_t>(std::towupper(c));
    if (held != wanted) continue;
    found = true;
    code = os::removeDeviceInterface(device.path, forget);
    if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot remove " + device.path, code);
  }
  // An instance with no interface is reported as a failure with ERROR_NOT_FOUND.
  if (!found) return failure(io, kCommand, L"cannot remove the interfaces of " + instance, ERROR_NOT_FOUND);
  return kExitOk;
}

int runSetProblem(const std::vector<std::wstring>& args, Output& io) {
  Options options;
  std::wstring error;
  DWORD problem = 0;
  if (!parseOptions(args, {{L"--instance", true}, {L"--code", true}}, options, error))
    return usageError(io, kCommand, error);
  if (!options.positional.empty()) return usageError(io, kCommand, L"unexpected " + options.positional[0]);
  // Both options must be present before the code is parsed; --code 0 is accepted like any other
  // number.
  if (!options.has(L"--instance") || !options.has(L"--code"))
    return usageError(io, kCommand, L"set-problem needs --instance and --code");
  if (!readProblem(options.value(L"--code"), problem, error)) return usageError(io, kCommand, error);
  DWORD code = os::setDeviceProblem(options.value(L"--instance"), problem);
  if (code != ERROR_SUCCESS)
    return failure(io, kCommand, L"cannot set the problem code of " + options.value(L"--instance"), code);
  return kExitOk;
}

int runList(const std::vector<std::wstring>& args, Output& io) {
  Options options;
  std::wstring error;
  if (!parseOptions(args, {{L"--class", true}}, options, error)) return usageError(io, kCommand, error);
  if (!options.positional.empty()) return usageError(io, kCommand, L"unexpected " + options.positional[0]);
  // Stays default-constructed, taken as null below, when --class is absent. With --class it is
  // never null, since readClass refuses the null GUID.
  os::Guid only;
  if (options.has(L"--class") && !readClass(options, only, error)) return usageError(io, kCommand, error);
  std::vector<os::DeviceInterface> interfaces;
  DWORD code = os::readDeviceInterfaces(interfaces);
  if (code != ERROR_SUCCESS) return failure(io, kCommand, L"cannot read the interfaces", code);
  bool first = true;
  for (const os::DeviceInterface& device : interfaces) {
    // A null filter lists every interface; otherwise only the interfaces of that class are listed.
    if (!only.isNull() && device.classGuid != only) continue;
    // A blank line separates entries, with none before the first.
    if (!first) io.outLine(L"");
    first = false;
    io.outLine(L"Interface:       " + device.path);
    io.outLine(L"  Class:         " + os::guidToWideString(device.classGuid));
    io.outLine(L"  Instance:      " + device.instanceId);
    io.outLine(L"  Present:       " + std::wstring(device.present ? L"yes" : L"no"));
    io.outLine(L"  Problem code:  " + std::to_wstring(device.problemCode));
    // Enabled is computed by DeviceInterface::enabled(), not printed from a stored field.
    io.outLine(L"  Enabled:       " + std::wstring(device.enabled() ? L"yes" : L"no"));
    if (!device.driverVersion.empty()) io.outLine(L"  Driver:        " + device.driverVersion);
    // The host node is stored as a narrow string and widened only for printing.
    if (!device.hostNode.empty()) io.outLine(L"  Node:          " + wide(device.hostNode));
  }
  return kExitOk;
}

int runDevice(const std::vector<std::wstring>& args, Output& io) {
  // Maps each action word to its handler; dispatch gets printHelp for the help text.
  return dispatch(kCommand,
                  {{L"add", runAdd}, {L"remove", runRemove}, {L"set-problem", runSetProblem},
                   {L"list", runList}},
                  args, io, printHelp);
}

const SubcommandRegistration registration(
    {"device", "device interfaces: add, remove, set-problem, list", runDevice});

}  // namespace

}  // namespace skerry::machine::facts
