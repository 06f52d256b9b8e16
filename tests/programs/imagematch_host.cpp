// Test helper: a stand-in for the service. It loads ImageMatchLib.so from its own program
// folder (as the service loads the library from its folder), calls the exports the way the
// service does and runs the steps of its command line in order, writing one line per step to
// the file argv[1]. "@null" passes a null pointer.
//
//   load                                  "load <error code>"
//   free                                  "free"
//   InitParameter TEXT                    "InitParameter <result>"
//   IsFwUpdateCheck @null|@record FLAG    "IsFwUpdateCheck <0|1>"
//   esimDisableCheck SKU MCCMNC CUR SLOT  "esimDisableCheck <result>"
//   SarSwitchCheck MCC TYPE OFFSET FLAG   "SarSwitchCheck <result> <type|-> <offset|->"
//   HPUEFunctionCorrection MCC @array|@null @count|@null
//                                         "HPUEFunctionCorrection <result> <count|-> <slot 0..9|->"
//   mapped                                "mapped <0|1>": is the library mapped in this process
//   logfds                                "logfds <n>": open descriptors on ImageMatchLib.log
//
// Exit code 0 when every step ran, 2 for a bad command line, 3 when an export is missing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/fw_update_info.h"
#include "os/library.h"

namespace {

constexpr const char* kNull = "@null";
constexpr int kUntouched = -7;  // what output slots hold before a call

std::wstring libraryPath() {
  std::wstring self = os::currentExecutablePath();
  const std::size_t slash = self.find_last_of(L"\\/");
  return self.substr(0, slash + 1) + L"ImageMatchLib.so";
}

const char* textArg(const std::string& arg) { return arg == kNull ? nullptr : arg.c_str(); }

std::optional<int> intArg(const std::string& arg) {
  if (arg == kNull) return std::nullopt;
  return std::atoi(arg.c_str());
}

bool libraryMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("ImageMatchLib.so") != std::string::npos) return true;
  return false;
}

int logDescriptors() {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
    if (!linkError && target.size() >= 17 && target.compare(target.size() - 17, 17, "ImageMatchLib.log") == 0)
      ++count;
  }
  return count;
}

template <typename Fn>
Fn resolve(const os::Library& library, const char* name) {
  Fn fn = library.resolveAs<Fn>(name);
  if (!fn) std::exit(3);
  return fn;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ofstream out(argv[1], std::ios::trunc);
  std::vector<std::string> args(argv + 2, argv + argc);
  os::Library library;
  std::size_t i = 0;
  auto need = [&](std::size_t count) {
    if (i + count > args.size()) std::exit(2);
  };
  while (i < args.size()) {
    const std::string step = args[i++];
    std::ostringstream line;
    line << step;
    if (step == "load") {
      line << ' ' << os::Library::load(libraryPath(), library);
    } else if (step == "free") {
      library.free();
    } else if (step == "InitParameter") {
      need(1);
      auto fn = resolve<int (*)(const char*)>(library, "InitParameter");
      line << ' ' << fn(textArg(args[i++]));
    } else if (step == "IsFwUpdateCheck") {
      need(2);
      auto fn = resolve<bool (*)(const FwUpdateInfo*, int*)>(library, "IsFwUpdateCheck");
      FwUpdateInfo record{};
      record.FwUpdateMode = FwUpdateMode::FwNone;
      record.SarAntUpdateMode = SarAntUpdateMode::SarAntNone;
      const bool withRecord = args[i++] != kNull;
      std::optional<int> flag = intArg(args[i++]);
      int flagValue = flag.value_or(0);
      line << ' ' << (fn(withRecord ? &record : nullptr, flag ? &flagValue : nullptr) ? 1 : 0);
    } else if (step == "esimDisableCheck") {
      need(4);
      auto fn = resolve<std::uint32_t (*)(const char*, const char*, std::uint32_t, std::uint32_t)>(
          library, "esimDisableCheck");
      const std::string sku = args[i++];
      const std::string mccmnc = args[i++];
      const auto current = static_cast<std::uint32_t>(std::strtoul(args[i++].c_str(), nullptr, 0));
      const auto slot = static_cast<std::uint32_t>(std::strtoul(args[i++].c_str(), nullptr, 0));
      line << ' ' << fn(textArg(sku), textArg(mccmnc), current, slot);
    } else if (step == "SarSwitchCheck") {
      need(4);
      auto fn = resolve<int (*)(const char*, int*, int*, int*)>(library, "SarSwitchCheck");
      const std::string mcc = args[i++];
      std::optional<int> type = intArg(args[i++]);
      std::optional<int> offset = intArg(args[i++]);
      std::optional<int> flag = intArg(args[i++]);
      int result = fn(textArg(mcc), type ? &*type : nullptr, offset ? &*offset : nullptr, flag ? &*flag : nullptr);
      line << ' ' << result << ' ' << (type ? std::to_string(*type) : "-") << ' '
           << (offset ? std::to_string(*offset) : "-");
    } else if (step == "HPUEFunctionCorrection") {
      need(3);
      auto fn = resolve<int (*)(const char*, int*, int*)>(library, "HPUEFunctionCorrection");
      const std::string mcc = args[i++];
      const bool withArray = args[i++] != kNull;
      const bool withCount = args[i++] != kNull;
      int actions[10];
      for (int& slot : actions) slot = kUntouched;
      int count = kUntouched;
      int result = fn(textArg(mcc), withArray ? actions : nullptr, withCount ? &count : nullptr);
      line << ' ' << result << ' ' << (withCount ? std::to_string(count) : "-");
      for (int slot : actions) line << ' ' << (withArray ? std::to_string(slot) : "-");
    } else if (step == "mapped") {
      line << ' ' << (libraryMapped() ? 1 : 0);
    } else if (step == "logfds") {
      line << ' ' << logDescriptors();
    } else {
      return 2;
    }
    out << line.str() << '\n';
    out.flush();
  }
  return 0;
}
