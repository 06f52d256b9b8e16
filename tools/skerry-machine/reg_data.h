#pragma once
// Registry data as reg.exe shows it and takes it on its command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/win32_types.h"

namespace skerry::machine::reg {

// "REG_SZ", "REG_DWORD"...; an unknown type as "0x%x".
std::wstring typeName(DWORD type);
// The types "reg add /t" takes (any case).
bool parseTypeName(const std::wstring& text, DWORD& type);

// The data column of "reg query": strings as they are, REG_MULTI_SZ joined with "\0",
// DWORD and QWORD as 0x hex, everything else as upper-case hex digits.
std::wstring queryText(DWORD type, const std::vector<std::uint8_t>& data);

// "reg add /d": the bytes to store for the text, or nothing when the text does not fit the
// type. `separator` splits REG_MULTI_SZ (unset: the two characters "\0").
std::optional<std::vector<std::uint8_t>> dataFromText(DWORD type, const std::wstring& text,
                                                      std::optional<wchar_t> separator);

}  // namespace skerry::machine::reg
