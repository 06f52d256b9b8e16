/*
 * Validates, parses and formats the devices state file, and reads it from disk. parseDevices
 * splits the text into key/value lines. An interface line opens a new record and the lines after
 * it fill that record, while lines before the first interface line go to the journal.
 * formatDevices writes the journal first and then each record, in the layout parseDevices reads.
 * The host-node checks limit stored nodes to a few device-node patterns or to paths relative to
 * the machine root.
 */
#include "os/posix/device_store.h"

#include <cctype>
#include <cstdint>

#include "os/machine.h"
#include "common/text_conversion.h"

namespace os::facts {

namespace {

// Reads the digits at text[at...] and moves `at` past them; false when there are none.
bool skipDigits(const std::string& text, std::size_t& at) {
  std::size_t start = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  return at > start;
}

// Only lowercase ASCII letters count, as in the port kind of a wwan node.
bool skipLetters(const std::string& text, std::size_t& at) {
  std::size_t start = at;
  while (at < text.size() && std::islower(static_cast<unsigned char>(text[at]))) ++at;
  return at > start;
}

// "<prefix><digits>" exactly.
bool numberedNode(const std::string& node, const std::string& prefix) {
  if (node.rfind(prefix, 0) != 0) return false;
  std::size_t at = prefix.size();
  return skipDigits(node, at) && at == node.size();
}

// Splits on '/' and rejects empty, "." and ".." segments, so "a//b", "a/" and "../x" all fail, as
// do control characters and backslashes. A trailing slash leaves an empty last segment, because
// the loop also runs when start equals the size.
bool validRelativeNode(const std::string& node) {
  if (node.empty() || node.size() > 1024 || node.front() == '/') return false;
  std::size_t start = 0;
  while (start <= node.size()) {
    std::size_t end = node.find('/', start);
    if (end == std::string::npos) end = node.size();
    const std::string part = node.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F || c == '\\') return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

bool validInterfacePath(const std::wstring& path) {
  if (path.empty() || path.size() > 1024) return false;
  for (wchar_t c : path)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// Empty and relative nodes go to validRelativeNode, which refuses empty. An absolute node must
// match a fixed pattern; /dev/wwan0mbim0 reads the digit 0, the letters mbim, the digit 0, and
// then must end.
bool validHostNode(const std::string& node) {
  if (node.empty() || node.front() != '/') return validRelativeNode(node);
  if (numberedNode(node, "/dev/pts/") || numberedNode(node, "/dev/cdc-wdm") ||
      numberedNode(node, "/dev/ttyUSB") || numberedNode(node, "/dev/ttyACM"))
    return true;
  // /dev/wwan<N><port kind><M>, e.g. /dev/wwan0mbim0 or /dev/wwan0at1.
  const std::string wwan = "/dev/wwan";
  if (node.rfind(wwan, 0) != 0) return false;
  std::size_t at = wwan.size();
  return skipDigits(node, at) && skipLetters(node, at) && skipDigits(node, at) && at == node.size();
}

// A relative node is joined under machineRoot(). An invalid node gives an empty string.
std::string resolveHostNode(const std::string& node) {
  if (!validHostNode(node)) return {};
  return node.front() == '/' ? node : machineRoot() + "/" + node;
}

DWORD parseDevices(const std::string& content, DevicesFile& out) {
  std::vector<Line> lines;
  if (!splitLines(content, lines)) return ERROR_BADDB;
  DevicesFile devices;
  std::vector<bool> hasClass;
  for (const Line& line : lines) {
    bool malformed = false;
    if (line.key == "interface") {
      DeviceInterface device;
      device.path = text::utf8ToWide(line.value);
      // A bad path, or one equal to an earlier path ignoring case, fails the whole file.
      if (!validInterfacePath(device.path)) return ERROR_BADDB;
      for (const DeviceInterface& held : devices.interfaces)
        if (sameTextIgnoringCase(held.path, device.path)) return ERROR_BADDB;
      devices.interfaces.push_back(device);
      hasClass.push_back(false);
      continue;
    }
    if (devices.interfaces.empty()) {
      // Lines before the first interface line are offered to the journal, and the file fails only
      // when the journal flags a line as malformed.
      devices.journal.take(line, malformed);  // other keys: left for a newer writer
      if (malformed) return ERROR_BADDB;
      continue;
    }
    DeviceInterface& device = devices.interfaces.back();
    std::uint64_t number = 0;
    // Keys after an interface line fill the latest record. A repeated key overwrites the earlier
    // value, and unknown keys are skipped.
    if (line.key == "class") {
      if (!parseGuid(line.value, device.classGuid) || device.classGuid.isNull()) return ERROR_BADDB;
      hasClass.back() = true;
    } else if (line.key == "instance") {
      device.instanceId = text::utf8ToWide(line.value);
      if (!validDeviceInstanceId(device.instanceId)) return ERROR_BADDB;
    } else if (line.key == "present") {
      if (line.value != "0" && line.value != "1") return ERROR_BADDB;
      device.present = line.value == "1";
    } else if (line.key == "problem") {
      // The value is bounded by UINT32_MAX, so the cast to DWORD keeps it unchanged.
      if (!parseNumber(line.value, UINT32_MAX, number)) return ERROR_BADDB;
      device.problemCode = static_cast<DWORD>(number);
    } else if (line.key == "driver-version") {
      device.driverVersion = text::utf8ToWide(line.value);
    } else if (line.key == "node") {
      if (!validHostNode(line.value)) return ERROR_BADDB;
      device.hostNode = line.value;
    }
  }
  // Each record needs a class line and an instance line. The instance check can use emptiness
  // because validDeviceInstanceId refuses empty IDs, while class needs hasClass because the
  // default GUID cannot mark it as missing.
  for (std::size_t i = 0; i < devices.interfaces.size(); ++i) {
    if (!hasClass[i] || devices.interfaces[i].instanceId.empty()) return ERROR_BADDB;
  }
  out = std::move(devices);
  return ERROR_SUCCESS;
}

std::string formatDevices(const DevicesFile& devices) {
  std::string out = "# Device interfaces (skerry-machine device)\n";
  devices.journal.write(out);
  for (const DeviceInterface& device : devices.interfaces) {
    appendLine(out, "interface", text::wideToUtf8(device.path));
    appendLine(out, "class", guidToString(device.classGuid));
    appendLine(out, "instance", text::wideToUtf8(device.instanceId));
    appendLine(out, "present", device.present ? "1" : "0");
    appendLine(out, "problem", std::to_string(device.problemCode));
    if (!device.driverVersion.empty())
      appendLine(out, "driver-version", text::wideToUtf8(device.driverVersion));
    if (!device.hostNode.empty()) appendLine(out, "node", device.hostNode);
  }
  return out;
}

DWORD readDevices(DevicesFile& out, const std::string& dir) {
  std::string content;
  DWORD read = readState(kDevicesFile, content, dir);
  // A missing file reads as a default DevicesFile rather than as an error.
  if (read == ERROR_FILE_NOT_FOUND) {
    out = DevicesFile();
    return ERROR_SUCCESS;
  }
  if (read != ERROR_SUCCESS) return read;
  return parseDevices(content, out);
}

}  // namespace os::facts
