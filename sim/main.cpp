// skerry-modem-sim [--stdout FILE] [--stderr FILE] run --scenario FILE | ctl <command> ...
// The simulated modem as a program: `run` offers it on a pseudo-terminal and registers it in
// the machine root until `ctl stop`; `ctl` drives the running one.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "os/event.h"
#include "os/console_control.h"
#include "sim/control.h"
#include "sim/modem_simulator.h"
#include "sim/scenario.h"
#include "sim/vendor/vendor_model.h"

namespace {

// What `ctl stop` and a termination request both set. Never freed: the os layer's console
// thread may call the handler up to the end of the process.
os::Event& stopRequested() {
  // The object lives on the heap behind a static pointer, so no destructor runs at exit. The
  // function-local static creates it on the first call only.
  static os::Event* const event = new os::Event(os::Event::create(true));
  return *event;
}

// Ctrl+C and a termination request (SIGTERM, SIGHUP) end the run as `ctl stop` would, so the
// modem leaves the machine; Ctrl+Break keeps its default.
BOOL onConsoleEvent(DWORD controlType) {
  // Only Ctrl+C and close events are taken. Returning 0 passes the others on to the next handler,
  // and returning 1 marks the event handled.
  if (controlType != os::CTRL_C_EVENT && controlType != os::CTRL_CLOSE_EVENT) return 0;
  stopRequested().set();
  return 1;
}

const char* kUsage =
    "Usage: skerry-modem-sim [--stdout FILE] [--stderr FILE] <command> [arguments]\n"
    "  run [--scenario FILE]   run the simulated modem until `ctl stop`\n"
    "  ctl <command> ...       drive the running simulator (ctl --help lists the commands)\n"
    "  --stdout FILE           write the output to FILE instead of standard output\n"
    "  --stderr FILE           write the error messages to FILE instead of standard error\n"
    "The machine root is $SKERRY_MACHINE_ROOT.\n";

const char* kRunUsage =
    "Usage: skerry-modem-sim run [--scenario FILE]\n"
    "Offers the simulated modem on a new pseudo-terminal, adds its MBIM control interface and\n"
    "its net adapter to the machine root's devices and answers until `skerry-modem-sim ctl stop`.\n"
    "The scenario file (INI-like, see docs/modem-simulator.md) sets the initial state.\n"
    "Prints \"node: <path>\" once the modem is ready.\n";

// Where output and error messages go; main points these at the --stdout and --stderr files when
// given.
struct Streams {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Exit codes: 0 after a normal stop or --help, 2 for bad arguments or a bad scenario, 1 when the
// modem or the control server cannot start.
int run(const std::vector<std::string>& args, Streams& io) {
  std::string scenario;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help") {
      std::fputs(kRunUsage, io.out);
      return 0;
    }
    // --scenario given as the last argument has no value and falls into the error branch.
    if (args[i] == "--scenario" && i + 1 < args.size()) {
      scenario = args[++i];
    } else {
      std::fprintf(io.err, "skerry-modem-sim run: unexpected argument %s\n", args[i].c_str());
      std::fputs(kRunUsage, io.err);
      return 2;
    }
  }
  // Without a scenario file the defaults are used unchanged.
  sim::ModemState state = sim::ModemState::defaults();
  if (!scenario.empty()) {
    std::string error;
    if (!sim::applyScenarioFile(scenario, state, error)) {
      std::fprintf(io.err, "skerry-modem-sim run: %s: %s\n", scenario.c_str(), error.c_str());
      return 2;
    }
  }
  // The vendor device services (AT tunnel, NVM records, ...) and their scenario keys.
  auto vendor = std::make_shared<sim::vendor::VendorModel>();
  {
    std::string error;
    // Runs even without a scenario file; its error message then shows an empty file name.
    if (!vendor->applyExtras(state.extras, error)) {
      std::fprintf(io.err, "skerry-modem-sim run: %s: %s\n", scenario.c_str(), error.c_str());
      return 2;
    }
  }
  sim::ModemSimulator modem;
  // Installed before start, so the vendor handlers are in the table before the reader thread can
  // take the first command.
  sim::vendor::installVendorServices(modem, vendor);
  DWORD rc = modem.start(state);
  if (rc != ERROR_SUCCESS) {
    std::fprintf(io.err, "skerry-modem-sim run: cannot start the modem (error %lu)\n", static_cast<unsigned long>(rc));
    return 1;
  }
  // The console handler is installed only once the modem is up; the earlier failure paths return
  // without it.
  os::SetConsoleCtrlHandler(onConsoleEvent, 1);
  sim::ControlServer control;
  rc = control.start(modem, stopRequested(), vendor);
  if (rc != ERROR_SUCCESS) {
    std::fprintf(io.err, "skerry-modem-sim run: cannot serve the control pipe (error %lu)\n",
                 static_cast<unsigned long>(rc));
    // Stopping the modem removes the interfaces it registered, so a failed run leaves nothing in
    // the machine root.
    modem.stop();
    return 1;
  }
  // Printed only after both the modem and the control pipe are up, so whoever waits for this line
  // can use ctl at once.
  std::fprintf(io.out, "node: %s\n", modem.nodePath().c_str());
  std::fflush(io.out);
  // Blocks until ctl stop or a console event sets the event. The control server stops before the
  // modem, so no control command reaches a stopping modem.
  stopRequested().wait(INFINITE);
  control.stop();
  modem.stop();
  std::fputs("stopped\n", io.out);
  return 0;
}

// No arguments print the usage to the error stream with exit code 2, while --help prints it to
// output with 0. Otherwise the simulator's own exit code is passed through, and its text goes to
// output only when that code is 0.
int ctl(const std::vector<std::string>& args, Streams& io) {
  if (args.empty() || args[0] == "--help") {
    std::fputs(sim::controlUsage().c_str(), args.empty() ? io.err : io.out);
    return args.empty() ? 2 : 0;
  }
  sim::ControlResult result;
  const DWORD rc = sim::sendControl(args, result);
  if (rc == ERROR_FILE_NOT_FOUND) {
    std::fputs("skerry-modem-sim ctl: no simulator runs in this machine root\n", io.err);
    return 1;
  }
  if (rc != ERROR_SUCCESS) {
    std::fprintf(io.err, "skerry-modem-sim ctl: the simulator did not answer (error %lu)\n",
                 static_cast<unsigned long>(rc));
    return 1;
  }
  std::fputs(result.text.c_str(), result.exitCode == 0 ? io.out : io.err);
  return result.exitCode;
}

}  // namespace

// Leading --stdout and --stderr pairs are taken in any order; a repeated option closes the file
// opened earlier and opens the new one. Files are opened in binary mode and truncated.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Streams io;
  std::FILE* outFile = nullptr;
  std::FILE* errFile = nullptr;
  std::size_t i = 0;
  while (i < args.size() && (args[i] == "--stdout" || args[i] == "--stderr")) {
    // An option without a file name: the usage goes to the real standard error, since no
    // redirection is in place yet.
    if (i + 1 >= args.size()) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    std::FILE*& target = args[i] == "--stdout" ? outFile : errFile;
    if (target) std::fclose(target);
    target = std::fopen(args[i + 1].c_str(), "wb");
    if (!target) {
      std::fprintf(stderr, "skerry-modem-sim: cannot write %s\n", args[i + 1].c_str());
      return 2;
    }
    i += 2;
  }
  if (outFile) io.out = outFile;
  if (errFile) io.err = errFile;
  // Stays 2 when the command is missing or unknown.
  int code = 2;
  if (i >= args.size()) {
    std::fputs(kUsage, io.err);
  } else if (args[i] == "--help" || args[i] == "help") {
    std::fputs(kUsage, io.out);
    code = 0;
  } else {
    // The subcommand's own arguments: everything after its name.
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
    if (args[i] == "run") {
      code = run(rest, io);
    } else if (args[i] == "ctl") {
      code = ctl(rest, io);
    } else {
      std::fprintf(io.err, "skerry-modem-sim: unknown command %s\n", args[i].c_str());
      std::fputs(kUsage, io.err);
    }
  }
  if (outFile) std::fclose(outFile);
  if (errFile) std::fclose(errFile);
  return code;
}
