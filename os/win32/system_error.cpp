/*
 * Turns Win32 error codes into UTF-8 text using the system's message tables, and passes the
 * thread's last-error value through unchanged.
 */
#include "os/system_error.h"

#include "common/text_conversion.h"
#include "os/win32/win32_support.h"

namespace os {

std::string systemErrorMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      /*source=*/nullptr, code, /*languageId=*/0, reinterpret_cast<wchar_t*>(&buffer),
      /*size=*/0, /*arguments=*/nullptr);
  // Codes that have no system text get this fixed string.
  if (length == 0 || buffer == nullptr) return "Unknown error";
  std::wstring message(buffer, length);
  // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate the text, so it is released with
  // LocalFree once it has been copied.
  LocalFree(buffer);
  // The system's texts end in CRLF; the header promises none.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return text::wideToUtf8(message);
}

DWORD lastError() { return GetLastError(); }
void setLastError(DWORD code) { SetLastError(code); }

}  // namespace os
