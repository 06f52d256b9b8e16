// imagematch-check: asks ImageMatchLib "what would this PC flash with this package and this
// SIM?". It loads the library the way the service does (by full path, from its own folder
// unless --library names another file), resolves the exports, calls InitParameter as the
// service does after its start, then one IsFwUpdateCheck for the record read from a file or
// standard input, and prints the answer, the flash folder's files and the scatter decisions.
//
// The library derives its folders from the running program, so this program belongs in the
// install's program folder (next to the service): the packages, tables and the flash folder
// are those of that install.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/fw_update_info.h"
#include "common/text_conversion.h"
#include "os/file.h"
#include "os/library.h"
#include "tools/imagematch-check/record_reader.h"
#include "tools/imagematch-check/scatter_summary.h"

namespace {

constexpr const char* kHelp =
    "Usage: imagematch-check [options] [RECORD_FILE]\n"
    "\n"
    "Runs one flash decision of ImageMatchLib (IsFwUpdateCheck) for the FwUpdateInfo record\n"
    "in RECORD_FILE (standard input when it is missing or \"-\") and shows what the flash\n"
    "folder would hold.\n"
    "\n"
    "The record is one \"key=value\" line per field, named as the fields of FwUpdateInfo:\n"
    "  FwUpdateMode, SarAntUpdateMode, BiosSarUpdate, CurCarrierID, LockCarrierID, LockMode,\n"
    "  AutoMode (numbers); Regmcc, mcc, mnc, NextIccid, IMEINum, SkuGuid, Subsysid, TasVersion,\n"
    "  BodySarVersion, AP, Modem, OEM_OTA, OP_OTA, SarAnt (texts).\n"
    "Fields not given are 0 or empty; the modes default to -1 (branch skipped). Blank lines and\n"
    "lines starting with \"#\" are skipped. Mode codes: 1 update, 2 switch, 3 recovery,\n"
    "4 rollback, -1 none.\n"
    "\n"
    "The library takes its folders from this program's location: put imagematch-check in the\n"
    "install's program folder; the install root is the folder above it, the flash folder is\n"
    "<install root>\\FwSwitchBin\\FlashData.\n"
    "\n"
    "Options:\n"
    "  --library PATH        load this ImageMatchLib file instead of the one beside the program\n"
    "  --feature-flag N      pass N as the modem feature flag (default: a null pointer)\n"
    "  --no-init-parameter   do not call InitParameter before the decision\n"
    "  --show-record         print the record as it was read\n"
    "  --output FILE         write the report to FILE instead of standard output\n"
    "  --help                this text\n"
    "\n"
    "Output: \"result: 1\" (flash needed, flash folder ready) or \"result: 0\", the files of the\n"
    "flash folder, and one line per scatter partition: name, file, is_download.\n"
    "Exit code: 0 when the answer is 1, 1 when it is 0, 2 for a bad command line or record,\n"
    "3 when the library cannot be loaded or lacks an export.\n";

#ifdef _WIN32
constexpr const wchar_t* kLibraryFile = L"ImageMatchLib.dll";
#else
constexpr const wchar_t* kLibraryFile = L"ImageMatchLib.so";
#endif

using InitParameterFn = int (*)(const char*);
using IsFwUpdateCheckFn = bool (*)(const FwUpdateInfo*, int*);

std::wstring folderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring parentFolderOf(const std::wstring& folder) {
  std::wstring trimmed = folder;
  while (!trimmed.empty() && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
  return folderOf(trimmed);
}

// The files below the folder, relative, with "/" between levels, sorted.
void listFiles(const std::wstring& folder, const std::string& prefix, std::vector<std::string>& out) {
  std::vector<os::DirEntry> entries;
  if (os::listDirectory(folder, entries) != ERROR_SUCCESS) return;
  for (const os::DirEntry& entry : entries) {
    const std::string name = prefix + text::wideToUtf8(entry.name);
    if (entry.isDirectory)
      listFiles(folder + L"\\" + entry.name, name + "/", out);
    else
      out.push_back(name + " (" + std::to_string(entry.size) + " bytes)");
  }
  std::sort(out.begin(), out.end());
}

bool readNumberArgument(const char* text, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 0);
  if (!*text || *end) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring libraryPath;
  std::string recordPath;
  bool haveFlag = false;
  int featureFlag = 0;
  bool initParameter = true;
  bool showRecord = false;
  std::string outputPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (arg == "--library" && i + 1 < argc) {
      libraryPath = text::utf8ToWide(argv[++i]);
    } else if (arg == "--feature-flag" && i + 1 < argc) {
      if (!readNumberArgument(argv[++i], featureFlag)) {
        std::fprintf(stderr, "imagematch-check: --feature-flag needs a number\n");
        return 2;
      }
      haveFlag = true;
    } else if (arg == "--output" && i + 1 < argc) {
      outputPath = argv[++i];
    } else if (arg == "--no-init-parameter") {
      initParameter = false;
    } else if (arg == "--show-record") {
      showRecord = true;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      std::fprintf(stderr, "imagematch-check: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    } else if (recordPath.empty()) {
      recordPath = arg;
    } else {
      std::fprintf(stderr, "imagematch-check: one record file only (see --help)\n");
      return 2;
    }
  }

  FwUpdateInfo record = imagematch_check::emptyRecord();
  std::string error;
  bool read = false;
  if (recordPath.empty() || recordPath == "-") {
    read = imagematch_check::readRecord(std::cin, record, error);
  } else {
    std::ifstream file(os::hostPath(recordPath));
    if (!file) {
      std::fprintf(stderr, "imagematch-check: cannot read %s\n", recordPath.c_str());
      return 2;
    }
    read = imagematch_check::readRecord(file, record, error);
  }
  if (!read) {
    std::fprintf(stderr, "imagematch-check: %s\n", error.c_str());
    return 2;
  }
  std::ostringstream report;
  if (showRecord) report << imagematch_check::describeRecord(record);

  const std::wstring programFolder = folderOf(os::currentExecutablePath());
  if (libraryPath.empty()) libraryPath = programFolder + kLibraryFile;
  os::Library library;
  std::string message;
  if (os::Library::load(libraryPath, library, &message) != ERROR_SUCCESS) {
    std::fprintf(stderr, "imagematch-check: cannot load %s: %s\n", text::wideToUtf8(libraryPath).c_str(),
                 message.c_str());
    return 3;
  }
  auto initParameterFn = library.resolveAs<InitParameterFn>("InitParameter");
  auto isFwUpdateCheckFn = library.resolveAs<IsFwUpdateCheckFn>("IsFwUpdateCheck");
  if (!initParameterFn || !isFwUpdateCheckFn) {
    std::fprintf(stderr, "imagematch-check: %s lacks InitParameter or IsFwUpdateCheck\n",
                 text::wideToUtf8(libraryPath).c_str());
    return 3;
  }

  if (initParameter) report << "InitParameter: " << initParameterFn("") << '\n';
  const bool result = isFwUpdateCheckFn(&record, haveFlag ? &featureFlag : nullptr);
  library.free();

  const std::wstring flashFolder = parentFolderOf(programFolder) + L"FwSwitchBin\\FlashData";
  report << "result: " << (result ? 1 : 0) << '\n';
  report << "flash folder: " << text::wideToUtf8(flashFolder) << (os::directoryExists(flashFolder) ? "" : " (absent)")
         << '\n';
  std::vector<std::string> files;
  listFiles(flashFolder, "", files);
  report << "files: " << files.size() << '\n';
  for (const std::string& file : files) report << "  " << file << '\n';

  std::string scatter;
  if (os::readFile(flashFolder + L"\\scatter.xml", scatter) == ERROR_SUCCESS) {
    const auto decisions = imagematch_check::scatterDecisions(scatter);
    report << "scatter: " << decisions.size() << " partitions\n";
    for (const auto& decision : decisions)
      report << "  " << decision.name << " file=" << decision.fileName << " is_download=" << decision.isDownload
             << '\n';
  } else {
    report << "scatter: none\n";
  }

  if (outputPath.empty()) {
    std::fputs(report.str().c_str(), stdout);
  } else {
    std::ofstream out(os::hostPath(outputPath), std::ios::trunc);
    out << report.str();
    if (!out) {
      std::fprintf(stderr, "imagematch-check: cannot write %s\n", outputPath.c_str());
      return 2;
    }
  }
  return result ? 0 : 1;
}
