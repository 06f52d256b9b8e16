#pragma once
// Pieces of CFileIo that tests reach on their own.
#include <cstdint>
#include <functional>
#include <string>

#include "common/win32_types.h"

namespace fileio_detail {

inline constexpr DWORD kPackageSizePollMs = 100;

// How many times CheckPackageSize polls for a wait: max(wait, 100) / 100.
DWORD packageSizePollCount(DWORD waitMs);

// CheckPackageSize's loop with the size reader and the sleep handed in: reads until the size
// is non-zero, at most packageSizePollCount(wait) times, sleeping 100 ms after each zero,
// then reads once more and returns that last reading.
std::uint64_t pollPackageSize(DWORD waitMs, const std::function<std::uint64_t()>& readSize,
                              const std::function<void(DWORD)>& sleep);

// Whether a file name matches a find-first pattern ("*" any run, "?" one character; "*.*"
// matches every name). Case-sensitive, as names are on the host.
bool matchesFindPattern(const std::wstring& pattern, const std::wstring& name);

}  // namespace fileio_detail
