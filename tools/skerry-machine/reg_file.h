#pragma once
// ".reg" files in the "Windows Registry Editor Version 5.00" format.
#include <cstdint>
#include <string>
#include <vector>

#include "common/win32_types.h"
#include "os/registry.h"
#include "tools/skerry-machine/reg_common.h"

namespace skerry::machine::reg {

inline constexpr const wchar_t* kRegFileHeader = L"Windows Registry Editor Version 5.00";

// --- writing (reg_file_writer.cpp) ---

struct ExportedKey {
  std::wstring fullName;  // "HKEY_LOCAL_MACHINE\SOFTWARE\Foo"
  std::vector<os::RegValue> values;
};

// The whole file as text with CRLF line ends, as the registry editor writes it: the header,
// then per key "[name]", one line per value and a blank line. Long hex data is wrapped with
// ",\" and continued on lines indented by two spaces.
std::wstring regFileText(const std::vector<ExportedKey>& keys);
// One value's line(s), without the final line end: "\"name\"=dword:0000000a", "@=\"x\"".
std::wstring regFileValueLine(const os::RegValue& value);
// UTF-16LE with a byte-order mark, the encoding reg export uses.
std::string utf16leWithBom(const std::wstring& text);

// --- reading (reg_file_parser.cpp) ---

struct RegFileOperation {
  enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
  Kind kind = Kind::CreateKey;
  KeyName key;
  std::wstring valueName;
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
};

struct RegFileProblem {
  int line = 0;  // 1-based line of the file; 0 for the file as a whole
  std::wstring reason;
};

// Reads UTF-16LE with a byte-order mark, or UTF-8 with or without one. Returns false and the
// first problem when any part of the file is malformed; nothing is returned then, so the
// caller can refuse the whole file.
bool parseRegFile(const std::string& bytes, std::vector<RegFileOperation>& operations,
                  RegFileProblem& problem);

}  // namespace skerry::machine::reg
