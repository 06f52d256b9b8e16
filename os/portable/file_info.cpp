// What the file facility builds on fileInfo, and FILETIME arithmetic: the same on every
// platform.
#include "os/file.h"

namespace os {

namespace {
// FILETIME of 1970-01-01: 100-ns intervals from 1601 to 1970.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
}  // namespace

std::uint64_t unixSecondsToFileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
  return kUnixEpochAsFileTime + static_cast<std::uint64_t>(seconds) * 10000000ULL + nanoseconds / 100;
}

bool fileExists(const std::wstring& path) { return fileInfo(path).exists; }

bool directoryExists(const std::wstring& path) {
  FileInfo info = fileInfo(path);
  return info.exists && info.isDirectory;
}

}  // namespace os
