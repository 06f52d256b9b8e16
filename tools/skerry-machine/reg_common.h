#pragma once
// What the operations of "skerry-machine reg" share: key names as reg.exe takes them, its
// switch syntax and its messages.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/registry.h"
#include "tools/skerry-machine/subcommand.h"

namespace skerry::machine::reg {

// "HKLM\SOFTWARE\Foo" or "HKEY_LOCAL_MACHINE\SOFTWARE\Foo"; the root in either form and any
// case. The path keeps the caller's spelling, as reg.exe echoes it.
struct KeyName {
  os::RegRoot root = os::RegRoot::LocalMachine;
  std::wstring path;  // no leading or trailing backslash; empty for the root itself

  std::wstring full() const;  // "HKEY_LOCAL_MACHINE\SOFTWARE\Foo"
  KeyName child(const std::wstring& name) const;
};
// false for an unknown root, a remote key ("\\PC\HKLM\...") or a malformed path.
bool parseKeyName(const std::wstring& text, KeyName& out);

// Switches are "/name" or "-name", any case. Only a known switch counts as one, so a host
// path such as "/tmp/a.reg" stays an ordinary argument.
struct SwitchSpec {
  const wchar_t* name;  // lower case, without the leading '/'
  bool takesValue;
};
struct ParsedArgs {
  std::vector<std::wstring> positional;
  std::map<std::wstring, std::wstring> switches;  // present switches; value or ""
  bool has(const wchar_t* name) const { return switches.count(name) != 0; }
  std::wstring value(const wchar_t* name) const;
};
// false on a repeated switch or a switch missing its value. "/reg:32" and "/reg:64" are
// accepted everywhere and mean nothing on the host (it has one registry view).
bool parseArgs(const std::vector<std::wstring>& args, const std::vector<SwitchSpec>& specs,
               ParsedArgs& out);

// The messages; each returns the exit code to use. `operation` is "QUERY", "ADD"...
int reportInvalidSyntax(Output& io, const wchar_t* operation);
int reportInvalidKeyName(Output& io, const wchar_t* operation);
int reportNotFound(Output& io);
int reportFailure(Output& io, DWORD code);  // "ERROR: " and the system's text for the code
int reportSuccess(Output& io);

int runQuery(const std::vector<std::wstring>& args, Output& io);
int runAdd(const std::vector<std::wstring>& args, Output& io);
int runDelete(const std::vector<std::wstring>& args, Output& io);
int runExport(const std::vector<std::wstring>& args, Output& io);
int runImport(const std::vector<std::wstring>& args, Output& io);

void printQueryHelp(Output& io);
void printAddHelp(Output& io);
void printDeleteHelp(Output& io);
void printExportHelp(Output& io);
void printImportHelp(Output& io);

}  // namespace skerry::machine::reg
