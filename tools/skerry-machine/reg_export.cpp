// REG EXPORT: the key and everything below it as a registry script, UTF-16LE with a
// byte-order mark and CRLF line ends like reg.exe writes it. An existing file is replaced
// (reg.exe would ask unless /y); the file appears whole or not at all.
#include "os/file.h"
#include "tools/skerry-machine/reg_common.h"
#include "tools/skerry-machine/reg_file.h"

namespace skerry::machine::reg {

namespace {

DWORD collect(const KeyName& name, std::vector<ExportedKey>& keys) {
  os::RegistryKey key;
  DWORD result = os::RegistryKey::open(name.root, name.path, os::KEY_READ, key);
  if (result != ERROR_SUCCESS) return result;
  ExportedKey exported{name.full(), {}};
  std::vector<std::wstring> subKeys;
  result = key.enumValues(exported.values);
  if (result == ERROR_SUCCESS) result = key.enumSubKeys(subKeys);
  if (result != ERROR_SUCCESS) return result;
  key.close();
  keys.push_back(std::move(exported));
  for (const std::wstring& subKey : subKeys) {
    DWORD below = collect(name.child(subKey), keys);
    if (below != ERROR_SUCCESS && below != ERROR_FILE_NOT_FOUND) return below;
  }
  return ERROR_SUCCESS;
}

}  // namespace

int runExport(const std::vector<std::wstring>& args, Output& io) {
  ParsedArgs parsed;
  if (!parseArgs(args, {{L"y", false}}, parsed) || parsed.positional.size() != 2)
    return reportInvalidSyntax(io, L"EXPORT");
  KeyName name;
  if (!parseKeyName(parsed.positional[0], name)) return reportInvalidKeyName(io, L"EXPORT");

  std::vector<ExportedKey> keys;
  DWORD result = collect(name, keys);
  if (result != ERROR_SUCCESS) return reportFailure(io, result);
  result = os::replaceFileAtomically(parsed.positional[1], utf16leWithBom(regFileText(keys)));
  if (result != ERROR_SUCCESS) {
    io.errLine(L"ERROR: Error opening the file. There may be a disk or file system error.");
    return 1;
  }
  return reportSuccess(io);
}

}  // namespace skerry::machine::reg
