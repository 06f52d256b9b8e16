// REG IMPORT: applies a registry script. The whole file is read and checked before the first
// change, so a malformed file changes nothing. The changes themselves are made one after the
// other; a failure of the store half-way (or a kill) leaves the ones made before it.
#include "common/text_conversion.h"
#include "os/file.h"
#include "os/system_error.h"
#include "tools/skerry-machine/reg_common.h"
#include "tools/skerry-machine/reg_file.h"

namespace skerry::machine::reg {

namespace {

DWORD apply(const std::vector<RegFileOperation>& operations) {
  os::RegistryKey key;  // the key of the current [KEY] section
  for (const RegFileOperation& op : operations) {
    DWORD result = ERROR_SUCCESS;
    switch (op.kind) {
      case RegFileOperation::Kind::CreateKey:
        result = os::RegistryKey::create(op.key.root, op.key.path, os::KEY_ALL_ACCESS, key);
        break;
      case RegFileOperation::Kind::DeleteKey:
        key.close();
        result = os::RegistryKey::deleteTree(op.key.root, op.key.path);
        if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
        break;
      case RegFileOperation::Kind::SetValue:
        result = key.setValue(op.valueName, op.type, op.data.data(),
                              static_cast<DWORD>(op.data.size()));
        break;
      case RegFileOperation::Kind::DeleteValue:
        result = key.deleteValue(op.valueName);
        if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;
        break;
    }
    if (result != ERROR_SUCCESS) return result;
  }
  return ERROR_SUCCESS;
}

}  // namespace

int runImport(const std::vector<std::wstring>& args, Output& io) {
  ParsedArgs parsed;
  if (!parseArgs(args, {}, parsed) || parsed.positional.size() != 1)
    return reportInvalidSyntax(io, L"IMPORT");

  std::string bytes;
  if (os::readFile(parsed.positional[0], bytes) != ERROR_SUCCESS) {
    io.errLine(L"ERROR: Error opening the file. There may be a disk or file system error.");
    return 1;
  }
  std::vector<RegFileOperation> operations;
  RegFileProblem problem;
  if (!parseRegFile(bytes, operations, problem)) {
    std::wstring where = problem.line > 0 ? L" (line " + std::to_wstring(problem.line) + L")" : L"";
    io.errLine(L"ERROR: The file is not a valid registry script" + where + L": " +
               problem.reason + L". Nothing was imported.");
    return 1;
  }
  DWORD result = apply(operations);
  if (result != ERROR_SUCCESS) {
    io.errLine(L"ERROR: Error accessing the registry; the import stopped part-way: " +
               text::utf8ToWide(os::systemErrorMessage(result)));
    return 1;
  }
  return reportSuccess(io);
}

}  // namespace skerry::machine::reg
