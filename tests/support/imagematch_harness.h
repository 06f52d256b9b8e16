#pragma once
// Runs the built ImageMatchLib the way the service does: from a temporary install (its
// program folder holds the library and a small host program, its install root the
// "FwSwitchBin" folders), one host process per run, so every run starts from a fresh load.
#include <optional>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "tests/support/machine_root.h"
#include "tests/support/temp_install.h"

namespace skerry::test::imagematch {

inline constexpr const char* kNull = "@null";

struct HostRun {
  DWORD exitCode = 0;
  // One entry per step: the words of its result line.
  std::vector<std::vector<std::string>> steps;
};

class LibraryInstall {
 public:
  // Extra built programs (e.g. a tool stub) may be copied into the program folder too.
  explicit LibraryInstall(const TempMachineRoot& machine, const std::vector<std::string>& extraFiles = {});

  const TempInstall& install() const { return install_; }
  std::string installRootHost() const { return install_.installRootHost(); }
  std::string sarAntFolderHost() const;
  std::string flashFolderHost() const;
  std::string logHost() const;
  std::string logText() const;

  // Writes a file into "FwSwitchBin\SarAntData".
  void putSarAntFile(const std::string& name, const std::string& content) const;

  // Runs the host program with the given steps (see tests/programs/imagematch_host.cpp).
  HostRun run(const std::vector<std::string>& steps) const;
  // Load, one call, free: the words of the call's result line after its name.
  std::vector<std::string> call(const std::vector<std::string>& step) const;

 private:
  TempInstall install_;
};

// HKEY_LOCAL_MACHINE values for fixtures.
void setHklmString(const std::string& keyPath, const std::string& valueName, const std::string& value);
void setHklmDword(const std::string& keyPath, const std::string& valueName, DWORD value);
std::optional<std::string> readHklmString(const std::string& keyPath, const std::string& valueName);

// The lines of a log text that contain the piece.
std::vector<std::string> linesWith(const std::string& text, const std::string& piece);
bool hasLine(const std::string& text, const std::string& piece);
// Whether the text has the shape: '#' stands for one decimal digit, every other character for
// itself.
bool matchesShape(const std::string& text, const std::string& shape);

}  // namespace skerry::test::imagematch
