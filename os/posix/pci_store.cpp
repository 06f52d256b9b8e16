/*
 * Converts between the PCI state file's text and a list of instance IDs. parsePci keeps the values
 * of "device" lines and requires each to be a valid PCI instance ID. formatPci writes a header
 * line, then one "device" line per ID in list order. readPci loads the file through readState and
 * parses it.
 */
#include "os/posix/pci_store.h"

#include "os/pci.h"
#include "os/posix/machine_state_store.h"
#include "common/text_conversion.h"

namespace os::facts {

DWORD parsePci(const std::string& content, std::vector<std::wstring>& instanceIds) {
  instanceIds.clear();
  std::vector<Line> lines;
  if (!splitLines(content, lines)) return ERROR_BADDB;
  for (const Line& line : lines) {
    // Other keys are skipped when read, but formatPci writes only device lines, so any change
    // saved through changePci drops them.
    if (line.key != "device") continue;  // keys this version does not know
    std::wstring id = text::utf8ToWide(line.value);
    // A single invalid ID fails the whole parse, and instanceIds then keeps the IDs accepted
    // before it.
    if (!validPciInstanceId(id)) return ERROR_BADDB;
    instanceIds.push_back(id);
  }
  return ERROR_SUCCESS;
}

std::string formatPci(const std::vector<std::wstring>& instanceIds) {
  std::string out = "# PCI devices present (skerry-machine pci)\n";
  for (const std::wstring& id : instanceIds) appendLine(out, "device", text::wideToUtf8(id));
  return out;
}

DWORD readPci(std::vector<std::wstring>& instanceIds) {
  instanceIds.clear();
  std::string content;
  DWORD read = readState(kPciFile, content);
  // A missing file is not an error: instanceIds was already cleared, so callers see an empty list.
  if (read == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (read != ERROR_SUCCESS) return read;
  return parsePci(content, instanceIds);
}

}  // namespace os::facts
