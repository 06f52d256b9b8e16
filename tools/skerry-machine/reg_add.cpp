// REG ADD: creates the key (and its missing parents) and, with /v, /ve, /t or /d, sets one
// value. An existing value is overwritten without the question reg.exe would ask.
#include <optional>

#include "tools/skerry-machine/reg_common.h"
#include "tools/skerry-machine/reg_data.h"

namespace skerry::machine::reg {

// Only one key name is allowed, /v and /ve exclude each other, and switches unknown to parseArgs
// end up positional and fail the count check. /s is accepted only with one character and
// REG_MULTI_SZ, which depends on /t having been read first. With /ve, value("v") is empty, which
// names the default value. The data is converted before the key is created, so bad data creates
// nothing. /f is accepted and ignored.
int runAdd(const std::vector<std::wstring>& args, Output& io) {
  ParsedArgs parsed;
  if (!parseArgs(args,
                 {{L"v", true}, {L"ve", false}, {L"t", true}, {L"s", true}, {L"d", true},
                  {L"f", false}},
                 parsed) ||
      parsed.positional.size() != 1 || (parsed.has(L"v") && parsed.has(L"ve")))
    return reportInvalidSyntax(io, L"ADD");
  KeyName name;
  if (!parseKeyName(parsed.positional[0], name)) return reportInvalidKeyName(io, L"ADD");

  DWORD type = REG_SZ;
  if (parsed.has(L"t") && !parseTypeName(parsed.value(L"t"), type))
    return reportInvalidSyntax(io, L"ADD");
  std::optional<wchar_t> separator;
  if (parsed.has(L"s")) {
    const std::wstring sep = parsed.value(L"s");
    if (sep.size() != 1 || type != REG_MULTI_SZ) return reportInvalidSyntax(io, L"ADD");
    separator = sep[0];
  }
  // Without any of these, only the key is created. A missing /d gives dataFromText empty text.
  const bool setsValue =
      parsed.has(L"v") || parsed.has(L"ve") || parsed.has(L"t") || parsed.has(L"d");
  std::vector<std::uint8_t> data;
  if (setsValue) {
    auto bytes = dataFromText(type, parsed.value(L"d"), separator);
    if (!bytes) return reportInvalidSyntax(io, L"ADD");
    data = std::move(*bytes);
  }

  os::RegistryKey key;
  DWORD result = os::RegistryKey::create(name.root, name.path, os::KEY_ALL_ACCESS, key);
  if (result == ERROR_SUCCESS && setsValue)
    result = key.setValue(parsed.value(L"v"), type, data.data(), static_cast<DWORD>(data.size()));
  return result == ERROR_SUCCESS ? reportSuccess(io) : reportFailure(io, result);
}

}  // namespace skerry::machine::reg
