#pragma once
// What the echo_args helper program recorded: its arguments and a few named values.
#include <map>
#include <string>
#include <vector>

#include "tests/support/machine_root.h"

namespace skerry::test {

struct EchoOutput {
  std::vector<std::string> arguments;
  std::map<std::string, std::string> values;  // environment variables and "cwd"
};

inline EchoOutput readEchoOutput(const std::string& hostFile) {
  EchoOutput output;
  const std::string records = readTextFile(hostFile);
  std::size_t at = 0;
  while (at < records.size()) {
    std::size_t keyEnd = records.find('\0', at);
    if (keyEnd == std::string::npos) break;
    std::size_t valueEnd = records.find('\0', keyEnd + 1);
    if (valueEnd == std::string::npos) break;
    std::string key = records.substr(at, keyEnd - at);
    std::string value = records.substr(keyEnd + 1, valueEnd - keyEnd - 1);
    if (key == "arg")
      output.arguments.push_back(value);
    else
      output.values[key] = value;
    at = valueEnd + 1;
  }
  return output;
}

}  // namespace skerry::test
