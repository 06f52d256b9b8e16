// REG QUERY: the layout of reg.exe. A blank line, the key's full name, one line per value
// ("    name    REG_TYPE    data"), a blank line after the values, then the full names of
// the sub-keys and a blank line. With /s every key below follows with its own values instead.
#include <string>
#include <vector>

#include "tools/skerry-machine/reg_common.h"
#include "tools/skerry-machine/reg_data.h"

namespace skerry::machine::reg {

namespace {

const std::wstring kIndent = L"    ";

void printValue(Output& io, const std::wstring& name, DWORD type,
                const std::vector<std::uint8_t>& data) {
  io.outLine(kIndent + (name.empty() ? L"(Default)" : name) + kIndent + typeName(type) + kIndent +
             queryText(type, data));
}

DWORD printKey(Output& io, const KeyName& name, bool recurse) {
  os::RegistryKey key;
  DWORD result = os::RegistryKey::open(name.root, name.path, os::KEY_READ, key);
  if (result != ERROR_SUCCESS) return result;
  std::vector<os::RegValue> values;
  std::vector<std::wstring> subKeys;
  result = key.enumValues(values);
  if (result == ERROR_SUCCESS) result = key.enumSubKeys(subKeys);
  if (result != ERROR_SUCCESS) return result;
  key.close();

  io.outLine(name.full());
  for (const os::RegValue& value : values) printValue(io, value.name, value.type, value.data);
  if (!values.empty()) io.outLine(L"");
  for (const std::wstring& subKey : subKeys) {
    if (recurse) {
      DWORD below = printKey(io, name.child(subKey), true);
      // A sub-key deleted while we walk is simply no longer there.
      if (below != ERROR_SUCCESS && below != ERROR_FILE_NOT_FOUND) return below;
    } else {
      io.outLine(name.child(subKey).full());
    }
  }
  if (!subKeys.empty() && !recurse) io.outLine(L"");
  return ERROR_SUCCESS;
}

// /v or /ve with /s: every key at or below `name` that holds the value.
DWORD searchValue(Output& io, const KeyName& name, const std::wstring& valueName, int& matches) {
  os::RegistryKey key;
  DWORD result = os::RegistryKey::open(name.root, name.path, os::KEY_READ, key);
  if (result != ERROR_SUCCESS) return result;
  DWORD type = REG_NONE, size = 0;
  if (key.queryValue(valueName, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<std::uint8_t> data(size);
    if (key.queryValue(valueName, &type, data.data(), &size) == ERROR_SUCCESS) {
      data.resize(size);
      io.outLine(name.full());
      printValue(io, valueName, type, data);
      io.outLine(L"");
      ++matches;
    }
  }
  std::vector<std::wstring> subKeys;
  result = key.enumSubKeys(subKeys);
  if (result != ERROR_SUCCESS) return result;
  key.close();
  for (const std::wstring& subKey : subKeys) {
    DWORD below = searchValue(io, name.child(subKey), valueName, matches);
    if (below != ERROR_SUCCESS && below != ERROR_FILE_NOT_FOUND) return below;
  }
  return ERROR_SUCCESS;
}

DWORD printOneValue(Output& io, const KeyName& name, const std::wstring& valueName,
                    bool isDefault) {
  os::RegistryKey key;
  DWORD result = os::RegistryKey::open(name.root, name.path, os::KEY_READ, key);
  if (result != ERROR_SUCCESS) return result;
  DWORD type = REG_NONE, size = 0;
  result = key.queryValue(valueName, &type, nullptr, &size);
  std::vector<std::uint8_t> data(size);
  if (result == ERROR_SUCCESS) result = key.queryValue(valueName, &type, data.data(), &size);
  if (result == ERROR_FILE_NOT_FOUND && isDefault) {
    // reg.exe shows a default value that was never set this way.
    io.outLine(L"");
    io.outLine(name.full());
    io.outLine(kIndent + L"(Default)" + kIndent + L"REG_SZ" + kIndent + L"(value not set)");
    io.outLine(L"");
    return ERROR_SUCCESS;
  }
  if (result != ERROR_SUCCESS) return result;
  data.resize(size);
  io.outLine(L"");
  io.outLine(name.full());
  printValue(io, valueName, type, data);
  io.outLine(L"");
  return ERROR_SUCCESS;
}

}  // namespace

int runQuery(const std::vector<std::wstring>& args, Output& io) {
  ParsedArgs parsed;
  if (!parseArgs(args, {{L"v", true}, {L"ve", false}, {L"s", false}}, parsed) ||
      parsed.positional.size() != 1 || (parsed.has(L"v") && parsed.has(L"ve")))
    return reportInvalidSyntax(io, L"QUERY");
  KeyName name;
  if (!parseKeyName(parsed.positional[0], name)) return reportInvalidKeyName(io, L"QUERY");

  const bool recurse = parsed.has(L"s");
  const bool oneValue = parsed.has(L"v") || parsed.has(L"ve");
  const std::wstring valueName = parsed.value(L"v");

  // A missing key or value gives the error alone, without the blank line of a result.
  DWORD result = ERROR_SUCCESS;
  {
    os::RegistryKey key;
    result = os::RegistryKey::open(name.root, name.path, os::KEY_READ, key);
    if (result != ERROR_SUCCESS) return reportFailure(io, result);
  }
  if (!(oneValue && !recurse)) io.outLine(L"");
  if (oneValue && recurse) {
    int matches = 0;
    result = searchValue(io, name, valueName, matches);
    if (result == ERROR_SUCCESS)
      io.outLine(L"End of search: " + std::to_wstring(matches) + L" match(es) found.");
  } else if (oneValue) {
    result = printOneValue(io, name, valueName, parsed.has(L"ve"));
  } else {
    result = printKey(io, name, recurse);
  }
  return result == ERROR_SUCCESS ? 0 : reportFailure(io, result);
}

}  // namespace skerry::machine::reg
