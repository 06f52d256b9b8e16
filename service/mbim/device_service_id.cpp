/*
 * Compares and copies the wide-character device-service IDs that the session table and the command
 * channel use as keys. Comparison folds only ASCII a to z to upper case and walks both strings
 * together until they differ or end at the same place. Copying cuts the text so that it fits a
 * buffer together with its terminator.
 */
#include "service/mbim/device_service_id.h"

#include <cwchar>

namespace {
// Only a to z move down by 32 to A to Z; digits, braces, hyphens and non-ASCII characters are
// unchanged.
wchar_t foldAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }
}  // namespace

bool SameDeviceServiceId(const wchar_t* a, const wchar_t* b) {
  if (a == nullptr || b == nullptr)
    return false;
  for (;; ++a, ++b) {
    if (foldAscii(*a) != foldAscii(*b))
      return false;
    // Checked only after the characters matched, so true means both strings ended together. For
    // example, "{AB" against "{ABC" fails when the terminator meets 'C'.
    if (*a == L'\0')
      return true;
  }
}

bool SameDeviceServiceId(const std::wstring& a, const wchar_t* b) {
  // An embedded NUL would end the comparison early; such an ID matches nothing.
  if (a.find(L'\0') != std::wstring::npos)
    return false;
  return SameDeviceServiceId(a.c_str(), b);
}

void CopyBoundedWide(wchar_t* out, std::size_t capacity, const wchar_t* text) {
  if (out == nullptr || capacity == 0)
    return;
  std::size_t n = 0;
  if (text != nullptr) {
    // With a capacity of 64, at most 63 characters are copied and the terminator lands at out[63]
    // or earlier.
    while (n + 1 < capacity && text[n] != L'\0')
      ++n;
    std::wmemcpy(out, text, n);
  }
  out[n] = L'\0';
}
