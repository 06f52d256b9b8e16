// skerry-machine [--root DIR] [--stdout FILE] [--stderr FILE] <subcommand> [arguments...]
//
// The one command to look at and change a host machine root. Subcommands register
// themselves (subcommand.h); this file only reads the global options and dispatches.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "os/machine.h"
#include "tools/skerry-machine/subcommand.h"

namespace {

using skerry::machine::Output;

void printUsage(Output& io) {
  io.out(
      L"Usage: skerry-machine [--root DIR] [--stdout FILE] [--stderr FILE] <subcommand> "
      L"[arguments]\n"
      L"\n"
      L"Looks at and changes a host machine root: the folder that stands in for the Windows\n"
      L"machine around the product.\n"
      L"\n"
      L"Options:\n"
      L"  --root DIR      the machine root (default: $SKERRY_MACHINE_ROOT, else\n"
      L"                  /var/lib/skerry/machine); passed on to the processes it starts\n"
      L"  --stdout FILE   write the output to FILE instead of standard output\n"
      L"  --stderr FILE   write the error messages to FILE instead of standard error\n"
      L"                  (both for callers that start the tool without a shell)\n"
      L"  --help          this text; \"skerry-machine SUBCOMMAND --help\" for a subcommand\n"
      L"\n"
      L"Subcommands:\n");
  for (const auto& subcommand : skerry::machine::subcommands()) {
    std::wstring name = text::utf8ToWide(subcommand.name);
    // Pads names to 10 columns so the summaries line up. "pci" gets seven spaces, then the
    // separator space. A longer name is not cut and pushes its summary out of line.
    if (name.size() < 10) name.resize(10, L' ');
    io.out(L"  " + name + L" " + text::utf8ToWide(subcommand.summary) + L"\n");
  }
}

// Closes a redirect file on every return from main, including the early error returns after one
// file is opened.
struct FileCloser {
  std::FILE* file = nullptr;
  ~FileCloser() {
    if (file) std::fclose(file);
  }
};

}  // namespace

// Global options are read only before the subcommand name. The first argument that is neither a
// known option nor starts with "--" ends the scan, and everything after it goes to the subcommand
// untouched.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string root, stdoutPath, stderrPath;
  std::size_t next = 0;
  bool wantsHelp = false;
  // Errors found before redirection is set up, including failing to open the redirect files,
  // always go to the real standard error.
  Output console(stdout, stderr);
  for (; next < args.size(); ++next) {
    const std::string& arg = args[next];
    // A repeated --root, --stdout or --stderr just overwrites the earlier value.
    std::string* target = arg == "--root" ? &root : arg == "--stdout" ? &stdoutPath
                        : arg == "--stderr" ? &stderrPath : nullptr;
    if (target) {
      if (next + 1 >= args.size()) {
        console.errLine(L"skerry-machine: " + text::utf8ToWide(arg) + L" needs a value");
        return 2;
      }
      *target = args[++next];
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      wantsHelp = true;
      continue;
    }
    // A single-dash word other than "-h" ends the scan and is then looked up as a subcommand name.
    if (arg.rfind("--", 0) == 0) {
      console.errLine(L"skerry-machine: unknown option " + text::utf8ToWide(arg));
      return 2;
    }
    break;
  }

  FileCloser outFile, errFile;
  // "wb" truncates. If the --stderr file then fails to open, the --stdout file has already been
  // emptied.
  if (!stdoutPath.empty() && !(outFile.file = std::fopen(stdoutPath.c_str(), "wb"))) {
    console.errLine(L"skerry-machine: cannot write " + text::utf8ToWide(stdoutPath));
    return 2;
  }
  if (!stderrPath.empty() && !(errFile.file = std::fopen(stderrPath.c_str(), "wb"))) {
    console.errLine(L"skerry-machine: cannot write " + text::utf8ToWide(stderrPath));
    return 2;
  }
  Output io(outFile.file ? outFile.file : stdout, errFile.file ? errFile.file : stderr);

  if (!root.empty()) {
    std::error_code error;
    // Makes the root absolute against the current directory. If that fails, the text is used as
    // given.
    std::filesystem::path absolute = std::filesystem::absolute(root, error);
    os::setMachineRoot(error ? root : absolute.string());
  }

  // Help is handled after the root is set and wins over any subcommand: "--help pci" prints the
  // global usage and exits 0.
  if (wantsHelp) {
    printUsage(io);
    return 0;
  }
  // With no subcommand the usage goes to the output stream, but the exit code is 2.
  if (next >= args.size()) {
    printUsage(io);
    return 2;
  }
  const auto* subcommand = skerry::machine::findSubcommand(args[next]);
  if (!subcommand) {
    io.errLine(L"skerry-machine: unknown subcommand \"" + text::utf8ToWide(args[next]) +
               L"\"; see skerry-machine --help");
    return 2;
  }
  std::vector<std::wstring> rest;
  for (std::size_t i = next + 1; i < args.size(); ++i) rest.push_back(text::utf8ToWide(args[i]));
  return subcommand->run(rest, io);
}
