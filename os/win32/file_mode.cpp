#include "os/file_mode.h"

#include "os/win32/win32_support.h"

namespace os {

namespace {

DWORD attributesOf(const std::wstring& path, DWORD& attributes) {
  attributes = GetFileAttributesW(path.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
}

}  // namespace

// Windows keeps no permission bits: the file only has to be there.
DWORD setFilePermissions(const std::wstring& path, std::uint32_t /*mode*/) {
  DWORD attributes = 0;
  return attributesOf(path, attributes);
}

// What the bits would say: folders and writable files are open to all, read-only files are
// read-only.
DWORD filePermissions(const std::wstring& path, std::uint32_t& mode) {
  DWORD attributes = 0;
  const DWORD code = attributesOf(path, attributes);
  if (code != ERROR_SUCCESS) return code;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    mode = 0777;
  else
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  return ERROR_SUCCESS;
}

}  // namespace os
