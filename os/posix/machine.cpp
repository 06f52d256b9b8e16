#include "os/machine.h"

#include <cstdlib>

namespace os {

namespace {
constexpr const char* kDefaultMachineRoot = "/var/lib/skerry/machine";
}

std::string environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool hasEnvironmentVariable(const char* name) { return std::getenv(name) != nullptr; }

void setEnvironmentVariable(const char* name, const char* value) {
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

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
