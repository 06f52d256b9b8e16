/*
 * Keeps the machine's list of PCI device instance IDs in the PCI state file and answers which
 * devices are present. Reads go through facts::readPci, where a missing file is an empty list.
 * Adds and removes go through changePci, which has facts::updateState parse the current content
 * (or start from an empty list when the file does not exist), apply the change and put the
 * reformatted list back as the content only when both steps succeed. listPresentDevices adds the
 * present device interfaces from the device store to the file's entries, skipping any ID already
 * there, compared ignoring case.
 */
#include "os/pci.h"

#include <algorithm>

#include "os/device.h"
#include "os/posix/device_store.h"
#include "os/posix/machine_state_store.h"
#include "os/posix/pci_store.h"

namespace os {

namespace {

// Linear scan comparing case-insensitively, so "pci\a\1" counts as already listed when "PCI\A\1"
// is held.
bool listed(const std::vector<std::wstring>& ids, const std::wstring& id) {
  return std::any_of(ids.begin(), ids.end(),
                     [&](const std::wstring& held) { return facts::sameTextIgnoringCase(held, id); });
}

template <typename Change>
DWORD changePci(Change change) {
  return facts::updateState(facts::kPciFile, [&](std::string& content, bool exists) {
    std::vector<std::wstring> ids;
    if (exists) {
      if (DWORD parsed = facts::parsePci(content, ids); parsed != ERROR_SUCCESS) return parsed;
    }
    // A failing change returns before content is reassigned, so the parsed text is left as it was.
    if (DWORD changed = change(ids); changed != ERROR_SUCCESS) return changed;
    content = facts::formatPci(ids);
    return ERROR_SUCCESS;
  });
}

}  // namespace

// Example: "pci\abc\1" passes, because the prefix matches ignoring case and the second backslash
// at index 7 has text after it. "PCI\\x" fails because the device ID between the backslashes is
// empty.
bool validPciInstanceId(const std::wstring& instanceId) {
  if (!validDeviceInstanceId(instanceId) || instanceId.size() < 4) return false;
  if (!facts::sameTextIgnoringCase(instanceId.substr(0, 4), L"PCI\\")) return false;
  // Enumerator, device ID and instance part, none of them empty.
  std::size_t second = instanceId.find(L'\\', 4);
  return second != std::wstring::npos && second > 4 && second + 1 < instanceId.size();
}

DWORD listPciDevices(std::vector<std::wstring>& instanceIds) { return facts::readPci(instanceIds); }

// The result lists the file's entries first, in file order, then the present interfaces that the
// file does not already hold.
DWORD listPresentDevices(std::vector<std::wstring>& instanceIds) {
  if (DWORD read = facts::readPci(instanceIds); read != ERROR_SUCCESS) return read;
  facts::DevicesFile devices;
  if (DWORD read = facts::readDevices(devices); read != ERROR_SUCCESS) return read;
  for (const DeviceInterface& device : devices.interfaces) {
    if (device.present && !listed(instanceIds, device.instanceId))
      instanceIds.push_back(device.instanceId);
  }
  return ERROR_SUCCESS;
}

// The ID is validated before the file is touched, so a bad ID never reaches the state file.
DWORD addPciDevice(const std::wstring& instanceId) {
  if (!validPciInstanceId(instanceId)) return ERROR_INVALID_PARAMETER;
  return changePci([&](std::vector<std::wstring>& ids) -> DWORD {
    if (listed(ids, instanceId)) return ERROR_ALREADY_EXISTS;
    ids.push_back(instanceId);
    return ERROR_SUCCESS;
  });
}

// The ID is not validated; only the first case-insensitive match is erased. A missing file gives
// an empty list, so the result is ERROR_NOT_FOUND.
DWORD removePciDevice(const std::wstring& instanceId) {
  return changePci([&](std::vector<std::wstring>& ids) -> DWORD {
    auto found = std::find_if(ids.begin(), ids.end(), [&](const std::wstring& held) {
      return facts::sameTextIgnoringCase(held, instanceId);
    });
    if (found == ids.end()) return ERROR_NOT_FOUND;
    ids.erase(found);
    return ERROR_SUCCESS;
  });
}

}  // namespace os
