#pragma once
// UTF-8 <-> wide text inside the host backend (wchar_t is UTF-32 here). The portable
// conversions live in common/; os/ keeps its own so it depends on nothing above it.
#include <string>

namespace os::detail {

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

}  // namespace os::detail
