// Whether the modem's firmware supports the ISED TA-SAR switch, read from its version text
// "<family>. ... .<N>.<M>": the family names the module, N and M the firmware release.
#include <stdexcept>
#include <string>
#include <vector>

#include "service/worker/skerry_svc_work.h"
#include "service/worker/tracing.h"

namespace {

constexpr char kName[] = "SkerrySvcWork::CheckIfModemSupportsIsedByFW";
constexpr int kUnknown = 2;

// Empty parts are kept. For example, "a..b." splits into "a", "", "b" and "".
std::vector<std::string> splitAtDots(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// A release number read as std::stoi reads it (leading digits count, "19_x" is 19).
bool readNumber(const std::string& component, int& out) {
  try {
    out = std::stoi(component);
    return true;
  } catch (const std::invalid_argument&) {
    WriteTraceLine("SkerrySvcWork::CheckIfModemSupportsIsedByFW : %s Invalid argument: %s, return %d\n", kName,
                   component.c_str(), kUnknown);
  } catch (const std::out_of_range&) {
    WriteTraceLine("SkerrySvcWork::CheckIfModemSupportsIsedByFW : %s Out of range: %s, return %d\n", kName,
                   component.c_str(), kUnknown);
  }
  return false;
}

// Example for a family containing "81600": N 23 with M 18 gives 1, and with M 19 gives 0. N 24
// gives 1, and N 26 gives 0. For "11600", N 22 gives 1, and N 24 gives 0. Any other family gives
// 2.
int classify(const std::string& family, int n, int m) {
  if (family.size() >= 5 && family.find("81600") != std::string::npos) {
    if (n == 23) return m >= 19 ? 0 : 1;
    return n <= 25 ? 1 : 0;
  }
  if (family.find("11600") != std::string::npos) {
    if (n == 23) return m >= 19 ? 0 : 1;
    return n < 23 ? 1 : 0;
  }
  return kUnknown;
}

}  // namespace

int SkerrySvcWork::CheckIfModemSupportsIsedByFW(const char* modemVersion) {
  const std::string version = modemVersion ? modemVersion : "";
  int result = kUnknown;
  const std::vector<std::string> parts = splitAtDots(version);
  // At least three parts are needed, so "X.1.2" is read but "1.2" is not. A version with fewer
  // parts skips straight to the trace with 2.
  if (!version.empty() && parts.size() >= 3) {
    int n = 0;
    int m = 0;
    // N is the second-to-last part and M is the last. If either is not a number, 2 is returned at
    // once, without the final trace line.
    if (!readNumber(parts[parts.size() - 2], n) || !readNumber(parts.back(), m)) return kUnknown;
    result = classify(parts.front(), n, m);
  }
  WriteTraceLine("SkerrySvcWork::CheckIfModemSupportsIsedByFW : %s return %d\n", kName, result);
  return result;
}
