#pragma once
// Registry reads and writes under HKEY_LOCAL_MACHINE, in the 32-bit registry view where the
// Windows original asks for it. 8-bit text (the ANSI code page) on this side.
#include <cstdint>
#include <string>

#include "common/win32_types.h"

namespace imagematch {

// The string reader's buffer: a value whose text needs this many bytes or more (terminator
// included, more than 124 characters of text) fails the read.
inline constexpr std::size_t kRegStringBufferBytes = 125;

// 0 = read; 1 = failed ("RegOpenKeyEx error" / "RegQueryValueEx error"), out emptied. The text
// is always complete and terminated.
int GetRegKeyValue(const std::string& keyPath, const std::string& valueName, std::string& out);

// A value of at most 4 bytes. 0 = read, 1 = failed (out unchanged).
int GetRegKeyNumber(const std::string& keyPath, const std::string& valueName, std::int32_t& out);

// REG_SZ written with the text's length, without a terminator; the key is created when
// missing. 0 = written, 1 = failed.
int SetRegKeyValueEx(const std::string& keyPath, const std::string& valueName, const std::string& value);

// REG_DWORD, flushed; the key is created when missing. The system error code, 0 = written.
DWORD SetRegKeyDword(const std::string& keyPath, const std::string& valueName, DWORD value);

// "<key path>,<value name>": reads that value with GetRegKeyValue. True when read.
bool ParseRegistryPath(const std::string& registryPath, std::string& out);

// Splits "<key path>,<value name>" at the first ","; false when it is missing or first.
bool splitRegistryPath(const std::string& registryPath, std::string& keyPath, std::string& valueName);

}  // namespace imagematch
