/*
 * Small helpers over environment lists held as "NAME=value" strings. Each helper matches entries
 * by the text before the first '=', compared exactly.
 */
#include "os/posix/environment_list.h"

#include <algorithm>

extern char** environ;

namespace os::detail {

// An entry without '=' is all name.
std::string variableName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

bool hasVariable(const std::vector<std::string>& environment, const std::string& name) {
  return std::any_of(environment.begin(), environment.end(),
                     [&](const std::string& entry) { return variableName(entry) == name; });
}

std::string variableValue(const std::vector<std::string>& environment, const std::string& name) {
  for (const auto& entry : environment)
    if (variableName(entry) == name) return entry.substr(std::min(entry.size(), name.size() + 1));
  return {};
}

// Only the first entry with that name is replaced, and any later duplicates stay.
void putVariable(std::vector<std::string>& environment, const std::string& entry) {
  const std::string name = variableName(entry);
  for (auto& existing : environment) {
    if (variableName(existing) == name) {
      existing = entry;
      return;
    }
  }
  environment.push_back(entry);
}

void setVariable(std::vector<std::string>& environment, const std::string& name,
                 const std::string& value) {
  putVariable(environment, name + "=" + value);
}

void removeVariable(std::vector<std::string>& environment, const std::string& name) {
  // Unlike putVariable, this removes every entry with that name.
  std::erase_if(environment, [&](const std::string& entry) { return variableName(entry) == name; });
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> environment;
  // A null environ gives an empty list.
  for (char** entry = environ; entry && *entry; ++entry) environment.emplace_back(*entry);
  return environment;
}

}  // namespace os::detail
