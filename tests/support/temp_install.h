#pragma once
// A temporary install: a program folder holding copies of the built programs and libraries
// under a fresh install root inside the machine root, so each test has its own install root
// and its own logs.
//
//   <machine root>/drive_c/Program Files/Skerry/<instance>/bin/<programs and libraries>
//   install root (two levels above a program) = "...\Skerry\<instance>\" (with the backslash)
#include <string>
#include <vector>

#include "tests/support/machine_root.h"

namespace skerry::test {

// The folder the build puts programs and libraries into.
std::string buildBinDir();
// The host path of a built program or library, e.g. builtBinary("skerry-machine").
std::string builtBinary(const std::string& name);

// Ends the process of an installed service, whatever state its test left it in, so that no
// service process outlives the test. Nothing happens when the service is not installed or runs
// no process.
void terminateServiceProcess(const wchar_t* serviceName);

class TempInstall {
 public:
  // Copies the named built files (all of bin/ when the list is empty) into a new program folder.
  TempInstall(const TempMachineRoot& machine, const std::vector<std::string>& files = {});

  const std::string& programDirHost() const { return programDirHost_; }
  const std::wstring& programDir() const { return programDir_; }      // "C:\...\bin"
  const std::wstring& installRoot() const { return installRoot_; }    // "C:\...\", trailing "\"
  std::string installRootHost() const;
  // Host path of a file in the program folder.
  std::string programHost(const std::string& name) const;

 private:
  std::string programDirHost_;
  std::wstring programDir_;
  std::wstring installRoot_;
};

}  // namespace skerry::test
