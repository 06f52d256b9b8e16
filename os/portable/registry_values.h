#pragma once
// Registry value encodings that both backends share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os::detail {

// The strings of a REG_MULTI_SZ: the list ends at its first empty string, and a last string
// without its terminator still counts, as Windows reads it.
std::vector<std::wstring> multiStringFromBytes(const std::uint8_t* data, std::size_t size);

}  // namespace os::detail
