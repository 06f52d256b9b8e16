// Dynamic libraries and the paths of loaded binaries.
#include <string>

#include "os/library.h"
#include "os/system_error.h"
#include "os/win32/win32_support.h"

namespace os {

namespace {

std::wstring modulePath(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut: the answer gives no size, so grow and ask again
  }
}

}  // namespace

DWORD Library::load(const std::wstring& path, Library& out, std::string* message) {
  std::wstring file = path;
  // A bare file name would make the loader search its own path list; a library is always
  // loaded from the file that was named.
  if (!file.empty() && file.find_first_of(L"\\/") == std::wstring::npos) file = L".\\" + file;
  // With a full path, the library's own folder is searched for what it needs, not ours.
  HMODULE handle = file.empty() ? nullptr
                                : LoadLibraryExW(file.c_str(), /*reserved=*/nullptr,
                                                 LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!handle) {
    if (message) *message = file.empty() ? "empty library path" : systemErrorMessage(GetLastError());
    setLastError(ERROR_MOD_NOT_FOUND);
    return ERROR_MOD_NOT_FOUND;
  }
  out = Library();
  out.handle_ = handle;
  return ERROR_SUCCESS;
}

void* Library::resolve(const char* symbol) const {
  if (!handle_ || !symbol) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), symbol));
}

void Library::free() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

std::wstring currentExecutablePath() { return modulePath(/*module=*/nullptr); }

std::wstring modulePathOf(const void* address) {
  HMODULE module = nullptr;
  if (!address ||
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module))
    return {};
  return modulePath(module);
}

}  // namespace os
