// The file version stamped into every program and library at build time: the marker text
// followed by "N.N.N.N", found by scanning the file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/file.h"
#include "os/library.h"
#include "os/posix/errno_map_internal.h"

namespace os {

namespace {

// Built from two pieces so that this reader does not carry the whole marker as one text;
// its own copy is never followed by digits anyway.
const std::string& versionMarker() {
  static const std::string marker = std::string("@(#)Skerry") + "FileVersion ";
  return marker;
}

// "N.N.N.N" at the start of the text, each number 1..5 digits and at most 65535.
std::optional<std::array<std::uint16_t, 4>> parseVersion(std::string_view text) {
  std::array<std::uint16_t, 4> version{};
  std::size_t at = 0;
  for (std::size_t part = 0; part < version.size(); ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
      value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || digits > 5 || value > 0xFFFF) return std::nullopt;
    version[part] = static_cast<std::uint16_t>(value);
  }
  return version;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

DWORD fileVersion(const std::wstring& path, std::array<std::uint16_t, 4>& version) {
  std::string file = hostPath(path);
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ERROR_FILE_NOT_FOUND;
    return detail::win32FromErrno(errno, ERROR_ACCESS_DENIED);
  }
  const std::string& marker = versionMarker();
  // Longest version text: "65535.65535.65535.65535".
  constexpr std::size_t kMaxVersionText = 23;
  const std::size_t keep = marker.size() + kMaxVersionText;
  const std::boyer_moore_horspool_searcher search(marker.begin(), marker.end());
  std::vector<char> window;
  std::vector<char> chunk(1 << 16);
  bool atEnd = false;
  while (!atEnd) {
    ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EISDIR ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT;
    }
    atEnd = got == 0;
    window.insert(window.end(), chunk.begin(), chunk.begin() + got);
    // Until the end, a match must leave room for its version text within the window.
    auto searchEnd = atEnd || window.size() < keep ? window.end() : window.end() - kMaxVersionText;
    if (!atEnd && window.size() < keep) continue;
    auto from = window.begin();
    for (;;) {
      auto found = std::search(from, searchEnd, search);
      if (found == searchEnd) break;
      auto text = found + static_cast<std::ptrdiff_t>(marker.size());
      std::string_view rest(window.data() + (text - window.begin()),
                            static_cast<std::size_t>(window.end() - text));
      if (auto parsed = parseVersion(rest)) {
        version = *parsed;
        return ERROR_SUCCESS;
      }
      from = found + 1;
    }
    // Keep the tail that may hold the start of a marker cut by the chunk boundary.
    std::size_t searched = static_cast<std::size_t>(searchEnd - window.begin());
    std::size_t drop = searched > marker.size() ? searched - marker.size() + 1 : 0;
    window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  return ERROR_NOT_FOUND;
}

}  // namespace os
