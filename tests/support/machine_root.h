#pragma once
// A temporary machine root per test: a fresh folder that this process (and every process it
// starts) uses as its machine, removed when the test ends.
#include <string>

namespace skerry::test {

class TempMachineRoot {
 public:
  TempMachineRoot();   // creates the folder and points SKERRY_MACHINE_ROOT at it
  ~TempMachineRoot();  // restores the previous root and removes the folder
  TempMachineRoot(const TempMachineRoot&) = delete;
  TempMachineRoot& operator=(const TempMachineRoot&) = delete;

  const std::string& path() const { return path_; }
  // <root>/<relative>, e.g. hostPath("drive_c/Factory_mode.log").
  std::string hostPath(const std::string& relative) const;

 private:
  std::string path_;
  std::string previous_;
};

// Writes a file (creating its folders) and reads one whole; for fixtures.
void writeTextFile(const std::string& hostPath, const std::string& content);
std::string readTextFile(const std::string& hostPath);

}  // namespace skerry::test
