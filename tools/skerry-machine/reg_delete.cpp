// REG DELETE: a whole key with everything below it, one value (/v, /ve) or all values of the
// key (/va). Nothing is asked first.
#include "tools/skerry-machine/reg_common.h"

namespace skerry::machine::reg {

int runDelete(const std::vector<std::wstring>& args, Output& io) {
  ParsedArgs parsed;
  if (!parseArgs(args, {{L"v", true}, {L"ve", false}, {L"va", false}, {L"f", false}}, parsed) ||
      parsed.positional.size() != 1 ||
      (parsed.has(L"v") + parsed.has(L"ve") + parsed.has(L"va")) > 1)
    return reportInvalidSyntax(io, L"DELETE");
  KeyName name;
  if (!parseKeyName(parsed.positional[0], name)) return reportInvalidKeyName(io, L"DELETE");

  if (!parsed.has(L"v") && !parsed.has(L"ve") && !parsed.has(L"va")) {
    if (name.path.empty()) return reportInvalidKeyName(io, L"DELETE");  // a root key stays
    DWORD result = os::RegistryKey::deleteTree(name.root, name.path);
    return result == ERROR_SUCCESS ? reportSuccess(io) : reportFailure(io, result);
  }

  os::RegistryKey key;
  DWORD result = os::RegistryKey::open(name.root, name.path, os::KEY_ALL_ACCESS, key);
  if (result != ERROR_SUCCESS) return reportFailure(io, result);
  if (parsed.has(L"va")) {
    std::vector<os::RegValue> values;
    result = key.enumValues(values);
    for (std::size_t i = 0; result == ERROR_SUCCESS && i < values.size(); ++i) {
      result = key.deleteValue(values[i].name);
      if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;  // someone else was quicker
    }
  } else {
    result = key.deleteValue(parsed.value(L"v"));
  }
  return result == ERROR_SUCCESS ? reportSuccess(io) : reportFailure(io, result);
}

}  // namespace skerry::machine::reg
