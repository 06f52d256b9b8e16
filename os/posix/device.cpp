/*
 * Answers configuration-manager style device queries from the devices state file and the list of
 * PCI instance IDs, and edits that file. Each query reads and parses the whole file again. Each
 * edit goes through changeDevices, which parses the file, applies one change and writes the result
 * back inside facts::updateState. An edit that makes an interface appear, disappear or change
 * class as seen through enabled() appends an arrival or removal entry to the file's journal.
 * DeviceInterfaceWatch reads journal entries from the position it recorded when primed and passes
 * them to its callback.
 */
#include "os/device.h"

#include <algorithm>
#include <cctype>

#include "os/posix/device_store.h"
#include "os/posix/machine_state_watch.h"
#include "os/posix/pci_store.h"
#include "common/text_conversion.h"

namespace os {

namespace {

// These are the status bits for a present node: the started set when the problem code is
// CM_PROB_NONE, otherwise the problem set.
constexpr DWORD kStartedStatus = DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE;
constexpr DWORD kProblemStatus = DN_HAS_PROBLEM | DN_DISABLEABLE;

// Any store error not listed here becomes CR_FAILURE.
CONFIGRET configretFrom(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return CR_SUCCESS;
    case ERROR_BADDB: return CR_REGISTRY_ERROR;
    case ERROR_ACCESS_DENIED: return CR_ACCESS_DENIED;
    case ERROR_NOT_ENOUGH_MEMORY: return CR_OUT_OF_MEMORY;
    default: return CR_FAILURE;
  }
}

bool validListFlags(DWORD flags) {
  return flags == CM_GET_DEVICE_INTERFACE_LIST_PRESENT || flags == CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES;
}

// Keeps only interfaces of exactly this class. With the PRESENT flag, records whose enabled() is
// false are also dropped, while ALL_DEVICES keeps them.
std::vector<std::wstring> interfacePaths(const facts::DevicesFile& devices, const Guid& classGuid,
                                         DWORD flags) {
  std::vector<std::wstring> paths;
  for (const DeviceInterface& device : devices.interfaces) {
    if (device.classGuid != classGuid) continue;
    if (flags == CM_GET_DEVICE_INTERFACE_LIST_PRESENT && !device.enabled()) continue;
    paths.push_back(device.path);
  }
  return paths;
}

// parseDevices refuses two paths that differ only in case, so the first match is the only one.
DeviceInterface* findByPath(facts::DevicesFile& devices, const std::wstring& path) {
  for (DeviceInterface& device : devices.interfaces)
    if (facts::sameTextIgnoringCase(device.path, path)) return &device;
  return nullptr;
}

// What a device node shows: the first present interface record of the instance, or a bare PCI
// device. Null when the device is not present.
struct NodeView {
  bool present = false;
  bool known = false;  // present, or a phantom with an interface record
  const DeviceInterface* record = nullptr;
};

// An instance can own several interface records. Any of them sets known, but only the first
// present one sets present and record. A matching PCI id makes the node present and known but
// leaves record null, so callers report no problem code and no driver version for it.
NodeView viewNode(const facts::DevicesFile& devices, const std::vector<std::wstring>& pci,
                  const std::wstring& instanceId) {
  NodeView view;
  for (const DeviceInterface& device : devices.interfaces) {
    if (!facts::sameTextIgnoringCase(device.instanceId, instanceId)) continue;
    view.known = true;
    if (device.present && !view.record) {
      view.present = true;
      view.record = &device;
    }
  }
  for (const std::wstring& id : pci) {
    if (facts::sameTextIgnoringCase(id, instanceId)) view.present = view.known = true;
  }
  return view;
}

// Both sources must read cleanly before the view is built. view.record points into devices, so the
// caller's DevicesFile must outlive the view.
CONFIGRET readNode(const std::wstring& instanceId, facts::DevicesFile& devices, NodeView& view) {
  std::vector<std::wstring> pci;
  if (DWORD read = facts::readDevices(devices); read != ERROR_SUCCESS) return configretFrom(read);
  if (DWORD read = facts::readPci(pci); read != ERROR_SUCCESS) return configretFrom(read);
  view = viewNode(devices, pci, instanceId);
  return CR_SUCCESS;
}

// Builds the text that DeviceInterfaceWatch::changed parses back: the action word, the
// 38-character braced GUID, then the path in UTF-8.
std::string journalText(DeviceNotifyAction action, const DeviceInterface& device) {
  return std::string(action == DeviceNotifyAction::InterfaceArrival ? "arrival " : "removal ") +
         guidToString(device.classGuid) + " " + text::wideToUtf8(device.path);
}

// Journals the change of one record from `before` to `after` (either may be absent).
void journalChange(facts::Journal& journal, const DeviceInterface* before, const DeviceInterface* after) {
  const bool wasEnabled = before && before->enabled();
  const bool isEnabled = after && after->enabled();
  const bool sameClass = before && after && before->classGuid == after->classGuid;
  if (wasEnabled && (!isEnabled || !sameClass))
    journal.append(journalText(DeviceNotifyAction::InterfaceRemoval, *before));
  if (isEnabled && (!wasEnabled || !sameClass))
    journal.append(journalText(DeviceNotifyAction::InterfaceArrival, *after));
}

// Runs change on the parsed file inside updateState and replaces the content only on success. A
// missing file starts empty, and a damaged one fails with the parse error before change runs.
template <typename Change>
DWORD changeDevices(Change change) {
  return facts::updateState(facts::kDevicesFile, [&](std::string& content, bool exists) {
    facts::DevicesFile devices;
    if (exists) {
      if (DWORD parsed = facts::parseDevices(content, devices); parsed != ERROR_SUCCESS) return parsed;
    }
    if (DWORD changed = change(devices); changed != ERROR_SUCCESS) return changed;
    content = facts::formatDevices(devices);
    return ERROR_SUCCESS;
  });
}

class DeviceInterfaceWatch : public facts::WatchHandler {
 public:
  DeviceInterfaceWatch(const Guid& classGuid, DeviceInterfaceCallback callback)
      : classGuid_(classGuid), callback_(std::move(callback)) {}

  // Starts at the journal's current next number, so entries written before priming are not
  // delivered. On a read error next_ keeps its initial 1.
  void prime() override {
    facts::DevicesFile devices;
    if (facts::readDevices(devices, stateDir) == ERROR_SUCCESS) next_ = devices.journal.next;
  }

  bool changed() override {
    facts::DevicesFile devices;
    if (facts::readDevices(devices, stateDir) != ERROR_SUCCESS) return true;  // damaged: wait for a repair
    for (const std::string& text : devices.journal.since(next_)) {
      // "<arrival|removal> {class} <path>"
      std::size_t first = text.find(' ');
      // For "arrival {GUID} path", first is 7, the GUID fills positions 8 to 45 and position 46
      // must be a space; shorter or differently shaped lines are skipped.
      if (first == std::string::npos || text.size() < first + 40 || text[first + 39] != ' ') continue;
      const std::string action = text.substr(0, first);
      Guid eventClass;
      if (!parseGuid(text.substr(first + 1, 38), eventClass)) continue;
      // A watch with a null class GUID receives every class.
      if (!classGuid_.isNull() && eventClass != classGuid_) continue;
      const std::wstring path = text::utf8ToWide(text.substr(first + 40));
      if (action == "arrival")
        callback_(DeviceNotifyAction::InterfaceArrival, eventClass, path);
      else if (action == "removal")
        callback_(DeviceNotifyAction::InterfaceRemoval, eventClass, path);
    }
    return true;
  }

 private:
  Guid classGuid_;
  DeviceInterfaceCallback callback_;
  std::uint64_t next_ = 1;
};

}  // namespace

// An instance ID is 1 to 199 printable ASCII characters other than space and comma.
bool validDeviceInstanceId(const std::wstring& instanceId) {
  if (instanceId.empty() || instanceId.size() >= 200) return false;
  return std::all_of(instanceId.begin(), instanceId.end(),
                     [](wchar_t c) { return c > 0x20 && c < 0x7F && c != L','; });
}

bool validDeviceHostNode(const std::string& node) { return facts::validHostNode(node); }

std::wstring defaultInterfacePath(const std::wstring& instanceId, const Guid& classGuid) {
  std::wstring path = L"\\\\?\\";
  for (wchar_t c : instanceId) path += c == L'\\' ? L'#' : c;
  path += L'#';
  for (char c : guidToString(classGuid))
    path += static_cast<wchar_t>(std::tolower(static_cast<unsigned char>(c)));
  return path;
}

// The count is in characters: each path plus its terminator, plus one final terminator, so an
// empty list needs 1.
CONFIGRET getDeviceInterfaceListSize(const Guid& classGuid, DWORD flags, DWORD& characters) {
  if (!validListFlags(flags)) return CR_INVALID_FLAG;
  facts::DevicesFile devices;
  if (DWORD read = facts::readDevices(devices); read != ERROR_SUCCESS) return configretFrom(read);
  std::size_t total = 1;
  for (const std::wstring& path : interfacePaths(devices, classGuid, flags)) total += path.size() + 1;
  characters = static_cast<DWORD>(total);
  return CR_SUCCESS;
}

// Writes the same double-terminated list. A buffer shorter than the list gets CR_BUFFER_SMALL and
// is left untouched. The file is read again here, so the needed size can differ from an earlier
// size query.
CONFIGRET getDeviceInterfaceList(const Guid& classGuid, DWORD flags, wchar_t* buffer,
                                 DWORD characters) {
  if (!validListFlags(flags)) return CR_INVALID_FLAG;
  if (!buffer) return CR_INVALID_POINTER;
  facts::DevicesFile devices;
  if (DWORD read = facts::readDevices(devices); read != ERROR_SUCCESS) return configretFrom(read);
  std::wstring list;
  for (const std::wstring& path : interfacePaths(devices, classGuid, flags)) {
    list += path;
    list += L'\0';
  }
  list += L'\0';
  if (list.size() > characters) return CR_BUFFER_SMALL;
  std::copy(list.begin(), list.end(), buffer);
  return CR_SUCCESS;
}

// paths is cleared first, so it is empty after any failure.
CONFIGRET listDeviceInterfaces(const Guid& classGuid, DWORD flags, std::vector<std::wstring>& paths) {
  paths.clear();
  if (!validListFlags(flags)) return CR_INVALID_FLAG;
  facts::DevicesFile devices;
  if (DWORD read = facts::readDevices(devices); read != ERROR_SUCCESS) return configretFrom(read);
  paths = interfacePaths(devices, classGuid, flags);
  return CR_SUCCESS;
}

CONFIGRET getDeviceInterfaceInstanceId(const std::wstring& path, std::wstring& instanceId) {
  facts::DevicesFile devices;
  if (DWORD read = facts::readDevices(devices); read != ERROR_SUCCESS) return configretFrom(read);
  const DeviceInterface* device = findByPath(devices, path);
  if (!device) return CR_NO_SUCH_DEVICE_INTERFACE;
  instanceId = device->instanceId;
  return CR_SUCCESS;
}

// Only enabled interfaces have a host node. An empty stored node, or one that no longer validates,
// resolves to empty and gives CR_NO_SUCH_VALUE.
CONFIGRET getDeviceInterfaceHostNode(const std::wstring& path, std::string& hostNode) {
  facts::DevicesFile devices;
  if (DWORD read = facts::readDevices(devices); read != ERROR_SUCCESS) return configretFrom(read);
  const DeviceInterface* device = findByPath(devices, path);
  if (!device || !device->enabled()) return CR_NO_SUCH_DEVICE_INTERFACE;
  std::string resolved = facts::resolveHostNode(device->hostNode);
  if (resolved.empty()) return CR_NO_SUCH_VALUE;
  hostNode = resolved;
  return CR_SUCCESS;
}

// With CM_LOCATE_DEVNODE_PHANTOM, any record naming the instance is enough, present or not.
CONFIGRET locateDevNode(const std::wstring& instanceId, DWORD flags) {
  if (!validDeviceInstanceId(instanceId)) return CR_INVALID_DEVICE_ID;
  facts::DevicesFile devices;
  NodeView view;
  if (CONFIGRET read = readNode(instanceId, devices, view); read != CR_SUCCESS) return read;
  const bool found = (flags & CM_LOCATE_DEVNODE_PHANTOM) ? view.known : view.present;
  return found ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
}

// The outputs are written only on success, and a PCI-only node reports CM_PROB_NONE with the
// started status.
CONFIGRET getDevNodeStatus(const std::wstring& instanceId, DWORD& status, DWORD& problemCode) {
  facts::DevicesFile devices;
  NodeView view;
  if (CONFIGRET read = readNode(instanceId, devices, view); read != CR_SUCCESS) return read;
  if (!view.present) return CR_NO_SUCH_DEVNODE;
  problemCode = view.record ? view.record->problemCode : CM_PROB_NONE;
  status = problemCode == CM_PROB_NONE ? kStartedStatus : kProblemStatus;
  return CR_SUCCESS;
}

CONFIGRET getDevNodeDriverVersion(const std::wstring& instanceId, std::wstring& version) {
  facts::DevicesFile devices;
  NodeView view;
  if (CONFIGRET read = readNode(instanceId, devices, view); read != CR_SUCCESS) return read;
  if (!view.present) return CR_NO_SUCH_DEVNODE;
  if (!view.record || view.record->driverVersion.empty()) return CR_NO_SUCH_VALUE;
  version = view.record->driverVersion;
  return CR_SUCCESS;
}

CONFIGRET registerDeviceInterfaceNotification(const Guid& classGuid, DeviceInterfaceCallback callback,
                                              Notification& out) {
  if (!callback) return CR_INVALID_POINTER;
  return configretFrom(facts::startWatch(
      {facts::kDevicesFile}, std::make_unique<DeviceInterfaceWatch>(classGuid, std::move(callback)),
      out));
}

DWORD readDeviceInterfaces(std::vector<DeviceInterface>& interfaces) {
  facts::DevicesFile devices;
  if (DWORD read = facts::readDevices(devices); read != ERROR_SUCCESS) return read;
  interfaces = std::move(devices.interfaces);
  return ERROR_SUCCESS;
}

// Every field is checked before the file is touched. An empty driver version is checked as "-" so
// that it passes the interface-path rules.
DWORD addDeviceInterface(const DeviceInterface& device) {
  if (device.classGuid.isNull() || !facts::validInterfacePath(device.path) ||
      !validDeviceInstanceId(device.instanceId) ||
      (!device.hostNode.empty() && !facts::validHostNode(device.hostNode)) ||
      !facts::validInterfacePath(device.driverVersion.empty() ? L"-" : device.driverVersion))
    return ERROR_INVALID_PARAMETER;
  // A record with the same path, ignoring case, is overwritten in place and keeps its position;
  // otherwise the new record is appended. Either way the journal compares the old and the new
  // record.
  return changeDevices([&](facts::DevicesFile& devices) -> DWORD {
    if (DeviceInterface* held = findByPath(devices, device.path)) {
      const DeviceInterface before = *held;
      *held = device;
      journalChange(devices.journal, &before, held);
    } else {
      devices.interfaces.push_back(device);
      journalChange(devices.journal, nullptr, &devices.interfaces.back());
    }
    return ERROR_SUCCESS;
  });
}

// forget erases the record and journals it as gone. Otherwise the record stays with present
// cleared, and the journal gets whatever change in enabled() that causes.
DWORD removeDeviceInterface(const std::wstring& path, bool forget) {
  return changeDevices([&](facts::DevicesFile& devices) -> DWORD {
    DeviceInterface* held = findByPath(devices, path);
    if (!held) return ERROR_NOT_FOUND;
    const DeviceInterface before = *held;
    if (forget) {
      journalChange(devices.journal, &before, nullptr);
      // The index comes from the pointer's offset in the vector. before was copied first, because
      // held no longer points at that record after the erase.
      devices.interfaces.erase(devices.interfaces.begin() + (held - devices.interfaces.data()));
    } else {
      held->present = false;
      journalChange(devices.journal, &before, held);
    }
    return ERROR_SUCCESS;
  });
}

// Sets the code on every record of the instance and journals each record. Returns ERROR_NOT_FOUND
// when no record matches.
DWORD setDeviceProblem(const std::wstring& instanceId, DWORD problemCode) {
  return changeDevices([&](facts::DevicesFile& devices) -> DWORD {
    bool found = false;
    for (DeviceInterface& device : devices.interfaces) {
      if (!facts::sameTextIgnoringCase(device.instanceId, instanceId)) continue;
      found = true;
      const DeviceInterface before = device;
      device.problemCode = problemCode;
      journalChange(devices.journal, &before, &device);
    }
    return found ? ERROR_SUCCESS : ERROR_NOT_FOUND;
  });
}

}  // namespace os
