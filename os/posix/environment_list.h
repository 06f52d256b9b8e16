#pragma once
// Environment lists of "NAME=value" entries, as a program's start takes them.
#include <string>
#include <vector>

namespace os::detail {

std::string variableName(const std::string& entry);
bool hasVariable(const std::vector<std::string>& environment, const std::string& name);
// The value, empty when unset.
std::string variableValue(const std::vector<std::string>& environment, const std::string& name);
// Replaces the entry of that name in place, or appends it.
void putVariable(std::vector<std::string>& environment, const std::string& entry);
void setVariable(std::vector<std::string>& environment, const std::string& name,
                 const std::string& value);
void removeVariable(std::vector<std::string>& environment, const std::string& name);
// This process's environment as it stands.
std::vector<std::string> currentEnvironment();

}  // namespace os::detail
