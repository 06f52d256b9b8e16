// "skerry-machine reg": the registry of the machine root, with the syntax and the output of
// Windows' reg.exe for QUERY, ADD, DELETE, EXPORT and IMPORT.
//
// The tool never asks questions: where reg.exe would prompt before overwriting a value, a
// file or deleting a key, it goes ahead as if /f (or /y) had been given.
#include <string>
#include <vector>

#include "tools/skerry-machine/reg_common.h"

namespace skerry::machine::reg {

namespace {

void printRegHelp(Output& io) {
  io.out(
      L"REG Operation [Parameter List]\n"
      L"\n"
      L"  Operation  [ QUERY | ADD | DELETE | EXPORT | IMPORT ]\n"
      L"\n"
      L"Works on the registry store of the machine root (see skerry-machine --help).\n"
      L"Runs without prompts: /f (and /y for EXPORT) is always assumed.\n"
      L"\n"
      L"Return code: 0 - successful, 1 - failed.\n"
      L"\n"
      L"For help on one operation:  REG Operation /?\n"
      L"Examples:\n"
      L"  REG QUERY /?\n"
      L"  REG ADD /?\n");
}

// Pairs each operation with its own help text, which is printed for "REG OP /?".
struct Operation {
  const wchar_t* name;
  int (*run)(const std::vector<std::wstring>&, Output&);
  void (*help)(Output&);
};

// The names are upper case because runReg upper-cases the word it looks up.
constexpr Operation kOperations[] = {
    {L"QUERY", runQuery, printQueryHelp},   {L"ADD", runAdd, printAddHelp},
    {L"DELETE", runDelete, printDeleteHelp}, {L"EXPORT", runExport, printExportHelp},
    {L"IMPORT", runImport, printImportHelp},
};

int runReg(const std::vector<std::wstring>& args, Output& io) {
  // Uses reg.exe's wording for a missing operation and returns 1, its failure code.
  if (args.empty()) {
    io.errLine(L"ERROR: Invalid syntax.");
    io.errLine(L"Type \"REG /?\" for usage.");
    return 1;
  }
  if (isHelpRequest(args[0])) {
    printRegHelp(io);
    return 0;
  }
  std::wstring name = args[0];
  // Upper-cases ASCII letters only, so "query" and "Query" both become "QUERY". Other characters
  // stay unchanged.
  for (wchar_t& c : name)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  for (const Operation& operation : kOperations) {
    if (name != operation.name) continue;
    std::vector<std::wstring> rest(args.begin() + 1, args.end());
    // Only the first argument after the operation is checked for help. "REG QUERY HKLM /?" is
    // therefore passed to runQuery, unlike the fact subcommands, which check every argument.
    if (!rest.empty() && isHelpRequest(rest.front())) {
      operation.help(io);
      return 0;
    }
    return operation.run(rest, io);
  }
  // An unknown operation gets the same reply as a missing one.
  io.errLine(L"ERROR: Invalid syntax.");
  io.errLine(L"Type \"REG /?\" for usage.");
  return 1;
}

// Runs during static initialisation, so "reg" is known by the time main looks up the subcommand.
const SubcommandRegistration registration(
    {"reg", "the registry, as reg.exe: QUERY, ADD, DELETE, EXPORT, IMPORT", runReg});

}  // namespace

// These help printers sit outside the unnamed namespace, so they have external linkage and can be
// reached from other files.
void printQueryHelp(Output& io) {
  io.out(
      L"REG QUERY KeyName [/v ValueName | /ve] [/s]\n"
      L"\n"
      L"  KeyName   ROOTKEY\\SubKey; ROOTKEY is HKLM, HKCU, HKU, HKCR or HKCC (or the\n"
      L"            long name, e.g. HKEY_LOCAL_MACHINE)\n"
      L"  /v        the value of that name\n"
      L"  /ve       the default value of the key, shown as (Default)\n"
      L"  /s        every sub-key below the key, with its values; with /v or /ve, every key\n"
      L"            below that holds the value\n");
}

void printAddHelp(Output& io) {
  io.out(
      L"REG ADD KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f]\n"
      L"\n"
      L"  KeyName   ROOTKEY\\SubKey; the key and its missing parents are created\n"
      L"  /v        the value to add;  /ve  the default value of the key\n"
      L"  /t        REG_SZ (default), REG_MULTI_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD,\n"
      L"            REG_BINARY or REG_NONE\n"
      L"  /s        the character that separates the strings of a REG_MULTI_SZ in /d\n"
      L"            (default: \\0)\n"
      L"  /d        the data: DWORD and QWORD in decimal or 0x hex, REG_BINARY as hex digits\n"
      L"  /f        overwrite without asking (always the case here)\n");
}

void printDeleteHelp(Output& io) {
  io.out(
      L"REG DELETE KeyName [/v ValueName | /ve | /va] [/f]\n"
      L"\n"
      L"  KeyName   ROOTKEY\\SubKey; without /v, /ve or /va the key and everything below it\n"
      L"  /v        the value of that name;  /ve  the default value;  /va  every value\n"
      L"  /f        delete without asking (always the case here)\n");
}

void printExportHelp(Output& io) {
  io.out(
      L"REG EXPORT KeyName FileName [/y]\n"
      L"\n"
      L"  Writes the key and everything below it to FileName as a registry script\n"
      L"  (\"Windows Registry Editor Version 5.00\", UTF-16LE).\n"
      L"  /y        overwrite an existing file without asking (always the case here)\n");
}

void printImportHelp(Output& io) {
  io.out(
      L"REG IMPORT FileName\n"
      L"\n"
      L"  Applies a registry script (\"Windows Registry Editor Version 5.00\"; UTF-16LE with a\n"
      L"  byte-order mark, or UTF-8): [KEY] creates a key, [-KEY] deletes one, \"name\"=-\n"
      L"  deletes a value. The whole file is checked first: a malformed file changes nothing.\n");
}

}  // namespace skerry::machine::reg
