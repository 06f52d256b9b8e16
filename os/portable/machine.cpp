// The machine root and environment reads: plain C++ on every platform. Each backend adds
// only the write to the environment. On Windows the machine is real and the root names
// only where tests keep their own files.
#include <cstdlib>

#include "os/machine.h"

namespace os {

namespace {
constexpr const char* kDefaultMachineRoot = "/var/lib/skerry/machine";
}

std::string environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool hasEnvironmentVariable(const char* name) { return std::getenv(name) != nullptr; }

std::string machineRoot() {
  std::string root = environmentVariable("SKERRY_MACHINE_ROOT");
  if (root.empty()) root = kDefaultMachineRoot;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

void setMachineRoot(const std::string& root) {
  setEnvironmentVariable("SKERRY_MACHINE_ROOT", root.empty() ? nullptr : root.c_str());
}

}  // namespace os
