/*
 * Builds the exact trace lines that Registry's helpers emit, so tests can put together expected
 * capture lists instead of spelling out each string. Lines is a plain vector of strings, and
 * operator+= appends one list to another in order. Each helper returns a single line, except
 * dwordWritten, which returns two to four lines depending on its arguments. Numbers are rendered
 * with std::to_string, so a negative value appears with a leading minus sign.
 */
#pragma once
// The trace lines of Registry's helpers, spelled out for the expected lists of the tests.
#include <string>
#include <vector>

namespace skerry::test {

using Lines = std::vector<std::string>;

// Inserts the other list's lines at the end, keeping their order, and returns the left list so it
// can be appended to again.
inline Lines& operator+=(Lines& lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// The doubled backslashes in the source become single backslashes in the text, which is how the
// helpers print the key.
inline const std::string kServiceKeyText = "SOFTWARE\\WOW6432Node\\Vexel\\SkerryService";

// queryRegistryDWORD
inline Lines dwordRead(const std::string& key, const std::string& name, int value) {
  // For example, dwordRead(kServiceKeyText, "Start", 0) gives "Registry::queryRegistryDWORD : Key:
  // <key>, Name: Start, value: 0\n".
  return {"Registry::queryRegistryDWORD : Key: " + key + ", Name: " + name + ", value: " +
          std::to_string(value) + "\n"};
}
// Both failure forms carry a fixed status text, so they match only a failure that reports that
// status.
inline Lines dwordKeyMissing() { return {"Registry::queryRegistryDWORD : RegOpenKeyEx FAILED: 0x2\n"}; }
inline Lines dwordValueMissing() { return {"Registry::queryRegistryDWORD : RegQueryValueEx FAILED: 0x2\n"}; }

// setRegistryDWORD into a key that exists (or, with created, one it creates).
inline Lines dwordWritten(const std::string& name, int value, bool flush, const std::string& createdKey = "") {
  // The order is: the announcement, then the create notice, then the OK line, then the flush line.
  // For example, dwordWritten("Start", 1, true) gives three lines: "Set Registry", "set registry
  // ... OK" and "RegFlushKey()".
  Lines lines{"Registry::setRegistryDWORD : Set Registry \"" + name + "\" -> " + std::to_string(value) + "\n"};
  // An empty createdKey means the key already existed, so no create line is added.
  if (!createdKey.empty())
    lines.push_back("Registry::setRegistryDWORD : registry: \"" + createdKey + "\" NOT exist, create it.\n");
  lines.push_back("Registry::setRegistryDWORD : set registry: \"" + name + "\" -> " + std::to_string(value) + " OK\n");
  if (flush) lines.push_back("Registry::setRegistryDWORD : RegFlushKey()\n");
  return lines;
}

// The typed accessors' forms.
inline Lines accessorMissing(const std::string& accessor, const std::string& name) {
  // This missing form marks the name with >> and <<, while the default form and the "is" form put
  // it in double quotes.
  return {"Registry::" + accessor + " : Registry name: >> " + name + " << NOT exist\n"};
}
inline Lines accessorRead(const std::string& accessor, const std::string& name, int value) {
  // The read form prints the bare name followed by " : " and the value.
  return {"Registry::" + accessor + " : Registry name: " + name + " : " + std::to_string(value) + "\n"};
}
inline Lines accessorDefault(const std::string& accessor, const std::string& name, int value) {
  // For example, accessorDefault("getX", "Foo", 3) ends with "\"Foo\" NOT exist, return default
  // value: 3\n".
  return {"Registry::" + accessor + " : Registry name: \"" + name + "\" NOT exist, return default value: " +
          std::to_string(value) + "\n"};
}
inline Lines accessorIs(const std::string& accessor, const std::string& name, int value) {
  return {"Registry::" + accessor + " : Registry name: \"" + name + "\" is (" + std::to_string(value) + ")\n"};
}

}  // namespace skerry::test
